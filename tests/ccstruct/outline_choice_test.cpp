// Chain outlines and blobs, word choices, reject maps, box words, the ratings matrix and the
// font table's stored form.
#include <allheaders.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include "ccstruct/boxword.h"
#include "ccstruct/coutln.h"
#include "ccstruct/fontinfo.h"
#include "ccstruct/matrix.h"
#include "ccstruct/ratngs.h"
#include "ccstruct/rejctmap.h"
#include "ccstruct/stepblob.h"
#include "ccstruct/werd.h"
#include "ccutil/serialis.h"
#include "ccutil/unicharset.h"

namespace vellacore {
namespace {

// Codes step 0 left, 1 down, 2 right and 3 up, starting at the top-left corner. The clockwise list
// walks the same ring the other way round.
std::vector<uint8_t> RectangleCodes(int width, int height, bool anticlockwise) {
  std::vector<uint8_t> codes;
  if (anticlockwise) {
    codes.insert(codes.end(), height, 1);
    codes.insert(codes.end(), width, 2);
    codes.insert(codes.end(), height, 3);
    codes.insert(codes.end(), width, 0);
  } else {
    codes.insert(codes.end(), width, 2);
    codes.insert(codes.end(), height, 1);
    codes.insert(codes.end(), width, 0);
    codes.insert(codes.end(), height, 3);
  }
  return codes;
}

TEST(ChainOutline, AreaTurningAndWindingOfARectangle) {
  C_OUTLINE outline(IPOINT(2, 8), RectangleCodes(6, 4, true));
  EXPECT_EQ(outline.bounding_box(), TBOX(2, 4, 8, 8));
  EXPECT_EQ(outline.EnclosedArea(), 24);
  EXPECT_EQ(outline.TurnSense(), 1);
  // Four down steps from (2, 8) reach the lower left corner, so the index counts steps taken from
  // the start.
  EXPECT_EQ(outline.position_at_index(4), IPOINT(2, 4));
  struct Case {
    IPOINT point;
    int winding;
  };
  const Case cases[] = {
      {IPOINT(4, 6), 1},                      // inside
      {IPOINT(10, 6), 0},                     // right of it
      {IPOINT(0, 6), 0},                      // left of it
      {IPOINT(2, 6), C_OUTLINE::kOnOutline},  // on the left side
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outline.winding_number(c.point), c.winding) << c.point.x() << "," << c.point.y();
  }
  // Reversing keeps the start point and the shape but flips each signed result: area 24 becomes
  // -24 and the winding number of an inside point becomes -1.
  C_OUTLINE reversed(outline);
  reversed.reverse();
  EXPECT_EQ(reversed.EnclosedArea(), -24);
  EXPECT_EQ(reversed.TurnSense(), -1);
  EXPECT_EQ(reversed.start_pos(), outline.start_pos());
  EXPECT_EQ(reversed.winding_number(IPOINT(4, 6)), -1);
}

TEST(ChainOutline, ReversalCountsWithHysteresis) {
  C_OUTLINE rectangle(IPOINT(0, 6), RectangleCodes(10, 6, true));
  // The runs of 6 down and up and of 10 right and left all exceed 2, giving two vertical and two
  // horizontal reversals. With a threshold of 20 no run is long enough, leaving -1 for each axis.
  EXPECT_EQ(rectangle.CountReversals(2), 4);
  // Below the threshold nothing reverses and the unfinished excursions count one fewer each.
  EXPECT_EQ(rectangle.CountReversals(20), -2);
}

TEST(ChainOutline, InsideTestsNestingAndQuarterTurns) {
  C_OUTLINE big(IPOINT(0, 10), RectangleCodes(10, 10, true));
  C_OUTLINE small(IPOINT(2, 8), RectangleCodes(4, 4, false));
  C_OUTLINE apart(IPOINT(20, 10), RectangleCodes(3, 3, true));
  // The small square spans (2, 4) to (6, 8), within the big one's (0, 0) to (10, 10). The test has
  // a direction: swapping the two gives false.
  EXPECT_TRUE(small.IsInside(big));
  EXPECT_FALSE(big.IsInside(small));
  EXPECT_FALSE(apart.IsInside(big));
  C_OUTLINE rotated(big);
  // The vector (0, 1) is a quarter turn anticlockwise and sends (x, y) to (-y, x), so the x range
  // 0 to 10 becomes -10 to 0. A rotation is no mirror image, so area and turning keep their signs.
  rotated.rotate(FPOINT(0.0f, 1.0f));
  EXPECT_EQ(rotated.bounding_box(), TBOX(-10, 0, 0, 10));
  EXPECT_EQ(rotated.EnclosedArea(), 100);
  EXPECT_EQ(rotated.TurnSense(), 1);
}

TEST(ChainBlob, ClockwiseTopLevelOutlinesAreReversedAndFlaggedInverse) {
  C_OUTLINE_LIST outlines;
  C_OUTLINE_IT it(&outlines);
  it.add_to_end(new C_OUTLINE(IPOINT(0, 10), RectangleCodes(10, 10, false)));
  it.add_to_end(new C_OUTLINE(IPOINT(20, 10), RectangleCodes(10, 10, true)));
  C_BLOB_LIST good, bad;
  C_BLOB_IT good_it(&good), bad_it(&bad);
  C_BLOB::ConstructBlobsFromOutlines(true, &outlines, &good_it, &bad_it);
  ASSERT_EQ(good.length(), 2);
  EXPECT_TRUE(bad.empty());
  C_BLOB_IT blob_it(&good);
  int inverse = 0;
  for (blob_it.mark_cycle_pt(); !blob_it.cycled_list(); blob_it.forward()) {
    const C_OUTLINE* outline = blob_it.data()->out_list()->first();
    EXPECT_EQ(outline->TurnSense(), 1);
    EXPECT_GT(outline->EnclosedArea(), 0);
    // After the reversal both outlines turn anticlockwise, so the flag is what still tells which
    // one started clockwise. Counting the flags keeps the test free of the order of the blobs.
    inverse += outline->flag(OUTLINE_INVERSE) ? 1 : 0;
  }
  EXPECT_EQ(inverse, 1);
}

TEST(ChainBlob, IllegalNestingRejectsTheParentAndPromotesItsChildren) {
  // Two anticlockwise outlines, one inside the other: the inner one has the parent's sign.
  C_OUTLINE_LIST outlines;
  C_OUTLINE_IT it(&outlines);
  it.add_to_end(new C_OUTLINE(IPOINT(0, 10), RectangleCodes(10, 10, true)));
  it.add_to_end(new C_OUTLINE(IPOINT(2, 8), RectangleCodes(4, 4, true)));
  C_BLOB_LIST good, bad;
  C_BLOB_IT good_it(&good), bad_it(&bad);
  // A nested outline must turn against its parent to be a legal hole. Here both turn the same way,
  // so the outer square goes to the bad list and the inner one, (2, 4) to (6, 8), becomes a good
  // blob of its own.
  C_BLOB::ConstructBlobsFromOutlines(true, &outlines, &good_it, &bad_it);
  EXPECT_EQ(bad.length(), 1);
  ASSERT_EQ(good.length(), 1);
  EXPECT_EQ(good.first()->bounding_box(), TBOX(2, 4, 6, 8));
  // The child is moved out of the rejected parent, not copied, so it belongs to one blob only.
  EXPECT_TRUE(bad.first()->out_list()->first()->child()->empty());
}

TEST(ChainBlob, LightTextOnADarkBoxIsToldApartFromLettersWithHoles) {
  auto blob_with_holes = [](int width, int height, const std::vector<TBOX>& holes) {
    C_OUTLINE* outer = new C_OUTLINE(IPOINT(0, height), RectangleCodes(width, height, true));
    C_OUTLINE_IT child_it(outer->child());
    for (const TBOX& hole : holes) {
      // Holes run clockwise, against the outer outline, and start at the top-left corner of their
      // box.
      child_it.add_to_end(
          new C_OUTLINE(hole.topleft(), RectangleCodes(hole.width(), hole.height(), false)));
    }
    return std::unique_ptr<C_BLOB>(new C_BLOB(outer));
  };
  // A solid label with three letter-shaped holes.
  auto label =
      blob_with_holes(60, 20, {TBOX(5, 5, 12, 15), TBOX(20, 5, 27, 15), TBOX(35, 5, 42, 15)});
  EXPECT_TRUE(label->LooksLikeLightTextOnDarkBox());
  // An "O": a ring, with a hole filling most of it.
  auto ring = blob_with_holes(12, 16, {TBOX(3, 3, 9, 13)});
  EXPECT_TRUE(ring->LooksLikeLightTextOnDarkBox()) << "a square ring fills its box";
  // A round "O" leaves its box corners empty: approximate with an octagon-like staircase.
  std::vector<uint8_t> codes;
  // Start at (4, 16): down-left diagonal, down, down-right, right, up-right, up, up-left, left.
  for (int i = 0; i < 4; ++i) codes.insert(codes.end(), {0, 1});
  codes.insert(codes.end(), 8, 1);
  for (int i = 0; i < 4; ++i) codes.insert(codes.end(), {1, 2});
  codes.insert(codes.end(), 4, 2);
  for (int i = 0; i < 4; ++i) codes.insert(codes.end(), {2, 3});
  codes.insert(codes.end(), 8, 3);
  for (int i = 0; i < 4; ++i) codes.insert(codes.end(), {3, 0});
  codes.insert(codes.end(), 4, 0);
  C_OUTLINE* round = new C_OUTLINE(IPOINT(4, 16), codes);
  // The round shape has the same 12 by 16 box and the same 6 by 10 hole as the square ring. Only
  // the corners differ: each staircase cuts off 3 + 2 + 1 = 6 cells, leaving 168 of 192, and that
  // alone changes the answer.
  C_OUTLINE_IT(round->child())
      .add_to_end(new C_OUTLINE(IPOINT(3, 13), RectangleCodes(6, 10, false)));
  C_BLOB round_o(round);
  EXPECT_FALSE(round_o.LooksLikeLightTextOnDarkBox());
  // A filled box is not enough: without holes there is nothing that could be light text.
  auto plain = blob_with_holes(10, 10, {});
  EXPECT_FALSE(plain->LooksLikeLightTextOnDarkBox());
}

TEST(ChainBlob, RenderFillsInkAndClearsHoles) {
  C_OUTLINE* outer = new C_OUTLINE(IPOINT(0, 4), RectangleCodes(4, 4, true));
  C_OUTLINE_IT(outer->child()).add_to_end(new C_OUTLINE(IPOINT(1, 3), RectangleCodes(2, 2, false)));
  C_BLOB blob(outer);
  Pix* pix = blob.render();
  ASSERT_NE(pix, nullptr);
  l_int32 count = 0;
  pixCountPixels(pix, &count, nullptr);
  // The outer square has 16 pixels and the hole 4, so 12 stay set. The blob's area is net of holes
  // too and must agree with the image.
  EXPECT_EQ(count, 12);
  EXPECT_EQ(count, blob.area());
  pixDestroy(&pix);
}

class ChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* text : {"a", "b", "c", "\xEF\xAC\x81"}) charset_.insert_unichar(text);
  }
  UnicharSet charset_;
};

TEST_F(ChoiceTest, AppendRemoveAndMergeKeepScoresAndCaches) {
  WERD_CHOICE choice(&charset_);
  UnicharId a = charset_.id_of("a"), b = charset_.id_of("b"), c = charset_.id_of("c");
  choice.append_unichar_id(a, 1, 1.0f, -0.5f);
  choice.append_unichar_id(b, 2, 2.0f, -2.0f);
  choice.append_unichar_id(c, 1, 0.5f, -1.0f);
  EXPECT_EQ(choice.unichar_string(), "abc");
  EXPECT_EQ(choice.unichar_lengths(), std::string("\1\1\1"));
  // Ratings add up, 1 + 2 + 0.5 = 3.5, while the word's certainty is that of its worst character,
  // -2. The states 1 + 2 + 1 give 4.
  EXPECT_FLOAT_EQ(choice.rating(), 3.5f);
  EXPECT_FLOAT_EQ(choice.certainty(), -2.0f);
  EXPECT_EQ(choice.TotalOfStates(), 4);
  // The end index is exclusive: 1 to 3 copies b and c, which become positions 0 and 1 with their
  // own states and certainties.
  WERD_CHOICE middle = choice.shallow_copy(1, 3);
  EXPECT_EQ(middle.unichar_string(), "bc");
  EXPECT_EQ(middle.state(0), 2u);
  EXPECT_FLOAT_EQ(middle.certainty(1), -1.0f);
  // The second argument is a count, so b and c become one a at position 1. Their states add up, 2
  // + 1 = 3, and the lower certainty, -2, is kept.
  choice.merge_unichars(1, 2, a);
  EXPECT_EQ(choice.unichar_string(), "aa");
  EXPECT_EQ(choice.state(1), 3u);
  EXPECT_FLOAT_EQ(choice.certainty(1), -2.0f);
  choice.remove_unichar_id(0);
  EXPECT_EQ(choice.unichar_string(), "a");
  // A bad choice holds no characters and takes the worst possible scores, so it cannot win a
  // comparison by looking like an empty but perfect word.
  choice.make_bad();
  EXPECT_TRUE(choice.empty());
  EXPECT_EQ(choice.rating(), kBadRating);
  EXPECT_EQ(choice.certainty(), -FLT_MAX);
}

TEST_F(ChoiceTest, LigatureTextExpandsAndPermuterNamesMatch) {
  WERD_CHOICE choice(&charset_);
  choice.append_unichar_id(charset_.id_of("\xEF\xAC\x81"), 1, 0.0f, 0.0f);
  // Display text of a ligature code is its letters; the length byte counts those bytes.
  EXPECT_EQ(choice.unichar_string(), charset_.display_text_of(charset_.id_of("\xEF\xAC\x81")));
  EXPECT_EQ(static_cast<size_t>(choice.unichar_lengths()[0]), choice.unichar_string().size());
  EXPECT_STREQ(PermuterName(PERMUTER_SYSTEM_DICTIONARY), "System Dictionary");
  EXPECT_STREQ(PermuterName(PERMUTER_COMPOUND), "Compound");
  EXPECT_STREQ(ScriptPosName(SP_DROPC), "DROPC");
  // A value outside the enum gets a fallback name instead of indexing past the names.
  EXPECT_STREQ(ScriptPosName(static_cast<ScriptPos>(7)), "SP_UNKNOWN");
}

TEST_F(ChoiceTest, ConcatenationMakesACompound) {
  WERD_CHOICE first("ab", charset_);
  first.set_permuter(PERMUTER_SYSTEM_DICTIONARY);
  first.set_rating(2.0f);
  first.set_certainty(-1.0f);
  WERD_CHOICE second("c", charset_);
  second.set_permuter(PERMUTER_NUMBER);
  second.set_rating(1.0f);
  second.set_certainty(-3.0f);
  // Joining adds the ratings, 2 + 1 = 3, and keeps the lower certainty, -3. A dictionary word
  // followed by a number is neither one, hence the compound permuter.
  first += second;
  EXPECT_EQ(first.unichar_string(), "abc");
  EXPECT_EQ(first.permuter(), PERMUTER_COMPOUND);
  EXPECT_FLOAT_EQ(first.rating(), 3.0f);
  EXPECT_FLOAT_EQ(first.certainty(), -3.0f);
}

TEST(RejectMapTest, RejectionStagesAndDisplay) {
  struct Case {
    std::vector<RejectFlag> flags;
    bool rejected;
    bool permanent;
    char display;
  };
  // Flags pile up and are not cleared; an accept flag only outweighs the rejections its stage
  // covers. R_NN_ACCEPT overrides a poor match but not R_HYPHEN, which needs R_MM_ACCEPT. With
  // R_SMALL_XHT, minimal acceptance makes rejected() false, yet the position stays permanent and
  // still shows '0', so the display looks at the permanent state first.
  const Case cases[] = {
      {{}, false, false, '1'},
      {{R_SMALL_XHT}, true, true, '0'},
      {{R_SMALL_XHT, R_MINIMAL_REJ_ACCEPT}, false, true, '0'},
      {{R_POOR_MATCH}, true, false, '2'},
      {{R_POOR_MATCH, R_NN_ACCEPT}, false, false, '1'},
      {{R_BAD_PERMUTER}, true, false, '3'},
      {{R_HYPHEN, R_NN_ACCEPT}, true, false, '2'},
      {{R_HYPHEN, R_MM_ACCEPT}, false, false, '1'},
      {{R_BAD_QUALITY, R_MM_ACCEPT}, true, false, '2'},
      {{R_BAD_QUALITY, R_QUALITY_ACCEPT}, false, false, '1'},
      {{R_ROW_REJ, R_QUALITY_ACCEPT}, true, false, '2'},
      {{R_ROW_REJ, R_MINIMAL_REJ_ACCEPT}, false, false, '1'},
  };
  for (const Case& c : cases) {
    REJ rej;
    for (RejectFlag flag : c.flags) rej.set_flag(flag);
    EXPECT_EQ(rej.rejected(), c.rejected) << c.flags.size();
    EXPECT_EQ(rej.perm_rejected(), c.permanent);
    EXPECT_EQ(rej.display_char(), c.display);
  }
  RejectMap map;
  map.initialise(4);
  map[1].setrej_bad_permuter();
  map[2].setrej_small_xht();
  // Positions 0 and 3 are untouched and show '1'; the bad permuter shows '3' and the small
  // x-height '0'.
  EXPECT_EQ(map.print(), "\"1301\"");
  EXPECT_EQ(map.accept_count(), 2);
  EXPECT_TRUE(map.recoverable_rejects());
  EXPECT_TRUE(map.quality_recoverable_rejects());
  // Later positions move down by one. The bad permuter was the recoverable rejection, so with only
  // the permanent one left there is nothing for quality to recover.
  map.remove_pos(1);
  EXPECT_EQ(map.print(), "\"101\"");
  EXPECT_FALSE(map.quality_recoverable_rejects());
  map.rej_word_row_rej();
  EXPECT_EQ(map.accept_count(), 0);
  std::string dump = map[0].full_print();
  EXPECT_EQ(dump.find("R_VELL_FAILURE: F\n"), 0u);
  EXPECT_LT(dump.find("R_HYPHEN_ACCEPT: F\n"), dump.find("R_NN_ACCEPT: F\n"));
  EXPECT_NE(dump.find("R_ROW_REJ: T\n"), std::string::npos);
}

TEST(BoxWordTest, EditsKeepTheUnionBox) {
  BoxWord word;
  word.AppendBox(TBOX(0, 0, 5, 10));
  word.AppendBox(TBOX(6, 2, 9, 8));
  word.AppendBox(TBOX(12, 0, 20, 12));
  EXPECT_EQ(word.bounding_box(), TBOX(0, 0, 20, 12));
  // The end is exclusive: boxes 0 and 1 join into (0, 0, 9, 10) and the third moves down to index
  // 1.
  word.MergeBoxes(0, 2);
  ASSERT_EQ(word.length(), 2);
  EXPECT_EQ(word.BlobBox(0), TBOX(0, 0, 9, 10));
  // Deleting the widest box must shrink the union, so it has to be worked out again from the
  // remaining boxes; just extending it would leave 20 by 12 behind.
  word.DeleteBox(1);
  EXPECT_EQ(word.bounding_box(), TBOX(0, 0, 9, 10));
  word.InsertBox(0, TBOX(-5, -1, -2, 3));
  EXPECT_EQ(word.bounding_box(), TBOX(-5, -1, 9, 10));
  word.ChangeBox(0, TBOX(1, 1, 2, 2));
  EXPECT_EQ(word.bounding_box(), TBOX(0, 0, 9, 10));
}

TEST(RatingsMatrixTest, BandAndSplitMapping) {
  // A cell is addressed by first and last blob. With a band of 2 it may span at most two blobs, so
  // (0, 2) is too wide, and (1, 0) ends before it starts.
  MATRIX matrix(3, 2);
  EXPECT_TRUE(matrix.valid(0, 1));
  EXPECT_FALSE(matrix.valid(0, 2));
  EXPECT_FALSE(matrix.valid(1, 0));
  auto* joined = new BLOB_CHOICE_LIST;
  BLOB_CHOICE_IT(joined).add_to_end(new BLOB_CHOICE);
  matrix.put(0, 1, joined);
  auto* last = new BLOB_CHOICE_LIST;
  matrix.put(2, 2, last);
  std::unique_ptr<MATRIX> deep(matrix.DeepCopy());
  EXPECT_NE(deep->get(0, 1), joined);
  EXPECT_EQ(deep->get(0, 1)->length(), 1);
  // Splitting blob 1: the cell over blobs 0..1 now covers 0..2, the last blob moves to 3.
  std::unique_ptr<MATRIX> bigger(matrix.ConsumeAndMakeBigger(1));
  EXPECT_EQ(bigger->dimension(), 4);
  EXPECT_EQ(bigger->get(0, 2), joined);
  EXPECT_EQ(bigger->get(3, 3), last);
  EXPECT_EQ(matrix.get(0, 1), nullptr);
}

TEST(FontTableTest, StoredFormRoundTripsAndRejectsHugeCounts) {
  FontInfoTable table;
  FontInfo serif("DejaVuSerif", FontInfo::kSerif | FontInfo::kBold);
  // The slots for ids 0 to 2 have to exist before records are added; id 0 stays without one.
  serif.init_spacing(3);
  auto* spacing = new FontSpacingInfo;
  spacing->x_gap_before = 1;
  spacing->x_gap_after = 2;
  spacing->kerned_unichar_ids = {2};
  spacing->kerned_x_gaps = {-1};
  serif.add_spacing(1, spacing);
  auto* plain = new FontSpacingInfo;
  plain->x_gap_before = 3;
  serif.add_spacing(2, plain);
  table.push_back(std::move(serif));
  table.push_back(FontInfo("DejaVuSansMono", FontInfo::kFixedPitch));
  std::vector<char> data;
  TFile writer;
  writer.OpenWrite(&data);
  ASSERT_TRUE(table.Serialize(&writer));
  TFile reader;
  ASSERT_TRUE(reader.OpenBuffer(data));
  FontInfoTable copy;
  ASSERT_TRUE(copy.DeSerialize(&reader));
  ASSERT_EQ(copy.size(), 2);
  EXPECT_EQ(copy.at(0).name, "DejaVuSerif");
  EXPECT_TRUE(copy.at(0).is_bold());
  EXPECT_TRUE(copy.at(1).is_fixed_pitch());
  int gap = 0;
  EXPECT_TRUE(copy.at(0).get_spacing(1, 2, &gap));
  EXPECT_EQ(gap, -1);  // the kerning pair wins
  // No kerning pair is stored for id 2 followed by itself, so the gap comes from its x_gap_before
  // of 3. Id 0 has no record, so the next lookup reports failure.
  EXPECT_TRUE(copy.at(0).get_spacing(2, 2, &gap));
  EXPECT_EQ(gap, 3);
  EXPECT_FALSE(copy.at(0).get_spacing(0, 1, &gap));
  EXPECT_EQ(copy.FindName("DejaVuSansMono"), 1);

  // A spacing record claiming more than 50000000 kerned ids fails the read.
  std::vector<char> hostile;
  TFile hostile_writer;
  hostile_writer.OpenWrite(&hostile);
  int32_t one = 1, kerns = 1;
  int16_t zero = 0;
  uint32_t huge = 50000001;
  // The order of the writes forms the record: one entry, two zero gaps, a kern count of 1, then
  // the number of ids, which is the first value above the limit.
  hostile_writer.Serialize(&one);
  hostile_writer.Serialize(&zero);
  hostile_writer.Serialize(&zero);
  hostile_writer.Serialize(&kerns);
  hostile_writer.Serialize(&huge);
  TFile hostile_reader;
  ASSERT_TRUE(hostile_reader.OpenBuffer(hostile));
  FontInfo font;
  EXPECT_FALSE(font.DeSerializeSpacing(&hostile_reader));
}

}  // namespace
}  // namespace vellacore

namespace vellacore {
namespace {

TEST(LayoutWord, PolarityOfItsBlobsDecidesInverseAndRejectsMixedBlobs) {
  // A blob is inverse when its outline was reversed (OUTLINE_INVERSE).
  auto blob = [](int left, bool inverse) {
    C_OUTLINE* outline = new C_OUTLINE(IPOINT(left, 10), RectangleCodes(5, 5, true));
    // The flag is set by hand while the outline stays anticlockwise, so the word is judged by the
    // flag and not by the turning direction.
    outline->set_flag(OUTLINE_INVERSE, inverse);
    return new C_BLOB(outline);
  };
  struct Case {
    std::vector<bool> inverse_blobs;
    bool word_inverse;
  };
  // Inverse blobs need a majority: one of two is a tie and leaves the word normal, two of three
  // make it inverse. Single-outline blobs cannot disagree with themselves, so none are rejected.
  for (const Case& c :
       {Case{{true, false}, false}, Case{{true, true, false}, true}, Case{{false}, false}}) {
    C_BLOB_LIST blobs;
    C_BLOB_IT it(&blobs);
    for (size_t i = 0; i < c.inverse_blobs.size(); ++i) {
      it.add_to_end(blob(10 * static_cast<int>(i), c.inverse_blobs[i]));
    }
    WERD word(&blobs, 1);
    EXPECT_EQ(word.flag(W_INVERSE), c.word_inverse) << c.inverse_blobs.size();
    EXPECT_EQ(word.cblob_list()->length(), static_cast<int>(c.inverse_blobs.size()));
    EXPECT_TRUE(word.rej_cblob_list()->empty());
  }
  // A blob whose own outlines disagree goes to the rejected blobs.
  C_OUTLINE_LIST mixed;
  C_OUTLINE_IT mixed_it(&mixed);
  mixed_it.add_to_end(new C_OUTLINE(IPOINT(0, 10), RectangleCodes(5, 5, true)));
  C_OUTLINE* inverse = new C_OUTLINE(IPOINT(10, 10), RectangleCodes(5, 5, true));
  inverse->set_flag(OUTLINE_INVERSE, true);
  mixed_it.add_to_end(inverse);
  C_BLOB_LIST blobs;
  C_BLOB_IT(&blobs).add_to_end(new C_BLOB(&mixed));
  WERD word(&blobs, 0);
  EXPECT_TRUE(word.cblob_list()->empty());
  EXPECT_EQ(word.rej_cblob_list()->length(), 1);
  // The word's box still covers rejected blobs: its only blob spans x 0 to 5 and 10 to 15, and y 5
  // to 10.
  EXPECT_EQ(word.bounding_box(), TBOX(0, 5, 15, 10));
}

}  // namespace
}  // namespace vellacore
