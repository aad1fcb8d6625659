// Recognition passes: neural words replacing layout words, cancellation, languages competing
// for words (tried once each), odd-sized words in combined mode, the end-of-page clean-up and
// the span-by-span choice between word lists.
#include <gtest/gtest.h>

#include <allheaders.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <vellacore/ocrclass.h>
#include "ccmain/control.h"
#include "ccmain/vellacoreclass.h"
#include "ccstruct/ocrblock.h"
#include "ccstruct/ocrrow.h"
#include "ccstruct/pageres.h"
#include "ccstruct/polyblk.h"
#include "ccutil/serialis.h"
#include "ccutil/velldatamanager.h"
#include "common/test_helpers.h"
#include "lstm/fullyconnected.h"
#include "lstm/input.h"
#include "lstm/lstmrecognizer.h"
#include "lstm/series.h"
#include "lstm/unicharcompress.h"

namespace vellacore {
namespace {

// A recogniser reading a dark column as ink_letter ("a" or "b"), less surely with a small
// strength, a white one as null (the
// broken-character entry) and a column dark only in its lower half as a space.
std::unique_ptr<LineRecogniser> MakeInkRecogniser(const char* ink_letter = "a",
                                                  float strength = 3.0f) {
  auto recogniser = std::make_unique<LineRecogniser>();
  auto unicharset = std::make_unique<UnicharSet>();
  for (const char* text : {"a", "b"}) unicharset->insert_unichar(text);
  const int classes = unicharset->size();
  const int a = unicharset->id_of(ink_letter);
  NetworkRandomizer randomizer(7);
  auto series = std::make_unique<Series>("top");
  series->AppendLayer(std::make_unique<Input>("in", TensorShape(1, 1, 0, 6)));
  auto output = std::make_unique<FullyConnected>("out", 6, classes, NT_SOFTMAX);
  FullyConnected* fc = output.get();
  series->AppendLayer(std::move(output));
  series->InitializeWeights(0.1f, &randomizer);
  Array2D<float> weights(classes, 7, 0.0f);
  for (int c = 0; c < classes; ++c) weights[c][6] = -50.0f;
  weights[UNICHAR_SPACE][6] = weights[a][6] = weights[UNICHAR_BROKEN][6] = 0.0f;
  for (int k = 0; k < 6; ++k) {
    weights[a][k] = -strength;
    weights[UNICHAR_BROKEN][k] = strength;
    weights[UNICHAR_SPACE][k] = k < 3 ? strength : -strength;
  }
  fc->weights().SetFloatWeights(weights);
  series->ChangeTrainingState(TRAINING_OFF);
  recogniser->SetNetwork(std::move(series), "[1,1,0,6O1c" + std::to_string(classes) + "]");
  auto recoder = std::make_unique<UnicharCompress>();
  recoder->MakePassThrough(*unicharset);
  recogniser->SetCharsets(std::move(unicharset), std::move(recoder));
  recogniser->set_null_char(UNICHAR_BROKEN);
  return recogniser;
}

// Ink on the page: [x0, x1) full height, or the lower half only (a space to the recogniser).
struct Mark {
  int x0, x1;
  bool full;
};
constexpr int kPageHeight = 12;

// A 1-bit page 100 wide with the marks, and one block of one row whose words hold one blob per
// mark (words[i] lists the marks of word i).
struct Page {
  Page(Vellacore* engine, const std::vector<Mark>& marks,
       const std::vector<std::vector<int>>& words, POLY_BLOCK* polygon = nullptr) {
    Pix* pix = pixCreate(100, kPageHeight, 1);
    for (const Mark& mark : marks) {
      for (int x = mark.x0; x < mark.x1; ++x) {
        for (int y = mark.full ? 0 : kPageHeight / 2; y < kPageHeight; ++y) {
          pixSetPixel(pix, x, y, 1);
        }
      }
    }
    engine->set_pix_binary(pix);
    BLOCK* block = new BLOCK("", true, 0, 0, 0, 0, 100, kPageHeight);
    if (polygon != nullptr) block->pdblk.set_poly_block(polygon);
    // Baseline at the bottom, ascender line at the top of the page.
    ROW* row = new ROW(QUAD_SPLINE::Line(0, 100, 0.0, 0.0), 8.0f, 4.0f, 0.0f, 0, 0);
    WERD_IT word_it(row->word_list());
    for (const std::vector<int>& word_marks : words) {
      C_BLOB_LIST blobs;
      C_BLOB_IT blob_it(&blobs);
      for (int m : word_marks) {
        const Mark& mark = marks[m];
        const int top = mark.full ? kPageHeight : kPageHeight / 2;
        blob_it.add_to_end(C_BLOB::FakeBlob(TBOX(mark.x0, 0, mark.x1, top)));
      }
      word_it.add_to_end(new WERD(&blobs, 1));
    }
    word_it.move_to_first();
    word_it.data()->set_flag(W_BOL, true);
    word_it.move_to_last();
    word_it.data()->set_flag(W_EOL, true);
    row->recalc_bounding_box();
    ROW_IT(block->row_list()).add_to_end(row);
    BLOCK_IT(&blocks).add_to_end(block);
    page_res = std::make_unique<PAGE_RES>(true, &blocks, engine->mutable_prev_word_best_choice());
  }
  std::vector<WERD_RES*> Words() {
    std::vector<WERD_RES*> words;
    PAGE_RES_IT it(page_res.get());
    for (WERD_RES* word = it.word(); word != nullptr; word = it.forward()) words.push_back(word);
    return words;
  }
  BLOCK_LIST blocks;
  std::unique_ptr<PAGE_RES> page_res;
};

// One language engine with its own recogniser.
struct Language {
  explicit Language(int mode, bool neural = true) {
    engine.engine_params().velledit_ocr_engine_mode = mode;
    engine.unicharset().insert_unichar("b");
    if (neural) recogniser = MakeInkRecogniser();
  }
  LanguageEngine entry() { return {&engine, recogniser.get()}; }
  Vellacore engine;
  std::unique_ptr<LineRecogniser> recogniser;
};

// A legacy engine reading every word as "b"s with the given scores, counting its calls.
class ScriptedLegacy : public LegacyRecognition {
 public:
  ScriptedLegacy(float rating, float certainty, bool accepted)
      : rating_(rating), certainty_(certainty), accepted_(accepted) {}
  bool Available() const override { return true; }
  void ClassifyWordPass1(Vellacore* engine, WordTask* /*task*/, WERD_RES* word) override {
    ++calls[engine];
    word->MakeFakeResult(engine->unicharset());
    WERD_CHOICE* choice = word->best_choice;
    for (unsigned i = 0; i < choice->length(); ++i) {
      choice->set_unichar_id(engine->unicharset().id_of("b"), i);
    }
    choice->set_rating(rating_);
    choice->set_certainty(certainty_);
    word->vell_failed = false;
    word->vell_accepted = accepted_;
  }
  std::map<Vellacore*, int> calls;

 private:
  float rating_, certainty_;
  bool accepted_;
};

std::vector<std::string> Texts(const std::vector<WERD_RES*>& words) {
  std::vector<std::string> texts;
  for (const WERD_RES* word : words) texts.push_back(word->BestText());
  return texts;
}

TEST(RecognitionPassesTest, NeuralWordsReplaceLayoutWordsWithTheirInk) {
  const std::vector<Mark> marks = {{10, 20, true}, {30, 40, false}, {60, 70, true}};
  struct Case {
    int pageseg_mode;
    std::vector<std::vector<int>> layout_words;
  } cases[] = {
      {6, {{0}, {2}}},    // one region per layout word
      {13, {{0, 1, 2}}},  // the whole line, split at the recognised space
  };
  for (const Case& c : cases) {
    Language main(1);
    main.engine.engine_params().velledit_pageseg_mode = c.pageseg_mode;
    Page page(&main.engine, marks, c.layout_words);
    int layout_blobs = 0;
    for (WERD_RES* word : page.Words()) {
      EXPECT_EQ(nullptr, word->engine);
      layout_blobs += word->word->cblob_list()->length();
    }
    RecognitionPasses passes(&main.engine, {main.entry()}, nullptr);
    ASSERT_TRUE(passes.RecognizeAllWords(page.page_res.get(), nullptr, nullptr, nullptr, 0));
    const std::vector<WERD_RES*> words = page.Words();
    ASSERT_EQ(2u, words.size()) << "mode " << c.pageseg_mode;
    EXPECT_EQ(std::vector<std::string>({"a", "a"}), Texts(words));
    int blob_total = 0;
    for (WERD_RES* word : words) {
      EXPECT_TRUE(word->done);
      EXPECT_FALSE(word->vell_failed);
      EXPECT_EQ(&main.engine, word->engine);
      EXPECT_LE(word->best_choice->certainty(), 0.0f);
      ASSERT_NE(nullptr, word->box_word);
      EXPECT_EQ(1, word->box_word->length());
      blob_total += word->word->cblob_list()->length();
    }
    // The ink of the layout words went to the new words: the dark marks lead their words.
    EXPECT_EQ(layout_blobs, blob_total);
    EXPECT_EQ(10, words[0]->box_word->BlobBox(0).left());
    EXPECT_EQ(60, words[1]->box_word->BlobBox(0).left());
    EXPECT_EQ(10, words[0]->word->bounding_box().left());
  }
}

bool CancelFromWord(void* data, int words) { return words >= *static_cast<int*>(data); }

TEST(RecognitionPassesTest, CancellingMakesTheRemainingWordsFakeAndFails) {
  const std::vector<Mark> marks = {{10, 20, true}, {60, 70, true}};
  // With lines recognised ahead on threads as well: words after the cancel stay fake.
  for (int cancel_at : {0, 1, 10, 11}) {
    Language main(1);
    main.engine.engine_params().velledit_parallelize = cancel_at >= 10 ? 3 : 0;
    cancel_at %= 10;
    Page page(&main.engine, marks, {{0}, {1}});
    ProgressMonitor monitor;
    monitor.cancel = &CancelFromWord;
    monitor.cancel_data = &cancel_at;
    RecognitionPasses passes(&main.engine, {main.entry()}, nullptr);
    EXPECT_FALSE(passes.RecognizeAllWords(page.page_res.get(), &monitor, nullptr, nullptr, 0));
    EXPECT_EQ(1, monitor.ocr_alive);
    const std::vector<WERD_RES*> words = page.Words();
    ASSERT_EQ(2u, words.size());
    for (int w = 0; w < 2; ++w) {
      EXPECT_EQ(w >= cancel_at, words[w]->vell_failed) << cancel_at << " word " << w;
      if (w < cancel_at) {
        EXPECT_EQ("a", words[w]->BestText());
      }
    }
  }
  // A deadline already passed stops before the first word.
  Language main(1);
  Page page(&main.engine, marks, {{0}, {1}});
  ProgressMonitor monitor;
  monitor.SetDeadline(-1000);
  RecognitionPasses passes(&main.engine, {main.entry()}, nullptr);
  EXPECT_FALSE(passes.RecognizeAllWords(page.page_res.get(), &monitor, nullptr, nullptr, 0));
  for (WERD_RES* word : page.Words()) EXPECT_TRUE(word->vell_failed);
}

TEST(RecognitionPassesTest, OtherLanguagesAreTriedOnceWhileWordsAreNotAcceptable) {
  const std::vector<Mark> marks = {{10, 20, true}, {60, 70, true}};
  struct Case {
    bool main_acceptable;
    float legacy_rating, legacy_certainty;
    bool legacy_accepted;
    std::vector<std::string> texts;
    int sub0_calls, sub1_calls;
    int winner;  // index of the last language chosen (2 = main)
  } cases[] = {
      // Acceptable neural words: no other language is asked.
      {true, 0.0f, -0.01f, true, {"a", "a"}, 0, 0, 2},
      // A better, acceptable reading wins the first word and is tried first for the next one,
      // where it is accepted at once.
      {false, 0.0f, -0.01f, true, {"b", "b"}, 2, 0, 0},
      // A worse reading loses; every other language is tried exactly once per word.
      {false, 500.0f, -19.0f, false, {"a", "a"}, 2, 2, 2},
  };
  for (const Case& c : cases) {
    for (int threads : {0, 4}) {
      Language sub0(0, false), sub1(0, false), main(1);
      main.engine.engine_params().stopper_no_acceptable_choices = !c.main_acceptable;
      main.engine.engine_params().velledit_parallelize = threads;
      Page page(&main.engine, marks, {{0}, {1}});
      ScriptedLegacy legacy(c.legacy_rating, c.legacy_certainty, c.legacy_accepted);
      RecognitionPasses passes(&main.engine, {sub0.entry(), sub1.entry(), main.entry()}, &legacy);
      ASSERT_TRUE(passes.RecognizeAllWords(page.page_res.get(), nullptr, nullptr, nullptr, 1));
      EXPECT_EQ(c.texts, Texts(page.Words()));
      EXPECT_EQ(c.sub0_calls, legacy.calls[&sub0.engine]);
      EXPECT_EQ(c.sub1_calls, legacy.calls[&sub1.engine]);
      Vellacore* engines[] = {&sub0.engine, &sub1.engine, &main.engine};
      EXPECT_EQ(engines[c.winner], passes.last_good_language());
    }
  }
}

TEST(RecognitionPassesTest, CombinedModeSendsOddSizedWordsToTheLegacyEngine) {
  for (int threads : {0, 2}) {
    Language main(2);
    main.engine.engine_params().velledit_parallelize = threads;
    Page page(&main.engine, {{10, 20, true}, {60, 70, true}}, {{0}, {1}});
    page.Words()[1]->oversized = true;
    ScriptedLegacy legacy(0.0f, -0.01f, true);
    RecognitionPasses passes(&main.engine, {main.entry()}, &legacy);
    ASSERT_TRUE(passes.RecognizeAllWords(page.page_res.get(), nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(std::vector<std::string>({"a", "b"}), Texts(page.Words())) << threads;
    EXPECT_EQ(1, legacy.calls[&main.engine]) << threads;
  }
}

// The words, boxes and scores of a page result, as text.
std::string Describe(const std::vector<WERD_RES*>& words) {
  std::string text;
  for (const WERD_RES* word : words) {
    const TBOX box = word->word->bounding_box();
    text += word->BestText() + " " + std::to_string(box.left()) + "-" +
            std::to_string(box.right()) + " " + std::to_string(word->best_choice->rating()) + " " +
            std::to_string(word->best_choice->certainty()) + "\n";
  }
  return text;
}

TEST(RecognitionPassesTest, LinesOnThreadsGiveTheWordsOfOneThread) {
  // Eight layout words of one or two marks each, some holding a space.
  std::vector<Mark> marks;
  std::vector<std::vector<int>> layout_words;
  for (int w = 0; w < 8; ++w) {
    const int x = 2 + 12 * w;
    marks.push_back({x, x + 3, true});
    marks.push_back({x + 5, x + 8, w % 3 == 0});
    layout_words.push_back({2 * w, 2 * w + 1});
  }
  std::string expected;
  for (int threads : {1, 0, 2, 3, 8, 100000}) {
    Language main(1);
    main.engine.engine_params().velledit_parallelize = threads;
    Page page(&main.engine, marks, layout_words);
    RecognitionPasses passes(&main.engine, {main.entry()}, nullptr);
    ASSERT_TRUE(passes.RecognizeAllWords(page.page_res.get(), nullptr, nullptr, nullptr, 0));
    const std::string result = Describe(page.Words());
    if (threads == 1) {
      expected = result;
      ASSERT_NE(std::string::npos, expected.find("a ")) << expected;
    }
    EXPECT_EQ(expected, result) << threads << " threads";
  }
}

TEST(RecognitionPassesTest, SpaceOnlyWordsAreRemovedFromTextBlocksOnly) {
  struct Case {
    int kind;  // -1: no polygon
    bool kept;
  } cases[] = {
      {-1, false}, {PT_FLOWING_TEXT, false}, {PT_EQUATION, true}, {PT_FLOWING_IMAGE, true}};
  for (const Case& c : cases) {
    // Legacy only, with no legacy engine: every word fails with a reading of spaces.
    Language main(0, false);
    POLY_BLOCK* polygon =
        c.kind < 0 ? nullptr
                   : new POLY_BLOCK(TBOX(0, 0, 100, kPageHeight), static_cast<BlockKind>(c.kind));
    Page page(&main.engine, {{10, 20, true}}, {{0}}, polygon);
    RecognitionPasses passes(&main.engine, {main.entry()}, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(passes.RecognizeAllWords(page.page_res.get(), nullptr, nullptr, nullptr, 0));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.kept ? 1u : 0u, page.Words().size()) << "kind " << c.kind;
  }
}

// Language data holding only the ink recogniser, written to dir/lang.traineddata.
void WriteInkLanguage(const std::string& dir, const std::string& lang, const char* ink_letter,
                      float strength) {
  std::unique_ptr<LineRecogniser> recogniser = MakeInkRecogniser(ink_letter, strength);
  std::vector<char> bytes;
  TFile fp;
  fp.OpenWrite(&bytes);
  ASSERT_TRUE(recogniser->Serialize(nullptr, &fp));
  VelldataManager manager;
  manager.OverwriteEntry(VELLDATA_LSTM, bytes);
  ASSERT_TRUE(manager.SaveContainer(dir + "/" + lang + ".traineddata"));
}

TEST(RecognitionPassesTest, EngineRecognisesWithItsLoadedLanguages) {
  const TempDir temp("vellacore_passes");
  ASSERT_FALSE(temp.path().empty());
  const std::string& dir = temp.path();
  WriteInkLanguage(dir, "inka", "a", 0.2f);  // an unsure reader
  WriteInkLanguage(dir, "inkb", "b", 3.0f);
  struct Case {
    const char* languages;
    std::vector<std::string> texts;
  } cases[] = {
      {"inka", {"a", "a"}},       // unsure, but the only language
      {"inka+inkb", {"b", "b"}},  // the sub-language reads the unsure main language's words better
      {"inkb+inka", {"b", "b"}},  // a sure main language keeps its words
  };
  for (const Case& c : cases) {
    for (int threads : {0, 4}) {
      Vellacore engine;
      VelldataManager manager;
      testing::internal::CaptureStderr();
      const int loaded = engine.LoadLanguages(dir, "", c.languages, OEM_LSTM_ONLY, nullptr, 0,
                                              nullptr, nullptr, false, &manager);
      const std::string messages = testing::internal::GetCapturedStderr();
      ASSERT_EQ(0, loaded) << messages;
      ASSERT_NE(nullptr, engine.lstm_recogniser());
      Page page(&engine, {{10, 20, true}, {60, 70, true}}, {{0}, {1}});
      engine.engine_params().velledit_parallelize = threads;
      EXPECT_TRUE(engine.RecognizeAllWords(page.page_res.get(), nullptr, nullptr, nullptr, 0));
      EXPECT_EQ(c.texts, Texts(page.Words())) << c.languages << " " << threads;
    }
  }
}

// A result word over box with a best choice of the given scores and permuter (no choice when
// rating < 0).
std::unique_ptr<WERD_RES> ScoredWord(const UnicharSet& charset, const TBOX& box, float rating,
                                     float certainty, int permuter = PERMUTER_TOP_CHOICE) {
  C_BLOB_LIST blobs;
  C_BLOB_IT(&blobs).add_to_end(C_BLOB::FakeBlob(box));
  auto word = std::make_unique<WERD_RES>(new WERD(&blobs, 1));
  word->combination = true;  // owns its layout word
  if (rating >= 0.0f) {
    auto* choice = new WERD_CHOICE("a", charset);
    choice->set_rating(rating);
    choice->set_certainty(certainty);
    choice->set_permuter(static_cast<uint8_t>(permuter));
    word->OfferChoice(1, false, choice);
  }
  return word;
}

// At 300 dpi and 12 points the em is 50 pixels: x-height 25, a line 60 pixels high whose
// middle lies 17 pixels above the baseline.
TEST(LoneCharacterTest, NormalisedAsTextOfTheSetSizeInItsLineCell) {
  struct Case {
    double point_size;
    int resolution, image_height, glyph_height;
    float x_height, baseline_shift;  // expected, with the row's baseline at 10
  };
  const Case cases[] = {
      {12.0, 300, 80, 24, 25.0f, 40.0f - 17.0f - 10.0f},   // a cell: the baseline from its middle
      {12.0, 300, 60, 24, 25.0f, 30.0f - 17.0f - 10.0f},   // just a line high
      {12.0, 300, 59, 24, 25.0f, 0.0f},                    // tighter: the row's baseline
      {12.0, 600, 160, 48, 50.0f, 80.0f - 34.0f - 10.0f},  // twice the resolution
      {12.0, 300, 200, 61, 0.0f, 0.0f},  // taller than a line: larger text, the row's measures
      {12.0, 70, 80, 24, 0.0f, 0.0f},    // the fallback resolution: unknown
      {0.0, 300, 80, 24, 0.0f, 0.0f},    // switched off
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.point_size << " pt, " << c.resolution << " dpi, image "
                                    << c.image_height << ", glyph " << c.glyph_height);
    const LoneCharacterFrame frame = LoneCharacterNormalisation(
        c.point_size, c.resolution, c.image_height, c.glyph_height, 10.0f);
    EXPECT_FLOAT_EQ(frame.x_height, c.x_height);
    EXPECT_NEAR(frame.baseline_shift, c.baseline_shift, 1e-3);
  }
}

TEST(ChooseBetterWordsTest, KeepsTheBetterSideOfEachSpan) {
  UnicharSet charset;
  charset.insert_unichar("a");
  const TBOX left(0, 0, 10, 10), right(20, 0, 30, 10), both(0, 0, 30, 10);
  struct Scored {
    TBOX box;
    float rating, certainty;
    int permuter;
  };
  struct Case {
    const char* name;
    std::vector<Scored> best, fresh;
    std::vector<float> kept_ratings;  // ratings of the result, in order
    int taken;
  } cases[] = {
      {"span by span",
       {{left, 5, -2, 2}, {right, 5, -2, 2}},
       {{left, 1, -1, 2}, {right, 9, -3, 2}},
       {1, 5},
       1},
      {"one new word over two old ones",
       {{left, 5, -2, 2}, {right, 5, -2, 2}},
       {{both, 4, -1, 2}},
       {4},
       1},
      {"cheaper but less certain loses", {{left, 5, -2, 2}}, {{left, 1, -3, 2}}, {5}, 0},
      {"a new word without a choice never wins", {{left, 5, -2, 2}}, {{left, -1, 0, 2}}, {5}, 0},
      {"anything beats an old word without a choice",
       {{left, -1, 0, 2}},
       {{left, 9, -9, 2}},
       {9},
       1},
      {"nothing old", {}, {{left, 9, -9, 2}, {right, 8, -8, 2}}, {9, 8}, 2},
      {"a dictionary word within the ratio and margin",
       {{left, 5, -2, 2}},
       {{left, 7, -6, PERMUTER_SYSTEM_DICTIONARY}},
       {7},
       1},
      {"a dictionary word beyond the margin", {{left, 5, -2, 2}}, {{left, 7, -8, 8}}, {5}, 0},
      {"a dictionary word beyond the ratio", {{left, 5, -2, 2}}, {{left, 8, -3, 8}}, {5}, 0},
  };
  for (const Case& c : cases) {
    WordList best, fresh;
    for (const Scored& s : c.best)
      best.push_back(ScoredWord(charset, s.box, s.rating, s.certainty, s.permuter));
    for (const Scored& s : c.fresh)
      fresh.push_back(ScoredWord(charset, s.box, s.rating, s.certainty, s.permuter));
    EXPECT_EQ(c.taken, ChooseBetterWords(1.5, 5.5, false, &fresh, &best)) << c.name;
    std::vector<float> ratings;
    for (const auto& word : best) ratings.push_back(word->best_choice->rating());
    EXPECT_EQ(c.kept_ratings, ratings) << c.name;
  }
}

}  // namespace
}  // namespace vellacore
