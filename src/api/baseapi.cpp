// VellBaseAPI: initialisation, parameters, images, thresholding, layout and recognition entry
// points, and the per-page state. The document loop lives in processpages.cpp and the text
// getters in outputs.cpp.
//
// Notes:
//   (1) Layout, recognition, iterators, paragraph and orientation detection come from modules
//       beside this one; each is called only when its header is part of the build, and an
//       absent stage is reported as a failure, never replaced by made-up results.
//   (2) The rectangle record (rect_*) is copied from the thresholder at thresholding, so that
//       results can be mapped back to the whole image.
#include <vellacore/baseapi.h>
#include <vellacore/pageiterator.h>
#include <vellacore/resultiterator.h>
#include <vellacore/vellconfig.h>

#include <allheaders.h>

#include <algorithm>
#include <string>

#include "api/processpages.h"
#include "ccmain/applybox.h"
#include "ccmain/control.h"
#include "ccmain/osdetect.h"
#include "ccmain/pagesegmain.h"
#include "ccmain/paragraphs.h"
#include "ccmain/recogtraining.h"
#include "ccmain/thresholder.h"
#include "ccmain/vellacoreclass.h"
#include "ccmain/velledit.h"
#include "ccstruct/ocrblock.h"
#include "ccstruct/pageres.h"
#include "ccutil/parallelfor.h"
#include "ccutil/params.h"
#include "ccutil/tprintf.h"
#include "ccutil/velldatamanager.h"
#include "classify/classify.h"
#include "wordrec/perblobword.h"

namespace vellacore {

namespace {

// Takes an image to page results held in one object: Initialize loads the primary engine, SetImage
// hands the picture to the thresholder, EnsureLayout binarises it and fills block_list_, and
// RunLayoutAnalysis or RunRecognition builds page_res_ on those blocks for the iterators. Later
// stages run missing earlier ones themselves, but the engine and the image have to be supplied
// first. The engine, thresholder, block list, page results and rect_* record are shared by these
// steps. A new image, a new rectangle or a fresh load clears the page results, while a repeated
// Initialize with matching settings keeps the loaded languages.
const char kVersionText[] = VELLACORE_VERSION_STR;

// The fallback covers a name that is not registered, so RunRecognition can ask for
// paragraph_text_based and get true even where that parameter does not exist.
bool GlobalOrEngineBool(const char* name, const ParamRegistry* engine, bool fallback) {
  BoolParameter* param = FindBoolParameter(name, engine);
  return param != nullptr ? param->value() : fallback;
}

// The legacy classifier reading joined blob runs for the box-file word segmentation. No
// ambiguity table is loaded for it, so no choice counts as a dangerous ambiguity.
class LegacyBoxPieces : public BoxPieceClassifier {
 public:
  // The classifier is borrowed and has to outlive this object. RunRecognition meets that by
  // keeping the adapter on its stack for the length of one ApplyBoxFile call.
  explicit LegacyBoxPieces(Classify* classify) : classify_(classify) {}
  BLOB_CHOICE_LIST* ClassifyPiece(WERD_RES* word, int start, int end) override {
    return ClassifyJoinedBlobs(classify_, *word, start, end);
  }
  bool IsDangerousAmbiguity(UnicharId /*choice*/, UnicharId /*correct*/) const override {
    return false;
  }

 private:
  Classify* classify_;
};

}  // namespace

VellBaseAPI::VellBaseAPI() = default;

// osd_engine_, page_res_ and block_list_ are deleted by hand, so the destructor has to go through
// Shutdown; the default one would leave them behind.
VellBaseAPI::~VellBaseAPI() { Shutdown(); }

const char* VellBaseAPI::VersionText() { return kVersionText; }

// Null and an empty string both clear the name, and InputFileName then reports null for either.
void VellBaseAPI::SetInputFileName(const char* name) { input_file_ = name != nullptr ? name : ""; }

// The pointer leads into input_file_, so it holds until the next SetInputFileName or Shutdown.
// Callers have to expect null when no name is set.
const char* VellBaseAPI::InputFileName() const {
  return input_file_.empty() ? nullptr : input_file_.c_str();
}

void VellBaseAPI::SetOutputBase(const char* base) { output_base_ = base != nullptr ? base : ""; }

// Lets parameters be set before any language is loaded. The engine made here has no languages, and
// the first Initialize replaces it, because reuse there needs a recorded data path and language.
void VellBaseAPI::EnsureEngine() {
  if (engine_ == nullptr) engine_ = std::make_unique<Vellacore>();
}

// ---- Initialisation ----

int VellBaseAPI::Initialize(const char* datapath, const char* language, EngineMode mode,
                            const char* const* configs, int configs_size,
                            const std::vector<std::string>* vars_vec,
                            const std::vector<std::string>* vars_values,
                            bool set_only_non_debug_params) {
  // A data_size of 0 makes the full overload read the first argument as a folder path instead of a
  // buffer. The null reader leaves a reader given by an earlier call in place.
  return Initialize(datapath, 0, language, mode, configs, configs_size, vars_vec, vars_values,
                    set_only_non_debug_params, nullptr);
}

int VellBaseAPI::Initialize(const char* data, int data_size, const char* language, EngineMode mode,
                            const char* const* configs, int configs_size,
                            const std::vector<std::string>* vars_vec,
                            const std::vector<std::string>* vars_values,
                            bool set_only_non_debug_params, FileReader reader) {
  // Null becomes an empty string here, so the comparisons and the loader below work on std::string
  // values without further null tests.
  const std::string lang = language != nullptr ? language : "";
  // Both a pointer and a positive size are needed for the in-memory case. A pointer with size 0 is
  // taken as a path, and a null pointer gives an empty path whatever the size.
  const bool in_memory = data != nullptr && data_size > 0;
  // In memory, the bytes are the container and the language string names it.
  const std::string path = in_memory ? lang : (data != nullptr ? data : "");
  // Reuse needs the same path, the same engine mode and a language equal to the last request or to
  // the primary engine's own name. For a container in memory the path is its language name, so the
  // comparison is made on that name and not on the bytes.
  const bool reuse = engine_ != nullptr && !datapath_.empty() && !language_.empty() &&
                     path == datapath_ && mode == last_oem_requested_ &&
                     (lang == language_ || lang == engine_->lang());
  if (!reuse) {
    // The results were built with pointers into the old engine, such as its previous-word choice,
    // so they have to go before that engine is replaced.
    ClearPageResults();
    // With the language "osd" the orientation engine is the primary engine itself and must not be
    // deleted twice. The comparison works only while engine_ still holds the old engine, so this
    // has to stay ahead of the assignment below.
    if (osd_engine_ != engine_.get()) delete osd_engine_;
    osd_engine_ = nullptr;
    equation_engine_.reset();
    equation_detector_set_ = false;
    engine_ = std::make_unique<Vellacore>();
    // An image set before this call survives it. The thresholder keeps the picture, and the new
    // engine gets its own view of the current region so that SourceImage does not turn null.
    if (thresholder_ != nullptr && !thresholder_->HasNoImage()) {
      Pix* region = thresholder_->CutRegion();
      engine_->set_pix_original(region);
      pixDestroy(&region);
    }
    // The reader is remembered because the orientation and equation engines are loaded later,
    // through managers built from the same reader_.
    if (reader) reader_ = reader;
    VelldataManager mgr(reader_);
    // The buffer has to be in the manager before LoadLanguages runs, since the path passed there
    // is just the language name in this case.
    if (in_memory) mgr.LoadBuffer(lang, data, static_cast<size_t>(data_size));
    if (engine_->LoadLanguages(path, output_base_, lang, mode, configs, configs_size, vars_vec,
                               vars_values, set_only_non_debug_params, &mgr) != 0) {
      return -1;
    }
  }
  // When the caller gave no path, the folder the engine settled on is recorded instead.
  // ChooseOrientationEngine and SetupEquationDetector load from datapath_ and give up if it is
  // empty.
  datapath_ = path.empty() ? engine_->datadir() : path;
  language_ = lang;
  last_oem_requested_ = mode;
  if (reuse) {
    // The same languages stay loaded; the configuration files and variables of this call still
    // apply, to every loaded language as at loading.
    engine_->ApplyConfigsAndVariables(configs, configs_size, vars_vec, vars_values,
                                      set_only_non_debug_params);
    for (int i = 0; i < engine_->num_sub_langs(); ++i) {
      engine_->get_sub_lang(i)->ApplyConfigsAndVariables(configs, configs_size, vars_vec,
                                                         vars_values, set_only_non_debug_params);
    }
    // A reused engine may have adapted to earlier pages; resetting it makes a repeated Initialize
    // begin without that, much as a newly built engine would.
    engine_->ResetAdaptation();
  }
  return 0;
}

// The primary language comes first and the additional ones follow in load order of the engine's
// list. Without an engine the vector comes back empty.
void VellBaseAPI::GetLoadedLanguagesAsVector(std::vector<std::string>* langs) const {
  langs->clear();
  if (engine_ == nullptr) return;
  langs->push_back(engine_->lang());
  for (int i = 0; i < engine_->num_sub_langs(); ++i) {
    langs->push_back(engine_->get_sub_lang(i)->lang());
  }
}

// Lists what lies in the loaded engine's data folder, which may be more than is loaded. The folder
// is known through the engine, so the list is empty before one exists.
void VellBaseAPI::ListAvailableLanguages(std::vector<std::string>* langs) const {
  langs->clear();
  if (engine_ == nullptr) return;
  ListLanguagesIn(engine_->datadir(), langs);
}

// The text belongs to the engine, so a caller that needs it beyond the next Initialize or Shutdown
// has to copy it.
const char* VellBaseAPI::DataDirectory() const {
  return engine_ != nullptr ? engine_->datadir().c_str() : "";
}

// ---- Parameters ----

bool VellBaseAPI::SetParameterValue(const char* name, const char* value) {
  // A null name is refused before EnsureEngine, so a bad call does not create an engine as a side
  // effect. A null value is passed on as an empty string.
  if (name == nullptr) return false;
  EnsureEngine();
  return SetParameter(name, value != nullptr ? value : "", CONSTRAINT_NON_INIT_ONLY,
                      engine_->params());
}

bool VellBaseAPI::SetDebugParameterValue(const char* name, const char* value) {
  if (name == nullptr) return false;
  EnsureEngine();
  return SetParameter(name, value != nullptr ? value : "", CONSTRAINT_DEBUG_ONLY,
                      engine_->params());
}

bool VellBaseAPI::GetIntParameter(const char* name, int* value) const {
  // The lookup also runs without an engine, with a null registry. On failure *value is left as it
  // was, so a caller can preset a default; the bool and double getters follow the same rule.
  IntParameter* param =
      name != nullptr ? FindIntParameter(name, engine_ ? engine_->params() : nullptr) : nullptr;
  if (param == nullptr) return false;
  *value = param->value();
  return true;
}

bool VellBaseAPI::GetBoolParameter(const char* name, bool* value) const {
  BoolParameter* param =
      name != nullptr ? FindBoolParameter(name, engine_ ? engine_->params() : nullptr) : nullptr;
  if (param == nullptr) return false;
  *value = param->value();
  return true;
}

bool VellBaseAPI::GetDoubleParameter(const char* name, double* value) const {
  DoubleParameter* param =
      name != nullptr ? FindDoubleParameter(name, engine_ ? engine_->params() : nullptr) : nullptr;
  if (param == nullptr) return false;
  *value = param->value();
  return true;
}

const char* VellBaseAPI::GetStringParameter(const char* name) const {
  StringParameter* param =
      name != nullptr ? FindStringParameter(name, engine_ ? engine_->params() : nullptr) : nullptr;
  return param != nullptr ? param->c_str() : nullptr;
}

bool VellBaseAPI::GetParameterText(const char* name, std::string* value) const {
  return name != nullptr && ParameterAsText(name, engine_ ? engine_->params() : nullptr, value);
}

void VellBaseAPI::PrintParameterTable(FILE* fp) const {
  PrintParameters(fp, engine_ ? engine_->params() : nullptr);
}

void VellBaseAPI::PrintFontTable(FILE* fp) const {
  if (engine_ == nullptr) return;
  std::string table;
  const auto& fonts = engine_->fonts();
  // Each property is one bit of the mask. A value of 10 is 2 + 8, so such a font prints true for
  // is_bold and is_serif and false for the other three.
  auto flag = [](unsigned properties, unsigned bit) {
    return (properties & bit) ? "true" : "false";
  };
  char line[512];
  // Entry 0 is left out; the printed ID is the index in the engine's font table, so the numbering
  // begins at 1.
  for (size_t id = 1; id < fonts.size(); ++id) {
    const unsigned p = fonts[id].properties;
    std::snprintf(line, sizeof(line),
                  "ID=%3d: %s is_italic=%s is_bold=%s is_fixed_pitch=%s is_serif=%s "
                  "is_fraktur=%s\n",
                  static_cast<int>(id), fonts[id].name.c_str(), flag(p, 1), flag(p, 2), flag(p, 4),
                  flag(p, 8), flag(p, 16));
    table += line;
  }
  std::fwrite(table.data(), 1, table.size(), fp);
}

void VellBaseAPI::ApplyConfigFile(const char* filename) {
  if (filename == nullptr) return;
  EnsureEngine();
  engine_->ReadEngineConfig(filename, CONSTRAINT_NON_INIT_ONLY);
}

void VellBaseAPI::ApplyDebugConfigFile(const char* filename) {
  if (filename == nullptr) return;
  EnsureEngine();
  engine_->ReadEngineConfig(filename, CONSTRAINT_DEBUG_ONLY);
}

void VellBaseAPI::SetSegmentationMode(PageSegMode mode) {
  EnsureEngine();
  // The mode lives in the engine's parameters rather than in this object, so a newly built engine
  // starts with its own value and configuration files can change it too.
  engine_->engine_params().velledit_pageseg_mode = static_cast<int>(mode);
}

PageSegMode VellBaseAPI::GetSegmentationMode() const {
  // PSM_BLOCK stands in while there is no engine to ask; the getter is const and does not create
  // one.
  if (engine_ == nullptr) return PSM_BLOCK;
  return static_cast<PageSegMode>(static_cast<int>(engine_->engine_params().velledit_pageseg_mode));
}

// ---- Page image ----

void VellBaseAPI::SetImage(Pix* pix) { SetImage(pix, false); }

void VellBaseAPI::SetImage(Pix* pix, bool shared) {
  if (engine_ == nullptr) {
    tprintf("Please call Init before attempting to set an image.\n");
    return;
  }
  if (thresholder_ == nullptr) thresholder_ = std::make_unique<ImageThresholder>();
  // Results of the previous image go before the new one is attached, so blocks and words cannot be
  // paired with the wrong picture.
  ClearPageResults();
  if (pix != nullptr && pixGetSpp(pix) == 4 && pixGetInputFormat(pix) == IFF_PNG) {
    // Composite the alpha channel away in the caller's own image.
    Pix* opaque = pixRemoveAlpha(pix);
    // The flattened pixels are moved into the caller's Pix, so the pointer the caller holds stays
    // valid and shows the opaque image. pixTransferAllData uses up its source and nulls the
    // pointer, which makes the pixDestroy after it harmless.
    if (opaque != nullptr && opaque != pix) {
      pixTransferAllData(pix, &opaque, 0, 0);
      pixDestroy(&opaque);
    } else if (opaque == pix) {
      pixDestroy(&opaque);  // the extra reference pixRemoveAlpha made
    }
    // Marking the image as three samples per pixel makes the test above fail the next time the
    // same Pix is set, so the alpha step is not repeated.
    pixSetSpp(pix, 3);
  }
  if (shared) {
    thresholder_->AttachSharedImage(pix);
  } else {
    thresholder_->AttachImage(pix);
  }
  // The local reference is dropped after the hand-over, so set_pix_original has to leave the
  // engine with a reference of its own. The region can be null, which is why the release is
  // conditional.
  Pix* region = thresholder_->CutRegion();
  engine_->set_pix_original(region);
  if (region != nullptr) pixDestroy(&region);
}

void VellBaseAPI::SetImage(const unsigned char* imagedata, int width, int height,
                           int bytes_per_pixel, int bytes_per_line) {
  if (engine_ == nullptr) {
    tprintf("Please call Init before attempting to set an image.\n");
    return;
  }
  if (thresholder_ == nullptr) thresholder_ = std::make_unique<ImageThresholder>();
  ClearPageResults();
  thresholder_->AttachRawImage(imagedata, width, height, bytes_per_pixel, bytes_per_line);
  Pix* region = thresholder_->CutRegion();
  engine_->set_pix_original(region);
  if (region != nullptr) pixDestroy(&region);
}

void VellBaseAPI::SetSourceResolution(int ppi) {
  if (thresholder_ == nullptr) {
    tprintf("Please call SetImage before SetSourceResolution.\n");
    return;
  }
  // This is not the last word on resolution: ThresholdPage overrides it when user_defined_dpi is
  // non-zero, and replaces a value outside the credible range.
  thresholder_->SetSourceYResolution(ppi);
}

void VellBaseAPI::SetRegionOfInterest(int left, int top, int width, int height) {
  if (thresholder_ == nullptr) return;
  thresholder_->SetRegion(left, top, width, height);
  // Blocks and words found in the old rectangle no longer fit, so they are dropped. The rect_*
  // fields keep their old values until the next ThresholdPage.
  ClearPageResults();
}

Pix* VellBaseAPI::SourceImage() const {
  // The Pix is lent, not cloned, unlike the one from GetThresholdedImage. Callers must not destroy
  // it.
  return engine_ != nullptr ? engine_->pix_original() : nullptr;
}

Pix* VellBaseAPI::GetThresholdedImage() {
  if (engine_ == nullptr || thresholder_ == nullptr || thresholder_->HasNoImage()) {
    return nullptr;
  }
  // A binary image already made for this page is reused, so asking for it before or after layout
  // does not threshold twice.
  if (engine_->pix_binary() == nullptr && !ThresholdPage(engine_->mutable_pix_binary())) {
    return nullptr;
  }
  // The clone carries its own reference, which the caller has to release with pixDestroy.
  return pixClone(engine_->pix_binary());
}

int VellBaseAPI::SourceResolution() const {
  return thresholder_ != nullptr ? thresholder_->y_resolution() : -1;
}

int VellBaseAPI::ThresholdScale() const {
  return thresholder_ != nullptr ? thresholder_->scale() : 0;
}

bool VellBaseAPI::ThresholdPage(Pix** binary) {
  // Callers pass the engine's own binary slot. pixDestroy also nulls it, so an early failure
  // leaves it empty and a later call tries again.
  if (*binary != nullptr) pixDestroy(binary);
  if (engine_ == nullptr || thresholder_ == nullptr || thresholder_->HasNoImage()) return false;
  EngineParams& params = engine_->engine_params();
  thresholder_->set_threads(RecognitionThreads(params.velledit_parallelize));
  const int user_dpi = params.user_defined_dpi;
  // A non-zero user setting wins over whatever the image says. Outside the credible range it
  // brings a warning but is still used; the clamp near the end then limits what the engine gets.
  if (user_dpi != 0) {
    if (user_dpi < kMinCredibleResolution || user_dpi > kMaxCredibleResolution) {
      tprintf("Warning: User defined image dpi is outside of expected range (%d - %d)!\n",
              kMinCredibleResolution, kMaxCredibleResolution);
    }
    thresholder_->SetSourceYResolution(user_dpi);
  } else {
    const int resolution = thresholder_->GetScaledYResolution();
    if (resolution < kMinCredibleResolution || resolution > kMaxCredibleResolution) {
      // A resolution of 0 means none is known, so the minimum is taken silently. Another value
      // outside the range is replaced as well, but with a warning.
      if (resolution != 0) {
        tprintf("Warning: Invalid resolution %d dpi. Using %d instead.\n", resolution,
                kMinCredibleResolution);
      }
      thresholder_->SetSourceYResolution(kMinCredibleResolution);
    }
  }

  // Automatic goes through BinarizeWithMethod, which gives the images the chosen method would.
  const ThresholdMethod method = ThresholdMethodFromValue(params.thresholding_method);
  if (method == ThresholdMethod::Otsu) {
    if (!thresholder_->BinarizeOtsu(binary)) return false;
    // A source that is already black and white has no grey version to keep, so both slots are
    // emptied and nothing from an earlier image lingers.
    if (thresholder_->IsBinary()) {
      engine_->set_pix_thresholds(nullptr);
      engine_->set_pix_grey(nullptr);
    } else {
      Pix* grey = thresholder_->CutRegionGrey();  // converted once for both
      engine_->set_pix_thresholds(thresholder_->MakeThresholdsImage(grey));
      engine_->set_pix_grey(grey);
    }
  } else {
    auto [ok, grey, result, thresholds] =
        thresholder_->BinarizeWithMethod(engine_->params(), method);
    // On failure some of the three images may still have been made. They are owned here until
    // handed on, so those that exist are released before leaving.
    if (!ok) {
      if (grey != nullptr) pixDestroy(&grey);
      if (result != nullptr) pixDestroy(&result);
      if (thresholds != nullptr) pixDestroy(&thresholds);
      return false;
    }
    *binary = result;
    // Unlike the region passed to set_pix_original, these images are not released here afterwards:
    // the engine takes them over.
    engine_->set_pix_thresholds(thresholds);
    engine_->set_pix_grey(grey);
  }

  thresholder_->RegionAndImageSizes(&rect_left_, &rect_top_, &rect_width_, &rect_height_,
                                    &image_width_, &image_height_);
  // The engine gets a separate estimate, forced into the credible range: one below the minimum
  // becomes the minimum, one above the maximum becomes the maximum, and a value inside passes
  // unchanged and without a warning.
  const int estimated = thresholder_->GetScaledEstimatedResolution();
  const int clamped = std::clamp(estimated, kMinCredibleResolution, kMaxCredibleResolution);
  if (clamped != estimated) {
    tprintf("Estimated internal resolution %d out of range! Corrected to %d.\n", estimated,
            clamped);
  }
  engine_->set_source_resolution(clamped);
  return true;
}

// ---- Layout and recognition ----

void VellBaseAPI::ChooseOrientationEngine() {
  // The loaded engine is already the orientation engine, so it is shared rather than loaded again.
  // Code that deletes osd_engine_ has to compare it with engine_ first.
  if (language_ == "osd") {
    osd_engine_ = engine_.get();
    return;
  }
  // Held in a unique_ptr until the end, so the failure paths below free it and leave osd_engine_
  // null. EnsureLayout then carries on without orientation detection and tries again at its next
  // run.
  auto osd = std::make_unique<Vellacore>();
  if (datapath_.empty()) {
    tprintf(
        "Warning: Auto orientation and script detection requested, but data path is "
        "undefined\n");
    return;
  }
  VelldataManager mgr(reader_);
  if (osd->LoadLanguages(datapath_, "", "osd", OEM_LEGACY_ONLY, nullptr, 0, nullptr, nullptr, false,
                         &mgr) != 0) {
    tprintf(
        "Warning: Auto orientation and script detection requested, but osd language "
        "failed to load\n");
    return;
  }
  if (osd->unicharset().script_table_size() > kMaxNumberOfScripts) {
    tprintf(
        "Warning: the osd language has %d scripts, more than the %d orientation and script "
        "detection can record; it is not used\n",
        osd->unicharset().script_table_size(), kMaxNumberOfScripts);
    return;
  }
  osd->set_source_resolution(thresholder_->y_resolution());
  osd_engine_ = osd.release();
}

void VellBaseAPI::SetupEquationDetector() {
  // The flag is set even after a failed load, so the load and its warning are not repeated for
  // each page. A fresh load or Shutdown resets it.
  if (equation_detector_set_) return;
  if (datapath_.empty()) {
    tprintf("Warning: Could not set equation detector\n");
    return;
  }
  equation_engine_ = std::make_unique<Vellacore>();
  VelldataManager mgr(reader_);
  if (equation_engine_->LoadLanguages(datapath_, "", "equ", OEM_LEGACY_ONLY, nullptr, 0, nullptr,
                                      nullptr, false, &mgr) != 0) {
    tprintf("Warning: equation region detection requested, but %s failed to load from %s\n", "equ",
            datapath_.c_str());
  }
  equation_detector_set_ = true;
}

int VellBaseAPI::EnsureLayout() {
  if (thresholder_ == nullptr || thresholder_->HasNoImage()) {
    tprintf("Please call SetImage before attempting recognition.\n");
    return -1;
  }
  // Recognition has worked on these blocks, so they are not used a second time: everything is
  // cleared and laid out again. Blocks from RunLayoutAnalysis alone are kept, which lets a
  // following RunRecognition skip the segmentation.
  if (recognition_done_) ClearPageResults();
  if (block_list_ == nullptr) block_list_ = new BLOCK_LIST;
  if (!block_list_->empty()) return 0;
  EnsureEngine();
  if (engine_->pix_binary() == nullptr && !ThresholdPage(engine_->mutable_pix_binary())) {
    return -1;
  }
  engine_->PrepareForLayout();
  if (engine_->engine_params().textord_equation_detect) SetupEquationDetector();
  const PageSegMode mode = GetSegmentationMode();
  // The orientation engine is loaded on first need and kept for later pages. In the other modes it
  // may be null here, and layout is called with that.
  if (osd_engine_ == nullptr &&
      (mode == PSM_SPARSE_TEXT_OSD || mode == PSM_OSD_ONLY || mode == PSM_AUTO_OSD)) {
    ChooseOrientationEngine();
  }
  OsdResult osd_result;
  OsdResult* osd_record = &osd_result;
  if (engine_->SegmentPageLayout(InputFileName(), block_list_, osd_engine_, osd_record) < 0) {
    return -1;
  }
  engine_->PrepareForRecognition(block_list_, osd_engine_, osd_record);
  return 0;
}

PageIterator* VellBaseAPI::RunLayoutAnalysis(bool merge_similar_words) {
  if (EnsureLayout() < 0 || block_list_->empty()) return nullptr;
  // The old page results refer to the same block list, so they are removed before new ones are
  // built on it.
  DestroyPageResults();
  page_res_ =
      new PAGE_RES(merge_similar_words, block_list_, engine_->mutable_prev_word_best_choice());
  DetectParagraphs(false);
  // The caller owns the iterator, but it works on page_res_, so it must not be used after results
  // are cleared or another analysis runs. Null was returned above both for a failure and for a
  // page without blocks.
  return new PageIterator(page_res_, engine_.get(), thresholder_->scale(),
                          thresholder_->GetScaledYResolution(), rect_left_, rect_top_, rect_width_,
                          rect_height_);
}

int VellBaseAPI::RunRecognition(ProgressMonitor* monitor) {
  if (engine_ == nullptr) return -1;
  if (EnsureLayout() < 0) return -1;
  DestroyPageResults();
  // An empty page is a success with empty results. recognition_done_ stays false in this case, and
  // page_res_ is non-null so that it can still be told apart from a page not yet processed.
  if (block_list_->empty()) {
    page_res_ = new PAGE_RES(false, block_list_, engine_->mutable_prev_word_best_choice());
    return 0;
  }
  engine_->SetBlackAndWhitelist();
  // Set before the work starts, because the training branches and failures below also leave the
  // blocks changed; the next EnsureLayout must then start afresh.
  recognition_done_ = true;
  EngineParams& params = engine_->engine_params();
  if (params.velledit_resegment_from_line_boxes || params.velledit_resegment_from_boxes) {
    // The adapter is built even when there is no legacy classifier, but then ApplyBoxFile receives
    // null instead of an adapter around a null pointer.
    LegacyBoxPieces pieces(engine_->classifier());
    page_res_ = ApplyBoxFile(engine_.get(), input_file_, params.velledit_resegment_from_line_boxes,
                             block_list_, engine_->classifier() != nullptr ? &pieces : nullptr);
  } else {
    page_res_ =
        new PAGE_RES(engine_->AnyLstmLang(), block_list_, engine_->mutable_prev_word_best_choice());
  }
  if (page_res_ == nullptr) return -1;
  // From here on, the special modes are tested in a fixed order and each returns by itself, so the
  // first one enabled wins and normal recognition is not reached.
  if (params.velledit_train_line_recognizer) {
    if (!WriteLineTrainingData(engine_.get(), input_file_, output_base_, block_list_)) return -1;
    WordsFromBoxText(page_res_);
    return 0;
  }
  if (params.velledit_make_boxes_from_boxes) {
    WordsFromBoxText(page_res_);
    return 0;
  }
  if (params.interactive_display_mode) {
    DestroyPageResults();
    return -1;
  }
  if (params.velledit_train_from_boxes) {
    const StringParameter* font = FindStringParameter("classify_font_name", engine_->params());
    LearnFromBoxes(engine_.get(),
                   TrainingFontName(font != nullptr ? font->value() : "UnknownFont", output_base_),
                   page_res_);
    return 0;
  }
  if (params.velledit_ambigs_training) {
    // These settings are written into the engine's parameters and are not restored afterwards, so
    // they also apply to later pages read with this engine.
    params.velledit_vell_adaption_mode = 0;
    params.velledit_enable_doc_dict = false;
    params.stopper_no_acceptable_choices = true;
    FILE* output = OpenAmbigsOutput(input_file_);
    if (output == nullptr) return -1;
    const bool ok =
        recog_training_segmented(engine_.get(), input_file_, page_res_, monitor, output);
    // The file is closed before the result is judged, so it is released even when training failed.
    // A failed close counts as failure too, since buffered output may be lost at that point.
    const bool closed = std::fclose(output) == 0;
    return ok && closed ? 0 : -1;
  }
  // With text-based detection paragraphs have to wait for the words, otherwise they are found from
  // layout alone before recognition. One of the two calls runs, not both, unless recognition fails
  // in between.
  const bool text_based = GlobalOrEngineBool("paragraph_text_based", engine_->params(), true);
  if (!text_based) DetectParagraphs(false);
  if (Recognize(monitor) < 0) return -1;
  if (text_based) DetectParagraphs(true);
  return 0;
}

int VellBaseAPI::Recognize(ProgressMonitor* monitor) {
  // Relies on RunRecognition having set both engine_ and page_res_; neither is tested here.
  return engine_->RecognizeAllWords(page_res_, monitor, nullptr, nullptr, 0) ? 0 : -1;
}

void VellBaseAPI::DetectParagraphs(bool after_text) {
  if (engine_ == nullptr || page_res_ == nullptr) return;
  IntParameter* level = FindIntParameter("paragraph_debug_level", engine_->params());
  const int debug_level = level != nullptr ? static_cast<int>(level->value()) : 0;
  // One model list for the page, so a later block can reuse the models fitted on earlier ones.
  std::vector<ParagraphModel*> models;
  BLOCK_RES_IT it(&page_res_->block_res_list);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    DetectBlockParagraphs(debug_level, after_text, it.data(), &models);
  }
  // The models are stored with the page, so they last until ClearPageResults or Shutdown drops
  // them, after the results that were fitted with them.
  for (ParagraphModel* model : models) paragraph_models_.emplace_back(model);
}

ResultIterator* VellBaseAPI::GetResultIterator() {
  if (engine_ == nullptr || page_res_ == nullptr) return nullptr;
  // Null above means there is no page result at all. The iterator is the caller's to delete and
  // depends on page_res_, like the one from RunLayoutAnalysis.
  return ResultIterator::StartOfParagraph(LTRResultIterator(
      page_res_, engine_.get(), thresholder_->scale(), thresholder_->GetScaledYResolution(),
      rect_left_, rect_top_, rect_width_, rect_height_));
}

MutableIterator* VellBaseAPI::GetEditableIterator() {
  if (engine_ == nullptr || page_res_ == nullptr) return nullptr;
  return new MutableIterator(page_res_, engine_.get(), thresholder_->scale(),
                             thresholder_->GetScaledYResolution(), rect_left_, rect_top_,
                             rect_width_, rect_height_);
}

bool VellBaseAPI::DetectOrientationScript(OsdResult* result) {
  if (engine_ == nullptr) return false;
  // Needs the binary image but no layout, so it can run right after SetImage. A missing image is
  // caught inside ThresholdPage.
  if (engine_->pix_binary() == nullptr && !ThresholdPage(engine_->mutable_pix_binary())) {
    return false;
  }
  const char* name = input_file_.empty() ? "noname.tif" : input_file_.c_str();
  return DetectPageOrientation(name, result, engine_.get()) > 0;
}

// ---- Clearing ----

void VellBaseAPI::DestroyPageResults() {
  delete page_res_;
  page_res_ = nullptr;
}

void VellBaseAPI::DestroyParagraphModels() { paragraph_models_.clear(); }

void VellBaseAPI::ResetEnginePageState() {
  if (engine_ != nullptr) engine_->Clear();
}

void VellBaseAPI::ClearPageResults() {
  // Results go before the blocks they were built on, and the paragraph models go last. The block
  // list object itself is kept and emptied, so block_list_ is non-null after this call.
  ResetEnginePageState();
  DestroyPageResults();
  recognition_done_ = false;
  if (block_list_ == nullptr) {
    block_list_ = new BLOCK_LIST;
  } else {
    block_list_->clear();
  }
  DestroyParagraphModels();
}

// Drops the image and results but keeps the languages and parameters, so the next SetImage can
// follow without another Initialize.
void VellBaseAPI::ClearPage() {
  if (thresholder_ != nullptr) thresholder_->ReleaseImage();
  ClearPageResults();
  if (engine_ != nullptr) engine_->set_pix_original(nullptr);
}

void VellBaseAPI::ClearAdaptiveClassifier() {
  if (engine_ != nullptr) engine_->ResetAdaptation();
}

void VellBaseAPI::Shutdown() {
  thresholder_.reset();
  // This can allocate an empty block list when there was none, so the delete of block_list_ has to
  // come after it.
  ClearPageResults();
  if (engine_ != nullptr) engine_->set_pix_original(nullptr);
  DestroyPageResults();
  delete block_list_;
  block_list_ = nullptr;
  DestroyParagraphModels();
  // Must run before engine_.reset(), as it decides by comparison with engine_ whether the
  // orientation engine is a separate object.
  if (osd_engine_ != engine_.get()) delete osd_engine_;
  osd_engine_ = nullptr;
  equation_engine_.reset();
  equation_detector_set_ = false;
  engine_.reset();
  input_file_.clear();
  output_base_.clear();
  datapath_.clear();
  language_.clear();
}

}  // namespace vellacore
