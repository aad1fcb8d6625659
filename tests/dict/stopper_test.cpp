// The stopper: thresholds of dictionary and other words, x-height, ambiguity and uniformity.
#include <gtest/gtest.h>

#include <vector>

#include "ccstruct/ratngs.h"
#include "ccutil/serialis.h"
#include "ccutil/unicharset.h"
#include "dict/dict.h"
#include "dict/stopper.h"

namespace vellacore {
namespace {

// Ids: a 3 (lower-case letter), 7 4 (digit).
const char kCharset[] =
    "5\nNULL 0 Common 0\nJoined 7 Common 1\n|Broken|0|1 f Common 2\na 3 Latin 3\n7 8 Common 4\n";

class StopperTest : public testing::Test {
 protected:
  void SetUp() override {
    TFile fp;
    // The - 1 leaves the terminating zero of the literal out of the data.
    fp.OpenBuffer(kCharset, sizeof(kCharset) - 1);
    ASSERT_TRUE(charset_.load_from_stream(&fp));
  }
  // The list of certainties sets the length: one copy of id, by default the letter a, is appended
  // for each entry, and an empty list gives an empty word.
  WERD_CHOICE Word(const std::vector<float>& certainties, int permuter, UnicharId id = 3) {
    WERD_CHOICE choice(&charset_, static_cast<int>(certainties.size()));
    for (float c : certainties) choice.append_unichar_id(id, 1, 1.0f, c);
    choice.set_permuter(static_cast<uint8_t>(permuter));
    return choice;
  }
  // dict_ takes this address while the set is still empty, and SetUp fills the same object
  // afterwards. The set has to stay declared first, so that it is constructed before dict_ and
  // destroyed after it.
  UnicharSet charset_;
  Dict dict_{&charset_};
};

TEST_F(StopperTest, ThresholdsFollowTheWordKindAndLength) {
  struct Case {
    const char* what;
    std::vector<float> certainties;
    int permuter;
    float reject_offset;
    XHeightConsistency xheight;
    bool dangerous;
    bool acceptable;
  };
  // In the "not uniform" row the worst certainty, -3, lies above the -3.5 allowed to four letters,
  // so only the comparison with the other three can refuse the word.
  const std::vector<Case> cases = {
      {"non-dictionary, first pass", {-1, -1, -1}, PERMUTER_TOP_CHOICE, 0, XH_GOOD, false, false},
      {"non-dictionary, second pass", {-1, -1, -1}, PERMUTER_TOP_CHOICE, 1, XH_GOOD, false, true},
      // Four letters: threshold -2.5 + 2 x -0.5 = -3.5.
      {"long dictionary word",
       {-3, -3, -3, -3},
       PERMUTER_SYSTEM_DICTIONARY,
       0,
       XH_GOOD,
       false,
       true},
      {"too uncertain", {-4, -4, -4, -4}, PERMUTER_SYSTEM_DICTIONARY, 0, XH_GOOD, false, false},
      {"user pattern", {-1, -1}, PERMUTER_USER_PATTERN, 0, XH_SUBNORMAL, false, true},
      {"x-height inconsistent",
       {-1, -1},
       PERMUTER_SYSTEM_DICTIONARY,
       0,
       XH_INCONSISTENT,
       false,
       false},
      {"dangerous ambiguity", {-1, -1}, PERMUTER_SYSTEM_DICTIONARY, 0, XH_GOOD, true, false},
      // One character far below the others.
      {"not uniform",
       {-0.1f, -0.1f, -0.1f, -3},
       PERMUTER_SYSTEM_DICTIONARY,
       0,
       XH_GOOD,
       false,
       false},
      {"empty", {}, PERMUTER_SYSTEM_DICTIONARY, 0, XH_GOOD, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dict_.set_reject_offset(c.reject_offset);
    EXPECT_EQ(AcceptableChoice(dict_, Word(c.certainties, c.permuter), c.xheight, c.dangerous, 3.0),
              c.acceptable);
  }
  // The word below is a confident dictionary word with a good x-height and no ambiguity, so its
  // refusal comes from the setting alone.
  dict_.set_reject_offset(0);
  dict_.config().stopper_no_acceptable_choices = true;
  EXPECT_FALSE(
      AcceptableChoice(dict_, Word({-1, -1}, PERMUTER_SYSTEM_DICTIONARY), XH_GOOD, false, 3.0));
}

TEST_F(StopperTest, UniformityLeavesTheWorstOutAndSurvivesEqualCertainties) {
  EXPECT_TRUE(CertaintiesAreUniform(dict_, Word({-1, -9}, PERMUTER_NONE), 3.0));  // n <= 2
  EXPECT_TRUE(CertaintiesAreUniform(dict_, Word({0, 0, 0}, PERMUTER_NONE), 3.0));
  // With -2.4 left out the rest average -1.5, and the worst is only 0.9 below that.
  EXPECT_TRUE(CertaintiesAreUniform(dict_, Word({-1, -2, -1.5f, -2.4f}, PERMUTER_NONE), 3.0));
  // Without the -6 the others are equal and have no spread, so it stands out. Counted in, it would
  // widen the spread it is measured by.
  EXPECT_FALSE(CertaintiesAreUniform(dict_, Word({-1, -1, -1, -6}, PERMUTER_NONE), 3.0));
}

}  // namespace
}  // namespace vellacore
