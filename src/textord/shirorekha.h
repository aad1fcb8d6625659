// Head-line splitting: scripts such as Devanagari join the letters of a word by a head line
// (shirorekha) drawn along their tops, so a whole word is one connected component. The
// splitter cuts that line between the letters so that layout and recognition see characters.
//
// Defines:
//   ShiroRekhaStrategy   0 none, 1 minimal (only components that are clearly several
//                        characters, cut only between substantial pieces), 2 maximal (every
//                        component with a head line, at every gap below it).
//   ShiroRekhaSplitter   keeps the original binary page and the split copy; Split() finds the
//                        head line of each component and clears it in the columns where no ink
//                        hangs below it between two pieces of the component.
//   HeadLine, FindHeadLine  the head line of one component mask (exposed for tests).
//   RefreshWordBlobs     hands the blobs of a (split) image to the words already found.
//
// Notes:
//   (1) Images are Leptonica 1 bpp, 1 = ink, top-down image coordinates (x right, y down).
//       Block regions given for recognition are in page coordinates (origin bottom-left,
//       y up) and are turned into image rectangles with the page height.
//   (2) The splitter holds its own references (clones) to both images; orig_pix() and
//       split_pix() are borrowed. split_pix() is null until a Split() changed something.
#ifndef VELLACORE_TEXTORD_SHIROREKHA_H
#define VELLACORE_TEXTORD_SHIROREKHA_H

#include <cstdint>
#include <vector>

#include "ccstruct/ocrblock.h"

struct Pix;

namespace vellacore {

enum ShiroRekhaStrategy {
  SHIROREKHA_NO_SPLIT = 0,
  SHIROREKHA_MINIMAL_SPLIT = 1,
  SHIROREKHA_MAXIMAL_SPLIT = 2,
};

// The head line of a component: a band of rows [top, bottom] (mask rows, 0 = top of the
// component) whose ink runs over the columns [left, right] of the mask.
struct HeadLine {
  bool found = false;
  int top = 0;
  int bottom = 0;
  int left = 0;
  int right = 0;
};

// Finds the head line of a component mask (width x height, row-major, 1 = ink): the row with
// the longest run of ink in the top 40%, widened to the rows whose run is nearly as long;
// it must be long, thin, sharp-edged and flat along its top, with little ink above it
// (letters hang below it, only vowel signs rise above it), which rounded Latin letter tops
// and the bars of Latin capitals are not.
HeadLine FindHeadLine(const std::vector<uint8_t>& mask, int width, int height);

class ShiroRekhaSplitter {
 public:
  ShiroRekhaSplitter() = default;
  ~ShiroRekhaSplitter();
  ShiroRekhaSplitter(const ShiroRekhaSplitter&) = delete;
  ShiroRekhaSplitter& operator=(const ShiroRekhaSplitter&) = delete;

  // Splits the components of orig (1 bpp; the splitter keeps a clone) with the strategy.
  // With regions (recognition), only components whose centre lies in one of the blocks'
  // boxes are split. Returns true when some head line was cut; then split_pix() holds the
  // split page. A strategy of 0, an image that is not 1 bpp, or nothing to cut gives false
  // and no split image (a wrong depth or strategy is reported through tprintf).
  bool Split(Pix* orig, int strategy, const BLOCK_LIST* regions = nullptr);

  Pix* orig_pix() const { return orig_pix_; }
  Pix* split_pix() const { return split_pix_; }
  // Number of head-line cuts made by the last Split().
  int cut_count() const { return cut_count_; }

  // Releases both images.
  void Clear();

 private:
  Pix* orig_pix_ = nullptr;
  Pix* split_pix_ = nullptr;
  int cut_count_ = 0;
};

// Gives the words of blocks the blobs of image (a page-sized 1 bpp image, e.g. the page split
// for recognition): each word of an unrotated block takes, in place of its blobs, the blobs of
// image whose box centre lies in the word's box; a word that finds none keeps its own, and
// blobs that no word takes are dropped. Returns the number of words refreshed.
int RefreshWordBlobs(Pix* image, BLOCK_LIST* blocks);

}  // namespace vellacore

#endif  // VELLACORE_TEXTORD_SHIROREKHA_H
