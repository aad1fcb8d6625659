// Orientation and script detection: the sampling order, the best orientation and script with
// their confidences, script names from the character set, and the too-few-characters stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ccmain/osdetect.h"
#include "ccmain/vellacoreclass.h"
#include "ccutil/unicharset.h"

namespace vellacore {
namespace {

// Checks how orientation and script detection picks its sample of blobs, turns accumulated scores
// into a winner with a confidence, and refuses input it cannot handle. An OsdResult holds one
// score and one row of script votes per orientation; the best orientation has to be settled first,
// because the script is then read from that orientation's row. Script ids index those rows and get
// their names through the character set the result points to. The detection tests pass null blobs
// and tell outcomes apart by return value and captured stderr text.
TEST(OsdSampling, BitReversedOrderSpreadsOverThePageAndSkipsMissingIndices) {
  // 300 blobs: 9 bits, indices 300..511 skipped, 250 taken.
  const std::vector<int> order = SpreadSampleOrder(300, 250);
  ASSERT_EQ(order.size(), 250u);
  // Counters 1, 2, 4 and 6 reversed over nine bits give 256, 128, 64 and 192. Counters 3 and 5
  // reverse to 384 and 320, which no blob has, so 64 directly follows 128.
  EXPECT_EQ(order[0], 0);
  EXPECT_EQ(order[1], 256);
  EXPECT_EQ(order[2], 128);
  EXPECT_EQ(order[3], 64);
  EXPECT_EQ(order[4], 192);
  const std::set<int> distinct(order.begin(), order.end());
  EXPECT_EQ(distinct.size(), order.size());
  EXPECT_LT(*std::max_element(order.begin(), order.end()), 300);
  // Fewer items than asked: each exactly once.
  std::vector<int> all = SpreadSampleOrder(5, 100);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(SpreadSampleOrder(1, 10), std::vector<int>{0});
  EXPECT_TRUE(SpreadSampleOrder(0, 10).empty());
}

void FillScripts(UnicharSet* set) {
  set->intern_script("Common");
  set->intern_script("Latin");
  set->intern_script("Greek");
}

TEST(OsdResultTest, BestOrientationAndScriptConfidences) {
  UnicharSet set;
  FillScripts(&set);
  const int latin = set.script_index_of("Latin");
  const int greek = set.script_index_of("Greek");
  ASSERT_GT(latin, 0);
  ASSERT_GT(greek, 0);
  struct Case {
    float orientations[4];
    float latin_votes, greek_votes;
    int orientation;
    float orientation_confidence;
    int script;
    float script_confidence;
  };
  // The script confidences fit (first / second - 1) / 0.3: 40 against 10 votes gives 10, and 13
  // against 10 gives 1.
  const Case cases[] = {
      // Ties go to the lower id, with no margin.
      {{-5.0f, -5.0f, -5.0f, -5.0f}, 40.0f, 10.0f, 0, 0.0f, latin, 10.0f},
      {{-9.0f, -2.0f, -3.5f, -2.0f}, 40.0f, 10.0f, 1, 0.0f, latin, 10.0f},
      {{-9.0f, -7.0f, -1.0f, -4.0f}, 13.0f, 10.0f, 2, 3.0f, latin, 1.0f},
      // No second script: confidence 2.
      {{-1.0f, -8.0f, -6.0f, -9.0f}, 0.0f, 12.0f, 0, 5.0f, greek, 2.0f},
  };
  for (const Case& c : cases) {
    OsdResult result;
    result.unicharset = &set;
    for (int i = 0; i < 4; ++i) result.orientations[i] = c.orientations[i];
    // Only the expected orientation's row gets votes, so reading the script under another
    // orientation would find nothing but zeros.
    result.script_scores[c.orientation][latin] = c.latin_votes;
    result.script_scores[c.orientation][greek] = c.greek_votes;
    result.UpdateBestOrientation();
    result.UpdateBestScript(result.best.orientation);
    EXPECT_EQ(result.best.orientation, c.orientation);
    EXPECT_NEAR(result.best.orientation_confidence, c.orientation_confidence, 1e-5);
    EXPECT_EQ(result.best.script, c.script);
    EXPECT_NEAR(result.best.script_confidence, c.script_confidence, 1e-4);
    EXPECT_EQ(BestScript(result, c.orientation), c.script);
  }
}

TEST(OsdResultTest, BestScriptSkipsCommonAndIdsBeyondTheScriptTable) {
  UnicharSet set;
  FillScripts(&set);
  OsdResult result;
  result.unicharset = &set;
  EXPECT_EQ(BestScript(result, 0), set.script_index_of("Latin"));  // all zero: lowest named
  result.script_scores[0][set.script_index_of("Common")] = 50.0f;
  result.script_scores[0][kMaxNumberOfScripts - 1] = 60.0f;  // "NULL": no such script
  result.script_scores[0][set.script_index_of("Greek")] = 3.0f;
  // Greek wins with 3 votes although two ineligible ids hold 50 and 60.
  EXPECT_EQ(BestScript(result, 0), set.script_index_of("Greek"));
  // Orientation ids run from 0 to 3, so 4 has no row to read.
  EXPECT_EQ(BestScript(result, 4), -1);
  OsdResult empty_table;  // no character set: every id is "NULL"
  EXPECT_EQ(BestScript(empty_table, 0), -1);
}

TEST(OsdResultTest, AccumulateAddsBothScoreTables) {
  OsdResult a, b;
  a.orientations[2] = -1.5f;
  b.orientations[2] = -2.0f;
  a.script_scores[3][7] = 1.0f;
  b.script_scores[3][7] = 0.7f;
  Accumulate(&a, b);
  EXPECT_FLOAT_EQ(a.orientations[2], -3.5f);
  EXPECT_FLOAT_EQ(a.script_scores[3][7], 1.7f);
  // The rotation is 360 - 90 * id: 270 for id 1 and 90 for id 3.
  EXPECT_EQ(OrientationIdToRotation(1), 270);
  EXPECT_EQ(OrientationIdToRotation(3), 90);
}

TEST(OsdDetection, TooFewBlobsSkipThePage) {
  Vellacore engine;  // no classifier: the count check comes first
  engine.engine_params().min_characters_to_try = 50;
  // The stop applies below half of min_characters_to_try: 24 is under 50 / 2 and 25 is not.
  std::vector<BLOBNBOX*> blobs(24, nullptr);
  OsdResult result;
  testing::internal::CaptureStderr();
  EXPECT_EQ(DetectBlobsOrientation(nullptr, blobs, &result, &engine), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Too few characters. Skipping this page"),
            std::string::npos);
  blobs.resize(25, nullptr);
  testing::internal::CaptureStderr();
  DetectBlobsOrientation(nullptr, blobs, &result, &engine);
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("Too few characters"), std::string::npos);
}

TEST(OsdDetection, CharacterSetsWithMoreScriptsThanARecordHoldsAreRefused) {
  Vellacore engine;
  // Starting at the present table size counts the scripts the engine already has; running up to
  // and including the limit leaves the table one entry too large.
  for (int i = engine.unicharset().script_table_size(); i <= kMaxNumberOfScripts; ++i) {
    engine.unicharset().intern_script("Script" + std::to_string(i));
  }
  ASSERT_GT(engine.unicharset().script_table_size(), kMaxNumberOfScripts);
  std::vector<BLOBNBOX*> blobs(60, nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(DetectBlobsOrientation(nullptr, blobs, nullptr, &engine), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("records at most 120 scripts"),
            std::string::npos);
}

}  // namespace
}  // namespace vellacore
