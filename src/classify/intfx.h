// Feature extraction for the legacy classifier: small oriented line pieces of a normalised
// character piece, and the piece's size and position statistics.
//
// Defines:
//   FeatureStats          per-piece summary (outline length, centroid, spreads, counts, box)
//   CharNormParams        the four character-normalisation parameters of a piece
//   BlobSample            what the static classifier gets for one piece
//   ExtractIntFeatures    baseline-normalised and character-normalised features of a piece
//   MakeBlobSample        the sample of a piece (false when it has no features)
//   DirectionOf           the 8-bit direction of a vector
//
// Notes:
//   (1) The piece arrives in the baseline-normalised frame (baseline at y = 64, x-height 128).
//       Character-normalised features are centred on the piece's centroid and scaled by its
//       spreads so that the second moments become 51.2 units; both kinds are clipped to the
//       0..255 box.
//   (2) Features are laid along the piece's polygon; one feature per 12.8 units of segment.
#pragma once

#include <cstdint>
#include <vector>

#include "ccstruct/rect.h"
#include "classify/intproto.h"

namespace vellacore {

class PolygonBlob;

constexpr double kStandardFeatureLength = 12.8;
constexpr double kCharNormScale = 51.2;

struct FeatureStats {
  int32_t length = 0;
  int16_t xmean = 0;
  int16_t ymean = 0;
  int16_t ry = 0;  // vertical spread
  int16_t rx = 0;  // horizontal spread
  int16_t num_bl = 0;
  int16_t num_cn = 0;
  int16_t width = 0;
  uint8_t bottom = 0;
  uint8_t top = 0;
};

struct CharNormParams {
  float y = 0.0f;       // (mean y - 64) / 256
  float length = 0.0f;  // length / 2560
  float ry = 0.0f;      // vertical spread / 256
  float rx = 0.0f;      // horizontal spread / 256
};
CharNormParams CharNormParamsFrom(const FeatureStats& stats);

struct BlobSample {
  std::vector<IntFeature> features;  // character-normalised
  int outline_length = 0;
  TBOX bounding_box;  // in image coordinates
  int bottom = 0;
  int top = 0;
  int width = 0;
  CharNormParams cn;
};

uint8_t DirectionOf(double dx, double dy);

// False when the piece has no outline. Either feature list may be null.
bool ExtractIntFeatures(const PolygonBlob& blob, std::vector<IntFeature>* bl_features,
                        std::vector<IntFeature>* cn_features, FeatureStats* stats);
// False when the piece has no character-normalised feature.
bool MakeBlobSample(const PolygonBlob& blob, BlobSample* sample, FeatureStats* stats,
                    std::vector<IntFeature>* bl_features);

}  // namespace vellacore
