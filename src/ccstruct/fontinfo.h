// Font records of a language's font table.
//
// Defines:
//   FontSpacingInfo  per-character gaps before and after, and kerning pairs.
//   FontInfo         name, property bits (italic, bold, fixed pitch, serif, fraktur), universal
//                    id, optional per-character spacing.
//   FontInfoTable    the font table (a vector of FontInfo) with stream read/write.
//
// Notes:
//   (1) A FontInfo owns its name and spacing records.
//   (2) Reading rejects a spacing-record count above 50000000 as a read failure.
#ifndef VELLACORE_CCSTRUCT_FONTINFO_H
#define VELLACORE_CCSTRUCT_FONTINFO_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ccutil/unicharset.h"

namespace vellacore {

class TFile;

struct FontSpacingInfo {
  int16_t x_gap_before = 0;
  int16_t x_gap_after = 0;
  std::vector<UnicharId> kerned_unichar_ids;
  std::vector<int16_t> kerned_x_gaps;
};

struct FontInfo {
  enum Property : uint32_t {
    kItalic = 1,
    kBold = 2,
    kFixedPitch = 4,
    kSerif = 8,
    kFraktur = 16,
  };

  FontInfo() = default;
  FontInfo(const std::string& font_name, uint32_t props) : name(font_name), properties(props) {}

  bool is_italic() const { return (properties & kItalic) != 0; }
  bool is_bold() const { return (properties & kBold) != 0; }
  bool is_fixed_pitch() const { return (properties & kFixedPitch) != 0; }
  bool is_serif() const { return (properties & kSerif) != 0; }
  bool is_fraktur() const { return (properties & kFraktur) != 0; }

  // Reserves spacing records for unicharset_size characters.
  void init_spacing(int unicharset_size);
  // Takes the record for id (owned).
  void add_spacing(UnicharId id, FontSpacingInfo* info);
  // The gap between prev and next: after-gap of prev + before-gap of next, with a kerning
  // pair of prev overriding the sum. False when either has no record.
  bool get_spacing(UnicharId prev_id, UnicharId next_id, int* spacing) const;
  bool has_spacing() const { return !spacing_vec.empty(); }

  bool Serialize(TFile* fp) const;
  bool DeSerialize(TFile* fp);
  // Spacing records alone (the second part of the stored table).
  bool SerializeSpacing(TFile* fp) const;
  bool DeSerializeSpacing(TFile* fp);

  std::string name;
  uint32_t properties = 0;
  int32_t universal_id = 0;
  std::vector<std::unique_ptr<FontSpacingInfo>> spacing_vec;  // indexed by character id
};

class FontInfoTable {
 public:
  int size() const { return static_cast<int>(fonts_.size()); }
  bool empty() const { return fonts_.empty(); }
  const FontInfo& at(int index) const;
  FontInfo& at(int index);
  // Index of the font with the same name, or -1.
  int FindName(const std::string& name) const;
  // Appends font and returns its index.
  int push_back(FontInfo font);
  void clear() { fonts_.clear(); }
  // True when any font has spacing records.
  bool SetContainsFontProperties() const;

  // The font table (capacity, count, records) followed, with spacing, by the spacing table.
  bool Serialize(TFile* fp, bool with_spacing = true) const;
  bool DeSerialize(TFile* fp, bool with_spacing = true);

 private:
  std::vector<FontInfo> fonts_;
};

}  // namespace vellacore

#endif  // VELLACORE_CCSTRUCT_FONTINFO_H
