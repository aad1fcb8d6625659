// listcore.h: the one implementation behind every circular list kind (ELIST, ELIST2,
// CLIST): the untyped list and iterator cores, written once over a link type.
//
// Defines:
//   ListCore<Kind>          the list: a pointer to its last link
//   ListIteratorCore<Kind>  the iterator: walk, add, extract, cycle, exchange, sublists
//   EmbeddedList, EmbeddedListIterator  the typed list and iterator of the kinds whose
//                           elements embed their link (ELIST, ELIST2)
//   ListLess                the comparator adapter used by the typed sort functions
//
// Notes:
//   (1) Kind supplies `Link` (a class with a `next_` member, and a `prev_` member when
//       `kDoubly` is true) and the names used in misuse messages. Every change of a next
//       link goes through Join, which also sets the prev link of doubly linked lists, so
//       the algorithms are the same for both.
//   (2) The iterator keeps prev_, current_ and next_; after Extract() current_ is null and
//       prev_/next_ still bracket the gap, with ex_current_was_last_ and
//       ex_current_was_cycle_pt_ remembering what the extracted link was, so that adding or
//       moving on behaves as if it were still there.
//   (3) Misuse (exchanging extracted elements, sublists across lists, ...) is a programming
//       error: a located message is printed and the process stops.
//   (4) The cores never allocate or free links; the typed wrappers do.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "ccutil/errcode.h"

namespace vellacore {

// Calls comparator(a, b) as a "less" test: a bool result is used as it is, a number
// (strcmp style) as result < 0.
template <typename T, typename Compare>
inline bool ListLess(Compare& comparator, const T* a, const T* b) {
  auto result = comparator(a, b);
  if constexpr (std::is_same<decltype(result), bool>::value) {
    return result;
  } else {
    return result < 0;
  }
}

template <class Kind>
class ListIteratorCore;

template <class Kind>
class ListCore {
 public:
  using Link = typename Kind::Link;

  ListCore() = default;
  ListCore(const ListCore&) = delete;
  ListCore& operator=(const ListCore&) = delete;

  bool empty() const { return last_ == nullptr; }
  bool singleton() const { return last_ != nullptr && last_ == last_->next_; }
  int32_t length() const;

 protected:
  friend class ListIteratorCore<Kind>;

  Link* First() const { return last_ != nullptr ? last_->next_ : nullptr; }
  // Unlinks all links, calling destroy on each (which may delete it).
  void ClearWith(void (*destroy)(Link*));
  void AssignToSublist(ListIteratorCore<Kind>* start_it, ListIteratorCore<Kind>* end_it);
  // Relinks the links in the order given.
  void Relink(const std::vector<Link*>& links);
  std::vector<Link*> Gather() const;
  void PushBack(Link* link);
  void PushFront(Link* link);
  // Inserts link after position (or at the front when position is null).
  void InsertAfter(Link* position, Link* link);
  // Takes other's links; this list must be empty.
  void TakeOver(ListCore* other) {
    last_ = other->last_;
    other->last_ = nullptr;
  }

  static void Join(Link* before, Link* after) {
    before->next_ = after;
    if constexpr (Kind::kDoubly) after->prev_ = before;
  }
  static void Unlink(Link* link) {
    link->next_ = nullptr;
    if constexpr (Kind::kDoubly) link->prev_ = nullptr;
  }

  Link* last_ = nullptr;
};

template <class Kind>
class ListIteratorCore {
 public:
  using Link = typename Kind::Link;
  using List = ListCore<Kind>;

  ListIteratorCore() = default;
  explicit ListIteratorCore(List* list) { set_to_list(list); }

  void set_to_list(List* list);
  bool empty() const { return list_->empty(); }
  bool current_extracted() const { return current_ == nullptr; }
  bool at_first() const;
  bool at_last() const;
  // True once a pass (in either direction) returns to the cycle point.
  bool cycled_list() const {
    return list_->empty() || (current_ != nullptr && current_ == cycle_pt_ && started_cycling_);
  }
  // Marks the current position as the end of one full pass.
  void mark_cycle_pt();
  int32_t length() const { return list_->length(); }

 protected:
  Link* Forward();
  // Doubly linked lists only.
  Link* Backward();
  Link* DataLink() const { return current_; }
  // Singly linked lists allow offsets from -1 up; doubly linked ones any offset.
  Link* DataRelative(int8_t offset) const;
  Link* MoveToFirst();
  Link* MoveToLast();
  void AddAfterThenMove(Link* link);
  void AddAfterStayPut(Link* link);
  void AddBeforeThenMove(Link* link);
  void AddBeforeStayPut(Link* link);
  void AddListAfter(List* list);
  void AddListBefore(List* list);
  void AddToEnd(Link* link);
  Link* Extract();
  void Exchange(ListIteratorCore* other);
  std::vector<Link*> GatherList() const { return list_->Gather(); }
  // Relinks the list in the given order and moves to its first link.
  void RelinkListAndRestart(const std::vector<Link*>& links);

 private:
  friend class ListCore<Kind>;
  static void Join(Link* before, Link* after) { List::Join(before, after); }
  // Makes link the only element of the (empty) list; the iterator is on it, or with
  // stay_put just before it.
  void StartList(Link* link, bool stay_put);
  // Removes the links from here to other's current (inclusive) and returns the last of
  // them, the removed part linked as a circle.
  Link* ExtractSublist(ListIteratorCore* other);

  List* list_ = nullptr;
  Link* prev_ = nullptr;
  Link* current_ = nullptr;
  Link* next_ = nullptr;
  Link* cycle_pt_ = nullptr;
  bool ex_current_was_last_ = false;
  bool ex_current_was_cycle_pt_ = false;
  bool started_cycling_ = false;
};

// The typed list and iterator of both embedded-link kinds; Kind gives the link.
template <typename T, class Kind, template <typename> class Iterator>
class EmbeddedList : public ListCore<Kind> {
  using Core = ListCore<Kind>;
  using Link = typename Kind::Link;

 public:
  EmbeddedList() = default;
  ~EmbeddedList() { clear(); }
  EmbeddedList(EmbeddedList&& other) noexcept { this->TakeOver(&other); }
  EmbeddedList& operator=(EmbeddedList&& other) noexcept {
    if (this != &other) {
      clear();
      this->TakeOver(&other);
    }
    return *this;
  }

  // Deletes every element.
  void clear() {
    this->ClearWith([](Link* link) { delete static_cast<T*>(link); });
  }
  // Forgets every element without deleting it (the caller owns them).
  void shallow_clear() {
    this->ClearWith([](Link*) {});
  }

  T* first() const { return static_cast<T*>(this->First()); }
  T* last() const { return static_cast<T*>(this->last_); }
  void push_back(T* element) { this->PushBack(element); }
  void push_front(T* element) { this->PushFront(element); }

  // This list (which must be empty) takes the elements from start_it's
  // current to end_it's current (inclusive) out of their list.
  void assign_to_sublist(Iterator<T>* start_it, Iterator<T>* end_it) {
    this->AssignToSublist(start_it, end_it);
  }

  // Appends copier(element) for each element of source (after clearing this).
  template <typename Copier>
  void deep_copy(const EmbeddedList* source, Copier copier) {
    clear();
    for (Link* link : source->Gather()) {
      this->PushBack(copier(static_cast<const T*>(link)));
    }
  }

  // Unstable sort; comparator(const T*, const T*) returns bool (less) or an
  // int (negative: a before b).
  template <typename Compare>
  void sort(Compare comparator) {
    std::vector<Link*> links = this->Gather();
    std::sort(links.begin(), links.end(), [&comparator](Link* a, Link* b) {
      return ListLess<T>(comparator, static_cast<const T*>(a), static_cast<const T*>(b));
    });
    this->Relink(links);
  }

  // Inserts into a sorted list after every element not greater than it. With
  // unique, an element comparing equal to an existing one is not inserted and
  // that existing element is returned (the caller keeps the new one);
  // otherwise returns element.
  template <typename Compare>
  T* add_sorted_and_find(Compare comparator, bool unique, T* element) {
    Link* after = nullptr;
    for (Link* link : this->Gather()) {
      const T* existing = static_cast<const T*>(link);
      if (ListLess<T>(comparator, element, existing)) break;
      if (unique && !ListLess<T>(comparator, existing, element)) return static_cast<T*>(link);
      after = link;
    }
    this->InsertAfter(after, element);
    return element;
  }
  template <typename Compare>
  bool add_sorted(Compare comparator, bool unique, T* element) {
    return add_sorted_and_find(comparator, unique, element) == element;
  }
};

template <typename T, class Kind, class List>
class EmbeddedListIterator : public ListIteratorCore<Kind> {
  using Core = ListIteratorCore<Kind>;
  using Link = typename Kind::Link;

 public:
  EmbeddedListIterator() = default;
  explicit EmbeddedListIterator(List* list) : Core(list) {}

  void set_to_list(List* list) { Core::set_to_list(list); }

  // The current element; nullptr when the list is empty or the current
  // element has just been extracted.
  T* data() const { return static_cast<T*>(this->DataLink()); }
  // offset -1 is the previous element, 0 the current, 1 the next, ...
  T* data_relative(int8_t offset) const { return static_cast<T*>(this->DataRelative(offset)); }
  T* forward() { return static_cast<T*>(this->Forward()); }
  T* move_to_first() { return static_cast<T*>(this->MoveToFirst()); }
  T* move_to_last() { return static_cast<T*>(this->MoveToLast()); }

  void add_after_then_move(T* element) { this->AddAfterThenMove(element); }
  void add_after_stay_put(T* element) { this->AddAfterStayPut(element); }
  void add_before_then_move(T* element) { this->AddBeforeThenMove(element); }
  void add_before_stay_put(T* element) { this->AddBeforeStayPut(element); }
  // Moves all elements of list (left empty) after / before the current one.
  void add_list_after(List* list) { this->AddListAfter(list); }
  void add_list_before(List* list) { this->AddListBefore(list); }
  // Appends at the end of the list without moving.
  void add_to_end(T* element) { this->AddToEnd(element); }
  // Removes the current element and returns it (now owned by the caller).
  T* extract() { return static_cast<T*>(this->Extract()); }
  // Swaps the current elements of two iterators (same or different lists).
  void exchange(EmbeddedListIterator* other) { this->Exchange(other); }

  // Sorts the whole list and moves to its first element.
  template <typename Compare>
  void sort(Compare comparator) {
    std::vector<Link*> links = this->GatherList();
    std::sort(links.begin(), links.end(), [&comparator](Link* a, Link* b) {
      return ListLess<T>(comparator, static_cast<const T*>(a), static_cast<const T*>(b));
    });
    this->RelinkListAndRestart(links);
  }
};

}  // namespace vellacore
