// The vellacore program's steps: scan, initialise, apply -c settings, dispatch the list and
// print requests, reconcile the page segmentation mode, choose renderers, run the document loop.
//
// Notes:
//  (1) The facade lives on the stack of RunVellacore, so it is destroyed on every path; the
//      dictionary cache is created before it so that it outlives it.
//  (2) The command line's page segmentation mode (default 3) replaces the engine's only while
//      the engine still holds its own default (6): a configuration file or -c that set another
//      value wins.
#include "cli/driver.h"

#include <allheaders.h>
#include <vellacore/baseapi.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/apiaccess.h"
#include "api/processpages.h"
#include "ccmain/vellacoreclass.h"
#include "ccstruct/boxread.h"
#include "ccutil/parallelfor.h"
#include "ccutil/params.h"
#include "ccutil/tprintf.h"
#include "cli/commandline.h"
#include "dict/dawgcache.h"
#include "kernels/simddetect.h"

#include <vellacore/pageiterator.h>

namespace vellacore {

namespace {

// One row of the output table. ChooseRenderers reads `parameter` as a boolean and, when it is on,
// hands `kind` and `failure_message` to MakeRenderer. The message is used as a tprintf format with
// a single string argument, so a new row must keep exactly one %s.
struct RendererChoice {
  const char* parameter;
  RendererKind kind;
  const char* failure_message;  // one %s: why the output could not be made
};

const RendererChoice kRendererChoices[] = {
    {"velledit_create_hocr", RendererKind::kHOcr, "Error, could not create hOCR output file: %s\n"},
    {"velledit_create_alto", RendererKind::kAlto, "Error, could not create ALTO output file: %s\n"},
    {"velledit_create_page_xml", RendererKind::kPage,
     "Error, could not create PAGE output file: %s\n"},
    {"velledit_create_tsv", RendererKind::kTsv, "Error, could not create TSV output file: %s\n"},
    {"velledit_create_pdf", RendererKind::kPdf, "Error, could not create PDF output file: %s\n"},
    {"velledit_write_unlv", RendererKind::kUnlv, "Error, could not create UNLV output file: %s\n"},
    {"velledit_create_lstmbox", RendererKind::kLstmBox,
     "Error, could not create LSTM BOX output file: %s\n"},
    {"velledit_create_boxfile", RendererKind::kBoxText,
     "Error, could not create BOX output file: %s\n"},
    {"velledit_create_wordstrbox", RendererKind::kWordStrBox,
     "Error, could not create WordStr BOX output file: %s\n"},
    {"velledit_create_overlay", RendererKind::kOverlay,
     "Error, could not create overlay output file: %s\n"},
    {"velledit_create_viewer", RendererKind::kViewer,
     "Error, could not create viewer output file: %s\n"},
};
const char kTextFailureMessage[] = "Error, could not create TXT output file: %s\n";
const char kOsdFailureMessage[] = "Error, could not create OSD output file: %s\n";
const char kNotBuiltReason[] = "this output format is not available in this build";

// A failed lookup counts as off, because the value is used only when GetBoolParameter reports
// success.
bool BoolParameterOf(const VellBaseAPI& api, const char* name) {
  bool value = false;
  return api.GetBoolParameter(name, &value) && value;
}

// Creates one renderer and reports it with `failure_message` when it is missing or unhealthy.
std::unique_ptr<VellResultRenderer> MakeRenderer(RendererKind kind, const RendererOptions& options,
                                                 const char* failure_message) {
  errno = 0;
  std::unique_ptr<VellResultRenderer> renderer = CreateRenderer(kind, options);
  if (renderer == nullptr) {
    tprintf(failure_message, kNotBuiltReason);
    return nullptr;
  }
  if (!renderer->IsHealthy()) {
    const int error = errno;
    const std::string reason =
        renderer->OutputPath() + ": " +
        (error != 0 ? strerror(error) : "the output could not be opened");
    tprintf(failure_message, reason.c_str());
    return nullptr;
  }
  return renderer;
}

// Identity of an existing file: device and inode.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool exists = false;
};

FileIdentity IdentityOfPath(const std::string& path) {
  FileIdentity identity;
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    identity.exists = true;
  }
  return identity;
}

// The input's identity: the named file, or whatever standard input is redirected from.
FileIdentity IdentityOfInput(const char* input) {
  if (input == nullptr) return FileIdentity();
  if (strcmp(input, "stdin") == 0 || strcmp(input, "-") == 0) {
    FileIdentity identity;
    struct stat info;
    if (fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode)) {
      identity.device = info.st_dev;
      identity.inode = info.st_ino;
      identity.exists = true;
    }
    return identity;
  }
  return IdentityOfPath(input);
}

// The output kinds the parameters ask for, each with its failure message, in the order the
// command line considers them.
std::vector<std::pair<RendererKind, const char*>> RequestedRenderers(const VellBaseAPI& api,
                                                                     PageSegMode mode) {
  std::vector<std::pair<RendererKind, const char*>> kinds;
  if (mode == PSM_OSD_ONLY) {
    kinds.emplace_back(RendererKind::kOsd, kOsdFailureMessage);
    return kinds;
  }
  for (const RendererChoice& choice : kRendererChoices) {
    if (BoolParameterOf(api, choice.parameter)) {
      kinds.emplace_back(choice.kind, choice.failure_message);
    }
  }
  return kinds;
}

// --psm 2: layout only, orientation report, no renderer.
int RunLayoutOnly(VellBaseAPI* api, const char* image) {
  Pix* pix = ReadPageImage(image);
  if (pix == nullptr) {
    fprintf(stderr, "Leptonica can't process input file: %s\n", image != nullptr ? image : "");
    return 2;
  }
  api->SetImage(pix);
  // Stays 1 unless the analysis yields a layout, so a readable image without a layout ends with 1
  // and an unreadable one with 2.
  int status = 1;
  std::unique_ptr<PageIterator> layout(api->RunLayoutAnalysis());
  if (layout != nullptr) {
    Orientation orientation;
    WritingDirection direction;
    TextlineOrder order;
    float deskew_angle;
    layout->GetOrientation(&orientation, &direction, &order, &deskew_angle);
    tprintf("Orientation: %d\nWritingDirection: %d\nTextlineOrder: %d\nDeskew angle: %.4f\n",
            orientation, direction, order, deskew_angle);
    status = 0;
  }
  pixDestroy(&pix);
  return status;
}

// Making boxes from boxes is not among them: its result is the box output the renderers write.
bool TrainingModeRequested(const VellBaseAPI& api) {
  if (BoolParameterOf(api, "velledit_make_boxes_from_boxes")) return false;
  return BoolParameterOf(api, "velledit_ambigs_training") ||
         BoolParameterOf(api, "velledit_resegment_from_boxes") ||
         BoolParameterOf(api, "velledit_train_line_recognizer");
}

// The dot product follows `dotproduct`, which configuration files and -c may have changed.
void ReselectDotProduct() {
  // DOTPRODUCT shows in the parameter unless a configuration file or -c set it.
  SIMDDetect::SetDotProductParameterFromEnvironment();
  // The value is read, applied and then replaced by what ApplyDotProductSetting returns, so the
  // parameter table printed later shows that result and not necessarily the text that was set.
  StringParameter* dotproduct = FindStringParameter("dotproduct", nullptr);
  if (dotproduct == nullptr) return;
  dotproduct->set_value(SIMDDetect::ApplyDotProductSetting(dotproduct->value()));
}

// The thread count --threads asked for (the last one given), 1 when none.
int ThreadsAskedFor(const CommandLineSettings& settings) {
  int threads = 1;
  for (size_t i = 0; i < settings.variable_names.size() && i < settings.variable_values.size();
       ++i) {
    if (settings.variable_names[i] == "velledit_parallelize") {
      threads = RecognitionThreads(atoi(settings.variable_values[i].c_str()));
    }
  }
  return threads;
}

int RunWithFacade(int argc, char** argv, CommandLineSettings& settings, VellBaseAPI& api) {
  api.SetOutputBase(settings.output_base);
  // With threads to spare, the page is read and decoded while the language data loads.
  const int threads = ThreadsAskedFor(settings);
  if (threads > 1 && settings.image != nullptr && !settings.no_ocr &&
      strcmp(settings.image, "-") != 0 && strcmp(settings.image, "stdin") != 0 &&
      strstr(settings.image, "://") == nullptr) {
    ApiAccess::PrefetchPage(&api, settings.image, threads);
  }
  const int config_count = argc - settings.first_config_index;
  const bool init_failed =
      api.Initialize(settings.data_path, settings.language,
                     static_cast<EngineMode>(settings.engine_mode),
                     argv + settings.first_config_index, config_count, &settings.variable_names,
                     &settings.variable_values, false) != 0;

  if (!ApplyCommandLineVariables(argc, argv, &api)) return 1;
  ReselectDotProduct();

  if (settings.list_langs) {
    std::vector<std::string> languages;
    api.ListAvailableLanguages(&languages);
    printf("List of available languages in \"%s\" (%zu):\n", api.DataDirectory(), languages.size());
    for (const std::string& language : languages) printf("%s\n", language.c_str());
    api.Shutdown();
    return 0;
  }
  if (init_failed) {
    std::vector<std::string> languages;
    api.ListAvailableLanguages(&languages);
    if (languages.empty()) {
      tprintf("No language data is installed in \"%s\"\n", api.DataDirectory());
    }
    fprintf(stderr, "Could not initialize vellacore.\n");
    return 1;
  }
  if (settings.print_parameters) {
    printf("Vellacore parameters:\n");
    fflush(stdout);
    api.PrintParameterTable(stdout);
    api.Shutdown();
    return 0;
  }
  if (settings.print_fonts_table) {
    printf("Vellacore fonts table:\n");
    fflush(stdout);
    api.PrintFontTable(stdout);
    api.Shutdown();
    return 0;
  }

  const auto command_line_mode = static_cast<PageSegMode>(settings.page_seg_mode);
  if (api.GetSegmentationMode() == PSM_BLOCK) api.SetSegmentationMode(command_line_mode);
  if (settings.dpi != 0) {
    api.SetParameterValue("user_defined_dpi", std::to_string(settings.dpi).c_str());
  }
  if (command_line_mode == PSM_AUTO_ONLY) return RunLayoutOnly(&api, settings.image);

  const bool training = TrainingModeRequested(api);
  if (api.GetSegmentationMode() == PSM_OSD_ONLY && ApiAccess::Engine(api) != nullptr &&
      !ApiAccess::Engine(api)->AnyLegacyLang()) {
    fprintf(stderr, "Error, OSD requires a model for the legacy engine\n");
    return 1;
  }

  std::vector<std::unique_ptr<VellResultRenderer>> renderers;
  bool output_error = false;  // a requested output could not be opened
  if (training) {
    renderers.emplace_back(nullptr);  // the engine writes its training files itself
  } else if (settings.output_base != nullptr) {
    // Checked before any output is opened: opening truncates.
    if (OutputWouldReplaceInput(api, command_line_mode, settings.output_base, settings.image)) {
      return 1;
    }
    renderers = ChooseRenderers(&api, command_line_mode, settings.output_base, &output_error);
    if (output_error && renderers.empty()) return 1;  // nothing could be written
  }
  if (renderers.empty()) return 0;

  std::unique_ptr<VellResultRenderer> head = std::move(renderers[0]);
  for (size_t i = 1; i < renderers.size(); ++i) {
    if (head != nullptr) head->Insert(renderers[i].release());
  }
  int selected_page = -1;
  api.GetIntParameter("velledit_page_number", &selected_page);
  AddProgressReport(head.get(), settings.image, selected_page);
  if (!api.ProcessDocument(settings.image, nullptr, 0, head.get())) {
    fprintf(stderr, "Error during processing.\n");
    return 1;
  }
  return output_error ? 1 : 0;
}

}  // namespace

bool ApplyCommandLineVariables(int argc, char** argv, VellBaseAPI* api) {
  // The bound requires an argument after -c, so a -c at the very end is ignored.
  for (int j = 1; j + 1 < argc; ++j) {
    if (strcmp(argv[j], "-c") != 0) continue;
    // The increment consumes the assignment, so its text is not examined as an option itself.
    const std::string assignment = argv[++j];
    // The split is at the first '=', so the value may contain more of them: "a=b=c" sets a to
    // "b=c", and "a=" sets it to an empty text.
    const size_t equals = assignment.find('=');
    if (equals == std::string::npos) {
      fprintf(stderr, "Missing = in configvar assignment\n");
      // Assignments earlier in argv have already taken effect at this point; nothing is rolled
      // back.
      return false;
    }
    const std::string name = assignment.substr(0, equals);
    const std::string value = assignment.substr(equals + 1);
    if (!api->SetParameterValue(name.c_str(), value.c_str())) {
      fprintf(stderr, "Could not set option: %s=%s\n", name.c_str(), value.c_str());
    }
  }
  return true;
}

bool OutputWouldReplaceInput(const VellBaseAPI& api, PageSegMode mode, const char* output_base,
                             const char* input) {
  if (output_base == nullptr || strcmp(output_base, "-") == 0 ||
      strcmp(output_base, "stdout") == 0) {
    return false;
  }
  const FileIdentity input_identity = IdentityOfInput(input);
  if (!input_identity.exists) return false;
  // The box-reading modes read the box file beside the image, which a box output could truncate.
  const bool reads_boxes = BoolParameterOf(api, "velledit_resegment_from_boxes") ||
                           BoolParameterOf(api, "velledit_resegment_from_line_boxes");
  const std::string box_input = reads_boxes ? BoxPathFor(input) : std::string();
  const FileIdentity box_identity = reads_boxes ? IdentityOfPath(box_input) : FileIdentity();
  std::vector<RendererKind> kinds;
  for (const auto& requested : RequestedRenderers(api, mode)) kinds.push_back(requested.first);
  if (mode != PSM_OSD_ONLY) kinds.push_back(RendererKind::kText);  // possibly the default
  for (RendererKind kind : kinds) {
    for (const std::string& extension : RendererExtensions(kind)) {
      const std::string path = std::string(output_base) + "." + extension;
      const FileIdentity output = IdentityOfPath(path);
      if (output.exists && output.device == input_identity.device &&
          output.inode == input_identity.inode) {
        fprintf(stderr, "Error, the output %s is the input %s; choose another output base\n",
                path.c_str(), input);
        return true;
      }
      if (reads_boxes && output.exists && box_identity.exists &&
          output.device == box_identity.device && output.inode == box_identity.inode) {
        fprintf(stderr, "Error, the output %s is the input %s; choose another output base\n",
                path.c_str(), box_input.c_str());
        return true;
      }
    }
  }
  return false;
}

std::vector<std::unique_ptr<VellResultRenderer>> ChooseRenderers(VellBaseAPI* api, PageSegMode mode,
                                                                 const char* output_base,
                                                                 bool* error) {
  std::vector<std::unique_ptr<VellResultRenderer>> renderers;
  *error = false;
  RendererOptions options;
  options.output_base = output_base;
  options.font_info = BoolParameterOf(*api, "hocr_font_info");
  options.text_only = BoolParameterOf(*api, "textonly_pdf");
  options.data_dir = api->DataDirectory();
  for (const auto& requested : RequestedRenderers(*api, mode)) {
    // Standard output needs no switch to binary mode for PDF on this platform.
    if (requested.first == RendererKind::kUnlv) {
      api->SetParameterValue("unlv_tilde_crunching", "true");
    }
    auto renderer = MakeRenderer(requested.first, options, requested.second);
    if (renderer != nullptr) {
      renderers.push_back(std::move(renderer));
    } else {
      *error = true;
    }
  }
  if (mode == PSM_OSD_ONLY) return renderers;
  if (BoolParameterOf(*api, "velledit_create_txt") || (!*error && renderers.empty())) {
    auto renderer = MakeRenderer(RendererKind::kText, options, kTextFailureMessage);
    if (renderer != nullptr) {
      renderers.push_back(std::move(renderer));
    } else {
      *error = true;
    }
  }
  return renderers;
}

int RunVellacore(int argc, char** argv) {
  // Leptonica is limited to errors unless the user has set LEPT_MSG_SEVERITY; L_SEVERITY_EXTERNAL
  // tells it to take the level from that variable.
  if (getenv("LEPT_MSG_SEVERITY") == nullptr) {
    setMsgSeverity(L_SEVERITY_ERROR);
  } else {
    setMsgSeverity(L_SEVERITY_EXTERNAL);
  }
  if (argc < 2) {
    // argc can be 0, in which case argv[0] is null and a fixed program name is printed.
    PrintMinimalHelp(argc > 0 ? argv[0] : "vellacore");
    return 1;
  }
  CommandLineSettings settings;
  int status = 0;
  if (!ParseCommandLine(argc, argv, &settings, &status)) return status;

  // Orientation detection uses the "osd" data by default. Another language given with -l is kept,
  // with a warning.
  if (settings.page_seg_mode == PSM_OSD_ONLY) {
    if (settings.language != nullptr && strcmp(settings.language, "osd") != 0) {
      fprintf(stderr, "Warning, detects only orientation with -l %s\n", settings.language);
    } else {
      settings.language = "osd";
    }
  }
  const bool any_listing =
      settings.list_langs || settings.print_parameters || settings.print_fonts_table;
  if (settings.output_base == nullptr && !settings.no_ocr) {
    PrintMinimalHelp(argv[0]);
    return 1;
  }
  if (settings.image == nullptr && !any_listing) return 0;
  // English is the default for recognition only; a listing request leaves the language null. This
  // must come after the OSD step, which sees null as "not given".
  if (settings.language == nullptr && !any_listing) settings.language = "eng";

  SharedDawgCache();  // before the facade, so that it is destroyed after it
  VellBaseAPI api;
  return RunWithFacade(argc, argv, settings, api);
}

}  // namespace vellacore
