// The shape table: what a class id of the static templates stands for when the templates
// were trained on shapes rather than characters.
//
// Defines:
//   UnicharAndFonts   one character with the font ids it was seen in
//   Shape             an ordered list of UnicharAndFonts (with a sorted flag)
//   ShapeTable        the shapes, indexed by shape id, with the stored form ("shapetable")
//
// Notes:
//   (1) Stored form: uint32 shape count, per shape a uint8 presence flag; a present shape has
//       a uint8 sorted flag, a uint32 entry count, and per entry an int32 character id, a
//       uint32 font count and the int32 font ids. Every count is at most 50,000,000.
//   (2) An absent shape reads back as an empty one and is written back as absent.
#pragma once

#include <cstdint>
#include <vector>

namespace vellacore {

class TFile;

struct UnicharAndFonts {
  int32_t unichar_id = 0;
  std::vector<int32_t> font_ids;
};

struct Shape {
  bool present = true;
  bool sorted = false;
  std::vector<UnicharAndFonts> entries;

  // Adds font_id to the entry of unichar_id (appending the entry when missing).
  void AddToShape(int unichar_id, int font_id);
  // The largest number of characters in one shape is what sizes the choice list.
  int size() const { return static_cast<int>(entries.size()); }
};

class ShapeTable {
 public:
  int NumShapes() const { return static_cast<int>(shapes_.size()); }
  const Shape& GetShape(int id) const { return shapes_[id]; }
  Shape* MutableShape(int id) { return &shapes_[id]; }
  // Appends a shape holding one character in one font; its id.
  int AddShape(int unichar_id, int font_id);
  // The largest entry count of any shape.
  int MaxNumUnichars() const;
  void clear() { shapes_.clear(); }

  // False (with a message naming shapetable) when the data is short or malformed.
  bool DeSerialize(TFile* fp);
  bool Serialize(TFile* fp) const;

 private:
  std::vector<Shape> shapes_;
};

}  // namespace vellacore
