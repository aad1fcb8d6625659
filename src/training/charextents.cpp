// Character extents measured through the engine's layout and word normalisation.
#include "training/charextents.h"

#include <allheaders.h>

#include <algorithm>
#include <cmath>

#include <vellacore/baseapi.h>
#include <vellacore/pageiterator.h>
#include "api/apiaccess.h"
#include "ccmain/vellacoreclass.h"
#include "ccstruct/blobs.h"
#include "ccstruct/ocrblock.h"
#include "ccstruct/ocrrow.h"
#include "ccstruct/pageres.h"
#include "ccutil/unicharset.h"

namespace vellacore {

CharExtentReader::CharExtentReader(const std::string& datadir, const std::string& lang)
    : api_(std::make_unique<VellBaseAPI>()) {
  // Initialize reports success as 0. A failed start is only remembered here, and every later
  // ReadLine then returns false.
  ok_ = api_->Initialize(datadir.c_str(), lang.c_str(), OEM_LSTM_ONLY) == 0;
}

CharExtentReader::~CharExtentReader() = default;

// Measures the middle one of exactly three words on the line image. Any other word count, or a
// word that can't be set up or has no blobs, gives false and leaves extent untouched.
bool CharExtentReader::ReadLine(Pix* image, int dpi, CharExtent* extent) {
  if (!ok_ || image == nullptr) return false;
  api_->SetSegmentationMode(PSM_SINGLE_LINE);
  api_->SetImage(image);
  api_->SetSourceResolution(dpi);
  // The returned iterator belongs to the caller and isn't needed, so it is deleted at once; the
  // blocks read below come from the engine itself.
  delete api_->RunLayoutAnalysis(false);
  bool found = false;
  BLOCK_LIST* blocks = ApiAccess::BlockList(*api_);
  Vellacore* engine = ApiAccess::Engine(*api_);
  if (blocks != nullptr && engine != nullptr) {
    PAGE_RES page_res(false, blocks, nullptr);
    PAGE_RES_IT it(&page_res);
    int words = 0;
    // Counting runs the iterator to its end, so it has to be restarted before stepping to the
    // second word.
    for (WERD_RES* word = it.restart_page(); word != nullptr; word = it.forward()) ++words;
    WERD_RES* word = it.restart_page();
    if (words == 3 && word != nullptr) word = it.forward();
    if (words == 3 && word != nullptr &&
        word->SetUpWord(engine->unicharset(), engine, engine->pix_binary(), 0, nullptr, false,
                        false, false, it.row()->row, it.block()->block) &&
        word->chopped_word != nullptr && word->chopped_word->NumBlobs() > 0) {
      const TBOX box = word->chopped_word->bounding_box();
      // Bottom and top are limited to 0..255, while the width is stored as measured.
      extent->bottom = std::clamp<int>(box.bottom(), 0, 255);
      extent->top = std::clamp<int>(box.top(), 0, 255);
      extent->width = box.width();
      found = true;
    }
  }
  // Reached on failure too. page_res, which was built on the block list, has already gone out of
  // scope.
  api_->ClearPage();
  return found;
}

// With trim at most 0.25, the low index can't pass the high one in TrimmedRange: 4 values give cut
// 1 and indices 1 and 2.
CharExtentTable::CharExtentTable(int num_classes, double trim, int pad)
    : trim_(std::clamp(trim, 0.0, 0.25)),
      pad_(std::clamp(pad, 0, 64)),
      extents_(std::max(0, num_classes)) {}

void CharExtentTable::Add(int class_id, const CharExtent& extent) {
  if (class_id < 0 || class_id >= static_cast<int>(extents_.size())) return;
  extents_[class_id].push_back(extent);
}

int CharExtentTable::Count(int class_id) const {
  if (class_id < 0 || class_id >= static_cast<int>(extents_.size())) return 0;
  return static_cast<int>(extents_[class_id].size());
}

namespace {

// The values at the trimmed ends of a sorted list: [low, high].
void TrimmedRange(std::vector<int> values, double trim, int* low, int* high) {
  std::sort(values.begin(), values.end());
  // Rounds down, so short lists lose nothing: at trim 0.05, 10 values give cut 0, and 50 give cut
  // 2, picking indices 2 and 47. The list must not be empty.
  const size_t cut = static_cast<size_t>(std::floor(trim * values.size()));
  *low = values[cut];
  *high = values[values.size() - 1 - cut];
}

}  // namespace

int CharExtentTable::Apply(UnicharSet* charset, int min_count) const {
  int written = 0;
  const int classes = std::min<int>(charset->size(), static_cast<int>(extents_.size()));
  for (int id = 0; id < classes; ++id) {
    const std::vector<CharExtent>& list = extents_[id];
    // The empty test matters even when min_count is 0, since the code below indexes the list and
    // divides by its size.
    if (list.empty() || static_cast<int>(list.size()) < min_count) continue;
    std::vector<int> bottoms, tops;
    double sum = 0.0, sum2 = 0.0;
    for (const CharExtent& e : list) {
      bottoms.push_back(e.bottom);
      tops.push_back(e.top);
      sum += e.width;
      sum2 += static_cast<double>(e.width) * e.width;
    }
    int min_bottom, max_bottom, min_top, max_top;
    TrimmedRange(bottoms, trim_, &min_bottom, &max_bottom);
    TrimmedRange(tops, trim_, &min_top, &max_top);
    charset->set_top_bottom(id, min_bottom - pad_, max_bottom + pad_, min_top - pad_,
                            max_top + pad_);
    const double mean = sum / list.size();
    // Rounding can push the difference slightly below zero, which would make the square root NaN.
    // Widths 10 and 14 give 148 - 144 = 4, so a deviation of 2.
    const double variance = std::max(0.0, sum2 / list.size() - mean * mean);
    charset->set_width_stats(id, static_cast<float>(mean), static_cast<float>(std::sqrt(variance)));
    ++written;
  }
  charset->finish_load();
  return written;
}

}  // namespace vellacore
