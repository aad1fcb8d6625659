// Underline separation and restoration. See underlin.h.
#include "textord/underlin.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "ccutil/globalparams.h"
#include "ccutil/tprintf.h"
#include "textord/fpchop.h"

namespace vellacore {

// Takes underlines out of text rows before the rows are measured and gives them back to the
// characters afterwards. SeparateUnderlines walks a block's rows, has TestUnderline classify wide
// blobs from their rendered ink, and calls SplitUnderlinedText where letters and underline are one
// blob. The underlines then wait in block->underlines while the letters stay in the rows.
// RestoreUnderlines reads that list, so it has to run after the separation and once the rows have
// their baseline and x-height. It cuts an underline into the columns under the characters and
// inserts the pieces as blobs joined to them.
UnderlineTest TestUnderline(const C_BLOB* blob, float baseline, float band) {
  UnderlineTest result;
  int width = 0, height = 0;
  const std::vector<uint8_t> mask = RenderBlobMask(blob, &width, &height);
  // An empty rendering or a band that is not positive leaves the default kNone, so the caller
  // treats the blob as ordinary ink.
  if (width <= 0 || height <= 0 || band <= 0) return result;
  const TBOX box = blob->bounding_box();
  // Ink per line and its longest unbroken stretch, index 0 = the bottom line of the box.
  std::vector<int> counts(height, 0), stretches(height, 0);
  for (int r = 0; r < height; ++r) {
    const uint8_t* line = &mask[static_cast<size_t>(r) * width];
    int count = 0, stretch = 0, longest = 0;
    for (int c = 0; c < width; ++c) {
      stretch = line[c] ? stretch + 1 : 0;
      count += line[c];
      longest = std::max(longest, stretch);
    }
    // Mask rows run from the top down while these arrays run from the bottom up: in a box 20 high,
    // mask row 19 becomes index 0.
    counts[height - 1 - r] = count;
    stretches[height - 1 - r] = longest;
  }
  // The lowest run of lines that one stroke crosses over most of the width (the bottoms of
  // letters standing side by side are broken between the letters).
  const double full = textord_underline_threshold * width;
  // Both stay -1 until a line qualifies. run_top is exclusive, so the thickness is run_top -
  // run_bottom.
  int run_bottom = -1, run_top = -1;
  for (int i = 0; i < height; ++i) {
    if (stretches[i] >= full) {
      if (run_bottom < 0) run_bottom = i;
      run_top = i + 1;
    } else if (run_bottom >= 0) {
      // Stopping at the first broken line keeps a long bar higher up, inside the letters, from
      // being counted into the thickness.
      break;
    }
  }
  if (run_bottom < 0) return result;
  const int bottom = box.bottom() + run_bottom;
  const int top = box.bottom() + run_top;
  // An underline is thin and sits on or below the baseline (a little above it at most).
  const double thickness_limit = std::max(3.0, band * 0.3);
  // With a band of 20 the stroke may be 6 pixels thick (0.3 * 20). With a band of 8 that product
  // is 2.4, so the floor of 3 applies. A thicker or higher stroke returns kNone.
  if (top - bottom > thickness_limit || bottom > baseline + textord_underline_offset * band) {
    return result;
  }
  // Text above the underline: ink reaching well into the body of the line.
  int ink_above = 0, highest = top;
  for (int i = run_top; i < height; ++i) {
    if (counts[i] > 0) {
      ink_above += counts[i];
      // The top is exclusive, hence the + 1. Lines are visited upwards, so the last one with ink
      // decides.
      highest = box.bottom() + i + 1;
    }
  }
  result.bottom = bottom;
  result.top = top;
  // With a band of 20, ink has to reach at least 10 pixels over the underline to count as text.
  // Lower ink, such as a rough upper edge, leaves the whole blob an underline.
  result.kind = highest - top >= band * 0.5 && ink_above > 0 ? UnderlineTest::kUnderlinedText
                                                             : UnderlineTest::kUnderline;
  return result;
}

C_BLOB* SplitUnderlinedText(C_BLOB* blob, const UnderlineTest& test, C_BLOB_LIST* letters) {
  int width = 0, height = 0;
  const TBOX box = blob->bounding_box();
  std::vector<uint8_t> mask = RenderBlobMask(blob, &width, &height);
  // The box is a copy and the mask is already rendered, so nothing below needs the blob that this
  // function owns.
  delete blob;
  std::vector<uint8_t> underline(mask.size(), 0);
  // Image rows (0 = top) of the underline lines.
  const int first_row = std::clamp(box.top() - test.top, 0, height);
  // For a box top of 40 and an underline at 10 <= y < 13, the image rows are 27 up to but not
  // including 30. Clamping keeps them inside the mask.
  const int end_row = std::clamp(box.top() - test.bottom, 0, height);
  // Rows outside the mask read as empty. An underline on the box's lowest line therefore has no
  // ink below it, and none of its columns is taken for a descender.
  auto ink = [&](int r, int c) {
    return r >= 0 && r < height && mask[static_cast<size_t>(r) * width + c] != 0;
  };
  for (int c = 0; c < width; ++c) {
    // A descender crossing the underline keeps its pixels.
    if (ink(first_row - 1, c) && ink(end_row, c)) continue;
    // Pixels move from one mask to the other, so no ink ends up in both the letters and the
    // underline.
    for (int r = first_row; r < end_row; ++r) {
      const size_t i = static_cast<size_t>(r) * width + c;
      underline[i] = mask[i];
      mask[i] = 0;
    }
  }
  // Both masks keep the size of the full box, which is why the same left and bottom place the
  // letters here and the underline below.
  BlobsFromMask(mask, width, height, box.left(), box.bottom(), letters);
  C_BLOB_IT(letters).sort(&C_BLOB::SortByXMiddle);
  C_BLOB_LIST pieces;
  BlobsFromMask(underline, width, height, box.left(), box.bottom(), &pieces);
  // Descenders may have cut the underline into several pieces; merging them hands the caller one
  // blob.
  return MergeBlobList(&pieces);
}

namespace {

// The row's baseline at x from its straight line fit.
float LineYAt(const TO_ROW* row, int x) { return row->line_m() * x + row->line_c(); }

// Accepts null because a split may yield no underline; otherwise the block's list receives a new
// wrapper around the ink.
void AddUnderline(TO_BLOCK* block, C_BLOB* blob) {
  if (blob == nullptr) return;
  BLOBNBOX_IT it(&block->underlines);
  it.add_to_end(new BLOBNBOX(blob));
}

}  // namespace

void SeparateUnderlines(TO_BLOCK* block, bool keep_lone_rules) {
  const float line_size = block->line_size;
  const float band = line_size * 0.625f;
  TO_ROW_IT row_it(block->get_rows());
  for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
    TO_ROW* row = row_it.data();
    BLOBNBOX_IT it(row->blob_list());
    if (keep_lone_rules) {
      // Nothing but rules (no letters, none standing on them): there is nothing to underline.
      bool only_rules = true;
      for (it.mark_cycle_pt(); !it.cycled_list() && only_rules; it.forward()) {
        const TBOX box = it.data()->bounding_box();
        const C_BLOB* cblob = it.data()->cblob();
        only_rules = box.width() > line_size * textord_underline_width && cblob != nullptr &&
                     TestUnderline(cblob, LineYAt(row, box.x_middle()), band).kind ==
                         UnderlineTest::kUnderline;
      }
      if (only_rules) continue;
    }
    C_BLOB_LIST letters;
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      BLOBNBOX* blob = it.data();
      const TBOX box = blob->bounding_box();
      if (box.width() <= line_size * textord_underline_width) continue;
      C_BLOB* cblob = blob->cblob();
      if (cblob != nullptr && cblob->bounding_box() == box) {
        const UnderlineTest test = TestUnderline(cblob, LineYAt(row, box.x_middle()), band);
        if (test.kind != UnderlineTest::kNone) {
          if (textord_debug_xheights) {
            tprintf("Underlined blob at:%s Was:%s\n", box.print_to_str().c_str(),
                    test.kind == UnderlineTest::kUnderline ? "underline" : "underlined text");
          }
          BLOBNBOX* taken = it.extract();
          C_BLOB* ink = taken->remove_cblob();
          delete taken;
          AddUnderline(block, test.kind == UnderlineTest::kUnderline
                                  ? ink
                                  : SplitUnderlinedText(ink, test, &letters));
          continue;
        }
      }
      int overlaps = 0;
      BLOBNBOX_IT other_it(row->blob_list());
      for (other_it.mark_cycle_pt(); !other_it.cycled_list(); other_it.forward()) {
        BLOBNBOX* other = other_it.data();
        if (other == blob) continue;
        const TBOX& other_box = other->bounding_box();
        if (other_box.height() >= textord_min_blob_height_fraction * line_size &&
            box.x_overlap(other_box)) {
          ++overlaps;
        }
      }
      if (overlaps > textord_max_blob_overlaps) {
        if (textord_debug_xheights) {
          tprintf("Large blob overlaps %d blobs at:%s\n", overlaps, box.print_to_str().c_str());
        }
        BLOBNBOX_IT large_it(&block->large_blobs);
        large_it.add_to_end(it.extract());
      }
    }
    if (letters.empty()) continue;
    BLOBNBOX_IT add_it(row->blob_list());
    C_BLOB_IT letter_it(&letters);
    for (letter_it.mark_cycle_pt(); !letter_it.cycled_list(); letter_it.forward()) {
      add_it.add_to_end(new BLOBNBOX(letter_it.extract()));
    }
    add_it.sort(&BLOBNBOX::SortByBoxLeft);
  }
}

// Gives each underline to the nearest suitable row and cuts it up by that row's characters. An
// underline without such a row remains in block->underlines.
void RestoreUnderlines(TO_BLOCK* block) {
  BLOBNBOX_IT under_it(&block->underlines);
  for (under_it.mark_cycle_pt(); !under_it.cycled_list(); under_it.forward()) {
    const TBOX ul_box = under_it.data()->bounding_box();
    // The row whose baseline lies closest above the underline.
    TO_ROW* best = nullptr;
    double best_dist = std::numeric_limits<double>::max();
    TO_ROW_IT row_it(block->get_rows());
    for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
      TO_ROW* row = row_it.data();
      // Positive when the underline lies below the baseline: a baseline at 100 and a bottom at 94
      // give 6. Values down to minus one x-height are accepted, and the first row wins a tie.
      const double dist = row->baseline().y(ul_box.x_middle()) - ul_box.bottom();
      if (dist >= -row->xheight && dist < best_dist) {
        best_dist = dist;
        best = row;
      }
    }
    if (best == nullptr || best_dist > block->line_spacing) continue;
    BLOBNBOX* underline = under_it.extract();
    C_BLOB* ink = underline->cblob();
    int width = 0, height = 0;
    const std::vector<uint8_t> mask =
        ink != nullptr ? RenderBlobMask(ink, &width, &height) : std::vector<uint8_t>();
    // Characters of the row (a blob and those joined to it) that lie over the underline get
    // the columns of the underline under them; columns go to the first claimant.
    BLOBNBOX_IT it(best->blob_list());
    bool restored = false;
    int claimed = ul_box.left();
    TBOX group;
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      group = it.data()->bounding_box();
      const int repeated_set = it.data()->repeated_set();
      // The list is circular, so at_last stops the last character from absorbing blobs at the
      // start of the row. The iterator ends on the character's last blob, where the piece is
      // inserted.
      while (!it.at_last() && it.data_relative(1)->joined_to_prev()) {
        it.forward();
        group += it.data()->bounding_box();
      }
      // If characters span 20 to 40 and 35 to 60 over an underline from 10 to 100, the first gets
      // columns 20 to 39 and the second 40 to 59. No column is given out twice.
      const int from = std::max<int>(claimed, std::max(group.left(), ul_box.left()));
      const int to = std::min(group.right(), ul_box.right());
      if (width <= 0 || to <= from) continue;
      std::vector<uint8_t> piece(mask.size(), 0);
      bool any = false;
      for (int r = 0; r < height; ++r) {
        for (int x = from; x < to; ++x) {
          const size_t i = static_cast<size_t>(r) * width + (x - ul_box.left());
          // The piece keeps the full mask size with the other columns empty, so the underline's
          // own left and bottom still place it correctly.
          piece[i] = mask[i];
          any = any || mask[i];
        }
      }
      claimed = to;
      if (!any) continue;
      C_BLOB_LIST blobs;
      BlobsFromMask(piece, width, height, ul_box.left(), ul_box.bottom(), &blobs);
      C_BLOB* merged = MergeBlobList(&blobs);
      if (merged == nullptr) continue;
      BLOBNBOX* joined = new BLOBNBOX(merged);
      joined->set_joined_to_prev(true);
      // The set number comes from the character's first blob, so the added piece counts as part of
      // the same repeated set.
      joined->set_repeated_set(repeated_set);
      // Moving onto the new piece makes the next forward step reach the following character
      // instead of the piece.
      it.add_after_then_move(joined);
      restored = true;
    }
    if (restored) {
      // The pieces were built from the rendered mask and do not use the old outlines, so the
      // source can go.
      delete underline;
    } else {
      // Nothing above it: a rule of its own, kept whole as a blob of the row.
      it.add_to_end(underline);
      it.sort(&BLOBNBOX::SortByBoxLeft);
    }
  }
}

}  // namespace vellacore
