// serialis.h: TFile, the in-memory serialisation stream every stored model,
// dictionary and container is read and written through.
//
// Defines:
//   TFile          a byte buffer that is either read (with optional byte-order
//                  reversal of typed items) or written (in memory order).
//   FileReader / FileWriter   optional replacements for plain file access.
//
// Notes:
//   (1) Texts and vectors are a 32-bit element count followed by the elements.
//       Every count read from a stream is checked against the bytes actually
//       left before anything is allocated, so truncated or hostile data fails
//       cleanly (false) instead of allocating or reading out of bounds.
//   (2) A stream is either reading or writing; using it the other way round is
//       a programming error (ASSERT_HOST).
//   (3) The buffer is owned by the stream, except after OpenWrite(vector),
//       which writes into the caller's vector (borrowed; it must outlive the
//       writing).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace vellacore {

// Reads the whole file at path into *data; returns success.
using FileReader = std::function<bool(const std::string& path, std::vector<char>* data)>;
// Writes data to the file at path; returns success.
using FileWriter = std::function<bool(const std::vector<char>& data, const std::string& path)>;

class TFile {
 public:
  TFile();
  ~TFile();
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;

  // ---- Opening for reading (position 0, swap off) ----
  // Reads the whole file (with reader when given, else ReadWholeFile).
  bool OpenFile(const std::string& path, const FileReader& reader = nullptr);
  // Copies size bytes into an owned buffer. A null data with size 0 is an
  // empty stream.
  bool OpenBuffer(const char* data, size_t size);
  bool OpenBuffer(const std::vector<char>& data) { return OpenBuffer(data.data(), data.size()); }
  // Reads from fp's current position to its end (max_size < 0) or max_size
  // bytes; returns whether all requested bytes arrived.
  bool OpenStdio(FILE* fp, int64_t max_size);

  // ---- Raw reading ----
  // Copies up to count items of item_size bytes (fewer at the end of data)
  // and returns the number of whole items copied; with buffer == nullptr it
  // only advances. item_size 0 is a programming error.
  int ReadItems(void* buffer, size_t item_size, int count);
  // ReadItems, then byte-reverses each item when swap is on and item_size > 1.
  int ReadItemsEndian(void* buffer, size_t item_size, int count);
  // Reads at most size - 1 bytes, stopping after '\n' (kept) or at the end of
  // data, and zero-terminates. Returns buffer, or nullptr when nothing was
  // read. Long lines come back in pieces on successive calls.
  char* ReadLine(char* buffer, int size);
  char* FGets(char* buffer, int size) { return ReadLine(buffer, size); }
  // Reads a 32-bit element count; if it exceeds total size / 4 the stream's
  // byte order is taken to be the other one (swap toggled, value reversed).
  bool ReadSize(uint32_t* size);
  // Reads a 32-bit count and skips count * item_size bytes; false when the
  // data is shorter.
  bool SkipCounted(size_t item_size);
  // Back to position 0 (reading only).
  void ResetPosition();

  // ---- Writing ----
  // Starts writing into *data (borrowed, cleared) or, with nullptr, into an
  // owned buffer.
  void OpenWrite(std::vector<char>* data);
  // Appends item_size * count bytes in memory order; returns count (as bool
  // for the typed helpers). item_size 0 or an overflowing product are
  // programming errors.
  int WriteItems(const void* data, size_t item_size, size_t count);
  // Writes the whole buffer to path (with writer when given, else
  // WriteWholeFile).
  bool CloseWrite(const std::string& path, const FileWriter& writer = nullptr);

  // ---- Typed reading (ReadItemsEndian) and writing (WriteItems) ----
  // Plain numbers are read with byte-order reversal (count of them in a
  // row); any other T must have bool T::DeSerialize(TFile*) and
  // bool T::Serialize(TFile*) const, called count times.
  template <typename T>
  bool DeSerialize(T* value, size_t count = 1) {
    if constexpr (std::is_arithmetic<T>::value || std::is_enum<T>::value) {
      if (count > BytesLeft() / sizeof(T)) return false;
      return static_cast<size_t>(ReadItemsEndian(value, sizeof(T), static_cast<int>(count))) ==
             count;
    } else {
      for (size_t i = 0; i < count; ++i) {
        if (!value[i].DeSerialize(this)) return false;
      }
      return true;
    }
  }
  template <typename T>
  bool Serialize(const T* value, size_t count = 1) {
    if constexpr (std::is_arithmetic<T>::value || std::is_enum<T>::value) {
      return static_cast<size_t>(WriteItems(value, sizeof(T), count)) == count;
    } else {
      for (size_t i = 0; i < count; ++i) {
        if (!value[i].Serialize(this)) return false;
      }
      return true;
    }
  }
  // bool is stored as one byte (0 or 1); any non-zero byte reads as true.
  bool DeSerialize(bool* value);
  bool Serialize(const bool* value);

  // Text: uint32 length, then the bytes.
  bool DeSerialize(std::string* text);
  bool Serialize(const std::string& text);
  bool Serialize(const std::string* text) { return Serialize(*text); }

  // Vectors: uint32 count, then the elements. Plain numbers are read with
  // byte-order reversal; strings each as a text; any other element type T
  // must have bool T::DeSerialize(TFile*) / bool T::Serialize(TFile*) const.
  template <typename T>
  bool DeSerialize(std::vector<T>* data);
  template <typename T>
  bool Serialize(const std::vector<T>& data);
  template <typename T>
  bool Serialize(const std::vector<T>* data) {
    return Serialize(*data);
  }

  // ---- State ----
  bool swap() const { return swap_; }
  void set_swap(bool swap) { swap_ = swap; }
  bool is_writing() const { return is_writing_; }
  // Read position (reading) or bytes written (writing).
  uint32_t position() const { return is_writing_ ? static_cast<uint32_t>(data_->size()) : offset_; }
  // Total bytes in the buffer.
  size_t size() const { return data_ == nullptr ? 0 : data_->size(); }
  // Bytes between the read position and the end of data.
  size_t BytesLeft() const;
  // The buffer (the written bytes when writing).
  const std::vector<char>& data() const;

 private:
  // Drops any previous buffer; makes a fresh owned, empty one.
  void ResetBuffer();

  std::vector<char>* data_ = nullptr;
  uint32_t offset_ = 0;
  bool data_is_owned_ = false;
  bool is_writing_ = false;
  bool swap_ = false;
};

// ---- Template bodies ----

template <typename T>
bool TFile::DeSerialize(std::vector<T>* data) {
  uint32_t count;
  if (!DeSerialize(&count)) return false;
  if constexpr (std::is_arithmetic<T>::value || std::is_enum<T>::value) {
    if (count > BytesLeft() / sizeof(T)) return false;
    data->resize(count);
    return count == 0 ||
           static_cast<uint32_t>(ReadItemsEndian(data->data(), sizeof(T), count)) == count;
  } else {
    // Each element takes at least its own 4-byte length or one byte; a count
    // beyond the bytes left cannot be genuine.
    if (count > BytesLeft()) return false;
    data->clear();
    data->reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      data->emplace_back();
      bool ok;
      if constexpr (std::is_same<T, std::string>::value) {
        ok = DeSerialize(&data->back());
      } else {
        ok = data->back().DeSerialize(this);
      }
      if (!ok) return false;
    }
    return true;
  }
}

template <typename T>
bool TFile::Serialize(const std::vector<T>& data) {
  if (data.size() > 0xffffffffu) return false;
  uint32_t count = static_cast<uint32_t>(data.size());
  if (!Serialize(&count)) return false;
  if constexpr (std::is_arithmetic<T>::value || std::is_enum<T>::value) {
    return count == 0 || static_cast<uint32_t>(WriteItems(data.data(), sizeof(T), count)) == count;
  } else {
    for (const T& item : data) {
      bool ok;
      if constexpr (std::is_same<T, std::string>::value) {
        ok = Serialize(item);
      } else {
        ok = item.Serialize(this);
      }
      if (!ok) return false;
    }
    return true;
  }
}

}  // namespace vellacore
