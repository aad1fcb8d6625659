// Command-line scanning, help texts and version information of the vellacore program.
//
// Notes:
//  (1) Help and version texts go to standard output; scan errors go where each message belongs
//      (standard output for a mode out of range, standard error or tprintf otherwise).
//  (2) The version lines for processor features follow a fixed order, not detection order.
#include "cli/commandline.h"

#include <allheaders.h>
#include <vellacore/vellconfig.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "ccutil/params.h"
#include "ccutil/tprintf.h"
#include "kernels/simddetect.h"

namespace vellacore {

namespace {

// Scans the program's arguments into settings, prints help and version texts, and reports progress
// over multi-page input. ParseCommandLine answers help and version options at once, but only
// records most other choices; variables are queued as name and value pairs, and the scan stops at
// the first configuration name. AddProgressReport asks DocumentPageCount for the length of the
// input and, unless that is one page, hangs a ProgressRenderer at the end of the renderer chain,
// where it prints a line after each page.
constexpr const char kVersion[] = VELLACORE_VERSION_STR;

// The rows cover modes 0 to 13 and should stay in step with kPageSegModeCount, which is the limit
// --psm is checked against. There is no newline at the end because puts adds one.
const char kPsmTable[] =
    "Page segmentation modes:\n"
    "  0    Orientation and script detection (OSD) only.\n"
    "  1    Automatic page segmentation with OSD.\n"
    "  2    Automatic page segmentation, but no OSD, or OCR. (not implemented)\n"
    "  3    Fully automatic page segmentation, but no OSD. (Default)\n"
    "  4    Assume a single column of text of variable sizes.\n"
    "  5    Assume a single uniform block of vertically aligned text.\n"
    "  6    Assume a single uniform block of text.\n"
    "  7    Treat the image as a single text line.\n"
    "  8    Treat the image as a single word.\n"
    "  9    Treat the image as a single word in a circle.\n"
    " 10    Treat the image as a single character.\n"
    " 11    Sparse text. Find as much text as possible in no particular order.\n"
    " 12    Sparse text with OSD.\n"
    " 13    Raw line. Treat the image as a single text line,\n"
    "       bypassing hacks that are Vellacore-specific.";

// Rows 0 to 3 belong with kEngineModeCount, the limit for --oem.
const char kOemTable[] =
    "OCR Engine modes:\n"
    "  0    Legacy engine only.\n"
    "  1    Neural nets LSTM engine only.\n"
    "  2    Legacy + LSTM engines.\n"
    "  3    Default, based on what is available.";

// Trailing configuration names choose the outputs; the format list is the configs folder.
const char kOutputsNote[] =
    "Outputs: the configfile names after the options choose the output files, e.g.\n"
    "  %s page.png out pdf hocr tsv   writes out.pdf, out.hocr and out.tsv.\n"
    "  Formats: txt (the default) hocr alto page tsv pdf box lstmbox wordstrbox unlv\n"
    "  overlay viewer; quiet keeps diagnostics and progress off the terminal.\n"
    "  TSV output is tab-separated without quoting; tabs and newlines in recognised text\n"
    "  become spaces.\n";

// Pairs a level name as typed by the user with the number stored in the log_level parameter.
struct LogLevelName {
  const char* name;
  int32_t value;
};

// The numbers rise with severity, and ALL and OFF take the two ends of the int32 range, so every
// other level lies between them.
const LogLevelName kLogLevels[] = {
    {"ALL", INT32_MIN}, {"TRACE", 5000},  {"DEBUG", 10000}, {"INFO", 20000},
    {"WARN", 30000},    {"ERROR", 40000}, {"FATAL", 50000}, {"OFF", INT32_MAX},
};

// Largest --threads value (velledit_parallelize); the recognition passes cap it as well.
constexpr int kMaxThreadsOption = 256;

// Range check shared by --psm and --oem; prints the message and returns false when outside.
bool ModeInRange(const char* label, int value, int count) {
  // Valid values run from 0 to count - 1, so a count of 14 accepts 13, refuses 14 and prints
  // "0-13" in the message.
  if (value >= 0 && value < count) return true;
  printf("Invalid %s value, please enter a number between 0-%d\n", label, count - 1);
  return false;
}

// atoi without its undefined behaviour on overflow: out-of-range numbers clamp to the int range.
int TextToInt(const char* text) {
  // Text that does not start with a number gives 0, and anything after the digits is ignored, so
  // "300dpi" gives 300. strtol itself saturates at the range of long; the tests below then narrow
  // that to int.
  const long value = strtol(text, nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int>(value);
}

}  // namespace

// The match is exact and case-sensitive: "INFO" is found, "info" is not. On failure value is left
// unchanged.
bool ParseLogLevel(const char* name, int32_t* value) {
  for (const LogLevelName& level : kLogLevels) {
    if (strcmp(name, level.name) == 0) {
      *value = level.value;
      return true;
    }
  }
  return false;
}

void PrintMinimalHelp(const char* program) {
  printf(
      "Usage:\n"
      "  %s --help | --help-extra | --version\n"
      "  %s --list-langs\n"
      "  %s imagename outputbase [options...] [configfile...]\n"
      "\n"
      "OCR options:\n"
      "  -l LANG[+LANG]        Specify language(s) used for OCR.\n"
      "NOTE: These options must occur before any configfile.\n"
      "\n",
      program, program, program);
  // The note is itself the format string. It takes the program name for its single %s, and a
  // literal percent sign added to it would have to be doubled.
  printf(kOutputsNote, program);
  printf(
      "\n"
      "Single options:\n"
      "  --help                Show this help message.\n"
      "  --help-extra          Show extra help for advanced users.\n"
      "  --version             Show version information.\n"
      "  --list-langs          List available languages for vellacore engine.\n");
}

void PrintPsmHelp() { puts(kPsmTable); }

void PrintOemHelp() { puts(kOemTable); }

void PrintExtraHelp(const char* program) {
  // The text has five %s, one per usage line, and the program name is passed five times. A usage
  // line added or removed needs the same change in the argument list.
  printf(
      "Usage:\n"
      "  %s --help | --help-extra | --help-psm | --help-oem | --version\n"
      "  %s --list-langs [--velldata-dir PATH]\n"
      "  %s --print-fonts-table [options...] [configfile...]\n"
      "  %s --print-parameters [options...] [configfile...]\n"
      "  %s imagename|imagelist|stdin outputbase|stdout [options...] [configfile...]\n"
      "\n"
      "OCR options:\n"
      "  --velldata-dir PATH   Specify the location of velldata path.\n"
      "  --user-words PATH     Specify the location of user words file.\n"
      "  --user-patterns PATH  Specify the location of user patterns file.\n"
      "  --dpi VALUE           Specify DPI for input image.\n"
      "  --loglevel LEVEL      Specify logging level. LEVEL can be\n"
      "                        ALL, TRACE, DEBUG, INFO, WARN, ERROR, FATAL or OFF.\n"
      "  -l LANG[+LANG]        Specify language(s) used for OCR.\n"
      "  -c VAR=VALUE          Set value for config variables.\n"
      "                        Multiple -c arguments are allowed.\n"
      "  --psm NUM             Specify page segmentation mode.\n"
      "  --oem NUM             Specify OCR Engine mode.\n"
      "  --threads N           Recognise the lines of a page with N threads.\n"
      "NOTE: These options must occur before any configfile.\n"
      "\n",
      program, program, program, program, program);
  PrintPsmHelp();
  printf("\n");
  PrintOemHelp();
  printf(
      "\n"
      "Single options:\n"
      "  -h, --help            Show minimal help message.\n"
      "  --help-extra          Show extra help for advanced users.\n"
      "  --help-psm            Show page segmentation modes.\n"
      "  --help-oem            Show OCR Engine modes.\n"
      "  -v, --version         Show version information.\n"
      "  --list-langs          List available languages for vellacore engine.\n"
      "  --print-fonts-table   Print vellacore fonts table.\n"
      "  --print-parameters    Print vellacore parameters.\n"
      "\n"
      "Configuration files (give their names after the output base):\n"
      "  txt tsv hocr alto page pdf unlv box lstmbox wordstrbox overlay viewer\n"
      "                        output formats\n"
      "  boxesfromboxes        apply IMAGE.box (character boxes) and write them again\n"
      "  boxesfromwordboxes    apply IMAGE.box (word boxes) and write character boxes\n"
      "  linetrain             write OUTPUTBASE.lstmf, the lines of IMAGE.box for vell_train\n"
      "  boxtrain ambigstrain  legacy-classifier training (needs the legacy classifier)\n"
      "  quiet                 no diagnostics or progress reports on standard error\n"
      "TSV output is tab-separated without quoting; tabs and newlines in recognised text\n"
      "become spaces.\n");
  printf("\n");
}

void PrintVersionInfo() {
  printf("vellacore %s\n", kVersion);
  // Leptonica hands over an allocated string that the caller must release with lept_free. The null
  // test matters because printing a null pointer through %s is undefined.
  char* library_version = getLeptonicaVersion();
  printf(" %s\n", library_version != nullptr ? library_version : "");
  lept_free(library_version);
  char* codec_versions = getImagelibVersions();
  printf("  %s\n", codec_versions != nullptr ? codec_versions : "");
  lept_free(codec_versions);
  const CpuFeatures& features = SIMDDetect::Features();
  if (features.avx512bw) puts(" Found AVX512BW");
  if (features.avx512f) puts(" Found AVX512F");
  if (features.avx512vnni) puts(" Found AVX512VNNI");
  if (features.avx2) puts(" Found AVX2");
  if (features.avx) puts(" Found AVX");
  if (features.fma) puts(" Found FMA");
  if (features.sse4_1) puts(" Found SSE4.1");
}

// Settings must come in with its defaults set, because only options that are present change it. On
// false, exit_status has been set to 1 and a message printed; on true it is left untouched.
bool ParseCommandLine(int argc, char** argv, CommandLineSettings* settings, int* exit_status) {
  const char* program = argv[0];
  int i = 1;
  // Until the output base is known, every argument is scanned. After that only arguments starting
  // with a dash are, so options may still follow the output base and the first plain word ends the
  // scan.
  while (i < argc && (settings->output_base == nullptr || argv[i][0] == '-')) {
    const char* arg = argv[i];
    // Options that take a value match only when another argument follows, so argv[++i] below stays
    // within the arguments.
    const bool has_value = i + 1 < argc;
    // This test comes before all the option tests: the argument right after the image is the
    // output base even if it starts with a dash. Options therefore go before the image or after
    // the output base.
    if (settings->image != nullptr && settings->output_base == nullptr) {
      settings->output_base = arg;
    } else if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
      PrintMinimalHelp(program);
      // Scanning goes on after a help text, so "--help --version" prints both. The flag is what
      // tells the caller that no recognition is wanted.
      settings->no_ocr = true;
    } else if (strcmp(arg, "--help-extra") == 0) {
      PrintExtraHelp(program);
      settings->no_ocr = true;
    } else if (strcmp(arg, "--help-psm") == 0) {
      PrintPsmHelp();
      settings->no_ocr = true;
    } else if (strcmp(arg, "--help-oem") == 0) {
      PrintOemHelp();
      settings->no_ocr = true;
    } else if (strcmp(arg, "-v") == 0 || strcmp(arg, "--version") == 0) {
      PrintVersionInfo();
      settings->no_ocr = true;
    } else if (strcmp(arg, "-l") == 0 && has_value) {
      settings->language = argv[++i];
    } else if (strcmp(arg, "--velldata-dir") == 0 && has_value) {
      settings->data_path = argv[++i];
    } else if (strcmp(arg, "--dpi") == 0 && has_value) {
      settings->dpi = TextToInt(argv[++i]);
    } else if (strcmp(arg, "--loglevel") == 0 && has_value) {
      const char* name = argv[++i];
      int32_t level = 0;
      if (!ParseLogLevel(name, &level)) {
        tprintf("Error, unsupported --loglevel %s\n", name);
        *exit_status = 1;
        return false;
      }
      // Set at once on the parameter itself, unlike the variables below, which are queued in
      // settings. If no such parameter exists, the level is dropped silently.
      IntParameter* log_level = FindIntParameter("log_level", nullptr);
      if (log_level != nullptr) log_level->set_value(level);
    } else if (strcmp(arg, "--user-words") == 0 && has_value) {
      // Names and values are parallel lists matched by position, so each name needs exactly one
      // value pushed with it.
      settings->variable_names.emplace_back("user_words_file");
      settings->variable_values.emplace_back(argv[++i]);
    } else if (strcmp(arg, "--user-patterns") == 0 && has_value) {
      settings->variable_names.emplace_back("user_patterns_file");
      settings->variable_values.emplace_back(argv[++i]);
    } else if (strcmp(arg, "--list-langs") == 0) {
      // Only recorded, not carried out here, so a --velldata-dir given later on the command line
      // can still be taken into account.
      settings->list_langs = true;
      settings->no_ocr = true;
    } else if (strcmp(arg, "--psm") == 0 && has_value) {
      const int mode = TextToInt(argv[++i]);
      // Checked before it is stored, so page_seg_mode never receives a value from here outside the
      // known modes.
      if (!ModeInRange("PSM", mode, kPageSegModeCount)) {
        *exit_status = 1;
        return false;
      }
      settings->page_seg_mode = mode;
    } else if (strcmp(arg, "--oem") == 0 && has_value) {
      const int mode = TextToInt(argv[++i]);
      if (!ModeInRange("OEM", mode, kEngineModeCount)) {
        *exit_status = 1;
        return false;
      }
      settings->engine_mode = mode;
    } else if (strcmp(arg, "--threads") == 0 && has_value) {
      const char* count = argv[++i];
      char* end = nullptr;
      const long threads = strtol(count, &end, 10);
      // Stricter than TextToInt: the whole text must be a number. Empty text leaves end at count,
      // "4x" leaves end at the x, and a number too large for long saturates far above the limit,
      // so all three are refused.
      if (end == count || *end != '\0' || threads < 0 || threads > kMaxThreadsOption) {
        fprintf(stderr, "Invalid --threads value %s, please enter a number between 0-%d\n", count,
                kMaxThreadsOption);
        *exit_status = 1;
        return false;
      }
      settings->variable_names.emplace_back("velledit_parallelize");
      // Rebuilt from the parsed number rather than copied from the argument, so "+8" or "08" is
      // passed on as "8".
      settings->variable_values.emplace_back(std::to_string(threads));
    } else if (strcmp(arg, "--print-parameters") == 0) {
      settings->print_parameters = true;
      settings->no_ocr = true;
    } else if (strcmp(arg, "--print-fonts-table") == 0) {
      settings->print_fonts_table = true;
      settings->no_ocr = true;
    } else if (strcmp(arg, "-c") == 0 && has_value) {
      // Stepping over the value keeps it from being taken for the image: in "-c a=1 page.png out"
      // the image is page.png.
      ++i;  // applied after initialisation
    } else if (settings->image == nullptr) {
      settings->image = arg;
    } else {
      // With the image and output base both known, only an argument starting with a dash can get
      // here, including a value option that is last on the line and so lacks its value.
      fprintf(stderr, "Error, unknown command line argument '%s'\n", arg);
      *exit_status = 1;
      return false;
    }
    ++i;
  }
  // Index of the first configuration name, or argc if there is none. For "vellacore page.png out
  // --psm 6 pdf" it is 5, the position of pdf.
  settings->first_config_index = i;
  return true;
}

// ---- Progress ----

int DocumentPageCount(const char* input) {
  // Returns 0 when the number of pages cannot be told. Standard input falls under this because it
  // cannot be examined here without using up the data.
  if (input == nullptr || strcmp(input, "-") == 0 || strcmp(input, "stdin") == 0) return 0;
  l_int32 format = IFF_UNKNOWN;
  // A failed lookup is treated as an unknown format, which leads to the image-list branch below
  // instead of an error.
  if (findFileFormat(input, &format) != 0) format = IFF_UNKNOWN;
  // Leptonica numbers its TIFF formats in one run except for IFF_TIFF_JPEG, which was given a
  // value outside it and needs its own test.
  if ((format >= IFF_TIFF && format <= IFF_TIFF_ZIP) || format == IFF_TIFF_JPEG) {
    FILE* fp = fopen(input, "rb");
    if (fp == nullptr) return 0;
    l_int32 count = 0;
    const bool ok = tiffGetCount(fp, &count) == 0;
    fclose(fp);
    // A failed or empty count becomes 0, so the report goes on without a total.
    return ok && count > 0 ? count : 0;
  }
  // Any other recognised image format counts as one page, for which AddProgressReport adds no
  // report.
  if (format != IFF_UNKNOWN) return 1;
  // A list of images: one name per non-empty line.
  std::ifstream list(input, std::ios::binary);
  if (!list) return 0;
  int count = 0;
  for (std::string line; std::getline(list, line);) {
    // Lines holding only blanks, tabs or a carriage return are not counted. The carriage return
    // matters because the file is opened in binary mode, where lines with Windows endings keep it.
    if (line.find_first_not_of(" \t\r") != std::string::npos) ++count;
  }
  return count;
}

ProgressRenderer::ProgressRenderer(int total_pages)
    : VellResultRenderer("-", "progress"), total_pages_(total_pages) {}

bool ProgressRenderer::OnStartDocument() {
  // Count and clock restart with each document, so the rate covers only the current one.
  pages_done_ = 0;
  // A steady clock cannot jump when the system time is changed, so the elapsed time never turns
  // negative.
  start_ = std::chrono::steady_clock::now();
  return true;
}

bool ProgressRenderer::OnAddPage(VellBaseAPI* api) {
  (void)api;
  ++pages_done_;
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // The rate is the average since the document started, not the speed of the last page: 3 pages in
  // 1.5 seconds give 2.00. The test avoids a division by zero when the clock has not yet advanced.
  const double rate = elapsed > 0 ? pages_done_ / elapsed : 0.0;
  char line[128];
  // A total of 0 means the length is unknown, so "page 3" is printed instead of "page 3 of 10".
  if (total_pages_ > 0) {
    snprintf(line, sizeof(line), "page %d of %d, %.1f s, %.2f pages/s\n", pages_done_,
             total_pages_, elapsed, rate);
  } else {
    snprintf(line, sizeof(line), "page %d, %.1f s, %.2f pages/s\n", pages_done_, elapsed, rate);
  }
  tprintf("%s", line);
  return true;
}

void AddProgressReport(VellResultRenderer* head, const char* input, int selected_page) {
  // Nothing is added when there is no renderer chain to join or when a single page, numbered from
  // 0, was selected.
  if (head == nullptr || selected_page >= 0) return;
  const int pages = DocumentPageCount(input);
  // Only exactly one page suppresses the report; an unknown length of 0 still gets one, without
  // the total.
  if (pages == 1) return;
  VellResultRenderer* last = head;
  while (last->GetNext() != nullptr) last = last->GetNext();
  // Joined after the last renderer, so the existing chain keeps its order and its head.
  last->Insert(new ProgressRenderer(pages));
}

}  // namespace vellacore
