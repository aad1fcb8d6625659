// serialis.cpp: TFile, the in-memory serialisation stream. See serialis.h.
#include "ccutil/serialis.h"

#include <cstring>
#include <limits>

#include "ccutil/errcode.h"
#include "ccutil/fileio.h"
#include "ccutil/helpers.h"

namespace vellacore {

namespace {

// Positions are 32-bit; keep every buffer well inside that.
constexpr size_t kMaxStreamSize = static_cast<size_t>(std::numeric_limits<int32_t>::max());

}  // namespace

// The members' initialisers leave a stream with no buffer in reading mode. Until something is
// opened, BytesLeft(), size() and data() treat the null data_ as empty.
TFile::TFile() = default;

// A vector borrowed through OpenWrite() belongs to the caller and is left alone.
TFile::~TFile() {
  if (data_is_owned_) delete data_;
}

// Each reading open starts here, so swap and position never carry over from an earlier stream and
// data_ is non-null afterwards, even when the open fails.
void TFile::ResetBuffer() {
  if (data_is_owned_) delete data_;
  data_ = new std::vector<char>;
  data_is_owned_ = true;
  offset_ = 0;
  is_writing_ = false;
  swap_ = false;
}

bool TFile::OpenFile(const std::string& path, const FileReader& reader) {
  ResetBuffer();
  bool ok = reader ? reader(path, data_) : ReadWholeFile(path, data_);
  // offset_ is 32-bit and item counts are returned as int, so a larger file counts as a failed
  // read. Any failure then empties the buffer, leaving no partial content to parse.
  if (ok && data_->size() > kMaxStreamSize) ok = false;
  if (!ok) data_->clear();
  return ok;
}

bool TFile::OpenBuffer(const char* data, size_t size) {
  ResetBuffer();
  if (size > kMaxStreamSize) return false;
  if (size > 0) data_->assign(data, data + size);
  return true;
}

bool TFile::OpenStdio(FILE* fp, int64_t max_size) {
  ResetBuffer();
  if (fp == nullptr) return false;
  if (max_size >= 0) {
    if (static_cast<uint64_t>(max_size) > kMaxStreamSize) return false;
    data_->resize(static_cast<size_t>(max_size));
    // An empty vector may have a null data(), so a request for zero bytes skips fread and
    // succeeds.
    size_t got = max_size == 0 ? 0 : std::fread(data_->data(), 1, data_->size(), fp);
    // On a short read the bytes that did arrive stay readable, although the result is false.
    data_->resize(got);
    return got == static_cast<size_t>(max_size);
  }
  char chunk[65536];
  for (;;) {
    size_t got = std::fread(chunk, 1, sizeof(chunk), fp);
    if (data_->size() + got > kMaxStreamSize) {
      data_->clear();
      return false;
    }
    data_->insert(data_->end(), chunk, chunk + got);
    // fread returns less than a full chunk only at end of file or on an error, and ferror() below
    // tells these apart. Input of exactly 65536 bytes takes a second pass that reads 0.
    if (got < sizeof(chunk)) break;
  }
  return std::ferror(fp) == 0;
}

size_t TFile::BytesLeft() const {
  if (is_writing_ || data_ == nullptr || offset_ >= data_->size()) return 0;
  return data_->size() - offset_;
}

const std::vector<char>& TFile::data() const {
  static const std::vector<char> kNoData;
  return data_ == nullptr ? kNoData : *data_;
}

int TFile::ReadItems(void* buffer, size_t item_size, int count) {
  ASSERT_HOST(!is_writing_);
  ASSERT_HOST(item_size != 0);
  if (count <= 0) return 0;
  size_t left = BytesLeft();
  // Dividing the bytes left avoids overflow in the product. With 10 bytes left, item_size 4 and
  // count 3, 3 exceeds 10 / 4 = 2, so all 10 bytes are copied and consumed but 2 items are
  // returned.
  size_t wanted = static_cast<size_t>(count) <= left / item_size
                      ? item_size * static_cast<size_t>(count)
                      : left;  // a short read copies what is there
  if (wanted > 0 && buffer != nullptr) std::memcpy(buffer, data_->data() + offset_, wanted);
  offset_ += static_cast<uint32_t>(wanted);
  return static_cast<int>(wanted / item_size);
}

int TFile::ReadItemsEndian(void* buffer, size_t item_size, int count) {
  int items = ReadItems(buffer, item_size, count);
  if (swap_ && item_size > 1 && buffer != nullptr) {
    auto* bytes = static_cast<char*>(buffer);
    // The loop covers whole items only; the bytes of a trailing partial item keep their stream
    // order.
    for (int i = 0; i < items; ++i) ReverseN(bytes + i * item_size, static_cast<int>(item_size));
  }
  return items;
}

char* TFile::ReadLine(char* buffer, int size) {
  ASSERT_HOST(!is_writing_);
  if (size <= 0 || data_ == nullptr) return nullptr;
  int length = 0;
  // One place is reserved for the terminator. With size 5, "abcdef\n" comes back as "abcd" and
  // then "ef\n"; with size 1 nothing fits, so the result is nullptr and the position stays put.
  while (length + 1 < size && offset_ < data_->size()) {
    char c = (*data_)[offset_++];
    buffer[length++] = c;
    if (c == '\n') break;
  }
  buffer[length] = '\0';
  return length > 0 ? buffer : nullptr;
}

bool TFile::ReadSize(uint32_t* size) {
  if (ReadItemsEndian(size, sizeof(*size), 1) != 1) return false;
  // In a 40-byte stream the limit is 10. A count of 3 stored in the other byte order reads as
  // 0x03000000, which exceeds it, so swap is toggled and the value becomes 3. Later typed reads
  // use the new order too.
  if (*size > this->size() / 4) {
    // The count is implausible in this byte order: the stream has the other.
    swap_ = !swap_;
    *size = ReverseBytes(*size);
  }
  return true;
}

bool TFile::SkipCounted(size_t item_size) {
  uint32_t count;
  if (!DeSerialize(&count)) return false;
  // Dividing keeps the test free of overflow, and passing it guarantees that the product added to
  // offset_ stays within the buffer.
  if (item_size != 0 && count > BytesLeft() / item_size) return false;
  offset_ += static_cast<uint32_t>(count * item_size);
  return true;
}

void TFile::ResetPosition() {
  ASSERT_HOST(!is_writing_);
  offset_ = 0;
}

void TFile::OpenWrite(std::vector<char>* data) {
  // The old buffer must go before data_is_owned_ is changed, since that flag describes the current
  // data_.
  if (data_is_owned_) delete data_;
  if (data == nullptr) {
    data_ = new std::vector<char>;
    data_is_owned_ = true;
  } else {
    data_ = data;
    data_is_owned_ = false;
    data->clear();
  }
  offset_ = 0;
  is_writing_ = true;
  swap_ = false;
}

int TFile::WriteItems(const void* data, size_t item_size, size_t count) {
  ASSERT_HOST(is_writing_);
  ASSERT_HOST(item_size != 0);
  // This bound comes before the multiplication so that the product cannot wrap; it also keeps the
  // returned count within int.
  ASSERT_HOST(count <= kMaxStreamSize / item_size);
  size_t bytes = item_size * count;
  ASSERT_HOST(data_->size() + bytes <= kMaxStreamSize);
  const char* begin = static_cast<const char*>(data);
  if (bytes > 0) data_->insert(data_->end(), begin, begin + bytes);
  return static_cast<int>(count);
}

// The stream stays in writing mode with its bytes intact, so more can be appended and the whole
// buffer written again.
bool TFile::CloseWrite(const std::string& path, const FileWriter& writer) {
  ASSERT_HOST(is_writing_);
  return writer ? writer(*data_, path) : WriteWholeFile(*data_, path);
}

// Going through int8_t fixes the stored width at one byte whatever sizeof(bool) is, and a single
// byte is unaffected by swap.
bool TFile::DeSerialize(bool* value) {
  int8_t byte;
  if (!DeSerialize(&byte)) return false;
  *value = byte != 0;
  return true;
}

bool TFile::Serialize(const bool* value) {
  int8_t byte = *value ? 1 : 0;
  return Serialize(&byte);
}

bool TFile::DeSerialize(std::string* text) {
  uint32_t length;
  if (!DeSerialize(&length)) return false;
  // The length is checked before resize(), so a corrupt prefix cannot cause a huge allocation. In
  // that case *text is left unchanged.
  if (length > BytesLeft()) return false;
  text->resize(length);
  return length == 0 || static_cast<uint32_t>(ReadItems(&(*text)[0], 1, length)) == length;
}

bool TFile::Serialize(const std::string& text) {
  if (text.size() > kMaxStreamSize) return false;
  uint32_t length = static_cast<uint32_t>(text.size());
  // The length goes first because reading needs it to size the text. Zero bytes inside the text
  // survive, and "abc" takes 4 + 3 = 7 bytes.
  return Serialize(&length) &&
         (length == 0 || WriteItems(text.data(), 1, length) == static_cast<int>(length));
}

}  // namespace vellacore
