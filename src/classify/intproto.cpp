// Integer templates: record helpers, the stored form and the prototype conversions.
#include "classify/intproto.h"

#include <algorithm>
#include <cmath>

#include "ccutil/serialis.h"
#include "ccutil/tprintf.h"

namespace vellacore {

namespace {

// 24 * 24 * 24 cells of 2 words make 27648 words, or 110592 bytes per block.
constexpr int kCpBlockWords = kNumCpBuckets * kNumCpBuckets * kNumCpBuckets * kCpWordsPerCell;

// Returns false so that a reader can report and fail in one return statement.
bool Refuse(const char* what) {
  tprintf("Error: inttemp is malformed: %s\n", what);
  return false;
}

bool BadRead() {
  tprintf("Bad read of inttemp!\n");
  return false;
}

int ClipInt(int value, int low, int high) { return std::min(std::max(value, low), high); }

}  // namespace

// Ids are handed out in order, so one new set is enough: id 64 opens the second. The pruner bits
// are not set here; until AddProtoToProtoPruner runs, the matcher does not find the new prototype
// through them.
int IntClass::AddProto() {
  if (NumProtos >= kMaxNumProtos) return -1;
  const int id = NumProtos++;
  if (id / kProtosPerProtoSet >= NumProtoSets) {
    ProtoSets.push_back(std::make_unique<ProtoSet>());
    ++NumProtoSets;
    ProtoLengths.resize(static_cast<size_t>(NumProtoSets) * kProtosPerProtoSet, 0);
  }
  // The slot may hold old values if the set was read from a file, so it is reset before use.
  proto(id) = IntProto();
  ProtoLengths[id] = 0;
  return id;
}

// The new length is zero; the caller has to fill it in, because the matcher divides by it together
// with the feature count.
int IntClass::AddConfig() {
  if (NumConfigs >= kMaxNumConfigs) return -1;
  ConfigLengths[NumConfigs] = 0;
  return NumConfigs++;
}

int IntTemplates::AddClass() {
  const int id = NumClasses();
  classes.push_back(std::make_unique<IntClass>());
  // Keeps enough blocks for all class ids: class 32 needs a second block. RunClassPruner and the
  // cell helpers index blocks by class id and rely on this.
  while (NumClassPruners() * kClassesPerCpBlock < NumClasses()) {
    class_pruners.push_back(std::make_unique<ClassPrunerBlock>());
  }
  return id;
}

bool ReadIntTemplates(TFile* fp, IntTemplates* templates, FontInfoTable* fonts,
                      FontSetTable* font_sets) {
  // The outputs are emptied first and filled as reading goes on, so after a false return they can
  // hold part of the data and must not be used.
  templates->classes.clear();
  templates->class_pruners.clear();
  fonts->clear();
  font_sets->clear();
  int32_t charset_size = 0, version_field = 0, num_pruners = 0, num_classes = 0;
  if (!fp->DeSerialize(&charset_size) || !fp->DeSerialize(&version_field) ||
      !fp->DeSerialize(&num_pruners)) {
    return BadRead();
  }
  // The version is stored negated, so a value of zero or more here marks the layout without a
  // version number.
  if (version_field >= 0) return Refuse("files of version 0 are not supported");
  const int version = -version_field;
  if (version < 2 || version > kInttempVersion) {
    tprintf("Error: inttemp version %d is not supported\n", version);
    return false;
  }
  if (!fp->DeSerialize(&num_classes)) return BadRead();
  if (num_classes < 0 || num_classes > kMaxNumClasses) return Refuse("bad class count");
  // Rounds up to whole blocks, so 33 classes need 2. A mismatch would leave classes without pruner
  // words.
  if (num_pruners != (num_classes + kClassesPerCpBlock - 1) / kClassesPerCpBlock) {
    return Refuse("class-pruner block count does not fit the class count");
  }
  // Compares the claimed size with the bytes left before any block is allocated, so a short file
  // with a large count fails early.
  if (static_cast<size_t>(num_pruners) * kCpBlockWords * 4 > fp->BytesLeft()) return BadRead();
  for (int b = 0; b < num_pruners; ++b) {
    auto block = std::make_unique<ClassPrunerBlock>();
    if (!fp->DeSerialize(&block->p[0][0][0][0], kCpBlockWords)) return BadRead();
    templates->class_pruners.push_back(std::move(block));
  }
  for (int c = 0; c < num_classes; ++c) {
    auto int_class = std::make_unique<IntClass>();
    if (!fp->DeSerialize(&int_class->NumProtos) || !fp->DeSerialize(&int_class->NumProtoSets) ||
        !fp->DeSerialize(&int_class->NumConfigs)) {
      return BadRead();
    }
    // Bounding the sets by 8 and the prototypes by 64 per set keeps proto(id) inside ProtoSets for
    // ids below NumProtos.
    if (int_class->NumProtoSets > kMaxNumProtoSets ||
        int_class->NumProtos > int_class->NumProtoSets * kProtosPerProtoSet) {
      return Refuse("bad prototype count");
    }
    if (int_class->NumConfigs > kMaxNumConfigs) return Refuse("num_configs <= MaxNumConfigs");
    // From version 4 just the used lengths are stored; version 3 stores 64 and version 2 stores
    // 32. All of these fit the 64-entry array, and entries not read stay zero.
    const int stored_lengths =
        version >= 4 ? int_class->NumConfigs : (version == 3 ? kMaxNumConfigs : 32);
    if (!fp->DeSerialize(int_class->ConfigLengths, stored_lengths)) return BadRead();
    // Lengths are stored for all 64 slots of a set, even when fewer prototypes are in use.
    int_class->ProtoLengths.resize(static_cast<size_t>(int_class->NumProtoSets) *
                                   kProtosPerProtoSet);
    if (!int_class->ProtoLengths.empty() &&
        !fp->DeSerialize(int_class->ProtoLengths.data(), int_class->ProtoLengths.size())) {
      return BadRead();
    }
    for (int s = 0; s < int_class->NumProtoSets; ++s) {
      auto set = std::make_unique<ProtoSet>();
      if (!fp->DeSerialize(&set->ProtoPruner[0][0][0], kNumPpParams * kNumPpBuckets * 2)) {
        return BadRead();
      }
      for (IntProto& proto : set->Protos) {
        // Version 2 has one configuration word per prototype, so the second keeps its initial
        // zero.
        if (!fp->DeSerialize(&proto.A) || !fp->DeSerialize(&proto.B) ||
            !fp->DeSerialize(&proto.C) || !fp->DeSerialize(&proto.Angle) ||
            !fp->DeSerialize(proto.Configs, version >= 3 ? 2 : 1)) {
          return BadRead();
        }
      }
      int_class->ProtoSets.push_back(std::move(set));
    }
    if (version >= 4 && !fp->DeSerialize(&int_class->font_set_id)) return BadRead();
    templates->classes.push_back(std::move(int_class));
  }
  if (version >= 4) {
    if (!fonts->DeSerialize(fp, version >= 5)) return Refuse("bad font table");
    // The capacity is read to move past it and is not used; the count that follows governs the
    // loop.
    int32_t capacity = 0, count = 0;
    if (!fp->DeSerialize(&capacity) || !fp->DeSerialize(&count)) return BadRead();
    if (count < 0 || static_cast<uint32_t>(count) > kMaxStoredListSize) {
      return Refuse("bad font-set count");
    }
    for (int32_t i = 0; i < count; ++i) {
      uint32_t size = 0;
      if (!fp->DeSerialize(&size)) return BadRead();
      // An entry takes 4 bytes, so a size beyond a quarter of the remaining bytes cannot be real.
      // Checking first avoids a huge allocation.
      if (size > kMaxStoredListSize || size > fp->BytesLeft() / 4) {
        return Refuse("bad font-set size");
      }
      FontSet set(size);
      if (size > 0 && !fp->DeSerialize(set.data(), size)) return BadRead();
      font_sets->push_back(std::move(set));
    }
  }
  // This check has to wait until the end because the font sets follow the classes in the file. The
  // value -1 means no set and is what versions before 4 leave.
  for (const auto& int_class : templates->classes) {
    if (int_class->font_set_id < -1 ||
        int_class->font_set_id >= static_cast<int>(font_sets->size())) {
      return Refuse("class names an unknown font set");
    }
  }
  return true;
}

// Writes the fields in the order ReadIntTemplates expects for version 5, so the two must be
// changed together. A class count that differs from charset_size brings a warning, not a failure.
bool WriteIntTemplates(TFile* fp, const IntTemplates& templates, int charset_size,
                       const FontInfoTable& fonts, const FontSetTable& font_sets) {
  const int32_t num_classes = templates.NumClasses();
  if (num_classes != charset_size) {
    tprintf(
        "Warning: executing WriteIntTemplates() with %d classes in Templates, while "
        "target_unicharset size is %u\n",
        num_classes, static_cast<unsigned>(charset_size));
  }
  const int32_t size_field = charset_size;
  const int32_t version_field = -kInttempVersion;
  const int32_t num_pruners = templates.NumClassPruners();
  // Once ok is false, the && chains skip all further writes, so the first failure decides the
  // result.
  bool ok = fp->Serialize(&size_field) && fp->Serialize(&version_field) &&
            fp->Serialize(&num_pruners) && fp->Serialize(&num_classes);
  for (const auto& block : templates.class_pruners) {
    ok = ok && fp->Serialize(&block->p[0][0][0][0], kCpBlockWords);
  }
  // Stands in for null classes. Writing an empty record keeps the class ids of the following
  // entries in place.
  IntClass empty;
  for (const auto& stored : templates.classes) {
    const IntClass& int_class = stored != nullptr ? *stored : empty;
    ok = ok && fp->Serialize(&int_class.NumProtos) && fp->Serialize(&int_class.NumProtoSets) &&
         fp->Serialize(&int_class.NumConfigs);
    ok = ok && (int_class.NumConfigs == 0 ||
                fp->Serialize(int_class.ConfigLengths, int_class.NumConfigs));
    const size_t lengths = static_cast<size_t>(int_class.NumProtoSets) * kProtosPerProtoSet;
    ok = ok && (lengths == 0 || fp->Serialize(int_class.ProtoLengths.data(), lengths));
    for (int s = 0; s < int_class.NumProtoSets; ++s) {
      const ProtoSet& set = *int_class.ProtoSets[s];
      ok = ok && fp->Serialize(&set.ProtoPruner[0][0][0], kNumPpParams * kNumPpBuckets * 2);
      for (const IntProto& proto : set.Protos) {
        ok = ok && fp->Serialize(&proto.A) && fp->Serialize(&proto.B) && fp->Serialize(&proto.C) &&
             fp->Serialize(&proto.Angle) && fp->Serialize(proto.Configs, 2);
      }
    }
    ok = ok && fp->Serialize(&int_class.font_set_id);
  }
  ok = ok && fonts.Serialize(fp, true);
  const int32_t set_count = static_cast<int32_t>(font_sets.size());
  // The count is written twice, the first time in the place the reader treats as capacity.
  ok = ok && fp->Serialize(&set_count) && fp->Serialize(&set_count);
  for (const FontSet& set : font_sets) {
    const uint32_t size = static_cast<uint32_t>(set.size());
    ok = ok && fp->Serialize(&size) && (size == 0 || fp->Serialize(set.data(), size));
  }
  return ok;
}

// Builds a line whose A, B pair has length 1, so A * x + B * y + C is a signed distance. Angle
// 0.125 has slope 1; with X = 0 and Y = 0.1 this gives A = 0.707, B = -0.707 and C = 0.071. B is
// not positive, which ConvertProto relies on.
void FillProtoCoefficients(FloatProto* proto) {
  const double slope = std::tan(2.0 * M_PI * proto->Angle);
  const double norm = 1.0 / std::sqrt(slope * slope + 1.0);
  proto->A = static_cast<float>(slope * norm);
  proto->B = static_cast<float>(-norm);
  proto->C = static_cast<float>((proto->Y - slope * proto->X) * norm);
}

// Needs A, B and C from FillProtoCoefficients and a slot that already exists. Configs is left
// unchanged.
void ConvertProto(const FloatProto& proto, int proto_id, double pico_feature_length,
                  IntClass* int_class) {
  IntProto& out = int_class->proto(proto_id);
  // The scales 128, 256 and 128 fit the factors 2, 1 and 512 in MatchDetailed, giving all three
  // terms a common scale of 65536. The example A = 0.707, B = -0.707, C = 0.071 becomes 90, 181
  // and 9. Clipping matters at the ends: A = 1 would give 128, which int8_t cannot hold.
  out.A = static_cast<int8_t>(ClipInt(static_cast<int>(std::floor(128.0 * proto.A)), -128, 127));
  out.B = static_cast<uint8_t>(ClipInt(static_cast<int>(std::floor(-256.0 * proto.B)), 0, 255));
  out.C = static_cast<int8_t>(ClipInt(static_cast<int>(std::floor(128.0 * proto.C)), -128, 127));
  const double angle = std::floor(256.0 * proto.Angle);
  out.Angle = angle >= 0.0 && angle < 256.0 ? static_cast<uint8_t>(angle) : 0;
  // Rounds to the nearest whole number of pico features. The minimum of 1 matters because the
  // matcher keeps no evidence for a prototype of length 0.
  const int length = static_cast<int>(std::floor(proto.Length / pico_feature_length + 0.5));
  int_class->ProtoLengths[proto_id] = static_cast<uint8_t>(ClipInt(length, 1, 255));
}

namespace {

// Both ends are inclusive. Prototype 100 is number 36 in its set, so it uses bit 4 of word 1.
void FillPrunerRange(uint32_t (*pruner)[2], int first, int last, bool circular, int proto_id) {
  const uint32_t bit = 1u << (proto_id % 32);
  const int word = (proto_id % kProtosPerProtoSet) / 32;
  if (circular) {
    if (first < 0) first += kNumPpBuckets;
    first %= kNumPpBuckets;
    last = ((last % kNumPpBuckets) + kNumPpBuckets) % kNumPpBuckets;
    // Marks a bucket before testing for the end, so last is included and the range may cross zero:
    // -3 to 2 marks 61, 62, 63, 0, 1, 2.
    for (int b = first;; b = (b + 1) % kNumPpBuckets) {
      pruner[b][word] |= bit;
      if (b == last) break;
    }
  } else {
    // Positions do not wrap. A range wholly outside the box ends with first above last and marks
    // nothing.
    first = std::max(first, 0);
    last = std::min(last, kNumPpBuckets - 1);
    for (int b = first; b <= last; ++b) pruner[b][word] |= bit;
  }
}

}  // namespace

// Bits are added but not cleared, so calling this again for a moved prototype leaves its earlier
// ranges in place. The proto set must already exist.
void AddProtoToProtoPruner(const FloatProto& proto, int proto_id, double pico_feature_length,
                           double angle_pad, double end_pad, double side_pad, IntClass* int_class) {
  ProtoSet* set = int_class->ProtoSets[proto_id / kProtosPerProtoSet].get();
  const double angle = proto.Angle * 2.0 * M_PI;
  const double cos_a = std::fabs(std::cos(angle));
  const double sin_a = std::fabs(std::sin(angle));
  // The pad is given in degrees and converted to turns: 45 degrees is 0.125, or 8 buckets to
  // either side.
  const double apad = std::min(angle_pad / 360.0, 0.5);
  FillPrunerRange(set->ProtoPruner[PRUNER_ANGLE],
                  static_cast<int>(std::floor((proto.Angle - apad) * kNumPpBuckets)),
                  static_cast<int>(std::floor((proto.Angle + apad) * kNumPpBuckets)), true,
                  proto_id);
  const double half = proto.Length / 2.0;
  // Takes the larger of the padded half length and the side pad, both projected on x. At angle 0
  // with Length 0.25, end_pad 1 and pico length 0.0625, xpad is 0.1875, so X = 0 covers buckets 20
  // to 44.
  const double xpad = std::max(cos_a * (end_pad * pico_feature_length + half),
                               sin_a * side_pad * pico_feature_length);
  FillPrunerRange(set->ProtoPruner[PRUNER_X],
                  static_cast<int>(std::floor((proto.X + 0.5 - xpad) * kNumPpBuckets)),
                  static_cast<int>(std::floor((proto.X + 0.5 + xpad) * kNumPpBuckets)), false,
                  proto_id);
  // The same with sine and cosine exchanged, so a horizontal prototype gets its side pad here.
  const double ypad = std::max(sin_a * (end_pad * pico_feature_length + half),
                               cos_a * side_pad * pico_feature_length);
  FillPrunerRange(set->ProtoPruner[PRUNER_Y],
                  static_cast<int>(std::floor((proto.Y + 0.5 - ypad) * kNumPpBuckets)),
                  static_cast<int>(std::floor((proto.Y + 0.5 + ypad) * kNumPpBuckets)), false,
                  proto_id);
}

void RaiseClassPrunerCell(int class_id, int x, int y, int angle, int level,
                          IntTemplates* templates) {
  // Class 37 is number 5 of block 1: word 0, shift 10. RunClassPruner's lanes depend on this
  // layout.
  uint32_t* word = &templates->class_pruners[class_id / kClassesPerCpBlock]
                        ->p[x][y][angle][(class_id % kClassesPerCpBlock) / 16];
  const int shift = 2 * (class_id % 16);
  const int current = static_cast<int>((*word >> shift) & 3u);
  // A weight is not lowered, so the order of calls for a cell does not matter. Levels above 3 are
  // stored as 3, since a larger value would spill into the next class.
  if (current < level) {
    *word = (*word & ~(3u << shift)) | (static_cast<uint32_t>(std::min(level, 3)) << shift);
  }
}

// The coordinates are bucket numbers 0..23, not feature values; the caller scales them first.
int ClassPrunerCell(const IntTemplates& templates, int class_id, int x, int y, int angle) {
  const uint32_t word = templates.class_pruners[class_id / kClassesPerCpBlock]
                            ->p[x][y][angle][(class_id % kClassesPerCpBlock) / 16];
  return static_cast<int>((word >> (2 * (class_id % 16))) & 3u);
}

}  // namespace vellacore
