// hOCR: the page division built from a reading-order iterator, and the hOCR renderer.
//
// Notes:
//   (1) Boxes are "bbox x0 y0 x1 y1" in input-image pixels, y down; the page box too.
//   (2) Every id carries the page number, so ids stay unique across the pages of a document.
//   (3) A noise block, like an image without a text line, never stops the page: it is skipped.
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <vellacore/baseapi.h>
#include <vellacore/resultiterator.h>
#include <vellacore/vellconfig.h>

#include "api/renderers.h"
#include "api/pagewalk.h"
#include "ccstruct/polyblk.h"

namespace vellacore {

namespace {

// Returns the whole title attribute plus the ">" that ends the start tag, so callers must append
// it last, after id, lang and dir. A failed box lookup writes "0 0 0 0" rather than dropping the
// attribute. Text lines also get their angle or baseline and the row metrics.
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
    // Turned lines report an angle instead of a baseline: an orientation value of 1 gives 270, and
    // 3 gives 90. For upright lines x1 != x0 keeps the slope division below from dividing by zero;
    // a line that fails either test gets no baseline entry.
    if (orientation != ORIENTATION_UP) {
      text += "; textangle " + std::to_string(360 - 90 * orientation);
    } else if (it->Baseline(RIL_TEXTLINE, &x0, &y0, &x1, &y1) && x1 != x0) {
      // The baseline is expressed relative to the bottom left corner of the line box, as slope p1
      // and offset p0. With left 100, bottom 200 and a baseline from (100,190) to (300,194), the
      // points become (0,-10) and (200,-6), so p1 is 4/200 = 0.02 and p0 is -10. Both are rounded
      // to three decimals.
      const double rx0 = x0 - left, ry0 = y0 - bottom;
      const double rx1 = x1 - left, ry1 = y1 - bottom;
      const double p1 = (ry1 - ry0) / (rx1 - rx0);
      const double p0 = ry0 - rx0 * p1;
      text += "; baseline " + FormatGeneral(std::round(p1 * 1000.0) / 1000.0) + " " +
              FormatGeneral(std::round(p0 * 1000.0) / 1000.0);
    }
    float row_height, descenders, ascenders;
    // The sign of descenders is flipped on output, so a row value of -5 is written as 5.
    it->GetRowMetrics(&row_height, &descenders, &ascenders);
    text += "; x_size " + FormatGeneral(row_height) + "; x_descenders " +
            FormatGeneral(-descenders) + "; x_ascenders " + FormatGeneral(ascenders);
  }
  return text + "\">";
}

// The result starts with a space so that it can follow a tag name or another attribute directly:
// prefix "par_", page 2 and count 3 give " id='par_2_3'".
std::string Id(const char* prefix, int page_id, int count) {
  return std::string(" id='") + prefix + std::to_string(page_id) + "_" + std::to_string(count) +
         "'";
}

}  // namespace

// Leaves the body and html elements open; pages are appended after it and OnFinishDocument writes
// the closing tags. A null title becomes an empty one.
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
  // The content attribute is still open here, so the extra capabilities need the leading space to
  // stay separate from ocrp_wconf.
  if (font_info) head += " ocrp_lang ocrp_dir ocrp_font ocrp_fsize";
  head += "'/>\n </head>\n <body>\n";
  return head;
}

namespace {

using Timesteps = std::vector<std::vector<std::pair<std::string, float>>>;

// Builds the hOCR page division from the walk's callbacks. Ids count from 1 per page.
class HocrPageBuilder : public PageWalkVisitor {
 public:
  // The builder keeps references to options and the output string, so both must outlive it.
  HocrPageBuilder(int page_id, const HocrOptions& options, std::string* out)
      : page_id_(page_id), options_(options), out_(*out) {}

  // Tries the text line box first and falls back to the block box. With neither, it returns before
  // bcnt_ is advanced, so a skipped block leaves no gap in the ids. The counter is shared with
  // text blocks, which keeps "block_" ids distinct across both kinds.
  void NonTextBlock(const ResultIterator& it, BlockKind kind) override {
    int left, top, right, bottom;
    if (!it.BoundingBox(RIL_TEXTLINE, &left, &top, &right, &bottom) &&
        !it.BoundingBox(RIL_BLOCK, &left, &top, &right, &bottom)) {
      return;
    }
    out_ += std::string("   <div class='") +
            (BlockKindIsImage(kind) ? "ocr_photo" : "ocr_separator") + "' id='block_" +
            std::to_string(page_id_) + "_" + std::to_string(bcnt_) + "' title=\"bbox " +
            std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(right) + " " +
            std::to_string(bottom) + "\"></div>\n";
    ++bcnt_;
  }

  // Uses bcnt_ without advancing it; EndBlock does that once the division is closed.
  void BeginBlock(const ResultIterator& it, BlockKind /*kind*/) override {
    out_ += "   <div class='ocr_carea'" + Id("block_", page_id_, bcnt_) + BoxProperty(&it, RIL_BLOCK);
    para_is_ltr_ = true;
  }

  // Records the paragraph's direction and language as defaults, so that BeginWord writes dir and
  // lang only for words that differ. The language is the one reported for the word the iterator
  // stands on.
  void BeginParagraph(const ResultIterator& it) override {
    out_ += "\n    <p class='ocr_par'";
    para_is_ltr_ = it.IsParagraphLeftToRight();
    if (!para_is_ltr_) out_ += " dir='rtl'";
    out_ += Id("par_", page_id_, pcnt_);
    const char* lang = it.GetWordLanguage();
    // The flag tells "no language known" from an empty language name, which the string alone could
    // not do.
    have_paragraph_lang_ = lang != nullptr;
    paragraph_lang_ = lang != nullptr ? lang : "";
    if (have_paragraph_lang_) out_ += " lang='" + XmlEscape(paragraph_lang_) + "'";
    out_ += BoxProperty(&it, RIL_PARA);
  }

  void BeginLine(const ResultIterator& it, BlockKind kind) override {
    // Any block kind other than heading, pullout or caption falls through to ocr_line.
    const char* line_class = kind == PT_HEADING_TEXT   ? "ocr_header"
                             : kind == PT_PULLOUT_TEXT ? "ocr_textfloat"
                             : kind == PT_CAPTION_TEXT ? "ocr_caption"
                                                       : "ocr_line";
    out_ += std::string("\n     <span class='") + line_class + "'" + Id("line_", page_id_, lcnt_) +
            BoxProperty(&it, RIL_TEXTLINE);
  }

  void BeginWord(const ResultIterator& it) override {
    int left, top, right, bottom;
    it.BoundingBox(RIL_WORD, &left, &top, &right, &bottom);
    out_ += "\n      <span class='ocrx_word'" + Id("word_", page_id_, wcnt_) + " title='bbox " +
            std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(right) + " " +
            std::to_string(bottom) + "; x_wconf " +
            std::to_string(static_cast<int>(it.GetConfidence(RIL_WORD)));
    bool underlined, monospace, serif, smallcaps;
    int pointsize, font_id;
    // Needed even when font_info is off, because it fills bold_ and italic_. These are members so
    // that EndWord closes exactly the tags opened here.
    const char* font_name = it.GetWordFontAttributes(&bold_, &italic_, &underlined, &monospace,
                                                     &serif, &smallcaps, &pointsize, &font_id);
    if (options_.font_info) {
      if (font_name != nullptr) out_ += "; x_font " + XmlEscape(font_name);
      out_ += "; x_fsize " + std::to_string(pointsize);
    }
    out_ += "'";
    const char* lang = it.GetWordLanguage();
    if (lang != nullptr && (!have_paragraph_lang_ || paragraph_lang_ != lang)) {
      out_ += std::string(" lang='") + XmlEscape(lang) + "'";
    }
    const ScriptDirection direction = it.GetWordDirection();
    // Only a clear direction opposite to the paragraph's is written; any other value inherits the
    // paragraph's direction.
    if (direction == DIR_RTL && para_is_ltr_) out_ += " dir='rtl'";
    if (direction == DIR_LTR && !para_is_ltr_) out_ += " dir='ltr'";
    out_ += ">";
    if (bold_) out_ += "<strong>";
    if (italic_) out_ += "<em>";
    // Timestep and choice numbers restart for each word, and WordId keeps them unique by including
    // the word count. The symbol counter scnt_ is not reset and runs on through the page.
    tcnt_ = ccnt_ = 1;
    // EndWord needs an iterator at the start of the word to fetch its choices, but by then the
    // walk has moved on, so a copy is kept. The condition covers both cases in which EndWord
    // dereferences it.
    if (!options_.char_boxes && options_.choice_mode > 0) word_start_.reset(new ResultIterator(it));
  }

  void Symbol(const ResultIterator& it, const char* text) override {
    // Without character boxes the text goes straight into the word span, and choices wait until
    // EndWord. With them, each symbol gets its own span and its choices follow at once.
    if (!options_.char_boxes) {
      out_ += XmlEscape(text);
      return;
    }
    int sl, st, sr, sb;
    if (!it.BoundingBox(RIL_SYMBOL, &sl, &st, &sr, &sb)) sl = st = sr = sb = 0;
    out_ += "\n       <span class='ocrx_cinfo' title='x_bboxes " + std::to_string(sl) + " " +
            std::to_string(st) + " " + std::to_string(sr) + " " + std::to_string(sb) +
            "; x_conf " + FormatGeneral(it.GetConfidence(RIL_SYMBOL)) + "'>" + XmlEscape(text) +
            "</span>";
    if (options_.choice_mode == 2) {
      SymbolChoiceIterator choices(it);
      out_ += "\n        <span class='ocrx_cinfo' id='lstm_choices_" + WordId(tcnt_) + "'>";
      // The first choice is read before Next is called; a null text ends the list.
      do {
        const char* choice = choices.GetText();
        if (choice == nullptr) break;
        AppendChoice(9, choice, FormatGeneral(choices.GetConfidence()));
      } while (choices.Next());
      out_ += "\n        </span>";
      ++tcnt_;
    } else if (options_.choice_mode == 1) {
      SymbolChoiceIterator choices(it);
      const Timesteps* timesteps = choices.GetTimesteps();
      if (timesteps != nullptr) AppendSymbolTimesteps(8, *timesteps, "\n        </span>");
    }
  }

  void EndWord(const ResultIterator& /*next*/, const WordEnd& /*end*/) override {
    // Closes in the reverse order of BeginWord, where strong is opened outside em, to keep the
    // markup nested.
    if (italic_) out_ += "</em>";
    if (bold_) out_ += "</strong>";
    if (!options_.char_boxes && options_.choice_mode == 1) {
      const auto* steps = word_start_->GetSegmentedTimesteps();
      if (steps != nullptr) {
        for (const Timesteps& character : *steps) AppendSymbolTimesteps(7, character, "</span>");
      }
    } else if (!options_.char_boxes && options_.choice_mode == 2) {
      const auto* choices = word_start_->GetSymbolChoices();
      if (choices != nullptr) {
        for (const auto& position : *choices) {
          // An empty position writes no span and uses up no id.
          if (position.empty()) continue;
          out_ += "\n       <span class='ocrx_cinfo' id='lstm_choices_" + WordId(tcnt_) + "'>";
          for (const auto& choice : position) {
            // Turns a rating, where lower is better, into a confidence from 0 to 100. With a
            // coefficient of 5, a rating of 3 gives 85, while 25 gives -25 and is clamped to 0.
            double conf = 100.0 - options_.rating_coefficient * choice.second;
            conf = conf < 0.0 ? 0.0 : (conf > 100.0 ? 100.0 : conf);
            AppendChoice(8, choice.first, FormatGeneral(conf));
          }
          out_ += "</span>";
          ++tcnt_;
        }
      }
    }
    // Nested spans were put on lines of their own, so the word's closing tag gets a new line too;
    // plain words stay on one line.
    if (options_.choice_mode > 0 || options_.char_boxes) out_ += "\n      ";
    out_ += "</span>";
    word_start_.reset();
    // Must come after the last WordId call for this word, since those ids contain wcnt_.
    ++wcnt_;
  }

  void EndLine() override {
    out_ += "\n     </span>";
    ++lcnt_;
  }

  void EndParagraph() override {
    out_ += "\n    </p>\n";
    ++pcnt_;
    para_is_ltr_ = true;
  }

  void EndBlock() override {
    out_ += "   </div>\n";
    ++bcnt_;
  }

 private:
  // "page_word_n": the ids of a word's symbols, timesteps and choices.
  std::string WordId(int n) const {
    // On page 2, the first item of word 5 gives "2_5_1".
    return std::to_string(page_id_) + "_" + std::to_string(wcnt_) + "_" + std::to_string(n);
  }

  // Takes the confidence as ready text because callers format it differently: whole percentages
  // for timesteps, FormatGeneral for the rest. ccnt_ advances per choice across the whole word,
  // not per group.
  void AppendChoice(int indent, const std::string& text, const std::string& confidence) {
    out_ += "\n" + std::string(static_cast<size_t>(indent), ' ') +
            "<span class='ocrx_cinfo' id='choice_" + WordId(ccnt_) + "' title='x_confs " +
            confidence + "'>" + XmlEscape(text) + "</span>";
    ++ccnt_;
  }

  // One symbol's timesteps, each with its alternatives, at `indent` spaces.
  void AppendSymbolTimesteps(int indent, const Timesteps& timesteps, const char* close) {
    const std::string pad(static_cast<size_t>(indent), ' ');
    out_ += "\n" + pad + "<span class='ocr_symbol' id='symbol_" + WordId(scnt_) + "'>";
    for (const auto& timestep : timesteps) {
      out_ += "\n" + pad + " <span class='ocrx_cinfo' id='timestep" + WordId(tcnt_) + "'>";
      for (const auto& choice : timestep) {
        AppendChoice(indent + 2, choice.first,
                     std::to_string(static_cast<int>(choice.second * 100)));
      }
      out_ += "</span>";
      ++tcnt_;
    }
    out_ += close;
    ++scnt_;
  }

  const int page_id_;
  const HocrOptions& options_;
  std::string& out_;
  int bcnt_ = 1, pcnt_ = 1, lcnt_ = 1, wcnt_ = 1, scnt_ = 1;
  int tcnt_ = 1, ccnt_ = 1;  // per word
  bool para_is_ltr_ = true;
  std::string paragraph_lang_;
  bool have_paragraph_lang_ = false;
  bool bold_ = false, italic_ = false;
  std::unique_ptr<ResultIterator> word_start_;  // for the choices of a whole word
};

}  // namespace

std::string HocrPageText(ResultIterator* it, const PageInfo& page, int page_number,
                         const HocrOptions& options) {
  // Ids count pages from 1, while ppageno keeps the zero-based page_number.
  const int page_id = page_number + 1;
  const std::string image_name = page.input_name.empty() ? "unknown" : XmlEscape(page.input_name);
  // The page box is given as corners, so the width and height are added to the origin: left 10 and
  // width 200 give a right edge of 210. The single source resolution is written for both axes of
  // scan_res.
  std::string out = "  <div class='ocr_page' id='page_" + std::to_string(page_id) +
                    "' title='image \"" + image_name + "\"; bbox " +
                    std::to_string(page.rect_left) + " " + std::to_string(page.rect_top) + " " +
                    std::to_string(page.rect_left + page.rect_width) + " " +
                    std::to_string(page.rect_top + page.rect_height) + "; ppageno " +
                    std::to_string(page_number) + "; scan_res " +
                    std::to_string(page.source_resolution) + " " +
                    std::to_string(page.source_resolution) + "'>\n";
  HocrPageBuilder builder(page_id, options, &out);
  // The builder appends to out during the walk, so the page's opening tag must already be there
  // and its closing tag can only follow afterwards.
  WalkPage(it, PageWalkRules(), &builder);
  out += "  </div>\n";
  return out;
}

// ---- Renderer ----

bool VellHOcrRenderer::OnStartDocument() {
  WriteString(HocrDocumentHead(GetTitle(), font_info_).c_str());
  return IsHealthy();
}

bool VellHOcrRenderer::OnFinishDocument() {
  // Closes the elements HocrDocumentHead left open, so it must come after the last page.
  WriteString(" </body>\n</html>\n");
  return IsHealthy();
}

char* VellHOcrRenderer::PageText(VellBaseAPI* api) { return api->GetHocrText(GetPageIndex()); }

}  // namespace vellacore
