// recogtraining.cpp: line-recogniser training data from a page and its box file (see
// recogtraining.h).
#include "ccmain/recogtraining.h"

#include <allheaders.h>

#include <algorithm>

#include "ccmain/linerec.h"
#include "ccmain/vellacoreclass.h"
#include "ccstruct/boxread.h"
#include "ccutil/tprintf.h"

namespace vellacore {

namespace {

const char kUnknownFont[] = "UnknownFont";

// Overlap of the x ranges (doubled) at least the smaller width, and likewise in y.
bool MostlyOverlaps(const TBOX& a, const TBOX& b) {
  return 2 * a.x_overlap_length(b) >= std::min(a.width(), b.width()) &&
         2 * a.y_overlap_length(b) >= std::min(a.height(), b.height());
}

}  // namespace

std::string TrainingFontName(const std::string& configured_font, const std::string& output_base) {
  if (configured_font != kUnknownFont) return configured_font;
  const size_t slash = output_base.find_last_of('/');
  const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const size_t first_dot = output_base.find('.', name_start);
  const size_t last_dot = output_base.find_last_of('.');
  if (first_dot == std::string::npos || last_dot == first_dot || last_dot < name_start) {
    return configured_font;
  }
  return output_base.substr(first_dot + 1, last_dot - first_dot - 1);
}

std::vector<BoxTextLine> LinesFromBoxes(const std::vector<std::string>& texts,
                                        const std::vector<TBOX>& boxes) {
  std::vector<BoxTextLine> lines;
  const int count = static_cast<int>(std::min(texts.size(), boxes.size()));
  int start = 0;
  while (start < count) {
    if (texts[start] == "\t") {
      ++start;
      continue;
    }
    BoxTextLine line;
    line.start = start;
    int end = start;
    while (end < count && texts[end] != "\t") line.box += boxes[end++];
    line.end = end;
    lines.push_back(line);
    start = end;
  }
  return lines;
}

BLOCK* BlockForLine(const TBOX& line_box, BLOCK_LIST* blocks) {
  BLOCK* best = nullptr;
  int64_t best_area = -1;
  BLOCK_IT it(blocks);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    BLOCK* block = it.data();
    if (!block->pdblk.IsText()) continue;
    TBOX block_box = block->bounding_box();
    block_box.rotate(block->re_rotation());
    if (!MostlyOverlaps(block_box, line_box)) continue;
    const int64_t area = block_box.intersection(line_box).area();
    if (area > best_area) {
      best_area = area;
      best = block;
    }
  }
  return best;
}

std::unique_ptr<LineImagePage> MakeLineImage(const Vellacore& engine, const TBOX& line_box,
                                             const std::vector<TBOX>& boxes,
                                             const std::vector<std::string>& texts, int start,
                                             int end, const BLOCK& block) {
  TBOX revised_box;
  ImageData image = CutRegionImage(engine, line_box, block, kRegionImagePadding, &revised_box);
  if (image.empty()) return nullptr;
  auto page = std::make_unique<LineImagePage>(image.vertical_text(), image.image());
  if (page->image_bytes.empty()) return nullptr;
  page->page_number = engine.engine_params().applybox_page;
  const FPOINT rotation = block.re_rotation();
  const FPOINT inverse(rotation.x(), -rotation.y());
  const IPOINT shift(-revised_box.left(), -revised_box.bottom());
  for (int b = start; b < end; ++b) {
    TBOX box = boxes[b];
    box.rotate(inverse);
    box.move(shift);
    page->AddBox(box, texts[b]);
  }
  return page;
}

bool WriteLineTrainingData(Vellacore* engine, const std::string& image_path,
                           const std::string& output_base, BLOCK_LIST* blocks) {
  LineImageDocument document;
  const std::string document_name = output_base + ".lstmf";
  document.set_name(document_name);
  const int page_number = engine->engine_params().applybox_page;
  if (page_number > 0 && !document.LoadDocument(document_name)) {
    tprintf("Failed to read training data from %s!\n", document_name.c_str());
    return false;
  }
  std::vector<TBOX> boxes;
  std::vector<std::string> texts;
  std::vector<int> line_numbers;
  if (!ReadBoxFile(page_number, false, image_path, &boxes, &texts, nullptr, &line_numbers) ||
      boxes.empty()) {
    tprintf("Failed to read boxes from %s\n", image_path.c_str());
    return false;
  }
  for (const BoxTextLine& line : LinesFromBoxes(texts, boxes)) {
    std::string text;
    for (int b = line.start; b < line.end; ++b) text += texts[b];
    BLOCK* block = BlockForLine(line.box, blocks);
    if (block == nullptr) {
      tprintf("No block overlapping textline: %s\n", text.c_str());
      continue;
    }
    std::unique_ptr<LineImagePage> page =
        MakeLineImage(*engine, line.box, boxes, texts, line.start, line.end, *block);
    if (page == nullptr) {
      tprintf("Box file line %d: the text line %s lies off the image; left out\n",
              line_numbers[line.start], text.c_str());
      continue;
    }
    document.AddPage(std::move(page));
  }
  if (document.size() == 0) {
    tprintf("Failed to read pages from %s\n", image_path.c_str());
    return false;
  }
  document.Shuffle();
  if (!document.SaveDocument()) {
    tprintf("Failed to write training data to %s!\n", document_name.c_str());
    return false;
  }
  return true;
}

}  // namespace vellacore
