// The page overlay and the HTML viewer, fed with pages built in memory: where the overlay draws
// each level and how it shades confidence, which files a one-page and a several-page document
// give, what the viewer's document holds, and its encoders.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "api/renderers.h"
#include "render_support.h"

namespace vellacore {
namespace {

using render_support::ReadFile;
using render_support::ScratchDir;

PageBox Box(int left, int top, int right, int bottom) {
  PageBox box;
  box.left = left, box.top = top, box.right = right, box.bottom = bottom;
  return box;
}

// A text block with one line of the given words, a picture and a rule.
PageSummary SamplePage(int width, int height) {
  PageSummary page;
  page.width = width;
  page.height = height;
  PageBlock text;
  text.kind = PT_FLOWING_TEXT;
  text.box = Box(20, 20, 180, 50);
  PageParagraph paragraph;
  paragraph.box = text.box;
  PageLine line;
  line.box = text.box;
  line.baseline_x1 = 20, line.baseline_y1 = 45, line.baseline_x2 = 180, line.baseline_y2 = 45;
  PageWord sure;
  sure.box = Box(20, 20, 90, 50);
  sure.text = "sure";
  sure.confidence = 95.0f;
  PageWord doubtful;
  doubtful.box = Box(110, 25, 180, 50);
  doubtful.text = "<b>&\"x'";
  doubtful.confidence = 5.0f;
  line.words = {sure, doubtful};
  paragraph.lines = {line};
  text.paragraphs = {paragraph};
  PageBlock picture;
  picture.kind = PT_FLOWING_IMAGE;
  picture.box = Box(20, 80, 120, 140);
  PageBlock rule;
  rule.kind = PT_HORZ_LINE;
  rule.box = Box(140, 100, 190, 102);
  page.blocks = {text, picture, rule};
  return page;
}

Pix* WhitePage(int width, int height) {
  Pix* pix = pixCreate(width, height, 8);
  pixSetAll(pix);
  return pix;
}

uint32_t RgbAt(Pix* pix, int x, int y) {
  l_int32 r, g, b;
  l_uint32 value = 0;
  pixGetPixel(pix, x, y, &value);
  extractRGBValues(value, &r, &g, &b);
  return (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | b;
}

TEST(PageOverlayTest, DrawsEachLevelAtItsOwnDistanceAndShadesByConfidence) {
  Pix* page_image = WhitePage(200, 160);
  const PageSummary page = SamplePage(200, 160);
  Pix* overlay = DrawPageOverlay(page_image, page);
  ASSERT_NE(nullptr, overlay);
  EXPECT_EQ(32, pixGetDepth(overlay));
  EXPECT_EQ(200, pixGetWidth(overlay));
  const int unit = OverlayLineWidth(200, 160);
  ASSERT_EQ(1, unit);
  // Text block, paragraph and line share one box: their frames lie 6, 4 and 2 units outside,
  // the word's on its own edge; the gaps between them keep the page.
  struct Expected {
    int x, y;
    uint32_t colour;
  };
  for (const Expected& e : std::vector<Expected>{{20 - 6, 35, kOverlayBlockColour},
                                                 {20 - 5, 35, 0xFFFFFF},
                                                 {20 - 4, 35, kOverlayParagraphColour},
                                                 {20 - 2, 35, kOverlayLineColour},
                                                 {20, 35, kOverlayWordColour},
                                                 {89, 35, kOverlayWordColour},
                                                 {50, 20, kOverlayWordColour},
                                                 {50, 49, kOverlayWordColour},
                                                 {179 + 6, 35, kOverlayBlockColour},
                                                 {20 - 3, 35, 0xFFFFFF},
                                                 {20 - 6, 140 + 5, kOverlayPictureColour},
                                                 {197, 5, 0xFFFFFF}}) {
    SCOPED_TRACE(std::to_string(e.x) + "," + std::to_string(e.y));
    EXPECT_EQ(e.colour, RgbAt(overlay, e.x, e.y));
  }
  // Insides: a sure word is shaded green, a doubtful one red; a rule is marked red.
  const uint32_t sure = RgbAt(overlay, 55, 35);
  const uint32_t doubtful = RgbAt(overlay, 145, 35);
  EXPECT_GT((sure >> 8) & 0xFF, (sure >> 16) & 0xFF);
  EXPECT_LT(sure & 0xFF, 0xF0u);
  EXPECT_GT((doubtful >> 16) & 0xFF, (doubtful >> 8) & 0xFF);
  EXPECT_NE(0xFFFFFFu, sure);
  EXPECT_EQ(kOverlaySeparatorColour, RgbAt(overlay, 140 - 4, 101));
  const uint32_t rule = RgbAt(overlay, 160, 101);
  EXPECT_GT((rule >> 16) & 0xFF, 0xE0u);
  EXPECT_LT((rule >> 8) & 0xFF, 0xA0u);
  // The picture is hatched: some of its inside is no longer white.
  int hatched = 0;
  for (int y = 81; y < 139; ++y) hatched += RgbAt(overlay, 70, y) != 0xFFFFFFu;
  EXPECT_GT(hatched, 3);
  // The source image is not touched.
  l_uint32 source = 0;
  pixGetPixel(page_image, 20, 35, &source);
  EXPECT_EQ(255u, source);
  pixDestroy(&overlay);
  pixDestroy(&page_image);
}

TEST(PageOverlayTest, ConfidenceColourRunsFromRedToGreen) {
  EXPECT_EQ(0xE60000u, ConfidenceColour(0.0f));
  EXPECT_EQ(0xE60000u, ConfidenceColour(-30.0f));
  EXPECT_EQ(0x00C800u, ConfidenceColour(100.0f));
  EXPECT_EQ(0x00C800u, ConfidenceColour(250.0f));
  const uint32_t middle = ConfidenceColour(50.0f);
  EXPECT_EQ(0xE6u, (middle >> 16) & 0xFF);
  EXPECT_EQ(0xC8u, (middle >> 8) & 0xFF);
}

// A renderer fed with page images and summaries built in memory.
template <class Renderer>
class FedPictures : public Renderer {
 public:
  FedPictures(const char* base, std::vector<Pix*> images) : Renderer(base), images_(images) {}
  ~FedPictures() override {
    for (Pix*& pix : images_) pixDestroy(&pix);
  }

 protected:
  bool PicturePage(VellBaseAPI*, PicturePageInput* input) override {
    const int index = this->GetPageIndex();
    if (index >= static_cast<int>(images_.size()) || images_[index] == nullptr) return false;
    input->image = images_[index];
    input->summary = SamplePage(pixGetWidth(input->image), pixGetHeight(input->image));
    input->summary.name = "page<" + std::to_string(index + 1) + ">.png";
    return true;
  }

 private:
  std::vector<Pix*> images_;
};

// The width of the PNG at `path`, or -1 when there is none.
int PngWidth(const std::string& path) {
  Pix* pix = pixRead(path.c_str());
  if (pix == nullptr) return -1;
  const int width = pixGetWidth(pix);
  pixDestroy(&pix);
  return width;
}

TEST(OverlayRendererTest, OnePageKeepsTheBaseNameAndSeveralAreNumbered) {
  ScratchDir dir;
  {
    const std::string base = dir.Path("one");
    FedPictures<VellOverlayRenderer> renderer(base.c_str(), {WhitePage(210, 160)});
    ASSERT_TRUE(renderer.IsHealthy());
    EXPECT_EQ(base + ".overlay.png", renderer.OutputPath());
    EXPECT_TRUE(renderer.StartDocument("t"));
    EXPECT_TRUE(renderer.AddPageImage(nullptr));
    EXPECT_TRUE(renderer.FinishDocument());
    EXPECT_EQ(210, PngWidth(base + ".overlay.png"));
    EXPECT_EQ(-1, PngWidth(base + ".overlay-1.png"));
  }
  {
    const std::string base = dir.Path("three");
    FedPictures<VellOverlayRenderer> renderer(
        base.c_str(), {WhitePage(201, 160), WhitePage(202, 160), WhitePage(203, 160)});
    EXPECT_TRUE(renderer.StartDocument("t"));
    for (int page = 0; page < 3; ++page) EXPECT_TRUE(renderer.AddPageImage(nullptr));
    EXPECT_TRUE(renderer.FinishDocument());
    EXPECT_FALSE(std::ifstream(base + ".overlay.png").good());
    for (int page = 1; page <= 3; ++page) {
      EXPECT_EQ(200 + page, PngWidth(base + ".overlay-" + std::to_string(page) + ".png")) << page;
    }
  }
  {
    // A failing first page leaves no file of its own; the second is still numbered 2.
    const std::string base = dir.Path("failed");
    FedPictures<VellOverlayRenderer> renderer(base.c_str(), {nullptr, WhitePage(205, 160)});
    EXPECT_TRUE(renderer.StartDocument("t"));
    EXPECT_FALSE(renderer.AddPageImage(nullptr));
    EXPECT_TRUE(renderer.AddPageImage(nullptr));
    EXPECT_TRUE(renderer.FinishDocument());
    EXPECT_EQ(-1, PngWidth(base + ".overlay-1.png"));
    EXPECT_EQ(205, PngWidth(base + ".overlay-2.png"));
    EXPECT_FALSE(std::ifstream(base + ".overlay.png").good());
  }
}

TEST(OverlayRendererTest, NumberedPageThatCannotBeCreatedFailsThePage) {
  ScratchDir dir;
  const std::string base = dir.Path("blocked");
  // A directory where the second page's file should go.
  ASSERT_EQ(0, mkdir((base + ".overlay-2.png").c_str(), 0755));
  FedPictures<VellOverlayRenderer> renderer(base.c_str(),
                                            {WhitePage(201, 160), WhitePage(202, 160)});
  EXPECT_TRUE(renderer.StartDocument("t"));
  EXPECT_TRUE(renderer.AddPageImage(nullptr));
  EXPECT_FALSE(renderer.AddPageImage(nullptr));
  renderer.FinishDocument();
  EXPECT_EQ(201, PngWidth(base + ".overlay-1.png"));
}

// Counts the occurrences of `needle` in `text`.
int Count(const std::string& text, const std::string& needle) {
  int count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++count;
  }
  return count;
}

TEST(ViewerRendererTest, DocumentHoldsEveryPageEscapedWithAPageListForSeveral) {
  ScratchDir dir;
  for (int pages : {1, 2}) {
    SCOPED_TRACE(pages);
    const std::string base = dir.Path("doc" + std::to_string(pages));
    std::vector<Pix*> images;
    for (int page = 0; page < pages; ++page) images.push_back(WhitePage(200, 160));
    {
      FedPictures<VellViewerRenderer> renderer(base.c_str(), images);
      EXPECT_EQ(base + ".html", renderer.OutputPath());
      EXPECT_TRUE(renderer.StartDocument("A <title> & more"));
      for (int page = 0; page < pages; ++page) EXPECT_TRUE(renderer.AddPageImage(nullptr));
      EXPECT_TRUE(renderer.FinishDocument());
    }
    const std::string html = ReadFile(base + ".html");
    EXPECT_EQ(0u, html.find("<!DOCTYPE html>"));
    EXPECT_NE(std::string::npos, html.find("</html>\n"));
    EXPECT_NE(std::string::npos, html.find("<title>A &lt;title&gt; &amp; more</title>"));
    // Recognised text and names are escaped; only the document's own markup is raw.
    EXPECT_EQ(pages * 2, Count(html, "<span class=\"t\" style=\"top:calc("));
    EXPECT_EQ(pages, Count(html, ">&lt;b&gt;&amp;&quot;x&#39;</span>"));
    EXPECT_EQ(0, Count(html, "<b>"));
    EXPECT_EQ(pages, Count(html, "data-name=\"page&lt;"));
    EXPECT_EQ(pages, Count(html, "src=\"data:image/png;base64,iVBORw0KGgo"));
    EXPECT_EQ(pages, Count(html, "<section class=\"page\""));
    EXPECT_EQ(pages > 1 ? 1 : 0, Count(html, "<nav id=\"pages\""));
    EXPECT_EQ(pages > 1 ? 2 : 0, Count(html, "<a href=\"#page-"));
    EXPECT_EQ(1, Count(html, "<script>"));
    EXPECT_EQ(0, Count(html, "://"));
    // Pictures and rules hold no text; the word's box is in percent of the page.
    EXPECT_EQ(pages * 2, Count(html, "<span class=\"w\""));
    EXPECT_EQ(pages, Count(html,
                           "style=\"left:10.0000%;top:12.5000%;width:35.0000%;"
                           "height:18.7500%\""));
  }
}

TEST(ViewerEncodersTest, Base64AndSha256MatchKnownValues) {
  const std::vector<std::pair<std::string, std::string>> base64 = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xFF\x00\xFE", 3), "/wD+"}};
  for (const auto& [bytes, text] : base64) EXPECT_EQ(text, Base64(bytes)) << text;
  auto hex = [](const std::string& digest) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : digest) out += std::string{kDigits[c >> 4], kDigits[c & 15]};
    return out;
  };
  EXPECT_EQ("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", hex(Sha256("")));
  EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", hex(Sha256("abc")));
  // Two blocks, and a length that leaves no room for the padding in the first.
  EXPECT_EQ("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
            hex(Sha256("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")));
  EXPECT_EQ("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
            hex(Sha256(std::string(1000000, 'a'))));
}

}  // namespace
}  // namespace vellacore
