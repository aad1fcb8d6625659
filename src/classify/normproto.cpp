// Norm prototypes and expected feature counts: reading and writing.
#include "classify/normproto.h"

#include <cmath>
#include <cstring>
#include <sstream>

#include "ccutil/helpers.h"
#include "ccutil/serialis.h"
#include "ccutil/tprintf.h"
#include "ccutil/unicharset.h"

namespace vellacore {

namespace {

// Reads and writes two classifier components: the text of normalisation prototypes and the table
// of expected feature counts. ReadNormProtos takes a sample size, one line per parameter, then a
// block per character; FloatReader supplies a block's means and variances, and Finish derives the
// weights before the prototype joins the list at its character's id. Header lines and floats come
// from the same TFile, so every step must consume exactly its own lines. Fields are split at white
// space, so the space character is stored as NULL in both components, and the writers mirror the
// readers' layout.
constexpr int kLongLine = 320;
constexpr int kShortLine = 100;
constexpr int kMaxCharText = 60;
// Upper bound for counts taken from the data, tested before they size a loop or a vector.
constexpr uint32_t kMaxListSize = 50000000;

// Runs of white space count as one separator, and a blank line gives an empty vector. No returned
// word is empty, which is why callers may look at words[0][0] once they have checked the number of
// words.
std::vector<std::string> Words(const char* line) {
  std::vector<std::string> words;
  std::istringstream stream(line);
  std::string word;
  while (stream >> word) words.push_back(word);
  return words;
}

bool ParseFloat(const std::string& text, float* value) {
  double parsed = 0.0;
  if (!ParseDoubleClassic(text, &parsed)) return false;
  *value = static_cast<float>(parsed);
  return true;
}

bool ParseInt(const std::string& text, int64_t* value) { return ParseIntClassic(text, value); }

// Floats read across lines: whatever is left of a line is used before the next is read.
class FloatReader {
 public:
  explicit FloatReader(TFile* fp) : fp_(fp) {}
  // With count 4 and the lines "0.1 0.2" and "0.3 0.4 0.5", this returns the first four numbers
  // and drops 0.5. A group may span lines, but the next group or header starts on a fresh line.
  bool Read(unsigned count, std::vector<float>* values) {
    values->clear();
    while (values->size() < count) {
      if (pending_.empty()) {
        char line[kLongLine];
        if (fp_->ReadLine(line, sizeof(line)) == nullptr) {
          tprintf("Hit EOF in ReadNFloats!\n");
          return false;
        }
        pending_ = Words(line);
        next_ = 0;
        // A blank line leaves nothing to index, so pending_[next_] below would be out of bounds
        // without this.
        if (pending_.empty()) continue;
      }
      float value = 0.0f;
      if (!ParseFloat(pending_[next_], &value)) {
        tprintf("Read of %u floats failed!\n", count);
        return false;
      }
      values->push_back(value);
      if (++next_ >= pending_.size()) pending_.clear();
    }
    pending_.clear();  // the rest of a line after a group of floats is not used
    return true;
  }

 private:
  TFile* fp_;
  std::vector<std::string> pending_;
  size_t next_ = 0;
};

// Nine significant digits tell any two floats apart: 0.1f becomes 0.100000001 and parses back to
// the same float.
std::string FloatText(float value) { return FormatClassic("%.9g", static_cast<double>(value)); }

}  // namespace

// The caller must supply at least one variance for a spherical prototype and sample_size of them
// for any other style, because they are indexed here without a check.
void NormProto::Finish(int sample_size) {
  if (style == PROTO_SPHERICAL && variance.size() > 1) variance.resize(1);
  for (float& v : variance) {
    // NaN compares false with everything, so the floor alone would let it through; isfinite
    // catches it.
    if (!std::isfinite(v) || v < kMinNormVariance) v = kMinNormVariance;
  }
  weight.assign(sample_size, 1.0f);
  magnitude.assign(sample_size, 1.0f);
  total_magnitude = 1.0f;
  for (int i = 0; i < sample_size; ++i) {
    const float v = style == PROTO_SPHERICAL ? variance[0] : variance[i];
    weight[i] = 1.0f / v;
    // Peak height of a one-dimensional normal density. A variance of 0.25 gives weight 4 and
    // magnitude about 0.798; four such dimensions multiply to about 0.405, whose logarithm is
    // about -0.903.
    magnitude[i] = static_cast<float>(1.0 / std::sqrt(2.0 * M_PI * v));
    total_magnitude *= magnitude[i];
  }
  log_magnitude = static_cast<float>(std::log(total_magnitude));
}

bool ReadNormProtos(TFile* fp, const UnicharSet& charset, NormProtos* protos) {
  protos->params.clear();
  // One empty list per character makes every valid id a legal index. Characters the data doesn't
  // name keep their empty list. The result is filled as reading goes on, so after a false return
  // it may hold only a part.
  protos->protos.assign(charset.size(), {});
  char line[kLongLine];
  if (fp->ReadLine(line, kShortLine) == nullptr) {
    tprintf("Error: normproto is empty\n");
    return false;
  }
  int64_t sample_size = 0;
  std::vector<std::string> words = Words(line);
  // The range is checked while the number is still 64 bits wide, so the cast to int below cannot
  // change it.
  if (words.size() != 1 || !ParseInt(words[0], &sample_size) || sample_size < 0 ||
      sample_size > kMaxSampleSize) {
    tprintf("Error: normproto has a bad sample size line: %s\n", line);
    return false;
  }
  protos->sample_size = static_cast<int>(sample_size);
  for (int i = 0; i < protos->sample_size; ++i) {
    ParamDesc desc;
    // The order of the tests matters: the line is read, then split, and words[2] and words[3] are
    // touched only once four words are known to exist.
    if (fp->ReadLine(line, sizeof(line)) == nullptr || (words = Words(line)).size() != 4 ||
        !ParseFloat(words[2], &desc.min) || !ParseFloat(words[3], &desc.max)) {
      tprintf("Error: normproto parameter line %d cannot be read\n", i + 1);
      return false;
    }
    // Only the first letter of each word decides: "c" means circular, and anything but "e" in the
    // second word means non-essential.
    desc.circular = words[0][0] == 'c';
    desc.non_essential = words[1][0] != 'e';
    // With min -0.25 and max 0.75 the range is 1, the half range 0.5 and the middle 0.25.
    desc.range = desc.max - desc.min;
    desc.half_range = desc.range / 2.0f;
    desc.mid_range = (desc.max + desc.min) / 2.0f;
    protos->params.push_back(desc);
  }
  FloatReader floats(fp);
  // Running out of data is the normal end here, between blocks; inside a block it is an error.
  while (fp->ReadLine(line, kShortLine) != nullptr) {
    words = Words(line);
    if (words.empty()) continue;
    int64_t count = 0;
    if (words.size() != 2 || words[0].size() > kMaxCharText || !ParseInt(words[1], &count) ||
        count < 0 || count > static_cast<int64_t>(kMaxListSize)) {
      tprintf("Error: normproto has a bad class line: %s\n", line);
      return false;
    }
    const std::string text = words[0] == "NULL" ? " " : words[0];
    const UnicharId id = charset.id_of(text);
    // An unknown character does not end the read. Its prototypes are still parsed below, which
    // moves the stream on to the next block, and are then dropped.
    if (id == INVALID_UNICHAR_ID) {
      tprintf("Error: unichar %s in normproto file is not in unichar set.\n", text.c_str());
    }
    for (int64_t p = 0; p < count; ++p) {
      NormProto proto;
      if (fp->ReadLine(line, sizeof(line)) == nullptr) {
        tprintf("Invalid prototype: %s\n", "end of data");
        return false;
      }
      words = Words(line);
      int64_t samples = 0;
      if (words.size() != 3 || !ParseInt(words[2], &samples) || samples < 0) {
        tprintf("Invalid prototype: %s\n", line);
        continue;
      }
      proto.significant = words[0][0] == 's';
      proto.samples = static_cast<int>(samples);
      bool skip = false;
      switch (words[1][0]) {
        case 's':
          proto.style = PROTO_SPHERICAL;
          break;
        case 'e':
          proto.style = PROTO_ELLIPTICAL;
          break;
        case 'a':
          proto.style = PROTO_AUTOMATIC;
          break;
        default:
          tprintf("Invalid prototype style specification:%s\n", words[1].c_str());
          proto.style = PROTO_ELLIPTICAL;
      }
      if (!floats.Read(protos->sample_size, &proto.mean)) return false;
      if (proto.style == PROTO_AUTOMATIC) {
        tprintf("Invalid prototype style\n");
        skip = true;
      } else {
        // A spherical prototype stores one variance for all dimensions, the others one per
        // dimension. Asking for the wrong number would swallow the following header line or leave
        // floats in its place.
        const unsigned variances = proto.style == PROTO_SPHERICAL ? 1 : protos->sample_size;
        if (!floats.Read(variances, &proto.variance)) return false;
      }
      // Discarding has to wait until the floats are consumed, otherwise they would be read as the
      // next prototype's header.
      if (skip || id == INVALID_UNICHAR_ID || protos->sample_size == 0) continue;
      proto.Finish(protos->sample_size);
      protos->protos[id].push_back(std::move(proto));
    }
  }
  return true;
}

void WriteNormProtos(const NormProtos& protos, const UnicharSet& charset, std::string* text) {
  text->clear();
  *text += FormatClassic("%d\n", protos.sample_size);
  for (const ParamDesc& desc : protos.params) {
    *text += desc.circular ? "circular " : "linear ";
    *text += desc.non_essential ? "non-essential " : "essential ";
    *text += FloatText(desc.min) + " " + FloatText(desc.max) + "\n";
  }
  for (size_t id = 0; id < protos.protos.size(); ++id) {
    const auto& list = protos.protos[id];
    // Characters without prototypes get no block; the reader gives them an empty list anyway.
    if (list.empty()) continue;
    const std::string name = charset.text_of(static_cast<UnicharId>(id));
    *text += (name == " " ? std::string("NULL") : name) + FormatClassic(" %zu\n", list.size());
    for (const NormProto& proto : list) {
      *text += proto.significant ? "significant " : "insignificant ";
      *text += proto.style == PROTO_SPHERICAL ? "spherical " : "elliptical ";
      *text += FormatClassic("%d\n", proto.samples);
      for (size_t i = 0; i < proto.mean.size(); ++i) {
        *text += (i == 0 ? "" : " ") + FloatText(proto.mean[i]);
      }
      *text += "\n";
      for (size_t i = 0; i < proto.variance.size(); ++i) {
        *text += (i == 0 ? "" : " ") + FloatText(proto.variance[i]);
      }
      *text += "\n";
    }
  }
}

bool ReadFeatureCounts(TFile* fp, const UnicharSet& charset, bool with_shapes,
                       std::vector<uint16_t>* shape_counts, std::vector<uint16_t>* static_counts) {
  // The data holds no mark saying whether a shape table comes first, so with_shapes must agree
  // with whether the writer was given shape_counts.
  if (with_shapes) {
    uint32_t count = 0;
    // Each count takes two bytes, so 10 bytes left allow at most 5 counts. Testing this before the
    // resize keeps a corrupt count from causing a huge allocation.
    if (!fp->DeSerialize(&count) || count > kMaxListSize || count > fp->BytesLeft() / 2) {
      tprintf("Error during read of shapetable pffmtable!\n");
      return false;
    }
    shape_counts->resize(count);
    if (count > 0 && !fp->DeSerialize(shape_counts->data(), count)) {
      tprintf("Error during read of shapetable pffmtable!\n");
      return false;
    }
  }
  static_counts->assign(charset.size(), kDefaultExpectedFeatures);
  char line[kShortLine + 1];
  while (fp->ReadLine(line, sizeof(line)) != nullptr) {
    const std::vector<std::string> words = Words(line);
    // Parsed wide and then clamped to 16 bits: 70000 is stored as 65535 and -3 as 0.
    int64_t value = 0;
    // The first line that is not a name and a number ends the table without an error, and
    // characters not listed by then keep the default.
    if (words.size() != 2 || !ParseInt(words[1], &value)) break;
    const std::string text = words[0] == "NULL" ? " " : words[0];
    const UnicharId id = charset.id_of(text);
    if (id == INVALID_UNICHAR_ID) {
      tprintf("Error: pffmtable names %s, which is not in the character set\n", text.c_str());
      return false;
    }
    (*static_counts)[id] = static_cast<uint16_t>(value < 0 ? 0 : (value > 65535 ? 65535 : value));
  }
  return true;
}

void WriteFeatureCounts(const std::vector<uint16_t>* shape_counts,
                        const std::vector<uint16_t>& static_counts, const UnicharSet& charset,
                        std::vector<char>* data) {
  TFile fp;
  fp.OpenWrite(data);
  if (shape_counts != nullptr) {
    const uint32_t count = static_cast<uint32_t>(shape_counts->size());
    fp.Serialize(&count);
    if (count > 0) fp.Serialize(shape_counts->data(), count);
  }
  std::string text;
  for (size_t id = 0; id < static_counts.size(); ++id) {
    const std::string name = charset.text_of(static_cast<UnicharId>(id));
    text += (name == " " ? std::string("NULL") : name) +
            FormatClassic(" %d\n", static_cast<int>(static_counts[id]));
  }
  // The text lines follow the binary counts in the same stream, in the order in which
  // ReadFeatureCounts takes them.
  fp.WriteItems(text.data(), 1, text.size());
}

}  // namespace vellacore
