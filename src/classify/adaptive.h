// Adapted templates: prototypes and configurations learned from the document being read.
//
// Defines:
//   TempConfig, PermConfig, TempProto, AdaptedClass, AdaptedTemplates   the records
//   AddIntClass                  appends a class to a template set in increasing id order
//   ReadAdaptedTemplates / WriteAdaptedTemplates   the adapted-template file
//   AdaptiveFeature, ExtractOutlineFeatures, ExtractPicoFeatures   float features of a piece
//   AddProtoToClassPruner        the three-level class-pruner fill of one prototype
//
// Notes:
//   (1) Float features live in the unit box of the baseline-normalised piece: x / 256 with the
//       features' mean x subtracted, (y - 64) / 256, direction in turns with 0 along -x (the
//       integer features' convention), length in the same units.
//   (2) A class's configuration k is either temporary (counting how often it was seen) or
//       permanent (with the classes the static classifier confused it with); only permanent
//       prototypes are in the set's class pruner.
//   (3) Reading the file checks every count against the record limits and refuses the file
//       with a message on the first problem.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "classify/intproto.h"

namespace vellacore {

class PolygonBlob;
class TFile;

struct TempConfig {
  uint8_t NumTimesSeen = 1;
  uint8_t ProtoVectorSize = 0;  // 32-bit words of Protos
  int16_t MaxProtoId = -1;
  std::vector<uint32_t> Protos;
  int32_t FontinfoId = 0;
};

struct PermConfig {
  std::vector<int> Ambigs;  // class ids, ending with -1
  int32_t FontinfoId = 0;
};

struct TempProto {
  uint16_t ProtoId = 0;
  FloatProto Proto;
};

struct AdaptedClass {
  AdaptedClass();
  bool IsEmpty() const { return NumPermConfigs == 0 && TempProtos.empty(); }
  bool ConfigIsPermanent(int config) const {
    return (PermConfigs[config / 32] >> (config % 32)) & 1u;
  }
  bool ProtoIsPermanent(int proto) const { return (PermProtos[proto / 32] >> (proto % 32)) & 1u; }

  uint8_t NumPermConfigs = 0;
  uint8_t MaxNumTimesSeen = 0;
  uint32_t PermProtos[kMaxNumProtos / 32];
  uint32_t PermConfigs[2];
  std::vector<TempProto> TempProtos;
  std::unique_ptr<TempConfig> temp[kMaxNumConfigs];
  std::unique_ptr<PermConfig> perm[kMaxNumConfigs];
};

struct AdaptedTemplates {
  IntTemplates Templates;
  int NumNonEmptyClasses = 0;
  uint8_t NumPermClasses = 0;
  std::vector<std::unique_ptr<AdaptedClass>> Class;
};

// Appends int_class as class_id; false with a message (and nothing added) unless class_id is
// the next id of the set.
bool AddIntClass(IntTemplates* templates, int class_id, std::unique_ptr<IntClass> int_class);
// An adapted set with one empty class per character (0 .. num_classes - 1).
std::unique_ptr<AdaptedTemplates> NewAdaptedTemplates(int num_classes);

bool WriteAdaptedTemplates(TFile* fp, const AdaptedTemplates& templates, int charset_size);
// False with a message when the file is short or malformed.
bool ReadAdaptedTemplates(TFile* fp, AdaptedTemplates* templates);

struct AdaptiveFeature {
  float x = 0.0f;
  float y = 0.0f;
  float direction = 0.0f;  // turns
  float length = 0.0f;
};
// One feature per visible polygon segment, at its middle (at most 100; false above).
bool ExtractOutlineFeatures(const PolygonBlob& blob, std::vector<AdaptiveFeature>* features);
// Each visible segment cut into steps of about pico_length (at most 1000; false above).
bool ExtractPicoFeatures(const PolygonBlob& blob, double pico_length,
                         std::vector<AdaptiveFeature>* features);

struct ClassPrunerPads {
  double angle[3];  // loose, medium, tight (degrees)
  double end[3];
  double side[3];
};
// Raises the class's weights around the prototype to 1 (loose), 2 (medium) and 3 (tight).
void AddProtoToClassPruner(const FloatProto& proto, int class_id, int num_levels,
                           double pico_length, const ClassPrunerPads& pads,
                           IntTemplates* templates);

}  // namespace vellacore
