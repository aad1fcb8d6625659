// Font records and the font table's stored form. See fontinfo.h.
#include "ccstruct/fontinfo.h"

#include "ccutil/errcode.h"
#include "ccutil/serialis.h"
#include "ccutil/tprintf.h"

namespace vellacore {

namespace {

// Largest count of a stored list; larger counts are read failures.
constexpr uint32_t kMaxStoredCount = 50000000;

}  // namespace

// Slots start out null: get_spacing treats them as missing characters until add_spacing fills
// them, yet a positive size already makes has_spacing() true. A zero or negative size leaves the
// vector empty.
void FontInfo::init_spacing(int unicharset_size) {
  spacing_vec.clear();
  spacing_vec.resize(unicharset_size > 0 ? unicharset_size : 0);
}

// The caller has given up ownership, so a negative id deletes info here. A second call for an id
// frees the earlier record.
void FontInfo::add_spacing(UnicharId id, FontSpacingInfo* info) {
  if (id < 0) {
    delete info;
    return;
  }
  // Growing fills the gap with null slots: id 7 on a vector of 3 makes 8 slots, with 3 to 6 null.
  if (static_cast<size_t>(id) >= spacing_vec.size()) spacing_vec.resize(id + 1);
  spacing_vec[id].reset(info);
}

// *spacing is left untouched on every false return.
bool FontInfo::get_spacing(UnicharId prev_id, UnicharId next_id, int* spacing) const {
  if (prev_id < 0 || next_id < 0 || static_cast<size_t>(prev_id) >= spacing_vec.size() ||
      static_cast<size_t>(next_id) >= spacing_vec.size()) {
    return false;
  }
  const FontSpacingInfo* prev = spacing_vec[prev_id].get();
  const FontSpacingInfo* next = spacing_vec[next_id].get();
  if (prev == nullptr || next == nullptr) return false;
  *spacing = prev->x_gap_after + next->x_gap_before;
  for (size_t i = 0; i < prev->kerned_unichar_ids.size(); ++i) {
    // The kerning lists run in parallel; a matching id with no gap at its index is passed over. An
    // after-gap of 3 and a before-gap of 2 give 5, but a pair gap of -1 gives -1.
    if (prev->kerned_unichar_ids[i] == next_id && i < prev->kerned_x_gaps.size()) {
      *spacing = prev->kerned_x_gaps[i];
      break;
    }
  }
  return true;
}

// universal_id and the spacing records are not part of this stored form.
bool FontInfo::Serialize(TFile* fp) const {
  int32_t props = static_cast<int32_t>(properties);
  return fp->Serialize(name) && fp->Serialize(&props);
}

bool FontInfo::DeSerialize(TFile* fp) {
  int32_t props = 0;
  if (!fp->DeSerialize(&name) || !fp->DeSerialize(&props)) return false;
  properties = static_cast<uint32_t>(props);
  return true;
}

bool FontInfo::SerializeSpacing(TFile* fp) const {
  int32_t count = static_cast<int32_t>(spacing_vec.size());
  if (!fp->Serialize(&count)) return false;
  for (const auto& record : spacing_vec) {
    int16_t before = record ? record->x_gap_before : 0;
    int16_t after = record ? record->x_gap_after : 0;
    // -1 marks a null slot, as opposed to a record with no kerning (0). Its gaps are still
    // written, as zeros, so each slot starts with the same 8 bytes.
    int32_t kerns = record ? static_cast<int32_t>(record->kerned_unichar_ids.size()) : -1;
    if (!fp->Serialize(&before) || !fp->Serialize(&after) || !fp->Serialize(&kerns)) return false;
    if (kerns > 0) {
      uint32_t id_count = static_cast<uint32_t>(record->kerned_unichar_ids.size());
      uint32_t gap_count = static_cast<uint32_t>(record->kerned_x_gaps.size());
      if (!fp->Serialize(&id_count) ||
          !fp->Serialize(record->kerned_unichar_ids.data(), id_count) ||
          !fp->Serialize(&gap_count) || !fp->Serialize(record->kerned_x_gaps.data(), gap_count)) {
        return false;
      }
    }
  }
  return true;
}

bool FontInfo::DeSerializeSpacing(TFile* fp) {
  int32_t count = 0;
  if (!fp->DeSerialize(&count) || count < 0) return false;
  // Each record needs at least 8 bytes; a count the stream cannot hold is a failure.
  if (static_cast<uint32_t>(count) > kMaxStoredCount) return false;
  // Old records are dropped only once the count is accepted; a later failure leaves the records
  // read so far.
  spacing_vec.clear();
  for (int32_t id = 0; id < count; ++id) {
    int16_t before = 0, after = 0;
    int32_t kerns = 0;
    if (!fp->DeSerialize(&before) || !fp->DeSerialize(&after) || !fp->DeSerialize(&kerns)) {
      return false;
    }
    // Null slots must be kept because a record's position is its character id.
    if (kerns < 0) {
      spacing_vec.emplace_back();
      continue;
    }
    auto record = std::make_unique<FontSpacingInfo>();
    record->x_gap_before = before;
    record->x_gap_after = after;
    // kerns only tells whether lists follow; each list is sized by its own stored count.
    if (kerns > 0) {
      uint32_t id_count = 0;
      if (!fp->DeSerialize(&id_count) || id_count > kMaxStoredCount) return false;
      record->kerned_unichar_ids.resize(id_count);
      if (id_count > 0 && !fp->DeSerialize(record->kerned_unichar_ids.data(), id_count))
        return false;
      uint32_t gap_count = 0;
      if (!fp->DeSerialize(&gap_count) || gap_count > kMaxStoredCount) return false;
      record->kerned_x_gaps.resize(gap_count);
      if (gap_count > 0 && !fp->DeSerialize(record->kerned_x_gaps.data(), gap_count)) return false;
    }
    spacing_vec.push_back(std::move(record));
  }
  return true;
}

const FontInfo& FontInfoTable::at(int index) const {
  ASSERT_HOST(index >= 0 && index < size());
  return fonts_[index];
}

// The reference points into fonts_, so a later push_back or clear can leave it dangling.
FontInfo& FontInfoTable::at(int index) {
  ASSERT_HOST(index >= 0 && index < size());
  return fonts_[index];
}

// Names may repeat, since push_back does not check; the lowest index wins.
int FontInfoTable::FindName(const std::string& name) const {
  for (int i = 0; i < size(); ++i) {
    if (fonts_[i].name == name) return i;
  }
  return -1;
}

int FontInfoTable::push_back(FontInfo font) {
  fonts_.push_back(std::move(font));
  return size() - 1;
}

// Tests spacing, not the property bits; a font whose slots are all null still counts.
bool FontInfoTable::SetContainsFontProperties() const {
  for (const FontInfo& font : fonts_) {
    if (font.has_spacing()) return true;
  }
  return false;
}

bool FontInfoTable::Serialize(TFile* fp, bool with_spacing) const {
  int32_t count = size();
  // The first copy fills the capacity field, which DeSerialize reads but does not use.
  if (!fp->Serialize(&count) || !fp->Serialize(&count)) return false;
  for (const FontInfo& font : fonts_) {
    if (!font.Serialize(fp)) return false;
  }
  if (!with_spacing) return true;
  if (!fp->Serialize(&count) || !fp->Serialize(&count)) return false;
  // Spacing goes out in a second pass; only font order ties it to the names already written.
  for (const FontInfo& font : fonts_) {
    if (!font.SerializeSpacing(fp)) return false;
  }
  return true;
}

bool FontInfoTable::DeSerialize(TFile* fp, bool with_spacing) {
  fonts_.clear();
  int32_t capacity = 0, count = 0;
  if (!fp->DeSerialize(&capacity) || !fp->DeSerialize(&count)) return false;
  if (count < 0 || static_cast<uint32_t>(count) > kMaxStoredCount) return false;
  for (int32_t i = 0; i < count; ++i) {
    FontInfo font;
    if (!font.DeSerialize(fp)) return false;
    fonts_.push_back(std::move(font));
  }
  if (!with_spacing) return true;
  int32_t spacing_capacity = 0, spacing_count = 0;
  if (!fp->DeSerialize(&spacing_capacity) || !fp->DeSerialize(&spacing_count)) return false;
  // Spacing is matched to fonts by position, so differing counts cannot be paired. The fonts
  // already read stay in the table.
  if (spacing_count != count) {
    tprintf("Font spacing table has %d entries for %d fonts\n", spacing_count, count);
    return false;
  }
  for (FontInfo& font : fonts_) {
    if (!font.DeSerializeSpacing(fp)) return false;
  }
  return true;
}

}  // namespace vellacore
