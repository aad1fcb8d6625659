// Searchable PDF: the page image with an invisible text layer in one glyph-less font.
//
// Notes:
//   (1) Objects are numbered in the order written; offsets_[k] is where object k starts and
//       offsets_.back() is the end of the file. The page tree (object 2) is written last.
//   (2) Each page always takes three object numbers (page, content, image) unless text only;
//       when the image cannot be encoded a one-pixel white image keeps the numbering sound.
//   (3) Every number in a content stream goes through FormatNumber: no exponents, no "-0".
//   (4) Text objects are balanced: every BT gets its ET, also when a block ends the page.
#include <leptonica/allheaders.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <vellacore/baseapi.h>
#include <vellacore/resultiterator.h>
#include <vellacore/vellconfig.h>

#include "api/apiaccess.h"
#include "api/renderers.h"
#include "api/pdffont.h"
#include "ccmain/vellacoreclass.h"
#include "ccutil/tprintf.h"
#include "ccutil/unichar.h"

namespace vellacore {

namespace {

constexpr int kCharWidth = 2;  // glyph advance = font size / kCharWidth
constexpr int kDefaultFontSize = 8;

// Rounds to three decimals and turns negative zero into plain zero: -0.0002 rounds to -0.0, which
// compares equal to 0.0 and is returned as 0.0.
double Prec(double x) {
  const double value = std::round(x * 1000.0) / 1000.0;
  return value == 0.0 ? 0.0 : value;
}

std::string Num(double x) { return FormatNumber(Prec(x)); }

// UTF-16BE hex of the text's code points; returns how many code points were written.
int AppendUtf16Hex(const std::string& utf8, std::string* hex) {
  int count = 0;
  char buffer[16];
  for (size_t i = 0; i < utf8.size();) {
    int length = utf8_char_bytes(static_cast<unsigned char>(utf8[i]));
    // A bad lead byte, or a sequence cut off by the end of the string, is consumed as one byte, so
    // the loop always advances and never reads past the text.
    if (length <= 0 || i + length > utf8.size()) length = 1;
    const int invalid = Utf8InvalidOffset(utf8.c_str() + i, length);
    // The marker for invalid bytes lies above 0x10FFFF, so the range test below rejects it
    // together with the surrogates.
    char32_t code = invalid < 0 ? first_code_point(utf8.c_str() + i) : 0xFFFFFFFF;
    i += length;
    if (code < 0x110000 && !(code >= 0xD800 && code <= 0xDFFF)) {
      if (code < 0x10000) {
        snprintf(buffer, sizeof(buffer), "%04X", static_cast<unsigned>(code));
      } else {
        // Code points above 0xFFFF become a surrogate pair. For U+1F600, 0xF600 >> 10 is 0x3D,
        // giving D83D, and the low ten bits 0x200 give DE00. The low half can use the code
        // directly because subtracting 0x10000 leaves those bits unchanged.
        const unsigned high = ((code - 0x10000) >> 10) | 0xD800;
        const unsigned low = (code & 0x3FF) | 0xDC00;
        snprintf(buffer, sizeof(buffer), "%04X%04X", high, low);
      }
      *hex += buffer;
      ++count;
    } else {
      tprintf("Dropping invalid codepoint %d\n", static_cast<int>(code));
    }
  }
  return count;
}

std::string Compress(const std::string& data) {
  size_t compressed_size = 0;
  l_uint8* compressed =
      zlibCompress(reinterpret_cast<const l_uint8*>(data.data()), data.size(), &compressed_size);
  // An empty result means that compression failed; a successful one is copied so that the
  // library's buffer can be released here.
  if (compressed == nullptr) return std::string();
  std::string result(reinterpret_cast<char*>(compressed), compressed_size);
  lept_free(compressed);
  return result;
}

// Length counts the bytes as stored, so with flate set the caller must pass data that is already
// compressed.
std::string StreamObject(int number, const std::string& bytes, bool flate) {
  std::string object = std::to_string(number) + " 0 obj\n<<\n  /Length " +
                       std::to_string(bytes.size()) + (flate ? " /Filter /FlateDecode" : "") +
                       "\n>>\nstream\n";
  object += bytes;
  object += "endstream\nendobj\n";
  return object;
}

// A white 1x1 image: stands in for a page image that could not be encoded.
std::string BlankImageObject(int number) {
  // One byte of 0xFF is a full white sample at 8 bits per component and matches the Length of 1
  // below.
  std::string pixel(1, '\xFF');
  return std::to_string(number) +
         " 0 obj\n<<\n  /Length 1\n  /Subtype /Image\n  /ColorSpace /DeviceGray\n"
         "  /Width 1\n  /Height 1\n  /BitsPerComponent 8\n>>\nstream\n" +
         pixel + "endstream\nendobj\n";
}

// Blocks of other kinds get no text object; PdfTextObjects skips them whole.
bool IsTextKind(BlockKind kind) {
  return kind == PT_FLOWING_TEXT || kind == PT_HEADING_TEXT || kind == PT_PULLOUT_TEXT ||
         kind == PT_INLINE_EQUATION || kind == PT_TABLE || kind == PT_VERTICAL_TEXT ||
         kind == PT_CAPTION_TEXT;
}

void ClipBaseline(int ppi, int x1, int y1, int x2, int y2, int* line_x1, int* line_y1, int* line_x2,
                  int* line_y2) {
  *line_x1 = x1, *line_y1 = y1, *line_x2 = x2, *line_y2 = y2;
  // Pixels times 72 are compared with 2 * ppi, which tests for two points without dividing. A
  // baseline that rises less than two points and runs more than two is made level at its mean
  // height. At 300 ppi the limit is 600: a rise of 8 pixels gives 576 and is flattened, so 1000
  // and 1008 both become 1004, while a rise of 9 gives 648 and is kept.
  const int rise = std::abs(y2 - y1) * 72;
  const int run = std::abs(x2 - x1) * 72;
  if (rise < 2 * ppi && 2 * ppi < run) *line_y1 = *line_y2 = (y1 + y2) / 2;
}

// Projects (x, y) onto the line through (x1, y1)-(x2, y2).
void Project(double x1, double y1, double x2, double y2, double x, double y, double* px,
             double* py) {
  const double dx = x2 - x1, dy = y2 - y1;
  const double length2 = dx * dx + dy * dy;
  // A baseline without length has no direction, so its start point is returned instead of dividing
  // by zero.
  if (length2 == 0.0) {
    *px = x1, *py = y1;
    return;
  }
  // The position along the line is 0 at the first point and 1 at the second. It is not clamped, so
  // a point beyond either end lands on the line's extension.
  const double t = ((x - x1) * dx + (y - y1) * dy) / length2;
  *px = x1 + t * dx;
  *py = y1 + t * dy;
}

}  // namespace

// Builds the content stream of one page: the image first, then a text object per text block. Each
// word is placed by its baseline and stretched to its measured width. The iterator is consumed up
// to the page end.
std::string PdfTextObjects(ResultIterator* it, double width, double height, int ppi,
                           bool text_only) {
  // An image fills the unit square, so the matrix scales it to the page size in points. The q and
  // Q pair keeps that scaling away from the text that follows.
  std::string out = "q " + Num(width) + " 0 0 " + Num(height) + " 0 0 cm" +
                    (text_only ? "" : " /Im1 Do") + " Q\n";
  // Without an iterator the page keeps just its image; the ppi test also guards the divisions
  // below.
  if (it == nullptr || ppi <= 0) return out;
  double old_x = 0.0, old_y = 0.0;
  int old_fontsize = 0;
  bool old_ltr = true;
  bool new_block = true;
  bool in_text = false;
  // The matrix of the last Tm is kept across words because later Td offsets have to be expressed
  // in its axes.
  double a = 1, b = 0, c = 0, d = 1;
  int lx1 = 0, ly1 = 0, lx2 = 0, ly2 = 0;
  while (!it->IsEmpty(RIL_BLOCK)) {
    if (it->IsAtStartOf(RIL_BLOCK)) {
      if (!IsTextKind(it->GetBlockKind())) {
        it->Next(RIL_BLOCK);
        continue;
      }
      if (in_text) out += "ET\n";  // a block whose end was not seen
      out += "BT\n3 Tr";
      in_text = true;
      // Resetting the size and setting new_block make the first word write its own Tf and an
      // absolute Tm. The Tm is required since BT resets the text matrix, which leaves no earlier
      // position for a Td.
      old_fontsize = 0;
      new_block = true;
    }
    if (it->IsEmpty(RIL_WORD)) {
      it->Next(RIL_WORD);
      continue;
    }
    if (!in_text) {
      // Words of a text block whose start was skipped still need a text object.
      out += "BT\n3 Tr";
      in_text = true;
      old_fontsize = 0;
      new_block = true;
    }
    if (it->IsAtStartOf(RIL_TEXTLINE)) {
      int x1, y1, x2, y2;
      // If no baseline is available, the values of the previous line stay in use.
      if (it->Baseline(RIL_TEXTLINE, &x1, &y1, &x2, &y2)) {
        ClipBaseline(ppi, x1, y1, x2, y2, &lx1, &ly1, &lx2, &ly2);
      }
    }
    vellacore::Orientation orientation;
    WritingDirection writing_direction;
    TextlineOrder textline_order;
    float deskew;
    it->GetOrientation(&orientation, &writing_direction, &textline_order, &deskew);
    // Vertical text and words that are neither clearly left-to-right nor right-to-left keep the
    // direction of the word before.
    bool ltr = old_ltr;
    if (writing_direction != WRITING_TTB) {
      const ScriptDirection dir = it->GetWordDirection();
      if (dir == DIR_LTR) ltr = true;
      if (dir == DIR_RTL) ltr = false;
    }
    int wx1 = 0, wy1 = 0, wx2 = 0, wy2 = 0;
    it->Baseline(RIL_WORD, &wx1, &wy1, &wx2, &wy2);
    // A right-to-left word starts at the right end of its baseline.
    const double start_x = ltr ? wx1 : wx2;
    const double start_y = ltr ? wy1 : wy2;
    double px, py;
    // Putting the start on the line's baseline keeps the words of a line on one straight line,
    // even if their own baselines differ a little.
    Project(lx1, ly1, lx2, ly2, start_x, start_y, &px, &py);
    // Converts pixels to points and flips y, since image rows count downwards and PDF coordinates
    // upwards. At 300 ppi on a page 792 points high, the pixel (600, 300) becomes (144, 720).
    const double x = px * 72.0 / ppi;
    const double y = height - py * 72.0 / ppi;
    const double word_length =
        std::hypot(static_cast<double>(wx2 - wx1), static_cast<double>(wy2 - wy1)) * 72.0 / ppi;
    // A new text object or a change of direction needs an absolute Tm; other words are placed
    // relative to the previous start with Td.
    if (ltr != old_ltr || new_block) {
      // The y difference is taken as first minus second because image y grows downwards, so a line
      // that climbs to the right gets a positive angle.
      const double theta =
          std::atan2(static_cast<double>(ly1 - ly2), static_cast<double>(lx2 - lx1));
      a = std::cos(theta), b = std::sin(theta), c = -std::sin(theta), d = std::cos(theta);
      // Negating the x axis makes the text advance leftwards for right-to-left words.
      if (!ltr) a = -a, b = -b;
      out += " " + Num(a) + " " + Num(b) + " " + Num(c) + " " + Num(d) + " " + Num(x) + " " +
             Num(y) + " Tm ";
      new_block = false;
    } else {
      // Td works in the rotated text axes, so the page offset is projected on both of them. For
      // level right-to-left text a is -1, and a step of -36 points on the page is written as 36.
      const double dx = x - old_x, dy = y - old_y;
      out += " " + Num(dx * a + dy * b) + " " + Num(dx * c + dy * d) + " Td ";
    }
    // Updated even if the word shows no text below, because its Tm or Td has already moved the
    // position.
    old_x = x, old_y = y, old_ltr = ltr;
    bool bold, italic, underlined, monospace, serif, smallcaps;
    int fontsize, font_id;
    it->GetWordFontAttributes(&bold, &italic, &underlined, &monospace, &serif, &smallcaps, &fontsize,
                           &font_id);
    // Also keeps the divisor of the width scaling above zero.
    if (fontsize <= 0) fontsize = kDefaultFontSize;
    if (fontsize != old_fontsize) {
      out += "/f-0-0 " + std::to_string(fontsize) + " Tf ";
      old_fontsize = fontsize;
    }
    // Both flags must be read before the symbol loop, which leaves the iterator on the following
    // word.
    const bool last_word_in_line = it->IsAtLastElement(RIL_TEXTLINE, RIL_WORD);
    const bool last_word_in_block = it->IsAtLastElement(RIL_BLOCK, RIL_WORD);
    std::string hex;
    int count = 0;
    do {
      char* symbol = it->GetText(RIL_SYMBOL);
      if (symbol != nullptr) count += AppendUtf16Hex(symbol, &hex);
      delete[] symbol;
      it->Next(RIL_SYMBOL);
    } while (!it->IsEmpty(RIL_BLOCK) && !it->IsEmpty(RIL_WORD) && !it->IsAtStartOf(RIL_WORD));
    // Separates the words in extracted text. The space is not included in count, so it does not
    // narrow the word, and its advance does not shift the next one, which is placed from the start
    // of this word.
    if (!it->IsEmpty(RIL_BLOCK) && !it->IsEmpty(RIL_WORD) && it->IsAtStartOf(RIL_WORD)) {
      hex += "0020";
    }
    // Tz stretches the word to its measured length. The natural width is fontsize * count /
    // kCharWidth: five characters at size 10 are 25 points wide, so a word of 30 points gives a
    // scaling of 60 and a Tz of 120 percent. Words without length or characters write no text,
    // which also avoids a division by zero.
    if (word_length > 0 && count > 0) {
      const double scaling = 100.0 * word_length / (fontsize * count);
      out += FormatNumber(kCharWidth * Prec(scaling)) + " Tz [ <" + hex + "> ] TJ";
    }
    if (last_word_in_line) out += " \n";
    if (last_word_in_block && in_text) {
      out += "ET\n";
      in_text = false;
    }
  }
  // Closes a text object whose last word was never flagged as the end of its block, for example
  // when empty positions follow.
  if (in_text) out += "ET\n";
  return out;
}

// Writes a complete image object to `object` and returns true; on failure `object` is left
// untouched so that the caller can put a substitute under the same number.
bool ImageToPdfObject(Pix* image, const std::string& file_name, int object_number, int jpeg_quality,
                      std::string* object) {
  if (image == nullptr) return false;
  L_COMP_DATA* cid = nullptr;
  const char* name = file_name.empty() ? nullptr : file_name.c_str();
  // Only a readable file can be passed on for its own compressed data.
  if (name != nullptr) {
    FILE* probe = fopen(name, "rb");
    if (probe == nullptr) {
      name = nullptr;
    } else {
      fclose(probe);
    }
  }
  // From here on the compressed data belongs to this function, so each later return has to destroy
  // it.
  if (l_generateCIDataForPdf(name, image, jpeg_quality, &cid) != 0 || cid == nullptr) {
    return false;
  }
  const char* filter;
  std::string extra;
  switch (cid->type) {
    case 1:
      filter = "/DCTDecode";
      break;
    case 2:
      filter = "/CCITTFaxDecode";
      // A negative K selects pure two-dimensional Group 4 coding; the decoder would otherwise
      // assume the one-dimensional default.
      extra = "    /K -1\n";
      break;
    case 3:
      filter = "/FlateDecode";
      break;
    case 4:
      filter = "/JPXDecode";
      break;
    default:
      l_CIDataDestroy(&cid);
      return false;
  }
  std::string colorspace;
  // An indexed colour space states its highest index rather than its size, so 256 colours are
  // written as 255.
  if (cid->ncolors > 0 && cid->cmapdatahex != nullptr) {
    colorspace = "  /ColorSpace [ /Indexed /DeviceRGB " + std::to_string(cid->ncolors - 1) + " " +
                 cid->cmapdatahex + " ]\n";
  } else if (cid->spp == 3) {
    colorspace = "  /ColorSpace /DeviceRGB\n";
  } else if (cid->spp == 1) {
    bool from_png = false;
    if (name != nullptr) {
      l_int32 format = IFF_UNKNOWN;
      findFileFormat(name, &format);
      from_png = format == IFF_PNG;
    }
    // Decode [1 0] swaps the two sample values, so that 0 is shown white and 1 black for one-bit
    // data from a PNG file.
    colorspace = cid->bps == 1 && from_png ? "  /ColorSpace /DeviceGray\n  /Decode [1 0]\n"
                                           : "  /ColorSpace /DeviceGray\n";
  } else {
    l_CIDataDestroy(&cid);
    return false;
  }
  std::string text = std::to_string(object_number) + " 0 obj\n<<\n  /Length " +
                     std::to_string(cid->nbytescomp) + "\n  /Subtype /Image\n" + colorspace +
                     "  /Width " + std::to_string(cid->w) + "\n  /Height " +
                     std::to_string(cid->h) + "\n  /BitsPerComponent " + std::to_string(cid->bps) +
                     "\n  /Filter " + filter + "\n  /DecodeParms\n  <<\n    /Predictor " +
                     (cid->predictor ? "14" : "1") + "\n    /Colors " + std::to_string(cid->spp) +
                     "\n" + extra + "    /Columns " + std::to_string(cid->w) +
                     "\n    /BitsPerComponent " + std::to_string(cid->bps) + "\n  >>\n>>\nstream\n";
  // The length is passed explicitly because compressed data can contain zero bytes.
  text.append(reinterpret_cast<const char*>(cid->datacomp), cid->nbytescomp);
  text += "endstream\nendobj\n";
  l_CIDataDestroy(&cid);
  *object = std::move(text);
  return true;
}

// ---- Renderer ----

PdfPageInput::PdfPageInput() = default;
PdfPageInput::~PdfPageInput() = default;

// A null data directory is stored as an empty string, which makes OnStartDocument use the built-in
// font.
VellPDFRenderer::VellPDFRenderer(const char* output_base, const char* data_dir, bool text_only)
    : VellResultRenderer(output_base, "pdf"),
      data_dir_(data_dir != nullptr ? data_dir : ""),
      text_only_(text_only) {}

// The old end of the file is the start of this object, so only the new end is added. offsets_ must
// already hold its first entry, and obj_ is then the number the next object will get. Text that is
// written without updating offsets_ would shift the later cross-reference entries.
void VellPDFRenderer::AppendObject(const std::string& text) {
  offsets_.push_back(offsets_.back() + static_cast<int64_t>(text.size()));
  ++obj_;
  WriteBytes(text.data(), text.size());
}

void VellPDFRenderer::AppendData(const std::string& data) { AppendObject(data); }

bool VellPDFRenderer::OnStartDocument() {
  // A single zero is both the start of slot 0 and the current end of the file.
  offsets_.assign(1, 0);
  obj_ = 0;
  pages_.clear();
  // The header takes slot 0, so that object 1 is stored at index 1. The explicit length covers all
  // 15 bytes, and the four high bytes in the comment line mark the file as binary.
  AppendData(std::string("%PDF-1.5\n%\xDE\xAD\xBE\xEB\n", 15));
  AppendObject("1 0 obj\n<<\n  /Type /Catalog\n  /Pages 2 0 R\n>>\nendobj\n");
  // Writes no bytes but uses up number 2, which keeps the following numbers right;
  // OnFinishDocument fills in the real offset.
  AppendObject("");  // the page tree, written at the end
  // The font objects refer to each other by fixed numbers: 3 uses 4 and 6, 4 uses 5 and 7, and 7
  // uses 8. Their order here must match those references.
  AppendObject(
      "3 0 obj\n<<\n  /BaseFont /GlyphLessFont\n  /DescendantFonts [ 4 0 R ]\n"
      "  /Encoding /Identity-H\n  /Subtype /Type0\n  /ToUnicode 6 0 R\n  /Type /Font\n>>\n"
      "endobj\n");
  AppendObject(
      "4 0 obj\n<<\n  /BaseFont /GlyphLessFont\n  /CIDToGIDMap 5 0 R\n"
      "  /CIDSystemInfo\n  <<\n     /Ordering (Identity)\n     /Registry (Adobe)\n"
      "     /Supplement 0\n  >>\n  /FontDescriptor 7 0 R\n  /Subtype /CIDFontType2\n"
      "  /Type /Font\n  /DW " +
      std::to_string(1000 / kCharWidth) + "\n>>\nendobj\n");
  // Two bytes for each of the 65536 codes. Setting the odd bytes to 1 makes each big-endian entry
  // 0x0001, so every code selects glyph 1.
  std::string cid_to_gid(131072, '\0');
  for (size_t i = 1; i < cid_to_gid.size(); i += 2) cid_to_gid[i] = 1;
  AppendData(StreamObject(5, Compress(cid_to_gid), true));
  // Maps each code to itself: the text strings already hold UTF-16 units, so a reader that copies
  // text gets the characters back.
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo\n<<\n"
      "  /Registry (Adobe)\n  /Ordering (UCS)\n  /Supplement 0\n>> def\n"
      "/CMapName /Adobe-Identify-UCS def\n/CMapType 2 def\n1 begincodespacerange\n"
      "<0000> <FFFF>\nendcodespacerange\n1 beginbfrange\n<0000> <FFFF> <0000>\nendbfrange\n"
      "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  AppendObject("6 0 obj\n<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap +
               "endstream\nendobj\n");
  AppendObject(
      "7 0 obj\n<<\n  /Ascent 1000\n  /CapHeight 1000\n  /Descent -1\n  /Flags 5\n"
      "  /FontBBox  [ 0 0 " +
      std::to_string(1000 / kCharWidth) +
      " 1000 ]\n  /FontFile2 8 0 R\n  /FontName /GlyphLessFont\n  /ItalicAngle 0\n"
      "  /StemV 80\n  /Type /FontDescriptor\n>>\nendobj\n");
  std::string font;
  // A pdf.ttf in the data directory takes precedence; a missing, unreadable or empty file falls
  // back to the generated font.
  if (!data_dir_.empty()) {
    std::string path = data_dir_;
    if (path.back() != '/') path += '/';
    std::ifstream file(path + "pdf.ttf", std::ios::binary);
    if (file) font.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  if (font.empty()) font = BuildGlyphLessFont();
  // Length and Length1 agree because the font is stored uncompressed.
  AppendData("8 0 obj\n<<\n  /Length " + std::to_string(font.size()) + "\n  /Length1 " +
             std::to_string(font.size()) + "\n>>\nstream\n" + font + "endstream\nendobj\n");
  return IsHealthy();
}

// Collects what a page needs from the engine and runs recognition first if there are no finished
// results. Returns false without an engine or when recognition fails.
bool VellPDFRenderer::PdfPage(VellBaseAPI* api, PdfPageInput* input) {
  if (api == nullptr || ApiAccess::Engine(*api) == nullptr) return false;
  input->image = ApiAccess::Engine(*api)->pix_original();
  input->input_name = api->InputFileName() != nullptr ? api->InputFileName() : "";
  input->resolution = api->SourceResolution();
  int quality = 85;
  // If the lookup fails, the quality already held by the input stays.
  if (api->GetIntParameter("jpg_quality", &quality)) input->jpeg_quality = quality;
  // Recognition runs through a getter when it has not been done yet.
  if (ApiAccess::PageResults(*api) == nullptr || !ApiAccess::RecognitionDone(*api)) {
    if (api->RunRecognition(nullptr) < 0) return false;
  }
  // Fetched after recognition so that it walks the finished results.
  input->iterator.reset(api->GetResultIterator());
  return true;
}

bool VellPDFRenderer::OnAddPage(VellBaseAPI* api) {
  PdfPageInput input;
  if (!PdfPage(api, &input)) return false;
  // Rejected before anything is appended, so a failed page leaves the numbering and offsets as
  // they were.
  if (input.image == nullptr || input.resolution <= 0) return false;
  // Page size in points: 2550 pixels at 300 ppi give 612.
  const double width = pixGetWidth(input.image) * 72.0 / input.resolution;
  const double height = pixGetHeight(input.image) * 72.0 / input.resolution;
  // The page is object n, its content n + 1 and its image n + 2, so they must be appended in
  // exactly this order. After the nine start slots the first page takes 9, 10 and 11 and the next
  // begins at 12, or at 11 when text only.
  const int n = obj_;
  char media_box[96];
  snprintf(media_box, sizeof(media_box), "%.2f %.2f", width, height);
  // The number format follows the C locale, which may write a decimal comma; PDF needs a point.
  for (char* p = media_box; *p != '\0'; ++p) {
    if (*p == ',') *p = '.';
  }
  std::string page = std::to_string(n) + " 0 obj\n<<\n  /Type /Page\n  /Parent 2 0 R\n" +
                     "  /MediaBox [0 0 " + media_box + "]\n  /Contents " + std::to_string(n + 1) +
                     " 0 R\n  /Resources\n  <<\n    ";
  if (!text_only_) page += "/XObject << /Im1 " + std::to_string(n + 2) + " 0 R >>\n";
  page +=
      "    /ProcSet [ /PDF /Text /ImageB /ImageI /ImageC ]\n"
      "    /Font << /f-0-0 3 0 R >>\n  >>\n>>\nendobj\n";
  AppendObject(page);
  pages_.push_back(n);
  const std::string content =
      PdfTextObjects(input.iterator.get(), width, height, input.resolution, text_only_);
  AppendData(StreamObject(n + 1, Compress(content), true));
  if (text_only_) return IsHealthy();
  std::string image_object;
  const bool encoded =
      ImageToPdfObject(input.image, input.input_name, n + 2, input.jpeg_quality, &image_object);
  AppendData(encoded ? image_object : BlankImageObject(n + 2));
  // With the blank image the page is complete and later pages keep valid numbers, but the failed
  // encoding is still reported.
  return encoded && IsHealthy();
}

// Writes the page tree, the info object, the cross-reference table and the trailer, in that order.
// The tree has to wait until here because it lists every page.
bool VellPDFRenderer::OnFinishDocument() {
  std::string tree = "2 0 obj\n<<\n  /Type /Pages\n  /Kids [ ";
  for (int page : pages_) tree += std::to_string(page) + " 0 R ";
  tree += "]\n  /Count " + std::to_string(pages_.size()) + "\n>>\nendobj\n";
  // Fills the slot reserved for object 2. The tree is written directly, since AppendObject would
  // give it a new number, so the file end has to be advanced by hand on the next line.
  offsets_[2] = offsets_.back();
  offsets_.back() += static_cast<int64_t>(tree.size());
  WriteBytes(tree.data(), tree.size());
  std::string title_hex;
  AppendUtf16Hex(GetTitle(), &title_hex);
  char* date = l_getFormattedDate();
  // Uses obj_ before AppendObject raises it, which makes this the last object. FEFF is the byte
  // order mark that declares the title as UTF-16BE.
  std::string info = std::to_string(obj_) + " 0 obj\n<<\n  /Producer (Vellacore " VELLACORE_VERSION_STR ")\n" +
                     "  /CreationDate (D:" + (date != nullptr ? date : "") + ")\n  /Title <FEFF" +
                     title_hex + ">\n>>\nendobj\n";
  if (date != nullptr) lept_free(date);
  AppendObject(info);
  // obj_ now counts all objects including entry 0, the head of the free list. With one full page
  // the info object is 12 and the size 13.
  std::string xref = "xref\n0 " + std::to_string(obj_) + "\n0000000000 65535 f \n";
  char entry[32];
  for (int k = 1; k < obj_; ++k) {
    // Each entry must be exactly 20 bytes long, as readers find them by position; the space before
    // the line break is part of that length.
    snprintf(entry, sizeof(entry), "%010lld 00000 n \n", static_cast<long long>(offsets_[k]));
    xref += entry;
  }
  // The last offset is the end of the info object and therefore the start of the table, which
  // holds because the table is not passed through AppendObject.
  xref += "trailer\n<<\n  /Size " + std::to_string(obj_) + "\n  /Root 1 0 R\n  /Info " +
          std::to_string(obj_ - 1) + " 0 R\n>>\nstartxref\n" + std::to_string(offsets_.back()) +
          "\n%%EOF\n";
  WriteBytes(xref.data(), xref.size());
  return IsHealthy();
}

}  // namespace vellacore
