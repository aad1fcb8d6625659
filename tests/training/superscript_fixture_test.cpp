// A rendered line with raised footnote markers, read by the legacy engine: the markers are
// read as the digits they are (the sub/superscript fix re-reads them without the
// classifier's vertical-position penalties) and come out as superscripts.
#include <gtest/gtest.h>

#include <allheaders.h>

#include <memory>
#include <string>

#include <vellacore/baseapi.h>
#include <vellacore/resultiterator.h>
#include "training/fontlist.h"
#include "training/linerenderer.h"

namespace vellacore {
namespace {

// "text" at 14 points followed by each marker at 9 points, raised so that its bottom sits
// about 0.6 x-heights above the baseline, as a typeset footnote mark does.
Pix* LineWithMarks(LineRenderer* renderer, const FontFace& face, const std::string& text,
                   const std::string& marks) {
  LineRenderOptions big, small;
  big.point_size = 14;
  big.margin_x = big.margin_y = 40;
  small.point_size = 9;
  small.margin_x = small.margin_y = 0;
  RenderedLine line, mark;
  if (renderer->Render(text, face, big, &line) != LineRenderStatus::kOk ||
      renderer->Render(marks, face, small, &mark) != LineRenderStatus::kOk) {
    return nullptr;
  }
  const int width = pixGetWidth(line.image) + pixGetWidth(mark.image) + 10;
  Pix* out = pixCreate(width, pixGetHeight(line.image), 8);
  pixSetAll(out);
  pixRasterop(out, 0, 0, pixGetWidth(line.image), pixGetHeight(line.image), PIX_SRC, line.image,
              0, 0);
  // x-height of 14 points at 300 dpi is about 30 pixels: bottom of the mark 18 above.
  const int right = line.boxes.back().right + 2;
  const int mark_bottom_row = line.baseline - 18;
  const int top = mark_bottom_row - (mark.baseline);
  pixRasterop(out, right, top, pixGetWidth(mark.image), pixGetHeight(mark.image), PIX_SRC,
              mark.image, 0, 0);
  return out;
}

struct Reading {
  std::string text;
  bool last_symbol_superscript = false;
};

Reading ReadLegacy(Pix* image, const char* worse_certainty) {
  Reading reading;
  VellBaseAPI api;
  if (api.Initialize((std::string(VELLACORE_TEST_SOURCE_DIR) + "/velldata").c_str(), "eng",
                     OEM_LEGACY_ONLY) != 0) {
    ADD_FAILURE() << "no legacy engine";
    return reading;
  }
  api.SetSegmentationMode(PSM_SINGLE_LINE);
  EXPECT_TRUE(api.SetParameterValue("superscript_worse_certainty", worse_certainty));
  api.SetImage(image);
  api.SetSourceResolution(300);
  std::unique_ptr<char[]> text(api.GetPlainText());
  if (text == nullptr) return reading;
  reading.text = text.get();
  while (!reading.text.empty() && reading.text.back() == '\n') reading.text.pop_back();
  std::unique_ptr<ResultIterator> it(api.GetResultIterator());
  if (it != nullptr) {
    do {
      reading.last_symbol_superscript = it->IsSuperscript();
    } while (it->Next(RIL_SYMBOL));
  }
  return reading;
}

TEST(SuperscriptFixtureTest, RaisedFootnoteMarkReadAsASuperscriptDigit) {
  FontFace face;
  face.family = "DejaVu Serif";
  face.split = "train";
  LineRenderer renderer;
  if (!renderer.FaceAvailable(face)) GTEST_SKIP() << "DejaVu Serif is not installed";
  Pix* image = LineWithMarks(&renderer, face, "see the footnote", "2");
  ASSERT_NE(image, nullptr);
  // With the fix the raised 2, read with the line's penalties as a poor "z", is re-read
  // alone without them.
  const Reading fixed = ReadLegacy(image, "2.0");
  EXPECT_EQ(fixed.text, "see the footnote2");
  EXPECT_TRUE(fixed.last_symbol_superscript);
  // A threshold no character reaches switches the fix off: the mark stays misread.
  const Reading unfixed = ReadLegacy(image, "1000");
  EXPECT_NE(unfixed.text, "see the footnote2");
  EXPECT_EQ(unfixed.text.substr(0, 16), "see the footnote");
  pixDestroy(&image);
}

}  // namespace
}  // namespace vellacore
