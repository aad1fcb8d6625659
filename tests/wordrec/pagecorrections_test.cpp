// Page corrections with the dictionaries: a word outside the dictionary takes its first
// dictionary alternative, and neighbours take the alternatives that make a known word pair.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "ccstruct/blobs.h"
#include "ccstruct/matrix.h"
#include "ccstruct/ocrblock.h"
#include "ccstruct/pageres.h"
#include "ccutil/serialis.h"
#include "ccutil/unicharset.h"
#include "ccutil/velldatamanager.h"
#include "dict/dawgwriter.h"
#include "dict/dict.h"
#include "wordrec/corrections.h"

namespace vellacore {
namespace {

// Corrects whole pages against a small dictionary and compares the words that come out. SetUp
// loads a graph of single words and one of word pairs; MakePage then lays out one row of words
// with ranked readings, a correction picks among those readings, and Texts collects the best ones.
// MakePage must run first, because the corrections and Texts work on the page results it creates.
// Those results are built over blocks_, which is declared before them and so is destroyed after
// them.
class PageCorrectionsTest : public testing::Test {
 protected:
  void SetUp() override {
    for (char c = 'a'; c <= 'z'; ++c) {
      const std::string text(1, c);
      set_.insert_unichar(text);
      set_.set_property_bits(set_.id_of(text), 1 | 2);
    }
    dict_ = std::make_unique<Dict>(&set_);
    std::vector<char> words, pairs;
    ASSERT_TRUE(SerializeWordGraph({"of", "the", "cat", "dog"}, set_, &words));
    ASSERT_TRUE(SerializeWordGraph({"of the", "the dog"}, set_, &pairs));
    // Serves the two graphs from memory and reports any other component as absent. It captures the
    // local buffers by reference, so it may be called only while SetUp is running.
    const Dict::ComponentReader reader = [&](int id, TFile* fp) {
      if (id == VELLDATA_WORD_DAWG) return fp->OpenBuffer(words);
      if (id == VELLDATA_BIGRAM_DAWG) return fp->OpenBuffer(pairs);
      return false;
    };
    // The process id and this counter give every load its own path, across the tests of one run
    // and across test processes running side by side.
    static int loads = 0;
    ASSERT_TRUE(dict_->Load(
        "eng", "pagecorrections_" + std::to_string(getpid()) + "_" + std::to_string(++loads) + "/",
        reader));
  }
  // One row of words; each word's readings (best first) have one character per blob.
  void MakePage(const std::vector<std::vector<std::string>>& readings) {
    auto* block = new BLOCK("", true, 0, 0, 0, 0, 2000, 200);
    // The baseline lies at y = 50, where the blobs below stand, and the x-height of 20 matches
    // their top at 70.
    auto* row = new ROW(QUAD_SPLINE::Line(0, 2000, 0.0, 50.0), 20.0f, 10.0f, -5.0f, 0, 0);
    WERD_IT word_it(row->word_list());
    int x = 0;
    for (const auto& choices : readings) {
      C_BLOB_LIST blobs;
      C_BLOB_IT it(&blobs);
      // x runs on across words: a two-letter first word has blobs at 0 and 12, and the next word
      // starts at 24 + 30 = 54.
      for (size_t c = 0; c < choices[0].size(); ++c, x += 12) {
        it.add_to_end(C_BLOB::FakeBlob(TBOX(x, 50, x + 10, 70)));
      }
      x += 30;
      word_it.add_to_end(new WERD(&blobs, 1));
    }
    row->recalc_bounding_box();
    ROW_IT(block->row_list()).add_to_end(row);
    BLOCK_IT(&blocks_).add_to_end(block);
    page_res_ = std::make_unique<PAGE_RES>(false, &blocks_, nullptr);
    PAGE_RES_IT pit(page_res_.get());
    size_t w = 0;
    // w advances in step with the iterator, so readings[w] belongs to this word only while the
    // page yields words in the order they were added.
    for (WERD_RES* word = pit.restart_page(); word != nullptr; word = pit.forward(), ++w) {
      const std::vector<std::string>& choices = readings[w];
      const int n = static_cast<int>(choices[0].size());
      word->uch_set = &set_;
      word->chopped_word = new PolygonWord;
      for (int b = 0; b < n; ++b) {
        // These boxes are in the word's own frame, starting at 0 for each word, unlike the page
        // positions above.
        word->chopped_word->blobs.push_back(
            PolygonBlob::MakeRectangle(TBOX(b * 12, 0, b * 12 + 10, 100)));
      }
      word->ratings = new MATRIX(n, 1);
      for (size_t k = 0; k < choices.size(); ++k) {
        auto* choice = new WERD_CHOICE(&set_, n);
        // Every reading needs exactly n characters, since each character takes one blob.
        for (char c : choices[k]) {
          choice->append_unichar_id(set_.id_of(std::string(1, c)), 1, 1.0f + k, -1.0f);
        }
        // Lower is better, so the listed order becomes the ranking: "dag", "dog" and "dig" get 3,
        // 6 and 9.
        choice->set_rating(static_cast<float>(n * (1 + k)));
        word->OfferChoice(10, false, choice);
      }
      // Done once all readings are offered and best_choice is settled; Texts later needs the box
      // word.
      word->RebuildBestState();
      word->SetupBoxWord();
    }
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    PAGE_RES_IT pit(page_res_.get());
    for (WERD_RES* word = pit.restart_page(); word != nullptr; word = pit.forward()) {
      texts.push_back(word->BestText());
      // Replacing a word's reading must leave its boxes matching the new text.
      EXPECT_EQ(word->box_word->length(), static_cast<int>(word->best_choice->length()));
    }
    return texts;
  }
  UnicharSet set_;
  std::unique_ptr<Dict> dict_;
  BLOCK_LIST blocks_;
  std::unique_ptr<PAGE_RES> page_res_;
};

TEST_F(PageCorrectionsTest, WordPairsTakeTheAlternativesThatAreAKnownPair) {
  // "af the" and "the dag" are not known pairs, but the second readings give "of the" and "the
  // dog". The middle word belongs to both pairs and has to keep "the".
  MakePage({{"af", "of"}, {"the", "tbe"}, {"dag", "dog", "dig"}});
  CorrectWordPairsByBigrams(*dict_, 0, page_res_.get());
  EXPECT_EQ(Texts(), (std::vector<std::string>{"of", "the", "dog"}));
}

TEST_F(PageCorrectionsTest, AKnownPairOrNoneStaysAsItIs) {
  // "of the" is known; "the cat" is not, and no alternatives make it known.
  MakePage({{"of", "af"}, {"the", "tbe"}, {"cat", "cot"}});
  CorrectWordPairsByBigrams(*dict_, 0, page_res_.get());
  EXPECT_EQ(Texts(), (std::vector<std::string>{"of", "the", "cat"}));
}

TEST_F(PageCorrectionsTest, WordsOutsideTheDictionaryTakeADictionaryAlternative) {
  // "tbe" must skip "tho", which is no dictionary word either, and reach its third reading.
  MakePage({{"tbe", "tho", "the"}, {"cat", "cot"}, {"xyz", "xyy"}});
  CorrectWordsByDictionary(*dict_, 0, page_res_.get());
  // The first dictionary alternative replaces a non-word; a word stays; without a dictionary
  // alternative nothing changes.
  EXPECT_EQ(Texts(), (std::vector<std::string>{"the", "cat", "xyz"}));
}

}  // namespace
}  // namespace vellacore
