// elst2.h: ELIST2, a doubly linked circular list whose elements embed their
// link, and ELIST2_ITERATOR, the way to walk and edit it.
//
// Defines:
//   ELIST2_LINK               base class of every element (class FOO : public ELIST2_LINK)
//   ELIST2<T>                 the list; holds a pointer to its last element
//   ELIST2_ITERATOR<T>        walk, add, extract, cycle, sort, exchange, sublists
//
// Notes:
//   (1) The list owns its elements: destroying or clearing it deletes them.
//       extract() hands ownership of the extracted element to the caller.
//   (2) An element is in at most one ELIST2 at a time. Copying an element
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

#include "ccutil/elst.h"  // ListLess
#include "ccutil/errcode.h"

namespace vellacore {

class Elist2Base;
class Elist2IteratorBase;

class ELIST2_LINK {
 public:
  ELIST2_LINK() = default;
  // Copying an element gives an unlinked element.
  ELIST2_LINK(const ELIST2_LINK&) : prev_(nullptr), next_(nullptr) {}
  ELIST2_LINK& operator=(const ELIST2_LINK&) {
    prev_ = next_ = nullptr;
    return *this;
  }

 private:
  friend class Elist2Base;
  friend class Elist2IteratorBase;
  ELIST2_LINK* prev_ = nullptr;
  ELIST2_LINK* next_ = nullptr;
};

// Untyped core of ELIST2; use ELIST2<T>.
class Elist2Base {
 public:
  Elist2Base() = default;
  Elist2Base(const Elist2Base&) = delete;
  Elist2Base& operator=(const Elist2Base&) = delete;

  bool empty() const { return last_ == nullptr; }
  bool singleton() const { return last_ != nullptr && last_ == last_->next_; }
  int32_t length() const;

 protected:
  friend class Elist2IteratorBase;
  ELIST2_LINK* First() const { return last_ != nullptr ? last_->next_ : nullptr; }
  // Unlinks all elements, calling destroy on each.
  void ClearWith(void (*destroy)(ELIST2_LINK*));
  // Unlinks all elements without destroying them.
  void ShallowClear();
  void AssignToSublist(Elist2IteratorBase* start_it, Elist2IteratorBase* end_it);
  // Relinks the elements in the order given.
  void Relink(std::vector<ELIST2_LINK*>& links);
  std::vector<ELIST2_LINK*> Gather() const;
  void PushBack(ELIST2_LINK* link);
  void PushFront(ELIST2_LINK* link);
  void TakeOver(Elist2Base* other) {
    last_ = other->last_;
    other->last_ = nullptr;
  }
  // Inserts link after position (or at the front when position is null).
  void InsertAfter(ELIST2_LINK* position, ELIST2_LINK* link);

  ELIST2_LINK* last_ = nullptr;
};

// Untyped core of ELIST2_ITERATOR; use ELIST2_ITERATOR<T>.
class Elist2IteratorBase {
 public:
  Elist2IteratorBase() = default;
  explicit Elist2IteratorBase(Elist2Base* list) { set_to_list(list); }

  void set_to_list(Elist2Base* list);
  bool empty() const { return list_->empty(); }
  bool current_extracted() const { return current_ == nullptr; }
  bool at_first() const;
  bool at_last() const;
  // True once a pass in either direction returns to the cycle point.
  bool cycled_list() const {
    return list_->empty() || (current_ != nullptr && current_ == cycle_pt_ && started_cycling_);
  }
  // Marks the current position as the end of one full pass.
  void mark_cycle_pt();
  int32_t length() const { return list_->length(); }

 protected:
  ELIST2_LINK* Forward();
  ELIST2_LINK* Backward();
  ELIST2_LINK* DataLink() const { return current_; }
  ELIST2_LINK* DataRelative(int8_t offset) const;
  ELIST2_LINK* MoveToFirst();
  ELIST2_LINK* MoveToLast();
  void AddAfterThenMove(ELIST2_LINK* link);
  void AddAfterStayPut(ELIST2_LINK* link);
  void AddBeforeThenMove(ELIST2_LINK* link);
  void AddBeforeStayPut(ELIST2_LINK* link);
  void AddListAfter(Elist2Base* list);
  void AddListBefore(Elist2Base* list);
  void AddToEnd(ELIST2_LINK* link);
  ELIST2_LINK* Extract();
  void Exchange(Elist2IteratorBase* other);
  std::vector<ELIST2_LINK*> GatherList() const { return list_->Gather(); }
  // Relinks the list in the given order and moves to its first element.
  void RelinkListAndRestart(std::vector<ELIST2_LINK*>& links);

 private:
  friend class Elist2Base;
  // Removes the elements from here to other's current (inclusive) and
  // returns the last of them, the removed part linked as a circle.
  ELIST2_LINK* ExtractSublist(Elist2IteratorBase* other);

  Elist2Base* list_ = nullptr;
  ELIST2_LINK* prev_ = nullptr;
  ELIST2_LINK* current_ = nullptr;
  ELIST2_LINK* next_ = nullptr;
  ELIST2_LINK* cycle_pt_ = nullptr;
  bool ex_current_was_last_ = false;
  bool ex_current_was_cycle_pt_ = false;
  bool started_cycling_ = false;
};

template <typename T>
class ELIST2_ITERATOR;

template <typename T>
class ELIST2 : public Elist2Base {
 public:
  ELIST2() = default;
  ~ELIST2() { clear(); }
  ELIST2(ELIST2&& other) noexcept { TakeOver(&other); }
  ELIST2& operator=(ELIST2&& other) noexcept {
    if (this != &other) {
      clear();
      TakeOver(&other);
    }
    return *this;
  }

  // Deletes every element.
  void clear() {
    ClearWith([](ELIST2_LINK* link) { delete static_cast<T*>(link); });
  }
  // Forgets every element without deleting it (the caller owns them).
  void shallow_clear() { ShallowClear(); }

  T* first() const { return static_cast<T*>(First()); }
  T* last() const { return static_cast<T*>(last_); }
  void push_back(T* element) { PushBack(element); }
  void push_front(T* element) { PushFront(element); }

  // This list (which must be empty) takes the elements from start_it's
  // current to end_it's current (inclusive) out of their list.
  void assign_to_sublist(ELIST2_ITERATOR<T>* start_it, ELIST2_ITERATOR<T>* end_it) {
    AssignToSublist(start_it, end_it);
  }

  // Appends copier(element) for each element of source (after clearing this).
  template <typename Copier>
  void deep_copy(const ELIST2<T>* source, Copier copier) {
    clear();
    for (ELIST2_LINK* link : source->Gather()) {
      PushBack(copier(static_cast<const T*>(link)));
    }
  }

  // Unstable sort; comparator(const T*, const T*) returns bool (less) or an
  // int (negative: a before b).
  template <typename Compare>
  void sort(Compare comparator) {
    std::vector<ELIST2_LINK*> links = Gather();
    std::sort(links.begin(), links.end(), [&comparator](ELIST2_LINK* a, ELIST2_LINK* b) {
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
    ELIST2_LINK* after = nullptr;
    for (ELIST2_LINK* link : Gather()) {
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
class ELIST2_ITERATOR : public Elist2IteratorBase {
 public:
  ELIST2_ITERATOR() = default;
  explicit ELIST2_ITERATOR(ELIST2<T>* list) : Elist2IteratorBase(list) {}

  void set_to_list(ELIST2<T>* list) { Elist2IteratorBase::set_to_list(list); }

  // The current element; nullptr when the list is empty or the current
  // element has just been extracted.
  T* data() const { return static_cast<T*>(DataLink()); }
  // offset -2 is the element before the previous one, -1 the previous, 0
  // the current, 1 the next, ...
  T* data_relative(int8_t offset) const { return static_cast<T*>(DataRelative(offset)); }
  T* forward() { return static_cast<T*>(Forward()); }
  T* backward() { return static_cast<T*>(Backward()); }
  T* move_to_first() { return static_cast<T*>(MoveToFirst()); }
  T* move_to_last() { return static_cast<T*>(MoveToLast()); }

  void add_after_then_move(T* element) { AddAfterThenMove(element); }
  void add_after_stay_put(T* element) { AddAfterStayPut(element); }
  void add_before_then_move(T* element) { AddBeforeThenMove(element); }
  void add_before_stay_put(T* element) { AddBeforeStayPut(element); }
  // Moves all elements of list (left empty) after / before the current one.
  void add_list_after(ELIST2<T>* list) { AddListAfter(list); }
  void add_list_before(ELIST2<T>* list) { AddListBefore(list); }
  // Appends at the end of the list without moving.
  void add_to_end(T* element) { AddToEnd(element); }
  // Removes the current element and returns it (now owned by the caller).
  T* extract() { return static_cast<T*>(Extract()); }
  // Swaps the current elements of two iterators (same or different lists).
  void exchange(ELIST2_ITERATOR<T>* other) { Exchange(other); }

  // Sorts the whole list and moves to its first element.
  template <typename Compare>
  void sort(Compare comparator) {
    std::vector<ELIST2_LINK*> links = GatherList();
    std::sort(links.begin(), links.end(), [&comparator](ELIST2_LINK* a, ELIST2_LINK* b) {
      return ListLess<T>(comparator, static_cast<const T*>(a), static_cast<const T*>(b));
    });
    RelinkListAndRestart(links);
  }
};

}  // namespace vellacore
