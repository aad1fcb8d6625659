// A document whose second page fails, run through the built program with every output format:
// each output keeps the first page and is a finished, valid document, and the status says the
// run failed; when already the first page fails, no output file is left behind.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "render_support.h"

namespace vellacore {
namespace {

using render_support::HaveTool;
using render_support::ReadFile;
using render_support::RunCommand;
using render_support::SchemaDir;
using render_support::ScratchDir;

// Builds damaged inputs from the sample image, runs the program on them through the shell and
// inspects the files it writes. The fixture's SetUp makes the bad PNG and the cut TIFF in a
// scratch directory; the tests add list files that put the bad page second or first. Run empties
// the output directory before each start, so a test must finish reading one run's files, through
// Output, before it calls Run again. The program's messages are kept in the fixture to explain
// failed checks.
const std::string kSample = std::string(VELLACORE_TEST_SOURCE_DIR) + "/testdata/sample.png";
const std::string kData = std::string(VELLACORE_TEST_SOURCE_DIR) + "/velldata";
// A format added here needs its file name in kFiles too, since the checks walk only that list.
const char* const kFormats[] = {"txt", "tsv", "hocr",    "alto",       "page",
                                "pdf", "box", "lstmbox", "wordstrbox", "unlv"};
// The files those formats write for the base "out" (the box formats share one base).
const char* const kFiles[] = {"out.txt",         "out.tsv", "out.hocr", "out.xml",
                              "out.page.xml",    "out.pdf", "out.box",  "out.char.box",
                              "out.wordstr.box", "out.unlv"};

// The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
// before any later read or program run.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Moves on by one character after each hit, so overlapping hits count: "aa" is found twice in
// "aaa".
int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class FailedPageOutput : public testing::Test {
 protected:
  // A skip or a failed ASSERT in here also keeps the test body from running, so the tests can rely
  // on both damaged files being there.
  void SetUp() override {
    if (access(VELLACORE_CLI_PATH, X_OK) != 0) GTEST_SKIP() << "the program is not built";
    if (access((kData + "/eng.traineddata").c_str(), R_OK) != 0) {
      GTEST_SKIP() << "the English model is missing";
    }
    // A PNG cut short after its header: detected as an image, unreadable.
    WriteFile(dir_.Path("corrupt.png"), ReadFile(kSample).substr(0, 300));
    // A two-page TIFF cut in the middle of its second page.
    Pix* page = pixRead(kSample.c_str());
    ASSERT_NE(page, nullptr);
    Pix* binary = pixConvertTo1(page, 128);
    const std::string tiff = dir_.Path("whole.tif");
    ASSERT_EQ(pixWriteTiff(tiff.c_str(), binary, IFF_TIFF_G4, "w"), 0);
    // The size is taken while the file holds one page; what the append adds beyond it belongs to
    // the second page.
    const size_t first_page_bytes = ReadFile(tiff).size();
    ASSERT_EQ(pixWriteTiff(tiff.c_str(), page, IFF_TIFF_ZIP, "a"), 0);
    pixDestroy(&binary);
    pixDestroy(&page);
    const std::string whole = ReadFile(tiff);
    // Keeps all of page one and half of the rest: with 1000 bytes after the first write and 5000
    // after the second, the cut falls at 3000.
    WriteFile(dir_.Path("cut.tif"),
              whole.substr(0, first_page_bytes + (whole.size() - first_page_bytes) / 2));
  }

  // Runs the program on `input` with every format into the base out/out; returns its status.
  int Run(const std::string& input) {
    // Deleting and remaking the directory keeps files of an earlier run from passing as output of
    // this one.
    std::string command = "rm -rf '" + dir_.Path("out") + "' && mkdir '" + dir_.Path("out") +
                          "' && '" VELLACORE_CLI_PATH "' '" + input + "' '" + dir_.Path("out/out") +
                          "' --velldata-dir '" + kData + "' --psm 6";
    for (const char* format : kFormats) command += std::string(" ") + format;
    return RunCommand(command, &messages_);
  }

  std::string Output(const char* name) { return dir_.Path(std::string("out/") + name); }

  void ExpectCommandSucceeds(const std::string& command) {
    std::string output;
    EXPECT_EQ(RunCommand(command, &output), 0) << command << "\n" << output;
  }

  ScratchDir dir_;
  std::string messages_;
};

TEST_F(FailedPageOutput, OutputsKeepTheFirstPageAndAreFinished) {
  WriteFile(dir_.Path("list.txt"), kSample + "\n" + dir_.Path("corrupt.png") + "\n");
  for (const std::string& input : {dir_.Path("list.txt"), dir_.Path("cut.tif")}) {
    SCOPED_TRACE(input);
    EXPECT_NE(Run(input), 0) << messages_;
    for (const char* name : kFiles) {
      EXPECT_EQ(access(Output(name).c_str(), R_OK), 0) << name << " is missing\n" << messages_;
    }
    const std::string text = ReadFile(Output("out.txt"));
    EXPECT_EQ(Count(text, "quick brown fox"), 1) << text;
    EXPECT_EQ(Count(text, "\f"), 0);
    // The newline before the 1 ties the match to the first column, so a 1 in a later column is not
    // counted; the header row guarantees a newline before the first such row.
    EXPECT_EQ(Count(ReadFile(Output("out.tsv")), "\n1\t"), 1);
    const std::string hocr = ReadFile(Output("out.hocr"));
    EXPECT_EQ(Count(hocr, "class='ocr_page'"), 1);
    EXPECT_NE(hocr.find("</html>"), std::string::npos);
    EXPECT_EQ(Count(ReadFile(Output("out.xml")), "<Page "), 1);
    EXPECT_EQ(Count(ReadFile(Output("out.page.xml")), "<Page "), 1);
    const std::string pdf = ReadFile(Output("out.pdf"));
    // The newline in the pattern keeps the page tree's "/Type /Pages" out of the count.
    EXPECT_EQ(Count(pdf, "/Type /Page\n"), 1);
    EXPECT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\n");
    for (const char* box : {"out.box", "out.char.box", "out.wordstr.box"}) {
      const std::string lines = ReadFile(Output(box));
      EXPECT_FALSE(lines.empty()) << box;
      // Page numbers in box lines start at 0, so a line ending in 1 would come from the second
      // page.
      EXPECT_EQ(Count(lines, " 1\n"), 0) << box << " has lines of the failed page";
    }
    if (HaveTool("xmllint")) {
      ExpectCommandSucceeds("xmllint --noout '" + Output("out.hocr") + "'");
      const std::string schemas = SchemaDir();
      // Without schemas only the two validity checks against them drop out; the others still run.
      if (!schemas.empty()) {
        ExpectCommandSucceeds("xmllint --noout --nonet --schema '" + schemas + "/alto-3-0.xsd' '" +
                              Output("out.xml") + "'");
        ExpectCommandSucceeds("xmllint --noout --nonet --schema '" + schemas +
                              "/pagecontent-2019-07-15.xsd' '" + Output("out.page.xml") + "'");
      }
    }
    if (HaveTool("qpdf")) ExpectCommandSucceeds("qpdf --check '" + Output("out.pdf") + "'");
  }
}

TEST_F(FailedPageOutput, AFirstPageFailureLeavesNoOutput) {
  WriteFile(dir_.Path("list.txt"), dir_.Path("corrupt.png") + "\n" + kSample + "\n");
  EXPECT_NE(Run(dir_.Path("list.txt")), 0);
  EXPECT_NE(messages_.find("cannot be read"), std::string::npos) << messages_;
  for (const char* name : kFiles) {
    // F_OK asks for bare existence, so even an unreadable leftover fails the test.
    EXPECT_NE(access(Output(name).c_str(), F_OK), 0) << name << " was left behind";
  }
}

}  // namespace
}  // namespace vellacore
