// Trainer inputs of every kind in one list: a line cache, a .lstmf document, a list file of
// documents (relative to its folder) and a folder of images with .gt.txt; names that are none
// of these are refused.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ccstruct/imagedata.h"
#include "cli/program_runner.h"
#include "training/linedocs.h"

namespace vellacore {
namespace {

using testing_support::ScratchDir;
using testing_support::WriteFile;

Pix* Line(int width) {
  Pix* pix = pixCreate(width, 12, 8);
  pixSetAllArbitrary(pix, 255);
  return pix;
}

void WriteDocument(const std::string& path, const std::vector<std::string>& texts) {
  LineImageDocument document;
  document.set_name(path);
  for (size_t i = 0; i < texts.size(); ++i) {
    Pix* pix = Line(20 + static_cast<int>(i));
    auto page = std::make_unique<LineImagePage>(false, pix);
    pixDestroy(&pix);
    page->AddBox(TBOX(0, 0, 10, 10), texts[i]);
    document.AddPage(std::move(page));
  }
  ASSERT_TRUE(document.SaveDocument());
}

TEST(LineDocsTest, OpensEveryKindOfSetAsOneSource) {
  ScratchDir scratch;
  WriteDocument(scratch.File("a.lstmf"), {"alpha", "beta"});
  std::filesystem::create_directories(scratch.File("docs"));
  WriteDocument(scratch.File("docs/b.lstmf"), {"gamma"});
  WriteFile(scratch.File("docs/list.txt"), "# documents\nb.lstmf\n\n");
  std::filesystem::create_directories(scratch.File("lines"));
  Pix* pix = Line(30);
  pixWrite(scratch.File("lines/x.png").c_str(), pix, IFF_PNG);
  pixDestroy(&pix);
  WriteFile(scratch.File("lines/x.gt.txt"), "delta\n");
  LineCacheWriter cache;
  ASSERT_TRUE(cache.Open(scratch.File("c.vlc")));
  LineRecord cached;
  pix = Line(40);
  ASSERT_TRUE(cached.SetImage(pix));
  pixDestroy(&pix);
  cached.text = "epsilon";
  cached.region = {0, 0, 40, 12};
  ASSERT_TRUE(cache.Write(cached));
  ASSERT_TRUE(cache.Close());

  std::unique_ptr<LineSource> source =
      OpenLineSources({scratch.File("lines"), scratch.File("a.lstmf"), scratch.File("c.vlc"),
                       scratch.File("docs/list.txt")});
  ASSERT_NE(source, nullptr);
  ASSERT_TRUE(source->Prepare(2));
  ASSERT_EQ(source->size(), 5u);
  // Folders first, then caches, then documents in the order named.
  std::vector<std::string> texts;
  std::vector<int> widths;
  for (uint64_t i = 0; i < source->size(); ++i) {
    LineRecord record;
    ASSERT_TRUE(source->Read(1, i, &record)) << i;
    texts.push_back(record.text);
    widths.push_back(record.width);
  }
  EXPECT_EQ(texts[1], "epsilon");
  EXPECT_EQ(texts[2], "alpha");
  EXPECT_EQ(texts[3], "beta");
  EXPECT_EQ(texts[4], "gamma");
  EXPECT_EQ(widths[2], 20);  // a document page is its whole image
  LineRecord beyond;
  EXPECT_FALSE(source->Read(0, 5, &beyond));

  WriteFile(scratch.File("empty.txt"), "# nothing\n");
  WriteFile(scratch.File("broken.lstmf"), "not a document");
  for (const std::string& bad : {scratch.File("missing.txt"), scratch.File("empty.txt"),
                                 scratch.File("broken.lstmf"), scratch.File("missing.lstmf")}) {
    EXPECT_EQ(OpenLineSources({bad}), nullptr) << bad;
  }
}

}  // namespace
}  // namespace vellacore
