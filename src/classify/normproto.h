// Character-normalisation prototypes ("normproto") and expected feature counts ("pffmtable").
//
// Defines:
//   ParamDesc, NormProto, NormProtos   the per-class four-dimensional prototypes
//   ReadNormProtos / WriteNormProtos   the text component
//   ReadFeatureCounts / WriteFeatureCounts   the pffmtable component
//
// Notes:
//   (1) Variances below kMinNormVariance (and non-finite ones) are raised to it on reading,
//       so no prototype gets an infinite or meaningless weight.
//   (2) Numbers are read and written in the classic locale; floats are written with nine
//       significant digits, so a file written from what was read reads back identically.
//   (3) Characters unknown to the character set are reported and skipped; a parameter line
//       that cannot be read, or a pffmtable line naming an unknown character, refuses the
//       component.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vellacore {

class TFile;
class UnicharSet;

constexpr int kMaxSampleSize = 65535;
constexpr float kMinNormVariance = 1e-4f;
constexpr int kDefaultExpectedFeatures = 1000;

struct ParamDesc {
  bool circular = false;
  bool non_essential = false;
  float min = 0.0f;
  float max = 0.0f;
  float range = 0.0f;
  float half_range = 0.0f;
  float mid_range = 0.0f;
};

enum ProtoStyle { PROTO_SPHERICAL, PROTO_ELLIPTICAL, PROTO_AUTOMATIC };

struct NormProto {
  bool significant = true;
  ProtoStyle style = PROTO_ELLIPTICAL;
  int samples = 0;
  std::vector<float> mean;
  std::vector<float> variance;  // one entry for spherical prototypes
  std::vector<float> weight;    // 1 / variance per dimension
  std::vector<float> magnitude;
  float total_magnitude = 1.0f;
  float log_magnitude = 0.0f;

  // Floors the variances and computes weight and magnitudes for sample_size dimensions.
  void Finish(int sample_size);
};

struct NormProtos {
  int sample_size = 0;
  std::vector<ParamDesc> params;
  std::vector<std::vector<NormProto>> protos;  // indexed by character id
};

// charset may not be null. False with a message naming normproto when malformed.
bool ReadNormProtos(TFile* fp, const UnicharSet& charset, NormProtos* protos);
void WriteNormProtos(const NormProtos& protos, const UnicharSet& charset, std::string* text);

// shape_counts is filled only when with_shapes (a shape table was loaded); static_counts gets
// one entry per character (1000 unless listed). False with a message when malformed.
bool ReadFeatureCounts(TFile* fp, const UnicharSet& charset, bool with_shapes,
                       std::vector<uint16_t>* shape_counts, std::vector<uint16_t>* static_counts);
void WriteFeatureCounts(const std::vector<uint16_t>* shape_counts,
                        const std::vector<uint16_t>& static_counts, const UnicharSet& charset,
                        std::vector<char>* data);

}  // namespace vellacore
