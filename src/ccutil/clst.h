// clst.h: CLIST, a singly linked circular list of pointers to elements that
// do not embed a link (so one element can sit in several lists at once), and
// CLIST_ITERATOR, the way to walk and edit it.
//
// Defines:
//   CLIST_LINK               internal link holding one element pointer
//   CLIST<T>                 the list; holds a pointer to its last link
//   CLIST_ITERATOR<T>        walk, add, extract, cycle, sort, exchange, sublists
//
// Notes:
//   (1) The list does NOT own its elements: destroying or clearing it frees
//       only its links. deep_clear() also deletes the elements.
//   (2) The same element may be added to several lists (or twice to one).
//   (3) After extract() the iterator stays logically at the extracted place:
//       forward() moves to the element that followed it, and a cycle marked
//       there still ends after one full pass.
//   (4) The algorithms are shared with ELIST and ELIST2 (listcore.h); links
//       are allocated here when an element is added and freed when it is
//       extracted or the list cleared.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ccutil/listcore.h"

namespace vellacore {

class CLIST_LINK {
 public:
  explicit CLIST_LINK(void* data) : data_(data) {}
  CLIST_LINK(const CLIST_LINK&) = delete;
  CLIST_LINK& operator=(const CLIST_LINK&) = delete;

  void* data() const { return data_; }

 private:
  template <class>
  friend class ListCore;
  template <class>
  friend class ListIteratorCore;
  CLIST_LINK* next_ = nullptr;
  void* data_;
};

struct ClistLinkKind {
  using Link = CLIST_LINK;
  static constexpr bool kDoubly = false;
  static constexpr const char* kListName = "CLIST";
  static constexpr const char* kIteratorName = "CLIST_ITERATOR";
};

template <typename T>
class CLIST_ITERATOR;

template <typename T>
class CLIST : public ListCore<ClistLinkKind> {
 public:
  CLIST() = default;
  ~CLIST() { shallow_clear(); }
  CLIST(CLIST&& other) noexcept { TakeOver(&other); }
  CLIST& operator=(CLIST&& other) noexcept {
    if (this != &other) {
      shallow_clear();
      TakeOver(&other);
    }
    return *this;
  }

  // Frees every link; the elements are untouched.
  void shallow_clear() {
    ClearWith([](CLIST_LINK* link) { delete link; });
  }
  // Deletes every element, then frees the links. Only for lists that are
  // the sole owner of their elements.
  void deep_clear() {
    ClearWith([](CLIST_LINK* link) {
      delete static_cast<T*>(link->data());
      delete link;
    });
  }

  T* first() const { return last_ != nullptr ? static_cast<T*>(First()->data()) : nullptr; }
  T* last() const { return last_ != nullptr ? static_cast<T*>(last_->data()) : nullptr; }
  void push_back(T* element) { PushBack(new CLIST_LINK(element)); }
  void push_front(T* element) { PushFront(new CLIST_LINK(element)); }

  // Replaces the contents by the element pointers of source.
  void shallow_copy(const CLIST<T>* source) {
    shallow_clear();
    for (CLIST_LINK* link : source->Gather()) push_back(static_cast<T*>(link->data()));
  }

  // This list (which must be empty) takes the links from start_it's current
  // to end_it's current (inclusive) out of their list.
  void assign_to_sublist(CLIST_ITERATOR<T>* start_it, CLIST_ITERATOR<T>* end_it) {
    AssignToSublist(start_it, end_it);
  }

  // Unstable sort; comparator(const T*, const T*) returns bool (less) or an
  // int (negative: a before b).
  template <typename Compare>
  void sort(Compare comparator) {
    std::vector<CLIST_LINK*> links = Gather();
    SortLinks(comparator, &links);
    Relink(links);
  }

  // Inserts into a sorted list after every element not greater than it. With
  // unique, an element comparing equal to an existing one is not inserted and
  // the existing one is returned; otherwise returns element.
  template <typename Compare>
  T* add_sorted_and_find(Compare comparator, bool unique, T* element) {
    CLIST_LINK* after = nullptr;
    for (CLIST_LINK* link : Gather()) {
      const T* existing = static_cast<const T*>(link->data());
      if (ListLess<T>(comparator, element, existing)) break;
      if (unique && !ListLess<T>(comparator, existing, element)) {
        return static_cast<T*>(link->data());
      }
      after = link;
    }
    InsertAfter(after, new CLIST_LINK(element));
    return element;
  }
  template <typename Compare>
  bool add_sorted(Compare comparator, bool unique, T* element) {
    return add_sorted_and_find(comparator, unique, element) == element;
  }

  template <typename Compare>
  static void SortLinks(Compare& comparator, std::vector<CLIST_LINK*>* links) {
    std::sort(links->begin(), links->end(), [&comparator](CLIST_LINK* a, CLIST_LINK* b) {
      return ListLess<T>(comparator, static_cast<const T*>(a->data()),
                         static_cast<const T*>(b->data()));
    });
  }
};

template <typename T>
class CLIST_ITERATOR : public ListIteratorCore<ClistLinkKind> {
  using Core = ListIteratorCore<ClistLinkKind>;

 public:
  CLIST_ITERATOR() = default;
  explicit CLIST_ITERATOR(CLIST<T>* list) : Core(list) {}

  void set_to_list(CLIST<T>* list) { Core::set_to_list(list); }

  // The current element; nullptr when the list is empty or the current
  // link has just been extracted.
  T* data() const { return Element(DataLink()); }
  // offset -1 is the previous element, 0 the current, 1 the next, ...
  T* data_relative(int8_t offset) const { return Element(DataRelative(offset)); }
  T* forward() { return Element(Forward()); }
  T* move_to_first() { return Element(MoveToFirst()); }
  T* move_to_last() { return Element(MoveToLast()); }

  void add_after_then_move(T* element) { AddAfterThenMove(new CLIST_LINK(element)); }
  void add_after_stay_put(T* element) { AddAfterStayPut(new CLIST_LINK(element)); }
  void add_before_then_move(T* element) { AddBeforeThenMove(new CLIST_LINK(element)); }
  void add_before_stay_put(T* element) { AddBeforeStayPut(new CLIST_LINK(element)); }
  // Moves all links of list (left empty) after / before the current one.
  void add_list_after(CLIST<T>* list) { AddListAfter(list); }
  void add_list_before(CLIST<T>* list) { AddListBefore(list); }
  void add_to_end(T* element) { AddToEnd(new CLIST_LINK(element)); }
  // Removes the current link and returns its element (never deleted here).
  T* extract() {
    CLIST_LINK* link = Extract();
    T* element = static_cast<T*>(link->data());
    delete link;
    return element;
  }
  void exchange(CLIST_ITERATOR<T>* other) { Exchange(other); }

  // Sorts the whole list and moves to its first element.
  template <typename Compare>
  void sort(Compare comparator) {
    std::vector<CLIST_LINK*> links = GatherList();
    CLIST<T>::SortLinks(comparator, &links);
    RelinkListAndRestart(links);
  }

 private:
  static T* Element(CLIST_LINK* link) {
    return link != nullptr ? static_cast<T*>(link->data()) : nullptr;
  }
};

}  // namespace vellacore
