// The shape table and its stored form.
#include "classify/shapetable.h"

#include <algorithm>

#include "ccutil/serialis.h"
#include "ccutil/tprintf.h"

namespace vellacore {

namespace {

// Builds, reads and writes the table that turns a shape id into characters with their fonts. A
// shape's id is its position in shapes_, so reading and writing keep the order and give absent
// shapes a slot too. DeSerialize checks each count against the bytes left before it allocates, and
// Serialize emits the same fields in the same order.
constexpr uint32_t kMaxListSize = 50000000;

bool Refuse(const char* what) {
  tprintf("Error: shapetable is malformed: %s\n", what);
  return false;
}

}  // namespace

void Shape::AddToShape(int unichar_id, int font_id) {
  // Keeps one entry per character and each font once within it. Adding (5, 1), (5, 2), (5, 1) and
  // (7, 1) to an empty shape gives two entries, the first with fonts 1 and 2.
  for (UnicharAndFonts& entry : entries) {
    if (entry.unichar_id == unichar_id) {
      if (std::find(entry.font_ids.begin(), entry.font_ids.end(), font_id) ==
          entry.font_ids.end()) {
        entry.font_ids.push_back(font_id);
      }
      return;
    }
  }
  UnicharAndFonts entry;
  entry.unichar_id = unichar_id;
  entry.font_ids.push_back(font_id);
  entries.push_back(std::move(entry));
}

int ShapeTable::AddShape(int unichar_id, int font_id) {
  Shape shape;
  shape.AddToShape(unichar_id, font_id);
  shapes_.push_back(std::move(shape));
  return NumShapes() - 1;
}

int ShapeTable::MaxNumUnichars() const {
  int most = 0;
  for (const Shape& shape : shapes_) most = std::max(most, shape.size());
  return most;
}

// The old shapes go first, and a refusal part way leaves the shapes read so far in the table.
bool ShapeTable::DeSerialize(TFile* fp) {
  shapes_.clear();
  uint32_t count = 0;
  if (!fp->DeSerialize(&count)) return Refuse("short read");
  // Every shape takes at least its one-byte flag, so a count above the bytes left cannot be true.
  if (count > kMaxListSize || count > fp->BytesLeft()) return Refuse("bad shape count");
  shapes_.reserve(count);
  for (uint32_t s = 0; s < count; ++s) {
    Shape shape;
    uint8_t present = 0;
    if (!fp->DeSerialize(&present)) return Refuse("short read");
    if (present == 0) {
      shape.present = false;
      // The placeholder keeps the ids of all later shapes unchanged.
      shapes_.push_back(std::move(shape));
      continue;
    }
    uint8_t sorted = 0;
    uint32_t entries = 0;
    if (!fp->DeSerialize(&sorted) || !fp->DeSerialize(&entries)) return Refuse("short read");
    // An entry needs at least 8 bytes, its character id and its font count: 17 bytes left allow
    // two entries.
    if (entries > kMaxListSize || entries > fp->BytesLeft() / 8) {
      return Refuse("bad entry count");
    }
    shape.sorted = sorted != 0;
    for (uint32_t e = 0; e < entries; ++e) {
      UnicharAndFonts entry;
      uint32_t fonts = 0;
      if (!fp->DeSerialize(&entry.unichar_id) || !fp->DeSerialize(&fonts)) {
        return Refuse("short read");
      }
      if (fonts > kMaxListSize || fonts > fp->BytesLeft() / 4) return Refuse("bad font count");
      entry.font_ids.resize(fonts);
      if (fonts > 0 && !fp->DeSerialize(entry.font_ids.data(), fonts)) {
        return Refuse("short read");
      }
      shape.entries.push_back(std::move(entry));
    }
    shapes_.push_back(std::move(shape));
  }
  return true;
}

bool ShapeTable::Serialize(TFile* fp) const {
  const uint32_t count = static_cast<uint32_t>(shapes_.size());
  bool ok = fp->Serialize(&count);
  for (const Shape& shape : shapes_) {
    const uint8_t present = shape.present ? 1 : 0;
    // Once a write fails, ok stays false and the short circuit suppresses every later write,
    // though the loops run on.
    ok = ok && fp->Serialize(&present);
    if (!shape.present) continue;
    const uint8_t sorted = shape.sorted ? 1 : 0;
    const uint32_t entries = static_cast<uint32_t>(shape.entries.size());
    ok = ok && fp->Serialize(&sorted) && fp->Serialize(&entries);
    for (const UnicharAndFonts& entry : shape.entries) {
      const uint32_t fonts = static_cast<uint32_t>(entry.font_ids.size());
      ok = ok && fp->Serialize(&entry.unichar_id) && fp->Serialize(&fonts) &&
           (fonts == 0 || fp->Serialize(entry.font_ids.data(), fonts));
    }
  }
  return ok;
}

}  // namespace vellacore
