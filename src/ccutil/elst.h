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
//   (4) The algorithms are shared with ELIST2 and CLIST (listcore.h); misuse
//       is a programming error that stops the process with a located message.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ccutil/listcore.h"

namespace vellacore {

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
  template <class>
  friend class ListCore;
  template <class>
  friend class ListIteratorCore;
  ELIST_LINK* next_ = nullptr;
};

struct ElistLinkKind {
  using Link = ELIST_LINK;
  static constexpr bool kDoubly = false;
  static constexpr const char* kListName = "ELIST";
  static constexpr const char* kIteratorName = "ELIST_ITERATOR";
};

template <typename T>
class ELIST_ITERATOR;

template <typename T>
class ELIST : public EmbeddedList<T, ElistLinkKind, ELIST_ITERATOR> {};

template <typename T>
class ELIST_ITERATOR : public EmbeddedListIterator<T, ElistLinkKind, ELIST<T>> {
  using Base = EmbeddedListIterator<T, ElistLinkKind, ELIST<T>>;

 public:
  ELIST_ITERATOR() = default;
  explicit ELIST_ITERATOR(ELIST<T>* list) : Base(list) {}
};

}  // namespace vellacore
