// Tests of the intrusive lists ELIST, ELIST2 and CLIST and their iterators.
// The shared behaviour runs once per list kind as a typed test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ccutil/clst.h"
#include "ccutil/elst.h"
#include "ccutil/elst2.h"

namespace vellacore {
namespace {

// Runs the same list tests over three list kinds by describing each kind in a small struct of
// types and release functions, which the typed fixture takes as its parameter. Tests build lists
// with Fill, change them through iterators and read them back with Values, which also cross-checks
// length, ends and links. This counter is shared by all elements and goes up on construction and
// down on destruction, so the fixture can demand zero once both lists are released. Tests outside
// the fixture reset it themselves.
int live_elements = 0;

// The copy constructor has to count too: without it, elements made by deep_copy would lower the
// counter on destruction without ever having raised it.
struct Counted {
  explicit Counted(int v) : value(v) { ++live_elements; }
  Counted(const Counted& other) : value(other.value) { ++live_elements; }
  ~Counted() { --live_elements; }
  int value;
};

// The link base makes the element part of the chain itself, so the list allocates no separate node
// for it.
struct SingleElement : public ELIST_LINK, public Counted {
  explicit SingleElement(int v) : Counted(v) {}
};
struct DoubleElement : public ELIST2_LINK, public Counted {
  explicit DoubleElement(int v) : Counted(v) {}
};
// There is no link base here, which is what lets one object sit in several CLISTs, or twice in the
// same one.
struct PlainElement : public Counted {
  explicit PlainElement(int v) : Counted(v) {}
};

// What differs between the three kinds: types and who deletes elements.
struct ElistKind {
  using Element = SingleElement;
  using List = ELIST<Element>;
  using Iterator = ELIST_ITERATOR<Element>;
  // Clearing this kind deletes the elements as well, which the zero count in TearDown depends on.
  static void Release(List* list) { list->clear(); }
  static void Release(Element* element) { delete element; }
  static constexpr const char* kPrefix = "ELIST";
  // An empty result tells Values to skip the backward comparison, as this kind is not walked
  // backwards.
  static std::vector<int> Backwards(List*) { return {}; }
};
struct Elist2Kind {
  using Element = DoubleElement;
  using List = ELIST2<Element>;
  using Iterator = ELIST2_ITERATOR<Element>;
  static void Release(List* list) { list->clear(); }
  static void Release(Element* element) { delete element; }
  static constexpr const char* kPrefix = "ELIST2";
  // The values walking backwards from the last element: checks every prev link.
  static std::vector<int> Backwards(List* list) {
    std::vector<int> values;
    Iterator it(list);
    // The move comes before mark_cycle_pt so that the cycle starts and ends at the last element.
    it.move_to_last();
    for (it.mark_cycle_pt(); !it.cycled_list(); it.backward()) values.push_back(it.data()->value);
    return values;
  }
};
struct ClistKind {
  using Element = PlainElement;
  using List = CLIST<Element>;
  using Iterator = CLIST_ITERATOR<Element>;
  // A CLIST deletes its elements only when asked to with deep_clear; shallow_clear would leave
  // them alive and the count above zero.
  static void Release(List* list) { list->deep_clear(); }
  static void Release(Element* element) { delete element; }
  static constexpr const char* kPrefix = "CLIST";
  static std::vector<int> Backwards(List*) { return {}; }
};

// Holds two lists of the kind under test, so that tests can move elements between them. Whatever a
// test leaves in either list is released by TearDown; an element it extracts or fails to insert is
// its own to release.
template <typename Kind>
class ListTest : public testing::Test {
 protected:
  using Element = typename Kind::Element;
  using List = typename Kind::List;
  using Iterator = typename Kind::Iterator;

  // The counter is global, so a leak in one test would otherwise be reported again by the next.
  void SetUp() override { live_elements = 0; }
  void TearDown() override {
    Kind::Release(&list_);
    Kind::Release(&other_);
    // A count above zero means a leak, one below zero a double deletion.
    EXPECT_EQ(live_elements, 0) << "elements leaked or deleted twice";
  }

  // Appends to what the list already holds, so tests that reuse a list release or empty it first.
  // The new elements belong to the list from then on.
  void Fill(List* list, const std::vector<int>& values) {
    Iterator it(list);
    for (int v : values) it.add_to_end(new Element(v));
  }
  // The values in list order, checked against a full pass of an iterator.
  static std::vector<int> Values(List* list) {
    std::vector<int> values;
    Iterator it(list);
    // The cycle point must be set before the first test of cycled_list. On an empty list the loop
    // ends at once, so data() is not dereferenced.
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) values.push_back(it.data()->value);
    EXPECT_EQ(static_cast<int>(values.size()), list->length());
    // The ends are dereferenced, so an empty list has to be left out.
    if (!values.empty()) {
      EXPECT_EQ(list->first()->value, values.front());
      EXPECT_EQ(list->last()->value, values.back());
    }
    std::vector<int> backwards = Kind::Backwards(list);
    if (!backwards.empty()) {
      // Forward 1, 2, 3 must give 3, 2, 1 backwards; reading that result from its end restores the
      // forward order.
      EXPECT_EQ(std::vector<int>(backwards.rbegin(), backwards.rend()), values)
          << "prev links disagree with next links";
    }
    return values;
  }

  List list_;
  List other_;
};

using ListKinds = testing::Types<ElistKind, Elist2Kind, ClistKind>;
// Instantiates each typed test of this fixture once per kind, with the kind available as
// TypeParam.
TYPED_TEST_SUITE(ListTest, ListKinds);

TYPED_TEST(ListTest, BuildWalkAndPositionTests) {
  using Iterator = typename TestFixture::Iterator;
  EXPECT_TRUE(this->list_.empty());
  this->Fill(&this->list_, {1, 2, 3});
  EXPECT_EQ(this->Values(&this->list_), (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(this->list_.singleton());
  Iterator it(&this->list_);
  EXPECT_TRUE(it.at_first());
  // One step back from the first element wraps round to the last.
  EXPECT_EQ(it.data_relative(-1)->value, 3);
  EXPECT_EQ(it.data_relative(2)->value, 3);
  EXPECT_EQ(it.move_to_last()->value, 3);
  EXPECT_TRUE(it.at_last());
  EXPECT_EQ(it.forward()->value, 1);  // circular
  EXPECT_TRUE(it.at_first());
  EXPECT_EQ(it.move_to_first()->value, 1);
}

TYPED_TEST(ListTest, AddsAroundTheCurrentElement) {
  using Element = typename TestFixture::Element;
  using Iterator = typename TestFixture::Iterator;
  Iterator it(&this->list_);
  // The first element added becomes first, last and current at once; the adds that follow are
  // placed relative to it.
  it.add_after_then_move(new Element(2));  // into the empty list
  it.add_after_stay_put(new Element(4));
  it.add_before_stay_put(new Element(1));
  EXPECT_EQ(it.data()->value, 2);
  // The list was 1, 2, 4 with 2 current, so 3 lands between 2 and 4 and becomes current.
  it.add_after_then_move(new Element(3));
  EXPECT_EQ(it.data()->value, 3);
  it.move_to_last();
  // Adding behind the last element must move the list's own end as well, which Values checks
  // through last().
  it.add_after_then_move(new Element(5));  // new last element
  it.move_to_first();
  it.add_before_then_move(new Element(0));  // new first element
  EXPECT_EQ(it.data()->value, 0);
  EXPECT_EQ(this->Values(&this->list_), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TYPED_TEST(ListTest, AddsAtAnExtractedPlaceActAsIfItWereThere) {
  using Element = typename TestFixture::Element;
  using Iterator = typename TestFixture::Iterator;
  this->Fill(&this->list_, {1, 2, 3});
  Iterator it(&this->list_);
  it.move_to_last();
  // extract unlinks the element and hands it to the caller, so it must be released here or it
  // would leak.
  TypeParam::Release(it.extract());  // 3, the last
  EXPECT_EQ(it.data(), nullptr);
  // The iterator remembers that the gap was at the end, although 2 is now the last element.
  EXPECT_TRUE(it.at_last());
  it.add_after_stay_put(new Element(9));  // becomes the last
  // The gap lies between the two adds: 8 goes in front of it and 9 behind it, giving 1, 2, 8, 9,
  // and forward() from the gap reaches 9.
  it.add_before_stay_put(new Element(8));
  EXPECT_EQ(this->Values(&this->list_), (std::vector<int>{1, 2, 8, 9}));
  EXPECT_EQ(it.forward()->value, 9);

  it.move_to_first();
  TypeParam::Release(it.extract());  // 1
  // The gap was at the head, so 7 takes over as the first element.
  it.add_before_then_move(new Element(7));
  EXPECT_EQ(it.data()->value, 7);
  EXPECT_EQ(this->Values(&this->list_), (std::vector<int>{7, 2, 8, 9}));
}

TYPED_TEST(ListTest, ExtractDuringACycleVisitsEachElementOnce) {
  using Iterator = typename TestFixture::Iterator;
  // Remove the evens, including the first (the cycle point) and the last.
  this->Fill(&this->list_, {2, 3, 4, 5, 6, 7, 8});
  Iterator it(&this->list_);
  std::vector<int> visited;
  // The cycle starts at 2, which is extracted in the first round, so the iterator has to recognise
  // the end of the pass without that element.
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    // The value is recorded before the extraction, after which data() would be null.
    visited.push_back(it.data()->value);
    if (it.data()->value % 2 == 0) TypeParam::Release(it.extract());
    // Stops the test if the end of the cycle is missed; a correct pass makes seven visits.
    ASSERT_LT(visited.size(), 20u);
  }
  EXPECT_EQ(visited, (std::vector<int>{2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(this->Values(&this->list_), (std::vector<int>{3, 5, 7}));

  // Extracting everything ends with an empty list.
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) TypeParam::Release(it.extract());
  EXPECT_TRUE(this->list_.empty());
  EXPECT_EQ(it.forward(), nullptr);
}

TYPED_TEST(ListTest, AddsWholeLists) {
  using Iterator = typename TestFixture::Iterator;
  this->Fill(&this->list_, {1, 4});
  this->Fill(&this->other_, {2, 3});
  Iterator it(&this->list_);
  // The elements are moved, not copied: 2 and 3 go behind the current 1 and the source list is
  // left empty.
  it.add_list_after(&this->other_);
  EXPECT_TRUE(this->other_.empty());
  EXPECT_EQ(this->Values(&this->list_), (std::vector<int>{1, 2, 3, 4}));
  this->Fill(&this->other_, {5, 6});
  it.move_to_last();
  it.add_list_after(&this->other_);  // after the last: the list's end moves
  EXPECT_EQ(this->Values(&this->list_), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  this->Fill(&this->other_, {-1, 0});
  it.move_to_first();
  it.add_list_before(&this->other_);
  // Adding before the current element also moves the iterator, to the first of the added elements.
  EXPECT_EQ(it.data()->value, -1);
  EXPECT_EQ(this->Values(&this->list_), (std::vector<int>{-1, 0, 1, 2, 3, 4, 5, 6}));
  // Into an empty list.
  Iterator other_it(&this->other_);
  // The earlier calls emptied other_, so this takes over the whole of list_ and must set up both
  // ends.
  other_it.add_list_before(&this->list_);
  EXPECT_EQ(this->Values(&this->other_), (std::vector<int>{-1, 0, 1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(this->list_.empty());
}

TYPED_TEST(ListTest, SortsWithEitherKindOfComparator) {
  using Element = typename TestFixture::Element;
  using Iterator = typename TestFixture::Iterator;
  this->Fill(&this->list_, {5, 1, 4, 2, 3, 2});
  // This comparator returns an int whose sign gives the order; the ones returning bool answer
  // whether a goes before b. The list must tell the two forms apart.
  this->list_.sort([](const Element* a, const Element* b) { return a->value - b->value; });
  EXPECT_EQ(this->Values(&this->list_), (std::vector<int>{1, 2, 2, 3, 4, 5}));
  Iterator it(&this->list_);
  it.forward();
  it.sort([](const Element* a, const Element* b) { return a->value > b->value; });
  EXPECT_EQ(it.data()->value, 5);  // the iterator restarts at the new first
  EXPECT_EQ(this->Values(&this->list_), (std::vector<int>{5, 4, 3, 2, 2, 1}));

  // add_sorted looks for its place in an already ordered list, so the descending order has to be
  // undone first.
  this->list_.sort([](const Element* a, const Element* b) { return a->value < b->value; });
  auto by_value = [](const Element* a, const Element* b) { return a->value - b->value; };
  Element* three = new Element(3);
  // A refused element stays with the caller, which is why it is released on the next line.
  EXPECT_FALSE(this->list_.add_sorted(by_value, true, three));  // duplicate refused
  TypeParam::Release(three);
  // With the second argument false the duplicate is accepted, giving two threes.
  EXPECT_TRUE(this->list_.add_sorted(by_value, false, new Element(3)));
  EXPECT_TRUE(this->list_.add_sorted(by_value, true, new Element(0)));
  EXPECT_TRUE(this->list_.add_sorted(by_value, true, new Element(9)));
  EXPECT_EQ(this->Values(&this->list_), (std::vector<int>{0, 1, 2, 2, 3, 3, 4, 5, 9}));
}

TYPED_TEST(ListTest, ExchangesElements) {
  using Iterator = typename TestFixture::Iterator;
  struct Case {
    const char* name;
    std::vector<int> values;
    int first, second;  // positions of the two iterators
    std::vector<int> expected;
  };
  // Adjacent elements are tried in both orders because each one's link refers to the other, and in
  // a list of two each is both neighbours of the other.
  const Case cases[] = {
      {"apart", {0, 1, 2, 3, 4}, 1, 3, {0, 3, 2, 1, 4}},
      {"adjacent", {0, 1, 2, 3}, 1, 2, {0, 2, 1, 3}},
      {"adjacent reversed", {0, 1, 2, 3}, 2, 1, {0, 2, 1, 3}},
      {"first and last", {0, 1, 2, 3}, 0, 3, {3, 1, 2, 0}},
      {"last and first", {0, 1, 2}, 2, 0, {2, 1, 0}},
      {"two elements", {0, 1}, 0, 1, {1, 0}},
      {"same element", {0, 1, 2}, 1, 1, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fill appends, so the elements of the previous case have to go first.
    TypeParam::Release(&this->list_);
    this->Fill(&this->list_, c.values);
    Iterator a(&this->list_), b(&this->list_);
    for (int i = 0; i < c.first; ++i) a.forward();
    for (int i = 0; i < c.second; ++i) b.forward();
    a.exchange(&b);
    EXPECT_EQ(this->Values(&this->list_), c.expected);
    // Each iterator now sits on the other's former element.
    EXPECT_EQ(a.data()->value, c.values[c.second]);
    EXPECT_EQ(b.data()->value, c.values[c.first]);
  }
  // Across two lists.
  TypeParam::Release(&this->list_);
  this->Fill(&this->list_, {1, 2, 3});
  this->Fill(&this->other_, {7, 8});
  Iterator a(&this->list_), b(&this->other_);
  // Both iterators stand on the last element of their list, so the exchange must update the end of
  // each list.
  a.move_to_last();
  b.forward();
  a.exchange(&b);
  EXPECT_EQ(this->Values(&this->list_), (std::vector<int>{1, 2, 8}));
  EXPECT_EQ(this->Values(&this->other_), (std::vector<int>{7, 3}));
  // A lone element is its own neighbour: it swaps places with an element of another list.
  TypeParam::Release(&this->list_);
  TypeParam::Release(&this->other_);
  this->Fill(&this->list_, {5});
  this->Fill(&this->other_, {1, 2, 3});
  Iterator lone(&this->list_), many(&this->other_);
  many.forward();
  lone.exchange(&many);
  EXPECT_EQ(this->Values(&this->list_), (std::vector<int>{2}));
  EXPECT_EQ(this->Values(&this->other_), (std::vector<int>{1, 5, 3}));
  EXPECT_EQ(lone.data()->value, 2);
  EXPECT_EQ(many.data()->value, 5);
  // After the swap, 2 is alone and must link to itself, while 5 has taken over the place between 1
  // and 3.
  EXPECT_EQ(lone.forward()->value, 2);
  EXPECT_EQ(many.forward()->value, 3);
}

TYPED_TEST(ListTest, ExtractsSublists) {
  using Iterator = typename TestFixture::Iterator;
  // Both positions are included in the sublist: start 1 and end 3 take three elements.
  struct Case {
    const char* name;
    int start, end;
    std::vector<int> taken, left;
  };
  const Case cases[] = {
      {"middle", 1, 3, {1, 2, 3}, {0, 4}},
      {"to the end", 2, 4, {2, 3, 4}, {0, 1}},
      {"one element", 0, 0, {0}, {1, 2, 3, 4}},
      {"whole list", 0, 4, {0, 1, 2, 3, 4}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TypeParam::Release(&this->list_);
    TypeParam::Release(&this->other_);
    this->Fill(&this->list_, {0, 1, 2, 3, 4});
    Iterator start(&this->list_), end(&this->list_);
    for (int i = 0; i < c.start; ++i) start.forward();
    for (int i = 0; i < c.end; ++i) end.forward();
    // The destination has to be empty, hence the release of other_ at the top of the loop.
    this->other_.assign_to_sublist(&start, &end);
    EXPECT_EQ(this->Values(&this->other_), c.taken);
    EXPECT_EQ(this->Values(&this->list_), c.left);
    if (!c.left.empty()) {
      // The start iterator stays at the gap and moves on to what followed.
      EXPECT_TRUE(start.current_extracted());
      // The index wraps for a sublist at the end: start 2 with two elements left gives 0, so
      // forward() returns to the first element. In the middle case 1 % 2 gives index 1, the value
      // 4.
      EXPECT_EQ(start.forward()->value, c.left[c.start % c.left.size()]);
    }
  }
}

TYPED_TEST(ListTest, AddToEndFromAnyPosition) {
  using Element = typename TestFixture::Element;
  using Iterator = typename TestFixture::Iterator;
  this->Fill(&this->list_, {1, 2, 3});
  Iterator it(&this->list_);
  it.forward();  // at 2: neither first nor last
  it.add_to_end(new Element(4));
  // add_to_end leaves the iterator on its element, wherever that element stands in the list.
  EXPECT_EQ(it.data()->value, 2);
  it.move_to_first();
  it.add_to_end(new Element(5));
  EXPECT_EQ(it.data()->value, 1);
  it.move_to_last();
  it.add_to_end(new Element(6));
  // The iterator was on the last element and stays on 5, which is no longer the last.
  EXPECT_EQ(it.data()->value, 5);
  EXPECT_EQ(this->Values(&this->list_), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

// A suite whose name ends in DeathTest is run by GoogleTest ahead of the ordinary suites; the
// fixture itself is inherited unchanged.
template <typename Kind>
class ListDeathTest : public ListTest<Kind> {};
TYPED_TEST_SUITE(ListDeathTest, ListKinds);

TYPED_TEST(ListDeathTest, MisuseStopsWithALocatedMessage) {
  using Iterator = typename TestFixture::Iterator;
  const std::string prefix = TypeParam::kPrefix;
  this->Fill(&this->list_, {1, 2, 3});
  this->Fill(&this->other_, {4});
  Iterator a(&this->list_), b(&this->list_);
  b.forward();
  // The statement runs in a child process, so extracting there leaves the lists and both iterators
  // of this process intact for the checks below.
  EXPECT_DEATH(
      {
        a.extract();
        a.exchange(&b);
      },
      prefix + "_ITERATOR.exchange:Error:Can't exchange deleted elements of lists");
  // other_ holds the element 4, which is enough to refuse the sublist.
  EXPECT_DEATH(this->other_.assign_to_sublist(&a, &b),
               prefix +
                   ".assign_to_sublist:Error:Destination list must be empty before "
                   "extracting a sublist");
  EXPECT_DEATH(
      {
        // c still points at an element that has left the list.
        Iterator c(&this->list_);
        c.move_to_last();
        Iterator remover(&this->list_);
        remover.move_to_last();
        remover.extract();
        typename TypeParam::List empty;
        empty.assign_to_sublist(&a, &c);
      },
      prefix + "_ITERATOR.extract_sublist:Error:Can't find sublist end point in original list");
}

TEST(ElistTest, OwnsElementsAndCopiesWithoutLinks) {
  live_elements = 0;
  {
    ELIST<SingleElement> list;
    ELIST_ITERATOR<SingleElement> it(&list);
    it.add_to_end(new SingleElement(1));
    it.add_to_end(new SingleElement(2));
    ELIST<SingleElement> copy;
    // The copier copies whole elements, link base included, yet the new list must form its own
    // chain. Two originals and two copies make four live elements.
    copy.deep_copy(&list, [](const SingleElement* e) { return new SingleElement(*e); });
    EXPECT_EQ(live_elements, 4);
    EXPECT_EQ(copy.length(), 2);
    EXPECT_EQ(copy.last()->value, 2);
    ELIST<SingleElement> moved(std::move(copy));
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(moved.length(), 2);
  }
  // The inner scope has ended, so the destructors of all three lists have run before the count is
  // read.
  EXPECT_EQ(live_elements, 0);
}

TEST(Elist2Test, WalksBackwards) {
  live_elements = 0;
  ELIST2<DoubleElement> list;
  ELIST2_ITERATOR<DoubleElement> it(&list);
  for (int v : {1, 2, 3, 4}) it.add_to_end(new DoubleElement(v));
  std::vector<int> values;
  it.move_to_last();
  for (it.mark_cycle_pt(); !it.cycled_list(); it.backward()) {
    values.push_back(it.data()->value);
    // After 3 is extracted, backward() has to continue from the gap to 2.
    if (it.data()->value == 3) delete it.extract();
  }
  EXPECT_EQ(values, (std::vector<int>{4, 3, 2, 1}));
  it.move_to_first();
  // The list is now 1, 2, 4; two steps back from 1 pass 4 and reach 2.
  EXPECT_EQ(it.data_relative(-2)->value, 2);
  EXPECT_EQ(it.data_relative(-1)->value, 4);
  EXPECT_EQ(it.backward()->value, 4);
  EXPECT_EQ(it.backward()->value, 2);
  // The list is still in scope here, so it must be cleared before the count can be zero.
  list.clear();
  EXPECT_EQ(live_elements, 0);
}

TEST(ClistTest, SharesElementsBetweenLists) {
  live_elements = 0;
  // The element lives on the stack, so a list that deleted it would free memory that did not come
  // from new.
  PlainElement shared(5);
  CLIST<PlainElement> first, second;
  CLIST_ITERATOR<PlainElement> a(&first), b(&second);
  a.add_to_end(&shared);
  b.add_to_end(&shared);
  b.add_to_end(&shared);  // twice in one list is allowed
  EXPECT_EQ(first.length(), 1);
  EXPECT_EQ(second.length(), 2);
  CLIST<PlainElement> copy;
  // Only the references are copied: the new list has two entries for the one object and keeps them
  // when the source is cleared.
  copy.shallow_copy(&second);
  first.shallow_clear();
  second.shallow_clear();
  EXPECT_EQ(copy.length(), 2);
  EXPECT_EQ(copy.first(), &shared);
  EXPECT_EQ(live_elements, 1);  // clearing never deletes the elements
}

}  // namespace
}  // namespace vellacore
