// Page segmentation driver: mode dispatch, zone files, the ring remover, automatic layout
// (line and image removal, blobs, the column finder) and the layout stages of the engine.
#include "ccmain/pagesegmain.h"

#include <allheaders.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "ccmain/osdetect.h"
#include "ccmain/vellacoreclass.h"
#include "ccutil/errcode.h"
#include "ccutil/globalparams.h"
#include "ccutil/parallelfor.h"
#include "ccutil/tprintf.h"
#include "ccutil/unicharset.h"
#include "textord/colfind.h"
#include "textord/edgblob.h"
#include "textord/imagefind.h"
#include "textord/linefind.h"
#include "textord/shirorekha.h"
#include "textord/textord.h"

namespace vellacore {

namespace {

// This is the largest int16_t value. Block corners are cast to int16_t further down, so a page
// wider or taller than this cannot be described by a block.
constexpr int kMaxPageCoordinate = 32767;
// Each erosion takes one pixel off every side of the region, so the ring search goes at most 7
// pixels inwards.
constexpr int kMaxRingErosions = 7;

// Dark text boxes: the smallest box, how much of its bounding box the component with its holes
// covers
// and how much of that is ink, and how many letter-like holes it needs (holes at least
// kMinHoleHeight tall; their area a fraction of the box within the given range).
constexpr int kMinDarkBoxWidth = 48;
constexpr int kMinDarkBoxHeight = 16;
constexpr double kMinDarkBoxFill = 0.85;
constexpr double kMinDarkBoxInk = 0.4;
constexpr int kMinLetterHoles = 4;
// A short label (two or three letters) counts when its letters span this much of the box.
constexpr int kMinLabelHoles = 2;
// In a label box 100 pixels wide, the two or three holes must span at least 35 columns from the
// left edge of the first to the right edge of the last.
constexpr double kMinLabelSpan = 0.35;
constexpr int kMinHoleHeight = 6;
// Both hole limits are applied to ink plus holes, not to the bounding box: with 1000 such pixels
// the holes may take 20 to 600 of them.
constexpr double kMinHoleArea = 0.02;
constexpr double kMaxHoleArea = 0.6;

// The fallback resolution of thresholding, which layout replaces by an estimate.
constexpr int kFallbackResolution = 70;
constexpr int kMinEstimatedResolution = 70;
constexpr int kMaxEstimatedResolution = 2400;

// Stores a labelled copy, which the collection then owns, so the caller keeps its own image and
// may go on changing it. Without a collection or an image it does nothing.
void AddDebugImage(Vellacore* engine, Pix* pix, const char* label) {
  Pixa* pixa = engine->debug_images();
  if (pixa == nullptr || pix == nullptr) return;
  Pix* copy = pixCopy(nullptr, pix);
  pixSetText(copy, label);
  pixaAddPix(pixa, copy, L_INSERT);
}

}  // namespace

// Lets the orientation engine vote on the blobs and condenses the result into orientation, margin
// and a CJK flag. The detection comes back with its default values when there is no orientation
// engine, no result to fill or no successful vote, so callers must check available first.
OrientationDetection DetectOrientation(Vellacore* engine, Vellacore* osd_engine,
                                       const std::vector<BLOBNBOX*>& blobs, OsdResult* osd_result) {
  OrientationDetection detection;
  if (osd_engine == nullptr || osd_result == nullptr) return detection;
  // The orientation engine may only vote for the scripts this engine and its sub-languages
  // read, in the orientation engine's script ids.
  std::vector<int> allowed;
  // Stays null when the engine does its own orientation detection; otherwise it points to the list
  // built below, even if that list ends up empty.
  const std::vector<int>* allowed_scripts = nullptr;
  if (engine != nullptr && osd_engine != engine) {
    const UnicharSet& osd_set = osd_engine->unicharset();
    auto add_scripts = [&](const Vellacore* language) {
      const UnicharSet& set = language->unicharset();
      for (int s = 0; s < set.script_table_size(); ++s) {
        // Script ids are positions in each engine's own table, so a script is carried over by its
        // name. Only ids above 0 are kept, and the search through the list enters a script shared
        // by several languages once.
        const int id = osd_set.script_index_of(set.script_name_of(s));
        if (id > 0 && std::find(allowed.begin(), allowed.end(), id) == allowed.end()) {
          allowed.push_back(id);
        }
      }
    };
    add_scripts(engine);
    for (int i = 0; i < engine->num_sub_langs(); ++i) add_scripts(engine->get_sub_lang(i));
    allowed_scripts = &allowed;
  }
  // This call fills the best orientation, the script and the four orientation scores that the rest
  // of the method reads.
  if (DetectBlobsOrientation(allowed_scripts, blobs, osd_result, osd_engine) <= 0) {
    return detection;
  }
  detection.available = true;
  const int o = osd_result->best.orientation;
  detection.orientation = o;
  // The margin is the lead over the closest rival orientation, capped at twice the required
  // minimum. With a minimum of 7 and scores of 20 for the winner and 15, 4 and 3 for the others,
  // it is min(14, 5, 16, 17) = 5, which the caller treats as weak.
  double margin = 2.0 * engine->engine_params().min_orientation_margin;
  for (int i = 0; i < 4; ++i) {
    if (i != o) {
      margin = std::min<double>(margin, osd_result->orientations[o] - osd_result->orientations[i]);
    }
  }
  detection.margin = margin;
  const int script = osd_result->best.script;
  const UnicharSet& osd_set = osd_engine->unicharset();
  // The script id is checked against the table before the lookup; an id outside it matches none of
  // the names below.
  const std::string name =
      script >= 0 && script < osd_set.script_table_size() ? osd_set.script_name_of(script) : "";
  detection.cjk = name == "Han" || name == "Hiragana" || name == "Katakana" || name == "Japanese" ||
                  name == "Korean" || name == "Hangul";
  return detection;
}

// Replaces only the fallback resolution; any other page resolution is returned unchanged. The
// estimate is ten times the text size: 32.4 gives 324. Both limits are exclusive, so an estimate
// outside them leaves the page resolution as it was.
int EstimateLayoutResolution(int page_resolution, float text_size, bool quiet) {
  if (page_resolution != kFallbackResolution) return page_resolution;
  const int estimate = static_cast<int>(std::lround(text_size * 10.0f));
  if (estimate > kMinEstimatedResolution && estimate < kMaxEstimatedResolution) {
    if (!quiet) tprintf("Estimating resolution as %d\n", estimate);
    return estimate;
  }
  return page_resolution;
}

// Takes the page from binary image to a finder ready for LayoutBlocks. Null means that no usable
// blobs were found, that the text is too small, that only the orientation was wanted, or that the
// page must first be turned; in the last case alone page_turn->orientation is left nonzero by this
// call. The caller owns the masks and must destroy them on every path, null included.
std::unique_ptr<ColumnFinder> PrepareColumnFinding(Vellacore* engine, int mode, BLOCK_LIST* blocks,
                                                   Vellacore* osd_engine, OsdResult* osd_result,
                                                   TO_BLOCK_LIST* to_blocks, Pix** photo_mask,
                                                   Pix** music_mask, PageTurn* page_turn) {
  EngineParams& params = engine->engine_params();
  Pix* binary = engine->pix_binary();
  if (params.velledit_dump_pageseg_images) AddDebugImage(engine, binary, "PageSegInput");
  // Rule lines are erased from the binary page itself.
  int vertical_x = 0, vertical_y = 1;
  TabStopLine_LIST v_lines, h_lines;
  const int page_resolution = engine->source_resolution();
  // Since this edits the engine's binary page in place, a caller that may need the page again has
  // to copy it beforehand, as AutomaticLayout does. music_mask may be null when no music mask is
  // wanted.
  LineFinder::FindAndRemoveLines(page_resolution, params.textord_tabfind_show_vlines, binary,
                                 &vertical_x, &vertical_y, music_mask, &v_lines, &h_lines);
  if (params.velledit_dump_pageseg_images) AddDebugImage(engine, binary, "NoLines");
  *photo_mask = ImageFind::PhotoMask(binary, engine->debug_images());
  if (params.velledit_dump_pageseg_images) {
    Pix* no_images = *photo_mask != nullptr ? pixSubtract(nullptr, binary, *photo_mask)
                                            : pixCopy(nullptr, binary);
    AddDebugImage(engine, no_images, "NoImages");
    pixDestroy(&no_images);
  }
  // Without column finding the vertical rule lines are dropped before the finder is built, while
  // the horizontal ones are still passed on.
  if (!PSM_COL_FIND_ENABLED(mode)) v_lines.clear();
  if (!FindBlobsInBlocks(binary, blocks, to_blocks,
                         RecognitionThreads(params.velledit_parallelize)) ||
      to_blocks->empty()) {
    return nullptr;
  }
  const IPOINT page_top_right =
      IPOINT::Clamped(pixGetWidth(binary), pixGetHeight(binary));
  SizeFilterBlobs(page_top_right, to_blocks, false, BlobFilterParams::FromEngineParams(params));
  // Only the first block is laid out here, which suits a list holding the single page block.
  TO_BLOCK* block = to_blocks->first();
  // The message is kept quiet on the second run over a turned page, because the first run has
  // already reported its estimate.
  const int resolution = EstimateLayoutResolution(page_resolution, block->line_size,
                                                  page_turn != nullptr && page_turn->decided);
  // The finder takes the line size as an integer, so anything below 2 would reach it as 1 or less.
  if (block->line_size < 2) return nullptr;
  const TBOX& box = block->block->bounding_box();
  auto finder = std::make_unique<ColumnFinder>(
      static_cast<int>(block->line_size), box.botleft(), box.topright(), resolution,
      params.textord_use_cjk_fp_model, params.textord_tabfind_aligned_gap_fraction, &v_lines,
      &h_lines, vertical_x, vertical_y);
  finder->SetupAndFilterNoise(mode, *photo_mask, block);
  bool vertical_text = params.textord_tabfind_force_vertical_text || mode == PSM_SINGLE_BLOCK_VERT_TEXT;
  std::vector<BLOBNBOX*> osd_blobs;
  // This test also collects osd_blobs, the blobs DetectOrientation votes on further down; nothing
  // else fills that list. Forced vertical text skips the test.
  if (!vertical_text && params.textord_tabfind_vertical_text && PSM_ORIENTATION_ENABLED(mode)) {
    vertical_text = finder->IsVerticallyAlignedText(params.textord_tabfind_vertical_text_ratio,
                                                    block, &osd_blobs);
  }
  int orientation = 0;
  if (page_turn != nullptr && page_turn->decided) {
    // The page was turned upright already.
    if (page_turn->cjk) finder->set_cjk_script(true);
  } else if (PSM_OSD_ENABLED(mode) && osd_engine != nullptr && osd_result != nullptr) {
    // In orientation-only mode the answer travels back through osd_result, and the null finder
    // below just ends the work.
    const OrientationDetection detection =
        DetectOrientation(engine, osd_engine, osd_blobs, osd_result);
    if (mode == PSM_OSD_ONLY) return nullptr;
    if (detection.available) {
      orientation = detection.orientation;
      if (detection.cjk) finder->set_cjk_script(true);
      // A weak vote for upside-down text is ignored only for horizontal lines that are not CJK.
      // With a minimum of 7, a margin of 3 and orientation 2, such a page is read as it stands; a
      // weak orientation 1 or 3, CJK or vertical text keeps the detected orientation.
      if (detection.margin < params.min_orientation_margin) {
        if (!detection.cjk && !vertical_text && orientation == 2) {
          tprintf("OSD: Weak margin (%.2f), horiz textlines, not CJK: Don't rotate.\n",
                  detection.margin);
          orientation = 0;
        } else {
          tprintf("OSD: Weak margin (%.2f) for %d blob text block, but using orientation "
                  "anyway: %d\n",
                  detection.margin, static_cast<int>(osd_blobs.size()), orientation);
        }
      }
    }
  }
  // Orientation only: no blocks are made.
  if (mode == PSM_OSD_ONLY) return nullptr;
  // Text lines that are only turned (not vertical text read sideways) are read by turning the
  // page images: the caller lays the page out again, upright.
  const bool turned_vertical = vertical_text != (orientation % 2 != 0);
  // Vertically aligned lines with orientation 1 are horizontal text lying on its side: true !=
  // true is false, so the page images are turned. Horizontally aligned lines with orientation 1
  // give true and are left to OrientPage. A null page_turn means the caller cannot turn the page,
  // and OrientPage then handles every orientation.
  if (page_turn != nullptr && !page_turn->decided && orientation != 0 && !turned_vertical) {
    page_turn->orientation = orientation;
    // Marking the page as decided stops the second run from detecting or turning again. The CJK
    // flag has to be passed along because this finder is destroyed on return.
    page_turn->decided = true;
    page_turn->cjk = finder->cjk_script();
    return nullptr;
  }
  // On the second run orientation is still 0 here, since the images are already upright.
  finder->OrientPage(block, vertical_text, orientation);
  return finder;
}

namespace {

// Quarter turns anticlockwise that read text of orientation 0..3 upright.
const FPOINT kReadingTurns[4] = {FPOINT(1.0f, 0.0f), FPOINT(0.0f, 1.0f), FPOINT(-1.0f, 0.0f),
                                 FPOINT(0.0f, -1.0f)};

// a turned by b (both unit quarter turns), exactly in integers.
IPOINT TurnPoint(const IPOINT& a, const FPOINT& b) {
  const int bx = static_cast<int>(std::lround(b.x()));
  const int by = static_cast<int>(std::lround(b.y()));
  // This is the product of the two as complex numbers: (3, 2) turned by (0, 1), a quarter
  // anticlockwise, gives (3*0 - 2*1, 3*1 + 2*0) = (-2, 3).
  return IPOINT::Clamped(a.x() * bx - a.y() * by, a.x() * by + a.y() * bx);
}

// The same product as TurnPoint but in floats, used to chain two rotations into one.
FPOINT TurnVector(const FPOINT& a, const FPOINT& b) {
  return FPOINT(a.x() * b.x() - a.y() * b.y(), a.x() * b.y() + a.y() * b.x());
}

// Returns a new image owned by the caller. Null stands both for no input and for a failed
// rotation, so TurnPageImages has to look at the source image to tell them apart.
Pix* TurnedPix(Pix* pix, int clockwise_quarters) {
  if (pix == nullptr) return nullptr;
  Pix* turned = pixRotateOrth(pix, clockwise_quarters);
  if (turned == nullptr) return nullptr;
  pixCopyResolution(turned, pix);
  // A quarter or three-quarter turn swaps the axes, so the horizontal and vertical resolutions
  // must change places as well; a half turn keeps them.
  if (clockwise_quarters % 2 != 0) pixSetResolution(turned, pixGetYRes(pix), pixGetXRes(pix));
  return turned;
}

}  // namespace

// Turns the binary, grey and threshold images together, upright or back again. Orientation 1 takes
// three clockwise quarters to stand upright and one more with back set, which completes the
// circle.
bool TurnPageImages(Vellacore* engine, int orientation, bool back) {
  orientation &= 3;
  if (orientation == 0) return true;
  // Orientation o is read after turning o quarters anticlockwise, 4 - o clockwise.
  const int clockwise = back ? orientation : 4 - orientation;
  Pix* binary = TurnedPix(engine->pix_binary(), clockwise);
  Pix* grey = TurnedPix(engine->pix_grey(), clockwise);
  Pix* thresholds = TurnedPix(engine->pix_thresholds(), clockwise);
  // A null result counts as a failure only where the engine has a source image; the grey and
  // threshold images may simply not exist.
  if ((binary == nullptr && engine->pix_binary() != nullptr) ||
      (grey == nullptr && engine->pix_grey() != nullptr) ||
      (thresholds == nullptr && engine->pix_thresholds() != nullptr)) {
    pixDestroy(&binary);
    pixDestroy(&grey);
    pixDestroy(&thresholds);
    return false;
  }
  // The engine's images are replaced only after all the turns have succeeded, so a failure leaves
  // the old set in place and the images never disagree in orientation.
  if (binary != nullptr) engine->set_pix_binary(binary);
  if (grey != nullptr) engine->set_pix_grey(grey);
  if (thresholds != nullptr) engine->set_pix_thresholds(thresholds);
  return true;
}

// Maps blocks found on the upright images to the page as it was before turning. The width and
// height are those of the unturned page, and the orientation must be the one the images were
// turned by.
void TurnBlocksToPage(int orientation, int width, int height, BLOCK_LIST* blocks) {
  const FPOINT turn = kReadingTurns[orientation & 3];
  // For a unit turn, negating y gives the inverse turn.
  const FPOINT back(turn.x(), -turn.y());
  // Turning the page's points about the origin puts the page at the box of its turned corners;
  // the upright image starts at (0, 0).
  TBOX page(0, 0, width, height);
  // For orientation 1 a page of 600 by 800 turns into the box from (-800, 0) to (0, 600), so
  // corner is (-800, 0), while the upright image of 800 by 600 starts at the origin.
  page.rotate(turn);
  const IPOINT corner = page.botleft();
  BLOCK_IT it(blocks);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    BLOCK* block = it.data();
    // Block points p reach the upright image as r p (r its re_rotation), the turned page's
    // frame as r p + corner = r (p + r^-1 corner), and the image as turn^-1 of that.
    const FPOINT rotation = block->re_rotation();
    // The shift is worked out with the block's old rotation, because its points are stored before
    // that rotation. In the 600 by 800 example with no rotation, the upright point (0, 0) moves to
    // (-800, 0), and the turn back by (0, -1) takes it to (0, 800), the top left corner of the
    // page.
    block->move(TurnPoint(corner, FPOINT(rotation.x(), -rotation.y())));
    block->set_re_rotation(TurnVector(back, rotation));
  }
}

// Replaces the page block with the blocks the column finder makes. Returns a negative value on
// failure; when there is no finder it returns 0 and leaves the list empty, which SegmentPageLayout
// takes as an empty page.
int AutomaticLayout(Vellacore* engine, int mode, BLOCK_LIST* blocks, TO_BLOCK_LIST* to_blocks,
                    BLOBNBOX_LIST* diacritic_blobs, Vellacore* osd_engine, OsdResult* osd_result) {
  EngineParams& params = engine->engine_params();
  // Read before the block list is cleared, because a turned page gets a new block that must keep
  // the direction.
  const bool right_to_left = !blocks->empty() && blocks->first()->right_to_left();
  Pix* photo_mask = nullptr;
  Pix* music_mask = nullptr;
  TO_BLOCK_LIST page_blocks;
  // A page found turned is laid out again on its images turned upright, from the binary page
  // as it was before line removal.
  const bool may_turn = PSM_OSD_ENABLED(mode) && mode != PSM_OSD_ONLY && osd_engine != nullptr &&
                        osd_result != nullptr && blocks->singleton() &&
                        blocks->first()->poly_block() == nullptr;
  // If this copy is null, whether unwanted or failed, PrepareColumnFinding gets no page_turn and
  // cannot ask for the page to be turned.
  Pix* unprocessed = may_turn ? pixCopy(nullptr, engine->pix_binary()) : nullptr;
  PageTurn page_turn;
  std::unique_ptr<ColumnFinder> finder =
      PrepareColumnFinding(engine, mode, blocks, osd_engine, osd_result, &page_blocks, &photo_mask,
                           params.pageseg_apply_music_mask ? &music_mask : nullptr,
                           unprocessed != nullptr ? &page_turn : nullptr);
  // The masks and blobs of the first run describe the unturned page, so they are dropped before
  // the second run fills them again.
  if (page_turn.orientation != 0) {
    pixDestroy(&photo_mask);
    pixDestroy(&music_mask);
    page_blocks.clear();
    // The engine takes over the copy, and clearing the pointer keeps the pixDestroy below from
    // releasing it. The copy goes in before the turn so that the page with its rule lines is what
    // gets turned.
    engine->set_pix_binary(unprocessed);
    unprocessed = nullptr;
    if (!TurnPageImages(engine, page_turn.orientation, false)) {
      tprintf("Cannot turn the page images to read the page upright\n");
      return -1;
    }
    // Recorded only once the images are turned, because TurnPageBack undoes whatever this value
    // says.
    engine->set_layout_page_turn(page_turn.orientation);
    // The old block has the unturned page's size; after a quarter turn width and height have
    // changed places, so a new one is made from the turned image.
    blocks->clear();
    BLOCK* page =
        new BLOCK("", true, 0, 0, 0, 0, static_cast<int16_t>(pixGetWidth(engine->pix_binary())),
                  static_cast<int16_t>(pixGetHeight(engine->pix_binary())));
    page->set_right_to_left(right_to_left);
    BLOCK_IT(blocks).add_to_end(page);
    finder = PrepareColumnFinding(
        engine, mode, blocks, osd_engine, osd_result, &page_blocks, &photo_mask,
        params.pageseg_apply_music_mask ? &music_mask : nullptr, &page_turn);
  }
  pixDestroy(&unprocessed);
  BLOCK_LIST found_blocks;
  int result = 0;
  if (finder != nullptr) {
    // LayoutBlocks takes a single mask, so the music regions are merged into the photo mask in
    // place.
    if (music_mask != nullptr && photo_mask != nullptr) pixOr(photo_mask, photo_mask, music_mask);
    finder->set_right_to_left(right_to_left);
    result = finder->LayoutBlocks(mode, engine->scaled_color(), engine->scaled_factor(),
                                  page_blocks.first(), photo_mask, engine->pix_thresholds(),
                                  engine->pix_grey(), engine->debug_images(), &found_blocks,
                                  diacritic_blobs, to_blocks);
    // The skew vectors must be read before the finder is reset. SegmentPageLayout later hands
    // reskew to the row and word stage.
    if (result >= 0) {
      engine->set_deskew(finder->deskew());
      engine->set_reskew(finder->reskew());
    }
    // The finder goes before page_blocks is cleared, as it was given a block from that list.
    finder.reset();
  }
  pixDestroy(&photo_mask);
  pixDestroy(&music_mask);
  page_blocks.clear();
  // A failed layout leaves the caller's block list untouched.
  if (result < 0) return result;
  blocks->clear();
  BLOCK_IT it(blocks);
  it.add_list_after(&found_blocks);
  return result;
}

// Has to pass before any page coordinate is cast to int16_t: 32767 is accepted and 32768 is
// refused.
bool IsPageSizeAcceptable(int width, int height) {
  if (width > kMaxPageCoordinate || height > kMaxPageCoordinate) {
    tprintf("Input image too large! (%d, %d)\n", width, height);
    return false;
  }
  return true;
}

// Appends one block for each usable zone in name.uzn. False means only that the file could not be
// opened; a file without usable zones still returns true and adds nothing.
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
    // The %1s conversion writes one character and a terminator, which just fills this array.
    char type[2];
    // Four numbers and a type word that is not used.
    if (std::sscanf(line.c_str(), "%d %d %d %d %1s", &x, &y, &width, &height, type) < 4) break;
    // Ignored zones are counted too, so the number in the message matches the order in the file.
    // The first line without four numbers ends the reading.
    ++zone;
    // Zones measure y downwards from the top, blocks upwards from the bottom. On a page 800 high,
    // the zone 50 100 300 200 becomes left 50, right 350, top 700 and bottom 500. The sums use 64
    // bits so that large values in the file cannot overflow before they are clamped to the page.
    const int64_t left = std::max<int64_t>(0, x);
    const int64_t right = std::min<int64_t>(page_width, static_cast<int64_t>(x) + width);
    const int64_t top = std::min<int64_t>(page_height, static_cast<int64_t>(page_height) - y);
    const int64_t bottom =
        std::max<int64_t>(0, static_cast<int64_t>(page_height) - y - static_cast<int64_t>(height));
    // A zone wholly below the page ends here: its top is zero or negative while its bottom is
    // clamped to 0.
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

// Finds the region enclosed by a ring and shrinks it step by step until the ring is cut away.
// Returns a new image owned by the caller, or null when the component counts never show that a
// ring has gone.
Pix* RemoveEnclosingRing(Pix* pix) {
  if (pix == nullptr || pixGetDepth(pix) != 1) return nullptr;
  Pix* mask = pixInvert(nullptr, pix);
  Pix* inside = pixCreateTemplate(pix);
  // The one-pixel border is the seed, and the fill spreads from it through the background only.
  // After the inversion, inside holds everything the outer background cannot reach: the ring and
  // what it surrounds.
  pixSetOrClearBorder(inside, 1, 1, 1, 1, PIX_SET);
  pixSeedfillBinary(inside, inside, mask, 4);
  pixInvert(inside, inside);
  pixDestroy(&mask);
  // Counts the 8-connected pieces of page ink within the region and hands over the masked image,
  // which the caller must keep or destroy.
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
    // The count rises while the ring breaks into pieces and drops once they vanish. With counts 1,
    // 8, 7, 7 the first two rounds set a new maximum, the third becomes best and the fourth, no
    // lower, ends the search. The first round only sets the baseline, so it can never be the
    // result.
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

// Flips light text on dark boxes to dark on light in a copy, leaving binary as it was. Returns
// null when nothing was flipped. Both count and mask are optional; a returned image or mask
// belongs to the caller.
Pix* InvertDarkTextBoxes(Pix* binary, int* count, Pix** mask) {
  if (count != nullptr) *count = 0;
  if (mask != nullptr) *mask = nullptr;
  if (binary == nullptr || pixGetDepth(binary) != 1) return nullptr;
  l_int32 changed = 0;
  Pix* large = pixSelectBySize(binary, kMinDarkBoxWidth, kMinDarkBoxHeight, 8, L_SELECT_IF_BOTH,
                               L_SELECT_IF_GTE, &changed);
  if (large == nullptr) return nullptr;
  Pixa* parts = nullptr;
  Boxa* boxes = pixConnComp(large, &parts, 8);
  pixDestroy(&large);
  Pix* result = nullptr;
  int flipped = 0;
  const int n = parts != nullptr ? pixaGetCount(parts) : 0;
  for (int i = 0; i < n; ++i) {
    Pix* part = pixaGetPix(parts, i, L_CLONE);
    l_int32 x = 0, y = 0, w = 0, h = 0;
    boxaGetBoxGeometry(boxes, i, &x, &y, &w, &h);
    // The fill uses 4-connected background to go with 8-connected ink. A light letter that touches
    // the outside of the box is reached by the fill and does not count as a hole.
    Pix* holes = pixHolesByFilling(part, 4);
    l_int32 ink = 0, area = 0, hole_area = 0;
    pixCountPixels(part, &ink, nullptr);
    int letters = 0;
    // These starting values lie at the opposite ends, so the first accepted hole sets both.
    int letters_left = w, letters_right = 0;
    if (holes != nullptr) {
      pixCountPixels(holes, &hole_area, nullptr);
      Boxa* hole_boxes = pixConnCompBB(holes, 4);
      const int holes_found = hole_boxes != nullptr ? boxaGetCount(hole_boxes) : 0;
      for (int j = 0; j < holes_found; ++j) {
        l_int32 hx = 0, hy = 0, hw = 0, hh = 0;
        boxaGetBoxGeometry(hole_boxes, j, &hx, &hy, &hw, &hh);
        // The hole must be lower than four fifths of the box: in a box 40 tall, holes of 6 to 31
        // rows count and one of 32 does not. This keeps out openings nearly as tall as the box,
        // such as the inside of a frame.
        if (hh >= kMinHoleHeight && 5 * hh < 4 * h) {
          ++letters;
          letters_left = std::min(letters_left, hx);
          letters_right = std::max(letters_right, hx + hw);
        }
      }
      boxaDestroy(&hole_boxes);
    }
    area = ink + hole_area;
    const double box_area = static_cast<double>(w) * h;
    // A box of 200 by 40 has 8000 pixels. With 6000 of ink and 1200 of holes the area is 7200,
    // above the 6800 needed; the ink exceeds 2880 and the holes lie between 144 and 4320. Four
    // letters then suffice, while two or three must span at least 70 columns.
    const bool text_box = area >= kMinDarkBoxFill * box_area && ink >= kMinDarkBoxInk * area &&
                          (letters >= kMinLetterHoles ||
                           (letters >= kMinLabelHoles &&
                            letters_right - letters_left >= kMinLabelSpan * w)) &&
                          hole_area >= kMinHoleArea * area &&
                          hole_area <= kMaxHoleArea * area;
    if (text_box) {
      if (result == nullptr) result = pixCopy(nullptr, binary);
      // The box's ink and everything it encloses change places.
      Pix* body = pixOr(nullptr, part, holes);
      // The exclusive or flips only pixels under body. The dark middle of a light o is a separate
      // component, but it lies within a hole of this part, so it turns light along with the rest.
      pixRasterop(result, x, y, w, h, PIX_SRC ^ PIX_DST, body, 0, 0);
      if (mask != nullptr) {
        if (*mask == nullptr) *mask = pixCreateTemplate(binary);
        if (*mask != nullptr) pixRasterop(*mask, x, y, w, h, PIX_SRC | PIX_DST, body, 0, 0);
      }
      pixDestroy(&body);
      ++flipped;
    }
    pixDestroy(&holes);
    pixDestroy(&part);
  }
  boxaDestroy(&boxes);
  pixaDestroy(&parts);
  if (count != nullptr) *count = flipped;
  return result;
}

// Makes the binary page ready for layout, cutting head lines where a strategy asks for it.
// PrepareForRecognition later relies on the unsplit page kept in the splitter.
void Vellacore::PrepareForLayout() {
  LayoutParamsScope layout_scope(&layout_params());
  // Each sub-language sees the same binary page.
  for (int i = 0; i < num_sub_langs(); ++i) {
    Pix* binary = pix_binary();
    get_sub_lang(i)->set_pix_binary(binary != nullptr ? pixClone(binary) : nullptr);
  }
  // The highest strategy among this engine and its sub-languages applies to the whole page.
  int strategy = engine_params().pageseg_devanagari_split_strategy;
  for (int i = 0; i < num_sub_langs(); ++i) {
    strategy =
        std::max<int>(strategy, get_sub_lang(i)->engine_params().pageseg_devanagari_split_strategy);
  }
  if (splitter_ == nullptr) splitter_ = std::make_shared<ShiroRekhaSplitter>();
  splitter_->Clear();
  // The splitter keeps the unsplit page (also when nothing is cut) for recognition.
  if (pix_binary() != nullptr && splitter_->Split(pix_binary(), strategy)) {
    // The splitter keeps its own reference to the split image, so the engine gets a clone.
    set_pix_binary(pixClone(splitter_->split_pix()));
  }
}

// Undoes the split made for layout and gives the words blobs that match the recognition strategy.
// The engine ends up with the unsplit page; a split image made here serves only to refresh the
// blobs.
void Vellacore::PrepareForRecognition(BLOCK_LIST* blocks, Vellacore* osd_engine,
                                      OsdResult* osd_result) {
  (void)osd_engine;
  (void)osd_result;
  LayoutParamsScope layout_scope(&layout_params());
  int layout_strategy = engine_params().pageseg_devanagari_split_strategy;
  int ocr_strategy = engine_params().ocr_devanagari_split_strategy;
  for (int i = 0; i < num_sub_langs(); ++i) {
    layout_strategy = std::max<int>(
        layout_strategy, get_sub_lang(i)->engine_params().pageseg_devanagari_split_strategy);
    ocr_strategy =
        std::max<int>(ocr_strategy, get_sub_lang(i)->engine_params().ocr_devanagari_split_strategy);
  }
  Pix* unsplit = splitter_ != nullptr ? splitter_->orig_pix() : nullptr;
  if (unsplit == nullptr) unsplit = pix_binary();
  if (unsplit != nullptr && (layout_strategy > 0 || ocr_strategy > 0)) {
    // The engine takes over this reference further down, and the splitter drops its own at the
    // end, so a clone is needed.
    unsplit = pixClone(unsplit);
    ShiroRekhaSplitter for_recognition;
    const bool split = for_recognition.Split(unsplit, ocr_strategy, blocks);
    // Words made on one image take the blobs of the image recognition reads.
    if (layout_strategy != ocr_strategy) {
      RefreshWordBlobs(split ? for_recognition.split_pix() : unsplit, blocks);
    }
    set_pix_binary(unsplit);  // the unsplit page again (owned by the engine)
  }
  // Cleared last, because the unsplit page above may come from this splitter.
  if (splitter_ != nullptr) splitter_->Clear();
}

namespace {

// After layout on a page turned upright: the images turned back and the blocks expressed in the
// page's own frame (width x height), for recognition and the results.
void TurnPageBack(Vellacore* engine, int width, int height, BLOCK_LIST* blocks) {
  const int orientation = engine->layout_page_turn();
  if (orientation == 0) return;
  // Reset before the work, so a second call does nothing.
  engine->set_layout_page_turn(0);
  // Turning back needs as much memory as turning did; should it fail, recognition would read
  // the upright images through blocks of the page's frame.
  if (!TurnPageImages(engine, orientation, true)) {
    tprintf("Cannot turn the page images back; the page is not read\n");
    blocks->clear();
    return;
  }
  TurnBlocksToPage(orientation, width, height, blocks);
  // Sub-languages read the same binary page.
  for (int i = 0; i < engine->num_sub_langs(); ++i) {
    Pix* binary = engine->pix_binary();
    engine->get_sub_lang(i)->set_pix_binary(binary != nullptr ? pixClone(binary) : nullptr);
  }
}

}  // namespace

// Runs one page from binary image to blocks with rows and words. Returns -1 on failure, 0 for an
// empty page, and otherwise the result of automatic layout, or 0 in modes without it.
// PrepareForLayout belongs before it and PrepareForRecognition after it.
int Vellacore::SegmentPageLayout(const char* input_file, BLOCK_LIST* blocks, Vellacore* osd_engine,
                                 OsdResult* osd_result) {
  ASSERT_HOST(pix_binary() != nullptr);
  LayoutParamsScope layout_scope(&layout_params());
  EngineParams& params = engine_params();
  set_layout_page_turn(0);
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
    // A dot counts as an extension only after the last slash: dir/scan.tif becomes dir/scan, while
    // dir.v2/scan stays whole.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.resize(dot);
    // The result is not needed: without a zone file the block list stays as it was, and an empty
    // list gets a whole-page block below.
    ReadZoneFile(name, width, height, blocks);
  }
  if (mode != PSM_SINGLE_LINE && mode != PSM_SINGLE_WORD && mode != PSM_CIRCLE_WORD &&
      mode != PSM_SINGLE_CHAR && mode != PSM_RAW_LINE && mode != PSM_OSD_ONLY) {
    int boxes = 0;
    Pix* flipped_mask = nullptr;
    // Done before layout, so that line removal and blob finding see this text as dark on light.
    Pix* flipped = InvertDarkTextBoxes(pix_binary(), &boxes, &flipped_mask);
    if (flipped != nullptr) {
      if (textord_debug_tabfind) tprintf("Inverted %d dark text boxes\n", boxes);
      set_pix_binary(flipped);
    }
    set_pix_flipped(flipped_mask);
  }
  if (blocks->empty()) {
    BLOCK* block =
        new BLOCK("", true, 0, 0, 0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height));
    block->set_right_to_left(right_to_left());
    BLOCK_IT it(blocks);
    it.add_to_end(block);
  } else {
    // Blocks from a zone file or from the caller fix the regions, so the requested mode gives way.
    mode = PSM_BLOCK;
  }
  TO_BLOCK_LIST to_blocks;
  BLOBNBOX_LIST diacritic_blobs;
  int auto_result = 0;
  if (PSM_AUTOMATIC_LAYOUT(mode)) {
    // A layout function set on the engine takes the place of the built-in one.
    AutomaticLayoutFunction layout =
        automatic_layout() != nullptr ? automatic_layout() : &AutomaticLayout;
    auto_result = layout(this, mode, blocks, &to_blocks,
                         params.enable_noise_removal ? &diacritic_blobs : nullptr, osd_engine,
                         osd_result);
    // No turning back is needed here, since AutomaticLayout does not turn the page in this mode.
    if (mode == PSM_OSD_ONLY) return auto_result;
    if (auto_result < 0) {
      TurnPageBack(this, width, height, blocks);
      return -1;
    }
  } else {
    // The vector (1, 0) is no rotation, and it replaces values left from an earlier page.
    set_deskew(FPOINT(1.0f, 0.0f));
    set_reskew(FPOINT(1.0f, 0.0f));
    if (mode == PSM_CIRCLE_WORD) {
      Pix* inside = RemoveEnclosingRing(pix_binary());
      if (inside != nullptr) set_pix_binary(inside);
    }
  }
  if (blocks->empty()) {
    TurnPageBack(this, width, height, blocks);
    if (textord_debug_tabfind) tprintf("Empty page\n");
    return 0;
  }
  // Rows and words are found on the page as automatic layout left it (turned upright or not).
  const int layout_width = pixGetWidth(pix_binary());
  // A page of 600 by 800 turned by a quarter is 800 by 600 here, while width and height keep the
  // original size for TurnPageBack.
  const int layout_height = pixGetHeight(pix_binary());
  LayoutEngine layout(params);
  layout.set_use_cjk_fp_model(params.textord_use_cjk_fp_model);
  const bool use_box_bottoms =
      params.pageseg_devanagari_split_strategy != 0 || params.textord_use_cjk_fp_model;
  float gradient = 0.0f;
  const bool laid_out =
      layout.LayoutTextPage(static_cast<PageSegMode>(mode), reskew(), layout_width, layout_height,
                            pix_binary(), pix_thresholds(), pix_grey(), use_box_bottoms,
                            &diacritic_blobs, blocks, &to_blocks, &gradient);
  // These entries point to the blocks, so they go before TurnPageBack, which may clear the block
  // list.
  to_blocks.clear();
  TurnPageBack(this, width, height, blocks);
  // Checked only after turning back, so a failure also leaves the engine with its images in the
  // page's own orientation.
  if (!laid_out) return -1;
  set_gradient(gradient);
  return auto_result;
}

}  // namespace vellacore
