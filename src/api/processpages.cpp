// The document loop of VellBaseAPI: from an input name to pages sent through the renderer chain.
//
//   ProcessDocument         image, multi-page TIFF, list of image names, or standard input
//   ProcessListedDocument   one page per listed image name (from a text or a stream)
//   ProcessMultipageImage   every page (or one page) of a TIFF, from a file or from memory
//   ProcessOnePage          recognition (or layout only) of one page, retry, renderer output
//
// Notes:
//  (1) A document is started once, given each successful page in page order and finished once.
//      A failed page stops the document, but a started document is still ended: each output
//      keeps the pages before the failure, well-formed, and an output without any page is
//      removed (AbandonDocument); the result is then failure.
//  (2) Page indices are 0-based; the messages that show a TIFF page count from 1.
//  (3) The retry after a failed page snapshots every parameter value exactly in a private
//      temporary file (unlinked at once) and restores from that same open file afterwards.
#include <allheaders.h>
#include <vellacore/baseapi.h>
#include <vellacore/renderer.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "api/apiaccess.h"
#include "api/processpages.h"
#include "ccmain/recogtraining.h"
#include "ccmain/vellacoreclass.h"
#include "ccstruct/pngdecode.h"
#include "ccutil/globalparams.h"
#include "ccutil/parallelfor.h"
#include "ccutil/params.h"
#include "ccutil/tprintf.h"

#include <vellacore/pageiterator.h>

namespace vellacore {

namespace {

// Image format codes of the TIFF variants (the image library's IFF_TIFF .. IFF_TIFF_JPEG).
bool IsTiffFormat(int format) {
  return (format >= IFF_TIFF && format <= IFF_TIFF_ZIP) || format == IFF_TIFF_JPEG;
}

// Format detection of a memory buffer; 0 (not an image) for buffers too short to tell. The
// library reads a fixed-size header, so short buffers are padded rather than over-read.
int BufferImageFormat(const std::string& bytes) {
  constexpr size_t kHeaderBytes = 16;
  std::string header = bytes.substr(0, kHeaderBytes);
  if (header.size() < 12) return IFF_UNKNOWN;
  header.resize(kHeaderBytes, '\0');
  l_int32 format = IFF_UNKNOWN;
  if (findFileFormatBuffer(reinterpret_cast<const l_uint8*>(header.data()), &format) != 0) {
    return IFF_UNKNOWN;
  }
  return format;
}

// Reads the rest of `fp`; false on a read error (errno tells why).
bool ReadWholeStream(FILE* fp, std::string* bytes) {
  char buffer[65536];
  size_t count;
  while ((count = fread(buffer, 1, sizeof(buffer), fp)) > 0) bytes->append(buffer, count);
  return ferror(fp) == 0;
}

// One line of `fp` without its line end, of any length; false at the end of the stream.
bool ReadStreamLine(FILE* fp, std::string* line) {
  line->clear();
  int ch;
  bool any = false;
  while ((ch = fgetc(fp)) != EOF) {
    any = true;
    if (ch == '\n') break;
    line->push_back(static_cast<char>(ch));
  }
  return any;
}

std::string IntText(int value) { return std::to_string(value); }

int EngineIntParameter(const VellBaseAPI& api, const char* name, int fallback) {
  int value = fallback;
  return api.GetIntParameter(name, &value) ? value : fallback;
}

bool GlobalBoolParameter(const char* name) {
  const BoolParameter* param = FindBoolParameter(name, nullptr);
  return param != nullptr && param->value();
}

const char* DocumentTitle() {
  const StringParameter* title = FindStringParameter("document_title", nullptr);
  return title != nullptr ? title->c_str() : "";
}

// The engine's registry, or null without an engine.
ParamRegistry* EngineRegistry(const VellBaseAPI& api) {
  return ApiAccess::Engine(api) != nullptr ? ApiAccess::Engine(api)->params() : nullptr;
}

// Writes the page's binary image to output base + ".processed" [+ index] + ".tif".
void WriteProcessedImage(VellBaseAPI* api, int page_index) {
  Pix* binary = api->GetThresholdedImage();
  if (binary == nullptr) {
    tprintf("Error, no thresholded image to write for page %d\n", page_index + 1);
    return;
  }
  std::string path = api->OutputBase() + ".processed";
  if (page_index > 0) path += IntText(page_index);
  path += ".tif";
  // G4 holds only 1-bit images; anything else keeps its depth with lossless compression.
  const int format = pixGetDepth(binary) == 1 ? IFF_TIFF_G4 : IFF_TIFF_ZIP;
  if (pixWrite(path.c_str(), binary, format) != 0) {
    tprintf("Error, could not write processed image %s\n", path.c_str());
  }
  pixDestroy(&binary);
}

// Saves `snapshot` to a private temporary file, already unlinked so that nothing is left
// behind and no other file can take its place. Returns the open file, or null with a message.
FILE* SaveToPrivateTempFile(const std::string& snapshot) {
  const char* dir = getenv("TMPDIR");
  std::string path = (dir != nullptr && dir[0] != '\0') ? dir : "/tmp";
  path += "/vellacore-params-XXXXXX";
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    tprintf("Error, failed to open file \"%s\"\n", path.c_str());
    return nullptr;
  }
  unlink(name.data());
  FILE* fp = fdopen(fd, "w+b");
  if (fp == nullptr) {
    close(fd);
    tprintf("Error, failed to open file \"%s\"\n", name.data());
    return nullptr;
  }
  if (fwrite(snapshot.data(), 1, snapshot.size(), fp) != snapshot.size() || fflush(fp) != 0) {
    tprintf("Error, failed to write file \"%s\"\n", name.data());
    fclose(fp);
    return nullptr;
  }
  return fp;
}

// Recognises the page again under `retry_config`, then puts every parameter back.
void RetryWithConfig(VellBaseAPI* api, Pix* pix, const char* retry_config) {
  ParamRegistry* engine = EngineRegistry(*api);
  const std::string snapshot = SnapshotParameters(engine);
  FILE* saved = SaveToPrivateTempFile(snapshot);
  api->ApplyConfigFile(retry_config);
  api->SetImage(pix);
  api->RunRecognition(nullptr);
  std::string restored;
  bool from_file = false;
  if (saved != nullptr) {
    rewind(saved);
    from_file = ReadWholeStream(saved, &restored) && RestoreParameters(restored, engine);
    fclose(saved);
  }
  // Without a usable file the copy in memory restores the same values.
  if (!from_file && !RestoreParameters(snapshot, engine)) {
    tprintf("Error, could not restore the parameters after the retry\n");
  }
}

// Sets a value written by SnapshotParameters. The text-to-value rules for configuration text
// refuse a few values (the int sentinel, NaN), so each kind is parsed here directly.
void SetExactValue(Parameter* param, const std::string& text) {
  switch (param->kind()) {
    case ParamKind::kInt:
      static_cast<IntParameter*>(param)->set_value(
          static_cast<int32_t>(strtoll(text.c_str(), nullptr, 10)));
      break;
    case ParamKind::kBool:
      static_cast<BoolParameter*>(param)->set_value(text == "1");
      break;
    case ParamKind::kString:
      static_cast<StringParameter*>(param)->set_value(text);
      break;
    case ParamKind::kDouble: {
      double value = 0.0;
      if (text == "nan" || text == "-nan") {
        value = std::numeric_limits<double>::quiet_NaN();
      } else if (text == "inf" || text == "-inf") {
        value = text[0] == '-' ? -std::numeric_limits<double>::infinity()
                               : std::numeric_limits<double>::infinity();
      } else {
        std::istringstream in(text);
        in.imbue(std::locale::classic());
        in >> value;
      }
      static_cast<DoubleParameter*>(param)->set_value(value);
      break;
    }
  }
}

// Images beyond this size in either direction do not fit the page coordinates (16-bit boxes),
// and decoding one could take any amount of memory, so they are refused from their header.
constexpr int kMaxImageDimension = 32767;

bool DimensionsAcceptable(int width, int height, const char* name) {
  if (width <= 0 || height <= 0 || width > kMaxImageDimension || height > kMaxImageDimension) {
    tprintf(
        "Error, image %s has an unusable size of %d x %d pixels (at most %d in each "
        "direction)\n",
        name, width, height, kMaxImageDimension);
    return false;
  }
  // Decoding and recognition take several bytes per pixel, so the area is bounded too.
  const long long area = static_cast<long long>(width) * height;
  const long long limit = max_image_pixels;
  if (area > limit) {
    tprintf(
        "Error, image %s has %lld pixels (%d x %d), more than max_image_pixels (%lld); "
        "raise that parameter to read it\n",
        name, area, width, height, limit);
    return false;
  }
  return true;
}

// Whether page `page` of a TIFF (from memory when data is given, else from the file) exists
// and has a usable size, from its header alone.
bool TiffPageHeaderOk(const unsigned char* data, size_t size, const char* filename, int page) {
  l_int32 width = 0, height = 0, bps = 0, spp = 0, res = 0, cmap = 0, format = 0;
  const l_ok header =
      data != nullptr
          ? readHeaderMemTiff(data, size, page, &width, &height, &bps, &spp, &res, &cmap, &format)
          : readHeaderTiff(filename, page, &width, &height, &bps, &spp, &res, &cmap, &format);
  return header == 0 && DimensionsAcceptable(width, height, filename);
}

bool TiffPageReadable(const unsigned char* data, size_t size, const char* filename, int page) {
  if (TiffPageHeaderOk(data, size, filename, page)) return true;
  tprintf("Error, %s has no readable page %d\n", filename, page + 1);
  return false;
}

// One page of a TIFF, after its header: the next one after *offset, or page `page` when offset
// is null.
Pix* ReadTiffPage(const unsigned char* data, size_t size, const char* filename, int page,
                  size_t* offset) {
  if (!TiffPageHeaderOk(data, size, filename, page)) return nullptr;
  if (offset != nullptr) {
    return data != nullptr ? pixReadMemFromMultipageTiff(data, size, offset)
                           : pixReadFromMultipageTiff(filename, offset);
  }
  return data != nullptr ? pixReadMemTiff(data, size, page) : pixReadTiff(filename, page);
}

}  // namespace

Pix* ReadPageImage(const char* path) {
  l_int32 format = 0, width = 0, height = 0, bps = 0, spp = 0, cmap = 0;
  if (path == nullptr || pixReadHeader(path, &format, &width, &height, &bps, &spp, &cmap) != 0) {
    return nullptr;
  }
  if (!DimensionsAcceptable(width, height, path)) return nullptr;
  if (format == IFF_PNG) {
    // Plain PNG files are read by the fast reader, all others by the library.
    std::string bytes;
    FILE* fp = fopen(path, "rb");
    const bool read = fp != nullptr && ReadWholeStream(fp, &bytes);
    if (fp != nullptr) fclose(fp);
    if (read) {
      Pix* pix = DecodePlainPng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                kFileAlpha);
      if (pix != nullptr) return pix;
    }
  }
  return pixRead(path);
}

Pix* ReadPageImage(const unsigned char* data, size_t size, const char* name, Pix* decoded_png) {
  l_int32 format = 0, width = 0, height = 0, bps = 0, spp = 0, cmap = 0;
  if (pixReadHeaderMem(data, size, &format, &width, &height, &bps, &spp, &cmap) != 0 ||
      !DimensionsAcceptable(width, height, name)) {
    pixDestroy(&decoded_png);
    return nullptr;
  }
  if (format == IFF_PNG) {
    Pix* pix = decoded_png != nullptr ? decoded_png : DecodePlainPng(data, size, kMemoryAlpha);
    if (pix != nullptr) return pix;
  }
  pixDestroy(&decoded_png);
  return pixReadMem(data, size);
}

namespace {

// The header of a PNG file the fast reader may take: its size, when the bytes start like one
// and the size is within max_pixels and the page coordinates; false otherwise.
bool PlainPngSize(const unsigned char* data, size_t size, long long max_pixels, uint32_t* width,
                  uint32_t* height, bool* colour) {
  static const char kPngStart[] = "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR";
  constexpr size_t kWidthAt = 16;  // signature (8), header chunk length and type (8)
  if (size < kWidthAt + 10 || memcmp(data, kPngStart, kWidthAt) != 0) return false;
  auto big_endian = [data](size_t at) {
    return (static_cast<uint32_t>(data[at]) << 24) | (static_cast<uint32_t>(data[at + 1]) << 16) |
           (static_cast<uint32_t>(data[at + 2]) << 8) | data[at + 3];
  };
  *width = big_endian(kWidthAt);
  *height = big_endian(kWidthAt + 4);
  *colour = data[kWidthAt + 9] != 0;  // the colour type: 0 grey
  return *width > 0 && *height > 0 && *width <= static_cast<uint32_t>(kMaxImageDimension) &&
         *height <= static_cast<uint32_t>(kMaxImageDimension) &&
         static_cast<long long>(*width) * *height <= max_pixels;
}

// The first bytes of a file, enough for PlainPngSize.
std::string FileStart(const std::string& filename) {
  std::string start(32, '\0');
  FILE* fp = fopen(filename.c_str(), "rb");
  if (fp == nullptr) return "";
  start.resize(fread(&start[0], 1, start.size(), fp));
  fclose(fp);
  return start;
}

// The main thread's heap a page of this many pixels takes through layout and recognition, in
// bytes per pixel (a 2550 x 3300 colour page: about 54 MB besides the decoded image).
constexpr size_t kMainHeapBytesPerPixel = 6;

PrefetchedPage ReadAndDecode(const std::string& filename, long long max_pixels, int threads,
                             HeapRange main_heap) {
  PrefetchedPage page;
  std::thread main_warm;
  // Anything that fails here (memory, a thread) only leaves the page to ProcessDocument.
  try {
    FILE* fp = fopen(filename.c_str(), "rb");
    if (fp == nullptr) return page;
    page.read = ReadWholeStream(fp, &page.bytes);
    fclose(fp);
    if (!page.read) return page;
    // The size from the header chunk, checked before any pixel memory is taken; the decoder
    // refuses anything else it does not take (without a message).
    const auto* data = reinterpret_cast<const uint8_t*>(page.bytes.data());
    uint32_t width = 0, height = 0;
    bool colour = false;
    if (!PlainPngSize(data, page.bytes.size(), max_pixels, &width, &height, &colour)) return page;
    // The pixel memory of the decoded page (and of the grey rows' own buffer) comes from this
    // thread's heap, the main thread's working images from its own: both are faulted in on the
    // helper threads first, so that neither the decoding nor the main thread waits for fresh
    // pages one at a time.
    const size_t pixels = static_cast<size_t>(width) * height;
    // The compressed stream is copied out of the file's bytes first.
    const size_t image_bytes = colour ? 4 * pixels + 4 * width : 2 * pixels + 2 * height;
    const HeapRange own = HeapReserve(image_bytes + 2 * page.bytes.size());
    PopulateHeap(own, threads);
    // The main thread's memory is faulted in while the page is decoded.
    if (main_heap.bytes > 0) {
      main_warm =
          std::thread([&main_heap, threads] { PopulateHeap(main_heap, std::max(1, threads - 2)); });
    }
    page.pix = DecodePlainPng(data, page.bytes.size(), kMemoryAlpha);
  } catch (...) {
    pixDestroy(&page.pix);
    page = PrefetchedPage();
  }
  if (main_warm.joinable()) main_warm.join();
  return page;
}

}  // namespace

PagePrefetch::PagePrefetch(const char* name, long long max_pixels, int threads) : filename(name) {
  // Only a regular file can be read twice: a pipe or terminal read here would lose its bytes
  // to the document loop (and opening a pipe waits for its writer).
  struct stat status;
  if (stat(filename.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
  HeapRange main_heap;
  const std::string start = FileStart(filename);
  uint32_t width = 0, height = 0;
  bool colour = false;
  if (PlainPngSize(reinterpret_cast<const unsigned char*>(start.data()), start.size(), max_pixels,
                   &width, &height, &colour)) {
    main_heap = HeapReserve(kMainHeapBytesPerPixel * width * height);
  }
  try {
    page = std::async(std::launch::async, ReadAndDecode, filename, max_pixels, threads, main_heap);
  } catch (const std::system_error&) {
    // No thread to read it on: ProcessDocument reads the page itself.
  }
}

PagePrefetch::~PagePrefetch() {
  if (page.valid()) {
    PrefetchedPage done = page.get();
    pixDestroy(&done.pix);
  }
}

Pix* PagePrefetch::Take(const char* name, const std::string& bytes) {
  if (!page.valid()) return nullptr;
  PrefetchedPage done = page.get();
  if (name == nullptr || filename != name || !done.read || done.bytes != bytes) {
    pixDestroy(&done.pix);
    return nullptr;
  }
  return done.pix;
}

void VellBaseAPI::PrefetchPage(const char* filename, int threads) {
  prefetch_.reset();
  if (filename == nullptr) return;
  prefetch_ =
      std::make_unique<PagePrefetch>(filename, static_cast<long long>(max_image_pixels), threads);
}

std::vector<std::string> SplitImageList(const char* text) {
  std::vector<std::string> entries;
  if (text == nullptr) return entries;
  const char* line = text;
  while (*line != '\0') {
    const char* end = strchr(line, '\n');
    const size_t length = end != nullptr ? static_cast<size_t>(end - line) : strlen(line);
    std::string entry(line, length);
    while (!entry.empty() && (entry.back() == '\r' || entry.back() == '\n')) entry.pop_back();
    entries.push_back(entry);
    if (end == nullptr) break;
    line = end + 1;
  }
  return entries;
}

std::string SnapshotParameters(const ParamRegistry* engine) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  const ParamRegistry* registries[] = {GlobalParams(), engine};
  for (const ParamRegistry* registry : registries) {
    if (registry == nullptr) continue;
    auto write = [&out](const Parameter* param, const std::string& value) {
      out << param->name_str() << '\t' << value.size() << '\t' << value << '\n';
    };
    for (const IntParameter* param : registry->int_params()) write(param, param->ValueAsText());
    for (const BoolParameter* param : registry->bool_params()) write(param, param->ValueAsText());
    for (const StringParameter* param : registry->string_params()) write(param, param->value());
    for (const DoubleParameter* param : registry->double_params()) {
      // Enough digits that the text reads back as the same double.
      std::ostringstream number;
      number.imbue(std::locale::classic());
      number.precision(17);
      number << param->value();
      write(param, number.str());
    }
  }
  return out.str();
}

bool RestoreParameters(const std::string& snapshot, ParamRegistry* engine) {
  // The snapshot lists the registries in the order they are walked here, so each entry goes back
  // to the very parameter it came from, even when two registries share a name.
  std::vector<Parameter*> params;
  ParamRegistry* registries[] = {GlobalParams(), engine};
  for (ParamRegistry* registry : registries) {
    if (registry == nullptr) continue;
    for (Parameter* param : registry->int_params()) params.push_back(param);
    for (Parameter* param : registry->bool_params()) params.push_back(param);
    for (Parameter* param : registry->string_params()) params.push_back(param);
    for (Parameter* param : registry->double_params()) params.push_back(param);
  }
  // Parse everything first, so that a damaged snapshot changes nothing.
  std::vector<std::string> values;
  values.reserve(params.size());
  size_t pos = 0;
  for (const Parameter* param : params) {
    const size_t name_end = snapshot.find('\t', pos);
    if (name_end == std::string::npos) return false;
    if (snapshot.compare(pos, name_end - pos, param->name_str()) != 0) return false;
    const size_t length_end = snapshot.find('\t', name_end + 1);
    if (length_end == std::string::npos) return false;
    const std::string digits = snapshot.substr(name_end + 1, length_end - name_end - 1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
        digits.size() > 18) {
      return false;
    }
    const size_t length = static_cast<size_t>(std::stoull(digits));
    const size_t value_start = length_end + 1;
    if (length >= snapshot.size() - value_start || snapshot[value_start + length] != '\n') {
      return false;
    }
    values.push_back(snapshot.substr(value_start, length));
    pos = value_start + length + 1;
  }
  if (pos != snapshot.size()) return false;
  for (size_t i = 0; i < params.size(); ++i) SetExactValue(params[i], values[i]);
  return true;
}

bool VellBaseAPI::ProcessDocument(const char* filename, const char* retry_config,
                                  int timeout_millisec, VellResultRenderer* renderer) {
  if (filename == nullptr) {
    tprintf("Error, no input file name given\n");
    return false;
  }
  const bool standard_input = strcmp(filename, "stdin") == 0 || strcmp(filename, "-") == 0;
  // A page decoded ahead serves this document only; it is waited for and released at the end.
  const std::unique_ptr<PagePrefetch> prefetch = std::move(prefetch_);
  // Standard input is already binary on this platform: nothing to switch.
  const int page_number = EngineIntParameter(*this, "velledit_page_number", -1);
  // Box-training samples belong to one document (an earlier, failed one left its own).
  if (engine_ != nullptr) ClearBoxTrainingSamples(engine_.get());

  bool ok;
  if (GlobalBoolParameter("stream_filelist")) {
    ok = ProcessListedDocument(stdin, nullptr, retry_config, timeout_millisec, renderer,
                               page_number);
  } else {
    std::string bytes;  // standard input, or the text of a list file
    int format = IFF_UNKNOWN;
    if (standard_input) {
      if (!ReadWholeStream(stdin, &bytes)) {
        fprintf(stderr, "Error, cannot read input file %s: %s\n", filename, strerror(errno));
        return false;
      }
      format = BufferImageFormat(bytes);
    } else {
      if (strstr(filename, "://") != nullptr) {
        fprintf(stderr, "Error, this vellacore has no URL support\n");
        return false;
      }
      FILE* fp = fopen(filename, "rb");
      if (fp == nullptr) {
        fprintf(stderr, "Error, cannot read input file %s: %s\n", filename, strerror(errno));
        return false;
      }
      // Detection from the file's own first bytes; a directory or unreadable file fails here.
      if (!ReadWholeStream(fp, &bytes)) {
        const int error = errno;
        fclose(fp);
        fprintf(stderr, "Error, cannot read input file %s: %s\n", filename, strerror(error));
        return false;
      }
      fclose(fp);
      format = BufferImageFormat(bytes);
    }
    if (format == IFF_UNKNOWN) {
      ok = ProcessListedDocument(nullptr, bytes.c_str(), retry_config, timeout_millisec, renderer,
                                 page_number);
    } else {
      // An image document: one page, or every page of a TIFF (read from the same bytes).
      const auto* data = reinterpret_cast<const l_uint8*>(bytes.data());
      const bool tiff = IsTiffFormat(format);
      Pix* pix = nullptr;
      Pix* prefetched = prefetch != nullptr && !standard_input && !tiff
                            ? prefetch->Take(filename, bytes)
                            : nullptr;
      if (!tiff) {
        pix = ReadPageImage(data, bytes.size(), filename, prefetched);
        if (pix == nullptr) {
          tprintf("Error, cannot read image %s\n", filename);
          return false;
        }
      } else if (!TiffPageReadable(data, bytes.size(), filename,
                                   page_number < 0 ? 0 : page_number)) {
        // Checked before the document starts, so no output is begun for a page not there.
        return false;
      }
      if (renderer != nullptr && !renderer->StartDocument(DocumentTitle())) {
        pixDestroy(&pix);
        return false;
      }
      if (tiff) {
        ok = ProcessMultipageImage(data, bytes.size(), filename, retry_config, timeout_millisec,
                                   renderer, page_number);
      } else {
        ok = ProcessOnePage(pix, 0, filename, retry_config, timeout_millisec, renderer);
      }
      pixDestroy(&pix);
      if (renderer != nullptr) {
        if (ok) {
          ok = renderer->FinishDocument();
        } else {
          renderer->AbandonDocument();
        }
      }
    }
  }

  if (ok) {
    bool train_from_boxes = false;
    if (GetBoolParameter("velledit_train_from_boxes", &train_from_boxes) && train_from_boxes) {
      if (engine_ == nullptr || !WriteBoxTrainingSamples(engine_.get(), output_base_)) {
        tprintf("Write of TR file failed: %s\n", output_base_.c_str());
        ok = false;
      }
    }
  }
  return ok;
}

bool VellBaseAPI::ProcessListedDocument(FILE* stream, const char* list_text,
                                        const char* retry_config, int timeout_millisec,
                                        VellResultRenderer* renderer, int page_number) {
  if (stream == nullptr && list_text == nullptr) return false;
  std::vector<std::string> entries;
  if (list_text != nullptr) {
    entries = SplitImageList(list_text);
    if (entries.empty()) return false;
  }
  const bool one_page = page_number >= 0;
  unsigned page = one_page ? static_cast<unsigned>(page_number) : 0;
  std::string name;
  if (stream != nullptr) {
    for (unsigned skipped = 0; skipped < page && ReadStreamLine(stream, &name); ++skipped) {
    }
  } else if (one_page && page >= entries.size()) {
    // Checked before the document starts, so no output is begun for a page that is not there.
    tprintf("Error, the image list has no page %u\n", page);
    return false;
  }
  if (renderer != nullptr && !renderer->StartDocument(DocumentTitle())) return false;
  bool processed_any = false;
  for (;;) {
    if (stream != nullptr) {
      if (!ReadStreamLine(stream, &name)) break;
      while (!name.empty() && (name.back() == '\r' || name.back() == '\n')) name.pop_back();
    } else {
      if (page >= entries.size()) break;
      name = entries[page];
    }
    Pix* pix = ReadPageImage(name.c_str());
    if (pix == nullptr) {
      tprintf("Image file %s cannot be read!\n", name.c_str());
      if (renderer != nullptr) renderer->AbandonDocument();
      return false;
    }
    tprintf("Page %u : %s\n", page, name.c_str());
    const bool ok = ProcessOnePage(pix, static_cast<int>(page), name.c_str(), retry_config,
                                   timeout_millisec, renderer);
    pixDestroy(&pix);
    if (!ok) {
      if (renderer != nullptr) renderer->AbandonDocument();
      return false;
    }
    processed_any = true;
    if (one_page) break;
    ++page;
  }
  if (one_page && !processed_any) {
    tprintf("Error, the image list has no page %u\n", page);
    if (renderer != nullptr) renderer->AbandonDocument();
    return false;
  }
  return renderer == nullptr || renderer->FinishDocument();
}

bool VellBaseAPI::ProcessMultipageImage(const unsigned char* data, size_t size,
                                        const char* filename, const char* retry_config,
                                        int timeout_millisec, VellResultRenderer* renderer,
                                        int page_number) {
  const bool all_pages = page_number < 0;
  int page = all_pages ? 0 : page_number;
  size_t offset = 0;
  for (;;) {
    Pix* pix = ReadTiffPage(data, size, filename, page, all_pages ? &offset : nullptr);
    if (pix == nullptr) {
      // Every page before the last one is followed by another; a missing page here is a page
      // that was asked for (or promised by the file) and cannot be read.
      if (all_pages) {
        tprintf("Error, cannot read page %d of %s\n", page + 1, filename);
      } else {
        tprintf("Error, %s has no readable page %d\n", filename, page + 1);
      }
      return false;
    }
    if (offset != 0 || page > 0) tprintf("Page %d\n", page + 1);
    SetParameterValue("applybox_page", IntText(page).c_str());
    const bool ok = ProcessOnePage(pix, page, filename, retry_config, timeout_millisec, renderer);
    pixDestroy(&pix);
    if (!ok) return false;
    if (!all_pages || offset == 0) return true;
    ++page;
  }
}

bool VellBaseAPI::ProcessOnePage(Pix* pix, int page_index, const char* filename,
                                 const char* retry_config, int timeout_millisec,
                                 VellResultRenderer* renderer) {
  const char* name = filename != nullptr ? filename : "";
  // An allocation that fails anywhere in the page's processing fails this page only.
  try {
    SetInputFileName(filename);
    SetImage(pix, true);  // the page is only read from here on
    bool failed;
    const PageSegMode mode = GetSegmentationMode();
    if (mode == PSM_OSD_ONLY) {
      failed = EnsureLayout() < 0;
    } else if (mode == PSM_AUTO_ONLY) {
      std::unique_ptr<PageIterator> layout(RunLayoutAnalysis());
      failed = layout == nullptr;
    } else {
      ProgressMonitor monitor;
      const bool with_deadline = timeout_millisec > 0;
      if (with_deadline) monitor.SetDeadline(timeout_millisec);
      failed = RunRecognition(with_deadline ? &monitor : nullptr) < 0;
    }

    bool write_images = false;
    if (GetBoolParameter("velledit_write_images", &write_images) && write_images) {
      WriteProcessedImage(this, page_index);
    }

    if (failed && retry_config != nullptr && retry_config[0] != '\0') {
      RetryWithConfig(this, pix, retry_config);
    }
    if (failed) {
      tprintf("Error, page %d of %s could not be processed; the output is incomplete\n",
              page_index + 1, name);
      return false;
    }
    return renderer == nullptr || renderer->AddPageImage(this);
  } catch (const std::bad_alloc&) {
    ClearPageResults();
    tprintf("Error, out of memory while processing page %d of %s; the output is incomplete\n",
            page_index + 1, name);
    return false;
  }
}

}  // namespace vellacore
