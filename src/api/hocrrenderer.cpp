// hOCR: the page division built from a reading-order iterator, and the hOCR renderer.
//
// Notes:
//   (1) Boxes are "bbox x0 y0 x1 y1" in input-image pixels, y down; the page box too.
//   (2) Every id carries the page number, so ids stay unique across the pages of a document.
//   (3) A noise block, like an image without a text line, never stops the page: it is skipped.
#include <cmath>
#include <memory>
#include <string>

#include <vellacore/baseapi.h>
#include <vellacore/resultiterator.h>
#include <vellacore/vellconfig.h>

#include "api/outputs.h"
#include "ccstruct/polyblk.h"

namespace vellacore {

namespace {

std::string BoxProperty(const ResultIterator* it, PageIteratorLevel level) {
  int left, top, right, bottom;
  if (!it->BoundingBox(level, &left, &top, &right, &bottom)) left = top = right = bottom = 0;
  std::string text = " title=\"bbox " + std::to_string(left) + " " + std::to_string(top) + " " +
                     std::to_string(right) + " " + std::to_string(bottom);
  if (level == RIL_TEXTLINE) {
    vellacore::Orientation orientation;
    WritingDirection writing_direction;
    TextlineOrder textline_order;
    float deskew_angle = 0.0f;
    it->GetOrientation(&orientation, &writing_direction, &textline_order, &deskew_angle);
    int x0, y0, x1, y1;
    if (orientation != ORIENTATION_UP) {
      text += "; textangle " + std::to_string(360 - 90 * orientation);
    } else if (it->Baseline(RIL_TEXTLINE, &x0, &y0, &x1, &y1) && x1 != x0) {
      const double rx0 = x0 - left, ry0 = y0 - bottom;
      const double rx1 = x1 - left, ry1 = y1 - bottom;
      const double p1 = (ry1 - ry0) / (rx1 - rx0);
      const double p0 = ry0 - rx0 * p1;
      text += "; baseline " + FormatGeneral(std::round(p1 * 1000.0) / 1000.0) + " " +
              FormatGeneral(std::round(p0 * 1000.0) / 1000.0);
    }
    float row_height, descenders, ascenders;
    it->GetRowMetrics(&row_height, &descenders, &ascenders);
    text += "; x_size " + FormatGeneral(row_height) + "; x_descenders " +
            FormatGeneral(-descenders) + "; x_ascenders " + FormatGeneral(ascenders);
  }
  return text + "\">";
}

std::string Id(const char* prefix, int page_id, int count) {
  return std::string(" id='") + prefix + std::to_string(page_id) + "_" + std::to_string(count) +
         "'";
}

}  // namespace

std::string HocrDocumentHead(const char* title, bool font_info) {
  std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"\n"
      "    \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">\n <head>\n"
      "  <title>";
  head += XmlEscape(title != nullptr ? title : "");
  head +=
      "</title>\n"
      "  <meta http-equiv=\"Content-Type\" content=\"text/html;charset=utf-8\"/>\n"
      "  <meta name='ocr-system' content='vellacore " VELLACORE_VERSION_STR "' />\n"
      "  <meta name='ocr-capabilities' content='ocr_page ocr_carea ocr_par ocr_line ocrx_word "
      "ocrp_wconf";
  if (font_info) head += " ocrp_lang ocrp_dir ocrp_font ocrp_fsize";
  head += "'/>\n </head>\n <body>\n";
  return head;
}

std::string HocrPageText(ResultIterator* it, const PageInfo& page, int page_number,
                         const HocrOptions& options) {
  const int page_id = page_number + 1;
  int bcnt = 1, pcnt = 1, lcnt = 1, wcnt = 1, scnt = 1;
  bool para_is_ltr = true;
  std::string paragraph_lang;
  bool have_paragraph_lang = false;
  bool block_open = false, para_open = false, line_open = false;
  std::string out;
  const std::string image_name = page.input_name.empty() ? "unknown" : XmlEscape(page.input_name);
  out += "  <div class='ocr_page' id='page_" + std::to_string(page_id) + "' title='image \"" +
         image_name + "\"; bbox " + std::to_string(page.rect_left) + " " +
         std::to_string(page.rect_top) + " " + std::to_string(page.rect_left + page.rect_width) +
         " " + std::to_string(page.rect_top + page.rect_height) + "; ppageno " +
         std::to_string(page_number) + "; scan_res " + std::to_string(page.source_resolution) +
         " " + std::to_string(page.source_resolution) + "'>\n";
  while (it != nullptr && !it->IsEmpty(RIL_BLOCK)) {
    const BlockKind kind = it->GetBlockKind();
    if (BlockKindIsImage(kind) || BlockKindIsLine(kind)) {
      int left, top, right, bottom;
      if (!it->BoundingBox(RIL_TEXTLINE, &left, &top, &right, &bottom) &&
          !it->BoundingBox(RIL_BLOCK, &left, &top, &right, &bottom)) {
        it->Next(RIL_BLOCK);
        continue;
      }
      out += std::string("   <div class='") +
             (BlockKindIsImage(kind) ? "ocr_photo" : "ocr_separator") + "' id='block_" +
             std::to_string(page_id) + "_" + std::to_string(bcnt) + "' title=\"bbox " +
             std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(right) + " " +
             std::to_string(bottom) + "\"></div>\n";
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
      out += "   <div class='ocr_carea'" + Id("block_", page_id, bcnt) + BoxProperty(it, RIL_BLOCK);
      para_is_ltr = true;
      block_open = true;
    }
    if (it->IsAtStartOf(RIL_PARA)) {
      out += "\n    <p class='ocr_par'";
      para_is_ltr = it->IsParagraphLeftToRight();
      if (!para_is_ltr) out += " dir='rtl'";
      out += Id("par_", page_id, pcnt);
      const char* lang = it->GetWordLanguage();
      have_paragraph_lang = lang != nullptr;
      paragraph_lang = lang != nullptr ? lang : "";
      if (have_paragraph_lang) out += " lang='" + XmlEscape(paragraph_lang) + "'";
      out += BoxProperty(it, RIL_PARA);
      para_open = true;
    }
    if (it->IsAtStartOf(RIL_TEXTLINE)) {
      const char* line_class = kind == PT_HEADING_TEXT   ? "ocr_header"
                               : kind == PT_PULLOUT_TEXT ? "ocr_textfloat"
                               : kind == PT_CAPTION_TEXT ? "ocr_caption"
                                                         : "ocr_line";
      out += std::string("\n     <span class='") + line_class + "'" + Id("line_", page_id, lcnt) +
             BoxProperty(it, RIL_TEXTLINE);
      line_open = true;
    }
    int left, top, right, bottom;
    it->BoundingBox(RIL_WORD, &left, &top, &right, &bottom);
    out += "\n      <span class='ocrx_word'" + Id("word_", page_id, wcnt) + " title='bbox " +
           std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(right) + " " +
           std::to_string(bottom) + "; x_wconf " +
           std::to_string(static_cast<int>(it->GetConfidence(RIL_WORD)));
    bool bold, italic, underlined, monospace, serif, smallcaps;
    int pointsize, font_id;
    const char* font_name = it->GetWordFontAttributes(&bold, &italic, &underlined, &monospace, &serif,
                                                   &smallcaps, &pointsize, &font_id);
    if (options.font_info) {
      if (font_name != nullptr) out += "; x_font " + XmlEscape(font_name);
      out += "; x_fsize " + std::to_string(pointsize);
    }
    out += "'";
    const char* lang = it->GetWordLanguage();
    if (lang != nullptr && (!have_paragraph_lang || paragraph_lang != lang)) {
      out += std::string(" lang='") + XmlEscape(lang) + "'";
    }
    const ScriptDirection direction = it->GetWordDirection();
    if (direction == DIR_RTL && para_is_ltr) out += " dir='rtl'";
    if (direction == DIR_LTR && !para_is_ltr) out += " dir='ltr'";
    out += ">";
    const bool last_word_in_line = it->IsAtLastElement(RIL_TEXTLINE, RIL_WORD);
    const bool last_word_in_para = it->IsAtLastElement(RIL_PARA, RIL_WORD);
    const bool last_word_in_block = it->IsAtLastElement(RIL_BLOCK, RIL_WORD);
    if (bold) out += "<strong>";
    if (italic) out += "<em>";
    int tcnt = 1, ccnt = 1;
    const std::unique_ptr<ResultIterator> word_start(new ResultIterator(*it));
    do {
      char* symbol = it->GetText(RIL_SYMBOL);
      if (symbol != nullptr && symbol[0] != '\0') {
        if (options.char_boxes) {
          int sl, st, sr, sb;
          if (!it->BoundingBox(RIL_SYMBOL, &sl, &st, &sr, &sb)) sl = st = sr = sb = 0;
          out += "\n       <span class='ocrx_cinfo' title='x_bboxes " + std::to_string(sl) + " " +
                 std::to_string(st) + " " + std::to_string(sr) + " " + std::to_string(sb) +
                 "; x_conf " + FormatGeneral(it->GetConfidence(RIL_SYMBOL)) + "'>" +
                 XmlEscape(symbol) + "</span>";
          if (options.choice_mode == 2) {
            SymbolChoiceIterator choices(*it);
            out += "\n        <span class='ocrx_cinfo' id='lstm_choices_" +
                   std::to_string(page_id) + "_" + std::to_string(wcnt) + "_" +
                   std::to_string(tcnt) + "'>";
            do {
              const char* choice = choices.GetText();
              if (choice == nullptr) break;
              out += "\n         <span class='ocrx_cinfo' id='choice_" + std::to_string(page_id) +
                     "_" + std::to_string(wcnt) + "_" + std::to_string(ccnt) + "' title='x_confs " +
                     FormatGeneral(choices.GetConfidence()) + "'>" + XmlEscape(choice) + "</span>";
              ++ccnt;
            } while (choices.Next());
            out += "\n        </span>";
            ++tcnt;
          } else if (options.choice_mode == 1) {
            SymbolChoiceIterator choices(*it);
            auto* timesteps = choices.GetTimesteps();
            if (timesteps != nullptr) {
              out += "\n        <span class='ocr_symbol' id='symbol_" + std::to_string(page_id) +
                     "_" + std::to_string(wcnt) + "_" + std::to_string(scnt) + "'>";
              for (const auto& timestep : *timesteps) {
                out += "\n         <span class='ocrx_cinfo' id='timestep" +
                       std::to_string(page_id) + "_" + std::to_string(wcnt) + "_" +
                       std::to_string(tcnt) + "'>";
                for (const auto& choice : timestep) {
                  out += "\n          <span class='ocrx_cinfo' id='choice_" +
                         std::to_string(page_id) + "_" + std::to_string(wcnt) + "_" +
                         std::to_string(ccnt) + "' title='x_confs " +
                         std::to_string(static_cast<int>(choice.second * 100)) + "'>" +
                         XmlEscape(choice.first) + "</span>";
                  ++ccnt;
                }
                out += "</span>";
                ++tcnt;
              }
              out += "\n        </span>";
              ++scnt;
            }
          }
        } else {
          out += XmlEscape(symbol);
        }
      }
      delete[] symbol;
      it->Next(RIL_SYMBOL);
    } while (!it->IsEmpty(RIL_BLOCK) && !it->IsEmpty(RIL_WORD) && !it->IsAtStartOf(RIL_WORD));
    if (italic) out += "</em>";
    if (bold) out += "</strong>";
    if (!options.char_boxes && options.choice_mode == 1) {
      const auto* steps = word_start->GetSegmentedTimesteps();
      if (steps != nullptr) {
        for (const auto& character : *steps) {
          out += "\n       <span class='ocr_symbol' id='symbol_" + std::to_string(page_id) + "_" +
                 std::to_string(wcnt) + "_" + std::to_string(scnt) + "'>";
          for (const auto& timestep : character) {
            out += "\n        <span class='ocrx_cinfo' id='timestep" + std::to_string(page_id) +
                   "_" + std::to_string(wcnt) + "_" + std::to_string(tcnt) + "'>";
            for (const auto& choice : timestep) {
              out += "\n         <span class='ocrx_cinfo' id='choice_" + std::to_string(page_id) +
                     "_" + std::to_string(wcnt) + "_" + std::to_string(ccnt) + "' title='x_confs " +
                     std::to_string(static_cast<int>(choice.second * 100)) + "'>" +
                     XmlEscape(choice.first) + "</span>";
              ++ccnt;
            }
            out += "</span>";
            ++tcnt;
          }
          out += "</span>";
          ++scnt;
        }
      }
    } else if (!options.char_boxes && options.choice_mode == 2) {
      const auto* choices = word_start->GetSymbolChoices();
      if (choices != nullptr) {
        for (const auto& position : *choices) {
          if (position.empty()) continue;
          out += "\n       <span class='ocrx_cinfo' id='lstm_choices_" + std::to_string(page_id) +
                 "_" + std::to_string(wcnt) + "_" + std::to_string(tcnt) + "'>";
          for (const auto& choice : position) {
            double conf = 100.0 - options.rating_coefficient * choice.second;
            conf = conf < 0.0 ? 0.0 : (conf > 100.0 ? 100.0 : conf);
            out += "\n        <span class='ocrx_cinfo' id='choice_" + std::to_string(page_id) +
                   "_" + std::to_string(wcnt) + "_" + std::to_string(ccnt) + "' title='x_confs " +
                   FormatGeneral(conf) + "'>" + XmlEscape(choice.first) + "</span>";
            ++ccnt;
          }
          out += "</span>";
          ++tcnt;
        }
      }
    }
    if (options.choice_mode > 0 || options.char_boxes) out += "\n      ";
    out += "</span>";
    if (last_word_in_line && line_open) {
      out += "\n     </span>";
      ++lcnt;
      line_open = false;
    }
    if (last_word_in_para && para_open) {
      if (line_open) out += "\n     </span>", ++lcnt, line_open = false;
      out += "\n    </p>\n";
      ++pcnt;
      para_is_ltr = true;
      para_open = false;
    }
    if (last_word_in_block && block_open) {
      if (line_open) out += "\n     </span>", ++lcnt, line_open = false;
      if (para_open) out += "\n    </p>\n", ++pcnt, para_open = false;
      out += "   </div>\n";
      ++bcnt;
      block_open = false;
    }
    ++wcnt;
  }
  // Whatever the walk left open is closed, so the page is always well-formed.
  if (line_open) out += "\n     </span>";
  if (para_open) out += "\n    </p>\n";
  if (block_open) out += "   </div>\n";
  out += "  </div>\n";
  return out;
}

// ---- Renderer ----

bool VellHOcrRenderer::OnStartDocument() {
  WriteString(HocrDocumentHead(GetTitle(), font_info_).c_str());
  return IsHealthy();
}

bool VellHOcrRenderer::OnFinishDocument() {
  WriteString(" </body>\n</html>\n");
  return IsHealthy();
}

char* VellHOcrRenderer::PageText(VellBaseAPI* api) { return api->GetHocrText(GetPageIndex()); }

}  // namespace vellacore
