// The vellacore program as a user runs it: help and version texts, each way a run can fail
// with its message, stream and exit status, and the option handling that needs an engine.
#include <gtest/gtest.h>
#include <vellacore/vellconfig.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/program_runner.h"

namespace vellacore {
namespace {

using testing_support::ProgramResult;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::ScratchDir;
using testing_support::WriteConfigOnlyLanguage;
using testing_support::WriteFile;

// An expected help text from testdata/cli with every "%s" replaced by the program path.
std::string ExpectedHelp(const std::string& name) {
  // Callers must check for an empty result. Without that check, a template that came back empty
  // would match a program that printed nothing.
  std::string text = ReadFile(std::string(VELLACORE_TEST_SOURCE_DIR) + "/testdata/cli/" + name);
  std::string result;
  for (size_t pos = 0; pos < text.size(); ++pos) {
    // compare clips its range at the end of the text, so a lone '%' as the last character is
    // tested as one character, differs from "%s" and is copied as it is.
    if (text.compare(pos, 2, "%s") == 0) {
      result += VELLACORE_CLI_PATH;
      // Steps over the 's'; the loop's own increment steps over the '%'. For "a%sb" the match is
      // at 1, pos becomes 2 here and 3 on the next round, so 'b' is copied next.
      ++pos;
    } else {
      result += text[pos];
    }
  }
  return result;
}

// The whole of standard output is compared, so a single changed space fails. Help goes to standard
// output and leaves standard error empty even in the rows that end with status 1.
TEST(ProgramTest, HelpTextsAreExact) {
  const struct {
    std::vector<std::string> args;
    const char* expected_file;
    // Tells help that was asked for (0) from the same text shown because the arguments were not
    // enough for a run (1).
    int status;
  } cases[] = {
      {{}, "minimal_help.txt", 1},
      {{"--help"}, "minimal_help.txt", 0},
      {{"-h"}, "minimal_help.txt", 0},
      {{"image.png"}, "minimal_help.txt", 1},  // no output base
      {{"--help-extra"}, "extra_help.txt", 0},
      {{"--help-psm"}, "psm_help.txt", 0},
      {{"--help-oem"}, "oem_help.txt", 0},
  };
  for (const auto& test : cases) {
    // The first row has no arguments, so args[0] may be read only after the empty check.
    SCOPED_TRACE(test.args.empty() ? "(no arguments)" : test.args[0]);
    const std::string expected = ExpectedHelp(test.expected_file);
    ASSERT_FALSE(expected.empty());
    ProgramResult result = RunProgram(test.args);
    EXPECT_EQ(test.status, result.status);
    EXPECT_EQ(expected, result.out);
    EXPECT_EQ("", result.err);
  }
}

TEST(ProgramTest, VersionListsLibraryAndFeaturesInFixedOrder) {
  for (const char* option : {"--version", "-v"}) {
    SCOPED_TRACE(option);
    ProgramResult result = RunProgram({option});
    EXPECT_EQ(0, result.status);
    std::vector<std::string> lines;
    std::istringstream stream(result.out);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    // Fatal on purpose: lines[0] to lines[2] are read next and must exist.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ("vellacore " VELLACORE_VERSION_STR, lines[0]);
    // A find result of 0 means the line starts with the text, so the library's version number
    // after it is left open.
    EXPECT_EQ(0u, lines[1].find(" leptonica-")) << lines[1];
    EXPECT_EQ(0u, lines[2].find("  ")) << lines[2];
    const std::vector<std::string> order = {
        " Found AVX512BW", " Found AVX512F", " Found AVX512VNNI", " Found AVX2",
        " Found AVX",      " Found FMA",     " Found SSE4.1"};
    // Checks that the remaining lines are a subsequence of the list, since which features appear
    // depends on the processor. With AVX2 then FMA, the search stops at 3, next becomes 4, the
    // search stops at 5 and next becomes 6. AVX after that would run to 7, the list size, and
    // fail. A repeated line fails in the same way, and no feature lines at all pass.
    size_t next = 0;
    for (size_t i = 3; i < lines.size(); ++i) {
      size_t at = next;
      while (at < order.size() && order[at] != lines[i]) ++at;
      ASSERT_LT(at, order.size()) << "unexpected or out-of-order line: " << lines[i];
      next = at + 1;
    }
  }
}

// Rows that end the program before any language data is needed.
TEST(ProgramTest, ScanFailuresGoToTheirStreamWithStatusOne) {
  // Both streams are compared whole in each row, so a message on the wrong stream fails twice. The
  // range errors for --psm and --oem belong on standard output, the others on standard error.
  const struct {
    std::vector<std::string> args;
    std::string out, err;
  } cases[] = {
      {{"--psm", "-1", "img", "out"},
       "Invalid PSM value, please enter a number between 0-13\n",
       ""},
      {{"--psm", "14", "img", "out"},
       "Invalid PSM value, please enter a number between 0-13\n",
       ""},
      {{"--oem", "4", "img", "out"}, "Invalid OEM value, please enter a number between 0-3\n", ""},
      {{"--loglevel", "LOUD", "img", "out"}, "", "Error, unsupported --loglevel LOUD\n"},
      {{"img", "out", "-x"}, "", "Error, unknown command line argument '-x'\n"},
      {{"img", "out", "--psm"}, "", "Error, unknown command line argument '--psm'\n"},
  };
  for (const auto& test : cases) {
    // Reads three arguments without a size check, so a new row needs at least three.
    SCOPED_TRACE(test.args[0] + " " + test.args[1] + " " + test.args[2]);
    ProgramResult result = RunProgram(test.args);
    EXPECT_EQ(1, result.status);
    EXPECT_EQ(test.out, result.out);
    EXPECT_EQ(test.err, result.err);
  }
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own scratch
// directory and a data directory with no language in it. Tests install what they need with
// WriteConfigOnlyLanguage. Inputs and outputs go beside the data directory, not into it, which
// keeps language listings and directory checks predictable.
class ProgramWithDataTest : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with an empty
    // scratch path.
    ASSERT_FALSE(dir_.path().empty());
    data_ = dir_.File("data");
    ASSERT_EQ(0, mkdir(data_.c_str(), 0700));
  }
  // Runs with the data directory given and standard options first.
  ProgramResult Run(std::vector<std::string> args, const RunOptions& options = RunOptions()) {
    // The data directory must come first: the argument right after the image name is taken as the
    // output base, and options after the first configuration name no longer count. args is a copy,
    // so a caller can extend its own vector and run again without a doubled option.
    args.insert(args.begin(), {"--velldata-dir", data_});
    return RunProgram(args, options);
  }
  ScratchDir dir_;
  std::string data_;
};

TEST_F(ProgramWithDataTest, NoLanguageDataFailsInitialisationClearly) {
  ProgramResult result = Run({dir_.File("page.png"), dir_.File("out")});
  EXPECT_EQ(1, result.status);
  EXPECT_NE(std::string::npos, result.err.find("No language data is installed")) << result.err;
  const std::string last_line = "Could not initialize vellacore.\n";
  // Without this guard a shorter text would make the subtraction below wrap around and substr
  // throw.
  ASSERT_GE(result.err.size(), last_line.size());
  EXPECT_EQ(last_line, result.err.substr(result.err.size() - last_line.size()));
}

TEST_F(ProgramWithDataTest, CommandLineVariables) {
  // Without '=' the program ends; an unknown name is reported and the run goes on.
  ProgramResult missing = Run({"img", "out", "-c", "document_title"});
  // No language is installed yet, so status 1 alone could also come from a failed initialisation;
  // the message below is what proves the cause.
  EXPECT_EQ(1, missing.status);
  EXPECT_NE(std::string::npos, missing.err.find("Missing = in configvar assignment\n"));

  ASSERT_TRUE(WriteConfigOnlyLanguage(data_, "eng"));
  const std::string long_value(400, 'v');  // longer than any fixed-size buffer would keep
  // Only the first '=' separates name from value, so "document_title=a=b" must give the value
  // "a=b". The user words option is expected to show up as the variable user_words_file.
  ProgramResult result = Run({"--print-parameters", "--user-words", "/some/words", "-c",
                              "document_title=a=b", "-c", "no_such_parameter=1", "-c",
                              "velledit_ocr_engine_mode=1", "-c", "page_separator=" + long_value});
  EXPECT_EQ(0, result.status) << result.err;
  EXPECT_EQ(0u, result.out.find("Vellacore parameters:\n"));
  EXPECT_NE(std::string::npos, result.out.find("\ndocument_title\ta=b\t")) << result.out;
  // The newline before the name and the tab after the value anchor both ends, so a value cut short
  // at any length would not match.
  EXPECT_NE(std::string::npos, result.out.find("\npage_separator\t" + long_value + "\t"));
  EXPECT_NE(std::string::npos, result.out.find("\nuser_words_file\t/some/words\t"));
  // Init-only: left unchanged, silently.
  EXPECT_EQ(std::string::npos, result.out.find("\nvelledit_ocr_engine_mode\t1\t"));
  EXPECT_EQ(std::string::npos, result.err.find("velledit_ocr_engine_mode"));
  EXPECT_NE(std::string::npos, result.err.find("Could not set option: no_such_parameter=1\n"));
}

TEST_F(ProgramWithDataTest, DotProductFromTheEnvironmentUnlessSetExplicitly) {
  // A configuration-only language loads no network, so only the driver can show the choice.
  ASSERT_TRUE(WriteConfigOnlyLanguage(data_, "eng"));
  RunOptions generic;
  generic.environment = {"DOTPRODUCT=generic"};
  ProgramResult from_env = Run({"--print-parameters"}, generic);
  EXPECT_EQ(0, from_env.status) << from_env.err;
  EXPECT_NE(std::string::npos, from_env.out.find("\ndotproduct\tgeneric\t")) << from_env.out;
  // The environment still asks for generic here, so its absence from the listing shows that -c
  // won. What is printed in its place is not checked.
  ProgramResult explicit_choice = Run({"--print-parameters", "-c", "dotproduct=sse"}, generic);
  EXPECT_EQ(0, explicit_choice.status) << explicit_choice.err;
  EXPECT_EQ(std::string::npos, explicit_choice.out.find("\ndotproduct\tgeneric\t"));
}

TEST_F(ProgramWithDataTest, FontTableHeader) {
  ASSERT_TRUE(WriteConfigOnlyLanguage(data_, "eng"));
  ProgramResult result = Run({"--print-fonts-table"});
  EXPECT_EQ(0, result.status) << result.err;
  EXPECT_EQ(0u, result.out.find("Vellacore fonts table:\n")) << result.out;
}

// --psm 0 loads the orientation language "osd" unless -l names another.
TEST_F(ProgramWithDataTest, OsdOnlyModeLoadsOsdLanguage) {
  // Only osd is installed and no -l is given, so getting past initialisation shows that osd was
  // the language chosen.
  ASSERT_TRUE(WriteConfigOnlyLanguage(data_, "osd"));
  const std::vector<std::string> page = {dir_.File("page.png"), dir_.File("out")};
  std::vector<std::string> args = {"--psm", "0", "--oem", "1"};
  args.insert(args.end(), page.begin(), page.end());
  ProgramResult loaded = Run(args);
  EXPECT_EQ(1, loaded.status);
  // Initialisation succeeded with osd; the LSTM-only engine then cannot do orientation.
  EXPECT_NE(std::string::npos,
            loaded.err.find("Error, OSD requires a model for the legacy engine\n"))
      << loaded.err;

  // deu has no data here, so initialisation must fail, which shows that -l replaced osd. The
  // warning must appear as well, although the run fails.
  args.insert(args.begin(), {"-l", "deu"});
  ProgramResult other = Run(args);
  EXPECT_EQ(1, other.status);
  EXPECT_NE(std::string::npos, other.err.find("Warning, detects only orientation with -l deu\n"));
  EXPECT_NE(std::string::npos, other.err.find("Could not initialize vellacore.\n"));
}

TEST_F(ProgramWithDataTest, ListsLanguagesAlsoInSubdirectories) {
  ProgramResult empty = Run({"--list-langs"});
  EXPECT_EQ(0, empty.status);
  // The data path was passed without a final slash, yet the listing shows one.
  EXPECT_EQ("List of available languages in \"" + data_ + "/\" (0):\n", empty.out);

  ASSERT_TRUE(WriteConfigOnlyLanguage(data_, "eng"));
  ASSERT_EQ(0, mkdir((data_ + "/script").c_str(), 0700));
  ASSERT_TRUE(WriteConfigOnlyLanguage(data_ + "/script", "Latin"));
  ProgramResult listed = Run({"--list-langs"});
  EXPECT_EQ(0, listed.status);
  // A language in a subdirectory is listed by its path relative to the data directory, and the
  // count of 2 includes it.
  EXPECT_EQ("List of available languages in \"" + data_ + "/\" (2):\neng\nscript/Latin\n",
            listed.out);
}

// A configuration file's velledit_pageseg_mode wins over --psm unless it is the engine default
// 6. OSD-only mode with an engine that has no legacy model is the observable outcome.
TEST_F(ProgramWithDataTest, ConfigFilePageSegModeAgainstPsmOption) {
  ASSERT_TRUE(WriteConfigOnlyLanguage(data_, "eng"));
  const std::string osd_error = "Error, OSD requires a model for the legacy engine\n";
  const struct {
    const char* config_mode;
    std::vector<std::string> options;
    bool expect_osd_only;
  } cases[] = {
      {"0", {}, true},                            // the file's 0 stays although --psm defaults to 3
      {"6", {"--psm", "0", "-l", "eng"}, true},   // 6 is replaced by --psm 0
      {"5", {"--psm", "0", "-l", "eng"}, false},  // 5 stays
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.config_mode);
    const std::string config = dir_.File(std::string("psm") + test.config_mode + ".cfg");
    WriteFile(config, std::string("velledit_pageseg_mode ") + test.config_mode + "\n");
    std::vector<std::string> args = {"--oem", "1"};
    args.insert(args.end(), test.options.begin(), test.options.end());
    // The configuration file has to follow the output base, and the options have to stand before
    // it, or they would be read as further configuration names.
    args.insert(args.end(), {dir_.File("page.png"), dir_.File("out"), config});
    ProgramResult result = Run(args);
    if (test.expect_osd_only) {
      EXPECT_EQ(1, result.status);
      EXPECT_NE(std::string::npos, result.err.find(osd_error)) << result.err;
    } else {
      // The status is not checked in this case: page.png is never written, so the run can fail for
      // a reason that has nothing to do with the mode.
      EXPECT_EQ(std::string::npos, result.err.find(osd_error)) << result.err;
    }
    // The warning follows from the command line's --psm 0 with -l, so it is expected even in the
    // row where the file's mode 5 wins.
    if (!test.options.empty()) {
      EXPECT_NE(std::string::npos,
                result.err.find("Warning, detects only orientation with -l eng\n"));
    }
  }
}

TEST_F(ProgramWithDataTest, UnusableRequestedOutputDoesNotFallBackToText) {
  ASSERT_TRUE(WriteConfigOnlyLanguage(data_, "eng"));
  // missing-dir is never created, so opening the hOCR file must fail.
  const std::string base = dir_.File("missing-dir/out");
  ProgramResult result = Run({dir_.File("page.png"), base, "-c", "velledit_create_hocr=1"});
  EXPECT_EQ(1, result.status);  // nothing could be written: not a success
  EXPECT_NE(std::string::npos, result.err.find("Error, could not create hOCR output file: " +
                                               base + ".hocr: No such file or directory"))
      << result.err;
  EXPECT_EQ(std::string::npos, result.err.find("TXT")) << result.err;
  EXPECT_EQ(std::string::npos, result.err.find("Error during processing")) << result.err;
}

// An output named like the input would truncate it before it is read: refused, input intact.
TEST_F(ProgramWithDataTest, OutputThatIsTheInputIsRefusedBeforeAnythingIsOpened) {
  ASSERT_TRUE(WriteConfigOnlyLanguage(data_, "eng"));
  const std::string contents = "page-one.png\npage-two.png\n";
  // Each output base plus the extension of a requested format gives the input's own name: base
  // "list" with the default text output gives list.txt. In the b.box row only one of two outputs
  // collides, and the whole run must still be refused.
  const struct {
    std::string input_file;  // created with `contents`
    std::vector<std::string> args;
    bool through_stdin;
  } cases[] = {
      {"list.txt", {dir_.File("list.txt"), dir_.File("list")}, false},
      {"page.xml", {dir_.File("page.xml"), dir_.File("page"), "-c", "velledit_create_alto=1"},
       false},
      {"scan.hocr", {dir_.File("scan.hocr"), dir_.File("scan"), "-c", "velledit_create_hocr=1"},
       false},
      {"s.txt", {"stdin", dir_.File("s")}, true},
      {"b.box",
       {dir_.File("b.box"), dir_.File("b"), "-c", "velledit_create_boxfile=1", "-c",
        "velledit_create_tsv=1"},
       false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.input_file);
    const std::string input = dir_.File(test.input_file);
    WriteFile(input, contents);
    RunOptions options;
    // The file name is then absent from the command line, so the clash has to be found from
    // standard input itself.
    if (test.through_stdin) options.stdin_path = input;
    ProgramResult result = Run(test.args, options);
    EXPECT_EQ(1, result.status);
    EXPECT_NE(std::string::npos, result.err.find("Error, the output " + input + " is the input"))
        << result.err;
    EXPECT_EQ(contents, ReadFile(input));
  }
  // The same input with an output base of its own is read (and fails on its missing pages).
  ProgramResult other = Run({dir_.File("list.txt"), dir_.File("elsewhere")});
  EXPECT_EQ(std::string::npos, other.err.find("is the input")) << other.err;
  EXPECT_EQ(contents, ReadFile(dir_.File("list.txt")));
  // Applying page.box and writing the boxes to the same page.box would empty it first.
  WriteFile(dir_.File("page.png"), contents);
  // Here the clash is with a second input: the image is page.png, but the boxes are read from
  // page.box, which is also the box output for base "page".
  WriteFile(dir_.File("page.box"), contents);
  ProgramResult boxes =
      Run({dir_.File("page.png"), dir_.File("page"), "-c", "velledit_resegment_from_boxes=1", "-c",
           "velledit_make_boxes_from_boxes=1", "-c", "velledit_create_boxfile=1"});
  EXPECT_EQ(1, boxes.status);
  EXPECT_NE(std::string::npos, boxes.err.find("is the input " + dir_.File("page.box")))
      << boxes.err;
  EXPECT_EQ(contents, ReadFile(dir_.File("page.box")));
}

// A run that fails before any page leaves no output that looks like a result, and a result of
// an earlier run under the same names stays as it was.
TEST_F(ProgramWithDataTest, RunFailingBeforeAnyPageLeavesNoOutputs) {
  ASSERT_TRUE(WriteConfigOnlyLanguage(data_, "eng"));
  const std::string earlier = dir_.File("out.txt");
  WriteFile(earlier, "earlier result\n");
  WriteFile(dir_.File("list.txt"), dir_.File("absent-page.png") + "\n");
  // Two ways to fail before a page: the image itself is absent, or a readable list names an absent
  // page.
  for (const std::string& input : {dir_.File("absent.png"), dir_.File("list.txt")}) {
    SCOPED_TRACE(input);
    ProgramResult result = Run({input, dir_.File("out"), "-c", "velledit_create_hocr=1", "-c",
                                "velledit_create_alto=1", "-c", "velledit_create_tsv=1", "-c",
                                "velledit_create_txt=1"});
    EXPECT_EQ(1, result.status);
    EXPECT_EQ("earlier result\n", ReadFile(earlier));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      left.push_back(entry.path().filename().string());
    }
    // directory_iterator gives entries in no fixed order, so they are sorted before the
    // comparison.
    std::sort(left.begin(), left.end());
    // Comparing the full set also catches leftovers under unexpected names. "data" comes from
    // SetUp. The second round expects the same set, so the first must have left nothing behind.
    EXPECT_EQ((std::vector<std::string>{"data", "list.txt", "out.txt"}), left);
  }
}

TEST_F(ProgramWithDataTest, LayoutOnlyModeWithUnreadableImage) {
  ASSERT_TRUE(WriteConfigOnlyLanguage(data_, "eng"));
  const std::string image = dir_.File("not-there.png");
  ProgramResult result = Run({"--psm", "2", image, dir_.File("out")});
  // Status 2 sets this failure apart from the status 1 that the other failing runs in these tests
  // end with.
  EXPECT_EQ(2, result.status);
  EXPECT_NE(std::string::npos,
            result.err.find("Leptonica can't process input file: " + image + "\n"))
      << result.err;
}

// In a training mode the loop runs without renderers, so its input failures show directly.
TEST_F(ProgramWithDataTest, DocumentInputFailuresEndWithProcessingError) {
  ASSERT_TRUE(WriteConfigOnlyLanguage(data_, "eng"));
  const std::string missing = dir_.File("absent.png");
  const struct {
    std::string input;
    std::string message;
  } cases[] = {
      {"https://example.org/page.png", "Error, this vellacore has no URL support\n"},
      {missing, "Error, cannot read input file " + missing + ": No such file or directory\n"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.input);
    ProgramResult result =
        Run({test.input, dir_.File("out"), "-c", "velledit_make_boxes_from_boxes=1"});
    EXPECT_EQ(1, result.status);
    // Both messages are required: the specific cause, and the general line that shows the failure
    // came from processing, not from initialisation.
    EXPECT_NE(std::string::npos, result.err.find(test.message)) << result.err;
    EXPECT_NE(std::string::npos, result.err.find("Error during processing.\n")) << result.err;
  }
}

}  // namespace
}  // namespace vellacore
