// Pieces of the document loop that stand on their own: list splitting and the exact
// snapshot of parameter values taken around a retry.
//
//   SplitImageList       a list text to image names
//   SnapshotParameters   every parameter value of the global and an engine registry, as text
//   RestoreParameters    puts a snapshot back into the same registries
//   ReadPageImage        reads an image after checking from its header that its size is usable
//   PagePrefetch         a page file read and decoded on another thread ahead of the document
//                        loop
//
// Notes:
//  (1) A snapshot entry is "name\tlength\tvalue\n": any value (blanks, tabs, line ends, any
//      length) comes back byte for byte, and doubles carry enough digits to read back exactly.
//  (2) A snapshot only fits the registries it was taken from, unchanged in between.
#pragma once

#include <cstddef>
#include <future>
#include <string>
#include <vector>

struct Pix;

namespace vellacore {

class ParamRegistry;

// Splits at '\n'; every line is an entry (also an empty one), except a last line without a
// '\n' that is empty. Trailing '\r' and '\n' are removed from each entry. No length limit.
std::vector<std::string> SplitImageList(const char* text);

// `engine` may be null (only the global registry is taken).
std::string SnapshotParameters(const ParamRegistry* engine);

// False when the snapshot does not match the registries (nothing more is changed then).
bool RestoreParameters(const std::string& snapshot, ParamRegistry* engine);

// The image of a file or of memory bytes, or null: unreadable, or wider or higher than page
// coordinates allow (reported with `name` before anything is decoded). The caller owns it.
Pix* ReadPageImage(const char* path);
// decoded_png, when not null, is the plain PNG decoding of exactly these bytes (DecodePlainPng
// with kMemoryAlpha), made beforehand: it is taken (owned) and used instead of decoding again
// once the header checks have passed, and destroyed when they fail.
Pix* ReadPageImage(const unsigned char* data, size_t size, const char* name,
                   Pix* decoded_png = nullptr);

// The bytes of a page file and their plain PNG decoding, made on a thread of its own: a regular
// file is read and, when it is a PNG the fast reader takes whose size is within max_pixels (and
// the page coordinates), decoded. Anything else (a pipe, a device) is not touched. Silent; any
// failure only leaves pix null (or bytes empty).
struct PrefetchedPage {
  bool read = false;
  std::string bytes;
  Pix* pix = nullptr;
};
struct PagePrefetch {
  // threads: the threads the page will be read with; the reading thread faults in the memory
  // the page will take on as many (see HeapReserve).
  PagePrefetch(const char* filename, long long max_pixels, int threads);
  ~PagePrefetch();
  PagePrefetch(const PagePrefetch&) = delete;
  PagePrefetch& operator=(const PagePrefetch&) = delete;
  // The decoded page when the prefetch was of `filename` and read exactly `bytes`, else null
  // (the caller owns it); waits for the prefetch to finish. Once only.
  Pix* Take(const char* filename, const std::string& bytes);

  std::string filename;
  std::future<PrefetchedPage> page;
};

}  // namespace vellacore
