// Engine initialisation: the data directory, language strings, loading one language's data, the
// sub-languages, and the engine-mode decision from what a container holds.
//
// Notes:
//   (1) Parameters are applied in this order, each overriding the one before: the container's
//       config component (never parameters that write files), the named configuration files,
//       the (name, value) variables; an explicit engine mode then overrides them all.
//   (2) A language fails to load with a message for every data problem; nothing here aborts.
//   (3) Language codes that would leave the data directory are refused where they are split,
//       so neither users nor language data can point the loader at other files.
#include "ccmain/velledit.h"

#include <allheaders.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "vellbuildconfig.h"
#include "ccmain/vellacoreclass.h"
#include "ccutil/fileio.h"
#include "ccutil/serialis.h"
#include "ccutil/tprintf.h"
#include "ccutil/velldatamanager.h"
#include "classify/classify.h"
#include "dict/dict.h"
#include "lstm/lstmrecognizer.h"

namespace vellacore {

namespace {

// Must stay an array: ListLanguagesIn takes its length with sizeof, which would give the size of a
// pointer if this became a const char*.
const char kTrainedDataSuffix[] = ".traineddata";

// Both separators count, so a directory given with a trailing backslash does not get a '/' added
// as well. An empty path gives false.
bool EndsWithSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// Dictionary settings of an engine, looked up by name (global registry first).
void FillDictConfig(const ParamRegistry* engine, const std::string& data_path_prefix,
                    DictConfig* config) {
  // In these lookups the fallback applies only when no parameter of that name is found; a
  // registered one wins even when its value is false or zero.
  auto bool_value = [engine](const char* name, bool fallback) {
    BoolParameter* param = FindBoolParameter(name, engine);
    return param != nullptr ? param->value() : fallback;
  };
  auto int_value = [engine](const char* name, int fallback) {
    IntParameter* param = FindIntParameter(name, engine);
    return param != nullptr ? static_cast<int>(param->value()) : fallback;
  };
  auto double_value = [engine](const char* name, double fallback) {
    DoubleParameter* param = FindDoubleParameter(name, engine);
    return param != nullptr ? param->value() : fallback;
  };
  // Takes no fallback: a name that is not found reads as the empty string.
  auto string_value = [engine](const char* name) {
    StringParameter* param = FindStringParameter(name, engine);
    return param != nullptr ? param->value() : std::string();
  };
  config->load_system_dawg = bool_value("load_system_dawg", true);
  config->load_freq_dawg = bool_value("load_freq_dawg", true);
  config->load_unambig_dawg = bool_value("load_unambig_dawg", true);
  config->load_punc_dawg = bool_value("load_punc_dawg", true);
  config->load_number_dawg = bool_value("load_number_dawg", true);
  config->load_bigram_dawg = bool_value("load_bigram_dawg", true);
  config->user_words_file = string_value("user_words_file");
  config->user_words_suffix = string_value("user_words_suffix");
  config->user_patterns_file = string_value("user_patterns_file");
  config->user_patterns_suffix = string_value("user_patterns_suffix");
  config->dawg_debug_level = int_value("dawg_debug_level", 0);
  config->hyphen_debug_level = int_value("hyphen_debug_level", 0);
  config->stopper_nondict_certainty_base = double_value("stopper_nondict_certainty_base", -2.5);
  config->stopper_smallword_size = int_value("stopper_smallword_size", 2);
  config->stopper_certainty_per_char = double_value("stopper_certainty_per_char", -0.5);
  config->stopper_no_acceptable_choices = bool_value("stopper_no_acceptable_choices", false);
  config->stopper_debug_level = int_value("stopper_debug_level", 0);
  config->max_permuter_attempts = int_value("max_permuter_attempts", 10000);
  config->save_doc_words = bool_value("save_doc_words", false);
  config->doc_dict_pending_threshold = double_value("doc_dict_pending_threshold", 0.0);
  config->doc_dict_certainty_threshold = double_value("doc_dict_certainty_threshold", -2.25);
  config->ambigs_debug_level = int_value("ambigs_debug_level", 0);
  config->ambigs_training = bool_value("velledit_ambigs_training", false);
  config->use_ambigs_for_adaption = bool_value("use_ambigs_for_adaption", false);
  // Callers pass the prefix that LoadLanguageData builds (data directory, language code and a
  // dot), so it has to be set before any dictionary is configured.
  config->data_path_prefix = data_path_prefix;
}

}  // namespace

// Compares whole path components with "..", so "a..b" passes while "a/../b" is refused. The empty
// code passes; LoadLanguageData turns it into "eng".
bool LanguageCodeIsSafe(const std::string& code) {
  if (code.empty()) return true;
  if (code[0] == '/' || code[0] == '\\') return false;
  if (code.size() >= 2 && code[1] == ':') return false;  // drive letter
  size_t start = 0;
  // With "a/..", the first turn checks "a" and moves start to 2, the second finds ".." and
  // refuses. At the last component end is the size, so start becomes size + 1 and the loop stops;
  // start equal to the size is still a valid position for compare.
  while (start <= code.size()) {
    size_t end = code.find_first_of("/\\", start);
    if (end == std::string::npos) end = code.size();
    if (code.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

void ListLanguagesIn(const std::string& datadir, std::vector<std::string>* langs) {
  std::vector<std::string> files;
  ListFilesRecursive(datadir, &files);
  const size_t suffix_length = sizeof(kTrainedDataSuffix) - 1;
  // Only the entries appended by this call are sorted; whatever the caller already had in the list
  // keeps its place.
  const size_t first = langs->size();
  for (const std::string& file : files) {
    const size_t slash = file.find_last_of('/');
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    // The length test has to come first: it keeps name.size() - suffix_length, an unsigned
    // subtraction, from wrapping around in the compare.
    if (name.size() <= suffix_length + 1 || name[0] == '.' ||
        name.compare(name.size() - suffix_length, suffix_length, kTrainedDataSuffix) != 0) {
      continue;
    }
    // The suffix is cut from the whole listed path and not from the bare name, so a file in a
    // subfolder keeps its folder: "script/abc.traineddata" becomes "script/abc", a form
    // SplitLanguageString accepts.
    langs->push_back(file.substr(0, file.size() - suffix_length));
  }
  std::sort(langs->begin() + first, langs->end());
}

// A candidate only has to exist as a directory; whether it holds language data is not checked, so
// an empty folder found early hides the later ones.
std::string ProgramDataDirectory() {
  // Beside the program (a build tree), then where an installation puts the data relative to the
  // program and to the library, so that an installed tree can be moved as a whole.
  const std::string program_dir = ExecutableDirectory();
  if (!program_dir.empty()) {
    for (const std::string& candidate :
         {program_dir + "/velldata", program_dir + "/" + VELLACORE_DATADIR_FROM_BINDIR}) {
      if (DirectoryExists(candidate)) return candidate;
    }
  }
  const std::string library_dir = LibraryDirectory();
  if (!library_dir.empty()) {
    const std::string candidate = library_dir + "/" + VELLACORE_DATADIR_FROM_LIBDIR;
    if (DirectoryExists(candidate)) return candidate;
  }
  if (DirectoryExists(VELLACORE_INSTALL_DATADIR)) return VELLACORE_INSTALL_DATADIR;
  // SetupDataDirectory turns this empty result into the current directory.
  return std::string();
}

// The same constraint governs the configuration files and the variables. Null arrays and null file
// names are skipped, and an unknown variable only prints a warning, so loading carries on.
void Vellacore::ApplyConfigsAndVariables(const char* const* configs, int configs_size,
                                         const std::vector<std::string>* vars_vec,
                                         const std::vector<std::string>* vars_values,
                                         bool set_only_non_debug_params) {
  const SetParamConstraint constraint =
      set_only_non_debug_params ? CONSTRAINT_NON_DEBUG_ONLY : CONSTRAINT_NONE;
  for (int i = 0; configs != nullptr && i < configs_size; ++i) {
    if (configs[i] != nullptr) ReadEngineConfig(configs[i], constraint);
  }
  if (vars_vec != nullptr && vars_values != nullptr) {
    // The two lists are paired by index; surplus entries of the longer one are ignored.
    const size_t count = std::min(vars_vec->size(), vars_values->size());
    for (size_t i = 0; i < count; ++i) {
      if (!SetParameter((*vars_vec)[i], (*vars_values)[i], constraint, &params_)) {
        tprintf("Warning: The parameter '%s' was not found.\n", (*vars_vec)[i].c_str());
      }
    }
  }
}

// An explicit path wins over VELLDATA_PREFIX, which wins over the directory kept from an earlier
// call, and the program's own data directory comes last. The first two are taken without checking
// that they exist. On return datadir_ ends in a separator, which LoadLanguageData relies on when
// it appends the language code.
void Vellacore::SetupDataDirectory(const std::string& datapath, const std::string& imagebasename) {
  imagebasename_ = imagebasename;
  const char* prefix = std::getenv("VELLDATA_PREFIX");
  if (!datapath.empty()) {
    datadir_ = datapath;
  } else if (prefix != nullptr) {
    datadir_ = prefix;
  } else if (datadir_.empty() || !DirectoryExists(datadir_)) {
    datadir_ = ProgramDataDirectory();
  }
  // Has to precede the separator step: an empty string would otherwise become "/", the root
  // directory. This also covers VELLDATA_PREFIX being set but empty.
  if (datadir_.empty()) datadir_ = "./";
  if (!EndsWithSeparator(datadir_)) datadir_ += '/';
}

// Entries are separated by '+', and a leading '~' puts one on the exclusion list: "a+~b" adds a to
// to_load and b to not_to_load. Both lists are appended to, so LoadLanguages can call this again
// for sub-languages while it works through them.
void Vellacore::SplitLanguageString(const std::string& lang_str, std::vector<std::string>* to_load,
                                    std::vector<std::string>* not_to_load) const {
  std::string prefix;
  // The folder of lang_, as it stands at the call, is put before each entry: with lang_
  // "script/a", the entry "b" becomes "script/b".
  const size_t slash = lang_.find_last_of('/');
  if (slash != std::string::npos) prefix = lang_.substr(0, slash + 1);
  size_t pos = 0;
  while (pos < lang_str.size()) {
    while (pos < lang_str.size() && lang_str[pos] == '+') ++pos;
    if (pos >= lang_str.size()) break;
    const bool remove = lang_str[pos] == '~';
    if (remove) ++pos;
    size_t end = lang_str.find('+', pos);
    if (end == std::string::npos) end = lang_str.size();
    const std::string entry = lang_str.substr(pos, end - pos);
    pos = end;
    const std::string code = prefix + entry;
    // Both forms need the test. With the prefix "script/", an entry "/etc/x" becomes
    // "script//etc/x", which passes as a relative path; only the bare entry shows that it was
    // absolute.
    if (!LanguageCodeIsSafe(entry) || !LanguageCodeIsSafe(code)) {
      tprintf("Refusing language '%s': it names a file outside the data directory\n",
              entry.c_str());
      continue;
    }
    std::vector<std::string>* list = remove ? not_to_load : to_load;
    // Dropping duplicates also ends cycles: two languages that name each other as sub-languages
    // are each queued once.
    if (std::find(list->begin(), list->end(), code) == list->end()) list->push_back(code);
  }
}

// The first language that loads goes into this engine and each later one into an engine of its own
// in sub_langs_. A failing language is skipped, so with "a+b" and a broken a, b becomes the
// primary. Returns -1 only if something was requested and nothing loaded, otherwise 0.
int Vellacore::LoadLanguages(const std::string& datapath, const std::string& output_base,
                             const std::string& language, EngineMode mode,
                             const char* const* configs, int configs_size,
                             const std::vector<std::string>* vars_vec,
                             const std::vector<std::string>* vars_values,
                             bool set_only_non_debug_params, VelldataManager* mgr) {
  std::vector<std::string> to_load;
  std::vector<std::string> not_to_load;
  // No language at all means English.
  const std::string lang_str = language.empty() ? "eng" : language;
  SplitLanguageString(lang_str, &to_load, &not_to_load);
  // Entries refused by the split still count as requested: a string naming only refused
  // languages must fail rather than leave an engine with no language.
  bool requested = !to_load.empty();
  // Looks for a character that begins an entry and is no '~'. "../x" leaves to_load empty but
  // counts through its first '.', so the call fails; "~a" alone requests nothing and returns 0.
  for (size_t pos = 0; pos < lang_str.size() && !requested; ++pos) {
    requested =
        lang_str[pos] != '+' && lang_str[pos] != '~' && (pos == 0 || lang_str[pos - 1] == '+');
  }
  DestroySubLangs();
  SetupDataDirectory(datapath, output_base);

  bool loaded_primary = false;
  // Indexed, with the size read again on each turn, because the split at the end of the body
  // appends to to_load and could invalidate iterators.
  for (size_t index = 0; index < to_load.size(); ++index) {
    const std::string code = to_load[index];
    // Tested when a language's turn comes, so an exclusion named by an earlier language's data
    // still counts. A language that is already loaded is not removed.
    if (std::find(not_to_load.begin(), not_to_load.end(), code) != not_to_load.end()) continue;
    std::unique_ptr<Vellacore> new_engine;
    Vellacore* target = this;
    if (loaded_primary) {
      new_engine = std::make_unique<Vellacore>();
      // A new engine has no data directory yet, and LoadLanguageData builds the container path
      // from it.
      new_engine->SetupDataDirectory(datapath, output_base);
      target = new_engine.get();
    }
    bool ok = target->LoadLanguageData(code, mode, configs, configs_size, vars_vec, vars_values,
                                       set_only_non_debug_params, mgr);
    if (ok && !target->engine_params_.velledit_init_config_only) {
      // Read only after LoadLanguageData, which may choose the mode or fall back to the legacy
      // engine. In LSTM-only mode the null managers make LoadModels skip the classifier and the
      // legacy dictionary.
      const bool lstm_only = target->ocr_engine_mode() == OEM_LSTM_ONLY;
      ok = target->LoadModels(output_base, lstm_only ? nullptr : mgr, lstm_only ? nullptr : mgr);
    }
    // Must follow LoadModels, which still reads the container, and must happen after a failure
    // too: LoadLanguageData opens a file only when the manager is not loaded, so the next language
    // would otherwise get this one's data.
    mgr->Reset();
    if (!ok) {
      tprintf("Failed loading language '%s'\n", code.c_str());
      continue;
    }
    const std::string sublangs = target->engine_params_.velledit_load_sublangs.value();
    if (loaded_primary) {
      // Set before the move, which leaves new_engine null.
      new_engine->primary_ = this;
      sub_langs_.push_back(std::move(new_engine));
    }
    loaded_primary = true;
    // Sub-languages join the end of the queue: for "a+b" where a names c, the order is a, b, c.
    SplitLanguageString(sublangs, &to_load, &not_to_load);
  }
  if (requested && !loaded_primary) {
    tprintf("Vellacore couldn't load any languages!\n");
    return -1;
  }
  if (!sub_langs_.empty() && engine_params_.velledit_use_primary_params_model) {
    // Word-scoring weights are shared from the primary language when asked.
    tprintf("Using params model of the primary language\n");
  }
  // Waits until all engines are in place, because the ids index one table built from the fonts of
  // all of them.
  UnifyFontIds();
  return 0;
}

// The component is raw bytes without a terminator, so it is cut into lines by length; a last line
// without a newline is handled like the others.
void Vellacore::ApplyContainerConfig(VelldataManager* mgr) {
  const std::vector<char>& bytes = mgr->Component(VELLDATA_CONFIG);
  if (bytes.empty()) return;
  // Language data may not make the engine write files: drop such lines, then apply the rest
  // with the ordinary configuration reader.
  std::string kept;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = start;
    while (end < bytes.size() && bytes[end] != '\n') ++end;
    std::string line(bytes.data() + start, end - start);
    start = end + 1;
    // Stopping at '\r' lets a bare name on a line with a Windows ending be recognised. With no
    // blank at all, npos makes substr take the whole line.
    size_t name_end = line.find_first_of(" \t\r");
    const std::string name = line.substr(0, name_end);
    if (!name.empty() && name[0] != '#' && IsFileWritingParameter(name, &params_)) {
      tprintf("Warning: ignoring parameter %s from the language data of %s: it writes files\n",
              name.c_str(), lang_.c_str());
      continue;
    }
    kept += line;
    kept += '\n';
  }
  TFile stream;
  stream.OpenBuffer(kept.data(), kept.size());
  // The caller's set_only_non_debug_params does not reach this step: the container may set debug
  // parameters too.
  ReadParameterStream(CONSTRAINT_NONE, &stream, &params_);
}

// Leaves the container loaded, since LoadModels reads the classifier and dictionary from it
// afterwards. The steps depend on their order: parameters settle the engine mode, the mode decides
// which models are read, and those decide where the character set comes from.
bool Vellacore::LoadLanguageData(const std::string& language, EngineMode mode,
                                 const char* const* configs, int configs_size,
                                 const std::vector<std::string>* vars_vec,
                                 const std::vector<std::string>* vars_values,
                                 bool set_only_non_debug_params, VelldataManager* mgr) {
  if (mgr == nullptr) {
    tprintf("LoadLanguageData needs a language data container to load into\n");
    return false;
  }
  lang_ = language.empty() ? "eng" : language;
  if (!LanguageCodeIsSafe(lang_)) {
    tprintf("Refusing language '%s': it names a file outside the data directory\n", lang_.c_str());
    return false;
  }
  // With datadir_ "/d/" and language "eng" the prefix is "/d/eng." and the container
  // "/d/eng.traineddata".
  language_data_path_prefix_ = datadir_ + lang_ + ".";
  const std::string path = language_data_path_prefix_ + "traineddata";
  // A container the caller has already loaded is used as it is, without touching the file at path.
  if (!mgr->is_loaded() && !mgr->LoadFile(path)) {
    // A corrupt file has been reported with its bad part; only a missing one needs the hint.
    if (mgr->unreadable()) {
      tprintf("Error opening data file %s\n", path.c_str());
      tprintf(
          "Please make sure the VELLDATA_PREFIX environment variable is set to your \"velldata\" "
          "directory.\n");
    }
    return false;
  }
  if (mode == OEM_DEFAULT) {
    // This guess is stored before the configuration is applied, so that a config or variable can
    // still replace it. A container with neither model counts as legacy-only.
    if (!mgr->HasLstmModel()) {
      engine_params_.velledit_ocr_engine_mode = OEM_LEGACY_ONLY;
    } else if (!mgr->HasLegacyModel()) {
      engine_params_.velledit_ocr_engine_mode = OEM_LSTM_ONLY;
    } else {
      engine_params_.velledit_ocr_engine_mode = OEM_LEGACY_LSTM;
    }
  }

  ApplyContainerConfig(mgr);
  ApplyConfigsAndVariables(configs, configs_size, vars_vec, vars_values,
                           set_only_non_debug_params);
  // Written after configs and variables, but before an explicit mode is stored below, so the file
  // shows the engine mode as the parameters left it. A file that cannot be opened does not fail
  // the load.
  const std::string params_file = engine_params_.velledit_write_params_to_file.value();
  if (!params_file.empty()) {
    FILE* fp = std::fopen(params_file.c_str(), "wb");
    if (fp == nullptr) {
      tprintf("Failed to open %s for writing params.\n", params_file.c_str());
    } else {
      PrintParameters(fp, &params_);
      std::fclose(fp);
    }
  }
  if (mode != OEM_DEFAULT) engine_params_.velledit_ocr_engine_mode = mode;
  // Here the character set and the line recogniser are still unloaded; LoadLanguages tests the
  // same flag and skips LoadModels.
  if (engine_params_.velledit_init_config_only) return true;

  const EngineMode resolved = ocr_engine_mode();
  bool legacy_charset_needed = true;
  if (resolved == OEM_LSTM_ONLY || resolved == OEM_LEGACY_LSTM) {
    if (!mgr->HasLstmModel()) {
      tprintf("Error: LSTM requested, but not present!! Loading vellacore.\n");
      // legacy_charset_needed stays true on this path, so the character set is read from the
      // container below, and LoadLanguages, seeing the changed mode, loads the classifier.
      engine_params_.velledit_ocr_engine_mode = OEM_LEGACY_ONLY;
    } else {
      if (!LoadLineRecogniser(mgr, engine_params_.lstm_use_matrix)) return false;
      if (resolved == OEM_LSTM_ONLY) {
        // The recogniser's own character set serves the whole engine here, so an LSTM-only
        // container needs no separate unicharset component. In the combined mode unicharset_ comes
        // from the container instead.
        unicharset_.copy_from(lstm_recogniser_->unicharset());
        legacy_charset_needed = false;
      }
    }
  }
  if (legacy_charset_needed) {
    TFile stream;
    if (!mgr->GetComponent(VELLDATA_UNICHARSET, &stream) ||
        !unicharset_.load_from_stream(&stream, path)) {
      tprintf(
          "Error: Vellacore (legacy) engine requested, but components are not present in "
          "%s!!\n",
          path.c_str());
      return false;
    }
  }
  // Placed after both branches so that it covers either source; exactly MAX_NUM_CLASSES entries
  // are still accepted.
  if (unicharset_.size() > MAX_NUM_CLASSES) {
    tprintf("Error: Size of unicharset is greater than MAX_NUM_CLASSES\n");
    return false;
  }
  right_to_left_ = unicharset_.mostly_right_to_left();
  return true;
}

// Builds into a local object and stores it in lstm_recogniser_ only at the end, so a failed load
// leaves that member as it was.
bool Vellacore::LoadLineRecogniser(VelldataManager* mgr, bool with_dictionary) {
  auto recogniser = std::make_shared<LineRecogniser>();
  if (!recogniser->Load(mgr)) {
    tprintf("Error: the neural model of %s could not be loaded\n", lang_.c_str());
    return false;
  }
  if (recogniser->network() == nullptr || recogniser->unicharset().size() == 0) {
    tprintf("Error: the neural model of %s is incomplete\n", lang_.c_str());
    return false;
  }
  if (with_dictionary && !lang_.empty()) {
    // The dictionary only reads the character set; the recogniser keeps it alive.
    auto dict = std::make_shared<Dict>(const_cast<UnicharSet*>(&recogniser->unicharset()));
    // Filled in before LoadLSTM, because the settings include the load_* switches for the word
    // lists.
    FillDictConfig(&params_, language_data_path_prefix_, &dict->config());
    // A dictionary that does not load is no error: the recogniser is kept and simply gets none.
    if (dict->LoadLSTM(lang_, mgr)) recogniser->SetDictionary(dict);
  }
  lstm_recogniser_ = std::move(recogniser);
  return true;
}

// A null manager means that part is not wanted. LoadLanguageData must have run first, since the
// classifier and dictionary are built on unicharset_ and the path prefix it sets.
bool Vellacore::LoadModels(const std::string& output_base, VelldataManager* classifier_mgr,
                           VelldataManager* dict_mgr) {
  if (!output_base.empty()) imagebasename_ = output_base;
  // Cleared even when no classifier follows, so that neither fonts nor classifier of an earlier
  // language remain.
  classifier_.reset();
  fonts_.clear();
  if (classifier_mgr != nullptr) {
    auto classifier = std::make_shared<Classify>(&unicharset_, &engine_params_);
    if (!classifier->Load(classifier_mgr)) {
      tprintf("Error: the legacy classifier of %s could not be loaded\n", lang_.c_str());
      return false;
    }
    classifier->InitAdaptiveClassifier(imagebasename_);
    for (int id = 0; id < classifier->fonts().size(); ++id) {
      const FontInfo& font = classifier->fonts().at(id);
      // fonts_ repeats the classifier's table index for index; UnifyFontIds relies on this when it
      // writes ids back.
      fonts_.push_back({font.name, font.properties, -1});
    }
    classifier_ = std::move(classifier);
  }
  if (dict_mgr != nullptr) {
    legacy_dict_ = std::make_shared<Dict>(&unicharset_);
    FillDictConfig(&params_, language_data_path_prefix_, &legacy_dict_->config());
    // The outcome does not affect the return value, so a language counts as loaded whatever the
    // dictionary finds.
    legacy_dict_->Load(lang_, dict_mgr);
  }
  return true;
}

// Gives equal font names the same id across engines. With fonts A, B in the primary and B, C in a
// sub-language, the table becomes A, B, C and the sub-language's fonts get 1 and 2. The table is
// rebuilt from empty, so repeated calls do not pile up entries.
void Vellacore::UnifyFontIds() {
  font_table_.clear();
  auto index_of = [this](const std::string& name) {
    auto found = std::find(font_table_.begin(), font_table_.end(), name);
    if (found != font_table_.end()) return static_cast<int>(found - font_table_.begin());
    font_table_.push_back(name);
    return static_cast<int>(font_table_.size()) - 1;
  };
  auto unify = [&index_of](Vellacore* engine) {
    for (size_t id = 0; id < engine->fonts_.size(); ++id) {
      FontRecord& font = engine->fonts_[id];
      font.universal_id = index_of(font.name);
      // An engine without the legacy classifier has nothing to write back to; the size test keeps
      // the index inside the classifier's table.
      if (engine->classifier_ != nullptr &&
          static_cast<int>(id) < engine->classifier_->fonts().size()) {
        engine->classifier_->mutable_fonts()->at(static_cast<int>(id)).universal_id =
            font.universal_id;
      }
    }
  };
  // The primary goes first, so its fonts take the lowest ids.
  unify(this);
  for (const auto& sub : sub_langs_) unify(sub.get());
}

// Engines without a legacy classifier, such as LSTM-only ones, are passed over, while their
// sub-languages are still visited.
void Vellacore::ResetAdaptation() {
  if (classifier_ != nullptr) classifier_->ResetAdaptiveClassifier();
  for (const auto& sub : sub_langs_) sub->ResetAdaptation();
}

}  // namespace vellacore
