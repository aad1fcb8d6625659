// The overlay output of the built program against the TSV of the same run: every word, line,
// paragraph and block of the TSV has its frame where the overlay says it draws it, and every
// word is shaded with its confidence's colour.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <sstream>
#include <string>
#include <vector>

#include "api/outputs.h"
#include "program_runner.h"

namespace vellacore {
namespace {

using testing_support::ProgramResult;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::ScratchDir;

// Runs the program once per image to get a TSV and an overlay picture, then uses the TSV rows as
// the reference for what the picture must show. ReadTsv turns each line into a TsvRow whose right
// and bottom edges are exclusive. FrameShare walks a one-pixel ring around such a box and returns
// how much of it has the expected colour, reading pixels through RgbAt. The test picks the ring's
// distance and colour by the row's level, and for words also compares one background pixel with
// the blended confidence colour.
struct TsvRow {
  int level = 0;
  int left = 0, top = 0, right = 0, bottom = 0;
  double confidence = 0.0;
  std::string text;
};

std::vector<TsvRow> ReadTsv(const std::string& path) {
  std::vector<TsvRow> rows;
  std::istringstream in(ReadFile(path));
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    std::string cell;
    while (std::getline(cells, cell, '\t')) fields.push_back(cell);
    // Eleven fields are enough because getline yields no cell after a trailing tab, so a row with
    // empty text has only fields 0 to 10 and gets an empty string below.
    if (fields.size() < 11) continue;
    TsvRow row;
    row.level = std::stoi(fields[0]);
    row.left = std::stoi(fields[6]);
    row.top = std::stoi(fields[7]);
    // Fields 8 and 9 are width and height: left 10 and width 20 give right 30, the first column
    // past the box.
    row.right = row.left + std::stoi(fields[8]);
    row.bottom = row.top + std::stoi(fields[9]);
    row.confidence = std::stod(fields[10]);
    row.text = fields.size() > 11 ? fields[11] : "";
    rows.push_back(row);
  }
  return rows;
}

uint32_t RgbAt(Pix* pix, int x, int y) {
  l_int32 r, g, b;
  l_uint32 value = 0;
  pixGetPixel(pix, x, y, &value);
  extractRGBValues(value, &r, &g, &b);
  // Packs the channels as 0xRRGGBB without the fourth byte of the pixel, so red 255, green 128,
  // blue 0 becomes 0xFF8000 and compares directly with the colour constants.
  return (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | b;
}

// The share of the frame `grow` pixels outside the box (its outermost ring) in `colour`.
double FrameShare(Pix* pix, const TsvRow& row, int grow, uint32_t colour) {
  const int left = row.left - grow, top = row.top - grow;
  // The minus one turns the exclusive edge into the last pixel of the ring: a box from 10 to 30
  // with grow 2 gives columns 8 to 31.
  const int right = row.right + grow - 1, bottom = row.bottom + grow - 1;
  int total = 0, matching = 0;
  auto at = [&](int x, int y) {
    // Pixels off the image are left out of the total too, so a frame cut by the page edge is
    // judged by its visible part alone.
    if (x < 0 || y < 0 || x >= static_cast<int>(pixGetWidth(pix)) ||
        y >= static_cast<int>(pixGetHeight(pix))) {
      return;
    }
    ++total;
    matching += RgbAt(pix, x, y) == colour;
  };
  for (int x = left; x <= right; ++x) at(x, top), at(x, bottom);
  // The sides skip the top and bottom rows, which already hold the corners; a 3 by 3 ring counts 6
  // + 2 = 8 pixels.
  for (int y = top + 1; y < bottom; ++y) at(left, y), at(right, y);
  return total > 0 ? static_cast<double>(matching) / total : 0.0;
}

TEST(OverlayOutputTest, FramesAndShadesSitOnTheTsvBoxes) {
  struct Fixture {
    const char* image;
    int words;  // at least
    int blocks;
  };
  for (const Fixture& fixture : {Fixture{"testdata/sample.png", 9, 1},
                                 Fixture{"testdata/autolayout/two_columns.png", 150, 2}}) {
    SCOPED_TRACE(fixture.image);
    ScratchDir dir;
    const std::string base = dir.path() + "/out";
    const std::string image = std::string(VELLACORE_TEST_SOURCE_DIR) + "/" + fixture.image;
    ProgramResult result = RunProgram({image, base, "tsv", "overlay"});
    ASSERT_EQ(0, result.status) << result.err;
    Pix* overlay = pixRead((base + ".overlay.png").c_str());
    Pix* source = pixRead(image.c_str());
    ASSERT_NE(nullptr, overlay);
    ASSERT_NE(nullptr, source);
    ASSERT_EQ(pixGetWidth(source), pixGetWidth(overlay));
    ASSERT_EQ(pixGetHeight(source), pixGetHeight(overlay));
    Pix* gray = pixConvertTo8(source, 0);
    // Frames are looked for at multiples of this width outside the box: 6 for blocks, 4 for
    // paragraphs, 2 for lines and 0 for words, so the levels nest without covering each other.
    const int unit = OverlayLineWidth(pixGetWidth(overlay), pixGetHeight(overlay));
    int words = 0, blocks = 0;
    for (const TsvRow& row : ReadTsv(base + ".tsv")) {
      if (row.level < 2 ||
          (row.level == 5 && row.text.find_first_not_of(' ') == std::string::npos)) {
        continue;  // the page, and a rule's blank stand-in word
      }
      const std::string where = "level " + std::to_string(row.level) + " at " +
                                std::to_string(row.left) + "," + std::to_string(row.top) + " " +
                                row.text;
      switch (row.level) {
        case 2:
          // A rule's block is marked in another colour; text blocks carry the block colour.
          if (row.bottom - row.top > 4) {
            ++blocks;
            // Up to a tenth of the ring may have another colour here, whereas a word's frame must
            // match completely.
            EXPECT_GE(FrameShare(overlay, row, 6 * unit, kOverlayBlockColour), 0.9) << where;
          }
          break;
        case 3:
          if (row.bottom - row.top > 4) {
            EXPECT_GE(FrameShare(overlay, row, 4 * unit, kOverlayParagraphColour), 0.9) << where;
          }
          break;
        case 4:
          if (row.bottom - row.top > 4) {
            EXPECT_GE(FrameShare(overlay, row, 2 * unit, kOverlayLineColour), 0.9) << where;
          }
          break;
        case 5: {
          ++words;
          EXPECT_EQ(1.0, FrameShare(overlay, row, 0, kOverlayWordColour)) << where;
          // A paper pixel inside the word is blended with the confidence colour.
          const uint32_t shade = ConfidenceColour(static_cast<float>(row.confidence));
          bool checked = false;
          // The scan starts one line width inside the box to stay off the word's own frame, and
          // both loops end at the first white pixel found.
          for (int y = row.top + unit; y < row.bottom - unit && !checked; ++y) {
            for (int x = row.left + unit; x < row.right - unit && !checked; ++x) {
              l_uint32 paper = 0;
              pixGetPixel(gray, x, y, &paper);
              // Whiteness is judged on the source image, since the overlay is already tinted
              // there; only pure white makes the expected blend below computable from 255.
              if (paper != 255) continue;
              checked = true;
              const uint32_t got = RgbAt(overlay, x, y);
              for (int shift : {16, 8, 0}) {
                // The shifts pick red, green and blue in turn. A shade channel of 0 gives 165.75
                // and one of 255 gives 255, and the tolerance of 2 absorbs rounding.
                const double want = 0.65 * 255 + 0.35 * ((shade >> shift) & 0xFF);
                EXPECT_NEAR(want, (got >> shift) & 0xFF, 2.0) << where << " channel " << shift;
              }
            }
          }
          EXPECT_TRUE(checked) << where;
          break;
        }
      }
    }
    // These minimums keep the test from passing when the TSV has few or no rows to check.
    EXPECT_GE(words, fixture.words);
    EXPECT_GE(blocks, fixture.blocks);
    pixDestroy(&gray);
    pixDestroy(&source);
    pixDestroy(&overlay);
  }
}

}  // namespace
}  // namespace vellacore
