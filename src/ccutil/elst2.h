// elst2.h: ELIST2, a doubly linked circular list whose elements embed their
// link, and ELIST2_ITERATOR, which can also walk backwards.
//
// Defines:
//   ELIST2_LINK              base class of every element (class FOO : public ELIST2_LINK)
//   ELIST2<T>                the list; holds a pointer to its last element
//   ELIST2_ITERATOR<T>       ELIST_ITERATOR's operations plus backward() and
//                            data_relative() with negative offsets
//
// Notes:
//   (1) Ownership and the extract() model are those of ELIST (elst.h).
//   (2) The algorithms are shared with ELIST and CLIST (listcore.h), with
//       every link change mirrored in the prev links.
#pragma once

#include <cstdint>

#include "ccutil/listcore.h"

namespace vellacore {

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
  template <class>
  friend class ListCore;
  template <class>
  friend class ListIteratorCore;
  ELIST2_LINK* prev_ = nullptr;
  ELIST2_LINK* next_ = nullptr;
};

struct Elist2LinkKind {
  using Link = ELIST2_LINK;
  static constexpr bool kDoubly = true;
  static constexpr const char* kListName = "ELIST2";
  static constexpr const char* kIteratorName = "ELIST2_ITERATOR";
};

template <typename T>
class ELIST2_ITERATOR;

template <typename T>
class ELIST2 : public EmbeddedList<T, Elist2LinkKind, ELIST2_ITERATOR> {};

template <typename T>
class ELIST2_ITERATOR : public EmbeddedListIterator<T, Elist2LinkKind, ELIST2<T>> {
  using Base = EmbeddedListIterator<T, Elist2LinkKind, ELIST2<T>>;

 public:
  ELIST2_ITERATOR() = default;
  explicit ELIST2_ITERATOR(ELIST2<T>* list) : Base(list) {}

  // offset -2 is the element before the previous one, -1 the previous, 0 the
  // current, 1 the next, ...
  T* data_relative(int8_t offset) const { return static_cast<T*>(this->DataRelative(offset)); }
  T* backward() { return static_cast<T*>(this->Backward()); }
};

}  // namespace vellacore
