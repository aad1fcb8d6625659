// The trainer on tiny synthetic lines: the loss falls, runs are deterministic whatever the
// thread count, checkpoints restore the state, and the exported container loads and recognises.
#include <allheaders.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "ccutil/serialis.h"
#include "ccutil/unicharset.h"
#include "ccutil/velldatamanager.h"
#include "dict/dict.h"
#include "lstm/lstmrecognizer.h"
#include "lstm/weightmatrix.h"
#include "training/charset.h"
#include "training/ctc.h"
#include "training/langdata.h"
#include "training/linetrainer.h"

namespace vellacore {
namespace {

constexpr int kCell = 24;  // pixels per letter; the line is one cell high

// A line of letters a, b, c drawn as distinct shapes (block, tall bar, two dots) in 24x24
// cells on white paper, with a margin of paper around the region.
LineRecord MakeLine(const std::string& text) {
  const int margin = 8;
  // The margin goes on both sides: "abca" gives 4 * 24 + 16 = 112 pixels across and 24 + 16 = 40
  // down. A space in the text takes a cell too, but nothing is drawn in it.
  const int width = kCell * static_cast<int>(text.size()) + 2 * margin;
  const int height = kCell + 2 * margin;
  Pix* pix = pixCreate(width, height, 8);
  pixSetAllArbitrary(pix, 255);
  for (size_t i = 0; i < text.size(); ++i) {
    const int x0 = margin + kCell * static_cast<int>(i), y0 = margin;
    auto fill = [&](int left, int top, int w, int h) {
      // PIX_CLR zeroes the bits of the rectangle, which is black at 8 bits per pixel; no source
      // image is needed, hence the null pointer.
      pixRasterop(pix, x0 + left, y0 + top, w, h, PIX_CLR, nullptr, 0, 0);
    };
    if (text[i] == 'a') fill(4, 8, 14, 12);
    if (text[i] == 'b') fill(9, 1, 5, 22);
    if (text[i] == 'c') {
      fill(3, 15, 6, 6);
      fill(14, 15, 6, 6);
    }
  }
  LineRecord record;
  record.SetImage(pix);
  // Drops the local reference only. The record is used long after this, so it has to hold the
  // image in its own right.
  pixDestroy(&pix);
  record.text = text;
  // Left, top, right, bottom of the cells without the margin: {8, 8, 104, 32} for "abca". The
  // baseline below is the region's lower edge, 32.
  record.region = {margin, margin, width - margin, height - margin};
  record.baseline = height - margin;
  return record;
}

// Six lines of 26 characters together. Two of them hold a space, so the space is trained as a
// label along with the letters.
std::vector<LineRecord> Lines() {
  std::vector<LineRecord> lines;
  for (const char* text : {"abca", "cab b", "bbac", "ca ab", "aabc", "cbba"}) {
    lines.push_back(MakeLine(text));
  }
  return lines;
}

void MakeCharset(UnicharSet* charset) {
  std::map<std::string, int64_t> counts;
  CountCharacters("abc", &counts);
  BuildCharset(counts, 1, charset);
}

LineNetworkOptions TinyNetwork() {
  LineNetworkOptions network;
  network.height = 12;
  network.conv1 = 4;
  network.conv2 = 8;
  network.lstm_cells = 12;
  network.lstm_layers = 1;
  return network;
}

// The seed is fixed and the thread count is the caller's choice, so two trainers built from this
// differ in nothing but threads. The warm-up of 10 iterations matters to the schedule and resume
// tests, which step across it.
TrainerOptions TinyOptions(int threads) {
  TrainerOptions options;
  options.threads = threads;
  options.batch_lines = 3;
  options.learning_rate = 0.01;
  options.warmup_iterations = 10;
  options.seed = 7;
  return options;
}

// Joins the float weights of the matrices in the order CollectWeights lists them. Comparing two
// results is meaningful only for networks of the same shape, as those built from TinyNetwork and
// the same character set are.
std::vector<float> AllWeights(const LineRecogniser& model) {
  std::vector<WeightMatrix*> matrices;
  model.network()->CollectWeights(&matrices);
  std::vector<float> values;
  for (WeightMatrix* m : matrices) {
    const Array2D<float>& w = m->float_weights();
    values.insert(values.end(), w.data(), w.data() + w.size());
  }
  return values;
}

class LineTrainerTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so a test starts with its own set of a, b and
  // c.
  void SetUp() override { MakeCharset(&charset_); }
  UnicharSet charset_;
};

TEST_F(LineTrainerTest, LabelsEncodeAndDecode) {
  LineTrainer trainer;
  ASSERT_TRUE(trainer.InitNew(charset_, TinyNetwork(), TinyOptions(1)));
  std::vector<int> labels;
  ASSERT_TRUE(trainer.EncodeLabels("  ab \t c ", &labels));
  EXPECT_EQ(4u, labels.size());  // a b space c, whitespace folded and trimmed
  EXPECT_EQ(UNICHAR_SPACE, labels[2]);
  // Decoding gives the folded text back, not the input: the outer blanks are gone and the
  // space-tab-space run is one space.
  EXPECT_EQ("ab c", trainer.DecodeLabels(labels));
  // One character outside the set fails the whole line instead of being skipped, since a label
  // sequence with a gap would teach the wrong text.
  EXPECT_FALSE(trainer.EncodeLabels("abd", &labels));
  // Trimming leaves nothing here, and an empty label sequence counts as a failure.
  EXPECT_FALSE(trainer.EncodeLabels("   ", &labels));
  // The blank is the broken entry, and it is not a label.
  EXPECT_EQ(UNICHAR_BROKEN, trainer.model().null_char());
}

TEST_F(LineTrainerTest, TrainingReducesLossAndLearnsTheLines) {
  MemoryLineSource source(Lines());
  LineTrainer trainer;
  ASSERT_TRUE(trainer.InitNew(charset_, TinyNetwork(), TinyOptions(2)));
  ASSERT_TRUE(trainer.TrainBatch(&source));
  // Taking the statistics also starts a new tally, so these figures cover the first batch alone:
  // the three lines that batch_lines asks for.
  TrainStats first = trainer.TakeStats();
  ASSERT_EQ(3, first.lines);
  for (int i = 0; i < 350; ++i) trainer.TrainBatch(&source);
  // The result is thrown away on purpose: it empties the tally of the 350 batches so that the next
  // one covers just the last ten.
  trainer.TakeStats();
  for (int i = 0; i < 10; ++i) trainer.TrainBatch(&source);
  TrainStats last = trainer.TakeStats();
  EXPECT_EQ(0, last.rejected);
  // Both sides are means per line, because the two tallies cover different numbers of lines. The
  // mean loss has to fall below a fifth of its first value.
  EXPECT_LT(last.loss_sum / last.lines, 0.2 * first.loss_sum / first.lines);
  const double cer = trainer.Evaluate(&source, 100).cer();
  EXPECT_LT(cer, 0.1);
}

// Moving a trained model to another language's character set keeps what it learned: every
// layer but the output, the output rows of shared characters (and the blank), a new accented
// letter starting from its base letter; the model still reads the shared letters and trains on.
TEST_F(LineTrainerTest, ChangedCharsetKeepsTheLearnedOutputs) {
  // No line contains b, the character dropped later, so the same source can still be encoded and
  // read after the change.
  std::vector<LineRecord> lines;
  for (const char* text : {"acca", "ca ac", "aacc", "c a c", "caac"}) lines.push_back(MakeLine(text));
  MemoryLineSource source(lines);
  LineTrainer trainer;
  ASSERT_TRUE(trainer.InitNew(charset_, TinyNetwork(), TinyOptions(2)));
  for (int i = 0; i < 250; ++i) trainer.TrainBatch(&source);
  const double cer_before = trainer.Evaluate(&source, 100).cer();
  // The rest of the test is about keeping what was learned, so it stops here if the model has not
  // learned the lines.
  ASSERT_LT(cer_before, 0.1);

  // This reference and the matrix pointers below belong to the trainer's model, which
  // ChangeCharset alters. What is needed from them is therefore copied before that call;
  // afterwards only the number of old matrices is used.
  const UnicharSet& old_set = trainer.model().unicharset();
  std::vector<WeightMatrix*> old_matrices;
  trainer.model().network()->CollectWeights(&old_matrices);
  std::vector<std::vector<float>> old_weights;
  for (WeightMatrix* m : old_matrices) {
    const Array2D<float>& w = m->float_weights();
    old_weights.emplace_back(w.data(), w.data() + w.size());
  }
  // The last matrix collected is the output layer, with one row per character id. In the flat copy
  // the row of an id starts at id * columns; with 10 columns, say, id 4 takes values 40 to 49.
  const int columns = old_matrices.back()->float_weights().dim2();
  auto old_row = [&](const char* text) {
    const int id = old_set.id_of(text);
    return std::vector<float>(old_weights.back().begin() + id * columns,
                              old_weights.back().begin() + (id + 1) * columns);
  };
  // Taken now because old_row looks ids up in the old set, and the same character may have another
  // id in the new one.
  const std::vector<float> row_a = old_row("a"), row_c = old_row("c");
  const std::vector<float> row_blank(old_weights.back().begin() + UNICHAR_BROKEN * columns,
                                     old_weights.back().begin() + (UNICHAR_BROKEN + 1) * columns);

  UnicharSet next;
  std::map<std::string, int64_t> counts;
  CountCharacters("acd\u00e4", &counts);  // b dropped; d and a-umlaut new
  BuildCharset(counts, 1, &next);
  LineTrainer::CharsetChange change;
  ASSERT_TRUE(trainer.ChangeCharset(next, &change));
  EXPECT_EQ(5, change.kept);  // space, joined, blank, a, c
  // Only the sum is checked here, because whether a-umlaut is traced to its base letter depends on
  // ICU; the split is checked further down when ICU is present.
  EXPECT_EQ(2, change.derived + change.fresh);
  EXPECT_EQ(next.size(), trainer.model().network()->NumOutputs());
  // The optimiser starts over after the change, so its step count is back at zero.
  EXPECT_EQ(0, trainer.adam_step());

  std::vector<WeightMatrix*> matrices;
  trainer.model().network()->CollectWeights(&matrices);
  ASSERT_EQ(old_matrices.size(), matrices.size());
  // Stops one short of the end, since the output matrix has changed shape and is compared row by
  // row below. Writing m + 1 < size avoids subtracting from an unsigned size.
  for (size_t m = 0; m + 1 < matrices.size(); ++m) {
    const Array2D<float>& w = matrices[m]->float_weights();
    EXPECT_EQ(old_weights[m], std::vector<float>(w.data(), w.data() + w.size())) << "matrix " << m;
  }
  const Array2D<float>& output = matrices.back()->float_weights();
  // output[id] points at the start of a row. The old column count still fits, because the layers
  // feeding the output keep their sizes.
  auto new_row = [&](int id) { return std::vector<float>(output[id], output[id] + columns); };
  const UnicharSet& set = trainer.model().unicharset();
  EXPECT_EQ(row_a, new_row(set.id_of("a")));
  EXPECT_EQ(row_c, new_row(set.id_of("c")));
  EXPECT_EQ(row_blank, new_row(trainer.model().null_char()));
  // d has no base letter among the old characters, so its row must not be a copy of the one for a.
  EXPECT_NE(row_a, new_row(set.id_of("d")));
#ifdef VELLACORE_HAVE_ICU
  EXPECT_EQ(1, change.derived);
  EXPECT_EQ(row_a, new_row(set.id_of("\u00e4")));
#endif

  // Still reads a and c, and trains on with the new set (checkpoint round trip included).
  EXPECT_LE(trainer.Evaluate(&source, 100).cer(), cer_before + 1e-9);
  EXPECT_TRUE(trainer.TrainBatch(&source));
  std::vector<char> bytes;
  ASSERT_TRUE(trainer.SerializeCheckpoint(&bytes));
  LineTrainer resumed;
  // The resumed trainer is never given a character set, so the size checked next can only come
  // from the checkpoint.
  ASSERT_TRUE(resumed.DeSerializeCheckpoint(bytes, TinyOptions(1)));
  EXPECT_EQ(next.size(), resumed.model().unicharset().size());
}

TEST(LineTrainerCharsetTest, ChangingTheCharsetNeedsAModel) {
  LineTrainer trainer;
  UnicharSet charset;
  MakeCharset(&charset);
  LineTrainer::CharsetChange change;
  // Without InitNew or a checkpoint there are no learned rows to carry over, and the call has to
  // report that by returning false.
  EXPECT_FALSE(trainer.ChangeCharset(charset, &change));
}

TEST(TrainingPaddingTest, TightCropsTakeTheirShareAndDependOnlyOnTheSeed) {
  int tight = 0, zero = 0;
  for (uint64_t seed = 0; seed < 20000; ++seed) {
    // A share of 0 returns the requested padding for every seed; a share of 1, next, crops tightly
    // every time, leaving 0 or 1 pixel.
    EXPECT_EQ(4, TrainingPadding(4, 0.0, seed));
    const int always = TrainingPadding(4, 1.0, seed);
    EXPECT_TRUE(always == 0 || always == 1) << always;
    zero += always == 0;
    const int padding = TrainingPadding(4, 0.2, seed);
    EXPECT_EQ(padding, TrainingPadding(4, 0.2, seed));
    // With 4 requested, any other value marks a tight crop, and that may leave at most one pixel.
    if (padding != 4) {
      EXPECT_LE(padding, 1);
      ++tight;
    }
  }
  // A share of 0.2 over 20000 seeds predicts 4000 tight crops with a standard deviation near 57,
  // so 300 is more than five deviations. Tight crops split evenly between 0 and 1, giving 10000
  // zeros below with a deviation near 71. The seeds are fixed, so the counts do not vary between
  // runs.
  EXPECT_NEAR(tight, 4000, 300);
  EXPECT_NEAR(zero, 10000, 400);
  // Never more than the padding asked for.
  EXPECT_EQ(0, TrainingPadding(0, 1.0, 12345));
}

TEST(TrainingPaddingTest, CropToInkKeepsTheDarkPixelsAndThePadding) {
  Pix* page = pixCreate(40, 20, 8);
  pixSetAllArbitrary(page, 230);
  Pix* none = CropToInk(page, 1);
  EXPECT_EQ(none, nullptr);  // paper only
  // The ink covers x 10 to 19 and y 5 to 9, a box of 10 by 5.
  for (int y = 5; y < 10; ++y) {
    for (int x = 10; x < 20; ++x) pixSetPixel(page, x, y, 20);
  }
  // Halfway between the ink at 20 and the paper at 230 is 125. If this pixel counted as ink, the
  // cut without padding would reach x 30 and be 21 wide instead of 10.
  pixSetPixel(page, 30, 8, 180);  // lighter than halfway: not ink
  struct Case {
    int padding, width, height;
  };
  // Padding of 7 gives x from 3 up to 27, so 24 columns. Downwards it would start at 5 - 7 = -2,
  // which is clipped to 0, and it ends at 10 + 7 = 17, so 17 rows instead of 19.
  for (const Case& c : {Case{0, 10, 5}, Case{1, 12, 7}, Case{7, 24, 17}}) {
    Pix* cut = CropToInk(page, c.padding);
    ASSERT_NE(cut, nullptr) << c.padding;
    EXPECT_EQ(pixGetWidth(cut), c.width) << c.padding;
    EXPECT_EQ(pixGetHeight(cut), c.height) << c.padding;  // clipped at the top edge for 7
    pixDestroy(&cut);
  }
  pixDestroy(&page);
}

TEST_F(LineTrainerTest, RejectsLinesThatCannotBeTrained) {
  std::vector<LineRecord> lines;
  lines.push_back(MakeLine("abd"));  // d is not in the set
  // CTC must put a blank between two equal labels, so eight times the same letter needs at least 8
  // + 7 = 15 output positions, more than a strip this narrow provides.
  LineRecord squeezed = MakeLine("aaaaaaaa");
  squeezed.region.right = squeezed.region.left + 30;  // eight letters in a few positions
  lines.push_back(squeezed);
  LineRecord outside = MakeLine("ab");
  // The image is only 64 by 40 pixels, so this region does not touch it and there is nothing to
  // cut out.
  outside.region = {5000, 5000, 5100, 5100};
  lines.push_back(outside);
  MemoryLineSource source(std::move(lines));
  LineTrainer trainer;
  ASSERT_TRUE(trainer.InitNew(charset_, TinyNetwork(), TinyOptions(1)));
  // The three lines fill one batch and none can be used, so there is no gradient to apply and the
  // call returns false.
  EXPECT_FALSE(trainer.TrainBatch(&source));
  TrainStats stats = trainer.TakeStats();
  // The total equals the sum of the three causes below, so each line is counted under one cause
  // only.
  EXPECT_EQ(3, stats.rejected);
  EXPECT_EQ(1, stats.unencodable);
  EXPECT_EQ(1, stats.too_long);
  EXPECT_EQ(1, stats.bad_images);
}

TEST_F(LineTrainerTest, RunsDependOnTheSeedNotTheThreads) {
  std::vector<float> results[3];
  // Runs 0 and 1 differ only in threads; run 2 has the thread count of run 0 but another seed.
  const int threads[3] = {1, 3, 1};
  for (int r = 0; r < 3; ++r) {
    MemoryLineSource source(Lines());
    TrainerOptions options = TinyOptions(threads[r]);
    if (r == 2) options.seed = 8;
    LineTrainer trainer;
    ASSERT_TRUE(trainer.InitNew(charset_, TinyNetwork(), options));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(trainer.TrainBatch(&source));
    results[r] = AllWeights(trainer.model());
  }
  // Exact equality, not closeness: floating-point sums change with the order of adding, so the
  // gradients of a batch have to be combined in an order that does not depend on which thread
  // finishes first.
  EXPECT_EQ(results[0], results[1]);
  EXPECT_NE(results[0], results[2]);
}

TEST_F(LineTrainerTest, CheckpointRestoresTheTrainingState) {
  MemoryLineSource source(Lines());
  LineTrainer trainer;
  ASSERT_TRUE(trainer.InitNew(charset_, TinyNetwork(), TinyOptions(2)));
  for (int i = 0; i < 20; ++i) trainer.TrainBatch(&source);
  // Arbitrary values, unlike the iteration count of 20, so that the restored best iteration cannot
  // be mistaken for the current one.
  trainer.set_best(0.25, 12);
  std::vector<char> saved;
  ASSERT_TRUE(trainer.SerializeCheckpoint(&saved));
  LineTrainer resumed;
  // The options come from the caller, not the checkpoint, so a run may resume with another thread
  // count.
  ASSERT_TRUE(resumed.DeSerializeCheckpoint(saved, TinyOptions(3)));
  EXPECT_EQ(20, resumed.iteration());
  EXPECT_EQ(trainer.lines_seen(), resumed.lines_seen());
  EXPECT_EQ(12, resumed.best_iteration());
  EXPECT_EQ(AllWeights(trainer.model()), AllWeights(resumed.model()));
  // Weights, Adam moments and counters round-trip exactly.
  std::vector<char> again;
  ASSERT_TRUE(resumed.SerializeCheckpoint(&again));
  // Comparing the bytes covers state that has no accessor here, such as the Adam moments.
  EXPECT_EQ(saved, again);
  // The next batch is the same lines with the same noise: the same loss.
  trainer.TakeStats();
  // Both trainers draw from one source, so the choice of lines has to follow from the trainer's
  // restored state; a read position kept in the source would give the second trainer other lines.
  ASSERT_TRUE(trainer.TrainBatch(&source));
  ASSERT_TRUE(resumed.TrainBatch(&source));
  // Each tally holds a single batch: the first trainer's was just emptied and the resumed one has
  // trained nothing else.
  EXPECT_DOUBLE_EQ(trainer.TakeStats().loss_sum, resumed.TakeStats().loss_sum);
  // Damaged checkpoints are refused.
  std::vector<char> truncated(saved.begin(), saved.begin() + saved.size() / 2);
  LineTrainer refused;
  EXPECT_FALSE(refused.DeSerializeCheckpoint(truncated, TinyOptions(1)));
  // The length is right this time and only the first byte is wrong. The damage comes last because
  // the intact bytes are needed for the comparison and the truncated copy above.
  saved[0] = 'X';
  EXPECT_FALSE(refused.DeSerializeCheckpoint(saved, TinyOptions(1)));
}

TEST_F(LineTrainerTest, ResumedRunContinuesExactlyLikeAnUninterruptedOne) {
  // Adam's bias correction depends on the step count, which the network's matrices restart
  // when read; the resumed run must still take exactly the uninterrupted run's steps.
  MemoryLineSource source(Lines());
  LineTrainer straight;
  ASSERT_TRUE(straight.InitNew(charset_, TinyNetwork(), TinyOptions(2)));
  for (int i = 0; i < 14; ++i) ASSERT_TRUE(straight.TrainBatch(&source));
  // Both splits fall within the 10 warm-up iterations, where the learning rate still changes from
  // step to step, and early enough that Adam's bias correction is large. A step count restarted at
  // zero would show in the weights.
  for (const int split : {1, 6}) {
    SCOPED_TRACE(split);
    LineTrainer first;
    ASSERT_TRUE(first.InitNew(charset_, TinyNetwork(), TinyOptions(2)));
    for (int i = 0; i < split; ++i) ASSERT_TRUE(first.TrainBatch(&source));
    std::vector<char> saved;
    ASSERT_TRUE(first.SerializeCheckpoint(&saved));
    LineTrainer resumed;
    // One thread here against two in the uninterrupted run, so the match below also relies on
    // results not depending on threads.
    ASSERT_TRUE(resumed.DeSerializeCheckpoint(saved, TinyOptions(1)));
    EXPECT_EQ(split, resumed.adam_step());
    for (int i = split; i < 14; ++i) ASSERT_TRUE(resumed.TrainBatch(&source));
    EXPECT_EQ(14, resumed.adam_step());
    EXPECT_EQ(AllWeights(straight.model()), AllWeights(resumed.model()));
    // Moments and counters too: the two checkpoints are the same bytes.
    std::vector<char> a, b;
    ASSERT_TRUE(straight.SerializeCheckpoint(&a));
    ASSERT_TRUE(resumed.SerializeCheckpoint(&b));
    // Compared as a bool, so a mismatch does not print two long byte vectors.
    EXPECT_TRUE(a == b);
  }
}

TEST_F(LineTrainerTest, RestartedScheduleWarmsUpAgainFromTheResumedIteration) {
  MemoryLineSource source(Lines());
  TrainerOptions options = TinyOptions(1);
  options.half_life_iterations = 20;
  options.min_learning_rate = 1e-4;
  LineTrainer trainer;
  ASSERT_TRUE(trainer.InitNew(charset_, TinyNetwork(), options));
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(trainer.TrainBatch(&source));
  // Read before RestartSchedule, after which iteration 30 has the rate of a first iteration.
  const double decayed = trainer.LearningRateAt(30);
  trainer.RestartSchedule();
  LineTrainer fresh;
  ASSERT_TRUE(fresh.InitNew(charset_, TinyNetwork(), options));
  // The offsets cover the warm-up (0, 4, 9), its end (10), the decay (35) and the floor: by 500,
  // some 24 half-lives have cut 0.01 far below the minimum of 1e-4.
  for (const int k : {0, 4, 9, 10, 35, 500}) {
    EXPECT_EQ(fresh.LearningRateAt(k), trainer.LearningRateAt(30 + k)) << k;
  }
  EXPECT_LT(trainer.LearningRateAt(30), decayed);                  // warm-up starts low again
  // Iterations before the restart are treated as offset 0, so asking for 12 gives the first
  // warm-up rate and not a negative offset.
  EXPECT_EQ(fresh.LearningRateAt(0), trainer.LearningRateAt(12));  // before the restart

  // An interrupted fine-tuning run resumes on its restarted schedule, not on one from 0.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(trainer.TrainBatch(&source));
  std::vector<char> saved;
  ASSERT_TRUE(trainer.SerializeCheckpoint(&saved));
  LineTrainer resumed;
  // The options say nothing about a restart, so the resumed trainer has to learn of iteration 30
  // from the checkpoint.
  ASSERT_TRUE(resumed.DeSerializeCheckpoint(saved, options));
  for (const int k : {35, 36, 80}) {
    EXPECT_EQ(trainer.LearningRateAt(k), resumed.LearningRateAt(k)) << k;
  }
  // Iteration 35 is five past the restart at 30, still inside the warm-up. A schedule counted from
  // 0 would already be decaying there.
  EXPECT_EQ(fresh.LearningRateAt(5), resumed.LearningRateAt(35));
}

TEST_F(LineTrainerTest, ExportedContainerLoadsAndRecognises) {
  MemoryLineSource source(Lines());
  LineTrainer trainer;
  ASSERT_TRUE(trainer.InitNew(charset_, TinyNetwork(), TinyOptions(2)));
  for (int i = 0; i < 350; ++i) trainer.TrainBatch(&source);
  // The int8 model is a separate object owned by this pointer; the trainer stays usable and
  // encodes the expected labels further down.
  std::unique_ptr<LineRecogniser> int_model = trainer.MakeIntModel();
  ASSERT_NE(nullptr, int_model);
  EXPECT_TRUE(int_model->IsIntMode());
  LanguageComponents components;
  components.words = {"abc", "cab", "bac"};
  components.punctuation = PunctuationPatterns();
  components.numbers = {" "};
  components.config = "lstm_use_matrix 1\n";
  components.version = "test 1";
  VelldataManager packed;
  ASSERT_TRUE(PackLanguageData(*int_model, components, &packed));
  std::vector<char> bytes;
  packed.WriteContainer(&bytes);

  // Everything from here on comes from the packed bytes, so whatever the recogniser needs must
  // have been written into the container.
  VelldataManager manager;
  ASSERT_TRUE(manager.LoadBuffer("eng.traineddata", bytes.data(), bytes.size()));
  for (VelldataType type :
       {VELLDATA_LSTM, VELLDATA_LSTM_UNICHARSET, VELLDATA_LSTM_RECODER, VELLDATA_LSTM_WORD_DAWG,
        VELLDATA_LSTM_PUNC_DAWG, VELLDATA_LSTM_NUMBER_DAWG, VELLDATA_CONFIG, VELLDATA_VERSION}) {
    EXPECT_TRUE(manager.HasComponent(type)) << kVelldataFileSuffixes[type];
  }
  EXPECT_EQ("test 1", manager.GetVersionText());
  LineRecogniser recogniser;
  ASSERT_TRUE(recogniser.Load(&manager));
  EXPECT_TRUE(recogniser.IsIntMode());
  // A model loaded for recognition must not be left in training mode, even though it came from a
  // trainer.
  EXPECT_EQ(TRAINING_OFF, recogniser.network()->training());
  EXPECT_EQ(charset_.size(), recogniser.unicharset().size());
  EXPECT_TRUE(recogniser.LoadDictionary(DictConfig(), "eng", &manager));
  // The int8 model reads the training lines as the float model does.
  int errors = 0, chars = 0;
  for (int i = 0; i < 6; ++i) {
    LineRecord record = Lines()[i];
    Pix* cut = record.CutRegion(4);
    ASSERT_NE(nullptr, cut);
    NetworkIO inputs, outputs;
    float scale = 0.0f;
    ASSERT_TRUE(
        recogniser.RunNetworkOnImage(cut, 0.0f, false, false, false, &scale, &inputs, &outputs));
    pixDestroy(&cut);
    // Takes the best output at each position, merges equal neighbours and then drops the blank.
    // The blank is what keeps real doubles apart: a a blank a decodes to "aa".
    const std::vector<int> decoded = BestPathDecode(outputs.f(0), outputs.Width(),
                                                    outputs.NumFeatures(), recogniser.null_char());
    std::vector<int> labels;
    ASSERT_TRUE(trainer.EncodeLabels(record.text, &labels));
    // The ids can be compared directly because the container carries the trainer's own character
    // set.
    errors += static_cast<int>(EditDistance(decoded, labels));
    chars += static_cast<int>(labels.size());
  }
  // Integer division: the 26 characters give 26 / 10 + 1 = 3, so at most two errors are allowed.
  EXPECT_LT(errors, chars / 10 + 1) << "int8 model misreads its training lines";
}

// A language's own quotes join the common patterns, alone, inside brackets and before the
// sentence marks; German words keep their umlauts and elided French words their apostrophe.
TEST(LangDataTest, LanguagePunctuationAndWords) {
  const std::vector<std::string> common = PunctuationPatterns();
  // Opening and closing marks are matched by position: the low quote with the raised one, and the
  // right-pointing guillemet with the left-pointing one.
  const std::vector<std::string> german =
      PunctuationPatterns({"\u201e", "\u00bb"}, {"\u201c", "\u00ab"});
  auto has = [](const std::vector<std::string>& patterns, const std::string& pattern) {
    return std::find(patterns.begin(), patterns.end(), pattern) != patterns.end();
  };
  for (const std::string& pattern : common) EXPECT_TRUE(has(german, pattern)) << pattern;
  // The space stands for the word. The patterns with a mark on one side only fit the first or last
  // word of a longer quotation.
  for (const char* pattern : {"\u201e \u201c", "(\u201e \u201c)", "\u201e \u201c.",
                              "\u00bb \u00ab,", "\u201e ", " \u201c", "( \u201c),"}) {
    EXPECT_TRUE(has(german, pattern)) << pattern;
    EXPECT_FALSE(has(common, pattern)) << pattern;
  }
  std::map<std::string, int64_t> words;
  // Marks around a word are stripped, including the inverted question mark, while the apostrophe
  // inside the French word stays.
  CountWords("\u201eGr\u00f6\u00dfe\u201c, l\u2019homme \u00bfQu\u00e9?", &words);
  EXPECT_EQ(1, words["Gr\u00f6\u00dfe"]);
  EXPECT_EQ(1, words["l\u2019homme"]);
  EXPECT_EQ(1, words["Qu\u00e9"]);
}

TEST(LangDataTest, WordsNumbersAndCharacterProperties) {
  std::map<std::string, int64_t> words, numbers;
  const std::string text =
      "\"Don't\" stop, well-known cats; (cats) 1,234.50 $12 -x- 3% cats.  Ré ré 12:30";
  CountWords(text, &words);
  CountNumberPatterns(text, &numbers);
  // Three forms add up to one word: "cats;", "(cats)" and "cats.".
  EXPECT_EQ(3, words["cats"]);
  EXPECT_EQ(1, words["Don't"]);
  EXPECT_EQ(1, words["well-known"]);
  // Uses count because operator[] would insert the missing word into the map that FrequentWords
  // reads below.
  EXPECT_EQ(0u, words.count("-x-"));
  EXPECT_EQ(1, words["x"]);
  // Each digit becomes a space and the other characters stay: "1,234.50" turns into one space, a
  // comma, three spaces, a point and two spaces.
  EXPECT_EQ(1, numbers[" ,   .  "]);
  EXPECT_EQ(1, numbers["$  "]);
  EXPECT_EQ(1, numbers[" %"]);
  EXPECT_EQ(1, numbers["  :  "]);
  WordListOptions options;
  options.min_count = 1;
  options.max_words = 2;
  // "cats" leads with 3. The other words occur once each, with "Ré" and "ré" counted apart, and
  // the tie goes to the one first in byte order: the capital D comes before R and the small
  // letters.
  EXPECT_EQ((std::vector<std::string>{"cats", "Don't"}), FrequentWords(words, options));

  UnicharSet charset;
  std::map<std::string, int64_t> counts;
  CountCharacters("aAé É1,\xe2\x80\x9c x", &counts);
  BuildCharset(counts, 1, &charset);
  const UnicharId a = charset.id_of("a"), upper_a = charset.id_of("A");
  const UnicharId e = charset.id_of("\xc3\xa9"), upper_e = charset.id_of("\xc3\x89");
  // Stops the test if the letter is missing, since the lookups below would otherwise be given an
  // invalid id.
  ASSERT_NE(INVALID_UNICHAR_ID, a);
  // The case link is checked from the small letter here and from the capital for the accented
  // pair, so both directions are covered.
  EXPECT_EQ(upper_a, charset.get_other_case(a));
  EXPECT_EQ(e, charset.get_other_case(upper_e));
  EXPECT_TRUE(charset.get_islower(e));
  EXPECT_TRUE(charset.get_isupper(upper_e));
  EXPECT_TRUE(charset.get_isdigit(charset.id_of("1")));
  EXPECT_TRUE(charset.get_ispunctuation(charset.id_of(",")));
  EXPECT_TRUE(charset.get_ispunctuation(charset.id_of("\xe2\x80\x9c")));
  EXPECT_FALSE(charset.get_isalpha(charset.id_of("1")));
  EXPECT_EQ(charset.latin_sid(), charset.get_script(e));
}

}  // namespace
}  // namespace vellacore
