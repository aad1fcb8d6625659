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

class ClistBase;
class ClistIteratorBase;

class CLIST_LINK {
 public:
  explicit CLIST_LINK(void* data) : data_(data) {}
  CLIST_LINK(const CLIST_LINK&) = delete;
  CLIST_LINK& operator=(const CLIST_LINK&) = delete;

 private:
  friend class ClistBase;
  friend class ClistIteratorBase;
  CLIST_LINK* next_ = nullptr;
  void* data_;
};

// Untyped core of CLIST; use CLIST<T>. Links are allocated and freed here.
class ClistBase {
 public:
  ClistBase() = default;
  ~ClistBase() { ShallowClear(); }
  ClistBase(const ClistBase&) = delete;
  ClistBase& operator=(const ClistBase&) = delete;

  bool empty() const { return last_ == nullptr; }
  bool singleton() const { return last_ != nullptr && last_ == last_->next_; }
  int32_t length() const;
  // Frees every link; the elements are untouched.
  void shallow_clear() { ShallowClear(); }

 protected:
  friend class ClistIteratorBase;
  CLIST_LINK* First() const { return last_ != nullptr ? last_->next_ : nullptr; }
  void* FirstData() const { return last_ != nullptr ? last_->next_->data_ : nullptr; }
  void* LastData() const { return last_ != nullptr ? last_->data_ : nullptr; }
  void ShallowClear();
  void AssignToSublist(ClistIteratorBase* start_it, ClistIteratorBase* end_it);
  // The element pointers in list order.
  std::vector<void*> GatherData() const;
  // Rewrites the element pointers, in list order (same count).
  void RewriteData(const std::vector<void*>& data);
  void PushBack(void* data);
  void PushFront(void* data);
  // Inserts data after the position-th element (-1: at the front).
  void InsertAt(int32_t position, void* data);
  void TakeOver(ClistBase* other) {
    ShallowClear();
    last_ = other->last_;
    other->last_ = nullptr;
  }

  CLIST_LINK* last_ = nullptr;
};

// Untyped core of CLIST_ITERATOR; use CLIST_ITERATOR<T>.
class ClistIteratorBase {
 public:
  ClistIteratorBase() = default;
  explicit ClistIteratorBase(ClistBase* list) { set_to_list(list); }

  void set_to_list(ClistBase* list);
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
  void* Forward();
  void* Data() const { return current_ != nullptr ? current_->data_ : nullptr; }
  void* DataRelative(int8_t offset) const;
  void* MoveToFirst();
  void* MoveToLast();
  void AddAfterThenMove(void* data);
  void AddAfterStayPut(void* data);
  void AddBeforeThenMove(void* data);
  void AddBeforeStayPut(void* data);
  void AddListAfter(ClistBase* list);
  void AddListBefore(ClistBase* list);
  void AddToEnd(void* data);
  void* Extract();
  void Exchange(ClistIteratorBase* other);
  std::vector<void*> GatherList() const { return list_->GatherData(); }
  // Rewrites the element order and moves to the first element.
  void RewriteListAndRestart(const std::vector<void*>& data);

 private:
  friend class ClistBase;
  CLIST_LINK* ExtractSublist(ClistIteratorBase* other);

  ClistBase* list_ = nullptr;
  CLIST_LINK* prev_ = nullptr;
  CLIST_LINK* current_ = nullptr;
  CLIST_LINK* next_ = nullptr;
  CLIST_LINK* cycle_pt_ = nullptr;
  bool ex_current_was_last_ = false;
  bool ex_current_was_cycle_pt_ = false;
  bool started_cycling_ = false;
};

template <typename T>
class CLIST_ITERATOR;

template <typename T>
class CLIST : public ClistBase {
 public:
  CLIST() = default;
  CLIST(CLIST&& other) noexcept { TakeOver(&other); }
  CLIST& operator=(CLIST&& other) noexcept {
    if (this != &other) TakeOver(&other);
    return *this;
  }

  // Deletes every element, then frees the links. Only for lists that are
  // the sole owner of their elements.
  void deep_clear() {
    for (void* data : GatherData()) delete static_cast<T*>(data);
    ShallowClear();
  }

  T* first() const { return static_cast<T*>(FirstData()); }
  T* last() const { return static_cast<T*>(LastData()); }
  void push_back(T* element) { PushBack(element); }
  void push_front(T* element) { PushFront(element); }

  // Replaces the contents by the element pointers of source.
  void shallow_copy(const CLIST<T>* source) {
    ShallowClear();
    for (void* data : source->GatherData()) PushBack(data);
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
    std::vector<void*> data = GatherData();
    SortData(comparator, &data);
    RewriteData(data);
  }

  // Inserts into a sorted list after every element not greater than it. With
  // unique, an element comparing equal to an existing one is not inserted and
  // the existing one is returned; otherwise returns element.
  template <typename Compare>
  T* add_sorted_and_find(Compare comparator, bool unique, T* element) {
    int32_t after = -1;
    for (void* data : GatherData()) {
      const T* existing = static_cast<const T*>(data);
      if (ListLess<T>(comparator, element, existing)) break;
      if (unique && !ListLess<T>(comparator, existing, element)) return static_cast<T*>(data);
      ++after;
    }
    InsertAt(after, element);
    return element;
  }
  template <typename Compare>
  bool add_sorted(Compare comparator, bool unique, T* element) {
    return add_sorted_and_find(comparator, unique, element) == element;
  }

  template <typename Compare>
  static void SortData(Compare& comparator, std::vector<void*>* data) {
    std::sort(data->begin(), data->end(), [&comparator](void* a, void* b) {
      return ListLess<T>(comparator, static_cast<const T*>(a), static_cast<const T*>(b));
    });
  }
};

template <typename T>
class CLIST_ITERATOR : public ClistIteratorBase {
 public:
  CLIST_ITERATOR() = default;
  explicit CLIST_ITERATOR(CLIST<T>* list) : ClistIteratorBase(list) {}

  void set_to_list(CLIST<T>* list) { ClistIteratorBase::set_to_list(list); }

  // The current element; nullptr when the list is empty or the current
  // link has just been extracted.
  T* data() const { return static_cast<T*>(Data()); }
  // offset -1 is the previous element, 0 the current, 1 the next, ...
  T* data_relative(int8_t offset) const { return static_cast<T*>(DataRelative(offset)); }
  T* forward() { return static_cast<T*>(Forward()); }
  T* move_to_first() { return static_cast<T*>(MoveToFirst()); }
  T* move_to_last() { return static_cast<T*>(MoveToLast()); }

  void add_after_then_move(T* element) { AddAfterThenMove(element); }
  void add_after_stay_put(T* element) { AddAfterStayPut(element); }
  void add_before_then_move(T* element) { AddBeforeThenMove(element); }
  void add_before_stay_put(T* element) { AddBeforeStayPut(element); }
  // Moves all links of list (left empty) after / before the current one.
  void add_list_after(CLIST<T>* list) { AddListAfter(list); }
  void add_list_before(CLIST<T>* list) { AddListBefore(list); }
  void add_to_end(T* element) { AddToEnd(element); }
  // Removes the current link and returns its element (never deleted here).
  T* extract() { return static_cast<T*>(Extract()); }
  void exchange(CLIST_ITERATOR<T>* other) { Exchange(other); }

  // Sorts the whole list and moves to its first element.
  template <typename Compare>
  void sort(Compare comparator) {
    std::vector<void*> data = GatherList();
    CLIST<T>::SortData(comparator, &data);
    RewriteListAndRestart(data);
  }
};

}  // namespace vellacore
