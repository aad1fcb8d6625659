// ALTO version 3: the page's Page element built from a reading-order iterator, and the ALTO
// renderer that wraps the pages in one document.
//
// Notes:
//   (1) ALTO ids are document-wide XML ids: on pages after the first they carry the page
//       number ("string_4_p1"), so a multi-page document never repeats an id.
//   (2) The head is written with the first page, or at the end when no page was added, so
//       every document is well-formed.
#include <string>

#include <vellacore/baseapi.h>
#include <vellacore/resultiterator.h>
#include <vellacore/vellconfig.h>

#include "api/outputs.h"
#include "ccstruct/polyblk.h"

namespace vellacore {

namespace {

std::string AltoBox(const ResultIterator* it, PageIteratorLevel level) {
  int left, top, right, bottom;
  if (!it->BoundingBox(level, &left, &top, &right, &bottom)) left = top = right = bottom = 0;
  std::string text = " HPOS=\"" + std::to_string(left) + "\" VPOS=\"" + std::to_string(top) +
                     "\" WIDTH=\"" + std::to_string(right - left) + "\" HEIGHT=\"" +
                     std::to_string(bottom - top) + "\"";
  if (level == RIL_WORD) {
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

std::string AltoPageText(ResultIterator* it, const PageInfo& page, int page_number) {
  const std::string suffix = page_number > 0 ? "_p" + std::to_string(page_number) : "";
  std::string out = "\t\t<Page WIDTH=\"" + std::to_string(page.rect_width) + "\" HEIGHT=\"" +
                    std::to_string(page.rect_height) + "\" PHYSICAL_IMG_NR=\"" +
                    std::to_string(page_number) + "\" ID=\"page_" + std::to_string(page_number) +
                    "\">\n\t\t\t<PrintSpace HPOS=\"0\" VPOS=\"0\" WIDTH=\"" +
                    std::to_string(page.rect_width) + "\" HEIGHT=\"" +
                    std::to_string(page.rect_height) + "\">\n";
  int bcnt = 0, tcnt = 0, lcnt = 0, wcnt = 0;
  bool block_open = false, para_open = false, line_open = false;
  while (it != nullptr && !it->IsEmpty(RIL_BLOCK)) {
    const BlockKind kind = it->GetBlockKind();
    if (BlockKindIsImage(kind) || BlockKindIsLine(kind)) {
      const bool image = BlockKindIsImage(kind);
      out += std::string("\t\t\t\t<") + (image ? "Illustration" : "GraphicalElement") +
             " ID=\"cblock_" + std::to_string(bcnt) + suffix + "\"" + AltoBox(it, RIL_BLOCK) +
             (image ? "</Illustration>\n" : "</GraphicalElement >\n");
      ++bcnt;
      it->Next(RIL_BLOCK);
      continue;
    }
    if (kind == PT_NOISE) {
      it->Next(RIL_BLOCK);
      continue;
    }
    if (it->IsEmpty(RIL_WORD)) {
      it->Next(RIL_WORD);
      continue;
    }
    if (it->IsAtStartOf(RIL_BLOCK)) {
      out += "\t\t\t\t<ComposedBlock ID=\"cblock_" + std::to_string(bcnt) + suffix + "\"" +
             AltoBox(it, RIL_BLOCK) + "\n";
      block_open = true;
    }
    if (it->IsAtStartOf(RIL_PARA)) {
      out += "\t\t\t\t\t<TextBlock ID=\"block_" + std::to_string(tcnt) + suffix + "\"" +
             AltoBox(it, RIL_PARA) + "\n";
      para_open = true;
    }
    if (it->IsAtStartOf(RIL_TEXTLINE)) {
      out += "\t\t\t\t\t\t<TextLine ID=\"line_" + std::to_string(lcnt) + suffix + "\"" +
             AltoBox(it, RIL_TEXTLINE) + "\n";
      line_open = true;
    }
    out += "\t\t\t\t\t\t\t<String ID=\"string_" + std::to_string(wcnt) + suffix + "\"" +
           AltoBox(it, RIL_WORD) + " CONTENT=\"";
    const bool last_word_in_line = it->IsAtLastElement(RIL_TEXTLINE, RIL_WORD);
    const bool last_word_in_para = it->IsAtLastElement(RIL_PARA, RIL_WORD);
    const bool last_word_in_block = it->IsAtLastElement(RIL_BLOCK, RIL_WORD);
    int left, top, right, bottom;
    it->BoundingBox(RIL_WORD, &left, &top, &right, &bottom);
    do {
      char* symbol = it->GetText(RIL_SYMBOL);
      if (symbol != nullptr && symbol[0] != '\0') out += XmlEscape(symbol);
      delete[] symbol;
      it->Next(RIL_SYMBOL);
    } while (!it->IsEmpty(RIL_BLOCK) && !it->IsEmpty(RIL_WORD) && !it->IsAtStartOf(RIL_WORD));
    out += "\"/>";
    if (last_word_in_line || it->IsEmpty(RIL_WORD)) {
      out += "\n\t\t\t\t\t\t</TextLine>\n";
      ++lcnt;
      line_open = false;
    } else {
      int next_left, next_top, next_right, next_bottom;
      it->BoundingBox(RIL_WORD, &next_left, &next_top, &next_right, &next_bottom);
      out += "<SP WIDTH=\"" + std::to_string(next_left - right) + "\" VPOS=\"" +
             std::to_string(top) + "\" HPOS=\"" + std::to_string(right) + "\"/>\n";
    }
    if (last_word_in_para && para_open) {
      out += "\t\t\t\t\t</TextBlock>\n";
      ++tcnt;
      para_open = false;
    }
    if (last_word_in_block && block_open) {
      if (para_open) out += "\t\t\t\t\t</TextBlock>\n", ++tcnt, para_open = false;
      out += "\t\t\t\t</ComposedBlock>\n";
      ++bcnt;
      block_open = false;
    }
    ++wcnt;
  }
  if (line_open) out += "\n\t\t\t\t\t\t</TextLine>\n";
  if (para_open) out += "\t\t\t\t\t</TextBlock>\n";
  if (block_open) out += "\t\t\t\t</ComposedBlock>\n";
  out += "\t\t\t</PrintSpace>\n\t\t</Page>\n";
  return out;
}

// ---- Renderer ----

bool VellAltoRenderer::OnStartDocument() {
  at_document_start_ = true;
  return IsHealthy();
}

std::string VellAltoRenderer::InputName(VellBaseAPI* api) {
  return api != nullptr && api->InputFileName() != nullptr ? api->InputFileName() : "";
}

char* VellAltoRenderer::PageText(VellBaseAPI* api) { return api->GetAltoText(GetPageIndex()); }

bool VellAltoRenderer::OnAddPage(VellBaseAPI* api) {
  char* text = PageText(api);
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
  if (at_document_start_) {
    WriteString(AltoDocumentHead("").c_str());
    at_document_start_ = false;
  }
  WriteString("\t</Layout>\n</alto>\n");
  return IsHealthy();
}

}  // namespace vellacore
