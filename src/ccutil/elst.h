// elst.h: ELIST, a singly linked circular list whose elements embed their
// link, and ELIST_ITERATOR, the way to walk and edit it.
//
// Defines:
//   ELIST_LINK               base class of every element (class FOO : public ELIST_LINK)
//   ELIST<T>                 the list; holds a pointer to its last element
//   ELIST_ITERATOR<T>        walk, add, extract, cycle, sort, exchange, sublists
//
// Notes:
//   (1) The list owns its elements: destroying or clearing it deletes them.
//       extract() hands ownership of the extracted element to the caller.
//   (2) An element is in at most one ELIST at a time. Copying an element
//       never copies its link.
//   (3) After extract() the iterator stays logically at the extracted place:
//       forward() moves to the element that followed it, and a cycle marked
//       there still ends after one full pass.
//   (4) Misuse (exchanging extracted elements, sublists across lists, ...) is
//       a programming error: a located message is printed and the process
//       stops. Nothing read from data may lead there.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "ccutil/errcode.h"

namespace vellacore {

class ElistBase;
class ElistIteratorBase;

class ELIST_LINK {
 public:
  ELIST_LINK() = default;
  // Copying an element gives an unlinked element.
  ELIST_LINK(const ELIST_LINK&) : next_(nullptr) {}
  ELIST_LINK& operator=(const ELIST_LINK&) {
    next_ = nullptr;
    return *this;
  }

 private:
  friend class ElistBase;
  friend class ElistIteratorBase;
  ELIST_LINK* next_ = nullptr;
};

// Untyped core of ELIST; use ELIST<T>.
class ElistBase {
 public:
  ElistBase() = default;
  ElistBase(const ElistBase&) = delete;
  ElistBase& operator=(const ElistBase&) = delete;

  bool empty() const { return last_ == nullptr; }
  bool singleton() const { return last_ != nullptr && last_ == last_->next_; }
  int32_t length() const;

 protected:
  friend class ElistIteratorBase;
  ELIST_LINK* First() const { return last_ != nullptr ? last_->next_ : nullptr; }
  // Unlinks all elements, calling destroy on each.
  void ClearWith(void (*destroy)(ELIST_LINK*));
  // Unlinks all elements without destroying them.
  void ShallowClear();
  void AssignToSublist(ElistIteratorBase* start_it, ElistIteratorBase* end_it);
  // Relinks the elements in the order given.
  void Relink(std::vector<ELIST_LINK*>& links);
  std::vector<ELIST_LINK*> Gather() const;
  void PushBack(ELIST_LINK* link);
  void PushFront(ELIST_LINK* link);
  void TakeOver(ElistBase* other) {
    last_ = other->last_;
    other->last_ = nullptr;
  }
  // Inserts link after position (or at the front when position is null).
  void InsertAfter(ELIST_LINK* position, ELIST_LINK* link);

  ELIST_LINK* last_ = nullptr;
};

// Untyped core of ELIST_ITERATOR; use ELIST_ITERATOR<T>.
class ElistIteratorBase {
 public:
  ElistIteratorBase() = default;
  explicit ElistIteratorBase(ElistBase* list) { set_to_list(list); }

  void set_to_list(ElistBase* list);
  bool empty() const { return list_->empty(); }
  bool current_extracted() const { return current_ == nullptr; }
  bool at_first() const;
  bool at_last() const;
  bool cycled_list() const {
    return list_->empty() || (current_ != nullptr && current_ == cycle_pt_ && started_cycling_);
  }
  // Marks the current position as the end of one full pass.
  void mark_cycle_pt();
  int32_t length() const { return list_->length(); }

 protected:
  ELIST_LINK* Forward();
  ELIST_LINK* DataLink() const { return current_; }
  ELIST_LINK* DataRelative(int8_t offset) const;
  ELIST_LINK* MoveToFirst();
  ELIST_LINK* MoveToLast();
  void AddAfterThenMove(ELIST_LINK* link);
  void AddAfterStayPut(ELIST_LINK* link);
  void AddBeforeThenMove(ELIST_LINK* link);
  void AddBeforeStayPut(ELIST_LINK* link);
  void AddListAfter(ElistBase* list);
  void AddListBefore(ElistBase* list);
  void AddToEnd(ELIST_LINK* link);
  ELIST_LINK* Extract();
  void Exchange(ElistIteratorBase* other);
  std::vector<ELIST_LINK*> GatherList() const { return list_->Gather(); }
  // Relinks the list in the given order and moves to its first element.
  void RelinkListAndRestart(std::vector<ELIST_LINK*>& links);

 private:
  friend class ElistBase;
  // Removes the elements from here to other's current (inclusive) and
  // returns the last of them, the removed part linked as a circle.
  ELIST_LINK* ExtractSublist(ElistIteratorBase* other);

  ElistBase* list_ = nullptr;
  ELIST_LINK* prev_ = nullptr;
  ELIST_LINK* current_ = nullptr;
  ELIST_LINK* next_ = nullptr;
  ELIST_LINK* cycle_pt_ = nullptr;
  bool ex_current_was_last_ = false;
  bool ex_current_was_cycle_pt_ = false;
  bool started_cycling_ = false;
};

// Calls comparator(a, b) as a "less" test: a bool result is used as it is,
// a number (strcmp style) as result < 0.
template <typename T, typename Compare>
inline bool ListLess(Compare& comparator, const T* a, const T* b) {
  auto result = comparator(a, b);
  if constexpr (std::is_same<decltype(result), bool>::value) {
    return result;
  } else {
    return result < 0;
  }
}

template <typename T>
class ELIST_ITERATOR;

template <typename T>
class ELIST : public ElistBase {
 public:
  ELIST() = default;
  ~ELIST() { clear(); }
  ELIST(ELIST&& other) noexcept { TakeOver(&other); }
  ELIST& operator=(ELIST&& other) noexcept {
    if (this != &other) {
      clear();
      TakeOver(&other);
    }
    return *this;
  }

  // Deletes every element.
  void clear() {
    ClearWith([](ELIST_LINK* link) { delete static_cast<T*>(link); });
  }
  // Forgets every element without deleting it (the caller owns them).
  void shallow_clear() { ShallowClear(); }

  T* first() const { return static_cast<T*>(First()); }
  T* last() const { return static_cast<T*>(last_); }
  void push_back(T* element) { PushBack(element); }
  void push_front(T* element) { PushFront(element); }

  // This list (which must be empty) takes the elements from start_it's
  // current to end_it's current (inclusive) out of their list.
  void assign_to_sublist(ELIST_ITERATOR<T>* start_it, ELIST_ITERATOR<T>* end_it) {
    AssignToSublist(start_it, end_it);
  }

  // Appends copier(element) for each element of source (after clearing this).
  template <typename Copier>
  void deep_copy(const ELIST<T>* source, Copier copier) {
    clear();
    for (ELIST_LINK* link : source->Gather()) {
      PushBack(copier(static_cast<const T*>(link)));
    }
  }

  // Unstable sort; comparator(const T*, const T*) returns bool (less) or an
  // int (negative: a before b).
  template <typename Compare>
  void sort(Compare comparator) {
    std::vector<ELIST_LINK*> links = Gather();
    std::sort(links.begin(), links.end(), [&comparator](ELIST_LINK* a, ELIST_LINK* b) {
      return ListLess<T>(comparator, static_cast<const T*>(a), static_cast<const T*>(b));
    });
    Relink(links);
  }

  // Inserts into a sorted list after every element not greater than it. With
  // unique, an element comparing equal to an existing one is not inserted and
  // that existing element is returned (the caller keeps the new one);
  // otherwise returns element.
  template <typename Compare>
  T* add_sorted_and_find(Compare comparator, bool unique, T* element) {
    ELIST_LINK* after = nullptr;
    for (ELIST_LINK* link : Gather()) {
      const T* existing = static_cast<const T*>(link);
      if (ListLess<T>(comparator, element, existing)) break;
      if (unique && !ListLess<T>(comparator, existing, element)) return static_cast<T*>(link);
      after = link;
    }
    InsertAfter(after, element);
    return element;
  }
  template <typename Compare>
  bool add_sorted(Compare comparator, bool unique, T* element) {
    return add_sorted_and_find(comparator, unique, element) == element;
  }
};

template <typename T>
class ELIST_ITERATOR : public ElistIteratorBase {
 public:
  ELIST_ITERATOR() = default;
  explicit ELIST_ITERATOR(ELIST<T>* list) : ElistIteratorBase(list) {}

  void set_to_list(ELIST<T>* list) { ElistIteratorBase::set_to_list(list); }

  // The current element; nullptr when the list is empty or the current
  // element has just been extracted.
  T* data() const { return static_cast<T*>(DataLink()); }
  // offset -1 is the previous element, 0 the current, 1 the next, ...
  T* data_relative(int8_t offset) const { return static_cast<T*>(DataRelative(offset)); }
  T* forward() { return static_cast<T*>(Forward()); }
  T* move_to_first() { return static_cast<T*>(MoveToFirst()); }
  T* move_to_last() { return static_cast<T*>(MoveToLast()); }

  void add_after_then_move(T* element) { AddAfterThenMove(element); }
  void add_after_stay_put(T* element) { AddAfterStayPut(element); }
  void add_before_then_move(T* element) { AddBeforeThenMove(element); }
  void add_before_stay_put(T* element) { AddBeforeStayPut(element); }
  // Moves all elements of list (left empty) after / before the current one.
  void add_list_after(ELIST<T>* list) { AddListAfter(list); }
  void add_list_before(ELIST<T>* list) { AddListBefore(list); }
  // Appends at the end of the list without moving.
  void add_to_end(T* element) { AddToEnd(element); }
  // Removes the current element and returns it (now owned by the caller).
  T* extract() { return static_cast<T*>(Extract()); }
  // Swaps the current elements of two iterators (same or different lists).
  void exchange(ELIST_ITERATOR<T>* other) { Exchange(other); }

  // Sorts the whole list and moves to its first element.
  template <typename Compare>
  void sort(Compare comparator) {
    std::vector<ELIST_LINK*> links = GatherList();
    std::sort(links.begin(), links.end(), [&comparator](ELIST_LINK* a, ELIST_LINK* b) {
      return ListLess<T>(comparator, static_cast<const T*>(a), static_cast<const T*>(b));
    });
    RelinkListAndRestart(links);
  }
};

}  // namespace vellacore
