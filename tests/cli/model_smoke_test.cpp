// The shipped English model end to end: the built program, finding velldata/ beside itself, reads
// the bundled sample line exactly, as a single line and as a block, and writes valid outputs.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "program_runner.h"

namespace vellacore {
namespace {

using testing_support::ProgramResult;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::ScratchDir;

const char kSample[] = VELLACORE_TEST_SOURCE_DIR "/testdata/sample.png";
const char kSampleText[] = "The quick brown fox jumps over 12 lazy dogs.\n";

TEST(ShippedModelTest, ReadsTheSampleLineExactly) {
  for (const char* psm : {"7", "6"}) {
    SCOPED_TRACE(std::string("--psm ") + psm);
    ProgramResult result = RunProgram({kSample, "-", "--psm", psm});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, kSampleText);
  }
}

// A main language without the legacy classifier beside one that has it: the legacy reading is
// still there (through the second language), so nothing says it is missing.
TEST(ShippedModelTest, LanguagesWithAndWithoutTheLegacyClassifierTogether) {
  for (const char* languages : {"deu+eng", "ita+eng", "eng+deu"}) {
    SCOPED_TRACE(languages);
    ProgramResult result = RunProgram({kSample, "-", "--psm", "7", "-l", languages});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, kSampleText);
    EXPECT_EQ(result.err.find("Legacy recognition is not available"), std::string::npos)
        << result.err;
  }
}

TEST(ShippedModelTest, WritesTheRecognisedWordsIntoTsvWithConfidences) {
  ScratchDir dir;
  const std::string base = dir.path() + "/out";
  ProgramResult result = RunProgram({kSample, base, "--psm", "7", "tsv"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string tsv = ReadFile(base + ".tsv");
  int words = 0;
  size_t start = 0;
  while (start < tsv.size()) {
    size_t end = tsv.find('\n', start);
    if (end == std::string::npos) end = tsv.size();
    const std::string line = tsv.substr(start, end - start);
    start = end + 1;
    if (line.rfind("5\t", 0) != 0) continue;  // word level only
    ++words;
    const size_t last_tab = line.rfind('\t');
    const size_t conf_tab = line.rfind('\t', last_tab - 1);
    const double confidence = std::stod(line.substr(conf_tab + 1, last_tab - conf_tab - 1));
    EXPECT_GT(confidence, 50.0) << line;
    EXPECT_LE(confidence, 100.0) << line;
  }
  EXPECT_EQ(words, 9);
}

// The configurations of the box modes as a user names them: boxes written, applied and written
// again give the same file, character boxes and word boxes alike.
TEST(ShippedModelTest, BoxConfigurationsReadBackTheirOwnBoxes) {
  ScratchDir dir;
  const std::string image = dir.path() + "/page.png";
  testing_support::WriteFile(image, ReadFile(kSample));
  ProgramResult made = RunProgram({image, dir.path() + "/page", "box"});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string boxes = ReadFile(dir.path() + "/page.box");
  ASSERT_FALSE(boxes.empty());
  for (const char* config : {"boxesfromboxes", "boxesfromwordboxes"}) {
    SCOPED_TRACE(config);
    const std::string base = dir.path() + "/" + config;
    ProgramResult again = RunProgram({image, base, config});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(ReadFile(base + ".box"), boxes);
  }
}

// A line of running text between formulas: layout takes a few x-height letters inside a word
// ("ossi" of "possible"), evenly spaced and much smaller than the formulas' brackets, for a
// repeated character. Whatever the engine mode, the letters are read as letters, not forced
// into a run of one of them ("p ssss ble").
TEST(ShippedModelTest, LettersTakenForARepeatedCharacterStayLetters) {
  const char kImage[] = VELLACORE_TEST_SOURCE_DIR "/testdata/cli/formula_line.png";
  for (const char* oem : {"1", "3"}) {
    SCOPED_TRACE(std::string("--oem ") + oem);
    ProgramResult result = RunProgram({kImage, "-", "--psm", "6", "--oem", oem});
    ASSERT_EQ(result.status, 0) << result.err;
    std::string letters;
    for (char c : result.out) {
      if (c != ' ') letters += c;
    }
    EXPECT_NE(letters.find("itispossibleto"), std::string::npos) << result.out;
    std::string word;
    for (char c : result.out + " ") {
      if (c == ' ' || c == '\n') {
        const bool one_letter = word.size() >= 3 &&
                                word.find_first_not_of(word[0]) == std::string::npos &&
                                std::isalpha(static_cast<unsigned char>(word[0]));
        EXPECT_FALSE(one_letter) << word << " in " << result.out;
        word.clear();
      } else {
        word += c;
      }
    }
  }
}

// A rule of dashes around a file name, as code listings print it: the default mode keeps the
// legacy reading of a repeated character, one dash per blob, where the line recogniser alone
// reads most of the dashes as other characters.
TEST(ShippedModelTest, ARuleOfDashesReadsAsDashesInTheDefaultMode) {
  const char kImage[] = VELLACORE_TEST_SOURCE_DIR "/testdata/cli/dash_rule.png";
  ProgramResult result = RunProgram({kImage, "-", "--psm", "7"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "-------------------- hello.cob --------------\n");
}

}  // namespace
}  // namespace vellacore
