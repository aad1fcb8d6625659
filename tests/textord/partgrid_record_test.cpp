// The column partition record: extent and medians, legality, kinds from the column layout,
// splitting, merging, partners, blob typing and the print form.
#include <gtest/gtest.h>

#include <string>

#include "partgrid_fixture.h"

namespace vellacore {
namespace {

using PartitionRecord = PartitionPage;

// The three small blobs have an area of 100 each and the big one 1600, so the halfway mark, 950 of
// 1900, falls within the big blob. The expected medians are therefore its own edges. A median by
// count would give a top of 110 instead of 130.
TEST_F(PartitionRecord, MediansAreAreaWeightedAndSkipLeaders) {
  ColPartition part(REGION_TEXT, IPOINT(0, 1));
  part.set_left_margin(0);
  part.set_right_margin(1000);
  // Three small blobs and one big one: by area the big one carries the median.
  for (int x : {100, 120, 140}) part.AddBox(Blob(x, 100, x + 10, 110));
  part.AddBox(Blob(160, 90, 200, 130));
  EXPECT_EQ(part.median_top(), 130);
  EXPECT_EQ(part.median_bottom(), 90);
  EXPECT_EQ(part.median_height(), 40);
  EXPECT_EQ(part.median_width(), 40);
  EXPECT_EQ(part.bounding_box(), TBOX(100, 90, 200, 130));
  // A huge leader blob does not count while ordinary blobs remain.
  BLOBNBOX* leader = Blob(210, 0, 600, 400);
  // The leader covers 390 x 400 = 156000 pixels against 1900 for the other four blobs, so counting
  // it would move the median top to 400 and the median left to 210. The bounding box has no such
  // filter: its right edge does grow to 600.
  leader->set_flow(FLOW_LEADER);
  part.AddBox(leader);
  EXPECT_EQ(part.median_top(), 130);
  EXPECT_EQ(part.median_left(), 160);
  EXPECT_EQ(part.bounding_box().right(), 600);
  // An image partition takes its box values.
  part.set_region_type(REGION_RECT_IMAGE);
  // After the change to an image region the extent is computed again, and the leader now counts
  // like the other blobs. It supplies the top at 400 and the bottom at 0, hence the height of 400,
  // while the first small blob supplies the left at 100.
  part.RecomputeExtent();
  EXPECT_EQ(part.median_top(), 400);
  EXPECT_EQ(part.median_height(), 400);
  EXPECT_EQ(part.median_left(), 100);
}

// With no blobs to measure, the recomputed box spans the margins, 50 to 400, and has zero height.
// Such a box still has a place on the page, but the record does not count as well formed, and a
// column set made of it is refused as a candidate.
TEST_F(PartitionRecord, BloblessPartitionKeepsMarginsAndIsNeverACandidate) {
  ColPartition empty(REGION_TEXT, IPOINT(0, 1));
  empty.set_left_margin(50);
  empty.set_right_margin(400);
  empty.RecomputeExtent();
  EXPECT_EQ(empty.bounding_box().left(), 50);
  EXPECT_EQ(empty.bounding_box().right(), 400);
  EXPECT_EQ(empty.bounding_box().height(), 0);
  EXPECT_FALSE(empty.IsWellFormed());
  ColPartitionSet set({&empty}, false);
  EXPECT_FALSE(set.LegalColumnCandidate());
  // A real line is legal, and so is its blob-less copy made for a column layout.
  ColPartition* line = Line(100, 700, 200, REGION_TEXT, false);
  EXPECT_TRUE(line->IsWellFormed());
  std::unique_ptr<ColPartition> copy(line->ShallowCopy());
  EXPECT_TRUE(copy->IsWellFormed());
  // A key inside the box is illegal; so are margins inside it.
  line->SetLeftTab(150);
  // The box starts at 100, so a left key at 150 would cut through the first blobs.
  EXPECT_FALSE(line->IsWellFormed());
  // The bad key is cleared first so that the next failure can only come from the margin: 650 lies
  // left of the box's right edge at 700.
  line->ClearLeftTab();
  line->set_right_margin(650);
  EXPECT_FALSE(line->IsWellFormed());
}

// Kinds against layouts: columns [100, 800] and [900, 1600] unless stated otherwise.
TEST_F(PartitionRecord, KindComesFromRegionTypeAndSpan) {
  ColPartitionSet* two = Columns({{100, 800}, {900, 1600}});
  ColPartitionSet* one = Columns({{100, 1600}});
  ColPartitionSet* three = Columns({{100, 500}, {600, 1000}, {1100, 1500}});
  // Columns and the gaps around them share one numbering: 0 is the space left of the first column,
  // 1 the first column, 2 the gap after it, 3 the second column, and so on. An odd index is thus a
  // column and an even one a gap. A partition from 50 to 1650 over the single column [100, 1600]
  // sticks out on both sides and gets 0 to 2.
  struct Case {
    const char* name;
    ColPartitionSet* columns;
    int left, right;
    BlobRegion region;
    BlockKind kind;
    int first, last;
  };
  // A pull-out's span is narrowed. From 300 to 1200 over three columns, the text covers half of
  // the first, all of the second and a quarter of the third, so 3 to 3 remains. From 400 to 1200
  // over two columns neither is covered, and the gap index 2 is what is left. A horizontal rule
  // with the same edges keeps its full span, 1 to 3. The 60-pixel cases show that the region
  // decides whether a narrow piece in a gap becomes noise.
  const Case cases[] = {
      {"in one column", two, 150, 700, REGION_TEXT, PT_FLOWING_TEXT, 1, 1},
      {"second column", two, 950, 1500, REGION_UNKNOWN, PT_FLOWING_TEXT, 3, 3},
      {"both columns", two, 100, 1600, REGION_TEXT, PT_HEADING_TEXT, 1, 3},
      {"image over both", two, 110, 1590, REGION_RECT_IMAGE, PT_HEADING_IMAGE, 1, 3},
      {"gap and column", two, 820, 1200, REGION_TEXT, PT_PULLOUT_TEXT, 2, 2},
      {"half and half", two, 400, 1200, REGION_TEXT, PT_PULLOUT_TEXT, 2, 2},
      {"narrowed to covered", three, 300, 1200, REGION_TEXT, PT_PULLOUT_TEXT, 3, 3},
      {"narrow text in gap", two, 820, 880, REGION_TEXT, PT_NOISE, 2, 2},
      {"narrow photo in gap", two, 820, 880, REGION_POLY_IMAGE, PT_NOISE, 2, 2},
      {"narrow rule in gap", two, 820, 880, REGION_HLINE, PT_HORZ_LINE, 2, 2},
      {"narrow picture in gap", two, 820, 880, REGION_RECT_IMAGE, PT_FLOWING_IMAGE, 2, 2},
      {"narrow vertical in gap", two, 820, 880, REGION_VERT_TEXT, PT_VERTICAL_TEXT, 2, 2},
      {"noise region", two, 150, 700, REGION_NOISE, PT_NOISE, 1, 1},
      {"rule over both", two, 100, 1600, REGION_HLINE, PT_HORZ_LINE, 1, 3},
      {"rule pull-out keeps span", two, 400, 1200, REGION_HLINE, PT_HORZ_LINE, 1, 3},
      {"vertical text", two, 150, 700, REGION_VERT_TEXT, PT_VERTICAL_TEXT, 1, 1},
      {"wider than the only column", one, 50, 1650, REGION_TEXT, PT_HEADING_TEXT, 0, 2},
      {"inside the only column", one, 150, 1500, REGION_TEXT, PT_FLOWING_TEXT, 1, 1},
      {"no layout", nullptr, 150, 700, REGION_TEXT, PT_FLOWING_TEXT, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The partition stays out of the grid, so the result depends on its own edges, its region and
    // the layout, not on neighbours from earlier cases. The fixture deletes it at the end.
    ColPartition* part = Line(c.left, c.right, 300, c.region, false);
    part->AssignKind(kResolution, c.columns);
    EXPECT_EQ(part->type(), c.kind);
    EXPECT_EQ(part->first_column(), c.first);
    EXPECT_EQ(part->last_column(), c.last);
    // The layout pointer is stored as given, and that includes null in the last case, where the
    // span falls back to 1 to 1.
    EXPECT_EQ(part->column_set(), c.columns);
  }
}

// The line has 16 blobs: 15 starting every 40 pixels from 100 to 660, and a last one at 670. A cut
// at 50 would leave nothing on the left and a cut at 700 nothing on the right, so both return null
// and leave the line whole. A cut at 415 puts eight blobs on each side, the last left one starting
// at 380 and the first right one at 420.
TEST_F(PartitionRecord, SplitAtXDividesBlobsOrRefuses) {
  ColPartition* part = Line(100, 700, 200, REGION_TEXT, false);
  part->SetLeftTab(90);
  part->SetRightTab(710);
  part->set_type(PT_FLOWING_TEXT);
  size_t total = part->boxes().size();
  EXPECT_EQ(part->SplitAtX(50), nullptr);
  EXPECT_EQ(part->SplitAtX(700), nullptr);
  // Blobs starting at or right of x go to the new partition.
  std::unique_ptr<ColPartition> right(part->SplitAtX(415));
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(part->boxes().size() + right->boxes().size(), total);
  for (const BLOBNBOX* blob : part->boxes()) {
    EXPECT_LT(blob->bounding_box().left(), 415);
    EXPECT_EQ(blob->owner(), part);
  }
  for (const BLOBNBOX* blob : right->boxes()) {
    EXPECT_GE(blob->bounding_box().left(), 415);
    EXPECT_EQ(blob->owner(), right.get());
  }
  // Each half keeps the tab on its outer side. The left half loses its right tab, because 710 now
  // belongs to the other half, and its right key falls back to the edge of its box. The two
  // margins meet exactly at the cut.
  EXPECT_EQ(part->left_key(), 90);
  EXPECT_FALSE(part->right_key_tab());
  EXPECT_EQ(part->right_key(), part->BoxRightKey());
  EXPECT_EQ(part->right_margin(), 415);
  EXPECT_EQ(right->left_margin(), 415);
  EXPECT_TRUE(right->right_key_tab());
  EXPECT_EQ(right->right_key(), 710);
  EXPECT_EQ(right->type(), PT_FLOWING_TEXT);
  EXPECT_TRUE(part->IsWellFormed());
  EXPECT_TRUE(right->IsWellFormed());
  // A blob-less partition cannot be split.
  ColPartition empty(REGION_TEXT, IPOINT(0, 1));
  empty.set_left_margin(0);
  empty.set_right_margin(100);
  empty.RecomputeExtent();
  // The box spans 0 to 100, so x lies inside it. The refusal comes from the lack of blobs to
  // divide.
  EXPECT_EQ(empty.SplitAtX(50), nullptr);
}

TEST_F(PartitionRecord, MergeInTakesBlobsKeysPartnersAndWeightedSizes) {
  ColPartition* left = Line(100, 300, 200, REGION_TEXT, false);
  ColPartition* right = new ColPartition(REGION_TEXT, IPOINT(0, 1));
  right->set_left_margin(300);
  right->set_right_margin(900);
  // Taller blobs: the merged median height is the width-weighted mean.
  for (int x = 340; x < 700; x += 60) right->AddBox(Blob(x, 195, x + 50, 235));
  left->SetLeftTab(80);
  right->SetRightTab(720);
  ColPartition* above = Line(100, 700, 400, REGION_TEXT, false);
  // The link is made on the partition that will be absorbed, so the merge has to carry it over and
  // also redirect the back link held by the partner.
  right->AddPartner(true, above);
  // Widths and blob counts are read before the merge, which changes the box of one partition and
  // empties the other. Here the widths are 200 and 350, so the height is (20 * 200 + 40 * 350) /
  // 550 = 32 in integer division.
  int left_width = left->bounding_box().width();
  int right_width = right->bounding_box().width();
  int expected_height = (20 * left_width + 40 * right_width) / (left_width + right_width);
  size_t blob_count = left->boxes().size() + right->boxes().size();
  left->MergeIn(right);
  EXPECT_TRUE(right->boxes().empty());
  EXPECT_TRUE(right->lower_partners().empty() && right->upper_partners().empty());
  // The merge leaves deletion to the caller. By now the absorbed partition holds neither blobs nor
  // partners, so its destructor has nothing to detach from the survivor.
  delete right;
  EXPECT_EQ(left->boxes().size(), blob_count);
  for (const BLOBNBOX* blob : left->boxes()) EXPECT_EQ(blob->owner(), left);
  // The blob list must stay ordered by left edge after the two lists are joined.
  EXPECT_TRUE(std::is_sorted(left->boxes().begin(), left->boxes().end(),
                             [](const BLOBNBOX* a, const BLOBNBOX* b) {
                               return a->bounding_box().left() < b->bounding_box().left();
                             }));
  EXPECT_EQ(left->left_key(), 80);
  EXPECT_EQ(left->right_key(), 720);
  EXPECT_TRUE(left->right_key_tab());
  EXPECT_EQ(left->left_margin(), 70);
  EXPECT_EQ(left->right_margin(), 900);
  EXPECT_EQ(left->bounding_box(), TBOX(100, 195, 690, 235));
  EXPECT_EQ(left->median_height(), expected_height);
  ASSERT_EQ(left->SingletonPartner(true), above);
  EXPECT_EQ(above->SingletonPartner(false), left);
}

TEST_F(PartitionRecord, PartnersLinkBothWaysAndUnlinkOnDestruction) {
  ColPartition* middle = Line(100, 700, 300, REGION_TEXT, false);
  ColPartition* upper = Line(100, 700, 340, REGION_TEXT, false);
  ColPartition* upper2 = Line(100, 700, 350, REGION_TEXT, false);
  middle->AddPartner(true, upper);
  // Adding the same partner again, or the partition itself, has no effect, so the list still has
  // one entry.
  middle->AddPartner(true, upper);
  middle->AddPartner(true, middle);
  EXPECT_EQ(middle->upper_partners().size(), 1u);
  EXPECT_EQ(middle->SingletonPartner(true), upper);
  EXPECT_EQ(upper->SingletonPartner(false), middle);
  EXPECT_EQ(middle->SingletonPartner(false), nullptr);
  middle->AddPartner(true, upper2);
  // With two partners on one side there is no single partner to return, so the answer is null,
  // just as for none.
  EXPECT_EQ(middle->SingletonPartner(true), nullptr);
  middle->RemovePartner(true, upper);
  EXPECT_EQ(middle->SingletonPartner(true), upper2);
  EXPECT_TRUE(upper->lower_partners().empty());
  {
    auto* lower = new ColPartition(REGION_TEXT, IPOINT(0, 1));
    // Linking from the lower side must also register the new partition below the middle one. Its
    // destructor then has to take that entry out again, or the middle partition would keep a
    // dangling pointer.
    lower->AddPartner(true, middle);
    EXPECT_EQ(middle->SingletonPartner(false), lower);
    delete lower;
  }
  EXPECT_TRUE(middle->lower_partners().empty());
}

TEST_F(PartitionRecord, BlobTypesSkipForeignBlobsAndKeepLeaders) {
  ColPartition* first = Line(100, 300, 200, REGION_TEXT, false);
  ColPartition* second = Line(400, 600, 200, REGION_TEXT, false);
  BLOBNBOX* foreign = second->boxes().front();
  EXPECT_FALSE(first->AddBox(foreign));
  EXPECT_EQ(foreign->owner(), second);
  // A foreign blob slipped into the list (as a broken caller could) is reported, not typed.
  BLOBNBOX* leader = first->boxes().back();
  leader->set_flow(FLOW_LEADER);
  second->set_region_type(REGION_VERT_TEXT);
  second->set_flow(FLOW_CHAIN);
  second->SetBlobTypes();
  EXPECT_EQ(foreign->region_type(), REGION_VERT_TEXT);
  first->set_region_type(REGION_NOISE);
  first->set_flow(FLOW_NONTEXT);
  // The blob was last typed as vertical text. Since its owner no longer matches the list it sits
  // in, typing it again as plain text must be skipped, and the old region stays.
  foreign->set_owner(first);  // Now owned by first while listed in second.
  second->set_region_type(REGION_TEXT);
  testing::internal::CaptureStderr();
  second->SetBlobTypes();
  std::string report = testing::internal::GetCapturedStderr();
  EXPECT_EQ(foreign->region_type(), REGION_VERT_TEXT);
  EXPECT_NE(report.find("blob->owner() == nullptr || blob->owner() == this"), std::string::npos);
  // Ownership is put back so that list and owner agree again before the fixture deletes both
  // partitions.
  foreign->set_owner(second);
  first->SetBlobTypes();
  // A leader takes the partition's region but keeps its own flow. The ordinary first blob takes
  // both.
  EXPECT_EQ(leader->flow(), FLOW_LEADER);
  EXPECT_EQ(leader->region_type(), REGION_NOISE);
  EXPECT_EQ(first->boxes().front()->flow(), FLOW_NONTEXT);
}

TEST_F(PartitionRecord, PrintFormShowsEdgesMediansAndSpacings) {
  ColPartition part(REGION_TEXT, IPOINT(0, 1));
  part.set_left_margin(70);
  part.set_right_margin(330);
  part.AddBox(Blob(100, 200, 130, 220));
  part.AddBox(Blob(270, 200, 300, 220));
  part.SetLeftTab(90);
  part.set_type(PT_HEADING_TEXT);
  part.set_flow(FLOW_CHAIN);
  part.set_top_spacing(41);
  part.set_bottom_spacing(42);
  part.set_space_to_left(7);
  part.set_space_to_right(8);
  testing::internal::CaptureStderr();
  part.Print();
  std::string printed = testing::internal::GetCapturedStderr();
  // Both blobs have the same area, and the median falls on the first, hence a median right of 130
  // beside a box edge of 300. T90 is the left key with its tab. The right key has none, so it
  // prints as the box edge with a B. Both column indices are -1 because no kind was assigned.
  EXPECT_EQ(printed,
            "ColPart:T(M70-T90-B100/100,200/200)->(300B-300B-330M/130,220/220) w-ok=0, v-ok=0, "
            "type=2T3, fc=-1, lc=-1, boxes=2 ts=41 bs=42 ls=7 rs=8\n");
}

TEST_F(PartitionRecord, ZeroVerticalAndMirroringAreSafe) {
  ColPartition flat(REGION_TEXT, IPOINT(5, 0));
  flat.SetLeftTab(-40);
  flat.SetRightTab(60);
  // A vertical direction with no y component gives no slope to follow, so the edge at any height
  // is the key itself and the width is 60 - (-40) = 100.
  EXPECT_EQ(flat.LeftEdgeAt(100), -40);
  EXPECT_EQ(flat.ColumnWidth(), 100);
  ColPartition* part = Line(100, 300, 200, REGION_TEXT, false);
  part->SetLeftTab(90);
  // Mirror the blobs first, as the page does, then the partition.
  for (BLOBNBOX* blob : part->boxes()) {
    TBOX box = blob->bounding_box();
    // Negating x swaps the roles of the edges, so the old right becomes the new left. The
    // partition takes its box from these blobs, which is why they have to be mirrored before it.
    blob->set_bounding_box(TBOX(-box.right(), box.bottom(), -box.left(), box.top()));
  }
  part->ReflectInYAxis();
  EXPECT_EQ(part->bounding_box(), TBOX(-300, 200, -100, 220));
  // The left tab at 90 turns into a right tab at -90, and the margins 70 and 330 change places in
  // the same way.
  EXPECT_TRUE(part->right_key_tab());
  EXPECT_EQ(part->right_key(), -90);
  EXPECT_FALSE(part->left_key_tab());
  EXPECT_EQ(part->left_margin(), -330);
  EXPECT_EQ(part->right_margin(), -70);
  EXPECT_TRUE(part->IsWellFormed());
  // The blob order is reversed too: the formerly last blob, 270 to 300, now comes first.
  EXPECT_EQ(part->boxes().front()->bounding_box().left(), -300);
}

}  // namespace
}  // namespace vellacore
