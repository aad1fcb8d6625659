// Class pruner and integer matcher.
#include "classify/intmatcher.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ccutil/tprintf.h"
#include "ccutil/unicharset.h"

namespace vellacore {

namespace {

// For each byte value, eight lanes of 0xff where the byte has its bit set.
struct LaneMasks {
  // Entry 5 has bits 0 and 2 set, so it is 0x00ff00ff: one lookup widens eight configuration bits
  // into eight byte masks.
  uint64_t lanes[256];
  LaneMasks() {
    for (int value = 0; value < 256; ++value) {
      uint64_t lane = 0;
      for (int bit = 0; bit < 8; ++bit) {
        if ((value >> bit) & 1) lane |= uint64_t{0xff} << (8 * bit);
      }
      lanes[value] = lane;
    }
  }
};
const LaneMasks kLaneMasks;

// feature_ev[c] = max(feature_ev[c], evidence) for every configuration c of the 32-bit mask.
inline void RaiseConfigEvidence(uint32_t configs, uint8_t evidence, uint8_t* feature_ev) {
#if defined(__SSE2__)
  // The upper half comes first in _mm_set_epi64x, so bits 0 to 7 land in bytes 0 to 7 and byte c
  // belongs to configuration c, as in the scalar branch.
  const __m128i low = _mm_set_epi64x(static_cast<int64_t>(kLaneMasks.lanes[(configs >> 8) & 0xff]),
                                     static_cast<int64_t>(kLaneMasks.lanes[configs & 0xff]));
  const __m128i high =
      _mm_set_epi64x(static_cast<int64_t>(kLaneMasks.lanes[configs >> 24]),
                     static_cast<int64_t>(kLaneMasks.lanes[(configs >> 16) & 0xff]));
  const __m128i value = _mm_set1_epi8(static_cast<char>(evidence));
  __m128i* lanes = reinterpret_cast<__m128i*>(feature_ev);
  // Unselected lanes become zero, and an unsigned maximum with zero keeps their old value. The two
  // stores cover bytes 0 to 31, so the buffer must hold at least 32 bytes; it need not be aligned.
  _mm_storeu_si128(lanes, _mm_max_epu8(_mm_loadu_si128(lanes), _mm_and_si128(value, low)));
  _mm_storeu_si128(lanes + 1, _mm_max_epu8(_mm_loadu_si128(lanes + 1), _mm_and_si128(value, high)));
#else
  while (configs != 0) {
    const int c = __builtin_ctz(configs);
    configs &= configs - 1;
    if (evidence > feature_ev[c]) feature_ev[c] = evidence;
  }
#endif
}

// Ascending heapsort of keys with their ids over 1-based arrays.
void HeapSort(int count, int* keys, int* ids) {
  // Element 0 is not touched, so callers put one unused element in front. Equal keys may change
  // their relative order.
  if (count < 2) return;
  auto sift = [&](int hole, int size, int key, int id) {
    int child;
    while ((child = 2 * hole) <= size) {
      if (child < size && keys[child + 1] > keys[child]) ++child;
      if (key >= keys[child]) break;
      keys[hole] = keys[child];
      ids[hole] = ids[child];
      hole = child;
    }
    keys[hole] = key;
    ids[hole] = id;
  };
  for (int i = count / 2; i >= 1; --i) sift(i, count, keys[i], ids[i]);
  int size = count;
  while (size > 1) {
    const int key = keys[size], id = ids[size];
    // The heap's largest key moves to the end of the shrinking range and the pair it displaces is
    // sifted in from the root, so sorted keys build up from the back.
    keys[size] = keys[1];
    ids[size] = ids[1];
    --size;
    if (size == 1) {
      keys[1] = key;
      ids[1] = id;
    } else {
      sift(1, size, key, id);
    }
  }
}

}  // namespace

// Sums the 2-bit weights of the cells the features hit, lowers the sums by the optional
// corrections, then keeps the classes near the best sum, highest count first. The corrections must
// come before the maximum, because the threshold is a fraction of the corrected best count.
void RunClassPruner(const IntTemplates& templates, int num_features, int keep_class,
                    const IntFeature* features, const uint8_t* normalisation_factors,
                    const uint16_t* expected_counts, const UnicharSet* charset,
                    bool use_charset_flags, const PrunerSettings& settings,
                    std::vector<PrunerResult>* results) {
  results->clear();
  const int num_classes = templates.NumClasses();
  // Not even keep_class is returned in this case. The check also keeps a zero num_features out of
  // the divisions below.
  if (num_classes == 0 || num_features <= 0) return;
  const int num_blocks = templates.NumClassPruners();
  // Sized to whole blocks because flush writes all 32 classes of a block, including slots past
  // num_classes.
  std::vector<int> counts(num_blocks * kClassesPerCpBlock, 0);
  // Byte lanes: accumulator j of word w of a block holds, in byte b, the summed weights of
  // class 16w + 4b + j. 85 features of weight 3 fit a byte; lanes are emptied every 64.
  constexpr int kFlushEvery = 64;
  std::vector<uint32_t> lanes(static_cast<size_t>(num_blocks) * kCpWordsPerCell * 4, 0);
  auto flush = [&]() {
    for (int b = 0; b < num_blocks; ++b) {
      for (int w = 0; w < kCpWordsPerCell; ++w) {
        for (int j = 0; j < 4; ++j) {
          uint32_t& lane = lanes[(b * kCpWordsPerCell + w) * 4 + j];
          for (int byte = 0; byte < 4; ++byte) {
            counts[b * kClassesPerCpBlock + 16 * w + 4 * byte + j] +=
                static_cast<int>((lane >> (8 * byte)) & 0xffu);
          }
          lane = 0;
        }
      }
    }
  };
  for (int f = 0; f < num_features; ++f) {
    // Scales 0..255 to buckets 0..23: 128 gives 3072 >> 8 = 12 and 255 gives 6120 >> 8 = 23.
    const int x = features[f].X * kNumCpBuckets >> 8;
    const int y = features[f].Y * kNumCpBuckets >> 8;
    const int t = features[f].Theta * kNumCpBuckets >> 8;
    uint32_t* lane = lanes.data();
    for (int b = 0; b < num_blocks; ++b) {
      const uint32_t* cell = templates.class_pruners[b]->p[x][y][t];
      for (int w = 0; w < kCpWordsPerCell; ++w, lane += 4) {
        const uint32_t bits = cell[w];
        // The mask takes one 2-bit field from each byte, so a single addition serves four classes.
        // Class 5 sits in bits 10 and 11; the shift by 2 puts it in byte 1 of lane 1, matching 4 *
        // 1 + 1.
        lane[0] += bits & 0x03030303u;
        lane[1] += (bits >> 2) & 0x03030303u;
        lane[2] += (bits >> 4) & 0x03030303u;
        lane[3] += (bits >> 6) & 0x03030303u;
      }
    }
    if ((f + 1) % kFlushEvery == 0) flush();
  }
  // Collects the features added since the last full group of 64.
  flush();
  if (expected_counts != nullptr) {
    for (int c = 0; c < num_classes; ++c) {
      const int expected = expected_counts[c];
      if (expected > num_features) {
        // A class that expects more features than were seen loses a share of its count. With count
        // 100, 30 expected, 20 seen and strength 7, the loss is 1000 / 150 = 6.
        counts[c] -= counts[c] * (expected - num_features) /
                     (num_features * settings.cutoff_strength + expected - num_features);
      }
    }
  }
  std::vector<bool> fragment(num_classes, false);
  if (use_charset_flags && charset != nullptr) {
    for (int c = 0; c < num_classes; ++c) {
      if (!charset->contains_unichar_id(c)) continue;
      fragment[c] = charset->get_fragment(c) != nullptr;
      // Zero is enough to drop a class because the threshold is at least 1, though keep_class can
      // still bring it back.
      if (!charset->get_enabled(c) || (settings.disable_fragments && fragment[c])) counts[c] = 0;
    }
  }
  int max_count = 0;
  for (int c = 0; c < num_classes; ++c) {
    if (normalisation_factors != nullptr) {
      counts[c] -= (settings.multiplier * normalisation_factors[c]) >> 8;
    }
    // A fragment can pass the threshold but does not raise it for the others.
    if (!fragment[c]) max_count = std::max(max_count, counts[c]);
  }
  // The setting counts in 256ths: 229 with a best count of 100 gives 22900 >> 8 = 89. Small
  // products fall back to 1, which shuts out zero and negative counts.
  const int product = settings.threshold * max_count;
  const int threshold = product >= 512 ? product >> 8 : 1;
  std::vector<int> keys(1), ids(1);
  for (int c = 0; c < num_classes; ++c) {
    if (counts[c] >= threshold || c == keep_class) {
      keys.push_back(counts[c]);
      ids.push_back(c);
    }
  }
  const int kept = static_cast<int>(keys.size()) - 1;
  HeapSort(kept, keys.data(), ids.data());
  for (int i = kept; i >= 1; --i) {
    PrunerResult result;
    result.class_id = ids[i];
    // A feature adds at most 3, so a full count rates 0 and lower is better, the reverse of
    // ClassRating. A count of 45 from 20 features gives 0.25.
    result.rating = 1.0f - static_cast<float>(keys[i]) / (3.0f * num_features);
    results->push_back(result);
  }
  if (settings.debug_level > 1) {
    tprintf("CP:%d classes, %d features:\n", kept, num_features);
    for (const PrunerResult& r : *results) {
      const char* text = charset != nullptr && charset->contains_unichar_id(r.class_id)
                             ? charset->text_of(r.class_id)
                             : "?";
      tprintf("%s:Initial=%d, E=%d, Xht-adj=%d, N=%d, Rat=%.2f\n", text, counts[r.class_id],
              expected_counts != nullptr ? expected_counts[r.class_id] : 0,
              normalisation_factors != nullptr ? normalisation_factors[r.class_id] : 0,
              counts[r.class_id], r.rating);
    }
  }
}

IntegerMatcher::IntegerMatcher() {
  const float kSimilarityCenter = 0.0075f;
  for (int i = 0; i < 512; ++i) {
    // The index is a squared distance in steps of 2^18, the same shift MatchDetailed uses, so both
    // must change together. Here s equals i / 122.88: entry 0 is 255, entry 123 is 127 and entry
    // 511 is 14.
    const double s = (static_cast<double>(i) * (1 << 18)) / 4294967296.0 / kSimilarityCenter;
    similarity_[i] = static_cast<uint8_t>(255.0 / (s * s + 1.0) + 0.5);
  }
}

void IntegerMatcher::Match(const IntClass& int_class, const uint32_t* proto_mask,
                           uint64_t config_mask, int num_features, const IntFeature* features,
                           int debug_flags, int debug_level, ClassRating* result) const {
  MatchDetailed(int_class, proto_mask, config_mask, num_features, features, debug_flags, nullptr,
                nullptr, result);
  if (debug_level > 2) {
    for (const ScoredFont& font : result->fonts) {
      tprintf("Config %d, rating=%d\n", font.fontinfo_id, static_cast<int>(font.score));
    }
  }
}

// Gathers evidence from two sides. Per feature, each configuration gets the best similarity among
// its prototypes; per prototype, the strongest similarities are kept up to its length. Both go
// into sum_ev, which is then normalised by the evidence count expected. The unichar_id and adapted
// fields of result are left alone.
void IntegerMatcher::MatchDetailed(const IntClass& int_class, const uint32_t* proto_mask,
                                   uint64_t config_mask, int num_features,
                                   const IntFeature* features, int debug_flags,
                                   std::vector<int>* proto_evidence,
                                   std::vector<int>* feature_evidence, ClassRating* result) const {
  if (debug_flags != 0) tprintf("Integer Matcher -------------------------------------------\n");
  const int num_configs = int_class.NumConfigs;
  const int num_protos = int_class.NumProtos;
  uint8_t feature_ev[kMaxNumConfigs];
  int sum_ev[kMaxNumConfigs] = {};
  // Evidence lists of every prototype, reused between calls on the same thread.
  thread_local std::vector<uint8_t> proto_ev;
  // Clearing is essential, since the buffer still holds the lists of the thread's previous call.
  // Each prototype owns 24 bytes, kept in descending order.
  proto_ev.assign(static_cast<size_t>(std::max(num_protos, 1)) * kMaxProtoEvidence, 0);
  const uint32_t used_configs = static_cast<uint32_t>(config_mask & 0xffffffffu);
  int misses = 0;
  if (feature_evidence != nullptr) feature_evidence->assign(num_features, 0);
  for (int f = 0; f < num_features; ++f) {
    const IntFeature& feature = features[f];
    std::memset(feature_ev, 0, sizeof(feature_ev));
    for (int s = 0; s < int_class.NumProtoSets; ++s) {
      const ProtoSet& set = *int_class.ProtoSets[s];
      for (int w = 0; w < 2; ++w) {
        // Dropping two bits turns 0..255 into the 64 pruner buckets. A prototype survives if its
        // bit is set for x, y and direction and the caller's mask allows it.
        uint32_t candidates = set.ProtoPruner[PRUNER_X][feature.X >> 2][w] &
                              set.ProtoPruner[PRUNER_Y][feature.Y >> 2][w] &
                              set.ProtoPruner[PRUNER_ANGLE][feature.Theta >> 2][w] &
                              proto_mask[s * 2 + w];
        while (candidates != 0) {
          const int k = __builtin_ctz(candidates);
          candidates &= candidates - 1;
          const int proto_id = s * kProtosPerProtoSet + 32 * w + k;
          // The last set can have slots beyond the prototypes in use, and their bits may be set in
          // the masks.
          if (proto_id >= num_protos) continue;
          const IntProto& proto = set.Protos[32 * w + k];
          // Signed distance from the line, with 65536 for one box side. For A = 0, B = 255, C = 0
          // and Y = 138, a3 is -2550, m3 is 2549, the index is 24 and the evidence 246 if the
          // directions agree.
          int a3 = 2 * proto.A * (feature.X - 128) - proto.B * (feature.Y - 128) + proto.C * 512;
          int m3 = a3 >= 0 ? a3 : ~a3;
          // The cap keeps the sum of the two squares inside an int. It costs no precision, because
          // one capped term alone gives index 1023, well past the table.
          if (m3 > 16383) m3 = 16383;
          // The 8-bit wrap gives the shorter way round: Theta 2 against Angle 250 is 8, not -248.
          const int angle_diff =
              static_cast<int8_t>(static_cast<uint8_t>(feature.Theta - proto.Angle));
          int a4 = angle_diff * 256;
          int m4 = a4 >= 0 ? a4 : ~a4;
          if (m4 > 16383) m4 = 16383;
          const int index = (m3 * m3 + m4 * m4) >> 18;
          const int evidence = index > 511 ? 0 : similarity_[index];
          if (debug_flags & 8) {
            std::string configs;
            for (int c = 0; c < std::min(num_configs, 32); ++c)
              configs += (proto.Configs[0] >> c) & 1 ? '1' : '0';
            tprintf("F = %3d, P = %3d, E = %3d, Configs = %s\n", f, proto_id, evidence,
                    configs.c_str());
          }
          const uint32_t configs = proto.Configs[0] & used_configs;
          if (evidence > 0 && configs != 0) {
            RaiseConfigEvidence(configs, static_cast<uint8_t>(evidence), feature_ev);
          }
          const int length = std::min<int>(int_class.ProtoLengths[proto_id], kMaxProtoEvidence);
          if (evidence > 0 && length > 0) {
            uint8_t* list = &proto_ev[static_cast<size_t>(proto_id) * kMaxProtoEvidence];
            uint8_t carried = static_cast<uint8_t>(evidence);
            // Inserts into the descending list and pushes smaller values down. With length 3,
            // adding 150 to 200, 100, 0 leaves 200, 150, 100; what drops off the end is lost.
            for (int i = 0; i < length && carried != 0; ++i) {
              if (carried > list[i]) std::swap(carried, list[i]);
            }
          }
        }
      }
    }
    if (debug_flags & 8) {
      std::string line;
      char cell[16];
      for (int c = 0; c < num_configs; ++c) {
        std::snprintf(cell, sizeof(cell), "%4d", feature_ev[c]);
        line += cell;
      }
      tprintf("F=%3d, C=%s\n", f, line.c_str());
    }
    uint8_t any = 0;
    for (int c = 0; c < num_configs; ++c) {
      sum_ev[c] += feature_ev[c];
      any |= feature_ev[c];
    }
    if (feature_evidence != nullptr) {
      (*feature_evidence)[f] = *std::max_element(feature_ev, feature_ev + std::max(num_configs, 1));
    }
    // A miss is a feature that gave no evidence to any scored configuration.
    if (any == 0) ++misses;
  }
  if (proto_evidence != nullptr) proto_evidence->assign(num_protos, 0);
  for (int p = 0; p < num_protos; ++p) {
    const int length = std::min<int>(int_class.ProtoLengths[p], kMaxProtoEvidence);
    const uint8_t* list = &proto_ev[static_cast<size_t>(p) * kMaxProtoEvidence];
    int sum = 0;
    for (int i = 0; i < length; ++i) sum += list[i];
    if (proto_evidence != nullptr) (*proto_evidence)[p] = sum;
    if (sum == 0) continue;
    // A prototype shared by several configurations adds its full sum to each of them.
    uint32_t configs = int_class.proto(p).Configs[0] & used_configs;
    while (configs != 0) {
      const int c = __builtin_ctz(configs);
      configs &= configs - 1;
      sum_ev[c] += sum;
    }
  }
  result->fonts.clear();
  int best_config = 0, best_sum = -1;
  for (int c = 0; c < num_configs; ++c) {
    // Only the first 32 configurations are in the prototypes' first mask.
    if (c >= 32 || !((used_configs >> c) & 1u)) sum_ev[c] = 0;
    // The divisor is the number of evidences a full match would supply. A sum of 8000 with 20
    // features and length 20 gives 51200, which rates 0.78 after the division by 65536.
    sum_ev[c] = sum_ev[c] * 256 / (num_features + int_class.ConfigLengths[c]);
    // The strict comparison lets the lowest index win a tie, so configuration 0 is reported when
    // all sums are zero.
    if (sum_ev[c] > best_sum) {
      best_sum = sum_ev[c];
      best_config = c;
    }
    result->fonts.emplace_back(c, static_cast<float>(sum_ev[c]));
  }
  result->config = static_cast<uint8_t>(best_config);
  result->rating = best_sum > 0 ? best_sum / 65536.0f : 0.0f;
  result->feature_misses = static_cast<uint16_t>(std::min(misses, 65535));
}

}  // namespace vellacore
