// ALTO version 3: the page's Page element built from a reading-order iterator, and the ALTO
// renderer that wraps the pages in one document.
//
// Notes:
//   (1) ALTO ids are document-wide XML ids: on pages after the first they carry the page
//       number ("string_4_p1"), so a multi-page document never repeats an id.
//   (2) The head is written with the first page, or at the end when no page was added, so
//       every document is well-formed.
#include <string>
#include <utility>

#include <vellacore/baseapi.h>
#include <vellacore/resultiterator.h>
#include <vellacore/vellconfig.h>

#include "api/renderers.h"
#include "api/pagewalk.h"
#include "ccstruct/polyblk.h"

namespace vellacore {

namespace {

// Formats the unit's box as ALTO position attributes, turning corners into a size: left 10, right
// 60 gives HPOS 10 and WIDTH 50. A unit without a box gets four zeros, so the attributes are
// always present. The tag is closed here for every level except words, whose start tag stays open
// because BeginWord still has to add CONTENT.
std::string AltoBox(const ResultIterator* it, PageIteratorLevel level) {
  int left, top, right, bottom;
  if (!it->BoundingBox(level, &left, &top, &right, &bottom)) left = top = right = bottom = 0;
  std::string text = " HPOS=\"" + std::to_string(left) + "\" VPOS=\"" + std::to_string(top) +
                     "\" WIDTH=\"" + std::to_string(right - left) + "\" HEIGHT=\"" +
                     std::to_string(bottom - top) + "\"";
  if (level == RIL_WORD) {
    // The 0..100 confidence is cut to a whole number and written as a fraction using integer
    // arithmetic: 87.6 becomes 87 and prints as 0.87, and 100 prints as 1.00.
    const int conf = static_cast<int>(it->GetConfidence(RIL_WORD));
    char wc[16];
    snprintf(wc, sizeof(wc), "%d.%02d", conf / 100, conf % 100);
    text += std::string(" WC=\"") + wc + "\"";
  } else {
    text += ">";
  }
  return text;
}

}  // namespace

// Leaves the alto and Layout elements open for the pages that follow; OnFinishDocument writes the
// matching end tags. The input name is escaped because it becomes element text.
std::string AltoDocumentHead(const std::string& input_name) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<alto xmlns=\"http://www.loc.gov/standards/alto/ns-v3#\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xsi:schemaLocation=\"http://www.loc.gov/standards/alto/ns-v3# "
         "http://www.loc.gov/alto/v3/alto-3-0.xsd\">\n"
         "\t<Description>\n\t\t<MeasurementUnit>pixel</MeasurementUnit>\n"
         "\t\t<sourceImageInformation>\n\t\t\t<fileName>" +
         XmlEscape(input_name) +
         "</fileName>\n\t\t</sourceImageInformation>\n"
         "\t\t<OCRProcessing ID=\"OCR_0\">\n\t\t\t<ocrProcessingStep>\n"
         "\t\t\t\t<processingSoftware>\n\t\t\t\t\t<softwareName>vellacore " VELLACORE_VERSION_STR "</softwareName>\n"
         "\t\t\t\t</processingSoftware>\n\t\t\t</ocrProcessingStep>\n\t\t</OCRProcessing>\n"
         "\t</Description>\n\t<Layout>\n";
}

namespace {

// Builds the ALTO Page element from the walk's callbacks: text blocks become ComposedBlocks,
// paragraphs TextBlocks. Ids count from 0 per page.
class AltoPageBuilder : public PageWalkVisitor {
 public:
  // Keeps a reference to the caller's string and appends to it, so that string must outlive the
  // builder.
  AltoPageBuilder(std::string suffix, std::string* out) : suffix_(std::move(suffix)), out_(*out) {}

  // Writes a complete element in one call, so the block counter advances here rather than in
  // EndBlock. Both paths share that counter, which keeps the cblock ids unique when text and
  // non-text blocks alternate.
  void NonTextBlock(const ResultIterator& it, BlockKind kind) override {
    const bool image = BlockKindIsImage(kind);
    out_ += std::string("\t\t\t\t<") + (image ? "Illustration" : "GraphicalElement") +
            " ID=\"cblock_" + std::to_string(bcnt_) + suffix_ + "\"" + AltoBox(&it, RIL_BLOCK) +
            (image ? "</Illustration>\n" : "</GraphicalElement >\n");
    ++bcnt_;
  }

  void BeginBlock(const ResultIterator& it, BlockKind /*kind*/) override {
    out_ += "\t\t\t\t<ComposedBlock ID=\"cblock_" + std::to_string(bcnt_) + suffix_ + "\"" +
            AltoBox(&it, RIL_BLOCK) + "\n";
  }

  void BeginParagraph(const ResultIterator& it) override {
    out_ += "\t\t\t\t\t<TextBlock ID=\"block_" + std::to_string(tcnt_) + suffix_ + "\"" +
            AltoBox(&it, RIL_PARA) + "\n";
  }

  void BeginLine(const ResultIterator& it, BlockKind /*kind*/) override {
    out_ += "\t\t\t\t\t\t<TextLine ID=\"line_" + std::to_string(lcnt_) + suffix_ + "\"" +
            AltoBox(&it, RIL_TEXTLINE) + "\n";
  }

  // Stops inside the CONTENT attribute's quotes: Symbol appends the escaped characters and EndWord
  // closes the quote and the element. Nothing else may be written to the output in between.
  void BeginWord(const ResultIterator& it) override {
    out_ += "\t\t\t\t\t\t\t<String ID=\"string_" + std::to_string(wcnt_) + suffix_ + "\"" +
            AltoBox(&it, RIL_WORD) + " CONTENT=\"";
    // The box is kept because EndWord receives the iterator of the following word, yet needs this
    // word's right edge and top.
    it.BoundingBox(RIL_WORD, &left_, &top_, &right_, &bottom_);
  }

  void Symbol(const ResultIterator& /*it*/, const char* text) override { out_ += XmlEscape(text); }

  // The gap is measured between the finished word and the next one: a right edge of 120 and a next
  // left edge of 132 give an SP of WIDTH 12 at HPOS 120. At the end of a line no SP is written.
  void EndWord(const ResultIterator& next, const WordEnd& end) override {
    out_ += "\"/>";
    if (!end.line_ends) {  // the space up to the next word of the line
      int next_left, next_top, next_right, next_bottom;
      next.BoundingBox(RIL_WORD, &next_left, &next_top, &next_right, &next_bottom);
      out_ += "<SP WIDTH=\"" + std::to_string(next_left - right_) + "\" VPOS=\"" +
              std::to_string(top_) + "\" HPOS=\"" + std::to_string(right_) + "\"/>\n";
    }
    ++wcnt_;
  }

  void EndLine() override {
    // Starts with a newline because the last word of a line ends without one; only the SP element
    // brings its own.
    out_ += "\n\t\t\t\t\t\t</TextLine>\n";
    ++lcnt_;
  }

  void EndParagraph() override {
    out_ += "\t\t\t\t\t</TextBlock>\n";
    ++tcnt_;
  }

  void EndBlock() override {
    out_ += "\t\t\t\t</ComposedBlock>\n";
    ++bcnt_;
  }

 private:
  const std::string suffix_;  // "_pN" on pages after the first
  std::string& out_;
  int bcnt_ = 0, tcnt_ = 0, lcnt_ = 0, wcnt_ = 0;
  int left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;  // the current word's box
};

}  // namespace

// The page number counts from 0 and goes unchanged into PHYSICAL_IMG_NR and the page id.
// PrintSpace covers the whole recognised rectangle.
std::string AltoPageText(ResultIterator* it, const PageInfo& page, int page_number) {
  std::string out = "\t\t<Page WIDTH=\"" + std::to_string(page.rect_width) + "\" HEIGHT=\"" +
                    std::to_string(page.rect_height) + "\" PHYSICAL_IMG_NR=\"" +
                    std::to_string(page_number) + "\" ID=\"page_" + std::to_string(page_number) +
                    "\">\n\t\t\t<PrintSpace HPOS=\"0\" VPOS=\"0\" WIDTH=\"" +
                    std::to_string(page.rect_width) + "\" HEIGHT=\"" +
                    std::to_string(page.rect_height) + "\">\n";
  // Page 0 gets an empty suffix and page 1 gets "_p1". The builder's counters start again with
  // each page, so the suffix alone keeps ids of different pages apart.
  AltoPageBuilder builder(page_number > 0 ? "_p" + std::to_string(page_number) : "", &out);
  PageWalkRules rules;
  rules.line_ends_at_gap = true;
  rules.close_unopened_line = true;
  WalkPage(it, rules, &builder);
  out += "\t\t\t</PrintSpace>\n\t\t</Page>\n";
  return out;
}

// ---- Renderer ----

bool VellAltoRenderer::OnStartDocument() {
  // Only sets a flag, since the head needs the input name and the engine is first passed in with a
  // page.
  at_document_start_ = true;
  return IsHealthy();
}

std::string VellAltoRenderer::InputName(VellBaseAPI* api) {
  return api != nullptr && api->InputFileName() != nullptr ? api->InputFileName() : "";
}

// The page index serves as the ALTO page number, so the first page of a document is 0. The
// returned array is released with delete[] in OnAddPage.
char* VellAltoRenderer::PageText(VellBaseAPI* api) { return api->GetAltoText(GetPageIndex()); }

bool VellAltoRenderer::OnAddPage(VellBaseAPI* api) {
  char* text = PageText(api);
  // The head is written before the null test below, so a first page without text still leaves an
  // opened document, which OnFinishDocument can close without writing a second head.
  if (at_document_start_) {
    WriteString(AltoDocumentHead(InputName(api)).c_str());
    at_document_start_ = false;
  }
  if (text == nullptr) return false;
  WriteString(text);
  delete[] text;
  return IsHealthy();
}

bool VellAltoRenderer::OnFinishDocument() {
  // The flag is still set only if no page reached OnAddPage; with no engine at hand here, the file
  // name stays empty.
  if (at_document_start_) {
    WriteString(AltoDocumentHead("").c_str());
    at_document_start_ = false;
  }
  WriteString("\t</Layout>\n</alto>\n");
  return IsHealthy();
}

}  // namespace vellacore
