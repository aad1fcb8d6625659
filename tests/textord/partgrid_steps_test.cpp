// The partition grid steps: tabs, margins, splitting across column gaps, merging within
// columns, speck adoption, rule partitions and underlines, untyped removal, partner links
// and their simplification, captions, kind smoothing, blob retyping and mirroring.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "partgrid_fixture.h"
#include "textord/tabfind.h"

namespace vellacore {
namespace {

using PartitionSteps = PartitionPage;

// Builds small pages by hand from text lines, rules, images and loose blobs, runs one or a few
// grid steps on them, and checks the boxes, types, blob owners and partner links that result.
// Steps that depend on columns take a vector of column sets, and an empty vector stands for a page
// without a layout. Merging, dropping and deleting free partitions while the tests still hold raw
// pointers, so after such a step a pointer may be read only if its partition must have survived. A
// partition whose box is changed by hand has to leave the grid first and be inserted again
// afterwards.
TEST_F(PartitionSteps, AllPartitionsComeTopRowFirst) {
  ColPartition* low_right = Line(900, 1500, 100);
  ColPartition* low_left = Line(100, 700, 100);
  ColPartition* high = Line(100, 700, 900);
  // The lines were inserted in the reverse of this order. Bottom 900 comes before bottom 100, and
  // within the lower row left edge 100 comes before 900.
  std::vector<ColPartition*> expected = {high, low_left, low_right};
  EXPECT_EQ(grid_.AllPartitions(), expected);
  grid_.RemovePartition(low_left);
  // Removal only takes the partition out of the grid and does not delete it, so the pointer is
  // handed to loose_.
  loose_.push_back(low_left);
  expected = {high, low_right};
  EXPECT_EQ(grid_.AllPartitions(), expected);
}

TEST_F(PartitionSteps, AttachTabsTakesTabsOutsideTheBox) {
  TabFind tabs(kGridSize, IPOINT(0, 0), IPOINT(kWidth, kHeight), nullptr, 0, 1, kResolution);
  TabStopLine_IT it(tabs.vectors());
  // This tab is 10 pixels left of the first line's edge at 100, and the right tab below is 20
  // pixels right of its edge at 700.
  it.add_to_end(new TabStopLine(IPOINT(90, 0), IPOINT(90, 1000), TAB_LEFT_ALIGNED, 90));
  it.add_to_end(new TabStopLine(IPOINT(720, 0), IPOINT(720, 1000), TAB_RIGHT_ALIGNED, 720));
  // A left tab through the middle of the second line must not be taken as its left key.
  it.add_to_end(new TabStopLine(IPOINT(1000, 0), IPOINT(1000, 1000), TAB_LEFT_ALIGNED, 1000));
  tabs.AddColumnWidth(32, 32);  // Common widths: 620..679 pixels.
  ColPartition* line = Line(100, 700, 300);
  ColPartition* crossed = Line(900, 1500, 300);
  grid_.AttachTabs(tabs);
  EXPECT_TRUE(line->left_key_tab());
  EXPECT_EQ(line->left_key(), 90);
  EXPECT_TRUE(line->right_key_tab());
  EXPECT_EQ(line->right_key(), 720);
  // The width that counts runs from key to key: 720 - 90 = 630 lies within 620..679, while the box
  // itself is only 600 wide and would miss the range.
  EXPECT_TRUE(line->good_width());
  EXPECT_TRUE(crossed->IsWellFormed());
  // The tab at 1000 lies inside the box 900..1500. Taking it as the left key would put the key to
  // the right of the line's own left edge.
  EXPECT_FALSE(crossed->left_key_tab());
  EXPECT_FALSE(crossed->good_width());
}

TEST_F(PartitionSteps, MarginsStopAtNeighboursOrColumnEdges) {
  ColPartitionSet* columns = Columns({{100, 800}, {900, 1600}});
  ColPartition* left = Line(120, 300, 300);
  // The 5 pixel offset still leaves 15 of the 20 pixels of height shared with the line at 300, so
  // the two count as neighbours.
  ColPartition* middle = Line(400, 600, 305);
  ColPartition* lone = Line(950, 1500, 300);
  // A neighbour overlapping only a sliver of the height does not count.
  Line(660, 700, 322);
  grid_.MeasureMargins(EveryRow(columns));
  // A neighbour gives its facing edge exactly, here the right edge 300 of left. A column edge is
  // widened by 20, so the right margin is 800 + 20 = 820. The line at 660 shares only 322..325
  // with this one and would otherwise have stopped the margin there.
  EXPECT_EQ(middle->left_margin(), 300);
  EXPECT_EQ(middle->right_margin(), 820);
  EXPECT_EQ(left->left_margin(), 80);
  EXPECT_EQ(left->right_margin(), 400);
  // Both sides end at the column 900..1600 widened by 20. The line ending at 600 is not reached,
  // because the column edge comes first.
  EXPECT_EQ(lone->left_margin(), 880);
  EXPECT_EQ(lone->right_margin(), 1620);
  // Without a layout the page edges bound the search.
  grid_.MeasureMargins(std::vector<ColPartitionSet*>());
  // With no column edge at 900 in the way, the search runs on to the right edge of middle. The
  // page edge gets the same 20 pixels of widening as a column edge.
  EXPECT_EQ(lone->left_margin(), 600);
  EXPECT_EQ(lone->right_margin(), kWidth + 20);
}

TEST_F(PartitionSteps, SplitAcrossAnEmptyGapOnly) {
  ColPartitionSet* columns = Columns({{100, 800}, {900, 1600}});
  BBGrid<BLOBNBOX> blobs(kGridSize, IPOINT(0, 0), IPOINT(kWidth, kHeight));
  // Two lines running across the gap: the lower one has a blob in the gap.
  ColPartition* clear = new ColPartition(REGION_TEXT, IPOINT(0, 1));
  ColPartition* blocked = new ColPartition(REGION_TEXT, IPOINT(0, 1));
  // Both lines hold six blobs and reach from 150 to 1580, so length does not tell them apart. What
  // matters is the blob at 835..865, which lies in the gap 800..900 between the columns.
  for (int x : {150, 400, 760, 920, 1200, 1550}) clear->AddBox(Blob(x, 600, x + 30, 620));
  for (int x : {150, 400, 760, 835, 920, 1550}) blocked->AddBox(Blob(x, 300, x + 30, 320));
  for (ColPartition* part : {clear, blocked}) {
    part->set_left_margin(0);
    part->set_right_margin(kWidth);
    // The step receives the blobs in a grid of their own, so each blob has to be entered there as
    // well as in its partition.
    for (BLOBNBOX* blob : part->boxes()) blobs.InsertBBox(true, true, blob);
    grid_.InsertPartition(part);
  }
  grid_.SplitAcrossGaps(EveryRow(columns), blobs);
  std::vector<ColPartition*> parts = grid_.AllPartitions();
  // Two lines become three partitions. This has to be an ASSERT, because the checks below index up
  // to parts[2].
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0], clear);
  // The original partition keeps the left half, whose last blob is 760..790. A new partition takes
  // the blobs from 920 on.
  EXPECT_EQ(clear->bounding_box(), TBOX(150, 600, 790, 620));
  EXPECT_EQ(parts[1]->bounding_box(), TBOX(920, 600, 1580, 620));
  // The blobs that moved must name the new partition as owner, or they would still point at the
  // left half.
  EXPECT_EQ(parts[1]->boxes().front()->owner(), parts[1]);
  EXPECT_EQ(parts[2], blocked);
  EXPECT_EQ(blocked->boxes().size(), 6u);
}

TEST_F(PartitionSteps, MergeWithinAColumnOnly) {
  ColPartitionSet* columns = Columns({{100, 800}, {900, 1600}});
  ColPartition* a = Line(120, 300, 600);
  ColPartition* b = Line(310, 500, 602);    // Same line, 10 pixels on.
  ColPartition* far = Line(600, 780, 600);  // Same line, gap of 100 > median height.
  ColPartition* other_line = Line(120, 400, 560);
  ColPartition* next_column = Line(920, 1200, 600);
  // Only a and b join: they are 10 pixels apart and overlap in height. The line at 560 ends at
  // 580, below both, and next_column lies beyond the column edge at 800.
  grid_.MergeWithinColumns(EveryRow(columns));
  std::vector<ColPartition*> parts = grid_.AllPartitions();
  EXPECT_EQ(parts.size(), 4u);
  EXPECT_NE(std::find(parts.begin(), parts.end(), a), parts.end());
  // The merged box is the union of 600..620 and 602..622 in height, and of 120..300 and 310..500
  // in width.
  EXPECT_EQ(a->bounding_box(), TBOX(120, 600, 500, 622));
  // The blobs taken over from b must name a as owner, since b no longer exists.
  for (const BLOBNBOX* blob : a->boxes()) EXPECT_EQ(blob->owner(), a);
  EXPECT_EQ(far->bounding_box().left(), 600);
  EXPECT_EQ(other_line->bounding_box().top(), 580);
  EXPECT_EQ(next_column->bounding_box().left(), 920);
  (void)b;  // Deleted by the merge.
}

TEST_F(PartitionSteps, MergeRefusesUnequalKinds) {
  ColPartition* a = Line(120, 300, 600);
  ColPartition* b = Line(310, 500, 600);
  // The gap is 10 pixels, the same as in the pair that merges in the test above, so only the
  // difference in type can keep these two apart.
  a->set_type(PT_HEADING_TEXT);
  b->set_type(PT_FLOWING_TEXT);
  ColPartition* c = Line(120, 300, 300);
  // Here the types are left alone and the region types differ, which must prevent the merge as
  // well.
  ColPartition* d = Line(310, 500, 300, REGION_VERT_TEXT);
  grid_.MergeWithinColumns(std::vector<ColPartitionSet*>());
  EXPECT_EQ(grid_.AllPartitions().size(), 4u);
  EXPECT_EQ(a->bounding_box().right(), 300);
  EXPECT_EQ(c->bounding_box().right(), 300);
  (void)b;
  (void)d;
}

TEST(PartitionSpecks, SpeckJustBelowALineIsAdoptedOthersDeleted) {
  ColPartitionGrid grid(40, IPOINT(0, 0), IPOINT(1700, 1200));
  TO_BLOCK block;
  ColPartition* line = new ColPartition(REGION_TEXT, IPOINT(0, 1));
  BLOBNBOX_IT it(&block.blobs);
  for (int x = 100; x < 700; x += 40) {
    auto* blob = new BLOBNBOX(TBOX(x, 600, x + 30, 620));
    it.add_to_end(blob);
    // Each blob sits in the block's list and in the partition at once. The partition is not made
    // the owner of the memory, so the block frees the blobs.
    line->AddBox(blob);
  }
  line->set_flow(FLOW_STRONG_CHAIN);
  grid.InsertPartition(line);
  BLOBNBOX_IT speck_it(&block.noise_blobs);
  auto* below = new BLOBNBOX(TBOX(300, 592, 304, 596));  // 4 pixels under the line.
  auto* lost = new BLOBNBOX(TBOX(300, 540, 304, 544));   // 56 pixels under it.
  auto* stray = new BLOBNBOX(TBOX(1300, 900, 1304, 904));
  speck_it.add_to_end(below);
  speck_it.add_to_end(lost);
  speck_it.add_to_end(stray);
  grid.AdoptSpecks(&block);
  // An adopted speck takes its owner, region type and flow from the line, and the line's bottom
  // moves from 600 down to 592 to take it in.
  EXPECT_EQ(below->owner(), line);
  EXPECT_EQ(below->region_type(), REGION_TEXT);
  EXPECT_EQ(below->flow(), FLOW_STRONG_CHAIN);
  EXPECT_EQ(line->bounding_box().bottom(), 592);
  // Only the adopted speck is left in the block.
  ASSERT_EQ(block.noise_blobs.length(), 1);
  EXPECT_EQ(block.noise_blobs.first(), below);
  // The grid still finds the grown partition from the cell of its new box.
  EXPECT_EQ(grid.AllPartitions(), std::vector<ColPartition*>{line});
  // DeleteParts clears the owner of the blobs it lets go, so it has to run while the block and its
  // blobs are alive. At the end of the scope the block is destroyed before the grid.
  grid.DeleteParts();
}

TEST_F(PartitionSteps, RuleUnderTextDisappearsButStaysInATable) {
  // Horizontal rules are stored with x and y exchanged.
  TabStopLine_LIST hlines;
  TabStopLine_IT it(&hlines);
  // Read with the axes exchanged, this is a rule at y = 598 from x = 100 to 700, just under the
  // text whose bottom is 600. The next one lies the same way under the table line at 300.
  it.add_to_end(new TabStopLine(IPOINT(598, 100), IPOINT(598, 700), TAB_SEPARATOR, 0));
  it.add_to_end(new TabStopLine(IPOINT(298, 100), IPOINT(298, 700), TAB_SEPARATOR, 0));
  // This rule at y = 900 from x = 900 to 1500 lies wholly inside the image box 880..1550 by
  // 850..1000.
  it.add_to_end(new TabStopLine(IPOINT(900, 900), IPOINT(900, 1500), TAB_SEPARATOR, 0));
  // A piece of the first rule found again makes no second partition.
  it.add_to_end(new TabStopLine(IPOINT(598, 200), IPOINT(598, 500), TAB_SEPARATOR, 0));
  ColPartition* text = Line(120, 680, 600);
  ColPartition* table = Line(120, 680, 300);
  ColPartition* image = ColPartition::FakePartition(TBOX(880, 850, 1550, 1000), PT_UNKNOWN,
                                                    REGION_RECT_IMAGE, FLOW_NONE);
  grid_.InsertPartition(image);
  grid_.AddRuleLines(&hlines, true);
  // The rule over the image was not made.
  auto rules = [this]() {
    std::vector<ColPartition*> found;
    for (ColPartition* part : grid_.AllPartitions()) {
      if (part->region_type() == REGION_HLINE) found.push_back(part);
    }
    return found;
  };
  std::vector<ColPartition*> made = rules();
  ASSERT_EQ(made.size(), 2u);
  // The box has the normal axis order again and reaches one pixel to each side of the rule: 598
  // becomes 597..599.
  EXPECT_EQ(made[0]->bounding_box(), TBOX(100, 597, 700, 599));
  EXPECT_EQ(made[0]->type(), PT_HORZ_LINE);
  grid_.AssignKinds(kResolution, std::vector<ColPartitionSet*>());
  EXPECT_EQ(text->type(), PT_FLOWING_TEXT);
  // The table type is set after AssignKinds, so that the assignment cannot overwrite it, and
  // before DropUnderlines, which has to see it.
  table->set_type(PT_TABLE);
  grid_.DropUnderlines(&hlines);
  // The list is collected anew because the old one still holds a pointer to the rule that was
  // dropped.
  made = rules();
  // Both rules lie equally close under a line of the same width. The type of that line alone
  // decides: the one under flowing text goes, the one under the table stays.
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0]->bounding_box().bottom(), 297);
}

TEST_F(PartitionSteps, DropUntypedAndDeletePartsNeverAbort) {
  TO_BLOCK block;
  // Specks far below the text size (a quarter of the grid size high).
  ColPartition* unknown = new ColPartition(REGION_UNKNOWN, IPOINT(0, 1));
  for (int x = 120; x < 400; x += 40) unknown->AddBox(Blob(x, 600, x + 10, 610));
  unknown->set_left_margin(90);
  unknown->set_right_margin(430);
  unknown->RecomputeExtent();
  grid_.InsertPartition(unknown);
  BLOBNBOX* unknown_blob = unknown->boxes().front();
  ColPartition* text = Line(120, 400, 300);
  // A blob-less text partition and one whose list holds a blob owned elsewhere.
  ColPartition* empty = new ColPartition(REGION_UNKNOWN, IPOINT(0, 1));
  empty->set_left_margin(500);
  empty->set_right_margin(600);
  empty->RecomputeExtent();
  grid_.InsertPartition(empty);
  BLOBNBOX_IT speck_it(&block.noise_blobs);
  speck_it.add_to_end(new BLOBNBOX(TBOX(10, 10, 12, 12)));
  BLOBNBOX* kept = new BLOBNBOX(TBOX(20, 10, 22, 12));
  speck_it.add_to_end(kept);
  // The block frees the specks in its list, so text only borrows this one.
  grid_.RemovePartition(text);  // Its box grows: it must enter the grid again.
  text->AddBox(kept);
  grid_.InsertPartition(text);
  grid_.DropUntyped(&block);
  EXPECT_EQ(grid_.AllPartitions(), std::vector<ColPartition*>{text});
  // The partition is deleted but its blobs are not, and their owner is cleared so that they do not
  // point at freed memory.
  EXPECT_EQ(unknown_blob->owner(), nullptr);
  // The speck without an owner is deleted from the block's list. The one held by text survives,
  // although it is just as small.
  ASSERT_EQ(block.noise_blobs.length(), 1);
  EXPECT_EQ(block.noise_blobs.first(), kept);
  // The block is local to this test while grid_ belongs to the fixture, so text gives the borrowed
  // speck back. Its box shrinks, hence the removal and new insertion around the change.
  grid_.RemovePartition(text);
  text->RemoveBox(kept);
  grid_.InsertPartition(text);
  // An owning partition deletes its own blobs but not a foreign one.
  ColPartition* image = new ColPartition(REGION_RECT_IMAGE, IPOINT(0, 1));
  image->set_owns_blobs(true);
  image->AddBox(new BLOBNBOX(TBOX(900, 900, 1000, 1000)));
  grid_.InsertPartition(image);
  // A blob that another partition took over stays alive and is reported.
  BLOBNBOX* shared = Blob(1300, 100, 1310, 110);
  ColPartition thief(REGION_RECT_IMAGE, IPOINT(0, 1));
  thief.set_owns_blobs(true);
  ASSERT_TRUE(thief.AddBox(shared));
  // The owner is changed behind the partition's back: thief still lists the blob and is set to own
  // its blobs, yet the blob names text.
  shared->set_owner(text);
  testing::internal::CaptureStderr();
  // The failed ownership check is only reported on stderr and the program goes on. The blob is
  // left alone with its owner unchanged, and the list of thief is emptied all the same.
  thief.DeleteBoxes();
  std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("blob->owner() == nullptr || blob->owner() == this"), std::string::npos);
  EXPECT_EQ(shared->owner(), text);
  EXPECT_TRUE(thief.boxes().empty());
  // The blob was never in the list of text, so the owner set by hand is also cleared by hand
  // before text is deleted.
  shared->set_owner(nullptr);
  BLOBNBOX* foreign = text->boxes().front();
  grid_.DeleteParts();
  EXPECT_TRUE(grid_.AllPartitions().empty());
  // Reading this blob is valid only because text does not own its blobs: DeleteParts drops the
  // partition and clears the owner, but leaves the blob alive.
  EXPECT_EQ(foreign->owner(), nullptr);
}

// Three lines of one column, a narrower line beside the middle one, and a page-wide title.

TEST_F(PartitionSteps, DropUntypedKeepsTextSizedBlobsAsText) {
  // Lone partitions of unknown type: a page number of text-sized digits, a formula piece of
  // a few letters, and blobs far too small or far too tall for text.
  struct Case {
    int height;
    int blobs;
    bool kept;
  };
  // Heights 20 and 19 stand on either side of the lower limit, and 130 is above the upper one. The
  // first case shows that a single blob is enough when its height fits.
  const Case cases[] = {{30, 1, true}, {20, 4, true}, {19, 2, false}, {130, 1, false}};
  std::vector<ColPartition*> parts;
  int y = 100;
  for (const Case& c : cases) {
    auto* part = new ColPartition(REGION_UNKNOWN, IPOINT(0, 1));
    for (int i = 0; i < c.blobs; ++i) part->AddBox(Blob(800 + 25 * i, y, 820 + 25 * i, y + c.height));
    part->set_left_margin(700);
    part->set_right_margin(1000);
    part->RecomputeExtent();
    grid_.InsertPartition(part);
    parts.push_back(part);
    // A step of 200 exceeds the tallest blob, 130, so the cases cannot overlap one another.
    y += 200;
  }
  BLOBNBOX* lone_digit = parts[0]->boxes().front();
  // A null block is accepted: there is then no speck list to clear. The partitions of the rejected
  // cases are deleted here, so their entries in parts must not be read afterwards.
  grid_.DropUntyped(nullptr);
  std::vector<ColPartition*> expected;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (cases[i].kept) expected.push_back(parts[i]);
  }
  std::vector<ColPartition*> left = grid_.AllPartitions();
  // AllPartitions runs from the top down while the cases were added from the bottom up. Sorting
  // both lists by address compares them as sets.
  std::sort(left.begin(), left.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  // A kept partition does not stay unknown: it and its blobs become text.
  EXPECT_EQ(parts[0]->region_type(), REGION_TEXT);
  EXPECT_TRUE(BlockKindIsText(parts[0]->type()));
  EXPECT_EQ(lone_digit->region_type(), REGION_TEXT);
  EXPECT_EQ(lone_digit->owner(), parts[0]);
}
TEST_F(PartitionSteps, LinesLinkAndSimplifyToMutualSingleLinks) {
  ColPartition* title = Line(100, 1600, 900);
  ColPartition* first = Line(100, 700, 700);
  ColPartition* second = Line(100, 700, 660);
  ColPartition* third = Line(100, 700, 620);
  ColPartition* noise = Line(1000, 1040, 660);
  noise->set_type(PT_NOISE);
  for (ColPartition* part : {title, first, second, third}) part->set_type(PT_FLOWING_TEXT);
  grid_.LinkLines();
  EXPECT_EQ(first->SingletonPartner(false), second);
  EXPECT_EQ(second->SingletonPartner(false), third);
  EXPECT_EQ(third->SingletonPartner(true), second);
  // The noise line shares its row with second and lies under the page-wide title, but its type
  // keeps it out of the linking.
  EXPECT_TRUE(noise->upper_partners().empty() && noise->lower_partners().empty());
  // The title is too far above for a matching partner: none.
  EXPECT_EQ(first->SingletonPartner(true), nullptr);
  // Extra links make a fork that simplification must undo.
  first->AddPartner(false, third);
  // This heading overlaps second in both directions. With the links added here, first has three
  // lower partners, second, third and side, and third has three upper ones.
  ColPartition* side = Line(300, 500, 655);
  side->set_type(PT_HEADING_TEXT);
  first->AddPartner(false, side);
  side->AddPartner(false, third);
  grid_.SimplifyLinks();
  for (ColPartition* part : grid_.AllPartitions()) {
    SCOPED_TRACE(part->bounding_box().bottom());
    EXPECT_LE(part->upper_partners().size(), 1u);
    EXPECT_LE(part->lower_partners().size(), 1u);
    ColPartition* up = part->SingletonPartner(true);
    if (up != nullptr) {
      // One link on each side is not enough. The upper partner must also name this line as its
      // only lower partner, or following the chain down and up would give different paths.
      EXPECT_EQ(up->SingletonPartner(false), part);
    }
  }
  // Of the three candidates, the nearest line of the same type wins on both ends.
  EXPECT_EQ(first->SingletonPartner(false), second);
  EXPECT_EQ(third->SingletonPartner(true), second);
}

TEST_F(PartitionSteps, RuleBetweenColumnsKeepsNoLinks) {
  ColPartition* left_top = Line(100, 700, 700);
  ColPartition* left = Line(100, 700, 660);
  ColPartition* right = Line(900, 1500, 660);
  TabStopLine_LIST vlines;
  TabStopLine_IT it(&vlines);
  // Vertical rules keep the normal axis order: x = 800, from y = 400 to 900. The rule passes
  // beside all three lines, in the gap between the columns.
  it.add_to_end(new TabStopLine(IPOINT(800, 400), IPOINT(800, 900), TAB_SEPARATOR, 0));
  grid_.AddRuleLines(&vlines, false);
  grid_.AssignKinds(kResolution, EveryRow(Columns({{100, 700}, {900, 1500}})));
  ColPartition* rule = nullptr;
  for (ColPartition* part : grid_.AllPartitions()) {
    if (part->region_type() == REGION_VLINE) rule = part;
  }
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->type(), PT_VERT_LINE);
  grid_.LinkLines();
  grid_.SimplifyLinks();
  EXPECT_TRUE(rule->upper_partners().empty());
  EXPECT_TRUE(rule->lower_partners().empty());
  EXPECT_EQ(left->SingletonPartner(true), left_top);
  // No other line stands in the right column, so this one stays without partners instead of
  // linking across the rule.
  EXPECT_TRUE(right->upper_partners().empty());
  EXPECT_TRUE(right->lower_partners().empty());
}

TEST_F(PartitionSteps, CaptionUnderAnImageIsTypedCaption) {
  ColPartition* image = ColPartition::FakePartition(TBOX(100, 700, 700, 1100), PT_FLOWING_IMAGE,
                                                    REGION_RECT_IMAGE, FLOW_NONE);
  grid_.InsertPartition(image);
  ColPartition* caption1 = Line(150, 650, 670);
  ColPartition* caption2 = Line(150, 500, 640);
  // A wide gap, then body text.
  ColPartition* body1 = Line(100, 700, 540);
  ColPartition* body2 = Line(100, 700, 510);
  ColPartition* body3 = Line(100, 700, 480);
  for (ColPartition* part : {caption1, caption2, body1, body2, body3}) {
    part->set_type(PT_FLOWING_TEXT);
  }
  // The chain is linked by hand and LinkLines is not called, so the result depends only on how
  // MarkCaptions follows the links down from the image.
  image->AddPartner(false, caption1);
  caption1->AddPartner(false, caption2);
  caption2->AddPartner(false, body1);
  body1->AddPartner(false, body2);
  body2->AddPartner(false, body3);
  grid_.MarkCaptions();
  // The gaps from the image to caption1 and on to caption2 are 10 pixels each. The next one, from
  // 640 down to 560, is 80, and the caption ends there.
  EXPECT_EQ(caption1->type(), PT_CAPTION_TEXT);
  EXPECT_EQ(caption2->type(), PT_CAPTION_TEXT);
  EXPECT_EQ(caption1->boxes().front()->region_type(), REGION_TEXT);
  EXPECT_EQ(body1->type(), PT_FLOWING_TEXT);
  EXPECT_EQ(body3->type(), PT_FLOWING_TEXT);
  EXPECT_EQ(image->type(), PT_FLOWING_IMAGE);
}

TEST_F(PartitionSteps, TextWiderThanTheImageOrALongRunIsNoCaption) {
  ColPartition* image = ColPartition::FakePartition(TBOX(100, 700, 700, 1100), PT_FLOWING_IMAGE,
                                                    REGION_RECT_IMAGE, FLOW_NONE);
  grid_.InsertPartition(image);
  // The line is as close to the image as a true caption, 10 pixels, but reaches 50 pixels beyond
  // it on both sides.
  ColPartition* wide = Line(50, 750, 670);
  wide->set_type(PT_FLOWING_TEXT);
  image->AddPartner(false, wide);
  // Above the image: a run of nine evenly spaced lines.
  std::vector<ColPartition*> run;
  for (int i = 0; i < 9; ++i) {
    // These lines fit within the image's width and follow each other with gaps of 10 pixels, so
    // neither width nor a wide gap rules them out. Only the length of the run does.
    run.push_back(Line(150, 650, 1120 + 30 * i));
    run.back()->set_type(PT_FLOWING_TEXT);
    if (i == 0) {
      image->AddPartner(true, run[0]);
    } else {
      run[i - 1]->AddPartner(true, run[i]);
    }
  }
  grid_.MarkCaptions();
  EXPECT_EQ(wide->type(), PT_FLOWING_TEXT);
  for (ColPartition* part : run) EXPECT_EQ(part->type(), PT_FLOWING_TEXT);
}

// Flowing, heading, flowing lines chained by single partners (bottom first), then a caption.
TEST_F(PartitionSteps, SmoothKindsFollowsSingleLinks) {
  auto chain = [this](int x, const std::vector<BlockKind>& kinds) {
    std::vector<ColPartition*> lines;
    for (size_t i = 0; i < kinds.size(); ++i) {
      // Index 0 is the top line, at 700, and each further line lies 40 lower. Every line is
      // therefore the lower partner of the one before it.
      lines.push_back(Line(x, x + 600, 700 - 40 * static_cast<int>(i)));
      lines.back()->set_type(kinds[i]);
      if (i > 0) lines[i - 1]->AddPartner(false, lines[i]);
    }
    return lines;
  };
  std::vector<ColPartition*> clean =
      chain(100, {PT_FLOWING_TEXT, PT_HEADING_TEXT, PT_FLOWING_TEXT, PT_CAPTION_TEXT});
  std::vector<ColPartition*> forked =
      chain(900, {PT_FLOWING_TEXT, PT_HEADING_TEXT, PT_FLOWING_TEXT});
  // A second upper partner of the last line breaks the single-link chain.
  ColPartition* extra = Line(900, 1500, 900);
  extra->set_type(PT_HEADING_TEXT);
  // The heading forked[1] still has one partner on each side, but its lower partner now has two
  // upper ones, so that link is no longer single from both ends.
  forked[2]->AddPartner(true, extra);
  grid_.SmoothKinds();
  // The heading between two flowing lines takes their type, which also lets its links to both
  // survive. The caption at the end of the same chain keeps its type.
  EXPECT_EQ(clean[1]->type(), PT_FLOWING_TEXT);
  EXPECT_EQ(clean[3]->type(), PT_CAPTION_TEXT);
  EXPECT_EQ(clean[0]->SingletonPartner(false), clean[1]);
  EXPECT_EQ(clean[1]->SingletonPartner(false), clean[2]);
  // The caption is a block of its own: its link is cut.
  EXPECT_TRUE(clean[2]->lower_partners().empty());
  EXPECT_TRUE(clean[3]->upper_partners().empty());
  // Without a clean chain the heading is not smoothed, and links between unequal types are then
  // cut on both sides.
  EXPECT_EQ(forked[1]->type(), PT_HEADING_TEXT);
  EXPECT_TRUE(forked[1]->upper_partners().empty());
  EXPECT_TRUE(forked[1]->lower_partners().empty());
}

TEST_F(PartitionSteps, ReTypeBlobsMovesImageBlobsAndTypesTheRest) {
  BLOBNBOX_LIST image_blobs;
  ColPartition* image = new ColPartition(REGION_POLY_IMAGE, IPOINT(0, 1));
  image->set_owns_blobs(true);
  BLOBNBOX* photo = new BLOBNBOX(TBOX(900, 600, 1200, 900));
  image->AddBox(photo);
  image->set_flow(FLOW_NONTEXT);
  grid_.InsertPartition(image);
  ColPartition* text = Line(100, 700, 600);
  text->set_flow(FLOW_STRONG_CHAIN);
  grid_.ReTypeBlobs(&image_blobs);
  ASSERT_EQ(image_blobs.length(), 1);
  EXPECT_EQ(image_blobs.first(), photo);
  // The partition must give up ownership along with the blob. Otherwise both it and the image list
  // would free the photo.
  EXPECT_FALSE(image->owns_blobs());
  // The flow was set on the partition only, so finding it on a blob shows that ReTypeBlobs passes
  // it down.
  EXPECT_EQ(text->boxes().back()->flow(), FLOW_STRONG_CHAIN);
  EXPECT_EQ(text->boxes().back()->region_type(), REGION_TEXT);
  // The partition leaves the grid before it is deleted, so that grid_ keeps no pointer to freed
  // memory. Both happen before image_blobs is destroyed at the end of the test.
  grid_.RemovePartition(image);
  delete image;  // The image list owns the blob now.
}

TEST_F(PartitionSteps, ReflectInYAxisMirrorsGridAndPartitions) {
  ColPartition* part = Line(100, 400, 600);
  for (BLOBNBOX* blob : part->boxes()) {
    TBOX box = blob->bounding_box();
    // Mirroring negates x and therefore swaps the sides: a box from 100 to 130 becomes -130 to
    // -100. The blobs are turned here, before the grid and its partitions are.
    blob->set_bounding_box(TBOX(-box.right(), box.bottom(), -box.left(), box.top()));
  }
  grid_.ReflectInYAxis();
  // The grid's corners swap in the same way: the page 0..kWidth becomes -kWidth..0, while the
  // heights stay.
  EXPECT_EQ(grid_.bleft(), IPOINT(-kWidth, 0));
  EXPECT_EQ(grid_.tright(), IPOINT(0, kHeight));
  EXPECT_EQ(part->bounding_box(), TBOX(-400, 600, -100, 620));
  GridSearch<ColPartition> search(&grid_);
  // The small rectangle lies inside the mirrored box near its left end. Finding the partition
  // there shows that it was entered in the cells of its new position, not merely given a new box.
  search.StartRectSearch(TBOX(-390, 605, -380, 610));
  EXPECT_EQ(search.NextRectSearch(), part);
}

}  // namespace
}  // namespace vellacore
