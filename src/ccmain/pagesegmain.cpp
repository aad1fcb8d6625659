// Page segmentation driver: mode dispatch, zone files, the ring remover and the layout
// stages of the engine.
#include "ccmain/pagesegmain.h"

#include <allheaders.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "ccmain/vellacoreclass.h"
#include "ccutil/errcode.h"
#include "ccutil/globalparams.h"
#include "ccutil/tprintf.h"
#include "textord/textord.h"

namespace vellacore {

namespace {

constexpr int kMaxPageCoordinate = 32767;
constexpr int kMaxRingErosions = 7;

AutomaticLayoutFunction g_automatic_layout = nullptr;

}  // namespace

AutomaticLayoutFunction SetAutomaticLayoutFunction(AutomaticLayoutFunction function) {
  AutomaticLayoutFunction previous = g_automatic_layout;
  g_automatic_layout = function;
  return previous;
}

bool IsPageSizeAcceptable(int width, int height) {
  if (width > kMaxPageCoordinate || height > kMaxPageCoordinate) {
    tprintf("Input image too large! (%d, %d)\n", width, height);
    return false;
  }
  return true;
}

bool ReadZoneFile(const std::string& name, int page_width, int page_height, BLOCK_LIST* blocks) {
  const std::string path = name + ".uzn";
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  BLOCK_IT it(blocks);
  it.move_to_last();
  std::string line;
  int zone = 0;
  while (std::getline(file, line)) {
    int x, y, width, height;
    char type[2];
    // Four numbers and a type word that is not used.
    if (std::sscanf(line.c_str(), "%d %d %d %d %1s", &x, &y, &width, &height, type) < 4) break;
    ++zone;
    const int64_t left = std::max<int64_t>(0, x);
    const int64_t right = std::min<int64_t>(page_width, static_cast<int64_t>(x) + width);
    const int64_t top = std::min<int64_t>(page_height, static_cast<int64_t>(page_height) - y);
    const int64_t bottom =
        std::max<int64_t>(0, static_cast<int64_t>(page_height) - y - static_cast<int64_t>(height));
    if (width <= 0 || height <= 0 || left >= right || bottom >= top) {
      tprintf("Zone %d of %s lies outside the image and is ignored\n", zone, path.c_str());
      continue;
    }
    it.add_after_then_move(new BLOCK(path.c_str(), true, 0, 0, static_cast<int16_t>(left),
                                     static_cast<int16_t>(bottom), static_cast<int16_t>(right),
                                     static_cast<int16_t>(top)));
  }
  tprintf("UZN file %s loaded.\n", path.c_str());
  return true;
}

Pix* RemoveEnclosingRing(Pix* pix) {
  if (pix == nullptr || pixGetDepth(pix) != 1) return nullptr;
  Pix* mask = pixInvert(nullptr, pix);
  Pix* inside = pixCreateTemplate(pix);
  pixSetOrClearBorder(inside, 1, 1, 1, 1, PIX_SET);
  pixSeedfillBinary(inside, inside, mask, 4);
  pixInvert(inside, inside);
  pixDestroy(&mask);
  auto count_inside = [pix](Pix* region, Pix** anded) {
    *anded = pixAnd(nullptr, pix, region);
    l_int32 count = 0;
    pixCountConnComp(*anded, 8, &count);
    return static_cast<int>(count);
  };
  Pix* anded = nullptr;
  int max_count = count_inside(inside, &anded);
  pixDestroy(&anded);
  int min_count = max_count;
  Pix* best = nullptr;
  for (int i = 1; i <= kMaxRingErosions; ++i) {
    Pix* eroded = pixErodeBrick(nullptr, inside, 3, 3);
    pixDestroy(&inside);
    inside = eroded;
    const int count = count_inside(inside, &anded);
    if (i == 1 || count > max_count) {
      max_count = min_count = count;
      pixDestroy(&anded);
    } else if (count < min_count) {
      min_count = count;
      pixDestroy(&best);
      best = anded;
    } else {
      pixDestroy(&anded);
      break;
    }
  }
  pixDestroy(&inside);
  return best;
}

void Vellacore::PrepareForLayout() {
  // Each sub-language sees the same binary page.
  for (int i = 0; i < num_sub_langs(); ++i) {
    Pix* binary = pix_binary();
    get_sub_lang(i)->set_pix_binary(binary != nullptr ? pixClone(binary) : nullptr);
  }
  int strategy = engine_params().pageseg_devanagari_split_strategy;
  for (int i = 0; i < num_sub_langs(); ++i) {
    strategy =
        std::max<int>(strategy, get_sub_lang(i)->engine_params().pageseg_devanagari_split_strategy);
  }
  if (strategy > 0) {
    tprintf("Head-line splitting is not available; the page is segmented unsplit\n");
  }
}

void Vellacore::PrepareForRecognition(BLOCK_LIST* blocks, Vellacore* osd_engine,
                                      OsdResult* osd_result) {
  int strategy = engine_params().ocr_devanagari_split_strategy;
  for (int i = 0; i < num_sub_langs(); ++i) {
    strategy =
        std::max<int>(strategy, get_sub_lang(i)->engine_params().ocr_devanagari_split_strategy);
  }
  if (strategy > 0) {
    tprintf("Head-line splitting is not available; words are recognised unsplit\n");
  }
}

int Vellacore::SegmentPageLayout(const char* input_file, BLOCK_LIST* blocks, Vellacore* osd_engine,
                                 OsdResult* osd_result) {
  ASSERT_HOST(pix_binary() != nullptr);
  EngineParams& params = engine_params();
  const int width = pixGetWidth(pix_binary());
  const int height = pixGetHeight(pix_binary());
  if (!IsPageSizeAcceptable(width, height)) return -1;
  int mode = params.velledit_pageseg_mode;
  if (mode < 0 || mode >= PSM_COUNT) {
    tprintf("Invalid page segmentation mode %d: using %d\n", mode, PSM_BLOCK);
    mode = PSM_BLOCK;
  }
  if (!PSM_COL_FIND_ENABLED(mode) && input_file != nullptr && *input_file != '\0') {
    std::string name = input_file;
    const size_t dot = name.find_last_of('.');
    const size_t slash = name.find_last_of("/\\");
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.resize(dot);
    ReadZoneFile(name, width, height, blocks);
  }
  if (blocks->empty()) {
    BLOCK* block =
        new BLOCK("", true, 0, 0, 0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height));
    block->set_right_to_left(right_to_left());
    BLOCK_IT it(blocks);
    it.add_to_end(block);
  } else {
    mode = PSM_BLOCK;
  }
  TO_BLOCK_LIST to_blocks;
  BLOBNBOX_LIST diacritic_blobs;
  int auto_result = 0;
  if (PSM_AUTOMATIC_LAYOUT(mode)) {
    if (g_automatic_layout != nullptr) {
      auto_result = g_automatic_layout(this, mode, blocks, &to_blocks,
                                       params.enable_noise_removal ? &diacritic_blobs : nullptr,
                                       osd_engine, osd_result);
      if (mode == PSM_OSD_ONLY) return auto_result;
      if (auto_result < 0) return -1;
    } else if (mode == PSM_OSD_ONLY) {
      tprintf("Orientation detection needs automatic page layout, which is not available\n");
      return -1;
    } else {
      // Without the column finder the page is laid out as one uniform block of text.
      tprintf(
          "Automatic page layout is not available: treating the page as a single block (mode %d)\n",
          PSM_BLOCK);
      mode = PSM_BLOCK;
    }
  } else {
    set_deskew(FPOINT(1.0f, 0.0f));
    set_reskew(FPOINT(1.0f, 0.0f));
    if (mode == PSM_CIRCLE_WORD) {
      Pix* inside = RemoveEnclosingRing(pix_binary());
      if (inside != nullptr) set_pix_binary(inside);
    }
  }
  if (blocks->empty()) {
    if (textord_debug_tabfind) tprintf("Empty page\n");
    return 0;
  }
  LayoutEngine layout(params);
  layout.set_use_cjk_fp_model(params.textord_use_cjk_fp_model);
  const bool use_box_bottoms =
      params.pageseg_devanagari_split_strategy != 0 || params.textord_use_cjk_fp_model;
  float gradient = 0.0f;
  if (!layout.LayoutTextPage(static_cast<PageSegMode>(mode), reskew(), width, height, pix_binary(),
                             pix_thresholds(), pix_grey(), use_box_bottoms, &diacritic_blobs,
                             blocks, &to_blocks, &gradient)) {
    return -1;
  }
  set_gradient(gradient);
  return auto_result;
}

}  // namespace vellacore
