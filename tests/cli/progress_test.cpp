// A document of several pages reports its progress on standard error unless the quiet config
// is given (the help texts that say so are checked exactly in program_test.cpp).
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <string>

#include "cli/commandline.h"
#include "program_runner.h"

namespace vellacore {
namespace {

using testing_support::ProgramResult;
using testing_support::RunProgram;
using testing_support::ScratchDir;
using testing_support::WriteFile;

const char kSample[] = VELLACORE_TEST_SOURCE_DIR "/testdata/sample.png";

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(ProgressTest, SeveralPagesReportProgressUnlessQuiet) {
  ScratchDir dir;
  Pix* page = pixRead(kSample);
  ASSERT_NE(page, nullptr);
  const std::string tiff = dir.path() + "/two.tif";
  ASSERT_EQ(pixWriteTiff(tiff.c_str(), page, IFF_TIFF_ZIP, "w"), 0);
  ASSERT_EQ(pixWriteTiff(tiff.c_str(), page, IFF_TIFF_ZIP, "a"), 0);
  pixDestroy(&page);
  const std::string list = dir.path() + "/list.txt";
  WriteFile(list, std::string(kSample) + "\n" + kSample + "\n");
  EXPECT_EQ(DocumentPageCount(tiff.c_str()), 2);
  EXPECT_EQ(DocumentPageCount(list.c_str()), 2);
  EXPECT_EQ(DocumentPageCount(kSample), 1);
  EXPECT_EQ(DocumentPageCount("stdin"), 0);

  for (const std::string& input : {tiff, list}) {
    SCOPED_TRACE(input);
    const ProgramResult loud = RunProgram({input, dir.path() + "/out"});
    ASSERT_EQ(loud.status, 0) << loud.err;
    EXPECT_TRUE(Has(loud.err, "page 1 of 2, ")) << loud.err;
    EXPECT_TRUE(Has(loud.err, "page 2 of 2, ")) << loud.err;
    EXPECT_TRUE(Has(loud.err, " pages/s\n")) << loud.err;
    const ProgramResult quiet = RunProgram({input, dir.path() + "/out", "quiet"});
    ASSERT_EQ(quiet.status, 0);
    EXPECT_FALSE(Has(quiet.err, "pages/s")) << quiet.err;
  }
  // One page, or one page chosen from several: nothing to report.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{kSample, dir.path() + "/out"},
        std::vector<std::string>{tiff, dir.path() + "/out", "-c", "velledit_page_number=1"}}) {
    const ProgramResult result = RunProgram(args);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_FALSE(Has(result.err, "pages/s")) << result.err;
  }
}

}  // namespace
}  // namespace vellacore
