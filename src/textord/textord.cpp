// Page layout of text: LayoutTextPage, block tidying and diacritic grouping.
#include "textord/textord.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ccstruct/polyblk.h"
#include "ccutil/globalparams.h"
#include "ccutil/tprintf.h"
#include "textord/makerow.h"

namespace vellacore {

// Takes a page through layout in a fixed order: blobs into working blocks, then rows, baselines
// and x-heights, words, tidying, diacritics and row margins. The working blocks carry the state
// between the early stages, while finished rows and words end up in the blocks they refer to.
// TidyBlocks deletes empty or noisy words, rows and blocks and gives non-text blocks a placeholder
// word, so diacritics and margins come after it and work on what survives. Vertical text is turned
// before rows are built, and the turn back is stored in its block.
bool LayoutEngine::LayoutTextPage(PageSegMode mode, const FPOINT& reskew, int width, int height,
                                  Pix* binary, Pix* thresholds, Pix* grey, bool use_box_bottoms,
                                  BLOBNBOX_LIST* diacritic_blobs, BLOCK_LIST* blocks,
                                  TO_BLOCK_LIST* to_blocks, float* gradient) {
  *gradient = 0.0f;
  const IPOINT page_top_right = IPOINT::Clamped(width, height);
  const BlobFilterParams filter = BlobFilterParams::FromEngineParams(params_);
  // Blobs are looked for just when the caller brings no working blocks. Blocks that were brought
  // along are size-filtered here too, except in the sparse modes, which keep them as they come.
  if (to_blocks->empty()) {
    if (!FindBlobsInBlocks(binary, blocks, to_blocks)) return false;
    SizeFilterBlobs(page_top_right, to_blocks, false, filter);
    TO_BLOCK_IT it(to_blocks);
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      it.data()->ComputeEdgeOffsets(thresholds, grey);
    }
  } else if (!PSM_SPARSE(mode)) {
    SizeFilterBlobs(page_top_right, to_blocks, false, filter);
  }
  if (to_blocks->empty()) return false;
  if (mode == PSM_SINGLE_BLOCK_VERT_TEXT) {
    TO_BLOCK_IT it(to_blocks);
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      TO_BLOCK* to_block = it.data();
      BLOCK* block = to_block->block;
      // The region is made from the box as it is before the turn. The factors (0, 1) and (0, -1)
      // are a quarter turn and its inverse, so applying one after the other gives back the page
      // direction.
      block->pdblk.set_poly_block(new POLY_BLOCK(block->bounding_box(), PT_VERTICAL_TEXT));
      to_block->rotate(FPOINT(0.0f, 1.0f));
      // The block's outline turns with its blobs, so that the words found on the turned page
      // lie in their block and are cut from the image through the block's re_rotation.
      block->rotate(FPOINT(0.0f, 1.0f));
      block->set_re_rotation(FPOINT(0.0f, -1.0f));
      block->set_classify_rotation(FPOINT(0.0f, -1.0f));
    }
  }
  if (PSM_LINE_FIND_ENABLED(mode)) {
    *gradient = BuildRows(page_top_right, to_blocks);
  } else if (!PSM_SPARSE(mode)) {
    *gradient = OneRowPerBlock(page_top_right, mode != PSM_RAW_LINE, to_blocks->first(), to_blocks);
  }
  BaselineParams baseline_params;
  baseline_params.textord_baseline_debug = params_.textord_baseline_debug;
  baseline_params.textord_single_height_mode = params_.textord_single_height_mode;
  baseline_params.textord_blshift_maxshift = params_.textord_blshift_maxshift;
  baseline_params.textord_blshift_xfraction = params_.textord_blshift_xfraction;
  baseline_params.textord_noise_sizelimit = params_.textord_noise_sizelimit;
  // A line, word or character given as such may be a lone dash.
  baseline_params.keep_lone_rules = mode >= PSM_SINGLE_LINE && mode <= PSM_SINGLE_CHAR;
  {
    BaselineFinder finder(params_.textord_baseline_debug, reskew, to_blocks);
    finder.FitStraightBaselines(use_box_bottoms);
    finder.SplinesAndXheights(page_top_right, mode != PSM_RAW_LINE, textord_heavy_nr,
                              textord_show_final_rows, baseline_params);
  }
  if (PSM_WORD_FIND_ENABLED(mode)) {
    BuildWords(page_top_right, *gradient, blocks, to_blocks);
  } else {
    TO_BLOCK_IT it(to_blocks);
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      OneWordPerRow(mode == PSM_SINGLE_CHAR, it.data()->get_rows(), it.data()->block->row_list());
    }
  }
  // Where words were not looked for, noise cleaning is off and just words without blobs go, with
  // the rows and blocks they leave empty.
  TidyBlocks(blocks, PSM_WORD_FIND_ENABLED(mode));
  GroupDiacritics(diacritic_blobs, blocks);
  BLOCK_IT block_it(blocks);
  for (block_it.mark_cycle_pt(); !block_it.cycled_list(); block_it.forward()) {
    block_it.data()->compute_row_margins();
  }
  return true;
}

namespace {

// Only the accepted blobs count: a word with nothing but rejected outlines is deleted too. The
// row's box is worked out again just when a word went.
void RemoveEmptyWords(ROW* row) {
  WERD_IT it(row->word_list());
  bool removed = false;
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    if (it.data()->cblob_list()->empty()) {
      delete it.extract();
      removed = true;
    }
  }
  if (removed) row->recalc_bounding_box();
}

}  // namespace

void LayoutEngine::TidyBlocks(BLOCK_LIST* blocks, bool clean_noise) {
  const BlobFilterParams filter = BlobFilterParams::FromEngineParams(params_);
  int blocks_seen = 0, blocks_kept = 0;
  BLOCK_IT block_it(blocks);
  for (block_it.mark_cycle_pt(); !block_it.cycled_list(); block_it.forward()) {
    BLOCK* block = block_it.data();
    ++blocks_seen;
    const TBOX& block_box = block->bounding_box();
    // A non-text block skips the noise tests and is filled up instead, so that it leaves with at
    // least one row, one word in each row and one blob in each word.
    if (!block->pdblk.IsText()) {
      ROW_IT row_it(block->row_list());
      if (row_it.empty()) {
        const float height = block_box.height();
        // The baseline runs along the bottom of the block and is at least one pixel long: a block
        // with left = right = 50 gets 50 to 51. A height of 40 gives the row sizes 20, 10 and -10.
        QUAD_SPLINE baseline = QUAD_SPLINE::Line(
            block_box.left(), std::max<int>(block_box.right(), block_box.left() + 1), 0.0,
            block_box.bottom());
        block->row_list()->push_back(new ROW(baseline, height / 2, height / 4, -height / 4, 0, 1));
        // The iterator was set on an empty list, so it is set again to make the loop below see the
        // new row.
        row_it.set_to_list(block->row_list());
      }
      const bool single_row = row_it.length() == 1;
      for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
        ROW* row = row_it.data();
        WERD_IT word_it(row->word_list());
        if (word_it.empty()) {
          // The word of a single row covers the whole block. With several rows each word covers
          // its own row, unless that row has no box yet.
          TBOX box = single_row || row->bounding_box().null_box() ? block_box : row->bounding_box();
          C_BLOB_LIST blobs;
          blobs.push_back(C_BLOB::FakeBlob(box));
          WERD* word = new WERD(&blobs, 0);
          word->set_flag(W_BOL, true);
          word->set_flag(W_EOL, true);
          row->word_list()->push_back(word);
          word_it.set_to_list(row->word_list());
        }
        for (word_it.mark_cycle_pt(); !word_it.cycled_list(); word_it.forward()) {
          WERD* word = word_it.data();
          if (word->cblob_list()->empty()) {
            TBOX box =
                single_row || row->bounding_box().null_box() ? block_box : row->bounding_box();
            word->cblob_list()->push_back(C_BLOB::FakeBlob(box));
          }
        }
        row->recalc_bounding_box();
      }
      ++blocks_kept;
      continue;
    }
    int rows_seen = 0, rows_kept = 0;
    if (clean_noise) {
      ROW_IT row_it(block->row_list());
      for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
        ROW* row = row_it.data();
        ++rows_seen;
        // Specks go first, so that words made of nothing else become empty and are dropped before
        // the row as a whole is judged as noise.
        RemoveSpecksFromWords(row, filter);
        RemoveEmptyWords(row);
        if (row->word_list()->empty() ||
            (filter.textord_noise_rejrows && RowIsNoise(row, filter))) {
          delete row_it.extract();
          continue;
        }
        if (filter.textord_noise_rejwords) {
          RejectNoisyWordParts(row, filter);
          // Rejecting parts can empty further words, so the words and the row are checked a second
          // time.
          RemoveEmptyWords(row);
          if (row->word_list()->empty()) {
            delete row_it.extract();
            continue;
          }
        }
        // A negative shift limit turns this step off. It comes after the noise steps, so the
        // baseline is adjusted to the blobs that stay.
        if (params_.textord_blshift_maxshift >= 0) {
          AdjustRowBaseline(row, params_.textord_blshift_maxshift,
                            params_.textord_blshift_xfraction);
        }
        ++rows_kept;
      }
      if (params_.textord_noise_debug)
        tprintf("cleanup_blocks: # rows = %d / %d\n", rows_kept, rows_seen);
    } else {
      // Words without ink never reach recognition, whatever the mode.
      ROW_IT row_it(block->row_list());
      for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
        RemoveEmptyWords(row_it.data());
        if (row_it.data()->word_list()->empty()) delete row_it.extract();
      }
    }
    if (block->row_list()->empty()) {
      delete block_it.extract();
      continue;
    }
    ++blocks_kept;
  }
  if (params_.textord_noise_debug)
    tprintf("cleanup_blocks: # blocks = %d / %d\n", blocks_kept, blocks_seen);
}

// Blocks are grouped by text direction, and each blob is compared with the words of a group after
// being turned into that group's frame. A blob near a single word goes to it; one lying between
// two lines may go to both.
void GroupDiacritics(BLOBNBOX_LIST* diacritic_blobs, BLOCK_LIST* blocks) {
  if (diacritic_blobs == nullptr || diacritic_blobs->empty()) return;
  struct Group {
    double angle;
    FPOINT rotation;
    TBOX box;
    int min_xheight;
    std::vector<BLOCK*> blocks;
  };
  std::vector<Group> groups;
  BLOCK_IT block_it(blocks);
  for (block_it.mark_cycle_pt(); !block_it.cycled_list(); block_it.forward()) {
    BLOCK* block = block_it.data();
    if (!block->pdblk.IsText()) continue;
    const FPOINT rot = block->re_rotation();
    const double angle = std::atan2(rot.y(), rot.x());
    Group* best = nullptr;
    // A block joins the group with the closest angle within 0.01 radians, about 0.6 degrees;
    // otherwise it starts a group of its own.
    double best_diff = 0.01;
    for (Group& g : groups) {
      double diff = std::fabs(angle - g.angle);
      diff = std::fmod(diff, M_PI);
      if (diff <= best_diff) {
        best_diff = diff;
        best = &g;
      }
    }
    if (best == nullptr) {
      groups.push_back({angle, rot, block->bounding_box(), block->x_height(), {block}});
    } else {
      best->box += block->bounding_box();
      best->min_xheight = std::min(best->min_xheight, block->x_height());
      best->blocks.push_back(block);
    }
  }
  for (Group& g : groups) {
    if (g.box.null_box()) continue;
    struct Candidate {
      WERD* word;
      TBOX box;
    };
    std::vector<Candidate> words;
    for (BLOCK* block : g.blocks) {
      ROW_IT row_it(block->row_list());
      for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
        WERD_IT word_it(row_it.data()->word_list());
        for (word_it.mark_cycle_pt(); !word_it.cycled_list(); word_it.forward()) {
          WERD* word = word_it.data();
          if (word->flag(W_REP_CHAR)) continue;
          words.push_back({word, word->bounding_box()});
        }
      }
    }
    // Negating y inverts the rotation. A block with re_rotation (0, -1) gives (0, 1), the turn its
    // blobs had before rows were built, so blob and word boxes can be compared.
    const FPOINT rotation(g.rotation.x(), -g.rotation.y());
    BLOBNBOX_IT blob_it(diacritic_blobs);
    for (blob_it.mark_cycle_pt(); !blob_it.cycled_list(); blob_it.forward()) {
      BLOBNBOX* blob = blob_it.data();
      if (blob->cblob() == nullptr) continue;
      TBOX box = blob->bounding_box();
      box.rotate(rotation);
      const int h = box.null_box() ? 0 : box.height();
      WERD* above = nullptr;
      WERD* below = nullptr;
      int best_above = std::numeric_limits<int>::max();
      int best_below = std::numeric_limits<int>::max();
      for (const Candidate& c : words) {
        TBOX padded = c.box;
        // A word reaches as far as its own height on each side: one 30 pixels high considers blobs
        // up to 30 pixels away.
        padded.pad(c.box.height(), c.box.height());
        if (!padded.overlap(box)) continue;
        // Negative when the two overlap vertically. A word from 100 to 130 and a blob from 135 to
        // 141 give 135 - 130 = 5; a blob from 110 to 120 inside the word gives -10.
        const int vgap = std::max(c.box.bottom(), box.bottom()) - std::min(c.box.top(), box.top());
        int distance = vgap;
        if (!c.box.x_overlap(box)) {
          int xgap = c.box.x_gap(box);
          const int yoverlap = c.box.y_overlap_length(box);
          // A blob to the right of the word that shares at least half the height of either box
          // counts half the sideways gap, 12 pixels as 6, which favours the word it follows.
          if (c.box.right() <= box.left() &&
              (yoverlap * 2 >= box.height() || yoverlap * 2 >= c.box.height())) {
            xgap /= 2;
          }
          distance += xgap;
        }
        // "Above" means that the word lies higher than the blob; equal middles count as below.
        if (c.box.y_middle() > box.y_middle()) {
          if (distance < best_above) {
            best_above = distance;
            above = c.word;
          }
        } else if (distance < best_below) {
          best_below = distance;
          below = c.word;
        }
      }
      std::vector<WERD*> receivers;
      if (above != nullptr && below == nullptr) {
        receivers.push_back(above);
      } else if (below != nullptr && above == nullptr) {
        receivers.push_back(below);
      } else if (above != nullptr && above == below) {
        receivers.push_back(above);
      } else if (above != nullptr) {
        // The blob's height decides how clear the choice is. With h = 6 and the word above at 4, a
        // word below at 10 leaves the blob to the upper word alone, while one at 9 gives it to
        // both.
        if (best_below >= best_above + h) {
          receivers.push_back(above);
        } else {
          receivers.push_back(below);
          if (best_above < best_below + h) receivers.push_back(above);
        }
      }
      for (WERD* word : receivers) {
        // Each receiver owns its own turned copy, as the blob itself stays with the diacritic list
        // and may be wanted again for another word or group.
        C_BLOB* copy = new C_BLOB(*blob->cblob());
        copy->rotate(rotation);
        word->rej_cblob_list()->push_back(copy);
      }
    }
  }
}

}  // namespace vellacore
