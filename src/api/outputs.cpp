// The facade's text getters and the page builders of the plain formats (text, TSV, box,
// LSTM box, WordStr box, UNLV, orientation report), plus the shared text helpers.
//
// Notes:
//   (1) Every getter checks for an engine and recognises the page when that has not been done;
//       it returns null when recognition fails. Texts are new[] arrays owned by the caller.
//   (2) Numbers are printed in the classic locale whatever the user's locale is.
#include <cstdio>
#include <cstring>
#include <locale>
#include <sstream>

#include <vellacore/baseapi.h>
#include <vellacore/resultiterator.h>

#include "api/apiaccess.h"
#include "api/pagetext.h"
#include "ccmain/iteratoraccess.h"
#include "ccmain/osdetect.h"
#include "ccmain/output.h"
#include "ccmain/reject.h"
#include "ccmain/vellacoreclass.h"
#include "ccstruct/pageres.h"
#include "ccutil/tprintf.h"
#include "ccutil/unichar.h"
#include "ccutil/unicharset.h"

namespace vellacore {

// ---- Shared helpers ----

namespace {

// Length of the valid UTF-8 sequence at text[i], or 0.
int ValidUtf8Length(const std::string& text, size_t i) {
  // Only the lead byte decides the length. 0x80 to 0xC1 and 0xF5 upward cannot start a valid
  // sequence, so they fall through to the 0 return.
  const unsigned char c = static_cast<unsigned char>(text[i]);
  int length;
  uint32_t min_value;
  uint32_t value;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    // min_value is the smallest code point that needs this many bytes. It lets the last check
    // refuse overlong forms: E0 80 80 decodes to 0, which is below 0x800.
    length = 2, min_value = 0x80, value = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3, min_value = 0x800, value = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4, min_value = 0x10000, value = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the string counts as invalid. The test must come before the
  // loop, which reads text[i + k] without a bound of its own.
  if (i + length > text.size()) return 0;
  for (int k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    // Continuation bytes carry six payload bits. For C3 A9 the start value 3 becomes (3 << 6) |
    // 0x29 = 0xE9.
    value = (value << 6) | (next & 0x3F);
  }
  // Well-formed bit patterns can still be overlong, lie above U+10FFFF (F4 90 80 80 gives
  // 0x110000) or be a surrogate half (ED A0 80 gives 0xD800).
  if (value < min_value || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

// Runs in one pass over the raw bytes. Input that already holds entities is escaped again, so
// "&amp;" becomes "&amp;amp;"; pass each text through here once.
std::string XmlEscape(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  // The loop header has no increment because the step varies: one byte for an entity or a replaced
  // byte, the whole sequence length for valid UTF-8.
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    switch (c) {
      case '&':
        result += "&amp;";
        ++i;
        continue;
      case '<':
        result += "&lt;";
        ++i;
        continue;
      case '>':
        result += "&gt;";
        ++i;
        continue;
      case '"':
        result += "&quot;";
        ++i;
        continue;
      case '\'':
        result += "&#39;";
        ++i;
        continue;
      default:
        break;
    }
    const unsigned char byte = static_cast<unsigned char>(c);
    // Tab, newline and carriage return are the three control characters below 0x20 that XML 1.0
    // allows, so they pass through unchanged.
    if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      result += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    const int length = ValidUtf8Length(text, i);
    if (length == 0) {
      // One bad byte is replaced at a time, so scanning resumes at the next byte and a valid
      // character right after a broken one survives.
      result += "\xEF\xBF\xBD";
      ++i;
    } else {
      result.append(text, i, length);
      i += length;
    }
  }
  return result;
}

std::string FormatNumber(double value) {
  char buffer[64];
  // The fixed format avoids an exponent and rounds to three decimals. The steps below then trim
  // the result: 12.5 prints as "12.500" and ends as "12.5", while 7.0 ends as "7".
  snprintf(buffer, sizeof(buffer), "%.3f", value);
  std::string text = buffer;
  // The C library may use the user's decimal separator; the classic one is a point.
  for (char& ch : text) {
    if (ch == ',') ch = '.';
  }
  // The zeros may be stripped only when there is a decimal point. Without this test a text such as
  // "100" would shrink to "1".
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  // Small negative values round to "-0.000" and are trimmed to "-0"; -0.0004 therefore comes out
  // as plain "0".
  if (text == "-0" || text.empty()) text = "0";
  return text;
}

// The precision counts significant digits, not decimals, and very large or small values switch to
// an exponent. With 4 digits 0.951234 gives 0.9512; use FormatNumber where an exponent is not
// allowed.
std::string FormatGeneral(double value, int digits) {
  std::ostringstream stream;
  stream.imbue(std::locale::classic());
  stream.precision(digits);
  stream << value;
  return stream.str();
}

// ---- Plain text ----

std::string PlainText(ResultIterator* it) {
  std::string text;
  if (it == nullptr) return text;
  do {
    if (it->IsEmpty(RIL_PARA)) continue;
    const BlockKind kind = it->GetBlockKind();
    // Images, rule lines and noise carry no text.
    if (BlockKindIsImage(kind) || BlockKindIsLine(kind) || kind == PT_NOISE) continue;
    char* para = it->GetText(RIL_PARA);
    if (para != nullptr) text += para;
    delete[] para;
  } while (it->Next(RIL_PARA));
  return text;
}

// ---- TSV ----

namespace {

void AppendTsvBox(std::ostringstream& out, int left, int top, int right, int bottom) {
  out << left << '\t' << top << '\t' << (right - left) << '\t' << (bottom - top);
}

}  // namespace

std::string TsvText(ResultIterator* it, const PageInfo& page, int page_number) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  const int page_num = page_number + 1;
  out << 1 << '\t' << page_num << "\t0\t0\t0\t0\t" << page.rect_left << '\t' << page.rect_top
      << '\t' << page.rect_width << '\t' << page.rect_height << "\t-1\t\n";
  if (it == nullptr) return out.str();
  int block_num = 0, par_num = 0, line_num = 0, word_num = 0;
  int left, top, right, bottom;
  while (!it->IsEmpty(RIL_BLOCK)) {
    if (it->IsEmpty(RIL_WORD)) {
      it->Next(RIL_WORD);
      continue;
    }
    if (it->IsAtStartOf(RIL_BLOCK)) {
      ++block_num;
      par_num = line_num = word_num = 0;
      it->BoundingBox(RIL_BLOCK, &left, &top, &right, &bottom);
      out << 2 << '\t' << page_num << '\t' << block_num << "\t0\t0\t0\t";
      AppendTsvBox(out, left, top, right, bottom);
      out << "\t-1\t\n";
    }
    if (it->IsAtStartOf(RIL_PARA)) {
      ++par_num;
      line_num = word_num = 0;
      it->BoundingBox(RIL_PARA, &left, &top, &right, &bottom);
      out << 3 << '\t' << page_num << '\t' << block_num << '\t' << par_num << "\t0\t0\t";
      AppendTsvBox(out, left, top, right, bottom);
      out << "\t-1\t\n";
    }
    if (it->IsAtStartOf(RIL_TEXTLINE)) {
      ++line_num;
      word_num = 0;
      it->BoundingBox(RIL_TEXTLINE, &left, &top, &right, &bottom);
      out << 4 << '\t' << page_num << '\t' << block_num << '\t' << par_num << '\t' << line_num
          << "\t0\t";
      AppendTsvBox(out, left, top, right, bottom);
      out << "\t-1\t\n";
    }
    ++word_num;
    it->BoundingBox(RIL_WORD, &left, &top, &right, &bottom);
    char conf[32];
    snprintf(conf, sizeof(conf), "%f", it->GetConfidence(RIL_WORD));
    for (char* p = conf; *p != '\0'; ++p) {
      if (*p == ',') *p = '.';
    }
    out << 5 << '\t' << page_num << '\t' << block_num << '\t' << par_num << '\t' << line_num << '\t'
        << word_num << '\t';
    AppendTsvBox(out, left, top, right, bottom);
    out << '\t' << conf << '\t';
    do {
      char* symbol = it->GetText(RIL_SYMBOL);
      if (symbol != nullptr) {
        // A tab or newline inside recognised text would shift the columns.
        for (char* p = symbol; *p != '\0'; ++p) {
          if (*p == '\t' || *p == '\n' || *p == '\r') *p = ' ';
        }
        out << symbol;
      }
      delete[] symbol;
      it->Next(RIL_SYMBOL);
    } while (!it->IsEmpty(RIL_BLOCK) && !it->IsEmpty(RIL_WORD) && !it->IsAtStartOf(RIL_WORD));
    out << '\n';
  }
  return out.str();
}

// ---- Box formats ----

std::string BoxText(LTRResultIterator* it, const PageInfo& page, int page_number) {
  std::string text;
  if (it == nullptr) return text;
  const int height = page.image_height;
  char line[512];
  do {
    if (it->IsEmpty(RIL_SYMBOL)) continue;
    int left, top, right, bottom;
    if (!it->BoundingBox(RIL_SYMBOL, &left, &top, &right, &bottom)) continue;
    char* symbol = it->GetText(RIL_SYMBOL);
    std::string symbol_text = symbol != nullptr ? symbol : "";
    delete[] symbol;
    // A symbol without text would leave a line that does not parse back.
    if (symbol_text.empty()) continue;
    for (char& ch : symbol_text) {
      if (ch == ' ') ch = '~';
    }
    snprintf(line, sizeof(line), " %d %d %d %d %d\n", left, height - bottom, right, height - top,
             page_number);
    text += symbol_text;
    text += line;
  } while (it->Next(RIL_SYMBOL));
  return text;
}

std::string LstmBoxText(LTRResultIterator* it, const PageInfo& page, int page_number) {
  std::string text;
  if (it == nullptr) return text;
  const int height = page.image_height;
  int left = 0, top = 0, right = 0, bottom = 0;
  bool first = true;
  auto tail = [&]() {
    return " " + std::to_string(height - bottom) + " " + std::to_string(right + 5) + " " +
           std::to_string(height - top) + " " + std::to_string(page_number) + "\n";
  };
  while (!it->IsEmpty(RIL_BLOCK)) {
    if (it->IsEmpty(RIL_SYMBOL)) {
      it->Next(RIL_SYMBOL);
      continue;
    }
    if (!first) {
      if (it->IsAtStartOf(RIL_TEXTLINE)) {
        text += "\t " + std::to_string(left) + tail();
      } else if (it->IsAtStartOf(RIL_WORD)) {
        text += "  " + std::to_string(left) + tail();
      }
    }
    first = false;
    it->BoundingBox(RIL_TEXTLINE, &left, &top, &right, &bottom);
    char* symbol = it->GetText(RIL_SYMBOL);
    text += symbol != nullptr ? symbol : "";
    delete[] symbol;
    text += " " + std::to_string(left) + tail();
    it->Next(RIL_SYMBOL);
  }
  if (!first) text += "\t " + std::to_string(left) + tail();
  return text;
}

std::string WordStrBoxText(LTRResultIterator* it, const PageInfo& page, int page_number) {
  std::string text;
  if (it == nullptr) return text;
  const int height = page.image_height;
  int left = 0, top = 0, right = 0, bottom = 0;
  bool first = true;
  auto closing = [&]() {
    return "\n\t " + std::to_string(right + 1) + " " + std::to_string(height - bottom) + " " +
           std::to_string(right + 5) + " " + std::to_string(height - top) + " " +
           std::to_string(page_number) + "\n";
  };
  while (!it->IsEmpty(RIL_BLOCK)) {
    if (it->IsEmpty(RIL_WORD)) {
      it->Next(RIL_WORD);
      continue;
    }
    if (it->IsAtStartOf(RIL_TEXTLINE)) {
      if (!first) text += closing();
      first = false;
      it->BoundingBox(RIL_TEXTLINE, &left, &top, &right, &bottom);
      text += "WordStr " + std::to_string(left) + " " + std::to_string(height - bottom) + " " +
              std::to_string(right) + " " + std::to_string(height - top) + " " +
              std::to_string(page_number) + " #";
    }
    char* word = it->GetText(RIL_WORD);
    text += word != nullptr ? word : "";
    delete[] word;
    text += " ";
    it->Next(RIL_WORD);
  }
  // Every line gets its closing entry, also one that touches the image's left or top edge.
  if (!first) text += closing();
  return text;
}

// ---- UNLV ----

std::string UnlvText(PAGE_RES* page_res, const std::function<void(WERD_RES*)>& mark_suspects) {
  std::string text;
  if (page_res == nullptr) return text + "\n";
  bool tilde_written = false;
  bool last_was_newline = true;
  bool last_was_tilde = false;
  PAGE_RES_IT page_res_it(page_res);
  for (WERD_RES* word = page_res_it.word(); word != nullptr; word = page_res_it.forward()) {
    const WERD* layout = word->word;
    const bool fuzzy = layout->flag(W_FUZZY_SP) || layout->flag(W_FUZZY_NON);
    if (word->crunch_mode != CRUNCH_NONE) {
      if (word->crunch_mode != CRUNCH_DELETE &&
          (!tilde_written ||
           (word->crunch_mode == CRUNCH_KEEP_SPACE && layout->space() > 0 && !fuzzy))) {
        if (!layout->flag(W_BOL) && layout->space() > 0 && !fuzzy) {
          text += ' ';
          last_was_tilde = false;
        }
        if (!last_was_tilde) {
          text += '~';
          last_was_tilde = true;
          tilde_written = true;
          last_was_newline = false;
        }
      }
    } else if (word->best_choice != nullptr) {
      tilde_written = false;
      if (mark_suspects) mark_suspects(word);
      const std::string& wordstr = word->best_choice->unichar_string();
      const std::string& lengths = word->best_choice->unichar_lengths();
      size_t offset = 0;
      size_t length_index = 0;
      if (last_was_tilde && layout->space() == 0 && !wordstr.empty() && wordstr[0] == ' ') {
        offset = lengths.empty() ? 1 : static_cast<unsigned char>(lengths[0]);
        length_index = 1;
      }
      if (offset < wordstr.size()) {
        if (!last_was_newline) {
          text += ' ';
        } else {
          last_was_newline = false;
        }
      }
      for (int index = 0; offset < wordstr.size(); ++length_index, ++index) {
        size_t char_length =
            length_index < lengths.size() ? static_cast<unsigned char>(lengths[length_index]) : 1;
        if (char_length == 0) char_length = 1;
        const char first = wordstr[offset];
        if (first == ' ' || first == '~') {
          text += '~';
          last_was_tilde = true;
        } else {
          const int reject_index = static_cast<int>(length_index);
          if (reject_index < word->reject_map.length() &&
              word->reject_map[static_cast<int16_t>(reject_index)].rejected()) {
            text += '^';
          }
          int code = static_cast<int>(first_code_point(wordstr.c_str() + offset));
          switch (code) {
            case 0x20AC:
              code = 0xA2;
              break;
            case 0x201C:
            case 0x201D:
              code = 0x22;
              break;
            case 0x2018:
            case 0x2019:
              code = 0x27;
              break;
            case 0x2022:
              code = 0xB7;
              break;
            case 0x2014:
              code = 0x2D;
              break;
            default:
              break;
          }
          if (code >= 0 && code < 256) {
            text += static_cast<char>(code);
            last_was_tilde = false;
          } else {
            text += '~';
            last_was_tilde = true;
          }
        }
        offset += char_length;
      }
    }
    if (layout->flag(W_EOL) && !last_was_newline) {
      text += '\n';
      tilde_written = false;
      last_was_newline = true;
      last_was_tilde = false;
    }
  }
  text += '\n';
  return text;
}

// ---- Orientation report ----

std::string OsdText(int page_number, int orientation_id, const char* script_name,
                    float orientation_confidence, float script_confidence) {
  // The rotation that undoes the orientation, (360 - 90 * id) % 360: id 1 is reported as 90
  // degrees with "Rotate: 270".
  static const int kRotation[4] = {0, 270, 180, 90};
  // The id indexes kRotation below, so values outside 0 to 3 are reported as upright.
  orientation_id = orientation_id < 0 || orientation_id > 3 ? 0 : orientation_id;
  char confidences[2][32];
  snprintf(confidences[0], sizeof(confidences[0]), "%.2f", orientation_confidence);
  snprintf(confidences[1], sizeof(confidences[1]), "%.2f", script_confidence);
  for (auto& conf : confidences) {
    for (char* p = conf; *p != '\0'; ++p) {
      if (*p == ',') *p = '.';
    }
  }
  std::string text = "Page number: " + std::to_string(page_number) + "\n";
  text += "Orientation in degrees: " + std::to_string(90 * orientation_id) + "\n";
  text += "Rotate: " + std::to_string(kRotation[orientation_id]) + "\n";
  text += std::string("Orientation confidence: ") + confidences[0] + "\n";
  text += std::string("Script: ") + (script_name != nullptr ? script_name : "") + "\n";
  text += std::string("Script confidence: ") + confidences[1] + "\n";
  return text;
}

// ---- Facade getters ----

namespace {

bool EnsureRecognised(VellBaseAPI* api) {
  if (ApiAccess::Engine(*api) == nullptr) return false;
  if (ApiAccess::PageResults(*api) != nullptr && ApiAccess::RecognitionDone(*api)) return true;
  return api->RunRecognition(nullptr) == 0 && ApiAccess::PageResults(*api) != nullptr;
}

PageInfo PageInfoOf(const VellBaseAPI* api) {
  PageInfo page;
  page.input_name = api->InputFileName() != nullptr ? api->InputFileName() : "";
  page.rect_left = ApiAccess::RectLeft(*api);
  page.rect_top = ApiAccess::RectTop(*api);
  page.rect_width = ApiAccess::RectWidth(*api);
  page.rect_height = ApiAccess::RectHeight(*api);
  page.image_height = ApiAccess::ImageHeight(*api);
  page.source_resolution = api->SourceResolution();
  return page;
}

std::unique_ptr<LTRResultIterator> LtrIteratorOf(VellBaseAPI* api) {
  const int scale = api->ThresholdScale() > 0 ? api->ThresholdScale() : 1;
  const int resolution = api->SourceResolution();
  return std::make_unique<LTRResultIterator>(
      ApiAccess::PageResults(*api), ApiAccess::Engine(*api), scale, resolution > 0 ? scale * resolution : 0,
      ApiAccess::RectLeft(*api), ApiAccess::RectTop(*api), ApiAccess::RectWidth(*api), ApiAccess::RectHeight(*api));
}

}  // namespace

char* VellBaseAPI::GetPlainText() {
  if (!EnsureRecognised(this)) return nullptr;
  // The iterator is owned here and freed on return. That is fine because the text has been copied
  // into the caller's array by then.
  std::unique_ptr<ResultIterator> it(GetResultIterator());
  return CopyToNewArray(PlainText(it.get()));
}

char* VellBaseAPI::GetTsvText(int page_number) {
  if (!EnsureRecognised(this)) return nullptr;
  std::unique_ptr<ResultIterator> it(GetResultIterator());
  return CopyToNewArray(TsvText(it.get(), PageInfoOf(this), page_number));
}

char* VellBaseAPI::GetBoxText(int page_number) {
  if (!EnsureRecognised(this)) return nullptr;
  std::unique_ptr<LTRResultIterator> it = LtrIteratorOf(this);
  return CopyToNewArray(BoxText(it.get(), PageInfoOf(this), page_number));
}

char* VellBaseAPI::GetLstmBoxText(int page_number) {
  if (!EnsureRecognised(this)) return nullptr;
  std::unique_ptr<LTRResultIterator> it = LtrIteratorOf(this);
  return CopyToNewArray(LstmBoxText(it.get(), PageInfoOf(this), page_number));
}

char* VellBaseAPI::GetWordStrBoxText(int page_number) {
  if (!EnsureRecognised(this)) return nullptr;
  std::unique_ptr<LTRResultIterator> it = LtrIteratorOf(this);
  return CopyToNewArray(WordStrBoxText(it.get(), PageInfoOf(this), page_number));
}

char* VellBaseAPI::GetUnlvText() {
  if (!EnsureRecognised(this)) return nullptr;
  Vellacore* engine = ApiAccess::Engine(*this);
  const WordRejecter rejecter(engine->engine_params(), engine->GetDictionary(), 0, 0);
  return CopyToNewArray(
      UnlvText(page_results(), [&rejecter](WERD_RES* word) { MarkUnlvSuspects(rejecter, word); }));
}

char* VellBaseAPI::GetOsdText(int page_number) {
  OsdResult result;
  if (!DetectOrientationScript(&result)) return nullptr;
  const int orientation = result.best.orientation;
  const int script = BestScript(result, orientation);
  const char* name =
      script >= 0 && result.unicharset != nullptr && script < result.unicharset->script_table_size()
          ? result.unicharset->script_name_of(script)
          : "";
  return CopyToNewArray(OsdText(page_number, orientation, name, result.best.orientation_confidence,
                                result.best.script_confidence));
}

char* VellBaseAPI::GetHocrText(int page_number) {
  if (!EnsureRecognised(this)) return nullptr;
  std::unique_ptr<ResultIterator> it(GetResultIterator());
  HocrOptions options;
  // The options are read from the engine on each call, so a parameter changed between pages takes
  // effect on the next one. EnsureRecognised has already ruled out a null engine.
  const EngineParams& params = engine()->engine_params();
  options.font_info = params.hocr_font_info;
  options.char_boxes = params.hocr_char_boxes;
  options.choice_mode = params.lstm_choice_mode;
  options.rating_coefficient = params.lstm_rating_coefficient;
  return CopyToNewArray(HocrPageText(it.get(), PageInfoOf(this), page_number, options));
}

char* VellBaseAPI::GetAltoText(int page_number) {
  if (!EnsureRecognised(this)) return nullptr;
  std::unique_ptr<ResultIterator> it(GetResultIterator());
  return CopyToNewArray(AltoPageText(it.get(), PageInfoOf(this), page_number));
}

char* VellBaseAPI::GetPageXmlText() {
  if (!EnsureRecognised(this)) return nullptr;
  std::unique_ptr<ResultIterator> it(GetResultIterator());
  const EngineParams& params = engine()->engine_params();
  int level = params.page_xml_level;
  // Levels above 1 are reset with a message and negative ones silently, so the builder sees 0 for
  // lines or 1 for words.
  if (level > 1) {
    tprintf(
        "For now, only line level and word level are available, and the level is reset to "
        "line level.\n");
    level = 0;
  }
  return CopyToNewArray(
      PageXmlPageText(it.get(), PageInfoOf(this), params.page_xml_polygon, level < 0 ? 0 : level));
}

}  // namespace vellacore
