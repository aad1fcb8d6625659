// Fixed-pitch analysis of CJK text. See cjkpitch.h.
#include "textord/cjkpitch.h"

#include <algorithm>
#include <cmath>

#include "ccutil/globalparams.h"
#include "ccutil/tprintf.h"
#include "textord/topitch.h"

namespace vellacore {

namespace {

// Finds rows whose characters sit at a constant pitch and writes pitch, spacing limits and cell
// positions back to them. The constructor groups each row's blobs into characters; EstimatePitches
// measures the rows and derives page_pitch_, which MergeFragments uses to join strokes of one
// character. Joining changes the boxes, so ComputeFixedPitchCjk alternates the two until nothing
// merges or a limit is hit. OutputResults then rebuilds the blob lists from the grouped
// characters. The characters hold pointers to the rows' own blobs, not copies.
float Median(std::vector<float> values) {
  if (values.empty()) return 0.0f;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// Takes the element at index q * size, without interpolation: of four values, q = 0.25 gives the
// second smallest and q = 0.75 the largest. The vector is passed by value, so sorting leaves the
// caller's order alone.
float Quantile(std::vector<float> values, double q) {
  if (values.empty()) return 0.0f;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(q * values.size()))];
}

}  // namespace

// Needs three measured neighbour pairs and a quartile spread within a tenth of the pitch, for
// example at most 4 pixels at pitch 40.
bool FPAnalyzer::Row::LooksFixed() const {
  return samples >= 3 && pitch > 0 && pitch_spread <= 0.1f * pitch;
}

FPAnalyzer::FPAnalyzer(TO_BLOCK_LIST* blocks) {
  TO_BLOCK_IT block_it(blocks);
  for (block_it.mark_cycle_pt(); !block_it.cycled_list(); block_it.forward()) {
    TO_ROW_IT row_it(block_it.data()->get_rows());
    for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
      Row row;
      row.row = row_it.data();
      BLOBNBOX_IT it(row.row->blob_list());
      for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
        BLOBNBOX* blob = it.data();
        if (blob->joined_to_prev() && !row.chars.empty()) {
          row.chars.back().box += blob->bounding_box();
          row.chars.back().blobs.push_back(blob);
          continue;
        }
        row.chars.push_back({blob->bounding_box(), {blob}});
      }
      // Sorting waits until the joined blobs are grouped, because joined_to_prev refers to list
      // order. Later steps take adjacent entries as neighbours on the line.
      std::stable_sort(row.chars.begin(), row.chars.end(),
                       [](const Char& a, const Char& b) { return a.box.left() < b.box.left(); });
      rows_.push_back(std::move(row));
    }
  }
}

int FPAnalyzer::max_chars() const {
  size_t most = 0;
  for (const Row& row : rows_) most = std::max(most, row.chars.size());
  return static_cast<int>(most);
}

// Measures one row from its pairs of full-size neighbours. The reference sets the expected
// character size; 0 means the row's own upper-quartile height. Results are reset first, so a row
// without usable pairs ends with samples = 0 and fails LooksFixed.
void FPAnalyzer::EstimateRowPitch(Row* row, float reference) {
  row->pitch = row->pitch_spread = row->gap = 0.0f;
  row->samples = 0;
  std::vector<float> heights;
  for (const Char& c : row->chars) heights.push_back(c.box.height());
  row->height = Quantile(heights, 0.75);
  const float size = reference > 0 ? reference : row->height;
  if (size <= 0) return;
  // Full-size characters fill most of a cell; the distance between the centres of two
  // neighbouring ones is one pitch.
  auto full = [&](const Char& c) {
    return c.box.width() >= 0.6f * size && c.box.width() <= 1.2f * size &&
           c.box.height() >= 0.5f * row->height;
  };
  std::vector<float> pitches, gaps;
  for (size_t i = 1; i < row->chars.size(); ++i) {
    const Char& a = row->chars[i - 1];
    const Char& b = row->chars[i];
    if (!full(a) || !full(b)) continue;
    // Half the difference of the edge sums is the distance between centres: boxes 0..36 and 40..76
    // give (116 - 36) / 2 = 40, with a gap of 4.
    const float distance = (b.box.left() + b.box.right() - a.box.left() - a.box.right()) / 2.0f;
    // Drops pairs with an empty cell between them: at size 40 their centres are about 80 apart,
    // over the limit of 60.
    if (distance <= 0 || distance >= 1.5f * size) continue;
    pitches.push_back(distance);
    gaps.push_back(static_cast<float>(b.box.left() - a.box.right()));
  }
  row->samples = static_cast<int>(pitches.size());
  if (pitches.empty()) return;
  row->pitch = Median(pitches);
  row->pitch_spread = Quantile(pitches, 0.75) - Quantile(pitches, 0.25);
  // Overlapping boxes give negative gaps, so the median is held at 0 or above.
  row->gap = std::max(0.0f, Median(gaps));
}

// Works in two passes: each row is first scaled by its own height, then measured again against the
// median pitch of the fixed rows. Returns the number of fixed rows in the second pass; if there
// are none, page_pitch_ keeps the first pass's value.
int FPAnalyzer::EstimatePitches() {
  std::vector<float> pitches;
  for (Row& row : rows_) {
    EstimateRowPitch(&row, 0.0f);
    if (row.LooksFixed()) pitches.push_back(row.pitch);
  }
  page_pitch_ = Median(pitches);
  int fixed = 0;
  pitches.clear();
  for (Row& row : rows_) {
    EstimateRowPitch(&row, page_pitch_);
    if (row.LooksFixed()) {
      ++fixed;
      pitches.push_back(row.pitch);
    }
  }
  if (!pitches.empty()) page_pitch_ = Median(pitches);
  return fixed;
}

// Needs page_pitch_ from EstimatePitches. The comparison is with the character built so far, so
// several strokes can join in one pass.
bool FPAnalyzer::MergeFragments() {
  if (page_pitch_ <= 0) return false;
  bool merged = false;
  for (Row& row : rows_) {
    std::vector<Char> out;
    for (Char& c : row.chars) {
      if (!out.empty()) {
        Char& prev = out.back();
        TBOX together = prev.box;
        together += c.box;
        // Strokes of one character: close together, each narrower than a cell, and
        // together no wider than one.
        const bool fragment =
            prev.box.width() < 0.8f * page_pitch_ || c.box.width() < 0.8f * page_pitch_;
        // At pitch 40, strokes 12 and 18 wide with a gap of 6 join: both are under 32, the union
        // of 36 is within 42, and the gap is below 12.
        if (fragment && together.width() <= 1.05f * page_pitch_ &&
            c.box.left() - prev.box.right() < 0.3f * page_pitch_) {
          prev.box = together;
          prev.blobs.insert(prev.blobs.end(), c.blobs.begin(), c.blobs.end());
          merged = true;
          continue;
        }
      }
      out.push_back(std::move(c));
    }
    row.chars = std::move(out);
  }
  return merged;
}

void FPAnalyzer::OutputResults(bool debug) {
  if (debug) tprintf("FPAnalyzer: final result\n");
  int index = 0;
  for (Row& row : rows_) {
    TO_ROW* to_row = row.row;
    float pitch = 0.0f;
    if (row.LooksFixed()) {
      pitch = row.pitch;
    } else if (page_pitch_ > 0 && !row.chars.empty() &&
               std::fabs(row.height - page_pitch_) <= 0.3f * page_pitch_) {
      // Too few neighbours to measure: characters of the page's size take its pitch.
      pitch = page_pitch_;
    }
    // Borrowing the page pitch also covers rows with enough samples but too wide a spread; they
    // are marked PITCH_FIXED_CORRECTED and keep their measured gap.
    if (pitch > 0) {
      to_row->pitch_decision = row.LooksFixed() ? PITCH_FIXED : PITCH_FIXED_CORRECTED;
      to_row->fixed_pitch = pitch;
      to_row->kern_size = row.samples > 0 ? row.gap : pitch * 0.1f;
      to_row->space_size = pitch;
      // For pitch 40 and gap 4 this gives max_nonspace 12, min_space 24 and a threshold of 18.
      to_row->max_nonspace = static_cast<int32_t>(std::max(to_row->kern_size, pitch * 0.3f));
      to_row->min_space = static_cast<int32_t>(pitch * 0.6f);
      to_row->space_threshold = (to_row->max_nonspace + to_row->min_space) / 2;
      // The merged fragments become one character: consecutive, joined to the first.
      BLOBNBOX_LIST* list = to_row->blob_list();
      BLOBNBOX_IT it(list);
      // The list is emptied before refilling, since the same blobs go back in, now ordered by
      // character.
      for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) it.extract();
      BLOBNBOX_IT add_it(list);
      for (const Char& c : row.chars) {
        for (size_t b = 0; b < c.blobs.size(); ++b) {
          // Flags are rewritten for every blob, so the first of each character starts a new one
          // and merged strokes follow it as joined.
          c.blobs[b]->set_joined_to_prev(b > 0);
          add_it.add_to_end(c.blobs[b]);
        }
      }
      // Cells of the pitch centred on the first character.
      CharCellList* cells = to_row->char_cells();
      cells->clear();
      if (!row.chars.empty()) {
        const double first = row.chars.front().box.x_middle() - pitch / 2.0;
        const int right = row.chars.back().box.right();
        // Runs until a boundary passes the last character's right edge: with first = 0, pitch 40
        // and right = 116, the boundaries are 0, 40, 80 and 120.
        for (int k = 0; first + (k - 1) * pitch <= right; ++k) {
          cells->push_back(new CharCell(static_cast<int>(std::lround(first + k * pitch))));
        }
      }
    } else {
      to_row->pitch_decision = PITCH_PROPORTIONAL_CORRECTED;
      to_row->fixed_pitch = 0.0f;
      to_row->char_cells()->clear();
    }
    if (debug) {
      tprintf(
          "Row %d: pitch_decision=%d, fixed_pitch=%f, max_nonspace=%d, space_size=%f, "
          "space_threshold=%d, xheight=%f\n",
          index, to_row->pitch_decision, to_row->fixed_pitch, to_row->max_nonspace,
          to_row->space_size, to_row->space_threshold, to_row->xheight);
    }
    ++index;
  }
}

void ComputeFixedPitchCjk(const IPOINT& page_top_right, TO_BLOCK_LIST* blocks) {
  FPAnalyzer analyzer(blocks);
  // Every row gets a decision, whatever the page turns out to be.
  TO_BLOCK_IT block_it(blocks);
  for (block_it.mark_cycle_pt(); !block_it.cycled_list(); block_it.forward()) {
    TO_ROW_IT row_it(block_it.data()->get_rows());
    for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
      row_it.data()->pitch_decision = PITCH_PROPORTIONAL_CORRECTED;
      row_it.data()->fixed_pitch = 0.0f;
    }
  }
  // Returning here leaves the proportional decision just set on every row.
  if (analyzer.EstimatePitches() == 0) {
    tprintf("Page doesn't seem to contain fixed pitch rows\n");
    return;
  }
  // Each merging pass removes at least one character from some row; the limit bounds the number of
  // passes regardless.
  const unsigned limit = static_cast<unsigned>(analyzer.max_chars()) + 100;
  unsigned iteration = 0;
  bool changed = true;
  while (changed && iteration < limit) {
    changed = analyzer.MergeFragments();
    analyzer.EstimatePitches();
    ++iteration;
  }
  if (textord_debug_pitch_test) {
    tprintf("compute_fixed_pitch_cjk finished after %u iteration (limit=%u)\n", iteration, limit);
  }
  analyzer.OutputResults(textord_debug_pitch_test);
}

}  // namespace vellacore
