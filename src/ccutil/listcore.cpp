// listcore.cpp: the list and iterator algorithms shared by ELIST, ELIST2 and CLIST, and
// their instantiations. See listcore.h.
#include "ccutil/listcore.h"

#include <string>

#include "ccutil/clst.h"
#include "ccutil/elst.h"
#include "ccutil/elst2.h"

namespace vellacore {

// Keeps each list as a circle of links, reached through last_, whose next_ is the first link; a
// null last_ means empty. An iterator caches prev_, current_ and next_ around its place, and edits
// splice links in or out there, moving last_ when the end changes. After an extraction current_ is
// null and the iterator stands in the gap between prev_ and next_, while two flags remember
// whether the lost link was the last one or the cycle point. Changing a list behind an iterator's
// back can leave its cached neighbours stale, so it must then be repositioned.
template <class Kind>
int32_t ListCore<Kind>::length() const {
  int32_t count = 0;
  if (last_ == nullptr) return 0;
  Link* link = last_;
  do {
    ++count;
    link = link->next_;
  } while (link != last_);
  return count;
}

template <class Kind>
void ListCore<Kind>::ClearWith(void (*destroy)(Link*)) {
  if (last_ == nullptr) return;
  Link* link = last_->next_;
  // Without this the walk below would come round to links already destroyed. With last_ cleared as
  // well, the list is already empty while destroy runs.
  last_->next_ = nullptr;  // break the circle
  last_ = nullptr;
  while (link != nullptr) {
    // Read before Unlink and destroy, after which the link can no longer be followed.
    Link* next = link->next_;
    Unlink(link);
    destroy(link);
    link = next;
  }
}

// Returns the links in list order, first to last, and leaves the list as it is. The pointers can
// be reordered and handed to Relink.
template <class Kind>
std::vector<typename Kind::Link*> ListCore<Kind>::Gather() const {
  std::vector<Link*> links;
  if (last_ == nullptr) return links;
  Link* link = last_->next_;
  for (;;) {
    links.push_back(link);
    if (link == last_) break;
    link = link->next_;
  }
  return links;
}

// Rebuilds the circle in the order of the vector, ignoring the old one. A former link left out of
// the vector is not destroyed, it just no longer belongs to the circle. One link is joined to
// itself.
template <class Kind>
void ListCore<Kind>::Relink(const std::vector<Link*>& links) {
  last_ = nullptr;
  if (links.empty()) return;
  for (size_t i = 0; i + 1 < links.size(); ++i) Join(links[i], links[i + 1]);
  Join(links.back(), links.front());
  last_ = links.back();
}

template <class Kind>
void ListCore<Kind>::PushFront(Link* link) {
  if (last_ == nullptr) {
    Join(link, link);
    last_ = link;
  } else {
    // The old first link is reached through last_->next_, so it must be joined before the next
    // line overwrites that pointer.
    Join(link, last_->next_);
    Join(last_, link);
  }
}

// In a circle the place before the first link is also the place after the last, so moving last_
// turns a front insertion into a back one: with A B, pushing C gives B -> C -> A, and last_ = C
// makes it A B C.
template <class Kind>
void ListCore<Kind>::PushBack(Link* link) {
  PushFront(link);
  last_ = link;
}

// A null position means the front. The last link is a case of its own because last_ has to move to
// the new link.
template <class Kind>
void ListCore<Kind>::InsertAfter(Link* position, Link* link) {
  if (position == nullptr) {
    PushFront(link);
  } else if (position == last_) {
    PushBack(link);
  } else {
    Join(link, position->next_);
    Join(position, link);
  }
}

template <class Kind>
void ListCore<Kind>::AssignToSublist(ListIteratorCore<Kind>* start_it,
                                     ListIteratorCore<Kind>* end_it) {
  // Overwriting last_ would lose the links already held here.
  if (!empty()) {
    ErrorAbort((std::string(Kind::kListName) + ".assign_to_sublist").c_str(),
               "Destination list must be empty before extracting a sublist");
  }
  // The extracted links form a closed circle and the returned link is its end, which is all this
  // list needs to take them over.
  last_ = start_it->ExtractSublist(end_it);
}

template <class Kind>
void ListIteratorCore<Kind>::set_to_list(List* list) {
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

// In a gap, prev_ == last_ holds both when the first link was extracted and when the last was, so
// the flag decides. From A B C, extracting A leaves prev_ = C = last_ with the flag false: at
// first. Extracting C leaves prev_ = B = last_ with the flag true: at last.
template <class Kind>
bool ListIteratorCore<Kind>::at_first() const {
  return list_->empty() || current_ == list_->First() ||
         (current_ == nullptr && prev_ == list_->last_ && !ex_current_was_last_);
}

template <class Kind>
bool ListIteratorCore<Kind>::at_last() const {
  return list_->empty() || current_ == list_->last_ ||
         (current_ == nullptr && prev_ == list_->last_ && ex_current_was_last_);
}

template <class Kind>
void ListIteratorCore<Kind>::mark_cycle_pt() {
  ASSERT_HOST(list_ != nullptr);
  if (current_ != nullptr) {
    cycle_pt_ = current_;
  } else {
    // A gap has no link to mark, so the mark stays pending until a move or an insertion puts a
    // link in its place.
    ex_current_was_cycle_pt_ = true;
  }
  started_cycling_ = false;
}

template <class Kind>
typename Kind::Link* ListIteratorCore<Kind>::Forward() {
  if (list_->empty()) return nullptr;
  if (current_ != nullptr) {
    prev_ = current_;
    started_cycling_ = true;
    // Taken from current_ rather than next_ in case next_ was extracted by another
    // iterator.
    current_ = current_->next_;
  } else {
    // Leaving a gap does not set started_cycling_, so arriving at the link that inherits the cycle
    // point is not taken for a full round. prev_ is already right, being the near edge of the gap.
    if (ex_current_was_cycle_pt_) cycle_pt_ = next_;
    current_ = next_;
  }
  next_ = current_->next_;
  return current_;
}

template <class Kind>
typename Kind::Link* ListIteratorCore<Kind>::Backward() {
  if constexpr (Kind::kDoubly) {
    if (list_->empty()) return nullptr;
    if (current_ != nullptr) {
      next_ = current_;
      started_cycling_ = true;
      current_ = current_->prev_;
    } else {
      // Mirrors Forward: walking back out of a gap, the pending cycle point goes to the link
      // before it.
      if (ex_current_was_cycle_pt_) cycle_pt_ = prev_;
      current_ = prev_;
    }
    prev_ = current_->prev_;
    return current_;
  } else {
    ErrorAbort((std::string(Kind::kIteratorName) + ".backward").c_str(),
               "A singly linked list cannot be walked backwards");
  }
}

template <class Kind>
typename Kind::Link* ListIteratorCore<Kind>::DataRelative(int8_t offset) const {
  ASSERT_HOST(!list_->empty());
  if constexpr (Kind::kDoubly) {
    Link* link;
    if (current_ != nullptr) {
      link = current_;
    } else {
      // The extracted link's place: offset -1 is prev_, +1 is next_, and 0 gives prev_
      // as for singly linked lists.
      if (offset == 0) return prev_;
      link = offset < 0 ? prev_ : next_;
      // Stepping onto the edge of the gap uses up one unit: offset +2 starts at next_ with 1 left
      // and ends one link beyond it.
      offset = static_cast<int8_t>(offset < 0 ? offset + 1 : offset - 1);
    }
    for (; offset < 0; ++offset) link = link->prev_;
    for (; offset > 0; --offset) link = link->next_;
    return link;
  } else {
    // Without back pointers, the cached prev_ is as far back as this can look.
    ASSERT_HOST(offset >= -1);
    if (offset == -1) return prev_;
    // From a gap the count starts at prev_, whose next_ already skips the extracted link, so +1
    // gives the link after the gap.
    Link* link = current_ != nullptr ? current_ : prev_;
    for (; offset > 0; --offset) link = link->next_;
    return link;
  }
}

// Repositions without touching the cycle point or its flags, unlike set_to_list, which resets
// them.
template <class Kind>
typename Kind::Link* ListIteratorCore<Kind>::MoveToFirst() {
  current_ = list_->First();
  prev_ = list_->last_;
  next_ = current_ != nullptr ? current_->next_ : nullptr;
  return current_;
}

template <class Kind>
typename Kind::Link* ListIteratorCore<Kind>::MoveToLast() {
  if constexpr (Kind::kDoubly) {
    current_ = list_->last_;
    prev_ = current_ != nullptr ? current_->prev_ : nullptr;
    next_ = current_ != nullptr ? current_->next_ : nullptr;
  } else {
    // A singly linked list has to be walked to find the link before the last, which costs time in
    // proportion to its length. An empty list must return here, since Forward would never reach a
    // last link.
    if (list_->empty()) return nullptr;
    while (current_ != list_->last_) Forward();
  }
  return current_;
}

template <class Kind>
void ListIteratorCore<Kind>::StartList(Link* link, bool stay_put) {
  Join(link, link);
  list_->last_ = link;
  prev_ = next_ = link;
  if (stay_put) {
    // The iterator stays at the place of an extracted last element, before the new one.
    ex_current_was_last_ = true;
    ex_current_was_cycle_pt_ = false;
    current_ = nullptr;
  }
}

// The new link must be unlinked, shown by a null next_. In a gap it takes over the extracted
// link's place, including its role as last link or cycle point.
template <class Kind>
void ListIteratorCore<Kind>::AddAfterThenMove(Link* link) {
  ASSERT_HOST(link != nullptr && link->next_ == nullptr);
  if (list_->empty()) {
    StartList(link, /*stay_put=*/false);
  } else {
    Join(link, next_);
    if (current_ != nullptr) {
      Join(current_, link);
      prev_ = current_;
      if (current_ == list_->last_) list_->last_ = link;
    } else {
      Join(prev_, link);
      if (ex_current_was_last_) list_->last_ = link;
      if (ex_current_was_cycle_pt_) cycle_pt_ = link;
    }
  }
  current_ = link;
}

template <class Kind>
void ListIteratorCore<Kind>::AddAfterStayPut(Link* link) {
  ASSERT_HOST(link != nullptr && link->next_ == nullptr);
  if (list_->empty()) {
    StartList(link, /*stay_put=*/true);
  } else {
    Join(link, next_);
    if (current_ != nullptr) {
      Join(current_, link);
      // In a list of one, the current link was its own predecessor; now the new link both follows
      // and precedes it.
      if (prev_ == current_) prev_ = link;
      if (current_ == list_->last_) list_->last_ = link;
    } else {
      Join(prev_, link);
      if (ex_current_was_last_) {
        list_->last_ = link;
        // The gap now lies before the new last link, so it no longer counts as the end.
        ex_current_was_last_ = false;
      }
    }
    next_ = link;
  }
}

template <class Kind>
void ListIteratorCore<Kind>::AddBeforeThenMove(Link* link) {
  ASSERT_HOST(link != nullptr && link->next_ == nullptr);
  if (list_->empty()) {
    StartList(link, /*stay_put=*/false);
  } else {
    // No change of last_ is needed when current_ is the first link: prev_ is then last_, so its
    // next_ makes the new link the first.
    Join(prev_, link);
    if (current_ != nullptr) {
      Join(link, current_);
      next_ = current_;
    } else {
      Join(link, next_);
      if (ex_current_was_last_) list_->last_ = link;
      if (ex_current_was_cycle_pt_) cycle_pt_ = link;
    }
  }
  current_ = link;
}

template <class Kind>
void ListIteratorCore<Kind>::AddBeforeStayPut(Link* link) {
  ASSERT_HOST(link != nullptr && link->next_ == nullptr);
  if (list_->empty()) {
    StartList(link, /*stay_put=*/true);
  } else {
    Join(prev_, link);
    if (current_ != nullptr) {
      Join(link, current_);
      if (next_ == current_) next_ = link;
    } else {
      Join(link, next_);
      // The new link goes in before the gap, so the gap is still at the end and its flag stays
      // set.
      if (ex_current_was_last_) list_->last_ = link;
    }
    prev_ = link;
  }
}

template <class Kind>
void ListIteratorCore<Kind>::AddListAfter(List* list) {
  ASSERT_HOST(list != list_);
  if (list->empty()) return;
  Link* first = list->First();
  Link* last = list->last_;
  if (list_->empty()) {
    list_->last_ = last;
    prev_ = last;
    next_ = first;
    ex_current_was_last_ = true;
    ex_current_was_cycle_pt_ = false;
    current_ = nullptr;
  } else {
    Link* before = current_ != nullptr ? current_ : prev_;
    Join(before, first);
    Join(last, next_);
    if (current_ != nullptr) {
      if (current_ == list_->last_) list_->last_ = last;
    } else if (ex_current_was_last_) {
      list_->last_ = last;
      ex_current_was_last_ = false;
    }
    next_ = first;
  }
  // The links now belong to list_; leaving last_ set would have two lists claiming them.
  list->last_ = nullptr;
}

// Splices the whole of list in before the current place and moves to its first link, leaving list
// empty. prev_ needs no change, as it still precedes that place.
template <class Kind>
void ListIteratorCore<Kind>::AddListBefore(List* list) {
  ASSERT_HOST(list != list_);
  if (list->empty()) return;
  Link* first = list->First();
  Link* last = list->last_;
  if (list_->empty()) {
    list_->last_ = last;
    prev_ = last;
    current_ = first;
    next_ = current_->next_;
    ex_current_was_last_ = false;
  } else {
    Join(prev_, first);
    if (current_ != nullptr) {
      Join(last, current_);
    } else {
      Join(last, next_);
      if (ex_current_was_last_) list_->last_ = last;
      if (ex_current_was_cycle_pt_) cycle_pt_ = first;
    }
    current_ = first;
    next_ = current_->next_;
  }
  list->last_ = nullptr;
}

// At either end the cached neighbours touch the spot where the link goes in, so the insertion runs
// through the iterator to keep them right. Elsewhere PushBack suffices.
template <class Kind>
void ListIteratorCore<Kind>::AddToEnd(Link* link) {
  ASSERT_HOST(link != nullptr && link->next_ == nullptr);
  if (at_last()) {
    AddAfterStayPut(link);
  } else if (at_first()) {
    AddBeforeStayPut(link);
    // The link went in before the first one, which in the circle is also after the last; moving
    // last_ makes it the end.
    list_->last_ = link;
  } else {
    list_->PushBack(link);
  }
}

// Takes the current link out and hands it to the caller, leaving the iterator in the gap so that
// Forward continues with the following link.
template <class Kind>
typename Kind::Link* ListIteratorCore<Kind>::Extract() {
  ASSERT_HOST(current_ != nullptr);
  Link* extracted = current_;
  if (list_->singleton()) {
    prev_ = next_ = list_->last_ = nullptr;
  } else {
    Join(prev_, next_);
    // Tested before last_ moves back to prev_, or the answer would be lost.
    ex_current_was_last_ = current_ == list_->last_;
    if (ex_current_was_last_) list_->last_ = prev_;
  }
  ex_current_was_cycle_pt_ = current_ == cycle_pt_;
  List::Unlink(extracted);
  current_ = nullptr;
  return extracted;
}

// Swaps the two current links, within one list or between two. Each iterator keeps its position
// and ends up on the other's link. Empty lists or a shared current link leave everything
// unchanged.
template <class Kind>
void ListIteratorCore<Kind>::Exchange(ListIteratorCore* other) {
  if (list_->empty() || other->list_->empty() || current_ == other->current_) return;
  if (current_ == nullptr || other->current_ == nullptr) {
    ErrorAbort((std::string(Kind::kIteratorName) + ".exchange").c_str(),
               "Can't exchange deleted elements of lists");
  }
  Link* mine = current_;
  Link* theirs = other->current_;
  if (next_ == theirs && other->next_ == mine) {
    // The two make up a whole two-link list: only the names change.
    prev_ = next_ = mine;
    other->prev_ = other->next_ = theirs;
  } else if (other->next_ == mine) {
    // theirs directly before mine.
    Join(other->prev_, mine);
    Join(theirs, next_);
    Join(mine, theirs);
    other->next_ = theirs;
    prev_ = mine;
  } else if (next_ == theirs) {
    // mine directly before theirs.
    Join(prev_, theirs);
    Join(mine, other->next_);
    Join(theirs, mine);
    next_ = mine;
    other->prev_ = theirs;
  } else {
    // Apart (in one list or two). A link alone in its list is its own neighbour: it
    // takes the other's place, and the other becomes alone.
    Link* my_prev = prev_ == mine ? theirs : prev_;
    Link* my_next = next_ == mine ? theirs : next_;
    Link* their_prev = other->prev_ == theirs ? mine : other->prev_;
    Link* their_next = other->next_ == theirs ? mine : other->next_;
    Join(my_prev, theirs);
    Join(theirs, my_next);
    Join(their_prev, mine);
    Join(mine, their_next);
    prev_ = my_prev;
    next_ = my_next;
    other->prev_ = their_prev;
    other->next_ = their_next;
  }
  // Both tests before either update: in one list the second would undo the first.
  bool mine_was_last = list_->last_ == mine;
  bool theirs_was_last = other->list_->last_ == theirs;
  // This also completes the two-link case: with A B and last_ = B, setting last_ to A makes the
  // order B A without any pointer changing.
  if (mine_was_last) list_->last_ = theirs;
  if (theirs_was_last) other->list_->last_ = mine;
  // Cycle points mark positions: a mark on a moved link follows the link that now holds
  // that position.
  if (cycle_pt_ == mine) cycle_pt_ = theirs;
  if (other->cycle_pt_ == theirs) other->cycle_pt_ = mine;
  current_ = theirs;
  other->current_ = mine;
}

// Cuts out the links from this iterator's to other's, both included, and returns the last as a
// closed circle. In A B C D with B and C as ends, A is joined to D, C to B, and C is returned.
// Both iterators are left in the same gap.
template <class Kind>
typename Kind::Link* ListIteratorCore<Kind>::ExtractSublist(ListIteratorCore* other) {
  const std::string where = std::string(Kind::kIteratorName) + ".extract_sublist";
  if (list_ != other->list_) {
    ErrorAbort(where.c_str(), "Can't extract sublist from points on different lists");
  }
  if (list_->empty()) ErrorAbort(where.c_str(), "Can't extract a sublist from an empty list");
  if (current_ == nullptr || other->current_ == nullptr) {
    ErrorAbort(where.c_str(), "Can't extract a sublist marked by deleted points");
  }
  // A copy does the walking, so this iterator keeps the start and its own cycle point while the
  // copy marks a new one to detect a fruitless full round.
  ListIteratorCore walker = *this;
  ex_current_was_last_ = other->ex_current_was_last_ = false;
  ex_current_was_cycle_pt_ = false;
  other->ex_current_was_cycle_pt_ = false;
  walker.mark_cycle_pt();
  do {
    if (walker.cycled_list()) {
      ErrorAbort(where.c_str(), "Can't find sublist end point in original list");
    }
    if (walker.at_last()) {
      // The sublist swallows the last link, so the list now ends just before the sublist.
      list_->last_ = prev_;
      ex_current_was_last_ = other->ex_current_was_last_ = true;
    }
    if (walker.current_ == cycle_pt_) ex_current_was_cycle_pt_ = true;
    if (walker.current_ == other->cycle_pt_) other->ex_current_was_cycle_pt_ = true;
    // After the step, prev_ is the link just examined, so the loop ends once the end point itself
    // has been checked, even for a sublist of one link.
    walker.Forward();
  } while (walker.prev_ != other->current_);
  Link* end_of_sublist = other->current_;
  if (prev_ == other->current_) {
    // The sublist is the whole list (already a circle).
    list_->last_ = nullptr;
    prev_ = current_ = next_ = nullptr;
    other->prev_ = other->current_ = other->next_ = nullptr;
  } else {
    Join(prev_, other->next_);
    Join(end_of_sublist, current_);  // close the sublist's circle
    current_ = other->current_ = nullptr;
    next_ = other->next_;
    other->prev_ = prev_;
  }
  return end_of_sublist;
}

// Relinking makes the cached neighbours stale, so the iterator goes back to the first link.
template <class Kind>
void ListIteratorCore<Kind>::RelinkListAndRestart(const std::vector<Link*>& links) {
  list_->Relink(links);
  MoveToFirst();
}

// The member bodies live in this source file, so each link kind needs its two instantiations here;
// another kind would fail to link without them.
template class ListCore<ElistLinkKind>;
template class ListIteratorCore<ElistLinkKind>;
template class ListCore<Elist2LinkKind>;
template class ListIteratorCore<Elist2LinkKind>;
template class ListCore<ClistLinkKind>;
template class ListIteratorCore<ClistLinkKind>;

}  // namespace vellacore
