// Shape statistics of joined blobs and the pain point queue.
#include "wordrec/associate.h"

#include <algorithm>
#include <cmath>

#include "ccstruct/ocrrow.h"
#include "ccstruct/pageres.h"
#include "ccutil/tprintf.h"

namespace vellacore {

namespace {
// Gap (in normalised height units) below which fixed-pitch characters count as touching.
constexpr float kMinGap = 0.03f;
}  // namespace

// Adds up widths and gaps of blobs col..row, divides by a normalising height, and turns the ratio
// into a bad_shape flag and a shape_cost. Fixed pitch adds checks on the gaps and seams at both
// edges of the cell. PainPointQueue::Generate uses the flags and gap_sum.
void AssociateUtils::ComputeStats(int col, int row, const ShapeStats* parent,
                                  int parent_path_length, bool fixed_pitch, float max_char_wh_ratio,
                                  const WERD_RES* word_res, bool debug, ShapeStats* stats) {
  // Clearing first means that the early return for a word without chunk widths leaves zero cost
  // and bad_shape false.
  stats->Clear();
  ASSERT_HOST(word_res != nullptr);
  if (word_res->chunk_widths.empty()) return;
  const int chunks = static_cast<int>(word_res->chunk_widths.size());
  if (col < 0 || row < col || row >= chunks) {
    stats->bad_shape = true;
    return;
  }
  if (debug) {
    tprintf("AssociateUtils::ComputeStats() for col=%d, row=%d%s\n", col, row,
            fixed_pitch ? " (fixed pitch)" : "");
  }
  // Proportional text keeps the constant height. Fixed pitch uses the row's body size scaled into
  // the normalised frame, or x-height plus ascenders when the row has no body size.
  float normalising_height = kNormalisedHeight;
  const ROW* blob_row = word_res->norm_row;
  if (fixed_pitch && blob_row != nullptr) {
    const float scale = word_res->denorm.y_scale();
    const float body = blob_row->body_size();
    normalising_height =
        body > 0.0f ? scale * body : scale * (blob_row->x_height() + blob_row->ascenders());
    if (debug) {
      tprintf("normalizing height = %g (scale %g xheight %g ascenders %g)\n", normalising_height,
              scale, blob_row->x_height(), blob_row->ascenders());
    }
    // The height is a divisor below, so a row with empty metrics falls back to the constant.
    if (normalising_height <= 0.0f) normalising_height = kNormalisedHeight;
  }
  const auto gap_after = [&](int blob) {
    return blob < static_cast<int>(word_res->chunk_gaps.size()) ? word_res->chunk_gaps[blob] : 0;
  };
  // Inner gaps count towards the width, the gap after row does not. Widths 40 and 50 with a gap of
  // 6 give 96, a ratio of 0.75 at height 128.
  int width = 0, positive_gaps = 0, other_gaps = 0;
  for (int b = col; b <= row; ++b) {
    width += word_res->chunk_widths[b];
    if (b < row) {
      const int gap = gap_after(b);
      width += gap;
      (gap > 0 ? positive_gaps : other_gaps) += gap;
    }
  }
  const float wh_ratio = width / normalising_height;
  if (wh_ratio > max_char_wh_ratio) stats->bad_shape = true;
  // Negative gaps count only when there is no positive one: gaps 5 and -3 give 5, gaps -3 and -2
  // give -5.
  stats->gap_sum = positive_gaps > 0 ? positive_gaps : other_gaps;
  if (debug) {
    tprintf("wh_ratio=%g (max_char_wh_ratio=%g) gap_sum=%d %s\n", wh_ratio, max_char_wh_ratio,
            stats->gap_sum, stats->bad_shape ? "bad_shape" : "");
  }
  const bool end_row = row == chunks - 1;
  float right_gap = 0.0f;
  if (fixed_pitch) {
    // Seam i lies between blobs i and i+1, the place where ChopBlob inserts it. A missing seam
    // reads as 0, which counts as no cut.
    const auto seam_priority = [&](int index) {
      return index >= 0 && index < static_cast<int>(word_res->seams.size())
                 ? word_res->seams[index]->priority()
                 : 0.0f;
    };
    if (col > 0) {
      const float left_gap = gap_after(col - 1) / normalising_height;
      const float left_seam = seam_priority(col - 1);
      // A narrow left gap is forgiven when the cell ends the word, but a left edge lying on a cut
      // with positive priority is bad in either case.
      if ((!end_row && left_gap < kMinGap) || left_seam > 0.0f) stats->bad_shape = true;
      if (debug) {
        tprintf("left_gap %g, left_seam %g %s\n", left_gap, left_seam,
                stats->bad_shape ? "bad_shape" : "");
      }
    }
    if (!end_row) {
      right_gap = gap_after(row) / normalising_height;
      const float right_seam = seam_priority(row);
      // The separate flag lets Generate tell a cell that may be mended by growing to the right
      // from one that is bad for other reasons.
      if (right_gap < kMinGap) {
        stats->bad_shape = true;
        stats->right_gap_too_small = true;
      }
      if (right_seam > 0.0f) stats->bad_shape = true;
      if (debug) {
        tprintf("right_gap %g right_seam %g %s\n", right_gap, right_seam,
                stats->bad_shape ? "bad_shape" : "");
      }
    }
  }
  stats->full_wh_ratio = wh_ratio + right_gap;
  if (parent != nullptr) {
    stats->full_wh_ratio_total = parent->full_wh_ratio_total + stats->full_wh_ratio;
    // The mean includes this character, and only its own deviation is added; earlier ones are not
    // recomputed. With a parent total of 1.5 over 2 characters and a ratio of 0.9 here, the mean
    // is 2.4 / 3 = 0.8 and the variance sum grows by 0.01.
    const float mean = stats->full_wh_ratio_total / (parent_path_length + 1);
    const float diff = mean - stats->full_wh_ratio;
    stats->full_wh_ratio_var = parent->full_wh_ratio_var + diff * diff;
  } else {
    stats->full_wh_ratio_total = stats->full_wh_ratio;
  }
  if (debug) {
    tprintf("full_wh_ratio %g full_wh_ratio_total %g full_wh_ratio_var %g\n", stats->full_wh_ratio,
            stats->full_wh_ratio_total, stats->full_wh_ratio_var);
  }
  // The width penalties stack: a ratio of 2.5 against a limit of 2 costs 2.5 + 6.25 = 8.75. A
  // narrow character before the word's end pays what it lacks to 1, so 0.3 costs 0.7.
  float width_cost = 0.0f;
  if (wh_ratio > max_char_wh_ratio) width_cost += wh_ratio;
  if (wh_ratio > 2.0f) width_cost += wh_ratio * wh_ratio;
  if (!end_row && stats->full_wh_ratio < 0.5f) width_cost += 1.0f - stats->full_wh_ratio;
  stats->shape_cost = width_cost;
  // Joining the whole word into one overwide character costs a further 10.
  if (col == 0 && end_row && wh_ratio > max_char_wh_ratio) stats->shape_cost += 10.0f;
  stats->shape_cost += stats->full_wh_ratio_var;
  if (debug) tprintf("shape_cost %g\n", stats->shape_cost);
}

const char* PainPointTypeName(PainPointType type) {
  // The names must stay in the order of the PainPointType enum, which indexes them.
  static const char* const kNames[] = {"LM_PPTYPE_BLAMER", "LM_PPTYPE_AMBIGS", "LM_PPTYPE_PATH",
                                       "LM_PPTYPE_SHAPE"};
  return type >= 0 && type < LM_PPTYPE_NUM ? kNames[type] : "LM_PPTYPE_NUM";
}

bool PainPointQueue::Generate(int col, int row, PainPointType type, float special_priority,
                              bool extension_allowed, float max_char_wh_ratio, int wildcard_id,
                              const WERD_RES& word) {
  const MATRIX* ratings = word.ratings;
  if (ratings == nullptr || col < 0 || row < col || row >= ratings->dimension()) return false;
  // A cell for which valid() is false is not turned away here; only a valid cell that already has
  // a classification is.
  if (ratings->valid(col, row) && ratings->Classified(col, row, wildcard_id)) return false;
  if (debug_level_ > 3) {
    tprintf("Generating pain point for col=%d row=%d type=%s\n", col, row, PainPointTypeName(type));
  }
  ShapeStats stats;
  AssociateUtils::ComputeStats(col, row, nullptr, 0, fixed_pitch_, max_char_wh_ratio, &word,
                               debug_level_ > 3, &stats);
  if (extension_allowed) {
    // ComputeStats clears the flags on each pass, so a bad right edge is forgotten once the cell
    // has grown past it. The loop ends because row rises each time and the word's last blob has no
    // right gap to judge.
    while (stats.right_gap_too_small) {
      if (++row >= ratings->dimension()) return false;
      AssociateUtils::ComputeStats(col, row, nullptr, 0, fixed_pitch_, max_char_wh_ratio, &word,
                                   debug_level_ > 3, &stats);
    }
  }
  if (stats.bad_shape) {
    if (debug_level_ > 3) tprintf("Discarded pain point with a bad shape\n");
    return false;
  }
  std::vector<Entry>& heap = heaps_[type];
  // A full heap turns the new cell away, even if its priority is lower than that of a queued one.
  if (static_cast<int>(heap.size()) >= capacity_) {
    if (debug_level_ > 3) tprintf("Pain points heap is full\n");
    return false;
  }
  const float priority = type == LM_PPTYPE_PATH ? special_priority : stats.gap_sum;
  heap.emplace_back(priority, MATRIX_COORD(col, row));
  std::push_heap(heap.begin(), heap.end(), Greater());
  if (debug_level_ > 3) tprintf("Added pain point with priority %g\n", priority);
  return true;
}

PainPointType PainPointQueue::Dequeue(MATRIX_COORD* cell, float* priority) {
  // Type order outranks priority: a queued blamer cell comes out before an ambiguity cell with a
  // lower value. When all heaps are empty, cell and priority are left untouched.
  for (int type = 0; type < LM_PPTYPE_NUM; ++type) {
    std::vector<Entry>& heap = heaps_[type];
    if (heap.empty()) continue;
    std::pop_heap(heap.begin(), heap.end(), Greater());
    *priority = heap.back().first;
    *cell = heap.back().second;
    heap.pop_back();
    return static_cast<PainPointType>(type);
  }
  return LM_PPTYPE_NUM;
}

void PainPointQueue::RemapForSplit(int index) {
  for (std::vector<Entry>& heap : heaps_) {
    // Only the coordinates change. Greater compares priorities alone, so the heap order survives
    // without a rebuild.
    for (Entry& entry : heap) entry.second.MapForSplit(index);
  }
}

float OutlineSize(float rating_cert_scale, float rating, float certainty) {
  if (certainty == 0.0f || !std::isfinite(certainty) || !std::isfinite(rating)) return 0.0f;
  // Scale and certainty must share a sign for a positive rating: scale -20, rating 6 and certainty
  // -3 give 40, while scale 20 gives -40 and so 0.
  const float size = rating_cert_scale * rating / certainty;
  return std::isfinite(size) && size > 0.0f ? size : 0.0f;
}

}  // namespace vellacore
