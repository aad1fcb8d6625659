// Word fonts from the characters' font scores, and the adaptable-word test.
#include <gtest/gtest.h>

#include "ccstruct/blobs.h"
#include "ccstruct/matrix.h"
#include "ccstruct/pageres.h"
#include "ccutil/engineparams.h"
#include "ccutil/params.h"
#include "ccutil/serialis.h"
#include "ccutil/unicharset.h"
#include "classify/classify.h"
#include "wordrec/perblobword.h"

namespace vellacore {
namespace {

// The leading 5 is the number of entries. Ids count from 0 in the order of the lines, so a is 3,
// the id MakeWord uses, and b is 4.
const char kCharset[] =
    "5\nNULL 0 Common 0\nJoined 7 Common 1\n|Broken|0|1 f Common 2\na 3 Latin 3\nb 3 Latin 4\n";

class WordFontsTest : public testing::Test {
 protected:
  void SetUp() override {
    TFile fp;
    fp.OpenBuffer(kCharset, sizeof(kCharset) - 1);
    ASSERT_TRUE(charset_.load_from_stream(&fp));
    IntTemplates templates;
    // One empty class per charset entry keeps the class count of the templates equal to
    // charset_.size().
    for (int c = 0; c < charset_.size(); ++c) templates.AddClass();
    FontInfoTable fonts;
    // A font id is the position in this table: 1 is Serif and 2 is Sans, so the ids 7 and 9 used
    // below lie beyond its end.
    fonts.push_back(FontInfo("UnknownFont", 0));
    fonts.push_back(FontInfo("Serif", FontInfo::kSerif));
    fonts.push_back(FontInfo("Sans", 0));
    ASSERT_TRUE(classify_.SetTables(std::move(templates), std::move(fonts), FontSetTable(), nullptr,
                                    {}, {}, NormProtos()));
  }
  // A word of two characters whose choices carry the given fonts.
  void MakeWord(const std::vector<std::vector<ScoredFont>>& fonts) {
    word_.uch_set = &charset_;
    word_.chopped_word = new PolygonWord;
    // A bandwidth of 1 holds just the diagonal cells (i, i), one per character, which is all
    // ChoiceFromDiagonal needs to build best_choice.
    word_.ratings = new MATRIX(static_cast<int>(fonts.size()), 1);
    for (size_t i = 0; i < fonts.size(); ++i) {
      word_.chopped_word->blobs.push_back(PolygonBlob::MakeRectangle(TBOX(0, 0, 10, 10)));
      auto* list = new BLOB_CHOICE_LIST;
      auto* choice = new BLOB_CHOICE(3, 1.0f, -1.0f, 0, 0.0f, 1.0f, 0.0f, BCC_STATIC_CLASSIFIER);
      choice->set_fonts(fonts[i]);
      choice->set_matrix_cell(static_cast<int>(i), static_cast<int>(i));
      BLOB_CHOICE_IT it(list);
      it.add_to_end(choice);
      word_.ratings->put(static_cast<int>(i), static_cast<int>(i), list);
    }
    word_.ChoiceFromDiagonal(PERMUTER_SYSTEM_DICTIONARY);
  }
  // Order matters here: members are built from top to bottom, and params_ takes the address of
  // registry_, while classify_ takes those of charset_ and params_.
  UnicharSet charset_;
  ParamRegistry registry_;
  EngineParams params_{&registry_};
  Classify classify_{&charset_, &params_};
  WERD_RES word_;
};

TEST_F(WordFontsTest, ScoresAddUpPerFontAndBadIdsIndexNothing) {
  // -2 (a class without a font set) and 7 (beyond the table) must be ignored.
  MakeWord({{{1, 65535.0f * 3}, {2, 65535.0f}, {-2, 65535.0f * 9}},
            {{1, 65535.0f}, {2, 65535.0f * 2}, {7, 65535.0f * 9}}});
  // In units of 65535, Serif collects 3 + 1 = 4 and Sans 1 + 2 = 3. Either ignored entry is worth
  // 9 and would upset this order if it were counted.
  AssignWordFonts(classify_, 0, false, &word_);
  ASSERT_NE(word_.fontinfo, nullptr);
  EXPECT_EQ(word_.fontinfo->name, "Serif");
  ASSERT_NE(word_.fontinfo2, nullptr);
  EXPECT_EQ(word_.fontinfo2->name, "Sans");
  EXPECT_EQ(word_.fontinfo_votes, 4);
  EXPECT_EQ(word_.fontinfo2_votes, 3);
}

TEST_F(WordFontsTest, AGivenFontIdWinsAndABadOneFallsBack) {
  MakeWord({{{1, 65535.0f}}, {{1, 65535.0f}}});
  // Both characters score for Serif alone, so Sans can only come from the id passed in. It gets a
  // fixed 127 votes and leaves no second font.
  AssignWordFonts(classify_, 2, false, &word_);
  EXPECT_EQ(word_.fontinfo->name, "Sans");
  EXPECT_EQ(word_.fontinfo_votes, 127);
  EXPECT_EQ(word_.fontinfo2, nullptr);
  testing::internal::CaptureStderr();
  AssignWordFonts(classify_, 9, false, &word_);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("invalid font ID"), std::string::npos);
  EXPECT_EQ(word_.fontinfo->name, "Serif");
}

// The checks build on each other: changes to the permuter and the flags stay in force for the
// later ones, so reordering them changes the expected results. Mode 39 is 32 + 4 + 2 + 1, and 33
// is 32 + 1.
TEST_F(WordFontsTest, AdaptableWordsFollowTheModeBits) {
  MakeWord({{{1, 1.0f}}, {{1, 1.0f}}});
  word_.vell_accepted = true;
  EXPECT_TRUE(WordAdaptable(word_, 39, false));
  EXPECT_FALSE(WordAdaptable(word_, 0, false));
  word_.best_choice->set_permuter(PERMUTER_DOCUMENT_DICTIONARY);
  EXPECT_FALSE(WordAdaptable(word_, 39, false));  // not in the dictionaries that count
  EXPECT_TRUE(WordAdaptable(word_, 3, false));    // without the dictionary bit
  word_.vell_accepted = false;
  EXPECT_FALSE(WordAdaptable(word_, 3, false));
  word_.vell_would_adapt = true;
  EXPECT_TRUE(WordAdaptable(word_, 1, false));
  word_.best_choice->set_dangerous_ambig_found(true);
  EXPECT_FALSE(WordAdaptable(word_, 33, false));
}

}  // namespace
}  // namespace vellacore
