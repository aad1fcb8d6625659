// Shape statistics of joined blobs and the queue of cells worth classifying.
//
// Defines:
//   ShapeStats        width-to-height ratio, gaps and shape cost of blobs col..row joined
//   AssociateUtils    ComputeStats over a word's chunk widths and gaps
//   PainPointType     why a cell is queued (blame, ambiguity, path, shape)
//   PainPointQueue    one bounded min-heap of cells per pain point type
//   OutlineSize       a choice's outline length from its rating and certainty
#pragma once

#include <utility>
#include <vector>

#include "ccstruct/matrix.h"

namespace vellacore {

class WERD_RES;

struct ShapeStats {
  void Clear() { *this = ShapeStats(); }
  float shape_cost = 0.0f;
  bool bad_shape = false;
  bool right_gap_too_small = false;
  float full_wh_ratio = 0.0f;
  float full_wh_ratio_total = 0.0f;
  float full_wh_ratio_var = 0.0f;
  int gap_sum = 0;
};

class AssociateUtils {
 public:
  // Normalised height of a character (the x-height frame puts it at 128).
  static constexpr float kNormalisedHeight = 128.0f;
  // Stats of blobs col..row of word joined into one character; parent (or null) holds the
  // stats of the path before col, of parent_path_length characters.
  static void ComputeStats(int col, int row, const ShapeStats* parent, int parent_path_length,
                           bool fixed_pitch, float max_char_wh_ratio, const WERD_RES* word_res,
                           bool debug, ShapeStats* stats);
};

enum PainPointType {
  LM_PPTYPE_BLAMER,
  LM_PPTYPE_AMBIGS,
  LM_PPTYPE_PATH,
  LM_PPTYPE_SHAPE,
  LM_PPTYPE_NUM
};
const char* PainPointTypeName(PainPointType type);

class PainPointQueue {
 public:
  PainPointQueue(int capacity, bool fixed_pitch, float max_char_wh_ratio, int debug_level)
      : capacity_(capacity),
        fixed_pitch_(fixed_pitch),
        max_char_wh_ratio_(max_char_wh_ratio),
        debug_level_(debug_level) {}

  float max_char_wh_ratio() const { return max_char_wh_ratio_; }
  // Queues (col, row) unless the cell is already classified, the joined shape is bad or the
  // type's heap is full; with extension allowed, a cell whose right gap is too small grows
  // to the right first. The priority is special_priority for path pain points, otherwise the
  // sum of the gaps inside the cell. Returns whether a cell was queued.
  bool Generate(int col, int row, PainPointType type, float special_priority,
                bool extension_allowed, float max_char_wh_ratio, int wildcard_id,
                const WERD_RES& word);
  // Takes the lowest-priority cell of the first non-empty heap in type order; returns its
  // type, LM_PPTYPE_NUM when every heap is empty.
  PainPointType Dequeue(MATRIX_COORD* cell, float* priority);
  // Renumbers every queued cell after blob index was chopped into two.
  void RemapForSplit(int index);
  int Size(PainPointType type) const { return static_cast<int>(heaps_[type].size()); }

 private:
  using Entry = std::pair<float, MATRIX_COORD>;
  struct Greater {
    bool operator()(const Entry& a, const Entry& b) const { return a.first > b.first; }
  };
  int capacity_;
  bool fixed_pitch_;
  float max_char_wh_ratio_;
  int debug_level_;
  std::vector<Entry> heaps_[LM_PPTYPE_NUM];
};

// rating_cert_scale × rating / certainty, the outline length the classifier scored; 0 when
// the certainty carries no length (0, or a sign that does not give a positive size).
float OutlineSize(float rating_cert_scale, float rating, float certainty);

}  // namespace vellacore
