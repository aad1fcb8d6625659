// Command-line scanning and the texts the program prints without running the engine.
//
//   CommandLineSettings   what the scan found (strings point into argv, except the variables)
//   ParseCommandLine      walks argv; tells the caller whether to go on or to end with a status
//   PrintMinimalHelp PrintExtraHelp PrintPsmHelp PrintOemHelp PrintVersionInfo
//   ParseLogLevel         the --loglevel names and their values
//
// Notes:
//  (1) Options are matched exactly and case-sensitively; one that takes a value is an option
//      only when another argument follows it.
//  (2) Everything from `first_config_index` to the end of argv is a configuration file name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

}  // namespace vellacore
