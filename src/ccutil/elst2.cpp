// elst2.cpp: the untyped core of ELIST2 and ELIST2_ITERATOR. See elst2.h.
//
// Notes:
//   (1) The same iterator model as ELIST (see elst.cpp), with every link
//       change mirrored in the prev_ links so the list can be walked both
//       ways.
#include "ccutil/elst2.h"

namespace vellacore {

// Keeps a ring of embedded links reachable from one pointer, last_, whose next_ is the first
// element; a null last_ means an empty list. The list functions build, reorder and empty the ring,
// while an iterator edits it at a cursor made of prev_, current_ and next_. After an extraction
// current_ is null and the two neighbours mark the gap, with ex_current_was_last_ and
// ex_current_was_cycle_pt_ remembering what stood there. Iterators cache neighbours, so a change
// made past an iterator can leave its cursor stale until it is repositioned.
int32_t Elist2Base::length() const {
  int32_t count = 0;
  if (last_ == nullptr) return 0;
  ELIST2_LINK* link = last_;
  do {
    ++count;
    link = link->next_;
  } while (link != last_);
  return count;
}

// Cuts the ring into a null-terminated chain and empties the list before the first destroy call,
// so the callback finds an empty list. Cutting at last_ gives the loop its end.
void Elist2Base::ClearWith(void (*destroy)(ELIST2_LINK*)) {
  if (last_ == nullptr) return;
  ELIST2_LINK* link = last_->next_;
  last_->next_ = nullptr;
  last_ = nullptr;
  while (link != nullptr) {
    // The successor is read first because destroy may free the element; the links are nulled so
    // that a surviving element passes the unlinked check of the Add functions.
    ELIST2_LINK* next = link->next_;
    link->next_ = link->prev_ = nullptr;
    destroy(link);
    link = next;
  }
}

// With a callback that does nothing, the elements stay alive and unlinked, and the list no longer
// refers to them.
void Elist2Base::ShallowClear() {
  ClearWith([](ELIST2_LINK*) {});
}

std::vector<ELIST2_LINK*> Elist2Base::Gather() const {
  std::vector<ELIST2_LINK*> links;
  if (last_ == nullptr) return links;
  ELIST2_LINK* link = last_->next_;
  for (;;) {
    links.push_back(link);
    // The test follows the push so that the last element is included; a singleton gives one entry.
    if (link == last_) break;
    link = link->next_;
  }
  return links;
}

// Rebuilds the ring in vector order, ignoring the old links. An element left out of the vector is
// neither unlinked nor destroyed, and an empty vector leaves an empty list.
void Elist2Base::Relink(std::vector<ELIST2_LINK*>& links) {
  last_ = nullptr;
  size_t n = links.size();
  if (n == 0) return;
  for (size_t i = 0; i < n; ++i) {
    // The modulo closes the ring: with n = 3, element 2 gets element 0 as its next. With n = 1 the
    // element points to itself both ways.
    links[i]->next_ = links[(i + 1) % n];
    links[(i + 1) % n]->prev_ = links[i];
  }
  last_ = links.back();
}

// In a ring, the place before the first element is also the place after the last. So the link goes
// in at the front, and moving last_ onto it turns it into the end.
void Elist2Base::PushBack(ELIST2_LINK* link) {
  PushFront(link);
  last_ = link;
}

void Elist2Base::PushFront(ELIST2_LINK* link) {
  if (last_ == nullptr) {
    link->next_ = link->prev_ = link;
    last_ = link;
  } else {
    ELIST2_LINK* first = last_->next_;
    link->next_ = first;
    link->prev_ = last_;
    first->prev_ = link;
    last_->next_ = link;
  }
}

// A null position means the front. The last element needs its own case because last_ must move to
// the new link.
void Elist2Base::InsertAfter(ELIST2_LINK* position, ELIST2_LINK* link) {
  if (position == nullptr) {
    PushFront(link);
  } else if (position == last_) {
    PushBack(link);
  } else {
    link->next_ = position->next_;
    link->prev_ = position;
    // The old successor is reached through position->next_, so its prev_ must be set before the
    // next line overwrites that pointer.
    position->next_->prev_ = link;
    position->next_ = link;
  }
}

void Elist2Base::AssignToSublist(Elist2IteratorBase* start_it, Elist2IteratorBase* end_it) {
  if (!empty()) {
    // Overwriting last_ of a filled list would lose its elements, hence the stop.
    ErrorAbort("ELIST2.assign_to_sublist",
               "Destination list must be empty before extracting a sublist");
  }
  // ExtractSublist returns the end of an already closed ring, which is just what last_ has to
  // hold.
  last_ = start_it->ExtractSublist(end_it);
}

void Elist2IteratorBase::set_to_list(Elist2Base* list) {
  ASSERT_HOST(list != nullptr);
  list_ = list;
  // The cursor starts on the first element, whose predecessor in the ring is the last. For an
  // empty list all three pointers are null.
  prev_ = list->last_;
  current_ = list->First();
  next_ = current_ != nullptr ? current_->next_ : nullptr;
  cycle_pt_ = nullptr;
  started_cycling_ = false;
  ex_current_was_last_ = false;
  ex_current_was_cycle_pt_ = false;
}

// With current_ null, prev_ == last_ fits both the gap before the first element and the gap after
// the last. ex_current_was_last_ tells them apart here and in at_last().
bool Elist2IteratorBase::at_first() const {
  return list_->empty() || current_ == list_->First() ||
         (current_ == nullptr && prev_ == list_->last_ && !ex_current_was_last_);
}

bool Elist2IteratorBase::at_last() const {
  return list_->empty() || current_ == list_->last_ ||
         (current_ == nullptr && prev_ == list_->last_ && ex_current_was_last_);
}

void Elist2IteratorBase::mark_cycle_pt() {
  ASSERT_HOST(list_ != nullptr);
  if (current_ != nullptr) {
    cycle_pt_ = current_;
  } else {
    // There is no element to mark in a gap, so the flag defers the choice: the next Forward() or
    // Backward() marks the element it lands on.
    ex_current_was_cycle_pt_ = true;
  }
  started_cycling_ = false;
}

// Steps to the next element, wrapping from last to first, or returns null for an empty list. From
// a gap it lands on next_, and prev_ is already right.
ELIST2_LINK* Elist2IteratorBase::Forward() {
  if (list_->empty()) return nullptr;
  if (current_ != nullptr) {
    prev_ = current_;
    started_cycling_ = true;
    current_ = current_->next_;
  } else {
    // Leaving a gap does not set started_cycling_, as this element has yet to be visited. With A
    // extracted from A B C and the mark set there, the first step marks B, and the pass ends on
    // the return to B.
    if (ex_current_was_cycle_pt_) cycle_pt_ = next_;
    current_ = next_;
  }
  next_ = current_->next_;
  return current_;
}

ELIST2_LINK* Elist2IteratorBase::Backward() {
  if (list_->empty()) return nullptr;
  if (current_ != nullptr) {
    next_ = current_;
    started_cycling_ = true;
    current_ = current_->prev_;
  } else {
    // Going backwards, the mark moves to the element before the gap, the first one this direction
    // visits.
    if (ex_current_was_cycle_pt_) cycle_pt_ = prev_;
    current_ = prev_;
  }
  prev_ = current_->prev_;
  return current_;
}

ELIST2_LINK* Elist2IteratorBase::DataRelative(int8_t offset) const {
  ASSERT_HOST(!list_->empty());
  ELIST2_LINK* link;
  if (current_ != nullptr) {
    link = current_;
  } else {
    // The extracted element's place: offset -1 is prev_, +1 is next_, and
    // 0 gives prev_ as in ELIST.
    if (offset == 0) return prev_;
    link = offset < 0 ? prev_ : next_;
    // Picking a neighbour uses up one step. From a gap, offset -3 starts at prev_ with -2 left and
    // so goes two further back.
    offset = static_cast<int8_t>(offset < 0 ? offset + 1 : offset - 1);
  }
  for (; offset < 0; ++offset) link = link->prev_;
  for (; offset > 0; --offset) link = link->next_;
  return link;
}

// Repositions from the list alone, so it also repairs a cursor whose neighbours are out of date.
// The cycle mark is left as it was.
ELIST2_LINK* Elist2IteratorBase::MoveToFirst() {
  current_ = list_->First();
  prev_ = list_->last_;
  next_ = current_ != nullptr ? current_->next_ : nullptr;
  return current_;
}

ELIST2_LINK* Elist2IteratorBase::MoveToLast() {
  current_ = list_->last_;
  prev_ = current_ != nullptr ? current_->prev_ : nullptr;
  next_ = current_ != nullptr ? current_->next_ : nullptr;
  return current_;
}

void Elist2IteratorBase::AddAfterThenMove(ELIST2_LINK* link) {
  // A null next_ is the sign of an unlinked element, since even a singleton points to itself.
  // Adding an element that is still in a ring would corrupt that ring.
  ASSERT_HOST(link != nullptr && link->next_ == nullptr);
  if (list_->empty()) {
    link->next_ = link->prev_ = link;
    list_->last_ = link;
    prev_ = next_ = link;
  } else {
    link->next_ = next_;
    next_->prev_ = link;
    if (current_ != nullptr) {
      link->prev_ = current_;
      current_->next_ = link;
      prev_ = current_;
      // Adding after the last element makes the new one last. In the gap case below, the
      // remembered flag answers the same question, and a cycle mark held by the gap passes to the
      // new element.
      if (current_ == list_->last_) list_->last_ = link;
    } else {
      link->prev_ = prev_;
      prev_->next_ = link;
      if (ex_current_was_last_) list_->last_ = link;
      if (ex_current_was_cycle_pt_) cycle_pt_ = link;
    }
  }
  current_ = link;
}

void Elist2IteratorBase::AddAfterStayPut(ELIST2_LINK* link) {
  ASSERT_HOST(link != nullptr && link->next_ == nullptr);
  if (list_->empty()) {
    link->next_ = link->prev_ = link;
    list_->last_ = link;
    prev_ = next_ = link;
    // The cursor becomes a gap behind the sole element, so at_last() holds and Forward() wraps
    // round to that element.
    ex_current_was_last_ = true;
    ex_current_was_cycle_pt_ = false;
    current_ = nullptr;
  } else {
    link->next_ = next_;
    next_->prev_ = link;
    if (current_ != nullptr) {
      link->prev_ = current_;
      current_->next_ = link;
      // In a singleton the current element is its own predecessor. Once a second one follows it,
      // that new element is the predecessor too.
      if (prev_ == current_) prev_ = link;
      if (current_ == list_->last_) list_->last_ = link;
    } else {
      link->prev_ = prev_;
      prev_->next_ = link;
      if (ex_current_was_last_) {
        list_->last_ = link;
        // The new element now ends the list and lies after the gap, so the gap is no longer at the
        // end.
        ex_current_was_last_ = false;
      }
    }
    next_ = link;
  }
}

void Elist2IteratorBase::AddBeforeThenMove(ELIST2_LINK* link) {
  ASSERT_HOST(link != nullptr && link->next_ == nullptr);
  if (list_->empty()) {
    link->next_ = link->prev_ = link;
    list_->last_ = link;
    prev_ = next_ = link;
  } else {
    prev_->next_ = link;
    link->prev_ = prev_;
    if (current_ != nullptr) {
      link->next_ = current_;
      current_->prev_ = link;
      next_ = current_;
    } else {
      link->next_ = next_;
      next_->prev_ = link;
      // The new element fills a gap at the end, so it becomes last. Without a gap last_ stays:
      // adding before the first element of A B gives X A B, still ending in B.
      if (ex_current_was_last_) list_->last_ = link;
      if (ex_current_was_cycle_pt_) cycle_pt_ = link;
    }
  }
  current_ = link;
}

void Elist2IteratorBase::AddBeforeStayPut(ELIST2_LINK* link) {
  ASSERT_HOST(link != nullptr && link->next_ == nullptr);
  if (list_->empty()) {
    link->next_ = link->prev_ = link;
    list_->last_ = link;
    prev_ = next_ = link;
    ex_current_was_last_ = true;
    ex_current_was_cycle_pt_ = false;
    current_ = nullptr;
  } else {
    prev_->next_ = link;
    link->prev_ = prev_;
    if (current_ != nullptr) {
      link->next_ = current_;
      current_->prev_ = link;
      // The singleton case mirrored: the new element is both predecessor and successor of the
      // current one.
      if (next_ == current_) next_ = link;
    } else {
      link->next_ = next_;
      next_->prev_ = link;
      // The gap remains behind the new element, so ex_current_was_last_ stays set while last_
      // moves.
      if (ex_current_was_last_) list_->last_ = link;
    }
    prev_ = link;
  }
}

// Splices the whole of the other list in after the cursor without moving onto it, and leaves that
// list empty. Joining a list to itself would break the ring, hence the assertion.
void Elist2IteratorBase::AddListAfter(Elist2Base* list) {
  ASSERT_HOST(list != list_);
  if (list->empty()) return;
  ELIST2_LINK* first = list->First();
  ELIST2_LINK* last = list->last_;
  if (list_->empty()) {
    list_->last_ = last;
    prev_ = last;
    next_ = first;
    ex_current_was_last_ = true;
    ex_current_was_cycle_pt_ = false;
    // The cursor waits in a gap behind the added elements, so Forward() enters at their first one.
    current_ = nullptr;
  } else {
    ELIST2_LINK* before = current_ != nullptr ? current_ : prev_;
    before->next_ = first;
    first->prev_ = before;
    last->next_ = next_;
    next_->prev_ = last;
    if (current_ != nullptr) {
      if (current_ == list_->last_) list_->last_ = last;
    } else if (ex_current_was_last_) {
      list_->last_ = last;
      ex_current_was_last_ = false;
    }
    next_ = first;
  }
  list->last_ = nullptr;
}

// Splices the other list in before the cursor and moves to its first element; the source list ends
// up empty.
void Elist2IteratorBase::AddListBefore(Elist2Base* list) {
  ASSERT_HOST(list != list_);
  if (list->empty()) return;
  ELIST2_LINK* first = list->First();
  ELIST2_LINK* last = list->last_;
  if (list_->empty()) {
    list_->last_ = last;
    prev_ = last;
    current_ = first;
    next_ = current_->next_;
    ex_current_was_last_ = false;
  } else {
    prev_->next_ = first;
    first->prev_ = prev_;
    if (current_ != nullptr) {
      last->next_ = current_;
      current_->prev_ = last;
    } else {
      last->next_ = next_;
      next_->prev_ = last;
      // Placed in a gap at the end, the added elements finish the list. A cycle mark held by the
      // gap goes to the first of them, where the cursor lands.
      if (ex_current_was_last_) list_->last_ = last;
      if (ex_current_was_cycle_pt_) cycle_pt_ = first;
    }
    current_ = first;
    next_ = current_->next_;
  }
  list->last_ = nullptr;
}

void Elist2IteratorBase::AddToEnd(ELIST2_LINK* link) {
  ASSERT_HOST(link != nullptr && link->next_ == nullptr);
  // The iterator's own add functions are used at either end because its cached neighbours span the
  // seam between last and first. Elsewhere PushBack changes only links outside the cursor.
  if (at_last()) {
    AddAfterStayPut(link);
  } else if (at_first()) {
    AddBeforeStayPut(link);
    // The link was placed between last and first, which by itself would make it the new first
    // element; moving last_ makes it the end.
    list_->last_ = link;
  } else {
    list_->PushBack(link);
  }
}

// Unlinks the current element and leaves the cursor in its gap. From A B, extracting A leaves B
// linked to itself and serving as both neighbours.
ELIST2_LINK* Elist2IteratorBase::Extract() {
  ASSERT_HOST(current_ != nullptr);
  ELIST2_LINK* extracted = current_;
  if (list_->singleton()) {
    prev_ = next_ = list_->last_ = nullptr;
  } else {
    prev_->next_ = next_;
    next_->prev_ = prev_;
    ex_current_was_last_ = current_ == list_->last_;
    if (ex_current_was_last_) list_->last_ = prev_;
  }
  // The mark is compared while current_ is still set, so that the next step can hand it on to a
  // neighbour.
  ex_current_was_cycle_pt_ = current_ == cycle_pt_;
  extracted->next_ = extracted->prev_ = nullptr;
  current_ = nullptr;
  return extracted;
}

// Swaps the places of two current elements, in one list or two. Each iterator keeps its place and
// sees the other's element there; last_ and a cycle mark on the swapped element stay with the
// place.
void Elist2IteratorBase::Exchange(Elist2IteratorBase* other) {
  if (list_->empty() || other->list_->empty() || current_ == other->current_) return;
  if (current_ == nullptr || other->current_ == nullptr) {
    ErrorAbort("ELIST2_ITERATOR.exchange", "Can't exchange deleted elements of lists");
  }
  if (next_ == other->current_ || other->next_ == current_) {
    // Each follows the other, so they form a ring of two. Its links read the same after a swap,
    // and only the cached neighbours and last_ change.
    if (next_ == other->current_ && other->next_ == current_) {
      prev_ = next_ = current_;
      other->prev_ = other->next_ = other->current_;
    } else if (other->next_ == current_) {
      other->prev_->next_ = current_;
      other->current_->next_ = next_;
      other->current_->prev_ = current_;
      current_->next_ = other->current_;
      current_->prev_ = other->prev_;
      next_->prev_ = other->current_;
      other->next_ = other->current_;
      prev_ = current_;
    } else {
      prev_->next_ = other->current_;
      current_->next_ = other->next_;
      current_->prev_ = other->current_;
      other->current_->next_ = current_;
      other->current_->prev_ = prev_;
      other->next_->prev_ = current_;
      next_ = current_;
      other->prev_ = other->current_;
    }
  } else {
    // The cached neighbours supply the old values while the links are overwritten. Exchanging A
    // and C in A B C D gives C B A D, with B's two links swapped over.
    prev_->next_ = other->current_;
    current_->next_ = other->next_;
    current_->prev_ = other->prev_;
    next_->prev_ = other->current_;
    other->prev_->next_ = current_;
    other->current_->next_ = next_;
    other->current_->prev_ = prev_;
    other->next_->prev_ = current_;
  }
  // Both tests before either update: in one list the second would undo the first.
  bool mine_was_last = list_->last_ == current_;
  bool theirs_was_last = other->list_->last_ == other->current_;
  if (mine_was_last) list_->last_ = other->current_;
  if (theirs_was_last) other->list_->last_ = current_;
  ELIST2_LINK* mine = current_;
  ELIST2_LINK* theirs = other->current_;
  if (cycle_pt_ == mine) cycle_pt_ = theirs;
  if (other->cycle_pt_ == theirs) other->cycle_pt_ = mine;
  current_ = theirs;
  other->current_ = mine;
}

// Cuts out the elements from this iterator's current to the other's, both included, and returns
// the last as the end of a closed ring. The range may wrap past the end of the list. Both
// iterators are left in the resulting gap.
ELIST2_LINK* Elist2IteratorBase::ExtractSublist(Elist2IteratorBase* other) {
  const char* kWhere = "ELIST2_ITERATOR.extract_sublist";
  if (list_ != other->list_) {
    ErrorAbort(kWhere, "Can't extract sublist from points on different lists");
  }
  if (list_->empty()) ErrorAbort(kWhere, "Can't extract a sublist from an empty list");
  if (current_ == nullptr || other->current_ == nullptr) {
    ErrorAbort(kWhere, "Can't extract a sublist marked by deleted points");
  }
  // A copy walks the range so that both cursors keep the cut points. Coming back to the start
  // without meeting the end is fatal.
  Elist2IteratorBase walker = *this;
  ex_current_was_last_ = other->ex_current_was_last_ = false;
  ex_current_was_cycle_pt_ = false;
  other->ex_current_was_cycle_pt_ = false;
  walker.mark_cycle_pt();
  do {
    if (walker.cycled_list()) {
      ErrorAbort(kWhere, "Can't find sublist end point in original list");
    }
    if (walker.at_last()) {
      // If the range holds the list's last element, the one before the range becomes last. Cutting
      // C D from A B C D makes B last.
      list_->last_ = prev_;
      ex_current_was_last_ = other->ex_current_was_last_ = true;
    }
    if (walker.current_ == cycle_pt_) ex_current_was_cycle_pt_ = true;
    if (walker.current_ == other->cycle_pt_) other->ex_current_was_cycle_pt_ = true;
    walker.Forward();
  } while (walker.prev_ != other->current_);
  ELIST2_LINK* end_of_sublist = other->current_;
  // The element before the start is the end point, so the range is the whole list. Its ring is
  // already closed and is handed over unchanged.
  if (prev_ == other->current_) {
    list_->last_ = nullptr;
    prev_ = current_ = next_ = nullptr;
    other->prev_ = other->current_ = other->next_ = nullptr;
  } else {
    prev_->next_ = other->next_;
    other->next_->prev_ = prev_;
    // Joins the end of the cut range to its start, after the remaining elements have been closed
    // up around it.
    end_of_sublist->next_ = current_;
    current_->prev_ = end_of_sublist;
    current_ = other->current_ = nullptr;
    next_ = other->next_;
    other->prev_ = prev_;
  }
  return end_of_sublist;
}

void Elist2IteratorBase::RelinkListAndRestart(std::vector<ELIST2_LINK*>& links) {
  list_->Relink(links);
  // The cached neighbours describe the old order, so the cursor must be set again.
  MoveToFirst();
}

}  // namespace vellacore
