// Integer prototype templates of the legacy classifier and their stored form ("inttemp").
//
// Defines:
//   IntFeature, IntProto, ProtoSet, IntClass, ClassPrunerBlock, IntTemplates   the records
//   FontSet, FontSetTable                              lists of font ids a class's configs use
//   ReadIntTemplates / WriteIntTemplates               the component, version 5 written
//   FloatProto, MakeFloatProto, ConvertProto           a line prototype and its integer form
//   AddProtoToProtoPruner, SetClassPrunerCell          pruner bit helpers (training, adaption)
//
// Notes:
//   (1) Feature coordinates live in a 0..255 box; directions take 256 steps per turn, 0
//       pointing along -x. Float prototypes use the same box scaled to a unit square centred
//       on 0 (x_unit = (x - 128) / 256).
//   (2) A configuration's length is the number of evidences it expects: the sum of the
//       lengths of the prototypes it uses, kept as uint16 in memory and in the file.
//   (3) Reading checks every count and index against the limits below and refuses the whole
//       component with a message naming "inttemp" on the first problem.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ccstruct/fontinfo.h"

namespace vellacore {

class TFile;

constexpr int kMaxNumClasses = 32767;
constexpr int kMaxNumConfigs = 64;
constexpr int kMaxNumProtos = 512;
constexpr int kProtosPerProtoSet = 64;
constexpr int kMaxNumProtoSets = kMaxNumProtos / kProtosPerProtoSet;
constexpr int kNumCpBuckets = 24;
constexpr int kClassesPerCpBlock = 32;
constexpr int kCpWordsPerCell = 2;
constexpr int kNumPpBuckets = 64;
constexpr int kNumPpParams = 3;  // x, y, direction
constexpr int kMaxProtoEvidence = 24;
constexpr int kInttempVersion = 5;
constexpr uint32_t kMaxStoredListSize = 50000000;

enum PrunerParam { PRUNER_X = 0, PRUNER_Y = 1, PRUNER_ANGLE = 2 };

struct IntFeature {
  uint8_t X = 0;
  uint8_t Y = 0;
  uint8_t Theta = 0;
  int8_t CP_misses = 0;
};

struct IntProto {
  int8_t A = 0;
  uint8_t B = 0;
  int8_t C = 0;
  uint8_t Angle = 0;
  uint32_t Configs[2] = {0, 0};
};

struct ProtoSet {
  uint32_t ProtoPruner[kNumPpParams][kNumPpBuckets][2] = {};
  IntProto Protos[kProtosPerProtoSet];
};

struct IntClass {
  uint16_t NumProtos = 0;
  uint8_t NumProtoSets = 0;
  uint8_t NumConfigs = 0;
  uint16_t ConfigLengths[kMaxNumConfigs] = {};
  std::vector<uint8_t> ProtoLengths;  // 64 per proto set
  std::vector<std::unique_ptr<ProtoSet>> ProtoSets;
  int32_t font_set_id = -1;

  const IntProto& proto(int id) const {
    return ProtoSets[id / kProtosPerProtoSet]->Protos[id % kProtosPerProtoSet];
  }
  IntProto& proto(int id) {
    return ProtoSets[id / kProtosPerProtoSet]->Protos[id % kProtosPerProtoSet];
  }
  // Appends a prototype (a new proto set when needed); its id, or -1 when the class is full.
  int AddProto();
  // Appends a configuration; its id, or -1 when the class has kMaxNumConfigs already.
  int AddConfig();
};

struct ClassPrunerBlock {
  uint32_t p[kNumCpBuckets][kNumCpBuckets][kNumCpBuckets][kCpWordsPerCell] = {};
};

struct IntTemplates {
  int NumClasses() const { return static_cast<int>(classes.size()); }
  int NumClassPruners() const { return static_cast<int>(class_pruners.size()); }
  // Appends an empty class (and a pruner block when its id starts a new one); its id.
  int AddClass();

  std::vector<std::unique_ptr<IntClass>> classes;  // indexed by class id (may be null)
  std::vector<std::unique_ptr<ClassPrunerBlock>> class_pruners;
};

// Font ids, or shape ids when the templates come with a shape table.
using FontSet = std::vector<int32_t>;
using FontSetTable = std::vector<FontSet>;

// Reads the component; false (with a message naming inttemp) when it is short or malformed.
bool ReadIntTemplates(TFile* fp, IntTemplates* templates, FontInfoTable* fonts,
                      FontSetTable* font_sets);
// Writes version 5. charset_size is the informative first field.
bool WriteIntTemplates(TFile* fp, const IntTemplates& templates, int charset_size,
                       const FontInfoTable& fonts, const FontSetTable& font_sets);

// A line prototype in the unit box (see note 1); Angle in turns, 0 <= Angle < 1.
struct FloatProto {
  float X = 0.0f;
  float Y = 0.0f;
  float Angle = 0.0f;
  float Length = 0.0f;
  float A = 0.0f;
  float B = 0.0f;
  float C = 0.0f;
};
// Fills A, B and C from X, Y and Angle.
void FillProtoCoefficients(FloatProto* proto);
// Stores proto as prototype proto_id of the class (integer line, length in pico features).
void ConvertProto(const FloatProto& proto, int proto_id, double pico_feature_length,
                  IntClass* int_class);
// Sets the prototype's bit in its proto set's pruner over the padded ranges of proto.
void AddProtoToProtoPruner(const FloatProto& proto, int proto_id, double pico_feature_length,
                           double angle_pad, double end_pad, double side_pad, IntClass* int_class);
// Raises the 2-bit weight of class_id in one class-pruner cell to at least level (0..3).
void RaiseClassPrunerCell(int class_id, int x, int y, int angle, int level,
                          IntTemplates* templates);
// The 2-bit weight of class_id in one cell.
int ClassPrunerCell(const IntTemplates& templates, int class_id, int x, int y, int angle);

}  // namespace vellacore
