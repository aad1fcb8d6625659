// Dictionary paths through compound markers: a hyphen after a whole dictionary word starts the
// next word of the compound afresh.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ccstruct/blobs.h"
#include "ccstruct/pageres.h"
#include "ccutil/serialis.h"
#include "ccutil/unicharset.h"
#include "common/wordgraph_helpers.h"
#include "dict/dawg.h"
#include "dict/dawgwriter.h"
#include "dict/dict.h"
#include "wordrec/segsearch.h"

namespace vellacore {
namespace {

class CompoundTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* c : {"w", "a", "r", "m", "n", "u", "p", "7"}) {
      set_.insert_unichar(c);
      set_.set_property_bits(set_.id_of(c), std::string(c) == "7" ? 8 : 1 | 2);
    }
    set_.insert_unichar("-");
    set_.set_property_bits(set_.id_of("-"), 16);
  }
  // Reads one blob per character of text; blob `other` reads `other_char` slightly better.
  std::string Read(const std::vector<std::string>& words, const std::string& text, int other,
                   const char* other_char) {
    Dict dict(&set_);
    dict.AddOwnedGraph(WordGraphOf(words, set_));
    EXPECT_TRUE(dict.BuildSuccessors());
    WERD_RES word;
    word.uch_set = &set_;
    word.chopped_word = new PolygonWord;
    for (size_t i = 0; i < text.size(); ++i) {
      const int x = static_cast<int>(i) * 60;
      word.chopped_word->blobs.push_back(PolygonBlob::MakeRectangle(TBOX(x, 0, x + 40, 100)));
    }
    word.SetupChunkWidthsAndGaps();
    const PieceClassifier classifier = [&](int first, int last) {
      auto* list = new BLOB_CHOICE_LIST;
      BLOB_CHOICE_IT it(list);
      if (first != last) {
        it.add_to_end(
            new BLOB_CHOICE(set_.id_of("w"), 60.0f, -12.0f, 0, 0, 1, 0, BCC_STATIC_CLASSIFIER));
        return list;
      }
      const std::string own(1, text[first]);
      if (first == other) {
        it.add_to_end(new BLOB_CHOICE(set_.id_of(other_char), 4.5f, -1.0f, 0, 0, 1, 0,
                                      BCC_STATIC_CLASSIFIER));
      }
      it.add_to_end(
          new BLOB_CHOICE(set_.id_of(own.c_str()), 5.0f, -1.1f, 0, 0, 1, 0, BCC_STATIC_CLASSIFIER));
      return list;
    };
    EXPECT_TRUE(SearchWord(SegSearchSettings(), classifier, &dict, &word));
    return word.BestText();
  }
  UnicharSet set_;
};

TEST_F(CompoundTest, AHyphenAfterAWholeWordStartsTheNextWord) {
  // "warn" reads slightly better than "warm", but only "warm-up" is a compound of words.
  EXPECT_EQ(Read({"warm", "up"}, "warm-up", 3, "n"), "warm-up");
  // Without the second word the better reading wins.
  EXPECT_EQ(Read({"warm"}, "warm-up", 3, "n"), "warn-up");
  // The first part must be a whole word of at least three characters.
  EXPECT_EQ(Read({"wa", "up"}, "wa-up", 1, "n"), "wn-up");
  // A hyphen after a number is no compound marker.
  EXPECT_EQ(Read({"up"}, "77-up", 4, "m"), "77-um");
}

}  // namespace
}  // namespace vellacore
