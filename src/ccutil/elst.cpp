// elst.cpp: the untyped core of ELIST and ELIST_ITERATOR. See elst.h.
//
// Notes:
//   (1) The iterator keeps prev_, current_ and next_; after extract()
//       current_ is null and prev_/next_ still bracket the gap, with
//       ex_current_was_last_ / ex_current_was_cycle_pt_ remembering what the
//       extracted element was, so that adding or moving on behaves as if it
//       were still there.
#include "ccutil/elst.h"

namespace vellacore {

// Maintains circular lists whose links are embedded in the elements, so adding, moving or removing
// an element only rewrites next_ pointers and allocates nothing. A link in a list has a non-null
// next_, since even a sole element points to itself, and the iterator's add methods rely on this
// to reject a link that is still in use. Extract() and ClearWith() therefore null next_ as they
// release a link. Sorting goes through Gather(), which lists the links in order, and Relink(),
// which rebuilds the circle from a reordered vector.
int32_t ElistBase::length() const {
  int32_t count = 0;
  if (last_ == nullptr) return 0;
  ELIST_LINK* link = last_;
  do {
    ++count;
    link = link->next_;
  } while (link != last_);
  return count;
}

// The list is already empty when destroy first runs, and each link is detached before it is handed
// over, so destroy may delete it or leave it ready to be added elsewhere.
void ElistBase::ClearWith(void (*destroy)(ELIST_LINK*)) {
  if (last_ == nullptr) return;
  ELIST_LINK* link = last_->next_;
  last_->next_ = nullptr;  // break the circle
  last_ = nullptr;
  while (link != nullptr) {
    // Must be read first: next_ is nulled below and destroy may free the link.
    ELIST_LINK* next = link->next_;
    link->next_ = nullptr;
    destroy(link);
    link = next;
  }
}

void ElistBase::ShallowClear() {
  ClearWith([](ELIST_LINK*) {});
}

std::vector<ELIST_LINK*> ElistBase::Gather() const {
  std::vector<ELIST_LINK*> links;
  if (last_ == nullptr) return links;
  ELIST_LINK* link = last_->next_;
  for (;;) {
    links.push_back(link);
    if (link == last_) break;
    link = link->next_;
  }
  return links;
}

// Builds the circle purely from the vector's order, ignoring old next_ values. One entry ends up
// pointing to itself, and an empty vector gives an empty list; a link left out of the vector drops
// out of the list.
void ElistBase::Relink(std::vector<ELIST_LINK*>& links) {
  last_ = nullptr;
  if (links.empty()) return;
  for (size_t i = 0; i + 1 < links.size(); ++i) links[i]->next_ = links[i + 1];
  links.back()->next_ = links.front();
  last_ = links.back();
}

void ElistBase::PushBack(ELIST_LINK* link) {
  if (last_ == nullptr) {
    link->next_ = link;
  } else {
    link->next_ = last_->next_;
    last_->next_ = link;
  }
  last_ = link;
}

void ElistBase::PushFront(ELIST_LINK* link) {
  if (last_ == nullptr) {
    link->next_ = link;
    last_ = link;
  } else {
    link->next_ = last_->next_;
    last_->next_ = link;
  }
}

// A null position means the front. The last link needs its own case because last_ has to move on
// to the new link; position must belong to this list.
void ElistBase::InsertAfter(ELIST_LINK* position, ELIST_LINK* link) {
  if (position == nullptr) {
    PushFront(link);
  } else if (position == last_) {
    PushBack(link);
  } else {
    link->next_ = position->next_;
    position->next_ = link;
  }
}

// ExtractSublist() returns the end of an already closed circle, which is just what last_ has to
// hold.
void ElistBase::AssignToSublist(ElistIteratorBase* start_it, ElistIteratorBase* end_it) {
  if (!empty()) {
    ErrorAbort("ELIST.assign_to_sublist",
               "Destination list must be empty before extracting a sublist");
  }
  last_ = start_it->ExtractSublist(end_it);
}

void ElistIteratorBase::set_to_list(ElistBase* list) {
  ASSERT_HOST(list != nullptr);
  list_ = list;
  // The first element's predecessor is the last one, as the list is circular; for an empty list
  // this is null.
  prev_ = list->last_;
  current_ = list->First();
  next_ = current_ != nullptr ? current_->next_ : nullptr;
  cycle_pt_ = nullptr;
  started_cycling_ = false;
  ex_current_was_last_ = false;
  ex_current_was_cycle_pt_ = false;
}

bool ElistIteratorBase::at_first() const {
  return list_->empty() || current_ == list_->First() ||
         (current_ == nullptr && prev_ == list_->last_ && !ex_current_was_last_);
}

bool ElistIteratorBase::at_last() const {
  return list_->empty() || current_ == list_->last_ ||
         (current_ == nullptr && prev_ == list_->last_ && ex_current_was_last_);
}

void ElistIteratorBase::mark_cycle_pt() {
  ASSERT_HOST(list_ != nullptr);
  if (current_ != nullptr) {
    cycle_pt_ = current_;
  } else {
    // Remembered as a flag because the gap has no link to point at; Forward() later passes the
    // mark to the element after the gap.
    ex_current_was_cycle_pt_ = true;
  }
  // Standing on the mark is the start of a pass, not the end of one, until Forward() has left a
  // real element.
  started_cycling_ = false;
}

ELIST_LINK* ElistIteratorBase::Forward() {
  if (list_->empty()) return nullptr;
  if (current_ != nullptr) {
    prev_ = current_;
    started_cycling_ = true;
    // Taken from current_ rather than next_ in case next_ was extracted by
    // another iterator.
    current_ = current_->next_;
  } else {
    if (ex_current_was_cycle_pt_) cycle_pt_ = next_;
    current_ = next_;
  }
  next_ = current_->next_;
  return current_;
}

// Offsets ahead follow next_ from current_, but only one step back is possible, through prev_, as
// links have no backward pointer.
ELIST_LINK* ElistIteratorBase::DataRelative(int8_t offset) const {
  ASSERT_HOST(!list_->empty());
  ASSERT_HOST(offset >= -1);
  if (offset == -1) return prev_;
  ELIST_LINK* link = current_ != nullptr ? current_ : prev_;
  for (; offset > 0; --offset) link = link->next_;
  return link;
}

// Refreshes all three pointers from the list, so it also leaves a gap; the cycle mark and
// started_cycling_ stay as they were.
ELIST_LINK* ElistIteratorBase::MoveToFirst() {
  current_ = list_->First();
  prev_ = list_->last_;
  next_ = current_ != nullptr ? current_->next_ : nullptr;
  return current_;
}

ELIST_LINK* ElistIteratorBase::MoveToLast() {
  if (list_->empty()) return nullptr;
  while (current_ != list_->last_) Forward();
  return current_;
}

void ElistIteratorBase::AddAfterThenMove(ELIST_LINK* link) {
  ASSERT_HOST(link != nullptr && link->next_ == nullptr);
  if (list_->empty()) {
    link->next_ = link;
    list_->last_ = link;
    prev_ = next_ = link;
  } else {
    link->next_ = next_;
    if (current_ != nullptr) {
      current_->next_ = link;
      // The old current element is now directly behind the iterator, while next_ still names the
      // right follower.
      prev_ = current_;
      if (current_ == list_->last_) list_->last_ = link;
    } else {
      prev_->next_ = link;
      if (ex_current_was_last_) list_->last_ = link;
      if (ex_current_was_cycle_pt_) cycle_pt_ = link;
    }
  }
  current_ = link;
}

void ElistIteratorBase::AddAfterStayPut(ELIST_LINK* link) {
  ASSERT_HOST(link != nullptr && link->next_ == nullptr);
  if (list_->empty()) {
    link->next_ = link;
    list_->last_ = link;
    prev_ = next_ = link;
    ex_current_was_last_ = true;
    ex_current_was_cycle_pt_ = false;
    current_ = nullptr;
  } else {
    link->next_ = next_;
    if (current_ != nullptr) {
      current_->next_ = link;
      if (prev_ == current_) prev_ = link;
      if (current_ == list_->last_) list_->last_ = link;
    } else {
      prev_->next_ = link;
      // The new link goes in after the gap, so the gap is no longer at the end. In A B with a gap
      // after B, adding X gives A B X with the gap between B and X.
      if (ex_current_was_last_) {
        list_->last_ = link;
        ex_current_was_last_ = false;
      }
    }
    next_ = link;
  }
}

void ElistIteratorBase::AddBeforeThenMove(ELIST_LINK* link) {
  ASSERT_HOST(link != nullptr && link->next_ == nullptr);
  if (list_->empty()) {
    link->next_ = link;
    list_->last_ = link;
    prev_ = next_ = link;
  } else {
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

void ElistIteratorBase::AddBeforeStayPut(ELIST_LINK* link) {
  ASSERT_HOST(link != nullptr && link->next_ == nullptr);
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
      // In a one-element list the element is its own neighbour, so the new link is its next as
      // well as its previous.
      if (next_ == current_) next_ = link;
    } else {
      link->next_ = next_;
      // The flag stays set: the link goes in before the gap, which is therefore still at the end.
      if (ex_current_was_last_) list_->last_ = link;
    }
    prev_ = link;
  }
}

void ElistIteratorBase::AddListAfter(ElistBase* list) {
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
    // Joins the tail of the spliced chain to the old follower; when current_ was last, that
    // follower is the first element and the circle closes again.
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

void ElistIteratorBase::AddListBefore(ElistBase* list) {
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
      if (ex_current_was_cycle_pt_) cycle_pt_ = prev_->next_;
    }
    // Unlike AddListAfter(), this moves the iterator, to the first of the added elements.
    current_ = prev_->next_;
    next_ = current_->next_;
  }
  list->last_ = nullptr;
}

void ElistIteratorBase::AddToEnd(ELIST_LINK* link) {
  ASSERT_HOST(link != nullptr && link->next_ == nullptr);
  if (at_last()) {
    AddAfterStayPut(link);
  } else if (at_first()) {
    AddBeforeStayPut(link);
    // Inserting before the first element only makes the link the new first; moving last_ onto it
    // turns the same place in the circle into the end.
    list_->last_ = link;
  } else {
    link->next_ = list_->last_->next_;
    list_->last_->next_ = link;
    list_->last_ = link;
  }
}

ELIST_LINK* ElistIteratorBase::Extract() {
  ASSERT_HOST(current_ != nullptr);
  ELIST_LINK* extracted = current_;
  if (list_->singleton()) {
    prev_ = next_ = list_->last_ = nullptr;
  } else {
    prev_->next_ = next_;
    ex_current_was_last_ = current_ == list_->last_;
    if (ex_current_was_last_) list_->last_ = prev_;
  }
  ex_current_was_cycle_pt_ = current_ == cycle_pt_;
  // Lets the add methods accept the link again. The element is not deleted; it passes to the
  // caller.
  extracted->next_ = nullptr;
  current_ = nullptr;
  return extracted;
}

// Swaps the places of the links themselves, as the elements cannot be separated from them. Each
// iterator keeps its position and ends on the other's element. Adjacent elements need their own
// cases, because the general four writes would make a link point to itself.
void ElistIteratorBase::Exchange(ElistIteratorBase* other) {
  if (list_->empty() || other->list_->empty() || current_ == other->current_) return;
  if (current_ == nullptr || other->current_ == nullptr) {
    ErrorAbort("ELIST_ITERATOR.exchange", "Can't exchange deleted elements of lists");
  }
  if (next_ == other->current_ || other->next_ == current_) {
    // With two elements each already points to the other, so no next_ changes; only the neighbours
    // and last_ do.
    if (next_ == other->current_ && other->next_ == current_) {
      // The two make up a whole two-element list.
      prev_ = next_ = current_;
      other->prev_ = other->next_ = other->current_;
    } else if (other->next_ == current_) {
      // other directly before this.
      other->prev_->next_ = current_;
      other->current_->next_ = next_;
      current_->next_ = other->current_;
      other->next_ = other->current_;
      prev_ = current_;
    } else {
      // this directly before other.
      prev_->next_ = other->current_;
      current_->next_ = other->next_;
      other->current_->next_ = current_;
      next_ = current_;
      other->prev_ = other->current_;
    }
  } else {
    // Four independent writes, which also work when the iterators are on different lists.
    prev_->next_ = other->current_;
    current_->next_ = other->next_;
    other->prev_->next_ = current_;
    other->current_->next_ = next_;
  }
  // Both tests before either update: in one list the second would undo the first.
  bool mine_was_last = list_->last_ == current_;
  bool theirs_was_last = other->list_->last_ == other->current_;
  if (mine_was_last) list_->last_ = other->current_;
  if (theirs_was_last) other->list_->last_ = current_;
  // Cycle points mark positions: a mark on a moved element follows the
  // element that now holds that position.
  ELIST_LINK* mine = current_;
  ELIST_LINK* theirs = other->current_;
  if (cycle_pt_ == mine) cycle_pt_ = theirs;
  if (other->cycle_pt_ == theirs) other->cycle_pt_ = mine;
  current_ = theirs;
  other->current_ = mine;
}

ELIST_LINK* ElistIteratorBase::ExtractSublist(ElistIteratorBase* other) {
  const char* kWhere = "ELIST_ITERATOR.extract_sublist";
  if (list_ != other->list_) {
    ErrorAbort(kWhere, "Can't extract sublist from points on different lists");
  }
  if (list_->empty()) ErrorAbort(kWhere, "Can't extract a sublist from an empty list");
  if (current_ == nullptr || other->current_ == nullptr) {
    ErrorAbort(kWhere, "Can't extract a sublist marked by deleted points");
  }
  // The walk checks that the end can be reached from the start before any next_ is changed.
  ElistIteratorBase walker = *this;
  ex_current_was_last_ = other->ex_current_was_last_ = false;
  ex_current_was_cycle_pt_ = false;
  other->ex_current_was_cycle_pt_ = false;
  walker.mark_cycle_pt();
  do {
    if (walker.cycled_list()) {
      ErrorAbort(kWhere, "Can't find sublist end point in original list");
    }
    if (walker.at_last()) {
      list_->last_ = prev_;
      ex_current_was_last_ = other->ex_current_was_last_ = true;
    }
    // A mark inside the range leaves with its link, so it becomes a gap mark that the next
    // Forward() puts on the element after the hole.
    if (walker.current_ == cycle_pt_) ex_current_was_cycle_pt_ = true;
    if (walker.current_ == other->cycle_pt_) other->ex_current_was_cycle_pt_ = true;
    // The loop tests prev_ after this step, so the end element has been examined too, and a range
    // of one element takes a single turn.
    walker.Forward();
  } while (walker.prev_ != other->current_);
  ELIST_LINK* end_of_sublist = other->current_;
  end_of_sublist->next_ = current_;  // close the sublist's circle
  if (prev_ == other->current_) {
    // The sublist is the whole list.
    list_->last_ = nullptr;
    prev_ = current_ = next_ = nullptr;
    other->prev_ = other->current_ = other->next_ = nullptr;
  } else {
    // Uses other->next_, saved before the end link was redirected to close the sublist.
    prev_->next_ = other->next_;
    current_ = other->current_ = nullptr;
    next_ = other->next_;
    other->prev_ = prev_;
  }
  return end_of_sublist;
}

// The restart has to follow the relinking, since prev_ and next_ still reflect the old order until
// then.
void ElistIteratorBase::RelinkListAndRestart(std::vector<ELIST_LINK*>& links) {
  list_->Relink(links);
  MoveToFirst();
}

}  // namespace vellacore
