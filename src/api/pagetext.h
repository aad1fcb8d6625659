// Page texts of every output format: the builders behind the facade's text getters, the
// document heads, and the page summary the overlay and the viewer draw.
//
// Defines:
//   PageInfo                       what a builder needs to know about the page besides results
//   PlainText, TsvText, BoxText, LstmBoxText, WordStrBoxText, UnlvText, OsdText,
//   HocrPageText, AltoPageText, PageXmlPageText, PdfTextObjects   one page of each format
//   HocrDocumentHead, AltoDocumentHead, PageXmlDocumentHead         document heads
//   XmlEscape, FormatNumber, FormatGeneral                          shared text helpers
//   PageSummary, SummarisePage, DrawPageOverlay, Viewer...          the page overlay and viewer
//
// Notes:
//   (1) Builders take an iterator positioned at the page start (null means an empty page) and
//       return the text; they never stop the process on odd page content (noise blocks, words
//       without results are skipped).
//   (2) All coordinates are input-image pixels, y down, except where a format counts y upward
//       (the box formats).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Pix;

namespace vellacore {

class LTRResultIterator;
class ResultIterator;
class PAGE_RES;
class WERD_RES;

struct PageInfo {
  std::string input_name;  // UTF-8 bytes as given (may be empty)
  int rect_left = 0;
  int rect_top = 0;
  int rect_width = 0;
  int rect_height = 0;
  int image_height = 0;        // the input image's height, for the formats that count y upward
  int source_resolution = -1;  // -1 when unknown
};

struct HocrOptions {
  bool font_info = false;
  bool char_boxes = false;
  int choice_mode = 0;
  double rating_coefficient = 5.0;
};

// & < > " ' become entities; bytes that are not valid UTF-8 and control characters that XML
// forbids become U+FFFD, so that no input can break a document.
std::string XmlEscape(const std::string& text);
// At most 3 decimals, no exponent, no trailing zeros, never "-0".
std::string FormatNumber(double value);
// Classic-locale general format with 8 significant digits (hOCR confidences and metrics).
std::string FormatGeneral(double value, int digits = 8);

std::string PlainText(ResultIterator* it);
std::string TsvText(ResultIterator* it, const PageInfo& page, int page_number);
std::string BoxText(LTRResultIterator* it, const PageInfo& page, int page_number);
std::string LstmBoxText(LTRResultIterator* it, const PageInfo& page, int page_number);
std::string WordStrBoxText(LTRResultIterator* it, const PageInfo& page, int page_number);
// mark_suspects (may be empty) applies the UNLV suspect level to each written word.
std::string UnlvText(PAGE_RES* page_res, const std::function<void(WERD_RES*)>& mark_suspects);
// orientation_id 0..3 (up, right, down, left).
std::string OsdText(int page_number, int orientation_id, const char* script_name,
                    float orientation_confidence, float script_confidence);
std::string HocrPageText(ResultIterator* it, const PageInfo& page, int page_number,
                         const HocrOptions& options);
std::string AltoPageText(ResultIterator* it, const PageInfo& page, int page_number);
// The Page element of the page, without its closing tag (the renderer closes it).
std::string PageXmlPageText(ResultIterator* it, const PageInfo& page, bool polygon, int level);
// The uncompressed content stream of a PDF page of width x height points.
std::string PdfTextObjects(ResultIterator* it, double width, double height, int ppi,
                           bool text_only);

// Document heads (also written for documents without pages).
std::string HocrDocumentHead(const char* title, bool font_info);
std::string AltoDocumentHead(const std::string& input_name);
std::string PageXmlDocumentHead(const std::string& input_name);
// ---- Page overlay and HTML viewer ----

// A box in the pixels of the page image the summary was made from (the recognised rectangle of
// the input image), y down, right and bottom exclusive.
struct PageBox {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

struct PageWord {
  PageBox box;
  std::string text;  // the word's symbols, as in the TSV output
  float confidence = 0.0f;
};

struct PageLine {
  PageBox box;
  // The baseline from (x1, y1) to (x2, y2); without one, both ends lie on the box bottom.
  int baseline_x1 = 0, baseline_y1 = 0, baseline_x2 = 0, baseline_y2 = 0;
  std::vector<PageWord> words;  // reading order
  // The baseline's y at x.
  double BaselineAt(double x) const;
};

struct PageParagraph {
  PageBox box;
  std::vector<PageLine> lines;
};

struct PageBlock {
  int kind = 0;  // BlockKind
  PageBox box;
  std::vector<PageParagraph> paragraphs;  // empty for pictures and rules
};

// One recognised page as the overlay and the viewer show it: blocks in reading order.
struct PageSummary {
  int width = 0;  // the page image's size
  int height = 0;
  std::string name;  // the input image's name, UTF-8 as given (may be empty)
  std::vector<PageBlock> blocks;
};

// Walks a reading-order iterator at the page start (null: an empty page) over the whole page.
// Boxes are moved by (-rect_left, -rect_top) into the page image's pixels and clipped to it.
PageSummary SummarisePage(ResultIterator* it, int rect_left, int rect_top, int width, int height);

// Colours of the overlay (0xRRGGBB), shared with its tests.
constexpr uint32_t kOverlayBlockColour = 0x1E3CFF;
constexpr uint32_t kOverlayParagraphColour = 0xC000C0;
constexpr uint32_t kOverlayLineColour = 0xFF8C00;
constexpr uint32_t kOverlayWordColour = 0x00A0C8;
constexpr uint32_t kOverlayPictureColour = 0x7030C0;
constexpr uint32_t kOverlayTableColour = 0x008080;
constexpr uint32_t kOverlaySeparatorColour = 0xE00000;
// The shade of a word of confidence 0..100: red through yellow to green.
uint32_t ConfidenceColour(float confidence);
// The width in pixels of the overlay's frames on a page of this size.
int OverlayLineWidth(int width, int height);
// A new 32 bpp copy of `page_image` with the summary drawn on it, or null when the image cannot
// be converted. Frames: words exactly on their box (inside it), lines
// two frame widths outside them, paragraphs four, blocks six; word insides shaded by
// confidence; pictures and tables hatched.
Pix* DrawPageOverlay(Pix* page_image, const PageSummary& page);

// The viewer document: head (style, controls), one section per page, tail (page list, script).
std::string ViewerDocumentHead(const char* title);
// `png` is the page image encoded as PNG; page_number counts from 0.
std::string ViewerPageSection(const PageSummary& page, const std::string& png, int page_number);
// `page_numbers` (from 0) are the pages written; a page list appears when there are several.
std::string ViewerDocumentTail(const std::vector<int>& page_numbers);
// Standard base64 with padding.
std::string Base64(const std::string& bytes);
// The SHA-256 digest of `bytes` (32 raw bytes).
std::string Sha256(const std::string& bytes);
// The page image as PNG bytes, or empty when it cannot be encoded.
std::string EncodePng(Pix* image);

// The image XObject of a page, or false when the image cannot be encoded.
bool ImageToPdfObject(Pix* image, const std::string& file_name, int object_number, int jpeg_quality,
                      std::string* object);

}  // namespace vellacore
