// Training of the legacy character classifier: samples of single characters, clustered into
// integer templates, norm prototypes, expected feature counts and a shape table.
//
// Defines:
//   LegacySample           the features of one rendered character
//   SampleExtractor        turns an image of one character into a sample through the engine's
//                          own layout analysis and word normalisation (as at recognition)
//   LegacyTrainerOptions   clustering settings
//   LegacyModel            the trained tables
//   TrainLegacyModel       samples -> tables
//   WriteLegacyComponents  PREFIX.inttemp, .shapetable, .pffmtable, .normproto
//   AppendTrainingFileSamples  the samples of a box-training file (.tr) as LegacySamples
//
// Clustering, per class:
//   (1) k-means (k-means++ start, fixed seed) of all character-normalised features in
//       (x, y, direction) with the direction on its circle; each cluster becomes a short line
//       prototype through its centre, along its mean direction, whose length is the number of
//       features a sample puts into it on average.
//   (2) Each font's configuration holds the prototypes that at least a share of its samples
//       use; fonts whose configurations are alike are merged (Jaccard similarity) until at
//       most kMaxTrainedConfigs remain. A configuration names one shape (the character with
//       the fonts of the group), so the shape table carries the fonts.
//   (3) The class pruner takes, per 24-bucket cell, the share of the class's samples with a
//       feature there (neighbouring cells at half weight), as weights 1 to 3.
//   (4) Norm prototypes are elliptical prototypes of the four character-normalisation
//       parameters: one from the characters read alone (where the engine takes the piece
//       itself as the line) and one from the characters read inside lines; expected feature
//       counts are a low quantile of the samples' counts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "classify/intfx.h"
#include "classify/intproto.h"
#include "classify/normproto.h"
#include "classify/shapetable.h"

struct Pix;

namespace vellacore {

class UnicharSet;
class VellBaseAPI;

struct LegacySample {
  int class_id = 0;
  int font_id = 0;
  bool in_line = false;  // read inside a line of text (else alone, as one character)
  std::vector<IntFeature> features;
  CharNormParams cn;
};

class SampleExtractor {
 public:
  // datadir holds lang's traineddata (its neural model is enough: only layout is used).
  SampleExtractor(const std::string& datadir, const std::string& lang);
  ~SampleExtractor();
  bool ok() const { return ok_; }
  // The sample of the one character on image (all its blobs joined), normalised as single
  // character mode does with the resolution known and text of point_size points (the size it
  // was drawn at); false when the engine finds no blob or no feature.
  bool Extract(Pix* image, int dpi, double point_size, LegacySample* sample);
  // The sample of the middle word of a line of three words ("Hxdp c Hxdp"), read as a line,
  // so that the character is normalised by the line's baseline and x-height.
  bool ExtractFromLine(Pix* image, int dpi, LegacySample* sample);

 private:
  std::unique_ptr<VellBaseAPI> api_;
  bool ok_ = false;
};

struct LegacyTrainerOptions {
  int max_protos = 250;             // per class
  double protos_per_feature = 2.0;  // k = this x the mean feature count (capped)
  double config_share = 0.35;       // share of a font's samples that must use a prototype
  int max_configs = 32;
  int kmeans_iterations = 12;
  // Class-pruner weights 3, 2 and 1 from these shares of a class's samples touching a cell.
  double cp_shares[3] = {0.05, 0.01, 0.002};
  // Shares within one configuration (the largest wins) raise a cell's weight up to this one
  // (0: the shares over all the class's samples alone).
  int cp_config_cap = 0;
  uint64_t seed = 1;
  int threads = 1;
  // Norm prototypes of face groups of each character alone, after its two (0: none).
  int lone_clusters = 0;
};

struct LegacyModel {
  IntTemplates templates;
  FontInfoTable fonts;
  FontSetTable font_sets;
  ShapeTable shapes;
  std::vector<uint16_t> shape_counts;
  std::vector<uint16_t> static_counts;
  NormProtos norm_protos;
  // Summary for the model card.
  int classes_trained = 0;
  int total_protos = 0;
  int total_configs = 0;
};

// fonts: the font table (ids as in the samples). Classes without samples stay empty.
void TrainLegacyModel(const std::vector<LegacySample>& samples, const UnicharSet& charset,
                      const FontInfoTable& fonts, const LegacyTrainerOptions& options,
                      LegacyModel* model);
bool WriteLegacyComponents(const LegacyModel& model, const UnicharSet& charset,
                           const std::string& prefix);

// Appends the samples of a box-training file to samples: texts become charset ids (texts the
// set lacks are passed over and counted in *skipped), font names become ids of fonts (a name
// not yet in the table is appended without properties). False when the file is unreadable.
bool AppendTrainingFileSamples(const std::string& path, const UnicharSet& charset,
                               FontInfoTable* fonts, std::vector<LegacySample>* samples,
                               int* skipped);

}  // namespace vellacore
