// Position fixes: misfit counting and the fitting x-height from trained top/bottom ranges,
// the refit's acceptance rule, and the sub/superscript candidates and believability.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ccstruct/blobs.h"
#include "ccstruct/pageres.h"
#include "ccutil/serialis.h"
#include "ccutil/unicharset.h"
#include "wordrec/superscript.h"

namespace vellacore {
namespace {

// x: an x-height letter; H: a capital; ',': punctuation; q: a letter whose top range is too
// wide to say anything.
const char kCharset[] =
    "7\nNULL 0 Common 0\nJoined 7 Common 1\n|Broken|0|1 f Common 2\n"
    "x 3 64,64,184,194,100,5,0,0,0,0 Latin 3 0 3 x\n"
    "H 5 64,64,236,250,150,5,0,0,0,0 Latin 4 0 4 H\n"
    ", 10 20,40,80,100,30,5,0,0,0,0 Common 5 0 5 ,\n"
    "q 3 0,20,150,250,100,5,0,0,0,0 Latin 6 0 6 q\n";

struct Char {
  UnicharId id;
  int bottom, top;
  float certainty;
};

class PositionFixTest : public testing::Test {
 protected:
  void SetUp() override {
    TFile fp;
    fp.OpenBuffer(kCharset, sizeof(kCharset) - 1);
    ASSERT_TRUE(charset_.load_from_stream(&fp));
    ASSERT_TRUE(charset_.top_bottom_useful());
    ASSERT_TRUE(charset_.has_x_height());
  }
  // A word of one blob per character, side by side.
  std::unique_ptr<WERD_RES> MakeWord(const std::vector<Char>& chars, float x_height = 20.0f) {
    auto word = std::make_unique<WERD_RES>();
    word->uch_set = &charset_;
    word->x_height = x_height;
    word->rebuilt_word = new PolygonWord;
    word->chopped_word = new PolygonWord;
    auto* choice = new WERD_CHOICE(&charset_, static_cast<int>(chars.size()));
    for (size_t i = 0; i < chars.size(); ++i) {
      const TBOX box(i * 120, chars[i].bottom, i * 120 + 100, chars[i].top);
      word->rebuilt_word->blobs.push_back(PolygonBlob::MakeRectangle(box));
      word->chopped_word->blobs.push_back(PolygonBlob::MakeRectangle(box));
      word->best_segmentation.push_back(1);
      choice->append_unichar_id(chars[i].id, 1, -chars[i].certainty, chars[i].certainty);
    }
    EXPECT_TRUE(word->OfferChoice(10, false, choice));
    return word;
  }
  UnicharSet charset_;
  PositionFixSettings settings_;
};

TEST_F(PositionFixTest, CountsOnlyAlphanumericTopsOutsideTheirRange) {
  struct Case {
    const char* what;
    std::vector<Char> chars;
    int misfits;
  } cases[] = {
      {"tops in range", {{3, 64, 190, -1}, {4, 64, 245, -1}}, 0},
      {"within the tolerance", {{3, 64, 202, -1}, {4, 64, 229, -1}}, 0},
      {"x too tall, H too short", {{3, 64, 230, -1}, {4, 64, 200, -1}}, 2},
      {"punctuation and wide ranges skipped", {{5, 64, 250, -1}, {6, 64, 100, -1}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CountTopMisfits(*MakeWord(c.chars), settings_), c.misfits);
  }
}

TEST_F(PositionFixTest, FittingXHeightFromTopsAndBaselineShiftFromBottoms) {
  float shift = 1.0f;
  // Fitting word: nothing to try.
  EXPECT_EQ(EstimateFittingXHeight(*MakeWord({{3, 64, 190, -1}, {3, 64, 188, -1}}), settings_,
                                   &shift),
            0.0f);
  EXPECT_EQ(shift, 0.0f);
  // x tops at 224: the letters stand 160 high, so the x-height is 160 x 128 / (194..184 - 64).
  const float x = EstimateFittingXHeight(
      *MakeWord({{3, 64, 224, -1}, {3, 64, 224, -1}, {4, 64, 244, -1}}), settings_, &shift);
  EXPECT_EQ(shift, 0.0f);
  EXPECT_GE(x, 158.0f);
  EXPECT_LE(x, 171.0f);
  // Everything sits 24 below the baseline but is otherwise the right size: a baseline shift
  // of 24 (downwards) with the word's own x-height.
  auto low = MakeWord({{3, 40, 166, -1}, {3, 40, 166, -1}, {4, 40, 220, -1}}, 25.0f);
  EXPECT_EQ(EstimateFittingXHeight(*low, settings_, &shift), 25.0f);
  EXPECT_EQ(shift, -24.0f);
}

TEST_F(PositionFixTest, RefitTakesATrialOnlyWhenItFitsBetterAndScoresBetter) {
  struct Case {
    const char* what;
    std::vector<Char> trial;
    bool replaced;
  } cases[] = {
      {"fits and is surer", {{4, 64, 244, -0.5f}, {3, 64, 190, -0.5f}}, true},
      {"fits but is worse", {{4, 64, 244, -5.0f}, {3, 64, 190, -5.0f}}, false},
      {"still misfits", {{4, 64, 200, -0.5f}, {3, 64, 230, -0.5f}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // "xx" whose tops say the x-height is far too small.
    auto word = MakeWord({{3, 64, 230, -2.0f}, {3, 64, 230, -2.0f}});
    float tried_x_height = 0.0f;
    int reads = 0;
    const ReadWithNormalisation read = [&](float x_height, float) {
      ++reads;
      tried_x_height = x_height;
      return MakeWord(c.trial, x_height);
    };
    EXPECT_EQ(RefitXHeight(settings_, read, word.get()), c.replaced);
    EXPECT_EQ(reads, 1);
    EXPECT_GT(tried_x_height, 20.0f);
    EXPECT_EQ(word->BestText(), c.replaced ? "Hx" : "xx");
    EXPECT_EQ(word->x_height, c.replaced ? tried_x_height : 20.0f);
  }
  // A word that fits is never re-read.
  auto fits = MakeWord({{3, 64, 190, -2.0f}});
  int reads = 0;
  EXPECT_FALSE(RefitXHeight(
      settings_, [&](float, float) { ++reads; return std::unique_ptr<WERD_RES>(); }, fits.get()));
  EXPECT_EQ(reads, 0);
}

TEST_F(PositionFixTest, ScriptCandidatesAreBadOutliersAtTheEnds) {
  // With the defaults a blob whose bottom is at 102 or above is superscript and one whose
  // top is at 128 or below subscript.
  EXPECT_EQ(PieceScriptPos(settings_, TBOX(0, 102, 10, 200)), SP_SUPER);
  EXPECT_EQ(PieceScriptPos(settings_, TBOX(0, 30, 10, 128)), SP_SUB);
  EXPECT_EQ(PieceScriptPos(settings_, TBOX(0, 64, 10, 129)), SP_NORM);
  struct Case {
    const char* what;
    std::vector<Char> chars;
    int leading, trailing;
    ScriptPos leading_pos, trailing_pos;
  } cases[] = {
      {"bad trailing superscript",
       {{3, 64, 190, -1}, {3, 64, 190, -1}, {3, 64, 190, -1}, {3, 130, 220, -6}},
       0, 1, SP_NORM, SP_SUPER},
      {"confident trailing superscript stays",
       {{3, 64, 190, -1}, {3, 64, 190, -1}, {3, 130, 220, -1}}, 0, 0, SP_NORM, SP_NORM},
      {"bad leading subscript pair",
       {{3, 20, 110, -5}, {3, 20, 110, -5}, {3, 64, 190, -1}, {3, 64, 190, -1.5f}},
       2, 0, SP_SUB, SP_NORM},
      {"no normal character", {{3, 130, 220, -6}, {3, 130, 220, -6}}, 0, 0, SP_NORM, SP_NORM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScriptCandidates found = FindScriptCandidates(settings_, *MakeWord(c.chars));
    EXPECT_EQ(found.leading, c.leading);
    EXPECT_EQ(found.trailing, c.trailing);
    if (c.leading > 0) {
      EXPECT_EQ(found.leading_pos, c.leading_pos);
    }
    if (c.trailing > 0) {
      EXPECT_EQ(found.trailing_pos, c.trailing_pos);
    }
  }
  // Outlier pieces inside one character: a character of three chopped blobs whose last
  // blob rides high.
  auto word = MakeWord({{3, 64, 190, -1}, {3, 64, 190, -1}, {3, 130, 220, -1}});
  word->best_segmentation = {3};
  int leading, trailing;
  ScriptPos leading_pos, trailing_pos;
  CountOutlierPieces(settings_, *word, 0, &leading, &leading_pos, &trailing, &trailing_pos);
  EXPECT_EQ(leading, 0);
  EXPECT_EQ(trailing, 1);
  EXPECT_EQ(trailing_pos, SP_SUPER);
}

TEST_F(PositionFixTest, BelievablePiecesAreSureLettersOfAPlausibleSize) {
  struct Case {
    const char* what;
    std::vector<Char> chars;
    bool believable;
    int left_ok, right_ok;
  } cases[] = {
      {"sure letters", {{3, 64, 190, -1}, {4, 64, 240, -1}}, true, 0, 0},
      {"one unsure letter last", {{3, 64, 190, -1}, {3, 64, 190, -1}, {3, 64, 190, -4}},
       false, 2, 0},
      {"punctuation first", {{5, 20, 90, -1}, {3, 64, 190, -1}}, false, 0, 1},
      {"a speck for a capital", {{4, 64, 100, -1}}, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int left = -1, right = -1;
    EXPECT_EQ(ScriptPiecesBelievable(settings_, *MakeWord(c.chars), -3.0f, &left, &right),
              c.believable);
    EXPECT_EQ(left, c.left_ok);
    EXPECT_EQ(right, c.right_ok);
  }
}

}  // namespace
}  // namespace vellacore
