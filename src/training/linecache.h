// The line cache: rendered training lines and their labels in one binary file.
//
// Defines `LineRecord` (one grey line image at its rendering resolution, its
// exact text, the face and resolution it came from, the box layout analysis
// would give the line, its baseline, optional character boxes),
// `LineCacheWriter` and `LineCacheReader`. Images are stored unscaled so that
// the trainer can run the engine's own line preparation on them: cut `region`
// padded by 4 pixels (clipped to the image), then scale to the network's input
// height. Rendered images have at least 6 pixels of paper around the region.
//
// File layout (all integers little-endian):
//   "VCLINES\0", u32 version (2), u32 flags (0)
//   records, each: u32 'LINE', u32 width, u32 height, u32 dpi, i32 region
//     left, top, right, bottom, i32 baseline, str text,
//     str font, u32 box count, per box (str text, i32 left, top, right, bottom),
//     u32 n, n bytes of zlib-compressed pixels (width x height bytes, row after
//     row, 255 = paper)
//   u64 offset of each record, u64 record count, "VCINDEX\0"
// where str is a u32 byte count followed by UTF-8 bytes.
#ifndef VELLACORE_TRAINING_LINECACHE_H_
#define VELLACORE_TRAINING_LINECACHE_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "training/linerenderer.h"

struct Pix;

namespace vellacore {

struct LineRecord {
  std::string text;
  std::string font;
  int dpi = 0;
  int width = 0;
  int height = 0;
  PixelBox region;              // image coordinates, rows from the top
  int baseline = 0;             // image row
  std::vector<uint8_t> pixels;  // width x height grey values, row after row
  std::vector<CharBox> boxes;

  // Copies an 8-bit image into pixels/width/height; false for null or other depths.
  bool SetImage(Pix* pix);
  // A new 8-bit Pix of the pixels, or nullptr when there are none.
  Pix* ToPix() const;
  // The line as the engine cuts it before recognition: region grown by padding
  // on every side, clipped to the image. nullptr when the region misses the image.
  Pix* CutRegion(int padding) const;
};

class LineCacheReader;

class LineCacheWriter {
 public:
  LineCacheWriter() = default;
  ~LineCacheWriter();
  LineCacheWriter(const LineCacheWriter&) = delete;
  LineCacheWriter& operator=(const LineCacheWriter&) = delete;

  bool Open(const std::string& path);
  bool Write(const LineRecord& record);
  // Copies every record of an open reader (raw, without recompressing).
  bool Append(LineCacheReader* reader);
  // Writes the index; the file is incomplete (unreadable) until this succeeds.
  bool Close();
  uint64_t count() const { return offsets_.size(); }

 private:
  FILE* file_ = nullptr;
  std::string path_;
  uint64_t position_ = 0;
  std::vector<uint64_t> offsets_;
  bool failed_ = false;
};

class LineCacheReader {
 public:
  LineCacheReader() = default;
  ~LineCacheReader();
  LineCacheReader(const LineCacheReader&) = delete;
  LineCacheReader& operator=(const LineCacheReader&) = delete;

  // Opens and validates the header and index; false with a message otherwise.
  bool Open(const std::string& path);
  uint64_t size() const { return offsets_.size(); }
  // Reads record index; false on a damaged record or a bad index.
  // Not thread-safe: give each thread its own reader.
  bool Read(uint64_t index, LineRecord* record);
  // The stored bytes of record index, as Read decodes them.
  bool ReadRaw(uint64_t index, std::vector<uint8_t>* bytes);

 private:
  FILE* file_ = nullptr;
  uint64_t file_size_ = 0;
  std::vector<uint64_t> offsets_;
};

}  // namespace vellacore

#endif  // VELLACORE_TRAINING_LINECACHE_H_
