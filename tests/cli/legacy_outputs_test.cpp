// The legacy engine end to end with the shipped model: the sample line read with --oem 0 and
// every recognised-output format written from its words.
#include <gtest/gtest.h>

#include <regex>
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

TEST(LegacyEngineTest, ReadsTheSampleLineAsALineAndAsABlock) {
  for (const char* psm : {"7", "6"}) {
    SCOPED_TRACE(std::string("--psm ") + psm);
    ProgramResult result = RunProgram({kSample, "-", "--psm", psm, "--oem", "0"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, kSampleText);
  }
}

// Lone characters drawn at 12 points, each in an image of its line's height with margins, read
// at 300 dpi as single characters. Each pair differs only in size, proportions or its place on
// the line, which a lone glyph measured by itself loses (digit_zero and capital_o in Liberation
// Serif; small_s, capital_s and hyphen in DejaVu Sans, the rest in Liberation Serif).
TEST(LegacyEngineTest, LoneCharactersKeepTheirSizeAndPlaceOnTheLine) {
  struct Glyph {
    const char* image;
    const char* text;
  };
  const Glyph glyphs[] = {
      {"small_c", "c"}, {"capital_c", "C"},  {"small_o", "o"},    {"capital_o", "O"},
      {"small_x", "x"}, {"capital_x", "X"},  {"comma", ","},      {"apostrophe", "’"},
      {"period", "."},  {"middle_dot", "·"}, {"underscore", "_"}, {"em_dash", "—"},
      {"hyphen", "-"},  {"digit_zero", "0"}, {"small_s", "s"},    {"capital_s", "S"},
  };
  for (const Glyph& glyph : glyphs) {
    SCOPED_TRACE(glyph.image);
    const std::string image =
        std::string(VELLACORE_TEST_SOURCE_DIR "/testdata/cli/lone/") + glyph.image + ".png";
    ProgramResult result = RunProgram({image, "-", "--psm", "10", "--oem", "0", "--dpi", "300"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, std::string(glyph.text) + "\n");
  }
  // Alone, a dash or an underscore is the whole line, not an underline to leave out.
  for (const char* rule : {"underscore", "em_dash"}) {
    SCOPED_TRACE(rule);
    const std::string image =
        std::string(VELLACORE_TEST_SOURCE_DIR "/testdata/cli/lone/") + rule + ".png";
    for (const char* psm : {"7", "8", "10"}) {
      ProgramResult result = RunProgram({image, "-", "--psm", psm, "--oem", "1", "--dpi", "300"});
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_NE(result.out, "") << "--psm " << psm;
    }
  }
}

TEST(LegacyEngineTest, EveryFormatCarriesTheWordsAndTheirConfidences) {
  ScratchDir dir;
  const std::string base = dir.path() + "/out";
  ProgramResult result =
      RunProgram({kSample, base, "--psm", "6", "--oem", "0", "hocr", "tsv", "alto", "pdf"});
  ASSERT_EQ(result.status, 0) << result.err;
  struct Format {
    std::string extension;
    std::regex word;  // one match per word, group 1 the confidence
    double scale;     // confidence units per percent
  };
  const Format formats[] = {
      {".hocr", std::regex("x_wconf (\\d+)"), 1.0},
      {".tsv", std::regex("\\n5\\t(?:[^\\t]*\\t){9}([0-9.]+)\\t"), 1.0},
      {".xml", std::regex("WC=\"([0-9.]+)\""), 0.01},
  };
  for (const Format& format : formats) {
    SCOPED_TRACE(format.extension);
    const std::string text = ReadFile(base + format.extension);
    int words = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), format.word), end; it != end; ++it) {
      ++words;
      const double confidence = std::stod((*it)[1]) / format.scale;
      EXPECT_GT(confidence, 50.0);
      EXPECT_LE(confidence, 100.0);
    }
    EXPECT_EQ(words, 9);
  }
  EXPECT_NE(ReadFile(base + ".hocr").find(">jumps<"), std::string::npos);
  const std::string pdf = ReadFile(base + ".pdf");
  EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
  EXPECT_NE(pdf.find("/GlyphLessFont"), std::string::npos);
}

}  // namespace
}  // namespace vellacore
