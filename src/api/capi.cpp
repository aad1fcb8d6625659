// C interface over the facade: opaque handles, status codes, and no exception ever crosses
// into the caller.
#include <vellacore/capi.h>

#include <allheaders.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <vellacore/baseapi.h>
#include <vellacore/renderer.h>
#include <vellacore/resultiterator.h>

#include "api/apiaccess.h"
#include "ccutil/fileio.h"

// Wraps the facade for C callers: an engine handle carries it from loading through image and
// recognition to text, rendered bytes or an iterator. Entry points check their arguments and,
// where needed, ReadyEngine or ReadyPage, then run the work inside Guarded or GuardedValue, which
// turn exceptions into a status or a fallback. Getters recognise on demand through Recognise and
// reuse held results. The handle keeps the time limit and whether the last run exceeded it.
// Returned buffers come from malloc and go back through vc_free, while handles have their own
// delete functions.
struct VcEngine {
  vellacore::VellBaseAPI api;
  bool initialised = false;
  int timeout_ms = 0;         // 0: no limit
  bool timed_out = false;     // the last recognition ran out of time
};

// Owns the iterator inside it. Handles are made in vc_engine_get_iterator with a non-null `it`, so
// the functions below test the handle but not its content. It reads the engine's page results and
// is unusable once those are cleared or replaced.
struct VcIterator {
  std::unique_ptr<vellacore::ResultIterator> it;
};

namespace {

using vellacore::PageIteratorLevel;
using vellacore::RendererKind;

// A copy of text in malloc'ed memory, released by vc_free.
char* CopyOut(const std::string& text) {
  // The extra byte holds the terminator. malloc is used rather than new because vc_free releases
  // with free. A failed allocation gives null, which callers have to check.
  char* out = static_cast<char*>(malloc(text.size() + 1));
  if (out != nullptr) memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

// Takes over a new[] text of the facade.
char* CopyOut(char* owned) {
  // The facade's texts come from new[] and C callers release with free, so the text is copied and
  // the original deleted here. Null passes through as null.
  if (owned == nullptr) return nullptr;
  char* out = CopyOut(std::string(owned));
  delete[] owned;
  return out;
}

// A C caller can put any integer in the enum, so the range is checked before Level casts it.
bool ValidLevel(int level) { return level >= VC_LEVEL_BLOCK && level <= VC_LEVEL_SYMBOL; }

// A plain cast, so the VC_LEVEL_ values have to stay numerically equal to the library's levels;
// changing one side alone would silently select the wrong level.
PageIteratorLevel Level(VcLevel level) { return static_cast<PageIteratorLevel>(level); }

// False means the number matches no format, and *kind is then not written. A new format needs a
// case here, and also one in vc_engine_get_text if it can be had as plain text.
bool RendererKindOf(VcFormat format, RendererKind* kind) {
  switch (format) {
    case VC_FORMAT_TEXT: *kind = RendererKind::kText; return true;
    case VC_FORMAT_HOCR: *kind = RendererKind::kHOcr; return true;
    case VC_FORMAT_TSV: *kind = RendererKind::kTsv; return true;
    case VC_FORMAT_ALTO: *kind = RendererKind::kAlto; return true;
    case VC_FORMAT_PAGE: *kind = RendererKind::kPage; return true;
    case VC_FORMAT_PDF: *kind = RendererKind::kPdf; return true;
    case VC_FORMAT_BOX: *kind = RendererKind::kBoxText; return true;
    case VC_FORMAT_LSTMBOX: *kind = RendererKind::kLstmBox; return true;
    case VC_FORMAT_WORDSTRBOX: *kind = RendererKind::kWordStrBox; return true;
    case VC_FORMAT_UNLV: *kind = RendererKind::kUnlv; return true;
    case VC_FORMAT_OVERLAY: *kind = RendererKind::kOverlay; return true;
    case VC_FORMAT_VIEWER: *kind = RendererKind::kViewer; return true;
  }
  return false;
}

// An unknown parameter counts as false, so renderer options simply stay off when their parameter
// does not exist.
bool BoolParameter(vellacore::VellBaseAPI& api, const char* name) {
  bool value = false;
  return api.GetBoolParameter(name, &value) && value;
}

// The renderer of `format` for output_base, or null with *status set. The renderers of one
// chain share `claims` (null: a renderer of its own).
std::unique_ptr<vellacore::VellResultRenderer> MakeRenderer(
    VcEngine* engine, VcFormat format, const char* output_base, int* status,
    const std::shared_ptr<vellacore::OutputClaims>& claims = nullptr) {
  RendererKind kind;
  if (!RendererKindOf(format, &kind)) {
    *status = VC_ERROR_ARGUMENT;
    return nullptr;
  }
  vellacore::RendererOptions options;
  // The pointer is passed on as given, so output_base has to stay valid at least until
  // CreateRenderer returns.
  options.output_base = output_base;
  options.font_info = BoolParameter(engine->api, "hocr_font_info");
  options.data_dir = engine->api.DataDirectory();
  options.text_only = BoolParameter(engine->api, "textonly_pdf");
  // With no claims given, the options keep their own default, and the renderer does not share with
  // others.
  if (claims != nullptr) options.claims = claims;
  // Set before recognition, and it stays set on the engine for later pages, whatever format they
  // use.
  if (format == VC_FORMAT_UNLV) engine->api.SetParameterValue("unlv_tilde_crunching", "true");
  std::unique_ptr<vellacore::VellResultRenderer> renderer =
      vellacore::CreateRenderer(kind, options);
  // A renderer that was made but is not healthy is treated like none: it is destroyed on return
  // and the caller sees an output error instead of a later failure while writing.
  if (renderer == nullptr || !renderer->IsHealthy()) {
    *status = VC_ERROR_OUTPUT;
    return nullptr;
  }
  *status = VC_OK;
  return renderer;
}

// A private scratch folder, removed with everything in it when the object goes.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/vellacore-XXXXXX";
    // mkdtemp writes the final name over the six X characters, so it needs a writable, terminated
    // buffer instead of the string itself. If it fails, path_ stays empty, which users of this
    // class have to test.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
  }
  ~ScratchFolder() {
    // An empty path means that no folder was made, so there is nothing to remove.
    if (path_.empty()) return;
    std::vector<std::string> files;
    vellacore::ListFilesRecursive(path_, &files);
    // The listed names are relative to the folder, hence the prefix. Files have to go first,
    // because rmdir removes just an empty folder.
    for (const std::string& file : files) unlink((path_ + "/" + file).c_str());
    rmdir(path_.c_str());
  }
  // A copy would name the same folder, and the first object to go would remove it under the other.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A null handle is an argument error here, so callers that begin with this check need no null test
// of their own.
int ReadyEngine(const VcEngine* engine) {
  if (engine == nullptr) return VC_ERROR_ARGUMENT;
  return engine->initialised ? VC_OK : VC_ERROR_NOT_INITIALISED;
}

// Adds the image test to ReadyEngine and keeps its order: a null handle is reported before missing
// languages, and those before a missing image.
int ReadyPage(VcEngine* engine) {
  const int status = ReadyEngine(engine);
  if (status != VC_OK) return status;
  return engine->api.SourceImage() != nullptr ? VC_OK : VC_ERROR_NO_IMAGE;
}

// Runs body, turning any escaping exception into VC_ERROR_INTERNAL.
template <typename Body>
int Guarded(Body body) {
  // An exception must not unwind into C code. A failed allocation and any other exception give the
  // same status, so the caller cannot tell them apart.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return VC_ERROR_INTERNAL;
  } catch (...) {
    return VC_ERROR_INTERNAL;
  }
}

template <typename T, typename Body>
T GuardedValue(T fallback, Body body) {
  // For functions that return a value rather than a status. The fallback is what the C caller also
  // gets for ordinary failure, such as null or 0.
  try {
    return body();
  } catch (...) {
    return fallback;
  }
}

// Recognises the current page with the engine's time limit; `again` recognises even when the
// page holds complete results already (a page that ran out of time is always recognised again).
int Recognise(VcEngine* engine, bool again) {
  vellacore::VellBaseAPI& api = engine->api;
  // Held results are reused when the last run did not time out, a page result exists and
  // recognition has run; layout results alone do not count. With `again` set the test is skipped.
  if (!again && !engine->timed_out && vellacore::ApiAccess::PageResults(api) != nullptr &&
      vellacore::ApiAccess::RecognitionDone(api)) {
    return VC_OK;
  }
  vellacore::ProgressMonitor monitor;
  // A timeout of 0 sets no deadline at all. The monitor is local, so each run gets its full time
  // again.
  if (engine->timeout_ms > 0) monitor.SetDeadline(engine->timeout_ms);
  const int result = api.RunRecognition(&monitor);
  // Both conditions are needed. With a limit of 500 ms, a run that still succeeds at 510 ms counts
  // as complete and gives VC_OK; a failed run past the limit gives VC_ERROR_TIMEOUT, and one that
  // failed earlier VC_ERROR_RECOGNITION.
  engine->timed_out = result != 0 && monitor.DeadlineExceeded();
  if (engine->timed_out) return VC_ERROR_TIMEOUT;
  return result == 0 ? VC_OK : VC_ERROR_RECOGNITION;
}

int SetPix(VcEngine* engine, Pix* pix) {
  // A failed read arrives here as null and is rejected before SetImage, so the facade's current
  // image is left alone.
  if (pix == nullptr) return VC_ERROR_IMAGE;
  engine->api.SetImage(pix);
  // Takes over the caller's reference and drops it once the facade has the image. Success is
  // judged by SourceImage, because SetImage returns nothing.
  pixDestroy(&pix);
  return engine->api.SourceImage() != nullptr ? VC_OK : VC_ERROR_IMAGE;
}

}  // namespace

extern "C" {

const char* vc_version(void) { return vellacore::VellBaseAPI::VersionText(); }

// Accepts any integer, with a text for unknown ones. The strings are constants and must not be
// passed to vc_free.
const char* vc_status_message(int status) {
  switch (status) {
    case VC_OK: return "success";
    case VC_ERROR_ARGUMENT: return "invalid argument";
    case VC_ERROR_INIT: return "the languages could not be loaded";
    case VC_ERROR_NOT_INITIALISED: return "the engine has not been initialised";
    case VC_ERROR_IMAGE: return "the image could not be read";
    case VC_ERROR_NO_IMAGE: return "no image has been set";
    case VC_ERROR_RECOGNITION: return "recognition failed";
    case VC_ERROR_PARAMETER: return "no such parameter";
    case VC_ERROR_OUTPUT: return "the output could not be written";
    case VC_ERROR_INTERNAL: return "internal error";
    case VC_ERROR_TIMEOUT: return "recognition ran out of time";
    default: return "unknown status";
  }
}

// Matches the malloc in CopyOut and vc_engine_render_page, and null is accepted. Engine and
// iterator handles were made with new and need their own delete functions.
void vc_free(void* data) { free(data); }

VcEngine* vc_engine_new(void) {
  // nothrow new reports a failed allocation of the handle as null, and the guard covers exceptions
  // thrown while the facade is constructed.
  return GuardedValue<VcEngine*>(nullptr, [] { return new (std::nothrow) VcEngine; });
}

void vc_engine_delete(VcEngine* engine) {
  try {
    delete engine;
  } catch (...) {
  }
}

int vc_engine_init(VcEngine* engine, const char* datapath, const char* language, int oem,
                   const char* const* configs, int nconfigs, const char* const* names,
                   const char* const* values, int nvars) {
  // The mode must lie from 0 to OEM_COUNT - 1 because it is cast to the enum below. An array may
  // be null as long as its count is 0.
  if (engine == nullptr || oem < 0 || oem >= vellacore::OEM_COUNT || nconfigs < 0 ||
      nvars < 0 || (nconfigs > 0 && configs == nullptr) ||
      (nvars > 0 && (names == nullptr || values == nullptr))) {
    return VC_ERROR_ARGUMENT;
  }
  return Guarded([&] {
    std::vector<std::string> var_names, var_values;
    for (int i = 0; i < nvars; ++i) {
      // The returns in this lambda must all have one type, so the enum constants are cast to int
      // to match what Guarded returns. The same casts appear in the other lambdas for that reason.
      if (names[i] == nullptr || values[i] == nullptr) return static_cast<int>(VC_ERROR_ARGUMENT);
      var_names.emplace_back(names[i]);
      var_values.emplace_back(values[i]);
    }
    std::vector<const char*> config_list;
    for (int i = 0; i < nconfigs; ++i) {
      // Checked one by one before the facade sees the list, so a null entry fails the call without
      // touching the engine. The strings themselves are not copied and have to stay valid during
      // the call.
      if (configs[i] == nullptr) return static_cast<int>(VC_ERROR_ARGUMENT);
      config_list.push_back(configs[i]);
    }
    // A null language means "eng", while a null datapath is passed on and leaves the choice of
    // folder to the engine.
    const int result = engine->api.Initialize(
        datapath, language != nullptr ? language : "eng",
        static_cast<vellacore::EngineMode>(oem), config_list.empty() ? nullptr : config_list.data(),
        nconfigs, nvars > 0 ? &var_names : nullptr, nvars > 0 ? &var_values : nullptr, false);
    // Follows the latest load, so a failed one makes ReadyEngine refuse the handle even if an
    // earlier load had succeeded.
    engine->initialised = result == 0;
    return static_cast<int>(result == 0 ? VC_OK : VC_ERROR_INIT);
  });
}

// The text belongs to the engine: it must not be freed and does not outlast the next
// initialisation.
const char* vc_engine_data_directory(const VcEngine* engine) {
  return engine != nullptr ? engine->api.DataDirectory() : "";
}

char* vc_engine_loaded_languages(const VcEngine* engine) {
  if (engine == nullptr) return nullptr;
  return GuardedValue<char*>(nullptr, [&] {
    std::vector<std::string> langs;
    engine->api.GetLoadedLanguagesAsVector(&langs);
    std::string text;
    // One name per line, the last also ended by a newline: "eng" and "deu" give "eng\ndeu\n". With
    // nothing loaded the result is an empty text, while null means a bad handle or a failure.
    for (const std::string& lang : langs) text += lang + "\n";
    return CopyOut(text);
  });
}

char* vc_engine_available_languages(const VcEngine* engine) {
  if (engine == nullptr) return nullptr;
  return GuardedValue<char*>(nullptr, [&] {
    std::vector<std::string> langs;
    engine->api.ListAvailableLanguages(&langs);
    std::string text;
    for (const std::string& lang : langs) text += lang + "\n";
    return CopyOut(text);
  });
}

int vc_engine_set_variable(VcEngine* engine, const char* name, const char* value) {
  // Stricter than the facade, which reads a null value as an empty string. No ReadyEngine test is
  // made, so the call is accepted before vc_engine_init, though that call then builds a new
  // engine.
  if (engine == nullptr || name == nullptr || value == nullptr) return VC_ERROR_ARGUMENT;
  return Guarded([&] {
    return static_cast<int>(engine->api.SetParameterValue(name, value) ? VC_OK
                                                                        : VC_ERROR_PARAMETER);
  });
}

int vc_engine_get_int_variable(const VcEngine* engine, const char* name, int* value) {
  if (engine == nullptr || name == nullptr || value == nullptr) return VC_ERROR_ARGUMENT;
  // On failure *value is not written, so the status has to be checked before it is used.
  return engine->api.GetIntParameter(name, value) ? VC_OK : VC_ERROR_PARAMETER;
}

int vc_engine_get_bool_variable(const VcEngine* engine, const char* name, int* value) {
  if (engine == nullptr || name == nullptr || value == nullptr) return VC_ERROR_ARGUMENT;
  // The facade writes a bool and C callers hand in an int, so the value goes through a local and
  // comes out as 0 or 1.
  bool flag = false;
  if (!engine->api.GetBoolParameter(name, &flag)) return VC_ERROR_PARAMETER;
  *value = flag ? 1 : 0;
  return VC_OK;
}

int vc_engine_get_double_variable(const VcEngine* engine, const char* name, double* value) {
  if (engine == nullptr || name == nullptr || value == nullptr) return VC_ERROR_ARGUMENT;
  return engine->api.GetDoubleParameter(name, value) ? VC_OK : VC_ERROR_PARAMETER;
}

char* vc_engine_get_variable_text(const VcEngine* engine, const char* name) {
  if (engine == nullptr || name == nullptr) return nullptr;
  // The return type is spelled out because the lambda returns both nullptr and a char*, which
  // would not deduce to one type.
  return GuardedValue<char*>(nullptr, [&]() -> char* {
    std::string text;
    if (!engine->api.GetParameterText(name, &text)) return nullptr;
    return CopyOut(text);
  });
}

int vc_engine_set_page_seg_mode(VcEngine* engine, int psm) {
  // The range test protects the cast to the enum below. As with variables, the mode can be set
  // before languages are loaded.
  if (engine == nullptr || psm < 0 || psm >= vellacore::PSM_COUNT) return VC_ERROR_ARGUMENT;
  return Guarded([&] {
    engine->api.SetSegmentationMode(static_cast<vellacore::PageSegMode>(psm));
    return static_cast<int>(VC_OK);
  });
}

int vc_engine_get_page_seg_mode(const VcEngine* engine) {
  return engine != nullptr ? static_cast<int>(engine->api.GetSegmentationMode())
                           : static_cast<int>(VC_ERROR_ARGUMENT);
}

int vc_engine_set_image_file(VcEngine* engine, const char* path) {
  if (engine == nullptr || path == nullptr) return VC_ERROR_ARGUMENT;
  const int status = ReadyEngine(engine);
  if (status != VC_OK) return status;
  return Guarded([&] {
    // The name is recorded along with the image because recognition and layout use it too, for
    // instance to find box files.
    engine->api.SetInputFileName(path);
    return SetPix(engine, pixRead(path));
  });
}

int vc_engine_set_image_memory(VcEngine* engine, const unsigned char* data, size_t size) {
  if (engine == nullptr || data == nullptr || size == 0) return VC_ERROR_ARGUMENT;
  const int status = ReadyEngine(engine);
  if (status != VC_OK) return status;
  return Guarded([&] {
    // The name of an earlier file must not stick to an image that came from memory, so it is
    // cleared; vc_engine_set_image_raw does the same.
    engine->api.SetInputFileName(nullptr);
    return SetPix(engine, pixReadMem(data, size));
  });
}

int vc_engine_set_image_raw(VcEngine* engine, const unsigned char* data, int width, int height,
                            int bytes_per_pixel, int bytes_per_line) {
  // 0 bytes per pixel stands for one bit per pixel, with rows rounded up to whole bytes. A width
  // of 10 needs (10 + 7) / 8 = 2 bytes per row then, and 30 bytes at 3 bytes per pixel. The length
  // of the buffer cannot be checked, so the caller has to supply height rows of bytes_per_line.
  if (engine == nullptr || data == nullptr || width <= 0 || height <= 0 ||
      (bytes_per_pixel != 0 && bytes_per_pixel != 1 && bytes_per_pixel != 3 &&
       bytes_per_pixel != 4) ||
      bytes_per_line < (bytes_per_pixel == 0 ? (width + 7) / 8 : width * bytes_per_pixel)) {
    return VC_ERROR_ARGUMENT;
  }
  const int status = ReadyEngine(engine);
  if (status != VC_OK) return status;
  return Guarded([&] {
    engine->api.SetInputFileName(nullptr);
    engine->api.SetImage(data, width, height, bytes_per_pixel, bytes_per_line);
    return static_cast<int>(engine->api.SourceImage() != nullptr ? VC_OK : VC_ERROR_IMAGE);
  });
}

int vc_engine_set_source_resolution(VcEngine* engine, int ppi) {
  if (engine == nullptr || ppi <= 0) return VC_ERROR_ARGUMENT;
  // An image must be present first, since the resolution is stored with it. It should be set
  // before recognition, because results already held are not dropped by this call.
  const int status = ReadyPage(engine);
  if (status != VC_OK) return status;
  return Guarded([&] {
    engine->api.SetSourceResolution(ppi);
    return static_cast<int>(VC_OK);
  });
}

int vc_engine_set_rectangle(VcEngine* engine, int left, int top, int width, int height) {
  if (engine == nullptr || left < 0 || top < 0 || width <= 0 || height <= 0) {
    return VC_ERROR_ARGUMENT;
  }
  const int status = ReadyPage(engine);
  if (status != VC_OK) return status;
  return Guarded([&] {
    // The facade drops its results here, so the next getter recognises the new rectangle.
    // Iterators made earlier become unusable.
    engine->api.SetRegionOfInterest(left, top, width, height);
    return static_cast<int>(VC_OK);
  });
}

int vc_engine_clear(VcEngine* engine) {
  if (engine == nullptr) return VC_ERROR_ARGUMENT;
  return Guarded([&] {
    // Languages and variables stay loaded. The image is gone, so calls that need a page give
    // VC_ERROR_NO_IMAGE until another one is set.
    engine->api.ClearPage();
    return static_cast<int>(VC_OK);
  });
}

int vc_engine_set_timeout(VcEngine* engine, int milliseconds) {
  if (engine == nullptr || milliseconds < 0) return VC_ERROR_ARGUMENT;
  // Applies from the next recognition on, and vc_engine_render_document passes it to the document
  // loop. 0 removes the limit.
  engine->timeout_ms = milliseconds;
  return VC_OK;
}

int vc_engine_recognize(VcEngine* engine) {
  const int status = ReadyPage(engine);
  if (status != VC_OK) return status;
  // Recognises even when results are held, which is the way to make changed variables count. Older
  // iterators lose their results.
  return Guarded([&] { return Recognise(engine, true); });
}

int vc_engine_get_text(VcEngine* engine, VcFormat format, int page_number, char** text) {
  if (text == nullptr) return VC_ERROR_ARGUMENT;
  *text = nullptr;
  if (page_number < 0) return VC_ERROR_ARGUMENT;
  const int status = ReadyPage(engine);
  if (status != VC_OK) return status;
  return Guarded([&] {
    // Reuses held results, so asking for several formats of one page recognises it once. An
    // unsupported format is refused only after this step.
    const int recognised = Recognise(engine, false);
    if (recognised != VC_OK) return recognised;
    vellacore::VellBaseAPI& api = engine->api;
    char* result = nullptr;
    switch (format) {
      case VC_FORMAT_TEXT: result = api.GetPlainText(); break;
      case VC_FORMAT_HOCR: result = api.GetHocrText(page_number); break;
      case VC_FORMAT_TSV: result = api.GetTsvText(page_number); break;
      case VC_FORMAT_ALTO: result = api.GetAltoText(page_number); break;
      case VC_FORMAT_PAGE: result = api.GetPageXmlText(); break;
      case VC_FORMAT_BOX: result = api.GetBoxText(page_number); break;
      case VC_FORMAT_LSTMBOX: result = api.GetLstmBoxText(page_number); break;
      case VC_FORMAT_WORDSTRBOX: result = api.GetWordStrBoxText(page_number); break;
      case VC_FORMAT_UNLV: result = api.GetUnlvText(); break;
      // PDF, overlay and viewer output have no text getter; they are available through
      // vc_engine_render_page.
      default: return static_cast<int>(VC_ERROR_ARGUMENT);
    }
    if (result == nullptr) return static_cast<int>(VC_ERROR_RECOGNITION);
    if (format == VC_FORMAT_PAGE) {  // the facade leaves the Page element open for its renderer
      std::string element = result;
      // This branch builds a longer text, so it has to free the facade's buffer itself; the other
      // formats leave that to CopyOut.
      delete[] result;
      *text = CopyOut(element + "\t</Page>\n");
      return static_cast<int>(*text != nullptr ? VC_OK : VC_ERROR_INTERNAL);
    }
    *text = CopyOut(result);
    return static_cast<int>(*text != nullptr ? VC_OK : VC_ERROR_INTERNAL);
  });
}

int vc_engine_render_page(VcEngine* engine, VcFormat format, const char* title,
                          unsigned char** data, size_t* size) {
  if (data == nullptr || size == nullptr) return VC_ERROR_ARGUMENT;
  *data = nullptr;
  *size = 0;
  const int status = ReadyPage(engine);
  if (status != VC_OK) return status;
  return Guarded([&] {
    // Declared before the renderer so that it is destroyed after it. On early returns too, the
    // output file is closed before the folder is removed.
    ScratchFolder scratch;
    if (scratch.path().empty()) return static_cast<int>(VC_ERROR_OUTPUT);
    const std::string base = scratch.path() + "/page";
    int made = VC_OK;
    // The renderer first: a format may set the parameters recognition reads.
    std::unique_ptr<vellacore::VellResultRenderer> renderer =
        MakeRenderer(engine, format, base.c_str(), &made);
    if (renderer == nullptr) return made;
    const int recognised = Recognise(engine, false);
    if (recognised != VC_OK) return recognised;
    // Read now because the renderer is gone by the time the file is opened.
    const std::string path = renderer->OutputPath();
    bool ok = renderer->StartDocument(title != nullptr ? title : "");
    ok = ok && renderer->AddPageImage(&engine->api);
    // FinishDocument stands first in the expression so that a started document is ended even when
    // adding the page failed; `ok` still keeps the earlier failure.
    ok = renderer->FinishDocument() && ok;
    renderer.reset();  // closes the file
    std::vector<char> bytes;
    if (!ok) return static_cast<int>(VC_ERROR_RECOGNITION);
    if (!vellacore::ReadWholeFile(path, &bytes)) return static_cast<int>(VC_ERROR_OUTPUT);
    // The bytes are copied into malloc'ed memory for vc_free. *data and *size are written together
    // at the end, so earlier failures leave them at null and 0. The data has no terminator, so the
    // caller must use the size.
    unsigned char* out = static_cast<unsigned char*>(malloc(bytes.size()));
    if (out == nullptr) return static_cast<int>(VC_ERROR_INTERNAL);
    memcpy(out, bytes.data(), bytes.size());
    *data = out;
    *size = bytes.size();
    return static_cast<int>(VC_OK);
  });
}

int vc_engine_render_document(VcEngine* engine, const char* input, const char* output_base,
                              const VcFormat* formats, int nformats) {
  if (input == nullptr || output_base == nullptr || formats == nullptr || nformats <= 0) {
    return VC_ERROR_ARGUMENT;
  }
  const int status = ReadyEngine(engine);
  if (status != VC_OK) return status;
  return Guarded([&] {
    std::unique_ptr<vellacore::VellResultRenderer> head;
    // One claims object serves the whole chain, since the renderers share the same output base.
    const auto claims = std::make_shared<vellacore::OutputClaims>();
    for (int i = 0; i < nformats; ++i) {
      int made = VC_OK;
      std::unique_ptr<vellacore::VellResultRenderer> renderer =
          MakeRenderer(engine, formats[i], output_base, &made, claims);
      // Returning here destroys the head and, with it, the renderers already chained, so no
      // document is processed unless every format could be set up.
      if (renderer == nullptr) return made;
      if (head == nullptr) {
        head = std::move(renderer);
      } else {
        // release() gives up ownership, so the chain has to own the inserted renderer from here
        // on; `head` stays the single owner in this function.
        head->Insert(renderer.release());
      }
    }
    engine->api.SetOutputBase(output_base);
    // Any failure of the document loop is reported as VC_ERROR_RECOGNITION, including an
    // unreadable input or a time limit that ran out.
    return static_cast<int>(
        engine->api.ProcessDocument(input, nullptr, engine->timeout_ms, head.get())
            ? VC_OK
            : VC_ERROR_RECOGNITION);
  });
}

int vc_engine_get_iterator(VcEngine* engine, VcIterator** iterator) {
  if (iterator == nullptr) return VC_ERROR_ARGUMENT;
  *iterator = nullptr;
  const int status = ReadyPage(engine);
  if (status != VC_OK) return status;
  return Guarded([&] {
    const int recognised = Recognise(engine, false);
    if (recognised != VC_OK) return recognised;
    std::unique_ptr<vellacore::ResultIterator> it(engine->api.GetResultIterator());
    // Success with a null handle, so the caller has to test the pointer as well as the status.
    if (it == nullptr) return static_cast<int>(VC_OK);  // an empty page
    // `it` keeps ownership until the handle exists, so a failed allocation here does not leak the
    // iterator.
    auto made = std::make_unique<VcIterator>();
    made->it = std::move(it);
    *iterator = made.release();
    return static_cast<int>(VC_OK);
  });
}

void vc_iterator_delete(VcIterator* iterator) { delete iterator; }

int vc_iterator_next(VcIterator* iterator, VcLevel level) {
  // 0 stands for the end of the page and for bad arguments alike, so a loop on this value ends in
  // both cases.
  if (iterator == nullptr || !ValidLevel(level)) return 0;
  return GuardedValue(0, [&] { return iterator->it->Next(Level(level)) ? 1 : 0; });
}

int vc_iterator_is_empty(const VcIterator* iterator, VcLevel level) {
  // A bad handle or level counts as empty, so a caller that tests this first does not go on to
  // read from it.
  if (iterator == nullptr || !ValidLevel(level)) return 1;
  return iterator->it->IsEmpty(Level(level)) ? 1 : 0;
}

int vc_iterator_is_at_start_of(const VcIterator* iterator, VcLevel level) {
  if (iterator == nullptr || !ValidLevel(level)) return 0;
  return iterator->it->IsAtStartOf(Level(level)) ? 1 : 0;
}

int vc_iterator_is_at_last_element(const VcIterator* iterator, VcLevel level, VcLevel element) {
  if (iterator == nullptr || !ValidLevel(level) || !ValidLevel(element)) return 0;
  return GuardedValue(0, [&] {
    return iterator->it->IsAtLastElement(Level(level), Level(element)) ? 1 : 0;
  });
}

char* vc_iterator_get_text(const VcIterator* iterator, VcLevel level) {
  // IsEmpty is asked first because there is nothing to read at an empty position. The text
  // returned otherwise is the caller's to release with vc_free.
  if (iterator == nullptr || !ValidLevel(level) || iterator->it->IsEmpty(Level(level))) {
    return nullptr;
  }
  return GuardedValue<char*>(nullptr, [&] { return CopyOut(iterator->it->GetText(Level(level))); });
}

float vc_iterator_get_confidence(const VcIterator* iterator, VcLevel level) {
  if (iterator == nullptr || !ValidLevel(level) || iterator->it->IsEmpty(Level(level))) {
    // 0 is also a possible confidence, so vc_iterator_is_empty is the way to tell a missing
    // element from a poor one.
    return 0.0f;
  }
  return iterator->it->GetConfidence(Level(level));
}

int vc_iterator_bounding_box(const VcIterator* iterator, VcLevel level, int* left, int* top,
                             int* right, int* bottom) {
  if (iterator == nullptr || !ValidLevel(level) || left == nullptr || top == nullptr ||
      right == nullptr || bottom == nullptr) {
    return VC_ERROR_ARGUMENT;
  }
  // VC_ERROR_ARGUMENT also covers an element without a box, not just a bad argument; the baseline
  // function reports in the same way.
  return iterator->it->BoundingBox(Level(level), left, top, right, bottom) ? VC_OK
                                                                            : VC_ERROR_ARGUMENT;
}

int vc_iterator_baseline(const VcIterator* iterator, VcLevel level, int* x1, int* y1, int* x2,
                         int* y2) {
  if (iterator == nullptr || !ValidLevel(level) || x1 == nullptr || y1 == nullptr ||
      x2 == nullptr || y2 == nullptr) {
    return VC_ERROR_ARGUMENT;
  }
  return iterator->it->Baseline(Level(level), x1, y1, x2, y2) ? VC_OK : VC_ERROR_ARGUMENT;
}

int vc_iterator_block_kind(const VcIterator* iterator) {
  if (iterator == nullptr) return vellacore::PT_UNKNOWN;
  return iterator->it->GetBlockKind();
}

const char* vc_iterator_word_language(const VcIterator* iterator) {
  // The text is lent by the library and must not go to vc_free. Null means that there is no word
  // at this position.
  if (iterator == nullptr || iterator->it->IsEmpty(vellacore::RIL_WORD)) return nullptr;
  return iterator->it->GetWordLanguage();
}

int vc_iterator_is_dictionary_word(const VcIterator* iterator) {
  if (iterator == nullptr || iterator->it->IsEmpty(vellacore::RIL_WORD)) return 0;
  return iterator->it->IsDictionaryWord() ? 1 : 0;
}

}  // extern "C"
