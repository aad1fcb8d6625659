// Fuzz target: every page-text builder (text, TSV, box forms, UNLV, hOCR, ALTO, PAGE XML, PDF
// text) fed a page result built from the input. The first line is the input image's name, every
// further line a text line whose words are split at spaces; any bytes may appear. The XML
// formats must stay valid UTF-8 without the control characters XML forbids, and every '<' of
// theirs must be closed by a '>' before the next '<' (no text can open or close a tag).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/outputs.h"
#include "ccmain/iterator_fixture.h"
#include "fuzz_support.h"

using namespace vellacore;

namespace {

void CheckXml(const std::string& text, const char* format) {
  fuzz::Check(fuzz::IsValidUtf8(text), format);
  bool in_tag = false;
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    fuzz::Check(u >= 0x20 || c == '\t' || c == '\n' || c == '\r', format);
    if (c == '<') {
      fuzz::Check(!in_tag, format);
      in_tag = true;
    } else if (c == '>') {
      fuzz::Check(in_tag, format);
      in_tag = false;
    }
  }
  fuzz::Check(!in_tag, format);
}

std::vector<std::string> SplitText(const std::string& text, char separator, size_t most) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size() && parts.size() < most) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) parts.push_back(text.substr(start, std::min<size_t>(end - start, 12)));
    start = end + 1;
  }
  return parts;
}

// The characters of `word` that a character set takes in, tried in page order on `probe` the
// way the page builder adds them: a page result only ever holds such characters.
std::string Storable(const std::string& word, UnicharSet* probe) {
  std::string kept;
  for (const std::string& ch : testing_page::SplitCharacters(word)) {
    if (!probe->contains_text(ch)) probe->insert_unichar(ch);
    if (probe->id_of(ch) != INVALID_UNICHAR_ID) kept += ch;
  }
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietDiagnostics();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2048) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t first_end = input.find('\n');
  PageInfo info;
  info.input_name = input.substr(0, first_end);
  const std::string rest = first_end == std::string::npos ? "" : input.substr(first_end + 1);

  testing_page::TestPage page(2400, 400);
  page.AddBlock();
  int top = 10;
  UnicharSet probe;
  for (const std::string& line : SplitText(rest, '\n', 8)) {
    std::vector<std::string> words;
    for (const std::string& word : SplitText(line, ' ', 12)) {
      const std::string kept = Storable(word, &probe);
      if (!kept.empty()) words.push_back(kept);
    }
    if (words.empty()) continue;
    page.AddLine(words, top, top % 3, -0.5f * static_cast<float>(words.size()));
    top += 40;
  }
  page.Finish();
  // A result word has one box per character of its reading; the page builder cannot keep that
  // for every byte sequence (the character set may read a word in fewer units), so such pages
  // are skipped rather than shown to the renderers.
  PAGE_RES_IT words(page.page_res());
  for (WERD_RES* word = words.word(); word != nullptr; word = words.forward()) {
    if (word->best_choice == nullptr || word->box_word == nullptr ||
        word->box_word->length() != word->best_choice->length()) {
      return 0;
    }
  }
  info.rect_width = page.width();
  info.rect_height = page.height();
  info.image_height = page.height();
  info.source_resolution = 300;

  auto iterator = [&page]() { return std::unique_ptr<ResultIterator>(page.Iterator()); };
  (void)PlainText(iterator().get());
  (void)TsvText(iterator().get(), info, 0);
  for (int form = 0; form < 3; ++form) {
    LTRResultIterator ltr = page.Ltr();
    if (form == 0) (void)BoxText(&ltr, info, 0);
    if (form == 1) (void)LstmBoxText(&ltr, info, 0);
    if (form == 2) (void)WordStrBoxText(&ltr, info, 0);
  }
  (void)UnlvText(page.page_res(), nullptr);
  HocrOptions options;
  options.font_info = true;
  options.char_boxes = true;
  CheckXml(HocrPageText(iterator().get(), info, 0, options), "hOCR");
  CheckXml(AltoDocumentHead(info.input_name) + AltoPageText(iterator().get(), info, 0), "ALTO");
  CheckXml(PageXmlDocumentHead(info.input_name) + PageXmlPageText(iterator().get(), info, true, 1),
           "PAGE");
  CheckXml(PageXmlPageText(iterator().get(), info, false, 0), "PAGE");
  (void)PdfTextObjects(iterator().get(), 576, 96, 300, false);
  return 0;
}
