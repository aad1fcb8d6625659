// Legacy classifier training: sample extraction through the engine, clustering, writing.
#include "training/legacytrainer.h"

#include <allheaders.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cmath>
#include <mutex>
#include <thread>

#include <vellacore/baseapi.h>
#include <vellacore/pageiterator.h>
#include "api/apiaccess.h"
#include "ccmain/control.h"
#include "ccmain/vellacoreclass.h"
#include "ccstruct/blobs.h"
#include "ccstruct/ocrblock.h"
#include "ccstruct/ocrrow.h"
#include "ccstruct/pageres.h"
#include "ccutil/globalparams.h"
#include "ccutil/serialis.h"
#include "ccutil/tprintf.h"
#include "ccutil/unicharset.h"
#include "classify/trainsample.h"
#include "training/random.h"

namespace vellacore {

// Trains the shape-matching classifier from character samples and writes its four component files.
// Samples come from rendered images, through the engine's layout and word normalisation, or from
// saved training files; both end as LegacySample records. Training sorts them by class, clusters
// each class's features into prototypes on worker threads, groups its fonts into configurations,
// then merges the class results into one model on the calling thread. The merge runs in class
// order and random seeds depend on the class, so the thread count does not change the model. Class
// and font ids index the character set and font table, which must stay the same throughout.
SampleExtractor::SampleExtractor(const std::string& datadir, const std::string& lang)
    : api_(std::make_unique<VellBaseAPI>()) {
  ok_ = api_->Initialize(datadir.c_str(), lang.c_str(), OEM_LSTM_ONLY) == 0;
}

// Defined here, where the API class is complete, because the unique_ptr needs the full type to
// delete it.
SampleExtractor::~SampleExtractor() = default;

namespace {

// The blobs of the page's only word, or (in_line) of the middle word of a line of three
// words, joined into one sample.
// point_size > 0: a lone character normalised as single character mode does at dpi.
bool SampleOfPage(VellBaseAPI* api, bool in_line, double point_size, int dpi,
                  LegacySample* sample) {
  BLOCK_LIST* blocks = ApiAccess::BlockList(*api);
  Vellacore* engine = ApiAccess::Engine(*api);
  if (blocks == nullptr || engine == nullptr) return false;
  PAGE_RES page_res(false, blocks, nullptr);
  PAGE_RES_IT it(&page_res);
  int words = 0;
  // The words are counted before any is set up, so a page that layout split or joined wrongly is
  // refused whole instead of giving a sample of the wrong character.
  for (WERD_RES* word = it.restart_page(); word != nullptr; word = it.forward()) ++words;
  if (words != (in_line ? 3 : 1)) return false;
  int index = 0;
  for (WERD_RES* word = it.restart_page(); word != nullptr; word = it.forward(), ++index) {
    // On a three-word line only index 1, the character between its two neighbours, is sampled.
    if (words == 3 && index != 1) continue;
    if (point_size > 0.0 && engine->pix_binary() != nullptr) {
      const TBOX box = word->word->bounding_box();
      // A lone character gives layout no neighbours to judge x-height from, so the frame is worked
      // out from the known point size, the resolution and the baseline under the middle of the
      // box.
      const LoneCharacterFrame frame = LoneCharacterNormalisation(
          point_size, dpi, pixGetHeight(engine->pix_binary()), box.height(),
          it.row()->row->base_line((box.left() + box.right()) / 2.0f));
      if (frame.x_height > 0.0f) {
        // Both values must be in place before SetUpWord, which normalises the word. Without a
        // positive x-height the ones layout found stay.
        word->x_height = frame.x_height;
        word->baseline_shift = frame.baseline_shift;
      }
    }
    if (!word->SetUpWord(engine->unicharset(), engine, engine->pix_binary(), 0, nullptr, false,
                         false, false, it.row()->row, it.block()->block)) {
      return false;
    }
    PolygonWord* chopped = word->chopped_word;
    if (chopped == nullptr || chopped->NumBlobs() == 0) return false;
    const int first = 0, end = chopped->NumBlobs();
    // A character of several pieces, such as an i with its dot, must become one blob, since only
    // blobs[first] is sampled below.
    if (end - first > 1) chopped->MergeBlobs(first, end);
    BlobSample blob_sample;
    FeatureStats stats;
    if (!MakeBlobSample(*chopped->blobs[first], &blob_sample, &stats, nullptr)) return false;
    sample->features = std::move(blob_sample.features);
    sample->cn = blob_sample.cn;
    return true;
  }
  return false;
}

}  // namespace

// Samples an image of one lone character. A positive point_size selects the fixed single-character
// frame; zero or less leaves layout's own. The flag in_line is set even when nothing was found, so
// only the return value tells whether the sample can be used.
bool SampleExtractor::Extract(Pix* image, int dpi, double point_size, LegacySample* sample) {
  api_->SetSegmentationMode(PSM_SINGLE_CHAR);
  api_->SetImage(image);
  api_->SetSourceResolution(dpi);
  // Layout is run for the block list it leaves in the engine; the iterator it returns belongs to
  // the caller and is not needed.
  delete api_->RunLayoutAnalysis(false);
  const bool found = SampleOfPage(api_.get(), false, point_size, dpi, sample);
  sample->in_line = false;
  // The page may be cleared only after SampleOfPage has read its blocks.
  api_->ClearPage();
  return found;
}

// Samples the middle word of a three-word line. The point size is passed as 0.0 because the
// neighbouring words already give layout a baseline and x-height.
bool SampleExtractor::ExtractFromLine(Pix* image, int dpi, LegacySample* sample) {
  api_->SetSegmentationMode(PSM_SINGLE_LINE);
  api_->SetImage(image);
  api_->SetSourceResolution(dpi);
  delete api_->RunLayoutAnalysis(false);
  const bool found = SampleOfPage(api_.get(), true, 0.0, dpi, sample);
  sample->in_line = true;
  api_->ClearPage();
  return found;
}

namespace {

// A feature as a point to cluster: position and direction in the 0..255 units of IntFeature. The
// field sample is an index into the class's own sample list, not into the full training set.
struct Point3 {
  float x, y, t;
  int sample;
};

float AngleDiff(float a, float b) {
  // Directions lie on a circle of 256 steps, so the shorter way round counts: 250 and 4 differ by
  // 246 directly but by 10 across zero.
  float d = std::fabs(a - b);
  return d > 128.0f ? 256.0f - d : d;
}

float Distance2(const Point3& p, const Point3& c) {
  // One step of direction weighs as much as one step of position, which lets strokes that cross at
  // one place fall into different clusters.
  const float dx = p.x - c.x, dy = p.y - c.y, dt = AngleDiff(p.t, c.t);
  return dx * dx + dy * dy + dt * dt;
}

// Sums of the character-normalisation parameters of samples, made into an elliptical norm
// prototype of their means and variances.
class NormAccumulator {
 public:
  void Add(const CharNormParams& cn) {
    // This order (y, length, ry, rx) must match that of the parameter ranges set up in
    // TrainLegacyModel.
    const double v[4] = {cn.y, cn.length, cn.ry, cn.rx};
    for (int d = 0; d < 4; ++d) {
      sum_[d] += v[d];
      sum2_[d] += v[d] * v[d];
    }
    ++count_;
  }
  int count() const { return count_; }
  // Only for count() > 0.
  NormProto Proto() const {
    NormProto norm;
    norm.significant = true;
    norm.style = PROTO_ELLIPTICAL;
    norm.samples = count_;
    for (int d = 0; d < 4; ++d) {
      const double mean = sum_[d] / count_;
      norm.mean.push_back(static_cast<float>(mean));
      // Rounding can push the difference slightly below zero when the values are nearly equal,
      // hence the clamp. A single sample gives variance 0.
      norm.variance.push_back(static_cast<float>(std::max(0.0, sum2_[d] / count_ - mean * mean)));
    }
    norm.Finish(4);
    return norm;
  }

 private:
  double sum_[4] = {0, 0, 0, 0};
  double sum2_[4] = {0, 0, 0, 0};
  int count_ = 0;
};

// The values are taken by copy, so sorting leaves the caller's order alone. The index is q times
// the size, rounded down and kept inside: ten values at 0.2 give index 2, the third smallest.
int Quantile(std::vector<int> values, double q) {
  if (values.empty()) return kDefaultExpectedFeatures;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(q * values.size()))];
}

// Norm prototypes of groups of alike faces, appended when a character has its two (alone, in
// lines): k-means (k-means++ start) of the character's lone samples in their vertical middle and
// the logarithms of their spreads, each scaled by its deviation over all the samples, so that a
// face group whose size or place differs from most (slab serifs, small monospaced capitals,
// a baseline unlike the others') keeps its own measures. A group needs kMinLoneClusterShare of
// the samples; its prototype holds its samples' means and variances.
constexpr double kMinLoneClusterShare = 0.04;

void AddLoneClusters(const std::vector<const LegacySample*>& samples, int class_id,
                     const LegacyTrainerOptions& options, std::vector<NormProto>* norms) {
  // Size 2 means that the class had both lone and in-line samples, so the extra prototypes always
  // follow those two; a class with one kind gets none.
  if (options.lone_clusters <= 0 || norms->size() != 2) return;
  struct Point {
    double v[3];
    const LegacySample* sample;
  };
  std::vector<Point> points;
  for (const LegacySample* s : samples) {
    // The logarithms below need positive spreads, so samples with a zero spread are left out.
    if (s->in_line || s->cn.rx <= 0.0f || s->cn.ry <= 0.0f) continue;
    points.push_back({{s->cn.y, std::log(s->cn.ry), std::log(s->cn.rx)}, s});
  }
  // Each cluster asks for 50 points on average: 120 points allow two, and fewer than 100 allow no
  // split, so the function returns.
  const int k = std::min(options.lone_clusters, static_cast<int>(points.size() / 50));
  if (k < 2) return;
  double mean[3] = {0, 0, 0}, scale[3] = {0, 0, 0};
  for (const Point& p : points) {
    for (int d = 0; d < 3; ++d) mean[d] += p.v[d];
  }
  for (double& m : mean) m /= points.size();
  for (const Point& p : points) {
    for (int d = 0; d < 3; ++d) scale[d] += (p.v[d] - mean[d]) * (p.v[d] - mean[d]);
  }
  // The floor keeps the division below finite when a measure is the same in every sample.
  for (double& sd : scale) sd = std::max(1e-3, std::sqrt(sd / points.size()));
  for (Point& p : points) {
    for (int d = 0; d < 3; ++d) p.v[d] = (p.v[d] - mean[d]) / scale[d];
  }
  auto distance2 = [](const double* a, const double* b) {
    double sum = 0.0;
    for (int d = 0; d < 3; ++d) sum += (a[d] - b[d]) * (a[d] - b[d]);
    return sum;
  };
  // Seeding from the class id gives a class the same draws whichever worker thread handles it.
  TrainingRandom random(options.seed * 104729 + class_id);
  std::vector<std::array<double, 3>> centres;
  std::vector<double> nearest(points.size(), 1e30);
  const Point& first = points[random.Int(0, static_cast<int>(points.size()) - 1)];
  centres.push_back({first.v[0], first.v[1], first.v[2]});
  while (static_cast<int>(centres.size()) < k) {
    double total = 0.0;
    for (size_t i = 0; i < points.size(); ++i) {
      // Only the newest centre has to be compared, since nearest already holds the smallest
      // distance to the earlier ones.
      nearest[i] = std::min(nearest[i], distance2(points[i].v, centres.back().data()));
      total += nearest[i];
    }
    // Zero means every point coincides with a centre, so there are fewer distinct points than k
    // and the start ends with fewer centres.
    if (total <= 0.0) break;
    double target = random.Unit() * total;
    size_t chosen = 0;
    // Picks a point with a chance proportional to its squared distance: for distances 1, 3, 0 and
    // a target of 2, the remainder is 1 and then -2, so index 1 is chosen. Stopping at the last
    // index guards against rounding.
    for (; chosen + 1 < points.size(); ++chosen) {
      target -= nearest[chosen];
      if (target <= 0.0) break;
    }
    centres.push_back({points[chosen].v[0], points[chosen].v[1], points[chosen].v[2]});
  }
  std::vector<int> assignment(points.size(), 0);
  for (int iteration = 0; iteration < options.kmeans_iterations; ++iteration) {
    for (size_t i = 0; i < points.size(); ++i) {
      double best = 1e30;
      for (size_t c = 0; c < centres.size(); ++c) {
        const double d = distance2(points[i].v, centres[c].data());
        if (d < best) {
          best = d;
          assignment[i] = static_cast<int>(c);
        }
      }
    }
    std::vector<std::array<double, 3>> sums(centres.size(), {0.0, 0.0, 0.0});
    std::vector<int> counts(centres.size(), 0);
    for (size_t i = 0; i < points.size(); ++i) {
      for (int d = 0; d < 3; ++d) sums[assignment[i]][d] += points[i].v[d];
      ++counts[assignment[i]];
    }
    for (size_t c = 0; c < centres.size(); ++c) {
      // A centre that lost all its points stays where it is, which also avoids dividing by zero.
      if (counts[c] == 0) continue;
      for (int d = 0; d < 3; ++d) centres[c][d] = sums[c][d] / counts[c];
    }
  }
  for (size_t c = 0; c < centres.size(); ++c) {
    NormAccumulator norm;
    for (size_t i = 0; i < points.size(); ++i) {
      // The scaled values serve only for grouping; the prototype is built from the samples'
      // original parameters, in the same units as the first two.
      if (assignment[i] == static_cast<int>(c)) norm.Add(points[i].sample->cn);
    }
    // With 200 points a group needs 8 samples. An empty group fails this test too, which keeps
    // Proto's condition of a positive count.
    if (norm.count() < kMinLoneClusterShare * points.size()) continue;
    norms->push_back(norm.Proto());
  }
}

// What one worker produces for one class. The entries of config_fonts and config_counts are
// indexed by configuration number. For a class without usable samples pruner_levels stays empty,
// so readers must check that the class has configurations first.
struct ClassResult {
  std::unique_ptr<IntClass> int_class;
  std::vector<std::vector<int>> config_fonts;  // fonts of each configuration
  std::vector<int> config_counts;              // expected feature count per configuration
  int static_count = kDefaultExpectedFeatures;
  std::vector<uint8_t> pruner_levels;  // 24^3 cells
  std::vector<NormProto> norms;
};

using ProtoBits = std::bitset<kMaxNumProtos>;

// Trains one class on its own: clusters all features into prototypes, merges fonts into
// configurations by the prototypes they share, then derives pruner levels and norm prototypes. It
// writes only to out, so classes can be trained in parallel.
void TrainClass(const std::vector<const LegacySample*>& samples,
                const LegacyTrainerOptions& options, int class_id, ClassResult* out) {
  // Created before the early returns, so that an untrained class still hands over an empty
  // IntClass.
  out->int_class = std::make_unique<IntClass>();
  if (samples.empty()) return;
  std::vector<Point3> points;
  std::vector<int> feature_counts;
  for (size_t s = 0; s < samples.size(); ++s) {
    feature_counts.push_back(static_cast<int>(samples[s]->features.size()));
    for (const IntFeature& f : samples[s]->features) {
      points.push_back({static_cast<float>(f.X), static_cast<float>(f.Y),
                        static_cast<float>(f.Theta), static_cast<int>(s)});
    }
  }
  if (points.empty()) return;
  const double mean_count = static_cast<double>(points.size()) / samples.size();
  // The number of prototypes follows the mean feature count: 20 features a sample at a factor of
  // 1.5 ask for 30. It is then held to max_protos and the number of points, but never falls below
  // one.
  int k = static_cast<int>(std::lround(mean_count * options.protos_per_feature));
  k = std::max(1, std::min({k, options.max_protos, static_cast<int>(points.size())}));
  // k-means++ start.
  TrainingRandom random(options.seed * 7919 + class_id);
  std::vector<Point3> centres;
  std::vector<float> nearest(points.size(), 1e30f);
  centres.push_back(points[random.Int(0, static_cast<int>(points.size()) - 1)]);
  while (static_cast<int>(centres.size()) < k) {
    double total = 0.0;
    for (size_t i = 0; i < points.size(); ++i) {
      nearest[i] = std::min(nearest[i], Distance2(points[i], centres.back()));
      total += nearest[i];
    }
    // When all points coincide with centres no further one can be drawn; k is lowered below to the
    // number reached.
    if (total <= 0.0) break;
    double target = random.Unit() * total;
    size_t chosen = 0;
    // The same distance-weighted draw as in AddLoneClusters, here over features instead of
    // samples.
    for (; chosen + 1 < points.size(); ++chosen) {
      target -= nearest[chosen];
      if (target <= 0.0) break;
    }
    centres.push_back(points[chosen]);
  }
  k = static_cast<int>(centres.size());
  std::vector<int> assignment(points.size(), 0);
  for (int iteration = 0; iteration < options.kmeans_iterations; ++iteration) {
    for (size_t i = 0; i < points.size(); ++i) {
      float best = 1e30f;
      for (int c = 0; c < k; ++c) {
        const float d = Distance2(points[i], centres[c]);
        if (d < best) {
          best = d;
          assignment[i] = c;
        }
      }
    }
    std::vector<double> sx(k, 0.0), sy(k, 0.0), sc(k, 0.0), ss(k, 0.0);
    std::vector<int> n(k, 0);
    for (size_t i = 0; i < points.size(); ++i) {
      const int c = assignment[i];
      sx[c] += points[i].x;
      sy[c] += points[i].y;
      // Directions are averaged as unit vectors, because a plain mean fails across zero: 250 and 6
      // would give 128, the opposite direction, where the vector sum gives 0.
      const double a = points[i].t * 2.0 * M_PI / 256.0;
      sc[c] += std::cos(a);
      ss[c] += std::sin(a);
      ++n[c];
    }
    for (int c = 0; c < k; ++c) {
      if (n[c] == 0) continue;
      centres[c].x = static_cast<float>(sx[c] / n[c]);
      centres[c].y = static_cast<float>(sy[c] / n[c]);
      double a = std::atan2(ss[c], sc[c]) * 256.0 / (2.0 * M_PI);
      // The result of atan2 is negative for the upper half of the circle, so -64 becomes 192 and
      // centres stay on the scale of the features.
      if (a < 0) a += 256.0;
      centres[c].t = static_cast<float>(a);
    }
  }
  // Cluster membership per sample.
  std::vector<std::vector<int>> members(k);
  // A sample appears once for each feature it has in the cluster; the prototype length below
  // relies on these repeats.
  for (size_t i = 0; i < points.size(); ++i) members[assignment[i]].push_back(points[i].sample);
  IntClass* int_class = out->int_class.get();
  const double pico = classify_pico_feature_length;
  std::vector<int> proto_of_cluster(k, -1);
  // Rows are appended as prototypes are added, so row p belongs to prototype id p. Clusters
  // without members add neither.
  std::vector<std::vector<bool>> sample_uses;  // [proto][sample]
  for (int c = 0; c < k; ++c) {
    if (members[c].empty()) continue;
    std::vector<bool> uses(samples.size(), false);
    int users = 0;
    for (int s : members[c]) {
      if (!uses[s]) {
        uses[s] = true;
        ++users;
      }
    }
    const int id = int_class->AddProto();
    // No room for another prototype: the remaining clusters are dropped, and the class goes on
    // with those already added.
    if (id < 0) break;
    proto_of_cluster[c] = id;
    FloatProto proto;
    // Moves 0..255 to a range centred on zero, so 128 becomes 0 and 64 becomes -0.25; the
    // direction becomes a fraction of a full turn.
    proto.X = centres[c].x / 256.0f - 0.5f;
    proto.Y = centres[c].y / 256.0f - 0.5f;
    proto.Angle = centres[c].t / 256.0f;
    // Rounding to float can bring a direction just below zero up to a full turn, which is the same
    // as 0.
    if (proto.Angle >= 1.0f) proto.Angle -= 1.0f;
    // The length is the mean number of features that a sample using the cluster has in it, rounded
    // and at least one: 30 features from 12 samples give 2.5, so 3 pico features.
    const double length = std::max(1.0, std::round(static_cast<double>(members[c].size()) / users));
    proto.Length = static_cast<float>(length * pico);
    FillProtoCoefficients(&proto);
    ConvertProto(proto, id, pico, int_class);
    AddProtoToProtoPruner(proto, id, pico, classify_pp_angle_pad, classify_pp_end_pad,
                          classify_pp_side_pad, int_class);
    sample_uses.push_back(std::move(uses));
  }
  const int num_protos = int_class->NumProtos;
  // Fonts and their prototype sets.
  std::vector<int> font_ids;
  for (const LegacySample* s : samples) {
    // Fonts are listed in order of first appearance, which makes the group order follow the order
    // of the samples.
    if (std::find(font_ids.begin(), font_ids.end(), s->font_id) == font_ids.end()) {
      font_ids.push_back(s->font_id);
    }
  }
  struct Group {
    std::vector<int> fonts;
    std::vector<int> samples;
    ProtoBits protos;
  };
  auto compute_protos = [&](Group* group) {
    group->protos.reset();
    for (int p = 0; p < num_protos; ++p) {
      int used = 0;
      for (int s : group->samples) used += sample_uses[p][s] ? 1 : 0;
      // A prototype belongs to a group when a large enough share of its samples use it: at a share
      // of 0.25, two of eight. The second test keeps unused prototypes out when the share is 0.
      if (used >= options.config_share * group->samples.size() && used > 0) group->protos.set(p);
    }
  };
  std::vector<Group> groups;
  // Each font starts as a group of its own; groups are merged only if there are more than the
  // allowed configurations.
  for (int font : font_ids) {
    Group group;
    group.fonts.push_back(font);
    for (size_t s = 0; s < samples.size(); ++s) {
      if (samples[s]->font_id == font) group.samples.push_back(static_cast<int>(s));
    }
    compute_protos(&group);
    groups.push_back(std::move(group));
  }
  // Merges the most alike pair until the groups fit. The limit max_configs must be at least 1,
  // since a pair needs two groups.
  while (static_cast<int>(groups.size()) > options.max_configs) {
    double best = -1.0;
    size_t best_a = 0, best_b = 1;
    for (size_t a = 0; a < groups.size(); ++a) {
      for (size_t b = a + 1; b < groups.size(); ++b) {
        const double inter = (groups[a].protos & groups[b].protos).count();
        const double uni = (groups[a].protos | groups[b].protos).count();
        // Similarity is shared prototypes over all prototypes of the pair: {1,2,3} and {2,3,4}
        // share 2 of 4, so 0.5. Two empty sets count as identical, and ties go to the first pair
        // found.
        const double similarity = uni > 0 ? inter / uni : 1.0;
        if (similarity > best) {
          best = similarity;
          best_a = a;
          best_b = b;
        }
      }
    }
    Group& into = groups[best_a];
    Group& from = groups[best_b];
    into.fonts.insert(into.fonts.end(), from.fonts.begin(), from.fonts.end());
    into.samples.insert(into.samples.end(), from.samples.begin(), from.samples.end());
    // The set is worked out afresh from the joined samples, not united, so a prototype that only a
    // small part of the merged group uses can drop out.
    compute_protos(&into);
    // Since best_b is greater than best_a, erasing it does not move the group just merged. The
    // reference from must not be used afterwards.
    groups.erase(groups.begin() + static_cast<long>(best_b));
  }
  for (const Group& group : groups) {
    const int config = int_class->AddConfig();
    if (config < 0) break;
    int length = 0;
    for (int p = 0; p < num_protos; ++p) {
      if (!group.protos.test(p)) continue;
      // The configuration bits are spread over two 32-bit words: configuration 35 is bit 3 of the
      // second.
      if (config < 32)
        int_class->proto(p).Configs[0] |= 1u << config;
      else
        int_class->proto(p).Configs[1] |= 1u << (config - 32);
      length += int_class->ProtoLengths[p];
    }
    // The sum is held at 65535 because the field has 16 bits and would otherwise wrap round to a
    // small length.
    int_class->ConfigLengths[config] = static_cast<uint16_t>(std::min(length, 65535));
    out->config_fonts.push_back(group.fonts);
    std::vector<int> counts;
    for (int s : group.samples) counts.push_back(feature_counts[s]);
    // A low quantile rather than the mean is the expected count, so about four fifths of the
    // group's samples have at least that many features.
    out->config_counts.push_back(Quantile(counts, 0.2));
  }
  out->static_count = Quantile(feature_counts, 0.2);
  // Class pruner weights from the share of samples touching each cell, over all the class's
  // samples and, up to the weight cp_config_cap, within each configuration (a group of alike
  // faces; the largest share wins): a style that few faces draw, such as a typewriter face's
  // slab serifs, then counts in its cells although it is a small share of all samples, so that
  // the pruner does not drop the class for those faces. A group counts at least half the mean
  // group's samples, so that a group of one face does not turn stray features into weights.
  constexpr int kCells = kNumCpBuckets * kNumCpBuckets * kNumCpBuckets;
  std::vector<float> share_all(kCells, 0.0f), share_config(kCells, 0.0f), group_share(kCells);
  std::vector<int> stamp(kCells, -1);
  // Half the mean group size: 120 samples in 4 groups give 15, so in a group of 3 a cell that one
  // sample touches has a share of 1/15 and not 1/3.
  const size_t min_group = samples.size() / (2 * std::max<size_t>(1, groups.size()));
  auto pool_shares = [&](const std::vector<int>& pool, std::vector<float>* share) {
    std::fill(group_share.begin(), group_share.end(), 0.0f);
    std::fill(stamp.begin(), stamp.end(), -1);
    for (int s : pool) {
      for (const IntFeature& f : samples[s]->features) {
        // Scales each 0..255 value to a bucket: with 24 buckets 200 becomes 18 and 255 becomes 23,
        // so the index stays inside. The same x, y, direction order is used wherever cells are
        // read.
        const int cell = ((f.X * kNumCpBuckets >> 8) * kNumCpBuckets + (f.Y * kNumCpBuckets >> 8)) *
                             kNumCpBuckets +
                         (f.Theta * kNumCpBuckets >> 8);
        // The stamp holds the last sample counted in a cell, so several features of one sample in
        // the same cell count once and the result is a share of samples, not of features.
        if (stamp[cell] != s) {
          stamp[cell] = s;
          group_share[cell] += 1.0f;
        }
      }
    }
    const float size = static_cast<float>(std::max(pool.size(), min_group));
    for (int cell = 0; cell < kCells; ++cell) {
      (*share)[cell] = std::max((*share)[cell], group_share[cell] / size);
    }
  };
  std::vector<int> everything(samples.size());
  for (size_t s = 0; s < samples.size(); ++s) everything[s] = static_cast<int>(s);
  pool_shares(everything, &share_all);
  if (options.cp_config_cap > 0) {
    // Each call keeps the larger of the old and new share, so after the loop a cell holds the
    // highest share of any group.
    for (const Group& group : groups) pool_shares(group.samples, &share_config);
  }
  // The level of a cell: its own share or half a neighbour's, whichever is larger.
  auto cell_level = [&](const std::vector<float>& share, int x, int y, int t) {
    float value = 0.0f;
    for (int dx = -1; dx <= 1; ++dx) {
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dt = -1; dt <= 1; ++dt) {
          // Direction wraps round, so buckets 23 and 0 are neighbours; positions do not, and cells
          // beyond the edge are skipped.
          const int nx = x + dx, ny = y + dy, nt = (t + dt + kNumCpBuckets) % kNumCpBuckets;
          if (nx < 0 || ny < 0 || nx >= kNumCpBuckets || ny >= kNumCpBuckets) continue;
          const float v = share[(nx * kNumCpBuckets + ny) * kNumCpBuckets + nt];
          value = std::max(value, dx == 0 && dy == 0 && dt == 0 ? v : 0.5f * v);
        }
      }
    }
    // The thresholds are tested from the first down, so cp_shares must run from largest to
    // smallest for the levels to make sense.
    return value >= options.cp_shares[0]   ? 3
           : value >= options.cp_shares[1] ? 2
           : value >= options.cp_shares[2] ? 1
                                           : 0;
  };
  out->pruner_levels.assign(kCells, 0);
  for (int x = 0; x < kNumCpBuckets; ++x) {
    for (int y = 0; y < kNumCpBuckets; ++y) {
      for (int t = 0; t < kNumCpBuckets; ++t) {
        int level = cell_level(share_all, x, y, t);
        // The groups can only raise a level, and no higher than the cap: with a cap of 2, an
        // overall level of 1 and a group level of 3 give 2.
        if (options.cp_config_cap > level) {
          level =
              std::max(level, std::min(options.cp_config_cap, cell_level(share_config, x, y, t)));
        }
        out->pruner_levels[(x * kNumCpBuckets + y) * kNumCpBuckets + t] =
            static_cast<uint8_t>(level);
      }
    }
  }
  // Norm prototypes of the character-normalisation parameters, alone and in lines.
  for (int in_line = 0; in_line < 2; ++in_line) {
    NormAccumulator norm;
    for (const LegacySample* s : samples) {
      if (s->in_line == (in_line == 1)) norm.Add(s->cn);
    }
    if (norm.count() == 0) continue;
    out->norms.push_back(norm.Proto());
  }
  // Has to follow the loop above, as it looks at how many norm prototypes the class already has.
  AddLoneClusters(samples, class_id, options, &out->norms);
}

}  // namespace

// Builds the whole model from samples, replacing what model held. The class lists hold pointers
// into samples, so that vector must not change while this runs. Classes without usable samples
// still get entries, which keeps class ids equal to positions in every per-class table.
void TrainLegacyModel(const std::vector<LegacySample>& samples, const UnicharSet& charset,
                      const FontInfoTable& fonts, const LegacyTrainerOptions& options,
                      LegacyModel* model) {
  const int num_classes = charset.size();
  std::vector<std::vector<const LegacySample*>> by_class(num_classes);
  for (const LegacySample& sample : samples) {
    // Class 0, the space, is left out along with ids outside the character set and samples without
    // features.
    if (sample.class_id > 0 && sample.class_id < num_classes && !sample.features.empty()) {
      by_class[sample.class_id].push_back(&sample);
    }
  }
  std::vector<ClassResult> results(num_classes);
  std::atomic<int> next{0};
  auto worker = [&]() {
    // The atomic counter hands each class to exactly one worker. As a worker writes only to its
    // own class's result, no lock is needed.
    for (int c = next++; c < num_classes; c = next++) {
      TrainClass(by_class[c], options, c, &results[c]);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < std::max(1, options.threads); ++t) threads.emplace_back(worker);
  // All results must be complete before the merge below reads them.
  for (std::thread& thread : threads) thread.join();

  *model = LegacyModel();
  for (int f = 0; f < fonts.size(); ++f) {
    // Fonts are copied in table order, so the font ids in the samples stay valid inside the model.
    model->fonts.push_back(FontInfo(fonts.at(f).name, fonts.at(f).properties));
  }
  model->norm_protos.sample_size = 4;
  // Ranges of y, length, ry and rx, in NormAccumulator's order. For y, -0.25 to 0.75 gives a range
  // of 1, a half range of 0.5 and a middle of 0.25.
  const float mins[4] = {-0.25f, 0.0f, 0.0f, 0.0f};
  const float maxs[4] = {0.75f, 1.0f, 1.0f, 1.0f};
  for (int d = 0; d < 4; ++d) {
    ParamDesc desc;
    desc.min = mins[d];
    desc.max = maxs[d];
    desc.range = desc.max - desc.min;
    desc.half_range = desc.range / 2;
    desc.mid_range = (desc.max + desc.min) / 2;
    model->norm_protos.params.push_back(desc);
  }
  model->norm_protos.protos.assign(num_classes, {});
  model->static_counts.assign(num_classes, kDefaultExpectedFeatures);
  for (int c = 0; c < num_classes; ++c) {
    model->templates.AddClass();
    ClassResult& result = results[c];
    model->templates.classes[c] = std::move(result.int_class);
    IntClass* int_class = model->templates.classes[c].get();
    // An untrained class keeps its empty templates and default count. Skipping it here also
    // protects the pruner loop below, since its pruner_levels is empty.
    if (int_class == nullptr || int_class->NumConfigs == 0) continue;
    FontSet set;
    for (size_t config = 0; config < result.config_fonts.size(); ++config) {
      int shape = -1;
      // Every configuration becomes one shape: its first font creates the shape and the others
      // join it.
      for (int font : result.config_fonts[config]) {
        if (shape < 0) {
          shape = model->shapes.AddShape(c, font);
        } else {
          model->shapes.MutableShape(shape)->AddToShape(c, font);
        }
      }
      if (shape < 0) continue;
      // Pushed once per new shape, so the position in shape_counts matches the order of the shape
      // table, which starts empty.
      model->shape_counts.push_back(static_cast<uint16_t>(result.config_counts[config]));
      // The position in the set is the configuration number, which lets a matched configuration
      // lead back to its shape and so to its fonts.
      set.push_back(shape);
    }
    // The id is read before the push, so it is the index that the new set is about to take.
    int_class->font_set_id = static_cast<int32_t>(model->font_sets.size());
    model->font_sets.push_back(std::move(set));
    model->static_counts[c] = static_cast<uint16_t>(result.static_count);
    for (NormProto& norm : result.norms) model->norm_protos.protos[c].push_back(std::move(norm));
    for (int x = 0; x < kNumCpBuckets; ++x) {
      for (int y = 0; y < kNumCpBuckets; ++y) {
        for (int t = 0; t < kNumCpBuckets; ++t) {
          const int level = result.pruner_levels[(x * kNumCpBuckets + y) * kNumCpBuckets + t];
          if (level > 0) RaiseClassPrunerCell(c, x, y, t, level, &model->templates);
        }
      }
    }
    ++model->classes_trained;
    model->total_protos += int_class->NumProtos;
    model->total_configs += int_class->NumConfigs;
  }
}

// Writes the four files named by prefix plus extension. A failure returns at once and leaves the
// files already written in place. The charset must be the one the model was trained with, because
// class ids are positions in it.
bool WriteLegacyComponents(const LegacyModel& model, const UnicharSet& charset,
                           const std::string& prefix) {
  std::vector<char> data;
  TFile fp;
  fp.OpenWrite(&data);
  // The short circuit means that the file is written only after the templates were put in the
  // buffer successfully.
  if (!WriteIntTemplates(&fp, model.templates, charset.size(), model.fonts, model.font_sets) ||
      !fp.CloseWrite(prefix + ".inttemp")) {
    return false;
  }
  fp.OpenWrite(&data);
  if (!model.shapes.Serialize(&fp) || !fp.CloseWrite(prefix + ".shapetable")) return false;
  std::vector<char> counts;
  WriteFeatureCounts(&model.shape_counts, model.static_counts, charset, &counts);
  fp.OpenWrite(&data);
  fp.WriteItems(counts.data(), 1, counts.size());
  if (!fp.CloseWrite(prefix + ".pffmtable")) return false;
  std::string text;
  WriteNormProtos(model.norm_protos, charset, &text);
  fp.OpenWrite(&data);
  fp.WriteItems(text.data(), 1, text.size());
  return fp.CloseWrite(prefix + ".normproto");
}

// Adds the samples of one saved file to samples, so several files can be gathered by repeated
// calls. When the file cannot be loaded nothing is changed. The pointer skipped may be null;
// otherwise it is added to, not reset, and so totals over calls.
bool AppendTrainingFileSamples(const std::string& path, const UnicharSet& charset,
                               FontInfoTable* fonts, std::vector<LegacySample>* samples,
                               int* skipped) {
  TrainingSampleSet set;
  if (!set.LoadFromFile(path)) return false;
  for (const TrainingSample& sample : set.samples()) {
    const UnicharId id = charset.id_of(sample.text.c_str());
    // Characters that the set lacks cannot be given a class, and a sample without features would
    // teach nothing; both are counted as skipped.
    if (id == INVALID_UNICHAR_ID || sample.features.empty()) {
      if (skipped != nullptr) ++*skipped;
      continue;
    }
    int font_id = fonts->FindName(sample.font);
    // Fonts are matched by name, so a face that occurs in several files keeps one id. A new one is
    // added without properties, and its index becomes the id.
    if (font_id < 0) font_id = fonts->push_back(FontInfo(sample.font, 0));
    LegacySample legacy;
    legacy.class_id = id;
    legacy.font_id = font_id;
    legacy.in_line = sample.in_line;
    legacy.features = sample.features;
    legacy.cn = sample.cn;
    samples->push_back(std::move(legacy));
  }
  return true;
}

}  // namespace vellacore
