// Iterator views of page regions: paragraph information from detected and from given paragraph
// records, and image cut-outs of blocks whose polygon is not a rectangle.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <memory>
#include <string>
#include <vector>

#include "ccmain/iterator_fixture.h"
#include "ccmain/paragraphs.h"
#include "ccstruct/ocrpara.h"

namespace vellacore {
namespace {

using testing_page::TestPage;

// Every row of the page: its block and row result, in page order.
std::vector<ROW_RES*> Rows(PAGE_RES* page_res) {
  std::vector<ROW_RES*> rows;
  BLOCK_RES_IT block_it(&page_res->block_res_list);
  for (block_it.mark_cycle_pt(); !block_it.cycled_list(); block_it.forward()) {
    ROW_RES_IT row_it(&block_it.data()->row_results);
    for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
      rows.push_back(row_it.data());
    }
  }
  return rows;
}

struct Info {
  ParagraphJustification justification;
  bool list_item;
  bool crown;
  int indent;
};

// Paragraph information of each text line, read with sentinel outputs so that untouched
// values show.
std::vector<Info> LineInfos(TestPage* page) {
  std::vector<Info> infos;
  LTRResultIterator it = page->Ltr();
  do {
    Info info = {JUSTIFICATION_RIGHT, true, true, -999};
    it.GetParagraphInfo(&info.justification, &info.list_item, &info.crown, &info.indent);
    infos.push_back(info);
  } while (it.Next(RIL_TEXTLINE));
  return infos;
}

TEST(IteratorParagraphInfo, DetectedParagraphsGiveTheirModel) {
  TestPage page(800, 300);
  page.AddBlock();
  const std::vector<std::vector<std::string>> lines = {
      {"The", "first", "paragraph", "starts", "with", "an", "indent", "and"},
      {"runs", "over", "several", "full", "lines", "of", "text", "until", "its"},
      {"sentence", "ends."},
      {"Another", "paragraph", "begins", "with", "the", "same", "indent"},
      {"and", "goes", "on", "over", "more", "full", "lines", "of", "text", "so"},
      {"that", "it", "is", "clear."}};
  for (size_t i = 0; i < lines.size(); ++i) {
    const bool first = i == 0 || i == 3;
    page.AddLine(lines[i], 20 + 30 * static_cast<int>(i), 0, -1.0f, first ? 50 : 10);
  }
  page.Finish();
  // Margins as layout analysis leaves them: distances from the block edges.
  for (ROW_RES* row : Rows(page.page_res())) {
    const TBOX& box = row->row->bounding_box();
    row->row->set_lmargin(box.left());
    row->row->set_rmargin(static_cast<int16_t>(page.width() - box.right()));
  }
  std::vector<ParagraphModel*> models;
  BLOCK_RES_IT block_it(&page.page_res()->block_res_list);
  DetectBlockParagraphs(0, true, block_it.data(), &models);
  ASSERT_EQ(block_it.data()->block->paragraphs()->size(), 2u);

  const std::vector<Info> infos = LineInfos(&page);
  ASSERT_EQ(infos.size(), lines.size());
  for (size_t i = 0; i < infos.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(infos[i].justification, JUSTIFICATION_LEFT);
    EXPECT_FALSE(infos[i].list_item);
    EXPECT_FALSE(infos[i].crown);
    EXPECT_EQ(infos[i].indent, 40);  // first lines start 40 pixels right of the body lines
  }
  for (ParagraphModel* model : models) delete model;
}

TEST(IteratorParagraphInfo, RecordFlagsAndModelIndentPerRow) {
  const ParagraphModel left(JUSTIFICATION_LEFT, 5, 30, 0, 4);
  const ParagraphModel center(JUSTIFICATION_CENTER, 0, 0, 0, 4);
  const ParagraphModel right(JUSTIFICATION_RIGHT, 0, 0, 20, 4);
  ParagraphRecord list_item{&left, true, false, false};
  ParagraphRecord crown{&center, false, true, false};
  ParagraphRecord hanging{&right, false, false, false};
  ParagraphRecord model_less{nullptr, true, true, false};
  const struct {
    ParagraphRecord* record;
    Info expected;
  } cases[] = {
      {&list_item, {JUSTIFICATION_LEFT, true, false, 30}},
      {&crown, {JUSTIFICATION_CENTER, false, true, 0}},
      {&hanging, {JUSTIFICATION_RIGHT, false, false, -20}},
      // Without a model (or without a record) only the justification is set.
      {&model_less, {JUSTIFICATION_UNKNOWN, true, true, -999}},
      {nullptr, {JUSTIFICATION_UNKNOWN, true, true, -999}},
  };
  TestPage page(400, 300);
  page.AddBlock();
  for (size_t i = 0; i < std::size(cases); ++i) {
    page.AddLine({"row", std::to_string(i)}, 20 + 30 * static_cast<int>(i));
  }
  page.Finish();
  const std::vector<ROW_RES*> rows = Rows(page.page_res());
  ASSERT_EQ(rows.size(), std::size(cases));
  for (size_t i = 0; i < rows.size(); ++i) rows[i]->row->set_paragraph(cases[i].record);

  const std::vector<Info> infos = LineInfos(&page);
  ASSERT_EQ(infos.size(), std::size(cases));
  for (size_t i = 0; i < infos.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(infos[i].justification, cases[i].expected.justification);
    EXPECT_EQ(infos[i].list_item, cases[i].expected.list_item);
    EXPECT_EQ(infos[i].crown, cases[i].expected.crown);
    EXPECT_EQ(infos[i].indent, cases[i].expected.indent);
  }
}

// A 400 x 200 page with one text block of two lines (x 10..248, image rows 20..80) whose
// polygon is an L: only x < 100 above image row 50, the full width below it.
class LShapedBlock : public testing::Test {
 protected:
  void SetUp() override {
    page_.AddBlock();
    page_.AddLine({"aaaaaaaaaa"}, 20);            // x 10..128, rows 20..40
    page_.AddLine({"bbbbbbbbbbbbbbbbbbbb"}, 60);  // x 10..248, rows 60..80
    page_.Finish();
    const int h = page_.height();
    const std::vector<IPOINT> corners = {IPOINT(0, h),        IPOINT(100, h), IPOINT(100, h - 50),
                                         IPOINT(400, h - 50), IPOINT(400, 0), IPOINT(0, 0)};
    BLOCK_RES_IT block_it(&page_.page_res()->block_res_list);
    block_it.data()->block->pdblk.set_poly_block(new POLY_BLOCK(corners, PT_FLOWING_TEXT));
    pixSetAll(page_.engine().pix_binary());  // every pixel black
  }

  // Counts the pixels of `cut` (whose top-left is at page pixel (left, top)) that differ from
  // `inside_value` inside the region and from `outside_value` outside it.
  template <class Inside>
  static int Mismatches(Pix* cut, int left, int top, Inside inside, uint32_t inside_value,
                        uint32_t outside_value) {
    int wrong = 0;
    for (int y = 0; y < pixGetHeight(cut); ++y) {
      for (int x = 0; x < pixGetWidth(cut); ++x) {
        l_uint32 value = 0;
        pixGetPixel(cut, x, y, &value);
        if (pixGetDepth(cut) == 32) value >>= 8;  // drop the alpha byte
        if (value != (inside(left + x, top + y) ? inside_value : outside_value)) ++wrong;
      }
    }
    return wrong;
  }

  TestPage page_;
};

TEST_F(LShapedBlock, BinaryCutOutsOfBlocksAndParagraphsClearPixelsOutsideThePolygon) {
  const auto in_polygon = [](int x, int y) { return x < 100 || y >= 50; };
  const auto everywhere = [](int, int) { return true; };
  LTRResultIterator it = page_.Ltr();
  for (const PageIteratorLevel level : {RIL_BLOCK, RIL_PARA}) {
    SCOPED_TRACE(level);
    Pix* cut = it.GetBinaryImage(level);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(pixGetWidth(cut), 238);
    EXPECT_EQ(pixGetHeight(cut), 60);
    EXPECT_EQ(Mismatches(cut, 10, 20, in_polygon, 1, 0), 0);
    pixDestroy(&cut);
  }
  // Lines are cut as they are, even where they leave the polygon.
  Pix* line = it.GetBinaryImage(RIL_TEXTLINE);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(pixGetWidth(line), 118);
  EXPECT_EQ(Mismatches(line, 10, 20, everywhere, 1, 0), 0);
  pixDestroy(&line);
}

TEST_F(LShapedBlock, ImageCutOutsWhitenOutsideThePolygonGrownByThePadding) {
  const struct {
    int depth;
    int padding;
    uint32_t black;
    uint32_t white;
  } cases[] = {{8, 3, 0, 255}, {32, 0, 0, 0xffffff}, {1, 2, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.depth << " bpp, padding " << c.padding);
    Pix* input = pixCreate(page_.width(), page_.height(), c.depth);
    if (c.depth == 1) pixSetAll(input);  // black; the others start black already
    const int p = c.padding;
    const auto in_grown_polygon = [p](int x, int y) { return x < 100 + p || y >= 50 - p; };
    LTRResultIterator it = page_.Ltr();
    int left = -1, top = -1;
    Pix* cut = it.GetImage(RIL_BLOCK, p, input, &left, &top);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(left, 10 - p);
    EXPECT_EQ(top, 20 - p);
    EXPECT_EQ(pixGetWidth(cut), 238 + 2 * p);
    EXPECT_EQ(pixGetHeight(cut), 60 + 2 * p);
    EXPECT_EQ(Mismatches(cut, left, top, in_grown_polygon, c.black, c.white), 0);
    pixDestroy(&cut);
    pixDestroy(&input);
  }
}

}  // namespace
}  // namespace vellacore
