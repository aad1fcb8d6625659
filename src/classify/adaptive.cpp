// Adapted templates: records, the stored file, float features and the class-pruner fill.
#include "classify/adaptive.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ccstruct/blobs.h"
#include "ccutil/serialis.h"
#include "ccutil/tprintf.h"

namespace vellacore {

namespace {

// Record sizes in bytes, shared by the writer and the reader. Bytes that the writer does not set
// go out as zero, and the reader ignores them, so both sides must agree on the offsets used.
constexpr size_t kSetRecordSize = 262152;
constexpr size_t kClassRecordSize = 544;
constexpr size_t kTempProtoRecordSize = 32;
constexpr size_t kTempConfigRecordSize = 24;
// Limits on the features taken from one piece; the extractors return false once a limit is passed.
constexpr int kMaxOutlineFeatures = 100;
constexpr int kMaxPicoFeatures = 1000;

// Returns false so that each check in ReadAdaptedTemplates can report its reason and leave in one
// statement.
bool Refuse(const char* what) {
  tprintf("Error: the adapted templates are malformed: %s\n", what);
  return false;
}

// Copies through memcpy because a record is a plain byte vector: a cast pointer could be
// misaligned for T and would break the aliasing rules. The caller keeps offset + sizeof(T) within
// the record.
template <typename T>
void Put(std::vector<uint8_t>* record, size_t offset, T value) {
  std::memcpy(record->data() + offset, &value, sizeof(value));
}
template <typename T>
T Get(const std::vector<uint8_t>& record, size_t offset) {
  T value;
  std::memcpy(&value, record.data() + offset, sizeof(value));
  return value;
}

bool WriteRecord(TFile* fp, const std::vector<uint8_t>& record) {
  return fp->WriteItems(record.data(), 1, record.size()) == static_cast<int>(record.size());
}
bool ReadRecord(TFile* fp, size_t size, std::vector<uint8_t>* record) {
  record->assign(size, 0);
  return fp->ReadItems(record->data(), 1, static_cast<int>(size)) == static_cast<int>(size);
}

}  // namespace

AdaptedClass::AdaptedClass() {
  std::memset(PermProtos, 0, sizeof(PermProtos));
  std::memset(PermConfigs, 0, sizeof(PermConfigs));
}

// Classes can only be appended, so class_id must equal the current count: with 5 classes present
// only id 5 is accepted. On refusal int_class is destroyed with the parameter and templates stays
// unchanged.
bool AddIntClass(IntTemplates* templates, int class_id, std::unique_ptr<IntClass> int_class) {
  if (class_id != templates->NumClasses()) {
    tprintf(
        "Please make sure that classes are added to templates in increasing order of "
        "ClassIds\n");
    return false;
  }
  templates->AddClass();
  templates->classes[class_id] = std::move(int_class);
  return true;
}

// Creates an IntClass and an AdaptedClass for each id, keeping Templates.classes and Class
// parallel; the writer indexes both with the same c. Font set 0 is the single empty set that
// WriteAdaptedTemplates stores.
std::unique_ptr<AdaptedTemplates> NewAdaptedTemplates(int num_classes) {
  auto templates = std::make_unique<AdaptedTemplates>();
  for (int c = 0; c < num_classes; ++c) {
    auto int_class = std::make_unique<IntClass>();
    int_class->font_set_id = 0;
    AddIntClass(&templates->Templates, c, std::move(int_class));
    templates->Class.push_back(std::make_unique<AdaptedClass>());
  }
  return templates;
}

// Writes the set record, the integer templates, then for each class its record, masks, temporary
// prototypes and configurations. ReadAdaptedTemplates consumes the same sequence, so a change of
// order or size must be made in both. On failure the stream keeps what was already written.
bool WriteAdaptedTemplates(TFile* fp, const AdaptedTemplates& templates, int charset_size) {
  std::vector<uint8_t> set_record(kSetRecordSize, 0);
  Put<int32_t>(&set_record, 8, templates.NumNonEmptyClasses);
  Put<uint8_t>(&set_record, 12, templates.NumPermClasses);
  if (!WriteRecord(fp, set_record)) return false;
  // Adapted classes share one empty font set.
  FontInfoTable no_fonts;
  if (!WriteIntTemplates(fp, templates.Templates, charset_size, no_fonts, FontSetTable(1))) {
    return false;
  }
  for (int c = 0; c < templates.Templates.NumClasses(); ++c) {
    const AdaptedClass& adapted = *templates.Class[c];
    std::vector<uint8_t> record(kClassRecordSize, 0);
    record[0] = adapted.NumPermConfigs;
    record[1] = adapted.MaxNumTimesSeen;
    bool ok = WriteRecord(fp, record) && fp->Serialize(adapted.PermProtos, kMaxNumProtos / 32) &&
              fp->Serialize(adapted.PermConfigs, 2);
    const int32_t num_temp = static_cast<int32_t>(adapted.TempProtos.size());
    ok = ok && fp->Serialize(&num_temp);
    // After a failure ok short-circuits the remaining writes, so the loop may run on without
    // adding anything. The seven floats fill bytes 4 to 31, which ends exactly at the 32-byte
    // record size.
    for (const TempProto& proto : adapted.TempProtos) {
      std::vector<uint8_t> proto_record(kTempProtoRecordSize, 0);
      Put<uint16_t>(&proto_record, 0, proto.ProtoId);
      const float values[7] = {proto.Proto.A, proto.Proto.B,     proto.Proto.C,     proto.Proto.X,
                               proto.Proto.Y, proto.Proto.Angle, proto.Proto.Length};
      for (int v = 0; v < 7; ++v) Put<float>(&proto_record, 4 + 4 * v, values[v]);
      ok = ok && WriteRecord(fp, proto_record);
    }
    const IntClass* int_class = templates.Templates.classes[c].get();
    // A class without an IntClass is stored with zero configurations, and the reader applies the
    // same rule when it compares the counts.
    const int32_t num_configs = int_class != nullptr ? int_class->NumConfigs : 0;
    ok = ok && fp->Serialize(&num_configs);
    for (int k = 0; k < num_configs && ok; ++k) {
      if (adapted.ConfigIsPermanent(k)) {
        const PermConfig& perm = *adapted.perm[k];
        // Ambigs ends at its first value that is not positive, and that terminator is not stored:
        // {5, 9, -1} goes out as the count 2, then 5 and 9. Stopping at 255 keeps the uint8_t
        // counter from wrapping to 0.
        uint8_t m = 0;
        while (m < perm.Ambigs.size() && m < 255 && perm.Ambigs[m] > 0) ++m;
        ok = fp->Serialize(&m) && (m == 0 || fp->Serialize(perm.Ambigs.data(), m)) &&
             fp->Serialize(&perm.FontinfoId);
      } else {
        const TempConfig& temp = *adapted.temp[k];
        std::vector<uint8_t> config_record(kTempConfigRecordSize, 0);
        config_record[0] = temp.NumTimesSeen;
        config_record[1] = temp.ProtoVectorSize;
        Put<int16_t>(&config_record, 2, temp.MaxProtoId);
        Put<int32_t>(&config_record, 16, temp.FontinfoId);
        ok = WriteRecord(fp, config_record) &&
             (temp.ProtoVectorSize == 0 || fp->Serialize(temp.Protos.data(), temp.ProtoVectorSize));
      }
    }
    if (!ok) return false;
  }
  return true;
}

// Fills *templates as it goes, so after a false return it may hold only part of the classes and
// should be discarded. Counts and ids are checked before they are used as sizes or stored.
bool ReadAdaptedTemplates(TFile* fp, AdaptedTemplates* templates) {
  std::vector<uint8_t> set_record;
  if (!ReadRecord(fp, kSetRecordSize, &set_record)) return Refuse("short set record");
  templates->NumNonEmptyClasses = Get<int32_t>(set_record, 8);
  templates->NumPermClasses = set_record[12];
  FontInfoTable fonts;
  FontSetTable font_sets;
  if (!ReadIntTemplates(fp, &templates->Templates, &fonts, &font_sets)) {
    return Refuse("bad integer templates");
  }
  templates->Class.clear();
  for (int c = 0; c < templates->Templates.NumClasses(); ++c) {
    auto adapted = std::make_unique<AdaptedClass>();
    std::vector<uint8_t> record;
    if (!ReadRecord(fp, kClassRecordSize, &record)) return Refuse("short class record");
    adapted->NumPermConfigs = record[0];
    adapted->MaxNumTimesSeen = record[1];
    int32_t num_temp = 0;
    if (!fp->DeSerialize(adapted->PermProtos, kMaxNumProtos / 32) ||
        !fp->DeSerialize(adapted->PermConfigs, 2) || !fp->DeSerialize(&num_temp)) {
      return Refuse("short class masks");
    }
    // The count comes from the file, so it is bounded before it drives the loop below.
    if (num_temp < 0 || num_temp > kMaxNumProtos) return Refuse("bad temporary prototype count");
    for (int32_t t = 0; t < num_temp; ++t) {
      std::vector<uint8_t> proto_record;
      if (!ReadRecord(fp, kTempProtoRecordSize, &proto_record)) return Refuse("short prototype");
      TempProto proto;
      proto.ProtoId = Get<uint16_t>(proto_record, 0);
      proto.Proto.A = Get<float>(proto_record, 4);
      proto.Proto.B = Get<float>(proto_record, 8);
      proto.Proto.C = Get<float>(proto_record, 12);
      proto.Proto.X = Get<float>(proto_record, 16);
      proto.Proto.Y = Get<float>(proto_record, 20);
      proto.Proto.Angle = Get<float>(proto_record, 24);
      proto.Proto.Length = Get<float>(proto_record, 28);
      if (proto.ProtoId >= kMaxNumProtos) return Refuse("bad prototype id");
      adapted->TempProtos.push_back(proto);
    }
    int32_t num_configs = 0;
    if (!fp->DeSerialize(&num_configs)) return Refuse("short configuration count");
    const IntClass* int_class = templates->Templates.classes[c].get();
    // The count is stored here and also in the integer templates. Both must agree, or the
    // configuration records would be read against the wrong class layout.
    if (num_configs < 0 || num_configs > kMaxNumConfigs ||
        num_configs != (int_class != nullptr ? int_class->NumConfigs : 0)) {
      return Refuse("bad configuration count");
    }
    for (int k = 0; k < num_configs; ++k) {
      if (adapted->ConfigIsPermanent(k)) {
        auto perm = std::make_unique<PermConfig>();
        uint8_t m = 0;
        if (!fp->DeSerialize(&m)) return Refuse("short permanent configuration");
        perm->Ambigs.resize(m);
        if ((m > 0 && !fp->DeSerialize(perm->Ambigs.data(), m)) ||
            !fp->DeSerialize(&perm->FontinfoId)) {
          return Refuse("short permanent configuration");
        }
        // Puts back the terminator that the writer left out, so code that scans Ambigs for a value
        // that is not positive still stops, even when m is 0.
        perm->Ambigs.push_back(-1);
        adapted->perm[k] = std::move(perm);
      } else {
        std::vector<uint8_t> config_record;
        if (!ReadRecord(fp, kTempConfigRecordSize, &config_record)) {
          return Refuse("short temporary configuration");
        }
        auto temp = std::make_unique<TempConfig>();
        temp->NumTimesSeen = config_record[0];
        temp->ProtoVectorSize = config_record[1];
        temp->MaxProtoId = Get<int16_t>(config_record, 2);
        temp->FontinfoId = Get<int32_t>(config_record, 16);
        // ProtoVectorSize counts 32-bit words, one bit for each prototype, so kMaxNumProtos / 32
        // words cover all ids. The check comes before the resize and read that depend on it.
        if (temp->ProtoVectorSize > kMaxNumProtos / 32 || temp->MaxProtoId >= kMaxNumProtos) {
          return Refuse("bad temporary configuration");
        }
        temp->Protos.resize(temp->ProtoVectorSize);
        if (temp->ProtoVectorSize > 0 &&
            !fp->DeSerialize(temp->Protos.data(), temp->ProtoVectorSize)) {
          return Refuse("short temporary configuration");
        }
        adapted->temp[k] = std::move(temp);
      }
    }
    templates->Class.push_back(std::move(adapted));
  }
  return true;
}

namespace {

// A directed line from (x0, y0) to (x1, y1); the order of the ends matters because Turns derives
// the direction from it.
struct Segment {
  double x0, y0, x1, y1;
};

// Visible segments of the piece's polygons in the unit box (before the mean x is taken off).
std::vector<Segment> VisibleSegments(const PolygonBlob& blob) {
  std::vector<Segment> segments;
  for (const PolygonOutline* outline = blob.outlines; outline != nullptr; outline = outline->next) {
    EdgePoint* start = outline->loop;
    if (start == nullptr) continue;
    EdgePoint* point = start;
    // Each outline is a ring, so the walk ends on returning to start; a missing link ends it
    // early. A ring of one point gives a segment of zero length, which both extractors skip.
    do {
      EdgePoint* next = point->next;
      if (next == nullptr) break;
      if (!point->IsHidden()) {
        // Both axes are scaled by 256 and y is first shifted by 64, so the point (128, 192)
        // becomes (0.5, 0.5).
        segments.push_back({point->pos.x() / 256.0, (point->pos.y() - 64) / 256.0,
                            next->pos.x() / 256.0, (next->pos.y() - 64) / 256.0});
      }
      point = next;
    } while (point != start);
  }
  return segments;
}

// Direction as a fraction of a full turn, from 0 up to 1. The added half turn makes a rightward
// segment 0.5, a downward one 0.25, an upward one 0.75. A leftward one comes out as 1.0 and is
// folded to 0.
float Turns(double dx, double dy) {
  double turns = (std::atan2(dy, dx) + M_PI) / (2.0 * M_PI);
  if (turns >= 1.0) turns -= 1.0;
  return static_cast<float>(turns);
}

}  // namespace

// Makes one feature per visible segment, placed at its midpoint. More than kMaxOutlineFeatures
// gives false, and the features collected so far remain in the vector without being centred.
bool ExtractOutlineFeatures(const PolygonBlob& blob, std::vector<AdaptiveFeature>* features) {
  features->clear();
  double weighted_x = 0.0, total_length = 0.0;
  for (const Segment& s : VisibleSegments(blob)) {
    const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    const double length = std::sqrt(dx * dx + dy * dy);
    if (length == 0.0) continue;
    AdaptiveFeature feature;
    feature.x = static_cast<float>((s.x0 + s.x1) / 2.0);
    feature.y = static_cast<float>((s.y0 + s.y1) / 2.0);
    feature.direction = Turns(dx, dy);
    feature.length = static_cast<float>(length);
    features->push_back(feature);
    weighted_x += feature.x * length;
    total_length += length;
    if (static_cast<int>(features->size()) > kMaxOutlineFeatures) return false;
  }
  if (total_length > 0.0) {
    // The mean x is weighted by length, so long strokes count for more. Lengths 0.5 at x 0.2 and
    // 0.25 at x 0.8 give 0.3 / 0.75 = 0.4, and the features move to -0.2 and 0.4. y is left as it
    // is.
    const float mean = static_cast<float>(weighted_x / total_length);
    for (AdaptiveFeature& feature : *features) feature.x -= mean;
  }
  return true;
}

// Cuts each visible segment into equal pieces of about pico_length, which must be positive because
// it is a divisor. As in ExtractOutlineFeatures, a false return leaves a partial, uncentred list.
bool ExtractPicoFeatures(const PolygonBlob& blob, double pico_length,
                         std::vector<AdaptiveFeature>* features) {
  features->clear();
  for (const Segment& s : VisibleSegments(blob)) {
    const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    const double length = std::sqrt(dx * dx + dy * dy);
    if (length == 0.0) continue;
    // Rounds to the nearest number of pieces, with at least one so that short segments are not
    // lost. Length 0.13 with pico_length 0.05 gives floor(2.6 + 0.5) = 3 pieces, centred at 1/6,
    // 1/2 and 5/6 of the segment.
    const int steps = std::max(1, static_cast<int>(std::floor(length / pico_length + 0.5)));
    for (int i = 0; i < steps; ++i) {
      const double t = (i + 0.5) / steps;
      AdaptiveFeature feature;
      feature.x = static_cast<float>(s.x0 + dx * t);
      feature.y = static_cast<float>(s.y0 + dy * t);
      feature.direction = Turns(dx, dy);
      feature.length = static_cast<float>(length / steps);
      features->push_back(feature);
      if (static_cast<int>(features->size()) > kMaxPicoFeatures) return false;
    }
  }
  if (!features->empty()) {
    double sum = 0.0;
    for (const AdaptiveFeature& feature : *features) sum += feature.x;
    // A plain average, unlike the weighted one for outline features: the pieces are already of
    // similar length, so a long segment counts through its number of pieces.
    const float mean = static_cast<float>(sum / features->size());
    for (AdaptiveFeature& feature : *features) feature.x -= mean;
  }
  return true;
}

namespace {

// Maps -0.5 to 0.5 onto 24 cells and clamps what lies outside: 0 goes to cell 12.
int B8(double v) { return std::clamp(static_cast<int>(std::floor((v + 0.5) * 24.0)), 0, 23); }
// The same range in 1/256 of a cell, since 6144 = 24 * 256. Shifting right by 8 gives the B8 cell:
// 0 maps to 3072, and 3072 >> 8 is 12.
int B16(double v) { return std::clamp(static_cast<int>(std::floor((v + 0.5) * 6144.0)), 0, 6143); }

// A start switch replaces the lower edge of the filled area, an end switch the upper edge, and the
// last switch marks the final column.
enum SwitchKind { kStartSwitch, kEndSwitch, kLastSwitch };

// A corner of the padded rectangle, where one edge gives way to the next. row_cell is the corner's
// own row, used in its column; position and slope, in 1/256 of a row, take over for the columns
// after it.
struct FillSwitch {
  SwitchKind kind = kLastSwitch;
  int column = 0;
  int row_cell = 0;
  int position = 0;
  int slope = 0;
};

// State of a sweep over columns from left to right. lower and upper bound the rows of the current
// column in 1/256 of a cell, and the slopes are added to them after each column. The angle range
// is inclusive and may wrap past 23.
struct Filler {
  int column = 0;
  int lower = 0, upper = 0;
  int lower_slope = 0, upper_slope = 0;
  int angle_start = 0, angle_end = 0;
  FillSwitch switches[3];
  int num_switches = 0;
};

int ClipInt16(double v) { return static_cast<int>(std::clamp(v, -32768.0, 32767.0)); }
// Halves go away from zero on both sides: 2.5 becomes 3 and -2.5 becomes -3.
int RoundAway(double v) {
  return static_cast<int>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}

// Describes the prototype, widened by the pads, as a rectangle centred at (X, Y) with half length
// H and half width S, and prepares its column sweep. Angles and angle_pad are in turns. The
// switches must end with a kLastSwitch, which is what stops the loop in AddProtoToClassPruner.
void InitFiller(const FloatProto& proto, double end_pad, double side_pad, double angle_pad,
                Filler* filler) {
  const double angle = proto.Angle;
  const double X = proto.X, Y = proto.Y;
  const double H = proto.Length / 2.0 + end_pad;
  const double S = side_pad;
  auto wrap = [](int v) { return ((v % 24) + 24) % 24; };
  filler->angle_start = wrap(static_cast<int>(std::floor((angle - angle_pad) * 24.0)));
  filler->angle_end = wrap(static_cast<int>(std::floor((angle + angle_pad) * 24.0)));
  filler->num_switches = 0;
  // Nearly horizontal prototypes are handled apart because the general case divides by the sine.
  // With X = Y = 0, H = 0.1 and S = 0.03 the sweep covers columns 9 to 14 and rows 11 to 12, with
  // flat edges.
  if (std::fabs(angle) < 0.0025 || std::fabs(angle - 0.5) < 0.0025) {
    filler->column = B8(X - H);
    filler->lower = B16(Y - S);
    filler->upper = B16(Y + S);
    filler->lower_slope = filler->upper_slope = 0;
    filler->switches[0].kind = kLastSwitch;
    filler->switches[0].column = B8(X + H);
    filler->num_switches = 1;
    return;
  }
  // Nearly vertical: the cosine would be the tiny divisor here, and H and S trade places between
  // the axes.
  if (std::fabs(angle - 0.25) < 0.0025 || std::fabs(angle - 0.75) < 0.0025) {
    filler->column = B8(X - S);
    filler->lower = B16(Y - H);
    filler->upper = B16(Y + H);
    filler->lower_slope = filler->upper_slope = 0;
    filler->switches[0].kind = kLastSwitch;
    filler->switches[0].column = B8(X + S);
    filler->num_switches = 1;
    return;
  }
  const double theta = 2.0 * M_PI * angle;
  const double c = std::fabs(std::cos(theta)), s = std::fabs(std::sin(theta));
  const bool rising = (angle > 0.0 && angle < 0.25) || (angle > 0.5 && angle < 0.75);
  double start_x, start_y, p1x, p1y;
  // The start is the leftmost corner, where the sweep begins. For a rising prototype p1 is the
  // lowest corner, otherwise the highest; p2 is its mirror image through the centre.
  if (rising) {
    start_x = X - H * c - S * s;
    start_y = Y - H * s + S * c;
    p1x = X - H * c + S * s;
    p1y = Y - H * s - S * c;
  } else {
    start_x = X - H * c - S * s;
    start_y = Y + H * s - S * c;
    p1x = X - H * c + S * s;
    p1y = Y + H * s + S * c;
  }
  const double p2x = 2 * X - p1x, p2y = 2 * Y - p1y;
  filler->column = B8(start_x);
  // Distance from the start corner to the right side of its column. The edges spread apart from
  // that corner, so their values at the right side bound the rows needed in the first column.
  const double a = (filler->column + 1) / 24.0 - 0.5 - start_x;
  // Distance from the left side of a corner's column to the corner. The new edge is extended back
  // to that side, so that adding one full slope gives its value at the left side of the next
  // column.
  auto b_of = [](double qx) { return qx - (B8(qx) / 24.0 - 0.5); };
  FillSwitch first, second;
  if (rising) {
    // Slopes are in 1/256 of a row per column. At angle 0.0625 (22.5 degrees) the lower edge falls
    // by 618 per column until the lowest corner, while the upper edge rises by 106.
    filler->lower_slope = static_cast<int>(-(c / s * 256.0));
    filler->upper_slope = static_cast<int>(s / c * 256.0);
    filler->lower = B16(start_y - a * c / s);
    filler->upper = B16(start_y + a * s / c);
    first.kind = kStartSwitch;
    first.column = B8(p1x);
    first.row_cell = B8(p1y);
    first.position = B16(p1y - b_of(p1x) * s / c);
    first.slope = filler->upper_slope;
    second.kind = kEndSwitch;
    second.column = B8(p2x);
    second.row_cell = B8(p2y);
    second.position = B16(p2y + b_of(p2x) * c / s);
    second.slope = filler->lower_slope;
  } else {
    // An angle just below 1 passes the horizontal test above and makes the sine very small, hence
    // the clipping: at 0.999, c / s * 256 is about 40743 and is held at 32767.
    filler->lower_slope = ClipInt16(RoundAway(-(s / c * 256.0)));
    filler->upper_slope = ClipInt16(RoundAway(c / s * 256.0));
    filler->lower = B16(start_y - a * s / c);
    filler->upper = B16(start_y + a * c / s);
    first.kind = kEndSwitch;
    first.column = B8(p1x);
    first.row_cell = B8(p1y);
    first.position = B16(p1y + b_of(p1x) * s / c);
    first.slope = filler->lower_slope;
    second.kind = kStartSwitch;
    second.column = B8(p2x);
    second.row_cell = B8(p2y);
    second.position = B16(p2y - b_of(p2x) * c / s);
    second.slope = filler->upper_slope;
  }
  // The sweep takes switches from left to right. p1 lies to the right of p2 when S * s exceeds H *
  // c, as for a short, steep prototype with wide side pads.
  if (p1x > p2x) std::swap(first, second);
  filler->switches[0] = first;
  filler->switches[1] = second;
  filler->switches[2].kind = kLastSwitch;
  filler->switches[2].column = B8(2 * X - start_x);
  filler->num_switches = 3;
}

}  // namespace

// Marks the cells of the class pruner that the prototype covers, once per level from
// min(num_levels, 3) down to 1, each with its own pads. Pads for end and side are given in units
// of pico_length, the angle pad in degrees.
void AddProtoToClassPruner(const FloatProto& proto, int class_id, int num_levels,
                           double pico_length, const ClassPrunerPads& pads,
                           IntTemplates* templates) {
  for (int level = std::min(num_levels, 3); level >= 1; --level) {
    const int pad = level >= 3 ? 2 : level - 1;  // tight, medium, loose
    const double end_pad = pads.end[pad] * pico_length;
    const double side_pad = pads.side[pad] * pico_length;
    const double angle_pad = std::min(static_cast<float>(pads.angle[pad] / 360.0), 0.5f);
    Filler filler;
    InitFiller(proto, end_pad, side_pad, angle_pad, &filler);
    int next = 0;
    for (;;) {
      const FillSwitch* sw = &filler.switches[next];
      if (filler.column > sw->column && sw->kind == kLastSwitch) break;
      int low = filler.lower >> 8, high = filler.upper >> 8;
      // Several corners may share a column, so all switches that are due are taken before filling.
      // A corner sets this column's row limit directly, while lower or upper restarts on the new
      // edge. The last switch is not stepped over, so next stays a valid index.
      while (next < filler.num_switches && filler.column >= filler.switches[next].column) {
        const FillSwitch& current = filler.switches[next];
        filler.column = current.column;
        if (current.kind == kLastSwitch) break;
        if (current.kind == kStartSwitch) {
          low = current.row_cell;
          filler.lower = current.position;
          filler.lower_slope = current.slope;
        } else {
          high = current.row_cell;
          filler.upper = current.position;
          filler.upper_slope = current.slope;
        }
        ++next;
      }
      const int column = std::clamp(filler.column, 0, 23);
      // Extended edges can leave the grid, so rows are clamped here and not in the running values:
      // lower 200 with slope -618 becomes -418, which is row -2, and filling starts at row 0.
      for (int row = std::max(low, 0); row <= std::min(high, 23); ++row) {
        // Tests for the end after marking, so that both ends are included and the range can wrap:
        // 23 to 1 marks 23, 0 and 1.
        for (int t = filler.angle_start;; t = (t + 1) % 24) {
          RaiseClassPrunerCell(class_id, column, row, t, level, templates);
          if (t == filler.angle_end) break;
        }
      }
      // After the last switch's column is filled, this step moves past it and the test at the top
      // of the loop ends the sweep.
      ++filler.column;
      filler.lower += filler.lower_slope;
      filler.upper += filler.upper_slope;
    }
  }
}

}  // namespace vellacore
