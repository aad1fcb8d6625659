// Direct tests of the command-line scanner: which argument lands in which field, where the
// configuration files begin, and which arguments end the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ccutil/params.h"
#include "cli/commandline.h"

namespace vellacore {
namespace {

// The scanned arguments stay in `args`, which the settings point into; a ScanResult is filled
// in place and never moved.
struct ScanResult {
  std::vector<std::string> args;
  bool go_on = false;
  int status = -1;
  CommandLineSettings settings;
  std::vector<std::string> configs;
};

// Scans "vellacore" followed by `args`, with the printed texts captured and dropped.
void Scan(const std::vector<std::string>& args, ScanResult* result) {
  result->args = args;
  result->args.insert(result->args.begin(), "vellacore");
  std::vector<char*> argv;
  for (std::string& arg : result->args) argv.push_back(arg.data());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  result->go_on = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &result->settings,
                                   &result->status);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  for (size_t i = result->settings.first_config_index; i < result->args.size(); ++i) {
    result->configs.push_back(result->args[i]);
  }
}

std::string Text(const char* text) { return text != nullptr ? text : "(none)"; }

struct PlacementCase {
  std::vector<std::string> args;
  std::string image, output_base, language;
  std::vector<std::string> configs;
  int page_seg_mode;
  int engine_mode;
};

TEST(ScannerTest, PlacesArgumentsInTheirFields) {
  const PlacementCase cases[] = {
      {{"img", "out"}, "img", "out", "(none)", {}, 3, 3},
      // Right after the image name anything is the output base, even an option.
      {{"img", "-l", "eng", "out"}, "img", "-l", "(none)", {"eng", "out"}, 3, 3},
      // An unknown option before the image name is the image name.
      {{"-x", "out"}, "-x", "out", "(none)", {}, 3, 3},
      {{"-", "stdout"}, "-", "stdout", "(none)", {}, 3, 3},
      // Options after the output base count up to the first non-option.
      {{"img", "out", "-l", "deu", "--psm", "7", "conf1", "-l", "fra"},
       "img",
       "out",
       "deu",
       {"conf1", "-l", "fra"},
       7,
       3},
      {{"--psm", "abc", "img", "out"}, "img", "out", "(none)", {}, 0, 3},
      {{"-l", "eng+deu", "--oem", "1", "img", "out", "-c", "a=b", "hocr"},
       "img",
       "out",
       "eng+deu",
       {"hocr"},
       3,
       1},
      // An option without its value is an ordinary argument: here the image name.
      {{"--psm"}, "--psm", "(none)", "(none)", {}, 3, 3},
  };
  for (const PlacementCase& test : cases) {
    ScanResult result;
    Scan(test.args, &result);
    std::string joined;
    for (const std::string& arg : test.args) joined += arg + " ";
    SCOPED_TRACE(joined);
    ASSERT_TRUE(result.go_on);
    EXPECT_EQ(test.image, Text(result.settings.image));
    EXPECT_EQ(test.output_base, Text(result.settings.output_base));
    EXPECT_EQ(test.language, Text(result.settings.language));
    EXPECT_EQ(test.configs, result.configs);
    EXPECT_EQ(test.page_seg_mode, result.settings.page_seg_mode);
    EXPECT_EQ(test.engine_mode, result.settings.engine_mode);
  }
}

TEST(ScannerTest, CollectsValuesAndRequests) {
  ScanResult result;
  Scan({"--dpi", "300", "--user-words", "w.txt", "--velldata-dir", "/d", "--user-patterns", "p.txt",
        "--list-langs", "--print-parameters"},
       &result);
  ASSERT_TRUE(result.go_on);
  EXPECT_EQ(300, result.settings.dpi);
  EXPECT_EQ("/d", Text(result.settings.data_path));
  EXPECT_EQ((std::vector<std::string>{"user_words_file", "user_patterns_file"}),
            result.settings.variable_names);
  EXPECT_EQ((std::vector<std::string>{"w.txt", "p.txt"}), result.settings.variable_values);
  EXPECT_TRUE(result.settings.list_langs);
  EXPECT_TRUE(result.settings.print_parameters);
  EXPECT_FALSE(result.settings.print_fonts_table);
  EXPECT_TRUE(result.settings.no_ocr);
  EXPECT_EQ(nullptr, result.settings.image);
}

TEST(ScannerTest, ThreadsBecomeTheParallelizeVariable) {
  for (const char* count : {"0", "1", "4", "256"}) {
    ScanResult result;
    Scan({"--threads", count, "img", "out"}, &result);
    ASSERT_TRUE(result.go_on) << count;
    EXPECT_EQ(std::vector<std::string>{"velledit_parallelize"}, result.settings.variable_names);
    EXPECT_EQ(std::vector<std::string>{count}, result.settings.variable_values);
    EXPECT_EQ("img", Text(result.settings.image));
  }
}

TEST(ScannerTest, EndsTheProgramOnBadArguments) {
  const std::vector<std::vector<std::string>> cases = {
      {"--psm", "-1", "img", "out"},
      {"--psm", "14", "img", "out"},
      {"--psm", "99999999999", "img", "out"},
      {"--oem", "4", "img", "out"},
      {"--loglevel", "LOUD", "img", "out"},
      {"--threads", "-1", "img", "out"},
      {"--threads", "257", "img", "out"},
      {"--threads", "4x", "img", "out"},
      {"--threads", "", "img", "out"},
      {"img", "out", "-x"},
      {"img", "out", "--oem"},  // an option lacking its value after the output base
      {"img", "out", "-"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args[0] + " " + args[1] + " " + args[2]);
    ScanResult result;
    Scan(args, &result);
    EXPECT_FALSE(result.go_on);
    EXPECT_EQ(1, result.status);
  }
}

TEST(ScannerTest, LogLevelSetsTheGlobalParameter) {
  IntParameter* log_level = FindIntParameter("log_level", nullptr);
  ASSERT_NE(nullptr, log_level);
  const int32_t saved = log_level->value();
  const struct {
    const char* name;
    int32_t value;
  } levels[] = {{"ALL", INT32_MIN}, {"TRACE", 5000},  {"DEBUG", 10000}, {"INFO", 20000},
                {"WARN", 30000},    {"ERROR", 40000}, {"FATAL", 50000}, {"OFF", INT32_MAX}};
  for (const auto& level : levels) {
    SCOPED_TRACE(level.name);
    log_level->set_value(12345);
    ScanResult result;
    Scan({"--loglevel", level.name, "img", "out"}, &result);
    EXPECT_TRUE(result.go_on);
    EXPECT_EQ(level.value, log_level->value());
  }
  // Names are matched exactly.
  int32_t value = 0;
  EXPECT_FALSE(ParseLogLevel("debug", &value));
  log_level->set_value(saved);
}

}  // namespace
}  // namespace vellacore
