// trainsample.cpp: box-training samples and their file (see trainsample.h).
#include "classify/trainsample.h"

#include <cstdint>

#include "ccstruct/blobs.h"
#include "ccutil/serialis.h"
#include "ccutil/tprintf.h"

namespace vellacore {

namespace {

// Stores boxed character samples in a binary stream and reads them back for training.
// MakeTrainingSample fills a sample from a normalised piece, the set writes a signature, version
// and count ahead of its samples, and AsBlobSample turns a stored sample back into the
// classifier's input. The two directions of each Serialize pair must list the same fields in the
// same order and widths, since the stream carries no field names.
const char kSignature[] = "vellacore-tr";
// Must change together with the layout, because readers accept only an equal version.
constexpr uint32_t kVersion = 1;
// Bytes of a sample with empty texts and no feature.
constexpr size_t kMinSampleBytes = 4 + 4 + 4 + 4 * 2 + 1 + 4 * 4 + 4 + 2 + 2 + 4;

}  // namespace

bool TrainingSample::Serialize(TFile* fp) const {
  // Members are copied into fixed-width locals first, so the stored size does not depend on the
  // width of int. Bottom and top are kept as single bytes and must therefore lie in 0 to 255.
  const int32_t page32 = page;
  const int16_t edges[4] = {box.left(), box.bottom(), box.right(), box.top()};
  const uint8_t line = in_line ? 1 : 0;
  const float params[4] = {cn.y, cn.length, cn.ry, cn.rx};
  const int32_t length32 = outline_length;
  const int16_t width16 = static_cast<int16_t>(width);
  const uint8_t vertical[2] = {static_cast<uint8_t>(bottom), static_cast<uint8_t>(top)};
  const uint32_t count = static_cast<uint32_t>(features.size());
  if (!fp->Serialize(text) || !fp->Serialize(font) || !fp->Serialize(&page32) ||
      !fp->Serialize(edges, 4) || !fp->Serialize(&line) || !fp->Serialize(params, 4) ||
      !fp->Serialize(&length32) || !fp->Serialize(&width16) || !fp->Serialize(vertical, 2) ||
      !fp->Serialize(&count)) {
    return false;
  }
  for (const IntFeature& f : features) {
    const uint8_t xyt[3] = {f.X, f.Y, f.Theta};
    if (!fp->Serialize(xyt, 3)) return false;
  }
  return true;
}

bool TrainingSample::DeSerialize(TFile* fp) {
  int32_t page32 = 0;
  int16_t edges[4] = {};
  uint8_t line = 0;
  float params[4] = {};
  int32_t length32 = 0;
  int16_t width16 = 0;
  uint8_t vertical[2] = {};
  uint32_t count = 0;
  // Text and font are read straight into the members, the rest into locals, so a failed read can
  // leave a half-changed sample that must not be used.
  if (!fp->DeSerialize(&text) || !fp->DeSerialize(&font) || !fp->DeSerialize(&page32) ||
      !fp->DeSerialize(edges, 4) || !fp->DeSerialize(&line) || !fp->DeSerialize(params, 4) ||
      !fp->DeSerialize(&length32) || !fp->DeSerialize(&width16) || !fp->DeSerialize(vertical, 2) ||
      !fp->DeSerialize(&count)) {
    return false;
  }
  // A feature takes three bytes, so 30 bytes left allow at most 10. This has to come before the
  // assign that allocates them.
  if (count > fp->BytesLeft() / 3) return false;
  page = page32;
  box = TBOX(edges[0], edges[1], edges[2], edges[3]);
  in_line = line != 0;
  cn.y = params[0];
  cn.length = params[1];
  cn.ry = params[2];
  cn.rx = params[3];
  outline_length = length32;
  width = width16;
  bottom = vertical[0];
  top = vertical[1];
  features.assign(count, IntFeature());
  for (IntFeature& f : features) {
    uint8_t xyt[3] = {};
    if (!fp->DeSerialize(xyt, 3)) return false;
    f.X = xyt[0];
    f.Y = xyt[1];
    f.Theta = xyt[2];
  }
  return true;
}

bool TrainingSampleSet::Serialize(TFile* fp) const {
  const uint32_t version = kVersion;
  const uint32_t count = static_cast<uint32_t>(samples_.size());
  if (!fp->Serialize(std::string(kSignature)) || !fp->Serialize(&version) ||
      !fp->Serialize(&count)) {
    return false;
  }
  for (const TrainingSample& sample : samples_) {
    if (!sample.Serialize(fp)) return false;
  }
  return true;
}

bool TrainingSampleSet::DeSerialize(TFile* fp) {
  samples_.clear();
  std::string signature;
  uint32_t version = 0;
  uint32_t count = 0;
  // The signature is compared before anything else is read. The smallest sample takes 49 bytes, so
  // 4900 bytes left allow a count of at most 100.
  if (!fp->DeSerialize(&signature) || signature != kSignature || !fp->DeSerialize(&version) ||
      version != kVersion || !fp->DeSerialize(&count) ||
      count > fp->BytesLeft() / kMinSampleBytes) {
    return false;
  }
  // Samples are gathered in a local vector and moved into the set only when all of them have been
  // read, so a truncated stream leaves the set empty.
  std::vector<TrainingSample> samples(count);
  for (TrainingSample& sample : samples) {
    if (!sample.DeSerialize(fp)) return false;
  }
  samples_ = std::move(samples);
  return true;
}

bool TrainingSampleSet::SaveToFile(const std::string& path) const {
  TFile fp;
  fp.OpenWrite(nullptr);
  // CloseWrite runs only after the whole set was serialised, so a failed serialisation never
  // reaches path.
  return Serialize(&fp) && fp.CloseWrite(path);
}

bool TrainingSampleSet::LoadFromFile(const std::string& path) {
  // Cleared here as well as in DeSerialize, because a file that cannot be opened returns before
  // DeSerialize runs.
  samples_.clear();
  TFile fp;
  if (!fp.OpenFile(path)) {
    tprintf("Cannot read training samples from %s\n", path.c_str());
    return false;
  }
  if (!DeSerialize(&fp)) {
    tprintf("%s is not a readable training-sample file\n", path.c_str());
    return false;
  }
  return true;
}

bool MakeTrainingSample(const PolygonBlob& piece, const std::string& text, const std::string& font,
                        int page, TrainingSample* sample) {
  BlobSample blob_sample;
  FeatureStats stats;
  // On failure the function returns before it touches sample, so the caller's object stays as it
  // was.
  if (!MakeBlobSample(piece, &blob_sample, &stats, nullptr)) return false;
  sample->text = text;
  sample->font = font;
  sample->page = page;
  sample->box = blob_sample.bounding_box;
  sample->in_line = true;
  sample->cn = blob_sample.cn;
  sample->outline_length = blob_sample.outline_length;
  sample->width = blob_sample.width;
  sample->bottom = blob_sample.bottom;
  sample->top = blob_sample.top;
  // Moved rather than copied; blob_sample's features must not be read after this.
  sample->features = std::move(blob_sample.features);
  return true;
}

// Copies the features, so the training sample stays usable. Text, font, page and in_line have no
// place in the result and are left out.
BlobSample TrainingSample::AsBlobSample() const {
  BlobSample sample;
  sample.features = features;
  sample.outline_length = outline_length;
  sample.bounding_box = box;
  sample.bottom = bottom;
  sample.top = top;
  sample.width = width;
  sample.cn = cn;
  return sample;
}

std::string TrainingSamplePath(const std::string& output_base) { return output_base + ".tr"; }

}  // namespace vellacore
