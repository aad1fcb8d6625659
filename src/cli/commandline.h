// Command-line scanning and the texts the program prints without running the engine.
//
//   CommandLineSettings   what the scan found (strings point into argv, except the variables)
//   ParseCommandLine      walks argv; tells the caller whether to go on or to end with a status
//   PrintMinimalHelp PrintExtraHelp PrintPsmHelp PrintOemHelp PrintVersionInfo
//   ParseLogLevel         the --loglevel names and their values
//   DocumentPageCount     pages of an input, for progress reports
//   ProgressRenderer      progress through a document of several pages, on the message printer
//
// Notes:
//  (1) Options are matched exactly and case-sensitively; one that takes a value is an option
//      only when another argument follows it.
//  (2) Everything from `first_config_index` to the end of argv is a configuration file name.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <vellacore/renderer.h>

namespace vellacore {

struct CommandLineSettings {
  const char* image = nullptr;
  const char* output_base = nullptr;
  const char* data_path = nullptr;
  const char* language = nullptr;
  int dpi = 0;
  int page_seg_mode = 3;  // PSM_AUTO; the engine's own default (6) is reconciled after init
  int engine_mode = 3;    // OEM_DEFAULT
  bool list_langs = false;
  bool print_parameters = false;
  bool print_fonts_table = false;
  bool no_ocr = false;
  std::vector<std::string> variable_names;
  std::vector<std::string> variable_values;
  int first_config_index = 0;
};

// Number of page segmentation modes and engine modes the options accept (0 .. count-1).
constexpr int kPageSegModeCount = 14;
constexpr int kEngineModeCount = 4;

// Scans argv from index 1, printing help and version texts as they are asked for. Returns true
// when the program goes on; false when it must end now with *exit_status (a bad option value or
// an unknown argument, whose message is already printed).
bool ParseCommandLine(int argc, char** argv, CommandLineSettings* settings, int* exit_status);

// The value of a --loglevel name (ALL, TRACE, ..., OFF); false for any other text.
bool ParseLogLevel(const char* name, int32_t* value);

void PrintMinimalHelp(const char* program);
void PrintExtraHelp(const char* program);
void PrintPsmHelp();
void PrintOemHelp();
void PrintVersionInfo();

// Pages the document loop will see in `input`: the pages of a multi-page image, the entries
// of a list of images, 1 for any other file; 0 when that cannot be known beforehand (standard
// input, an unreadable file).
int DocumentPageCount(const char* input);

// A member of the renderer chain that writes nothing but reports, after each page of a
// document of several pages, "page 12 of 50, 8.2 s, 1.46 pages/s" (without "of N" when the
// total is unknown) through the message printer: standard error, or the debug_file (so the
// quiet config silences it).
class ProgressRenderer : public VellResultRenderer {
 public:
  // total_pages: 0 when unknown.
  explicit ProgressRenderer(int total_pages);

 protected:
  bool OnStartDocument() override;
  bool OnAddPage(VellBaseAPI* api) override;
  bool OnFinishDocument() override { return true; }

 private:
  int total_pages_;
  int pages_done_ = 0;
  std::chrono::steady_clock::time_point start_;
};

// Appends a ProgressRenderer to the end of the chain headed by `head` unless the document has
// a single page (or just the one page selected by velledit_page_number).
void AddProgressReport(VellResultRenderer* head, const char* input, int selected_page);

}  // namespace vellacore
