// The line-training document: its stream form round-trips (pages, empty slots, boxes, texts,
// the vertical flag), damaged streams load nothing, the shuffle depends only on the name, and a
// PNG with its .gt.txt reads as a one-page document.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ccstruct/imagedata.h"

namespace vellacore {
namespace {

// A white page with one black pixel at its middle column, which lets a test recognise the image
// after a round trip. The two boxes make the transcription text + "!".
std::unique_ptr<LineImagePage> MakePage(int width, const std::string& text, bool vertical) {
  Pix* pix = pixCreate(width, 20, 8);
  pixSetAllArbitrary(pix, 255);
  pixSetPixel(pix, width / 2, 10, 0);
  auto page = std::make_unique<LineImagePage>(vertical, pix);
  // The caller's reference ends here, so the page has to keep the image alive by itself.
  pixDestroy(&pix);
  page->AddBox(TBOX(4, 4, width - 4, 16), text);
  page->AddBox(TBOX(width - 4, 4, width - 2, 16), "!");
  return page;
}

// Widths, texts and the vertical flag differ between the pages, so a swapped or repeated page
// shows up in the checks.
std::vector<char> ThreePageBytes() {
  LineImageDocument document;
  document.set_name("doc.lstmf");
  document.AddPage(MakePage(30, "one", false));
  document.AddPage(MakePage(40, "two", true));
  document.AddPage(MakePage(50, "three", false));
  std::vector<char> bytes;
  EXPECT_TRUE(document.Serialize(&bytes));
  return bytes;
}

TEST(LineImageDocumentTest, StreamRoundTrip) {
  LineImageDocument document;
  document.set_name("doc.lstmf");
  ASSERT_TRUE(document.DeSerialize(ThreePageBytes()));
  ASSERT_EQ(document.size(), 3u);
  const LineImagePage& page = document.page(1);
  // The transcription is the box texts joined in the order they were added, without a separator.
  EXPECT_EQ(page.transcription, "two!");
  EXPECT_EQ(page.box_texts, (std::vector<std::string>{"two", "!"}));
  // The page is 40 wide, so the first box ends at 40 - 4 = 36.
  EXPECT_EQ(page.boxes[0], TBOX(4, 4, 36, 16));
  EXPECT_TRUE(page.vertical);
  // An empty image file name takes the document's name and the page's position.
  EXPECT_EQ(page.image_file_name, "doc.lstmf");
  EXPECT_EQ(page.page_number, 1);
  Pix* pix = page.GetPix();
  ASSERT_NE(pix, nullptr);
  EXPECT_EQ(pixGetWidth(pix), 40);
  l_uint32 value = 255;
  // Column 20 is 40 / 2, the pixel MakePage blackened; the rest of the image is 255.
  pixGetPixel(pix, 20, 10, &value);
  EXPECT_EQ(value, 0u);
  pixDestroy(&pix);
}

TEST(LineImageDocumentTest, EmptySlotsAreSkipped) {
  // Count 2: an empty slot (flag 0) and then a page.
  std::vector<char> bytes = ThreePageBytes();
  // The stream starts with a four-byte count, low byte first, and each slot opens with a flag
  // byte. One extra byte makes room for the flag of the empty slot.
  std::vector<char> patched(bytes.size() + 1);
  const char header[] = {2, 0, 0, 0, 0};
  std::copy(header, header + 5, patched.begin());
  // Skips the old count of 3, so the second slot is the first original page. The bytes of the
  // other two follow unread, and loading still succeeds.
  std::copy(bytes.begin() + 4, bytes.end(), patched.begin() + 5);
  LineImageDocument document;
  ASSERT_TRUE(document.DeSerialize(patched));
  ASSERT_EQ(document.size(), 1u);
  EXPECT_EQ(document.page(0).transcription, "one!");
}

TEST(LineImageDocumentTest, DamagedStreamsLoadNothing) {
  const std::vector<char> bytes = ThreePageBytes();
  LineImageDocument document;
  EXPECT_FALSE(document.DeSerialize({}));
  EXPECT_FALSE(document.DeSerialize({0, 0, 0, 0}));          // no pages
  // Read low byte first, the count is 0x7FFFFFFF, or 2147483647 pages, while a single byte
  // follows.
  EXPECT_FALSE(document.DeSerialize({-1, -1, -1, 127, 1}));  // absurd count
  // The cuts fall right after the first slot's flag, in the middle, and one byte before the end.
  for (size_t cut : {size_t{5}, bytes.size() / 2, bytes.size() - 1}) {
    EXPECT_FALSE(document.DeSerialize(std::vector<char>(bytes.begin(), bytes.begin() + cut)))
        << cut;
    // With the last byte missing, earlier pages were complete, yet they are not kept: loading is
    // all or nothing.
    EXPECT_EQ(document.size(), 0u) << cut;
  }
}

// Page i reads i + "!", so the returned texts spell out the permutation. The name must be set
// before Shuffle, which derives the order from it.
std::vector<std::string> ShuffledOrder(const std::string& name, int count) {
  LineImageDocument document;
  document.set_name(name);
  for (int i = 0; i < count; ++i) document.AddPage(MakePage(20 + i, std::to_string(i), false));
  document.Shuffle();
  std::vector<std::string> order;
  for (size_t i = 0; i < document.size(); ++i) order.push_back(document.page(i).transcription);
  return order;
}

TEST(LineImageDocumentTest, ShuffleDependsOnlyOnTheName) {
  const std::vector<std::string> first = ShuffledOrder("eng.font.exp0.lstmf", 12);
  EXPECT_EQ(first, ShuffledOrder("eng.font.exp0.lstmf", 12));
  // Twelve pages have 479001600 orders, so two names are very unlikely to agree by chance.
  EXPECT_NE(first, ShuffledOrder("eng.other.exp0.lstmf", 12));
  std::vector<std::string> sorted = first, unshuffled;
  // Sorting is by text, with "10!" before "2!"; that does no harm because both lists are sorted
  // the same way.
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < 12; ++i) unshuffled.push_back(std::to_string(i) + "!");
  std::sort(unshuffled.begin(), unshuffled.end());
  EXPECT_EQ(sorted, unshuffled);  // a permutation
}

TEST(LineImageDocumentTest, SaveLoadAndPngDocuments) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  const std::string folder =
      std::filesystem::temp_directory_path() / ("imagedata-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  LineImageDocument document;
  // The name doubles as the path that SaveDocument writes to.
  document.set_name(folder + "/doc.lstmf");
  document.AddPage(MakePage(30, "saved", false));
  ASSERT_TRUE(document.SaveDocument());
  LineImageDocument loaded;
  ASSERT_TRUE(loaded.LoadDocument(folder + "/doc.lstmf"));
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded.page(0).transcription, "saved!");

  Pix* pix = pixCreate(25, 10, 8);
  pixWrite((folder + "/line.png").c_str(), pix, IFF_PNG);
  pixDestroy(&pix);
  // Binary mode keeps the carriage return and line feed exactly as given.
  FILE* truth = fopen((folder + "/line.gt.txt").c_str(), "wb");
  fputs("first line\r\nsecond line\n", truth);
  fclose(truth);
  ASSERT_TRUE(loaded.LoadDocument(folder + "/line.png"));
  // The same object is loaded again: the new page replaces the saved one instead of joining it. Of
  // the truth text, the first line is used, without its line ending.
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded.page(0).transcription, "first line");
  EXPECT_FALSE(loaded.LoadDocument(folder + "/missing.lstmf"));
  document.set_name(folder + "/no/such/folder/doc.lstmf");
  EXPECT_FALSE(document.SaveDocument());
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vellacore
