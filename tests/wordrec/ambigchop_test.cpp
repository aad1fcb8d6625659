// The word search with ambiguity tables: a confidently read blob whose reading has a known
// confusion that would spell a dictionary word is cut, and the cut pieces read as that word.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ccstruct/blobs.h"
#include "wordrec/chop_fixtures.h"
#include "ccstruct/matrix.h"
#include "ccstruct/pageres.h"
#include "ccutil/serialis.h"
#include "ccutil/unicharset.h"
#include "dict/dawg.h"
#include "dict/dawgwriter.h"
#include "dict/dict.h"
#include "wordrec/segsearch.h"

namespace vellacore {
namespace {

using chop_fixtures::Dumbbell;

class AmbigChopTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* c : {"m", "n", "r"}) {
      set_.insert_unichar(c);
      set_.set_property_bits(set_.id_of(c), 1 | 2);  // lower-case letters
    }
    dict_ = std::make_unique<Dict>(&set_);
    std::vector<char> bytes;
    ASSERT_TRUE(SerializeWordGraph({"rn"}, set_, &bytes));
    TFile fp;
    fp.OpenBuffer(bytes);
    auto dawg = std::make_unique<SquishedDawg>(DAWG_WORD, "eng", PERMUTER_SYSTEM_DICTIONARY, 0);
    ASSERT_TRUE(dawg->Load(&fp));
    dict_->AddOwnedGraph(std::move(dawg));
    ASSERT_TRUE(dict_->BuildSuccessors());
    dict_->mutable_ambigs()->InitForCharset(set_);
  }
  // One blob that reads "m" with confidence; its left and right halves read "r" and "n".
  std::string Read() {
    WERD_RES word;
    word.uch_set = &set_;
    word.chopped_word = new PolygonWord;
    word.chopped_word->blobs.push_back(Dumbbell());
    word.SetupChunkWidthsAndGaps();
    const UnicharId m = set_.id_of("m"), r = set_.id_of("r"), n = set_.id_of("n");
    const PieceClassifier classifier = [&](int first, int last) {
      auto* list = new BLOB_CHOICE_LIST;
      BLOB_CHOICE_IT it(list);
      const int blobs = word.chopped_word->NumBlobs();
      UnicharId id = m;
      if (blobs == 2 && first == last) id = first == 0 ? r : n;
      const float rating = id == m ? 5.0f : 2.0f;
      it.add_to_end(new BLOB_CHOICE(id, rating, -0.5f, 0, 0.0f, 1.0f, 0.0f, BCC_STATIC_CLASSIFIER));
      return list;
    };
    EXPECT_TRUE(SearchWord(SegSearchSettings(), classifier, dict_.get(), &word));
    EXPECT_TRUE(word.StatesAllValid());
    EXPECT_EQ(word.box_word->length(), word.best_choice->length());
    return word.BestText();
  }
  UnicharSet set_;
  std::unique_ptr<Dict> dict_;
};

TEST_F(AmbigChopTest, AConfusionSpellingADictionaryWordCutsTheBlob) {
  // Without a table the confident reading stays.
  EXPECT_EQ(Read(), "m");
  dict_->mutable_ambigs()->LoadText("v2\nm rn 0\n", set_, 0, false);
  EXPECT_EQ(Read(), "rn");
}

TEST_F(AmbigChopTest, AConfusionSpellingNoWordLeavesTheBlob) {
  dict_->mutable_ambigs()->LoadText("v2\nm nr 0\n", set_, 0, false);
  EXPECT_EQ(Read(), "m");
}

}  // namespace
}  // namespace vellacore
