// trainsample.h: character samples learned from box files for the classifier's trainer — the
// character-normalised features of each boxed character with its text and font — and the
// sample file (output base + ".tr") they are written to.
//
// Defines:
//   TrainingSample      one boxed character: text, font, page box, features and normalisation
//   TrainingSampleSet   samples gathered over a document; written and read as one stream
//   MakeTrainingSample  the sample of a normalised piece
//   TrainingSamplePath  output base -> sample file name
//
// Notes:
//   (1) Texts and font names are stored as strings, so a file can be read against any
//       character set and font table (the trainer maps them to its own ids).
//   (2) File layout (TFile stream, writer's byte order): the text "vellacore-tr", uint32
//       version (1), uint32 sample count, then per sample: text, font name, int32 page,
//       int16 left, bottom, right, top, uint8 in_line, four floats (the character-normalisation
//       parameters y, length, ry, rx), int32 outline length, int16 width, uint8 bottom and top
//       (the normalised piece's geometry), uint32 feature count and per feature uint8 X, Y,
//       Theta.
//   (3) Reading refuses a file with another signature or version, a count larger than the
//       data can hold, or a truncated sample; nothing is kept from a refused file.
#pragma once

#include <string>
#include <vector>

#include "ccstruct/rect.h"
#include "classify/intfx.h"
#include "classify/intproto.h"

namespace vellacore {

class PolygonBlob;
class TFile;

struct TrainingSample {
  std::string text;  // the character's box text
  std::string font;  // the font it was learned for
  int page = 0;
  TBOX box;             // in page coordinates
  bool in_line = true;  // read as part of a line of text (not alone)
  CharNormParams cn;
  int outline_length = 0;  // geometry of the normalised piece, as in BlobSample
  int width = 0;
  int bottom = 0;
  int top = 0;
  std::vector<IntFeature> features;  // character-normalised

  // The sample as the static classifier takes it.
  BlobSample AsBlobSample() const;

  bool Serialize(TFile* fp) const;
  bool DeSerialize(TFile* fp);
};

class TrainingSampleSet {
 public:
  void Add(TrainingSample sample) { samples_.push_back(std::move(sample)); }
  void Clear() { samples_.clear(); }
  size_t size() const { return samples_.size(); }
  const std::vector<TrainingSample>& samples() const { return samples_; }

  bool Serialize(TFile* fp) const;
  bool DeSerialize(TFile* fp);
  // Writes the whole set to path; false when the file cannot be written.
  bool SaveToFile(const std::string& path) const;
  // Replaces the set by the file's samples; false (set left empty) with a message.
  bool LoadFromFile(const std::string& path);

 private:
  std::vector<TrainingSample> samples_;
};

// The sample of piece (in the baseline-normalised frame); false when it has no feature.
bool MakeTrainingSample(const PolygonBlob& piece, const std::string& text, const std::string& font,
                        int page, TrainingSample* sample);

std::string TrainingSamplePath(const std::string& output_base);

}  // namespace vellacore
