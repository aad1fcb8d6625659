// The glyph-less TrueType font: tables written big-endian, each padded to four bytes, with
// table checksums and the head table's checksum adjustment computed over the whole file.
#include "api/pdffont.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace vellacore {

namespace {

class Bytes {
 public:
  void U8(uint8_t v) { data_.push_back(static_cast<char>(v)); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v >> 8));
    U8(static_cast<uint8_t>(v));
  }
  void S16(int16_t v) { U16(static_cast<uint16_t>(v)); }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v >> 16));
    U16(static_cast<uint16_t>(v));
  }
  void Zeros(int count) {
    for (int i = 0; i < count; ++i) U8(0);
  }
  void Text(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) U8(static_cast<uint8_t>(*p));
  }
  std::string& data() { return data_; }

 private:
  std::string data_;
};

uint32_t Checksum(const std::string& data) {
  uint32_t sum = 0;
  for (size_t i = 0; i < data.size(); i += 4) {
    uint32_t word = 0;
    for (size_t k = 0; k < 4; ++k) {
      word <<= 8;
      if (i + k < data.size()) word |= static_cast<uint8_t>(data[i + k]);
    }
    sum += word;
  }
  return sum;
}

constexpr int kUnitsPerEm = 2048;
constexpr int kGlyphWidth = 1024;
constexpr int kGlyphHeight = 2048;

std::string OS2Table() {
  Bytes t;
  t.U16(1);                               // version
  t.S16(kGlyphWidth);                     // xAvgCharWidth
  t.U16(400);                             // usWeightClass
  t.U16(5);                               // usWidthClass
  t.U16(0);                               // fsType: installable
  for (int i = 0; i < 10; ++i) t.S16(0);  // sub/superscript sizes and offsets, strikeout
  t.S16(0);                               // sFamilyClass
  t.Zeros(10);                            // panose
  t.Zeros(16);                            // ulUnicodeRange1..4
  t.Text("    ");                         // achVendID
  t.U16(0x0040);                          // fsSelection: regular
  t.U16(0x0000);                          // usFirstCharIndex
  t.U16(0xFFFF);                          // usLastCharIndex
  t.S16(kGlyphHeight);                    // sTypoAscender
  t.S16(-1);                              // sTypoDescender
  t.S16(0);                               // sTypoLineGap
  t.U16(kGlyphHeight);                    // usWinAscent
  t.U16(1);                               // usWinDescent
  t.U32(1);                               // ulCodePageRange1: Latin 1
  t.U32(0);                               // ulCodePageRange2
  return t.data();
}

std::string CmapTable() {
  Bytes t;
  t.U16(0);   // version
  t.U16(1);   // one encoding record
  t.U16(3);   // Windows
  t.U16(1);   // Unicode BMP
  t.U32(12);  // offset of the subtable
  // Format 4 with the terminating segment only: the PDF selects glyphs by its own map.
  t.U16(4);
  t.U16(24);      // length
  t.U16(0);       // language
  t.U16(2);       // segCountX2
  t.U16(2);       // searchRange
  t.U16(0);       // entrySelector
  t.U16(0);       // rangeShift
  t.U16(0xFFFF);  // endCode
  t.U16(0);       // reservedPad
  t.U16(0xFFFF);  // startCode
  t.S16(1);       // idDelta
  t.U16(0);       // idRangeOffset
  return t.data();
}

std::string GlyfTable() {
  Bytes t;
  // Glyph 1: one closed rectangle of four on-curve points.
  t.S16(1);
  t.S16(0);
  t.S16(0);
  t.S16(kGlyphWidth);
  t.S16(kGlyphHeight);
  t.U16(3);                                // last point of the contour
  t.U16(0);                                // no instructions
  for (int i = 0; i < 4; ++i) t.U8(0x01);  // on curve, 16-bit deltas
  const int16_t dx[4] = {0, 0, kGlyphWidth, 0};
  const int16_t dy[4] = {0, kGlyphHeight, 0, -kGlyphHeight};
  for (int16_t v : dx) t.S16(v);
  for (int16_t v : dy) t.S16(v);
  t.Zeros(2);  // keep the glyph two-byte aligned for the short loca format
  return t.data();
}

std::string HeadTable() {
  Bytes t;
  t.U32(0x00010000);  // version
  t.U32(0x00010000);  // fontRevision
  t.U32(0);           // checkSumAdjustment, patched once the file is complete
  t.U32(0x5F0F3CF5);  // magicNumber
  t.U16(0x000B);      // flags: baseline at 0, left sidebearing at 0, integer scaling
  t.U16(kUnitsPerEm);
  t.Zeros(8);  // created
  t.Zeros(8);  // modified
  t.S16(0);
  t.S16(0);
  t.S16(kGlyphWidth);
  t.S16(kGlyphHeight);
  t.U16(0);  // macStyle
  t.U16(3);  // lowestRecPPEM
  t.S16(2);  // fontDirectionHint
  t.S16(0);  // indexToLocFormat: short
  t.S16(0);  // glyphDataFormat
  return t.data();
}

std::string HheaTable() {
  Bytes t;
  t.U32(0x00010000);
  t.S16(kGlyphHeight);  // ascender
  t.S16(-1);            // descender
  t.S16(0);             // lineGap
  t.U16(kGlyphWidth);   // advanceWidthMax
  t.S16(0);             // minLeftSideBearing
  t.S16(0);             // minRightSideBearing
  t.S16(kGlyphWidth);   // xMaxExtent
  t.S16(1);             // caretSlopeRise
  t.S16(0);             // caretSlopeRun
  t.S16(0);             // caretOffset
  t.Zeros(8);           // reserved
  t.S16(0);             // metricDataFormat
  t.U16(2);             // numberOfHMetrics
  return t.data();
}

std::string HmtxTable() {
  Bytes t;
  t.U16(0);
  t.S16(0);
  t.U16(kGlyphWidth);
  t.S16(0);
  return t.data();
}

std::string LocaTable(int glyph1_length) {
  Bytes t;
  t.U16(0);
  t.U16(0);
  t.U16(static_cast<uint16_t>(glyph1_length / 2));
  return t.data();
}

std::string MaxpTable() {
  Bytes t;
  t.U32(0x00010000);
  t.U16(2);  // numGlyphs
  t.U16(4);  // maxPoints
  t.U16(1);  // maxContours
  t.U16(0);  // maxCompositePoints
  t.U16(0);  // maxCompositeContours
  t.U16(2);  // maxZones
  t.U16(0);  // maxTwilightPoints
  t.U16(0);  // maxStorage
  t.U16(0);  // maxFunctionDefs
  t.U16(0);  // maxInstructionDefs
  t.U16(0);  // maxStackElements
  t.U16(0);  // maxSizeOfInstructions
  t.U16(0);  // maxComponentElements
  t.U16(0);  // maxComponentDepth
  return t.data();
}

std::string NameTable() {
  const char* version = "Version 1.0";
  Bytes text;
  for (const char* p = version; *p != '\0'; ++p) text.U16(static_cast<uint8_t>(*p));
  Bytes t;
  t.U16(0);   // format
  t.U16(1);   // count
  t.U16(18);  // string storage offset
  t.U16(3);   // Windows
  t.U16(1);   // Unicode BMP
  t.U16(0x409);
  t.U16(5);  // version string
  t.U16(static_cast<uint16_t>(text.data().size()));
  t.U16(0);
  t.data() += text.data();
  return t.data();
}

std::string PostTable() {
  Bytes t;
  t.U32(0x00030000);  // no glyph names
  t.U32(0);           // italicAngle
  t.S16(0);           // underlinePosition
  t.S16(0);           // underlineThickness
  t.U32(0);           // isFixedPitch
  t.Zeros(16);        // memory usage hints
  return t.data();
}

}  // namespace

std::string BuildGlyphLessFont() {
  const std::string glyf = GlyfTable();
  // Tables in tag order, as the directory requires.
  std::vector<std::pair<const char*, std::string>> tables = {
      {"OS/2", OS2Table()},
      {"cmap", CmapTable()},
      {"glyf", glyf},
      {"head", HeadTable()},
      {"hhea", HheaTable()},
      {"hmtx", HmtxTable()},
      {"loca", LocaTable(static_cast<int>(glyf.size()))},
      {"maxp", MaxpTable()},
      {"name", NameTable()},
      {"post", PostTable()}};
  const uint16_t count = static_cast<uint16_t>(tables.size());
  Bytes file;
  file.U32(0x00010000);
  file.U16(count);
  uint16_t entry_selector = 0;
  while ((2u << entry_selector) <= count) ++entry_selector;
  const uint16_t search_range = static_cast<uint16_t>((1u << entry_selector) * 16);
  file.U16(search_range);
  file.U16(entry_selector);
  file.U16(static_cast<uint16_t>(count * 16 - search_range));
  uint32_t offset = 12 + 16u * count;
  size_t head_offset = 0;
  for (auto& [tag, data] : tables) {
    file.Text(tag);
    file.U32(Checksum(data));
    file.U32(offset);
    file.U32(static_cast<uint32_t>(data.size()));
    if (std::string(tag) == "head") head_offset = offset;
    offset += static_cast<uint32_t>((data.size() + 3) & ~static_cast<size_t>(3));
  }
  for (auto& entry : tables) {
    file.data() += entry.second;
    while (file.data().size() % 4 != 0) file.U8(0);
  }
  const uint32_t adjustment = 0xB1B0AFBAu - Checksum(file.data());
  std::string& bytes = file.data();
  for (int k = 0; k < 4; ++k) {
    bytes[head_offset + 8 + k] = static_cast<char>((adjustment >> (24 - 8 * k)) & 0xFF);
  }
  return bytes;
}

}  // namespace vellacore
