// Vellacore: one language engine — its parameters, character set, recognisers and page state.
//
// Defines:
//   Vellacore             the engine of one language; the primary engine owns the engines of the
//                         further languages (sub-languages) requested with it
//   Initialisation        SetupDataDirectory, LoadLanguages, LoadLanguageData, SplitLanguageString,
//                         LoadModels, UnifyFontIds, ResetAdaptation (in velledit.cpp)
//   Page state            source, binary, grey and thresholds images, page resolution, deskew
//   Stage entry points    layout (PrepareForLayout, SegmentPageLayout, PrepareForRecognition) and
//                         recognition (RecognizeAllWords), defined by the layout and recognition
//                         modules beside this one; the facade calls them only when those are built
//
// Notes:
//   (1) Each engine has its own parameter registry (params()) holding every engine parameter,
//       read through engine_params(), and its own layout parameters (layout_params()), which
//       its stage entry points make the ones layout code reads (LayoutParamsScope); the global
//       registry is shared by all engines.
//   (2) Images are Leptonica Pix handles owned by the engine (one reference each); sub-languages
//       hold their own references to the primary engine's images.
//   (3) The data directory always ends in '/' (or '\\') once SetupDataDirectory has run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <vellacore/publictypes.h>
#include "ccstruct/points.h"
#include "ccutil/engineparams.h"
#include "ccutil/layoutparams.h"
#include "ccutil/params.h"
#include "ccutil/unicharset.h"

struct Pix;
struct Pixa;

namespace vellacore {

class VelldataManager;
class LineRecogniser;
class Classify;
class TrainingSampleSet;
class Dict;
class PAGE_RES;
class WERD_CHOICE;
class ProgressMonitor;
class TBOX;
class BLOCK;
template <typename T>
class ELIST;
using BLOCK_LIST = ELIST<BLOCK>;
struct OsdResult;
class ShiroRekhaSplitter;
class TO_BLOCK;
class BLOBNBOX;
using TO_BLOCK_LIST = ELIST<TO_BLOCK>;
using BLOBNBOX_LIST = ELIST<BLOBNBOX>;
class Vellacore;

// An automatic layout (see AutomaticLayout in pagesegmain.h).
using AutomaticLayoutFunction = int (*)(Vellacore* engine, int mode, BLOCK_LIST* blocks,
                                        TO_BLOCK_LIST* to_blocks, BLOBNBOX_LIST* diacritic_blobs,
                                        Vellacore* osd_engine, OsdResult* osd_result);

// Largest character set an engine accepts.
constexpr int MAX_NUM_CLASSES = 32767;
// Resolution limits (pixels per inch) for layout.
constexpr int kMinCredibleResolution = 70;
constexpr int kMaxCredibleResolution = 2400;

class Vellacore {
 public:
  Vellacore();
  virtual ~Vellacore();
  Vellacore(const Vellacore&) = delete;
  Vellacore& operator=(const Vellacore&) = delete;

  // ---- Parameters ----
  ParamRegistry* params() { return &params_; }
  const ParamRegistry* params() const { return &params_; }
  EngineParams& engine_params() { return engine_params_; }
  const EngineParams& engine_params() const { return engine_params_; }
  LayoutParams& layout_params() { return layout_params_; }
  EngineMode ocr_engine_mode() const {
    return static_cast<EngineMode>(static_cast<int>(engine_params_.velledit_ocr_engine_mode));
  }
  // Applies a configuration file found by ResolveConfigPath against the data directory.
  void ReadEngineConfig(const std::string& name, SetParamConstraint constraint);

  // ---- Language identity ----
  const std::string& datadir() const { return datadir_; }
  const std::string& imagebasename() const { return imagebasename_; }
  void set_imagebasename(const std::string& name) { imagebasename_ = name; }
  const std::string& lang() const { return lang_; }
  const std::string& language_data_path_prefix() const { return language_data_path_prefix_; }
  UnicharSet& unicharset() { return unicharset_; }
  const UnicharSet& unicharset() const { return unicharset_; }
  bool right_to_left() const { return right_to_left_; }

  // ---- Sub-languages (owned, in load order) ----
  int num_sub_langs() const { return static_cast<int>(sub_langs_.size()); }
  Vellacore* get_sub_lang(int index) const { return sub_langs_[index].get(); }
  // True when this engine or a sub-language runs a mode other than OEM_LEGACY_ONLY.
  bool AnyLstmLang() const;
  // True when this engine or a sub-language runs a mode other than OEM_LSTM_ONLY.
  bool AnyLegacyLang() const;

  // ---- Recognisers ----
  // The neural recogniser, present when this engine runs the LSTM engine.
  LineRecogniser* lstm_recogniser() const { return lstm_recogniser_.get(); }
  // The legacy character classifier, present when this engine runs the legacy engine.
  Classify* classifier() const { return classifier_.get(); }
  // The dictionary used for recognition: the legacy one when it holds word graphs or no
  // language runs the neural engine, else the neural recogniser's (may be null).
  virtual Dict* GetDictionary() const;
  // Applies velledit_char_blacklist / _whitelist / _unblacklist to every character set in use.
  void SetBlackAndWhitelist();

  // ---- Initialisation (velledit.cpp) ----
  void SetupDataDirectory(const std::string& datapath, const std::string& imagebasename);
  int LoadLanguages(const std::string& datapath, const std::string& output_base,
                    const std::string& language, EngineMode mode, const char* const* configs,
                    int configs_size, const std::vector<std::string>* vars_vec,
                    const std::vector<std::string>* vars_values, bool set_only_non_debug_params,
                    VelldataManager* mgr);
  bool LoadLanguageData(const std::string& language, EngineMode mode, const char* const* configs,
                        int configs_size, const std::vector<std::string>* vars_vec,
                        const std::vector<std::string>* vars_values, bool set_only_non_debug_params,
                        VelldataManager* mgr);
  // Splits "a+b+~c" into codes to load and codes not to load, appending to both lists. Codes
  // inherit the folder of this engine's lang ("script/Latin" makes "Greek" "script/Greek").
  // Entries that would leave the data directory are refused with a message.
  void SplitLanguageString(const std::string& lang_str, std::vector<std::string>* to_load,
                           std::vector<std::string>* not_to_load) const;
  // False when a classifier container is given but its legacy tables cannot be loaded.
  bool LoadModels(const std::string& output_base, VelldataManager* classifier_mgr,
                  VelldataManager* dict_mgr);
  void UnifyFontIds();
  void ResetAdaptation();
  // Reads the configuration files, then sets the (name, value) variables, reporting unknown
  // names; under CONSTRAINT_NON_DEBUG_ONLY when set_only_non_debug_params.
  void ApplyConfigsAndVariables(const char* const* configs, int configs_size,
                                const std::vector<std::string>* vars_vec,
                                const std::vector<std::string>* vars_values,
                                bool set_only_non_debug_params);
  // Font names after UnifyFontIds: the union over this engine and its sub-languages.
  const std::vector<std::string>& font_table() const { return font_table_; }
  // This engine's own fonts (from legacy data), with their index in the unified table.
  struct FontRecord {
    std::string name;
    unsigned properties = 0;  // bits 1 italic, 2 bold, 4 fixed pitch, 8 serif, 16 fraktur
    int universal_id = -1;
  };
  std::vector<FontRecord>& fonts() { return fonts_; }
  const std::vector<FontRecord>& fonts() const { return fonts_; }

  // ---- Page state ----
  Pix* pix_original() const { return pix_original_; }
  // Takes a reference to pix (the engine releases its own when replaced).
  void set_pix_original(Pix* pix);
  Pix* pix_binary() const { return pix_binary_; }
  Pix** mutable_pix_binary() { return &pix_binary_; }
  void set_pix_binary(Pix* pix);
  Pix* pix_grey() const { return pix_grey_; }
  void set_pix_grey(Pix* pix);
  // Areas of the binary page flipped from light-on-dark before layout (1 bit, may be null).
  Pix* pix_flipped() const { return pix_flipped_; }
  void set_pix_flipped(Pix* pix);
  Pix* pix_thresholds() const { return pix_thresholds_; }
  void set_pix_thresholds(Pix* pix);
  Pix* scaled_color() const { return scaled_color_; }
  int scaled_factor() const { return scaled_factor_; }
  void set_source_resolution(int ppi) { source_resolution_ = ppi; }
  int source_resolution() const { return source_resolution_; }
  const FPOINT& deskew() const { return deskew_; }
  const FPOINT& reskew() const { return reskew_; }
  void set_deskew(const FPOINT& deskew) { deskew_ = deskew; }
  void set_reskew(const FPOINT& reskew) { reskew_ = reskew; }
  // The page gradient (skew slope) found by layout analysis.
  float gradient() const { return gradient_; }
  void set_gradient(float gradient) { gradient_ = gradient; }
  // Orientation (1..3) in which automatic layout found the page and turned its images upright
  // for the rest of layout; 0 when it laid the page out as it came.
  int layout_page_turn() const { return layout_page_turn_; }
  void set_layout_page_turn(int orientation) { layout_page_turn_ = orientation; }
  // The best choice of the previous word, kept up to date by the page-result iterators.
  WERD_CHOICE** mutable_prev_word_best_choice() { return &prev_word_best_choice_; }
  // Debug images collected for the current page (null when none).
  Pixa* debug_images() const { return debug_images_; }
  void AddDebugImage(Pix* pix, const char* label);
  // Writes collected debug images (to imagebasename + "_debug.pdf"), releases the binary, grey,
  // thresholds and scaled images and resets deskew and reskew, here and in every sub-language.
  void Clear();

  // The layout SegmentPageLayout runs for the automatic modes: null (the default) for the
  // built-in AutomaticLayout; an override lets a caller observe or replace it (tests). Only
  // this engine is affected. Returns the previous override.
  AutomaticLayoutFunction set_automatic_layout(AutomaticLayoutFunction function) {
    AutomaticLayoutFunction previous = automatic_layout_;
    automatic_layout_ = function;
    return previous;
  }
  AutomaticLayoutFunction automatic_layout() const { return automatic_layout_; }

  // ---- Stage entry points (defined by the layout and recognition modules) ----
  void PrepareForLayout();
  int SegmentPageLayout(const char* input_file, BLOCK_LIST* blocks, Vellacore* osd_engine,
                        OsdResult* osd_result);
  void PrepareForRecognition(BLOCK_LIST* blocks, Vellacore* osd_engine, OsdResult* osd_result);
  bool RecognizeAllWords(PAGE_RES* page_res, ProgressMonitor* monitor, const TBOX* target_box,
                         const char* word_config, int dopasses);
  // Character samples learned from box files over the current document (recogtraining.cpp).
  TrainingSampleSet* box_training_samples();

 private:
  // Loads the neural recogniser from mgr (with dictionaries when with_dictionary).
  bool LoadLineRecogniser(VelldataManager* mgr, bool with_dictionary);
  // Applies the container's config component, skipping parameters that would write files.
  void ApplyContainerConfig(VelldataManager* mgr);
  void DestroySubLangs() { sub_langs_.clear(); }

  ParamRegistry params_;
  EngineParams engine_params_;
  LayoutParams layout_params_;

  std::string datadir_;
  std::string imagebasename_;
  std::string lang_;
  std::string language_data_path_prefix_;
  UnicharSet unicharset_;
  bool right_to_left_ = false;

  std::vector<std::unique_ptr<Vellacore>> sub_langs_;
  Vellacore* primary_ = nullptr;  // the engine owning this one as a sub-language, or null
  // shared_ptr so the recogniser's type may stay incomplete where this header is used.
  std::shared_ptr<LineRecogniser> lstm_recogniser_;
  std::shared_ptr<Dict> legacy_dict_;
  std::shared_ptr<Classify> classifier_;
  std::shared_ptr<TrainingSampleSet> box_training_samples_;
  std::vector<FontRecord> fonts_;
  std::vector<std::string> font_table_;

  Pix* pix_original_ = nullptr;
  Pix* pix_binary_ = nullptr;
  Pix* pix_grey_ = nullptr;
  Pix* pix_thresholds_ = nullptr;
  Pix* pix_flipped_ = nullptr;
  Pix* scaled_color_ = nullptr;
  int scaled_factor_ = -1;
  int source_resolution_ = 0;
  FPOINT deskew_{1.0f, 0.0f};
  FPOINT reskew_{1.0f, 0.0f};
  float gradient_ = 0.0f;
  int layout_page_turn_ = 0;
  Pixa* debug_images_ = nullptr;
  AutomaticLayoutFunction automatic_layout_ = nullptr;
  WERD_CHOICE* prev_word_best_choice_ = nullptr;  // not owned
  // Head-line splitting between layout and recognition: keeps the unsplit binary page.
  std::shared_ptr<ShiroRekhaSplitter> splitter_;
};

}  // namespace vellacore
