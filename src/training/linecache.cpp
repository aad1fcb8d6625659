// Reading and writing of the line cache file (layout in linecache.h).
#include "training/linecache.h"

#include <leptonica/allheaders.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace vellacore {

namespace {

// Stores text-line images with their text, font and character boxes in one file, readable by
// record number. The writer expects Open, then Write or Append calls, then Close. The file is a
// 16-byte header, the records back to back, a table of their 64-bit offsets, and a 16-byte footer
// with the record count and a marker. The reader's Open loads that table, ReadRaw uses it to find
// where a record starts and ends, and Read decodes those bytes and unpacks the pixels. A file
// whose writer was not closed has no table, and the reader refuses it.
const char kHeaderMagic[8] = {'V', 'C', 'L', 'I', 'N', 'E', 'S', '\0'};
const char kIndexMagic[8] = {'V', 'C', 'I', 'N', 'D', 'E', 'X', '\0'};
// The reader accepts this value alone and compares it as a single byte followed by three zeros, so
// a value of 256 or more would need a change in its Open.
constexpr uint32_t kVersion = 2;
constexpr uint32_t kRecordMagic = 0x454E494C;  // "LINE" read as little-endian bytes
// On reading, lengths and counts are held against these limits before memory is reserved, so a
// damaged field cannot ask for a huge allocation.
constexpr uint32_t kMaxString = 1 << 20;
constexpr uint32_t kMaxBoxes = 1 << 16;
constexpr uint32_t kMaxDimension = 1 << 16;

// Shifting writes the low byte first whatever the machine's byte order: 2 becomes 02 00 00 00.
void PutU32(std::string* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
void PutU64(std::string* out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
void PutString(std::string* out, const std::string& text) {
  PutU32(out, static_cast<uint32_t>(text.size()));
  out->append(text);
}

// Bounds-checked little-endian decoding of one in-memory record.
class Decoder {
 public:
  Decoder(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool U32(uint32_t* value) {
    // position_ never passes size_, so the subtraction cannot wrap; testing position_ + 4 or
    // position_ + length against size_ instead could overflow.
    if (size_ - position_ < 4) return false;
    *value = 0;
    for (int i = 0; i < 4; ++i) *value |= static_cast<uint32_t>(data_[position_ + i]) << (8 * i);
    position_ += 4;
    return true;
  }
  // Undoes the writer's cast to unsigned, so negative coordinates survive: -3 is stored as
  // 0xFFFFFFFD and comes back as -3.
  bool I32(int* value) {
    uint32_t raw;
    if (!U32(&raw)) return false;
    *value = static_cast<int32_t>(raw);
    return true;
  }
  bool String(std::string* text) {
    uint32_t length;
    if (!U32(&length) || length > kMaxString || size_ - position_ < length) return false;
    text->assign(reinterpret_cast<const char*>(data_ + position_), length);
    position_ += length;
    return true;
  }
  // Hands out a pointer into the record buffer rather than a copy, valid while that buffer lives
  // and is not resized.
  bool Bytes(uint32_t length, const uint8_t** bytes) {
    if (size_ - position_ < length) return false;
    *bytes = data_ + position_;
    position_ += length;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

uint64_t GetU64(const uint8_t* bytes) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
  return value;
}

}  // namespace

// Accepts 8-bit images alone and changes nothing when it refuses. The pixels are copied, so the
// caller keeps ownership of pix.
bool LineRecord::SetImage(Pix* pix) {
  if (pix == nullptr || pixGetDepth(pix) != 8) return false;
  width = pixGetWidth(pix);
  height = pixGetHeight(pix);
  pixels.resize(static_cast<size_t>(width) * height);
  const l_uint32* data = pixGetData(pix);
  // Leptonica pads rows to 32-bit words, so a row 10 pixels wide takes 3 words, and it orders
  // bytes within a word by machine type. Hence the byte macro instead of copying whole rows.
  const int wpl = pixGetWpl(pix);
  for (int y = 0; y < height; ++y) {
    const l_uint32* row = data + static_cast<size_t>(y) * wpl;
    for (int x = 0; x < width; ++x)
      pixels[static_cast<size_t>(y) * width + x] = GET_DATA_BYTE(row, x);
  }
  return true;
}

// The caller owns the returned Pix and must destroy it. Null means the dimensions and pixel count
// do not agree, or that allocation failed.
Pix* LineRecord::ToPix() const {
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * height) {
    return nullptr;
  }
  Pix* pix = pixCreate(width, height, 8);
  if (pix == nullptr) return nullptr;
  l_uint32* data = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  for (int y = 0; y < height; ++y) {
    l_uint32* row = data + static_cast<size_t>(y) * wpl;
    for (int x = 0; x < width; ++x)
      SET_DATA_BYTE(row, x, pixels[static_cast<size_t>(y) * width + x]);
  }
  return pix;
}

// Right and bottom are exclusive, and the padded region is clamped to the image: with padding 5
// and width 200, left 3 becomes 0 and right 198 becomes 200. An empty result gives null; otherwise
// the caller owns the cut.
Pix* LineRecord::CutRegion(int padding) const {
  const int left = std::max(region.left - padding, 0);
  const int top = std::max(region.top - padding, 0);
  const int right = std::min(region.right + padding, width);
  const int bottom = std::min(region.bottom + padding, height);
  if (right <= left || bottom <= top) return nullptr;
  Pix* whole = ToPix();
  if (whole == nullptr) return nullptr;
  Box* box = boxCreate(left, top, right - left, bottom - top);
  Pix* cut = pixClipRectangle(whole, box, nullptr);
  boxDestroy(&box);
  pixDestroy(&whole);
  return cut;
}

LineCacheWriter::~LineCacheWriter() {
  if (file_ != nullptr) fclose(file_);
}

bool LineCacheWriter::Open(const std::string& path) {
  if (file_ != nullptr) return false;
  file_ = fopen(path.c_str(), "wb");
  if (file_ == nullptr) {
    fprintf(stderr, "Cannot create line cache %s\n", path.c_str());
    return false;
  }
  path_ = path;
  std::string header(kHeaderMagic, sizeof(kHeaderMagic));
  PutU32(&header, kVersion);
  // This zero word brings the header to 16 bytes, which is where the first record starts and the
  // lowest offset the reader accepts.
  PutU32(&header, 0);
  failed_ = fwrite(header.data(), 1, header.size(), file_) != header.size();
  position_ = header.size();
  offsets_.clear();
  return !failed_;
}

bool LineCacheWriter::Write(const LineRecord& record) {
  if (file_ == nullptr || failed_) return false;
  // A refused record does not set failed_, as nothing has reached the file; the caller can go on
  // with the next one.
  if (record.width <= 0 || record.height <= 0 ||
      static_cast<uint32_t>(record.width) > kMaxDimension ||
      static_cast<uint32_t>(record.height) > kMaxDimension ||
      record.pixels.size() != static_cast<size_t>(record.width) * record.height ||
      record.text.size() > kMaxString || record.font.size() > kMaxString ||
      record.boxes.size() > kMaxBoxes) {
    fprintf(stderr, "Line cache: refusing a malformed record (\"%s\")\n", record.text.c_str());
    return false;
  }
  // packed_size goes in as the buffer's capacity, the worst case for this input, and comes out as
  // the number of bytes used.
  uLongf packed_size = compressBound(record.pixels.size());
  std::vector<Bytef> packed(packed_size);
  if (compress2(packed.data(), &packed_size, record.pixels.data(), record.pixels.size(), 6) !=
      Z_OK) {
    return false;
  }
  // The record is built in memory and written in one call. The field order here must match the
  // decoding order in LineCacheReader::Read.
  std::string out;
  PutU32(&out, kRecordMagic);
  PutU32(&out, static_cast<uint32_t>(record.width));
  PutU32(&out, static_cast<uint32_t>(record.height));
  PutU32(&out, static_cast<uint32_t>(record.dpi));
  PutU32(&out, static_cast<uint32_t>(record.region.left));
  PutU32(&out, static_cast<uint32_t>(record.region.top));
  PutU32(&out, static_cast<uint32_t>(record.region.right));
  PutU32(&out, static_cast<uint32_t>(record.region.bottom));
  PutU32(&out, static_cast<uint32_t>(record.baseline));
  PutString(&out, record.text);
  PutString(&out, record.font);
  PutU32(&out, static_cast<uint32_t>(record.boxes.size()));
  for (const CharBox& box : record.boxes) {
    PutString(&out, box.text);
    PutU32(&out, static_cast<uint32_t>(box.left));
    PutU32(&out, static_cast<uint32_t>(box.top));
    PutU32(&out, static_cast<uint32_t>(box.right));
    PutU32(&out, static_cast<uint32_t>(box.bottom));
  }
  PutU32(&out, static_cast<uint32_t>(packed_size));
  out.append(reinterpret_cast<const char*>(packed.data()), packed_size);
  if (fwrite(out.data(), 1, out.size(), file_) != out.size()) {
    // A short write may leave part of a record behind, so position_ no longer matches the file.
    // The flag blocks further writes and makes Close report failure.
    failed_ = true;
    fprintf(stderr, "Line cache: write failed on %s\n", path_.c_str());
    return false;
  }
  // Recorded after the write succeeded, so the table lists complete records.
  offsets_.push_back(position_);
  position_ += out.size();
  return true;
}

// Copies records still compressed, without decoding them, and gives them offsets for their new
// place in this file. If a read fails, the records copied so far stay and the writer remains
// usable.
bool LineCacheWriter::Append(LineCacheReader* reader) {
  if (file_ == nullptr || failed_) return false;
  std::vector<uint8_t> bytes;
  for (uint64_t i = 0; i < reader->size(); ++i) {
    if (!reader->ReadRaw(i, &bytes)) return false;
    if (fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
      failed_ = true;
      fprintf(stderr, "Line cache: write failed on %s\n", path_.c_str());
      return false;
    }
    offsets_.push_back(position_);
    position_ += bytes.size();
  }
  return true;
}

bool LineCacheWriter::Close() {
  if (file_ == nullptr) return false;
  std::string index;
  for (uint64_t offset : offsets_) PutU64(&index, offset);
  PutU64(&index, offsets_.size());
  index.append(kIndexMagic, sizeof(kIndexMagic));
  bool ok = !failed_ && fwrite(index.data(), 1, index.size(), file_) == index.size();
  // fclose stands first so that it runs even after an earlier failure. Its result counts because
  // buffered data may reach the disk only now.
  ok = fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (!ok) fprintf(stderr, "Line cache: could not finish %s\n", path_.c_str());
  return ok;
}

LineCacheReader::~LineCacheReader() {
  if (file_ != nullptr) fclose(file_);
}

bool LineCacheReader::Open(const std::string& path) {
  // A reader can be reopened on another path; the previous file is closed and its offsets dropped.
  if (file_ != nullptr) fclose(file_);
  offsets_.clear();
  file_ = fopen(path.c_str(), "rb");
  if (file_ == nullptr) {
    fprintf(stderr, "Cannot open line cache %s\n", path.c_str());
    return false;
  }
  uint8_t header[16];
  uint8_t footer[16];
  bool ok = fread(header, 1, sizeof(header), file_) == sizeof(header) &&
            memcmp(header, kHeaderMagic, sizeof(kHeaderMagic)) == 0 && header[8] == kVersion &&
            header[9] == 0 && header[10] == 0 && header[11] == 0;
  ok = ok && fseeko(file_, 0, SEEK_END) == 0;
  const off_t end = ok ? ftello(file_) : 0;
  // 32 bytes are the header plus the footer, the size of a cache with no records.
  ok = ok && end >= 32;
  file_size_ = static_cast<uint64_t>(end);
  ok = ok && fseeko(file_, end - 16, SEEK_SET) == 0 &&
       fread(footer, 1, sizeof(footer), file_) == sizeof(footer) &&
       memcmp(footer + 8, kIndexMagic, sizeof(kIndexMagic)) == 0;
  const uint64_t count = ok ? GetU64(footer) : 0;
  // Dividing the file size avoids the overflow that count * 8 could have with a damaged count. A
  // file of 1000 bytes can list at most (1000 - 32) / 8 = 121 records.
  ok = ok && count <= (file_size_ - 32) / 8;
  if (ok) {
    std::vector<uint8_t> raw(count * 8);
    const uint64_t index_start = file_size_ - 16 - count * 8;
    ok = fseeko(file_, static_cast<off_t>(index_start), SEEK_SET) == 0 &&
         fread(raw.data(), 1, raw.size(), file_) == raw.size();
    for (uint64_t i = 0; ok && i < count; ++i) {
      const uint64_t offset = GetU64(raw.data() + 8 * i);
      // Offsets must fall between the header and the table. Their order is not checked here;
      // ReadRaw refuses a record whose end is not after its start.
      ok = offset >= 16 && offset < index_start;
      offsets_.push_back(offset);
    }
  }
  if (!ok) {
    fprintf(stderr, "Not a complete line cache: %s\n", path.c_str());
    offsets_.clear();
    fclose(file_);
    file_ = nullptr;
  }
  return ok;
}

bool LineCacheReader::ReadRaw(uint64_t index, std::vector<uint8_t>* bytes) {
  if (file_ == nullptr || index >= offsets_.size()) return false;
  const uint64_t start = offsets_[index];
  // No length is stored per record: it ends where the next begins, and the last ends at the table.
  // With 1000 bytes and 3 records that is 1000 - 16 - 24 = 960.
  const uint64_t end =
      index + 1 < offsets_.size() ? offsets_[index + 1] : file_size_ - 16 - 8 * offsets_.size();
  if (end <= start || end - start > (uint64_t{1} << 32)) return false;
  bytes->resize(end - start);
  // Seeking and reading share one file position, so threads using the same reader need a lock
  // around the call.
  return fseeko(file_, static_cast<off_t>(start), SEEK_SET) == 0 &&
         fread(bytes->data(), 1, bytes->size(), file_) == bytes->size();
}

// Fields are filled in while decoding, so after a false return the record may hold a mix of old
// and new values.
bool LineCacheReader::Read(uint64_t index, LineRecord* record) {
  std::vector<uint8_t> bytes;
  if (!ReadRaw(index, &bytes)) return false;
  Decoder decoder(bytes.data(), bytes.size());
  uint32_t magic, width, height, dpi, box_count;
  if (!decoder.U32(&magic) || magic != kRecordMagic || !decoder.U32(&width) ||
      !decoder.U32(&height) || !decoder.U32(&dpi) || width == 0 || height == 0 ||
      width > kMaxDimension || height > kMaxDimension || !decoder.I32(&record->region.left) ||
      !decoder.I32(&record->region.top) || !decoder.I32(&record->region.right) ||
      !decoder.I32(&record->region.bottom) || !decoder.I32(&record->baseline) ||
      !decoder.String(&record->text) || !decoder.String(&record->font) ||
      !decoder.U32(&box_count) || box_count > kMaxBoxes) {
    return false;
  }
  record->boxes.resize(box_count);
  for (CharBox& box : record->boxes) {
    if (!decoder.String(&box.text) || !decoder.I32(&box.left) || !decoder.I32(&box.top) ||
        !decoder.I32(&box.right) || !decoder.I32(&box.bottom)) {
      return false;
    }
  }
  uint32_t packed_size;
  const uint8_t* packed;
  if (!decoder.U32(&packed_size) || !decoder.Bytes(packed_size, &packed)) return false;
  record->width = static_cast<int>(width);
  record->height = static_cast<int>(height);
  record->dpi = static_cast<int>(dpi);
  uLongf unpacked_size = static_cast<uLongf>(width) * height;
  record->pixels.resize(unpacked_size);
  // uncompress fails if the data would overrun the buffer but succeeds if it is too short, so the
  // size is compared as well.
  if (uncompress(record->pixels.data(), &unpacked_size, packed, packed_size) != Z_OK ||
      unpacked_size != record->pixels.size()) {
    return false;
  }
  return true;
}

}  // namespace vellacore
