// VellBaseAPI: the one object through which programs use the engine.
//
// Calling order: construct; Initialize; then per page SetImage (optionally SetSourceResolution,
// SetRegionOfInterest), RunLayoutAnalysis or RunRecognition (or a text getter, which recognises
// on demand); read results through iterators or the text getters; Shutdown or destroy.
//
// Notes:
//   (1) The facade owns the primary engine, the orientation engine (unless it is the primary
//       one), the equation detector, the thresholder and all per-page state (block list, page
//       results, paragraph models). Iterators and texts it returns belong to the caller: texts are
//       allocated with new[] and released with delete[].
//   (2) Image coordinates are top-down (x right, y down, origin top-left); the rectangle of
//       interest is in source-image pixels.
//   (3) One facade serves one thread at a time; separate facades may run in parallel.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <vellacore/export.h>
#include <vellacore/ocrclass.h>
#include <vellacore/publictypes.h>

struct Pix;

namespace vellacore {

class Vellacore;
class ImageThresholder;
class PageIterator;
class ResultIterator;
class MutableIterator;
class VellResultRenderer;
class PAGE_RES;
class ParagraphModel;
struct OsdResult;
struct PagePrefetch;
class BLOCK;
template <typename T>
class ELIST;
using BLOCK_LIST = ELIST<BLOCK>;

// Reads the whole file at path into *data; returns success. Used for language data files.
using FileReader = std::function<bool(const std::string& path, std::vector<char>* data)>;

class ApiAccess;

class VELLACORE_API VellBaseAPI {
 public:
  VellBaseAPI();
  virtual ~VellBaseAPI();
  VellBaseAPI(const VellBaseAPI&) = delete;
  VellBaseAPI& operator=(const VellBaseAPI&) = delete;

  // The library version, "major.minor.patch" (VELLACORE_VERSION_STR of <vellacore/vellconfig.h>).
  static const char* VersionText();

  // Name of the current page's source (null becomes empty); InputFileName is null when empty.
  void SetInputFileName(const char* name);
  const char* InputFileName() const;
  // Base name of output files (null becomes empty).
  void SetOutputBase(const char* base);
  const std::string& OutputBase() const { return output_base_; }

  // ---- Initialisation ----
  // Loads the languages of `language` ("eng", "eng+deu", "eng+~deu", "script/Latin"; null or
  // empty means "eng") from `datapath` (null or empty: VELLDATA_PREFIX, then the program's
  // velldata folder, then the installed data folder). Configuration files and (name, value)
  // variables are applied after each language's own configuration. Returns 0 or -1.
  int Initialize(const char* datapath, const char* language, EngineMode mode,
                 const char* const* configs, int configs_size,
                 const std::vector<std::string>* vars_vec,
                 const std::vector<std::string>* vars_values, bool set_only_non_debug_params);
  // The same with the language data held in memory (data, data_size; when data is given, the
  // language string also serves as data path) and an optional reader for further files.
  int Initialize(const char* data, int data_size, const char* language, EngineMode mode,
                 const char* const* configs, int configs_size,
                 const std::vector<std::string>* vars_vec,
                 const std::vector<std::string>* vars_values, bool set_only_non_debug_params,
                 FileReader reader);
  int Initialize(const char* datapath, const char* language, EngineMode mode) {
    return Initialize(datapath, language, mode, nullptr, 0, nullptr, nullptr, false);
  }
  int Initialize(const char* datapath, const char* language) {
    return Initialize(datapath, language, OEM_DEFAULT);
  }

  // The language string of the last successful Initialize.
  const char* GetInitLanguagesAsString() const { return language_.c_str(); }
  // The languages actually loaded: the primary first, then the sub-languages in load order.
  void GetLoadedLanguagesAsVector(std::vector<std::string>* langs) const;
  // Every language data file below the data directory, as "name" or "folder/name", sorted.
  void ListAvailableLanguages(std::vector<std::string>* langs) const;
  // The engine's data directory (ends in a separator); empty without an engine.
  const char* DataDirectory() const;

  // ---- Parameters (global registry first, then the primary engine's) ----
  // False only when no parameter has that name; init-only parameters are left unchanged.
  bool SetParameterValue(const char* name, const char* value);
  bool SetDebugParameterValue(const char* name, const char* value);
  bool GetIntParameter(const char* name, int* value) const;
  bool GetBoolParameter(const char* name, bool* value) const;
  bool GetDoubleParameter(const char* name, double* value) const;
  // The current text, or null when no string parameter has that name.
  const char* GetStringParameter(const char* name) const;
  bool GetParameterText(const char* name, std::string* value) const;
  void PrintParameterTable(FILE* fp) const;
  void PrintFontTable(FILE* fp) const;
  void ApplyConfigFile(const char* filename);
  void ApplyDebugConfigFile(const char* filename);

  // Creates an uninitialised engine when there is none.
  void SetSegmentationMode(PageSegMode mode);
  // PSM_BLOCK when there is no engine.
  PageSegMode GetSegmentationMode() const;

  // ---- Page image ----
  // Copies the image; a 4-sample PNG image loses its alpha channel in the caller's object.
  void SetImage(Pix* pix);
  // Raw pixels: bytes_per_pixel 0 (1 bit, set bit = white), 1, 3 or 4; rows bytes_per_line apart.
  // Impossible geometry is refused with a message and leaves the facade without an image.
  void SetImage(const unsigned char* imagedata, int width, int height, int bytes_per_pixel,
                int bytes_per_line);
  void SetSourceResolution(int ppi);
  // Restricts thresholding, layout and recognition to a rectangle (clipped to the image).
  void SetRegionOfInterest(int left, int top, int width, int height);

  // ---- Layout and recognition ----
  // The layout of the current page, or null (no image, failure, empty page). Owned by the caller.
  PageIterator* RunLayoutAnalysis(bool merge_similar_words = false);
  // Recognises the page; 0 or -1.
  int RunRecognition(ProgressMonitor* monitor = nullptr);
  // Reading-order iterator at the start of the first paragraph, or null. Owned by the caller.
  ResultIterator* GetResultIterator();
  MutableIterator* GetEditableIterator();
  // Orientation and script of the page; false without an engine or when detection fails.
  bool DetectOrientationScript(OsdResult* result);

  // ---- Text getters (recognise first when recognition has not run; null on failure) ----
  char* GetPlainText();
  char* GetHocrText(int page_number);
  char* GetAltoText(int page_number);
  char* GetPageXmlText();
  char* GetTsvText(int page_number);
  char* GetBoxText(int page_number);
  char* GetLstmBoxText(int page_number);
  char* GetWordStrBoxText(int page_number);
  char* GetUnlvText();
  char* GetOsdText(int page_number);

  // ---- Images and resolution ----
  // The page image before thresholding (the region of interest), or null. Owned by the engine.
  Pix* SourceImage() const;
  // A clone of the binary page image (made by thresholding when needed), or null. Caller owns.
  Pix* GetThresholdedImage();
  // The thresholder's resolution, or -1 without an image.
  int SourceResolution() const;
  // The thresholder's scale factor, or 0 without an image.
  int ThresholdScale() const;

  // ---- Document loop ----
  // Recognises every page of an image, a multi-page image, a list of images or standard input
  // ("stdin" or "-") and sends them through the renderer chain (null: no output).
  bool ProcessDocument(const char* filename, const char* retry_config, int timeout_millisec,
                       VellResultRenderer* renderer);
  // One page image (already read) through recognition and the renderer chain.
  bool ProcessPage(Pix* pix, int page_index, const char* filename, const char* retry_config,
                   int timeout_millisec, VellResultRenderer* renderer) {
    return ProcessOnePage(pix, page_index, filename, retry_config, timeout_millisec, renderer);
  }

  // ---- Clearing ----
  // Forgets the layout and results of the current page (the image stays).
  void ClearPageResults();
  // ClearPageResults, and forgets the image too.
  void ClearPage();
  // Destroys the engines and all per-page state.
  void Shutdown();
  // Forgets what the legacy classifier has learned from the document so far (the adapted
  // templates of every loaded language).
  void ClearAdaptiveClassifier();

 protected:
  // Internal state for the renderers, the document loop and the command line (ApiAccess).
  friend class ApiAccess;
  // The primary engine, or null.
  Vellacore* engine() const { return engine_.get(); }
  // The page results of the current page, or null.
  PAGE_RES* page_results() const { return page_res_; }
  BLOCK_LIST* block_list() const { return block_list_; }
  // Rectangle and image size recorded at thresholding, to map coordinates back to the image.
  int rect_left() const { return rect_left_; }
  int rect_top() const { return rect_top_; }
  int rect_width() const { return rect_width_; }
  int rect_height() const { return rect_height_; }
  int image_width() const { return image_width_; }
  int image_height() const { return image_height_; }
  bool recognition_done() const { return recognition_done_; }

  // Thresholds the current image into *binary (replacing what it held) and settles the page
  // resolution. False when thresholding fails.
  virtual bool ThresholdPage(Pix** binary);

  // Finds the layout of the current page once per image; 0 or -1.
  int EnsureLayout();
  // Runs word recognition of the whole page; 0 or -1.
  int Recognize(ProgressMonitor* monitor);
  // Paragraph detection over the page results (after_text: with recognised words as evidence).
  void DetectParagraphs(bool after_text);
  // Loads the orientation engine or takes the primary one; failures only disable detection.
  void ChooseOrientationEngine();
  void SetupEquationDetector();
  // Creates an uninitialised engine when there is none.
  void EnsureEngine();

  // Document loop pieces.
  bool ProcessListedDocument(FILE* stream, const char* list_text, const char* retry_config,
                             int timeout_millisec, VellResultRenderer* renderer, int page_number);
  bool ProcessMultipageImage(const unsigned char* data, size_t size, const char* filename,
                             const char* retry_config, int timeout_millisec,
                             VellResultRenderer* renderer, int page_number);
  bool ProcessOnePage(Pix* pix, int page_index, const char* filename, const char* retry_config,
                      int timeout_millisec, VellResultRenderer* renderer);
  // Starts reading and decoding `filename` on another thread for the next ProcessDocument of
  // that name (ApiAccess::PrefetchPage).
  void PrefetchPage(const char* filename, int threads);

 private:
  // SetImage; shared: the thresholder holds a reference to pix instead of a copy (the document
  // loop's pages, which nothing changes while they are recognised).
  void SetImage(Pix* pix, bool shared);
  void DestroyPageResults();
  void DestroyParagraphModels();
  // Resets the per-page state of the engine and every sub-language.
  void ResetEnginePageState();

  std::unique_ptr<Vellacore> engine_;
  Vellacore* osd_engine_ = nullptr;  // owned unless it is engine_
  // The equation detector's own engine (language "equ"), made on demand at layout analysis.
  std::unique_ptr<Vellacore> equation_engine_;
  bool equation_detector_set_ = false;
  FileReader reader_;
  std::unique_ptr<ImageThresholder> thresholder_;
  std::unique_ptr<PagePrefetch> prefetch_;
  // shared_ptr so that the models' type may stay incomplete here.
  std::vector<std::shared_ptr<ParagraphModel>> paragraph_models_;
  BLOCK_LIST* block_list_ = nullptr;
  PAGE_RES* page_res_ = nullptr;
  std::string input_file_;
  std::string output_base_;
  std::string datapath_;
  std::string language_;
  EngineMode last_oem_requested_ = OEM_DEFAULT;
  bool recognition_done_ = false;
  int rect_left_ = 0;
  int rect_top_ = 0;
  int rect_width_ = 0;
  int rect_height_ = 0;
  int image_width_ = 0;
  int image_height_ = 0;
};

}  // namespace vellacore
