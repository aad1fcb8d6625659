// clst.cpp: the untyped core of CLIST and CLIST_ITERATOR. See clst.h.
//
// Notes:
//   (0) The same iterator model as ELIST; links are allocated when an
//       element is added and freed when it is extracted or the list cleared.
//   (1) The iterator keeps prev_, current_ and next_; after extract()
//       current_ is null and prev_/next_ still bracket the gap, with
//       ex_current_was_last_ / ex_current_was_cycle_pt_ remembering what the
//       extracted element was, so that adding or moving on behaves as if it
//       were still there.
#include "ccutil/clst.h"

#include <utility>

namespace vellacore {

// Keeps a circular singly linked list through one pointer, last_, whose next_ is the first link,
// so both ends are reached without a walk and an empty list is just a null last_. The list methods
// edit that circle directly. The iterator methods also keep last_, their own neighbours and their
// cycle mark in step with each edit, but they know nothing of further iterators on the same list.
// GatherData() and RewriteData() form a pair: read the pointers out, reorder them, write them back
// into the same links.
int32_t ClistBase::length() const {
  int32_t count = 0;
  if (last_ == nullptr) return 0;
  CLIST_LINK* link = last_;
  do {
    ++count;
    link = link->next_;
  } while (link != last_);
  return count;
}

// Cutting the circle gives the walk a null to stop at; otherwise it would come round to the first
// link, already deleted.
void ClistBase::ShallowClear() {
  if (last_ == nullptr) return;
  CLIST_LINK* link = last_->next_;
  last_->next_ = nullptr;  // break the circle
  last_ = nullptr;
  while (link != nullptr) {
    CLIST_LINK* next = link->next_;
    delete link;
    link = next;
  }
}

// The test for last_ comes after the push, so the last element is included and a single link,
// which is its own next, gives one entry.
std::vector<void*> ClistBase::GatherData() const {
  std::vector<void*> data;
  if (last_ == nullptr) return data;
  CLIST_LINK* link = last_->next_;
  for (;;) {
    data.push_back(link->data_);
    if (link == last_) break;
    link = link->next_;
  }
  return data;
}

// The links keep their places and only their pointers change. data should hold one entry per link:
// a shorter vector leaves the tail as it was, a longer one wraps round and overwrites the front.
void ClistBase::RewriteData(const std::vector<void*>& data) {
  if (last_ == nullptr) return;
  CLIST_LINK* link = last_->next_;
  for (void* element : data) {
    link->data_ = element;
    link = link->next_;
  }
}

void ClistBase::PushBack(void* data) {
  PushFront(data);
  // In a circle the place before the first link is also the place after the last, so stepping
  // last_ onto the new front link turns it into the back.
  last_ = last_->next_;
}

void ClistBase::PushFront(void* data) {
  auto* link = new CLIST_LINK(data);
  if (last_ == nullptr) {
    link->next_ = link;
    last_ = link;
  } else {
    link->next_ = last_->next_;
    last_->next_ = link;
  }
}

// position is the index of the element to insert after: in A B C, position 1 gives A B X C. A
// negative position means the front, and one at or past the last element means the back.
void ClistBase::InsertAt(int32_t position, void* data) {
  if (position < 0 || last_ == nullptr) {
    PushFront(data);
    return;
  }
  CLIST_LINK* before = last_->next_;
  for (int32_t i = 0; i < position && before != last_; ++i) before = before->next_;
  if (before == last_) {
    PushBack(data);
    return;
  }
  auto* link = new CLIST_LINK(data);
  link->next_ = before->next_;
  before->next_ = link;
}

void ClistBase::AssignToSublist(ClistIteratorBase* start_it, ClistIteratorBase* end_it) {
  if (!empty()) {
    ErrorAbort("CLIST.assign_to_sublist",
               "Destination list must be empty before extracting a sublist");
  }
  last_ = start_it->ExtractSublist(end_it);
}

void ClistIteratorBase::set_to_list(ClistBase* list) {
  ASSERT_HOST(list != nullptr);
  list_ = list;
  prev_ = list->last_;
  current_ = list->First();
  next_ = current_ != nullptr ? current_->next_ : nullptr;
  cycle_pt_ = nullptr;
  started_cycling_ = false;
  ex_current_was_last_ = false;
  ex_current_was_cycle_pt_ = false;
}

// A gap at either end has prev_ == last_, so only the flag tells them apart. In A B C, extracting
// C leaves last_ and prev_ at B with the flag set (at last); extracting A leaves prev_ at C with
// it clear (at first).
bool ClistIteratorBase::at_first() const {
  return list_->empty() || current_ == list_->First() ||
         (current_ == nullptr && prev_ == list_->last_ && !ex_current_was_last_);
}

bool ClistIteratorBase::at_last() const {
  return list_->empty() || current_ == list_->last_ ||
         (current_ == nullptr && prev_ == list_->last_ && ex_current_was_last_);
}

void ClistIteratorBase::mark_cycle_pt() {
  ASSERT_HOST(list_ != nullptr);
  if (current_ != nullptr) {
    cycle_pt_ = current_;
  } else {
    // No link can carry the mark while the iterator is in a gap, so the flag holds it until
    // Forward() or an add-and-move gives it to a real link.
    ex_current_was_cycle_pt_ = true;
  }
  started_cycling_ = false;
}

void* ClistIteratorBase::Forward() {
  if (list_->empty()) return nullptr;
  if (current_ != nullptr) {
    prev_ = current_;
    started_cycling_ = true;
    // Taken from current_ rather than next_ in case next_ was extracted by
    // another iterator.
    current_ = current_->next_;
  } else {
    // The follower inherits the mark of the extracted link. Leaving a gap does not set
    // started_cycling_, so landing on the new mark does not by itself count as a finished pass.
    if (ex_current_was_cycle_pt_) cycle_pt_ = next_;
    current_ = next_;
  }
  next_ = current_->next_;
  return current_->data_;
}

// In a gap, offset 0 falls back to the element before it and offset 1 gives the one after it.
// Larger offsets wrap round the circle.
void* ClistIteratorBase::DataRelative(int8_t offset) const {
  ASSERT_HOST(!list_->empty());
  ASSERT_HOST(offset >= -1);
  if (offset == -1) return prev_->data_;
  CLIST_LINK* link = current_ != nullptr ? current_ : prev_;
  for (; offset > 0; --offset) link = link->next_;
  return link->data_;
}

void* ClistIteratorBase::MoveToFirst() {
  current_ = list_->First();
  prev_ = list_->last_;
  next_ = current_ != nullptr ? current_->next_ : nullptr;
  return current_ != nullptr ? current_->data_ : nullptr;
}

// Steps with Forward() instead of jumping, because a singly linked list offers no other way to
// find the new prev_.
void* ClistIteratorBase::MoveToLast() {
  if (list_->empty()) return nullptr;
  while (current_ != list_->last_) Forward();
  return current_->data_;
}

void ClistIteratorBase::AddAfterThenMove(void* data) {
  auto* link = new CLIST_LINK(data);
  if (list_->empty()) {
    link->next_ = link;
    list_->last_ = link;
    prev_ = next_ = link;
  } else {
    link->next_ = next_;
    if (current_ != nullptr) {
      current_->next_ = link;
      prev_ = current_;
      if (current_ == list_->last_) list_->last_ = link;
    } else {
      prev_->next_ = link;
      if (ex_current_was_last_) list_->last_ = link;
      // The new link takes the place of the extracted one, so it takes over its cycle mark as
      // well.
      if (ex_current_was_cycle_pt_) cycle_pt_ = link;
    }
  }
  current_ = link;
}

void ClistIteratorBase::AddAfterStayPut(void* data) {
  auto* link = new CLIST_LINK(data);
  if (list_->empty()) {
    link->next_ = link;
    list_->last_ = link;
    prev_ = next_ = link;
    // The iterator is left in a gap that counts as the end of the list: at_last() holds, and
    // Forward() lands on the new link.
    ex_current_was_last_ = true;
    ex_current_was_cycle_pt_ = false;
    current_ = nullptr;
  } else {
    link->next_ = next_;
    if (current_ != nullptr) {
      current_->next_ = link;
      // With a single element prev_ and current_ are the same link; the newcomer is then both the
      // previous and the next one.
      if (prev_ == current_) prev_ = link;
      if (current_ == list_->last_) list_->last_ = link;
    } else {
      prev_->next_ = link;
      if (ex_current_was_last_) {
        list_->last_ = link;
        ex_current_was_last_ = false;
      }
    }
    next_ = link;
  }
}

void ClistIteratorBase::AddBeforeThenMove(void* data) {
  auto* link = new CLIST_LINK(data);
  if (list_->empty()) {
    link->next_ = link;
    list_->last_ = link;
    prev_ = next_ = link;
  } else {
    // When current_ is the first link, prev_ is last_, so this write alone makes the new link the
    // first.
    prev_->next_ = link;
    if (current_ != nullptr) {
      link->next_ = current_;
      next_ = current_;
    } else {
      link->next_ = next_;
      if (ex_current_was_last_) list_->last_ = link;
      if (ex_current_was_cycle_pt_) cycle_pt_ = link;
    }
  }
  current_ = link;
}

void ClistIteratorBase::AddBeforeStayPut(void* data) {
  auto* link = new CLIST_LINK(data);
  if (list_->empty()) {
    link->next_ = link;
    list_->last_ = link;
    prev_ = next_ = link;
    ex_current_was_last_ = true;
    ex_current_was_cycle_pt_ = false;
    current_ = nullptr;
  } else {
    prev_->next_ = link;
    if (current_ != nullptr) {
      link->next_ = current_;
      if (next_ == current_) next_ = link;
    } else {
      link->next_ = next_;
      if (ex_current_was_last_) list_->last_ = link;
    }
    prev_ = link;
  }
}

// Splices the whole chain in without allocating, then empties list so that no link belongs to two
// lists. First() has to be read before last_->next_ is redirected, as it is found through that
// same pointer.
void ClistIteratorBase::AddListAfter(ClistBase* list) {
  ASSERT_HOST(list != list_);
  if (list->empty()) return;
  if (list_->empty()) {
    list_->last_ = list->last_;
    prev_ = list_->last_;
    next_ = list_->First();
    ex_current_was_last_ = true;
    ex_current_was_cycle_pt_ = false;
    current_ = nullptr;
  } else if (current_ != nullptr) {
    current_->next_ = list->First();
    if (current_ == list_->last_) list_->last_ = list->last_;
    list->last_->next_ = next_;
    next_ = current_->next_;
  } else {
    prev_->next_ = list->First();
    if (ex_current_was_last_) {
      list_->last_ = list->last_;
      ex_current_was_last_ = false;
    }
    list->last_->next_ = next_;
    next_ = prev_->next_;
  }
  list->last_ = nullptr;
}

void ClistIteratorBase::AddListBefore(ClistBase* list) {
  ASSERT_HOST(list != list_);
  if (list->empty()) return;
  if (list_->empty()) {
    list_->last_ = list->last_;
    prev_ = list_->last_;
    current_ = list_->First();
    next_ = current_->next_;
    ex_current_was_last_ = false;
  } else {
    prev_->next_ = list->First();
    if (current_ != nullptr) {
      list->last_->next_ = current_;
    } else {
      list->last_->next_ = next_;
      if (ex_current_was_last_) list_->last_ = list->last_;
      // prev_->next_ is by now the first spliced link, which is where the iterator ends up, so the
      // mark goes there.
      if (ex_current_was_cycle_pt_) cycle_pt_ = prev_->next_;
    }
    current_ = prev_->next_;
    next_ = current_->next_;
  }
  list->last_ = nullptr;
}

// At either end prev_ or next_ touches the join where the new link goes, so the stay-put methods
// are used to keep them right. Elsewhere the join lies outside the iterator's neighbours and
// PushBack() is enough.
void ClistIteratorBase::AddToEnd(void* data) {
  if (at_last()) {
    AddAfterStayPut(data);
  } else if (at_first()) {
    AddBeforeStayPut(data);
    list_->last_ = prev_;  // the new link
  } else {
    list_->PushBack(data);
  }
}

void* ClistIteratorBase::Extract() {
  ASSERT_HOST(current_ != nullptr);
  CLIST_LINK* extracted = current_;
  if (list_->singleton()) {
    prev_ = next_ = list_->last_ = nullptr;
  } else {
    prev_->next_ = next_;
    ex_current_was_last_ = current_ == list_->last_;
    if (ex_current_was_last_) list_->last_ = prev_;
  }
  // Compared before the delete, while current_ still identifies the link.
  ex_current_was_cycle_pt_ = current_ == cycle_pt_;
  void* data = extracted->data_;
  delete extracted;
  current_ = nullptr;
  return data;
}

void ClistIteratorBase::Exchange(ClistIteratorBase* other) {
  // Two iterators that both stand in gaps compare equal here, so they return quietly; only one gap
  // against a real element reaches the error.
  if (list_->empty() || other->list_->empty() || current_ == other->current_) return;
  if (current_ == nullptr || other->current_ == nullptr) {
    ErrorAbort("CLIST_ITERATOR.exchange", "Can't exchange deleted elements of lists");
  }
  // The links stay where they are; only the elements they carry swap.
  std::swap(current_->data_, other->current_->data_);
}

CLIST_LINK* ClistIteratorBase::ExtractSublist(ClistIteratorBase* other) {
  const char* kWhere = "CLIST_ITERATOR.extract_sublist";
  if (list_ != other->list_) {
    ErrorAbort(kWhere, "Can't extract sublist from points on different lists");
  }
  if (list_->empty()) ErrorAbort(kWhere, "Can't extract a sublist from an empty list");
  if (current_ == nullptr || other->current_ == nullptr) {
    ErrorAbort(kWhere, "Can't extract a sublist marked by deleted points");
  }
  // A copy does the walking, with its own cycle mark, so both callers' positions and marks survive
  // for the relinking below.
  ClistIteratorBase walker = *this;
  ex_current_was_last_ = other->ex_current_was_last_ = false;
  ex_current_was_cycle_pt_ = false;
  other->ex_current_was_cycle_pt_ = false;
  walker.mark_cycle_pt();
  do {
    if (walker.cycled_list()) {
      ErrorAbort(kWhere, "Can't find sublist end point in original list");
    }
    // The range may run over the end. In A B C D, from C to A, the walk meets D, so last_ moves
    // back to B, the element before the range; the result is the circle C D A, and B remains.
    if (walker.at_last()) {
      list_->last_ = prev_;
      ex_current_was_last_ = other->ex_current_was_last_ = true;
    }
    if (walker.current_ == cycle_pt_) ex_current_was_cycle_pt_ = true;
    if (walker.current_ == other->cycle_pt_) other->ex_current_was_cycle_pt_ = true;
    walker.Forward();
  } while (walker.prev_ != other->current_);
  CLIST_LINK* end_of_sublist = other->current_;
  end_of_sublist->next_ = current_;  // close the sublist's circle
  // If the element before the start is also the end of the range, nothing is left over.
  if (prev_ == other->current_) {
    // The sublist is the whole list.
    list_->last_ = nullptr;
    prev_ = current_ = next_ = nullptr;
    other->prev_ = other->current_ = other->next_ = nullptr;
  } else {
    // Closes the hole and leaves both iterators in the same gap, each with the same neighbours.
    prev_->next_ = other->next_;
    current_ = other->current_ = nullptr;
    next_ = other->next_;
    other->prev_ = prev_;
  }
  return end_of_sublist;
}

// Since the links themselves stay, a cycle mark still names the same position, though possibly
// with a different element.
void ClistIteratorBase::RewriteListAndRestart(const std::vector<void*>& data) {
  list_->RewriteData(data);
  MoveToFirst();
}

}  // namespace vellacore
