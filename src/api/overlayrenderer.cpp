// The page overlay: the page image with blocks, paragraphs, lines and words drawn on it, and the
// page summary that the overlay and the HTML viewer share.
//
//   SummarisePage       one walk of a reading-order iterator into blocks / paragraphs / lines /
//                       words with their boxes, texts and confidences
//   DrawPageOverlay     draws a summary over a copy of the page image (Leptonica)
//   VellOverlayRenderer OUTPUTBASE.overlay.png, or OUTPUTBASE.overlay-N.png for several pages
//
// Notes:
//   (1) Frames nest outwards so that every level stays visible: a word's frame lies on the
//       word's own box, its line's two frame widths outside the line box (a gap of one width
//       between frames), the paragraph's four, the block's six. Frames are drawn from the
//       outside in, so a word's frame is never covered by the frame of what holds it.
//   (2) A word's inside is blended with its confidence colour; the text stays readable.
//   (3) The first page of a document is held in memory until the second arrives or the
//       document ends: only then is it known whether the pages are numbered.
#include <allheaders.h>

#include <algorithm>
#include <memory>
#include <string>

#include <vellacore/baseapi.h>
#include <vellacore/resultiterator.h>

#include "api/apiaccess.h"
#include "api/pagewalk.h"
#include "api/renderers.h"
#include "ccmain/vellacoreclass.h"
#include "ccstruct/polyblk.h"
#include "ccutil/tprintf.h"

namespace vellacore {

// ---- Page summary ----

double PageLine::BaselineAt(double x) const {
  if (baseline_x2 == baseline_x1) return baseline_y1;
  return baseline_y1 + (x - baseline_x1) * (baseline_y2 - baseline_y1) /
                           static_cast<double>(baseline_x2 - baseline_x1);
}

namespace {

PageBox ClippedBox(int left, int top, int right, int bottom, int dx, int dy, int width,
                   int height) {
  PageBox box;
  box.left = std::clamp(left - dx, 0, width);
  box.top = std::clamp(top - dy, 0, height);
  box.right = std::clamp(right - dx, box.left, width);
  box.bottom = std::clamp(bottom - dy, box.top, height);
  return box;
}

}  // namespace

namespace {

// Builds the summary from the shared page walk. A word whose block, paragraph or line the walk
// did not open (a walk that starts inside one) gets one of its own.
class SummaryBuilder : public PageWalkVisitor {
 public:
  SummaryBuilder(PageSummary* page, int rect_left, int rect_top)
      : page_(page), rect_left_(rect_left), rect_top_(rect_top) {}

  void NonTextBlock(const ResultIterator& it, BlockKind kind) override {
    // A picture's or rule's region is its one line; fall back to the block box.
    int left, top, right, bottom;
    if (it.BoundingBox(RIL_TEXTLINE, &left, &top, &right, &bottom) ||
        it.BoundingBox(RIL_BLOCK, &left, &top, &right, &bottom)) {
      PageBlock block;
      block.kind = kind;
      block.box = Clip(left, top, right, bottom);
      page_->blocks.push_back(block);
    }
  }
  void BeginBlock(const ResultIterator& it, BlockKind kind) override {
    AddBlock(it, kind);
    block_opened_ = true;
  }
  void BeginParagraph(const ResultIterator& it) override { AddParagraph(it); }
  void BeginLine(const ResultIterator& it, BlockKind /*kind*/) override { AddLine(it); }
  void BeginWord(const ResultIterator& it) override {
    if (!block_opened_ && (page_->blocks.empty() || page_->blocks.back().paragraphs.empty())) {
      AddBlock(it, it.GetBlockKind());
    }
    block_opened_ = false;
    if (page_->blocks.back().paragraphs.empty()) AddParagraph(it);
    if (page_->blocks.back().paragraphs.back().lines.empty()) AddLine(it);
    word_ = PageWord();
    word_.box = BoxOf(it, RIL_WORD);
    word_.confidence = it.GetConfidence(RIL_WORD);
  }
  void Symbol(const ResultIterator& /*it*/, const char* text) override { word_.text += text; }
  void EndWord(const ResultIterator& /*next*/, const WordEnd& /*end*/) override {
    page_->blocks.back().paragraphs.back().lines.back().words.push_back(std::move(word_));
  }

 private:
  PageBox Clip(int left, int top, int right, int bottom) const {
    return ClippedBox(left, top, right, bottom, rect_left_, rect_top_, page_->width,
                      page_->height);
  }
  PageBox BoxOf(const ResultIterator& it, PageIteratorLevel level) const {
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!it.BoundingBox(level, &left, &top, &right, &bottom)) left = top = right = bottom = 0;
    return Clip(left, top, right, bottom);
  }
  void AddBlock(const ResultIterator& it, BlockKind kind) {
    PageBlock block;
    block.kind = kind;
    block.box = BoxOf(it, RIL_BLOCK);
    page_->blocks.push_back(block);
  }
  void AddParagraph(const ResultIterator& it) {
    PageParagraph paragraph;
    paragraph.box = BoxOf(it, RIL_PARA);
    page_->blocks.back().paragraphs.push_back(paragraph);
  }
  void AddLine(const ResultIterator& it) {
    PageLine line;
    line.box = BoxOf(it, RIL_TEXTLINE);
    int x1, y1, x2, y2;
    if (it.Baseline(RIL_TEXTLINE, &x1, &y1, &x2, &y2)) {
      line.baseline_x1 = x1 - rect_left_, line.baseline_y1 = y1 - rect_top_;
      line.baseline_x2 = x2 - rect_left_, line.baseline_y2 = y2 - rect_top_;
    } else {
      line.baseline_x1 = line.box.left, line.baseline_x2 = line.box.right;
      line.baseline_y1 = line.baseline_y2 = line.box.bottom;
    }
    page_->blocks.back().paragraphs.back().lines.push_back(line);
  }

  PageSummary* page_;
  int rect_left_;
  int rect_top_;
  bool block_opened_ = false;
  PageWord word_;
};

}  // namespace

PageSummary SummarisePage(ResultIterator* it, int rect_left, int rect_top, int width, int height) {
  PageSummary page;
  page.width = width;
  page.height = height;
  SummaryBuilder builder(&page, rect_left, rect_top);
  WalkPage(it, PageWalkRules(), &builder);
  return page;
}

// ---- Drawing ----

uint32_t ConfidenceColour(float confidence) {
  const float t = std::clamp(confidence, 0.0f, 100.0f) / 100.0f;
  // Red (0) to yellow (50) to green (100).
  const int red = t < 0.5f ? 230 : static_cast<int>(230.0f * (1.0f - t) * 2.0f + 0.5f);
  const int green = t < 0.5f ? static_cast<int>(200.0f * t * 2.0f + 0.5f) : 200;
  return (static_cast<uint32_t>(red) << 16) | (static_cast<uint32_t>(green) << 8);
}

int OverlayLineWidth(int width, int height) { return std::max(1, (width + height) / 1500); }

namespace {

l_uint32 PixelOf(uint32_t rgb) {
  l_uint32 pixel = 0;
  composeRGBPixel((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, &pixel);
  return pixel;
}

// Fills [left, right) x [top, bottom), clipped to the image.
void FillRect(Pix* pix, int left, int top, int right, int bottom, uint32_t rgb) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, static_cast<int>(pixGetWidth(pix)));
  bottom = std::min(bottom, static_cast<int>(pixGetHeight(pix)));
  if (right <= left || bottom <= top) return;
  Box* box = boxCreate(left, top, right - left, bottom - top);
  pixSetInRectArbitrary(pix, box, PixelOf(rgb));
  boxDestroy(&box);
}

// A frame of `line_width` pixels just inside `box` grown by `grow` on every side.
void DrawFrame(Pix* pix, const PageBox& box, int grow, int line_width, uint32_t rgb) {
  const int left = box.left - grow, top = box.top - grow;
  const int right = box.right + grow, bottom = box.bottom + grow;
  if (right <= left || bottom <= top) return;
  FillRect(pix, left, top, right, std::min(top + line_width, bottom), rgb);
  FillRect(pix, left, std::max(bottom - line_width, top), right, bottom, rgb);
  FillRect(pix, left, top, std::min(left + line_width, right), bottom, rgb);
  FillRect(pix, std::max(right - line_width, left), top, right, bottom, rgb);
}

void BlendRect(Pix* pix, int left, int top, int right, int bottom, uint32_t rgb, float fract) {
  if (right <= left || bottom <= top) return;
  Box* box = boxCreate(left, top, right - left, bottom - top);
  pixBlendInRect(pix, box, PixelOf(rgb), fract);
  boxDestroy(&box);
}

void Hatch(Pix* pix, const PageBox& box, int line_width, uint32_t rgb) {
  if (box.right <= box.left || box.bottom <= box.top) return;
  Box* region = boxCreate(box.left, box.top, box.right - box.left, box.bottom - box.top);
  const int spacing = std::max(8, 8 * line_width);
  pixRenderHashBoxBlend(pix, region, spacing, line_width, L_POS_SLOPE_LINE, 0, (rgb >> 16) & 0xFF,
                        (rgb >> 8) & 0xFF, rgb & 0xFF, 0.5f);
  boxDestroy(&region);
}

}  // namespace

Pix* DrawPageOverlay(Pix* page_image, const PageSummary& page) {
  if (page_image == nullptr) return nullptr;
  Pix* pix = pixConvertTo32(page_image);
  if (pix == nullptr) return nullptr;
  pixSetSpp(pix, 3);
  const int unit = OverlayLineWidth(pixGetWidth(pix), pixGetHeight(pix));
  for (const PageBlock& block : page.blocks) {
    const BlockKind kind = static_cast<BlockKind>(block.kind);
    if (BlockKindIsImage(kind)) {
      Hatch(pix, block.box, unit, kOverlayPictureColour);
      DrawFrame(pix, block.box, 6 * unit, unit, kOverlayPictureColour);
      continue;
    }
    if (BlockKindIsLine(kind)) {
      // A rule is filled so that it shows; a block of rules (a table's grid) only framed.
      const PageBox& b = block.box;
      if (std::min(b.right - b.left, b.bottom - b.top) <= 6 * unit) {
        BlendRect(pix, b.left - unit, b.top - unit, b.right + unit, b.bottom + unit,
                  kOverlaySeparatorColour, 0.5f);
      }
      DrawFrame(pix, block.box, 4 * unit, unit, kOverlaySeparatorColour);
      continue;
    }
    if (kind == PT_TABLE) Hatch(pix, block.box, unit, kOverlayTableColour);
    DrawFrame(pix, block.box, 6 * unit, unit,
              kind == PT_TABLE ? kOverlayTableColour : kOverlayBlockColour);
    for (const PageParagraph& paragraph : block.paragraphs) {
      DrawFrame(pix, paragraph.box, 4 * unit, unit, kOverlayParagraphColour);
      for (const PageLine& line : paragraph.lines) {
        DrawFrame(pix, line.box, 2 * unit, unit, kOverlayLineColour);
        for (const PageWord& word : line.words) {
          const PageBox& b = word.box;
          BlendRect(pix, b.left + unit, b.top + unit, b.right - unit, b.bottom - unit,
                    ConfidenceColour(word.confidence), 0.35f);
          DrawFrame(pix, b, 0, unit, kOverlayWordColour);
        }
      }
    }
  }
  return pix;
}

std::string EncodePng(Pix* image) {
  if (image == nullptr) return std::string();
  l_uint8* data = nullptr;
  size_t size = 0;
  if (pixWriteMem(&data, &size, image, IFF_PNG) != 0 || data == nullptr) {
    if (data != nullptr) lept_free(data);
    return std::string();
  }
  std::string png(reinterpret_cast<const char*>(data), size);
  lept_free(data);
  return png;
}

bool PicturePageFromFacade(VellBaseAPI* api, PicturePageInput* input) {
  if (api == nullptr || ApiAccess::Engine(*api) == nullptr) return false;
  input->image = ApiAccess::Engine(*api)->pix_original();
  if (input->image == nullptr) return false;
  if (ApiAccess::PageResults(*api) == nullptr || !ApiAccess::RecognitionDone(*api)) {
    if (api->RunRecognition(nullptr) < 0) return false;
  }
  std::unique_ptr<ResultIterator> it(api->GetResultIterator());
  input->summary = SummarisePage(it.get(), ApiAccess::RectLeft(*api), ApiAccess::RectTop(*api),
                                 pixGetWidth(input->image), pixGetHeight(input->image));
  if (api->InputFileName() != nullptr) input->summary.name = api->InputFileName();
  return true;
}

// ---- Renderer ----

VellOverlayRenderer::VellOverlayRenderer(const char* output_base)
    : VellResultRenderer(output_base, "overlay.png"),
      output_base_(output_base != nullptr ? output_base : "") {}

bool VellOverlayRenderer::OnStartDocument() {
  first_page_.clear();
  // Once its own file is gone, later documents of this renderer number their pages as well.
  several_pages_ = discarded_;
  return IsHealthy();
}

bool VellOverlayRenderer::PicturePage(VellBaseAPI* api, PicturePageInput* input) {
  return PicturePageFromFacade(api, input);
}

bool VellOverlayRenderer::WriteNumberedPage(int page_number, const std::string& png) {
  return WriteNumberedPageFile(output_base_, "overlay-" + std::to_string(page_number + 1) + ".png",
                               GetTitle(), png, "overlay");
}

bool VellOverlayRenderer::OnAddPage(VellBaseAPI* api) {
  PicturePageInput input;
  if (!PicturePage(api, &input)) return false;
  Pix* overlay = DrawPageOverlay(input.image, input.summary);
  const std::string png = EncodePng(overlay);
  pixDestroy(&overlay);
  if (png.empty()) {
    tprintf("Error, could not encode the overlay of page %d\n", GetPageIndex() + 1);
    return false;
  }
  if (OutputPath().empty()) {  // standard output: every page as it comes
    WriteBytes(png.data(), png.size());
    return IsHealthy();
  }
  if (GetPageIndex() == 0) {
    first_page_ = png;
    return IsHealthy();
  }
  if (!several_pages_) {
    several_pages_ = true;
    discarded_ = true;
    DiscardOutput();
    // A first page that failed left nothing to write.
    const bool first_ok = first_page_.empty() || WriteNumberedPage(0, first_page_);
    first_page_.clear();
    if (!first_ok) return false;
  }
  return WriteNumberedPage(GetPageIndex(), png);
}

bool VellOverlayRenderer::OnFinishDocument() {
  if (!several_pages_ && !first_page_.empty()) {
    WriteBytes(first_page_.data(), first_page_.size());
    first_page_.clear();
  }
  return IsHealthy();
}

}  // namespace vellacore
