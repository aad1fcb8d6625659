// Vertical extents and widths of characters in the word-normalised frame (baseline at 64,
// x-height 128 above it), measured on rendered lines read through the engine's own layout
// analysis and word normalisation, and written into a character set's top/bottom ranges and
// width statistics.
//
// Defines:
//   CharExtent          one measured rendering of a character
//   CharExtentReader    reads the middle word of a line image and measures it
//   CharExtentTable     collects the measurements per class and writes them into a set
#pragma once

#include <memory>
#include <string>
#include <vector>

struct Pix;

namespace vellacore {

class UnicharSet;
class VellBaseAPI;

struct CharExtent {
  int bottom = 0;  // lowest point of the character's blobs, clipped to 0..255
  int top = 0;     // highest point, clipped to 0..255
  int width = 0;   // width of the character's blobs
};

class CharExtentReader {
 public:
  // datadir holds lang's traineddata (only layout is used, so the neural model is enough).
  CharExtentReader(const std::string& datadir, const std::string& lang);
  ~CharExtentReader();
  bool ok() const { return ok_; }
  // The extent of the middle word of a line of exactly three words (rendered as
  // "Hxdp c Hxdp", so that layout finds the line's baseline and x-height as in running
  // text); false when layout does not find three words or the middle one has no blob.
  bool ReadLine(Pix* image, int dpi, CharExtent* extent);

 private:
  std::unique_ptr<VellBaseAPI> api_;
  bool ok_ = false;
};

class CharExtentTable {
 public:
  // trim: the share of measurements at each end that the ranges leave out (a few fonts
  // with odd metrics or a bad line fit must not widen a range to everything); pad: what the
  // ranges are then widened by at each end, for faces and scans beyond the rendered ones.
  explicit CharExtentTable(int num_classes, double trim = 0.02, int pad = 0);
  void Add(int class_id, const CharExtent& extent);
  int Count(int class_id) const;
  // Writes the ranges and the width mean and deviation of every class with at least
  // min_count measurements into charset (whose ids the classes are), then reruns the
  // set's post-load setup so that top_bottom_useful() and has_x_height() follow the
  // ranges. Returns the number of classes written.
  int Apply(UnicharSet* charset, int min_count = 3) const;

 private:
  double trim_;
  int pad_;
  std::vector<std::vector<CharExtent>> extents_;
};

}  // namespace vellacore
