// Tests of the parameter objects, registries, configuration text, the parameter table and
// tprintf's log file. Each test registers its own parameters in a local registry (standing in
// for an engine registry) or uses a real EngineParams, and restores any global it changes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <locale>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ccutil/engineparams.h"
#include "ccutil/globalparams.h"
#include "ccutil/params.h"
#include "ccutil/serialis.h"
#include "ccutil/tprintf.h"
#include "common/test_helpers.h"

namespace vellacore {
namespace {

// Checks how named parameters are registered, set from text, held back by constraints, read from
// configuration text, printed as a table and used to redirect log messages. Tests with a registry
// of their own push text through SetParameter, or through ApplyConfig and a temporary file, then
// compare the parameter objects and the captured messages. The global registry, the global C++
// locale and `debug_file` belong to the whole process, so a change to them must be undone before
// the next test. Registries are declared before the parameters that register in them, which makes
// the parameters go first at the end of a test.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  // A file that cannot be opened yields an empty string here and no error, so a test that needs
  // content has to check for it.
  text << in.rdbuf();
  return text.str();
}

// Applies configuration text through a file, capturing what tprintf wrote to stderr.
bool ApplyConfig(TempDir* dir, const std::string& text, SetParamConstraint constraint,
                 ParamRegistry* engine, std::string* messages) {
  std::string path = dir->Write("config", text);
  // The capture spans just the read, so `messages` holds what this one call wrote. gtest allows
  // one capture of stderr at a time: a caller must not have one open already.
  testing::internal::CaptureStderr();
  bool failed = read_params_file(path, constraint, engine);
  *messages = testing::internal::GetCapturedStderr();
  // True means failure, as in read_params_file, so a test of text that should be accepted expects
  // false.
  return failed;
}

// The starting values 7, true and 1.5 all differ from zero, so a parser that stored zero or false
// for unreadable text would be caught.
TEST(ParamsTest, ConfigValuesThatDoNotParseAreReportedAndKeepTheOldValue) {
  TempDir dir;
  ParamRegistry registry;
  IntParameter int_param("vc_bad_int", 7, "int", &registry);
  BoolParameter bool_param("vc_bad_bool", true, "bool", &registry);
  DoubleParameter double_param("vc_bad_double", 1.5, "double", &registry);
  std::string messages;
  ApplyConfig(&dir, "vc_bad_int many\nvc_bad_bool maybe\nvc_bad_double x2\n", CONSTRAINT_NONE,
              &registry, &messages);
  EXPECT_EQ(int_param.value(), 7);
  EXPECT_TRUE(bool_param.value());
  EXPECT_DOUBLE_EQ(double_param.value(), 1.5);
  for (const char* expected :
       {"Warning: 'many' is not a valid value for parameter vc_bad_int, which keeps 7\n",
        "Warning: 'maybe' is not a valid value for parameter vc_bad_bool, which keeps 1\n",
        "Warning: 'x2' is not a valid value for parameter vc_bad_double, which keeps 1.5\n"}) {
    // Each message is searched for separately, so their order is not checked. The kept bool is
    // printed as 1, not as a word.
    EXPECT_NE(messages.find(expected), std::string::npos) << messages;
  }
}

// Sends each text through SetParameter and reads it back with ParameterAsText, so both conversions
// are covered. An int takes its leading digits and stops, so "12abc" gives 12, and a number beyond
// 32 bits is held at the nearest limit, so 99999999999 gives 2147483647. A string keeps its blanks
// and tabs, including the last one.
TEST(ParamsTest, TextToValueRules) {
  ParamRegistry registry;
  IntParameter int_param("vc_test_int", 7, "int", &registry);
  BoolParameter bool_param("vc_test_bool", false, "bool", &registry);
  DoubleParameter double_param("vc_test_double", 1.5, "double", &registry);
  StringParameter string_param("vc_test_string", "start", "string", &registry);
  struct Case {
    const char* name;
    const char* text;
    const char* expected;  // ParameterAsText after setting from the default
  };
  // Doubles also stop at the first character that does not fit: "3,5" gives 3, because a comma is
  // no decimal point. They are printed with six significant digits, which turns 0.1234567 into
  // 0.123457.
  const Case cases[] = {
      {"vc_test_int", "12abc", "12"},
      {"vc_test_int", "abc", "7"},  // not a number: reported, the old value stays
      {"vc_test_int", "-5", "-5"},
      {"vc_test_int", "  42", "42"},
      {"vc_test_int", "-2147483648", "-2147483648"},
      {"vc_test_int", "-99999999999", "-2147483648"},
      {"vc_test_int", "99999999999", "2147483647"},
      {"vc_test_bool", "yes", "1"},
      {"vc_test_bool", "True", "1"},
      {"vc_test_bool", "1", "1"},
      {"vc_test_bool", "2", "0"},  // unrecognised first character: unchanged
      {"vc_test_double", "2.25", "2.25"},
      {"vc_test_double", "1e3", "1000"},
      {"vc_test_double", "3,5", "3"},
      {"vc_test_double", "abc", "1.5"},
      {"vc_test_double", "0.1234567", "0.123457"},
      {"vc_test_string", "a b\t c ", "a b\t c "},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.name) + " <- '" + test.text + "'");
    for (Parameter* param :
         std::vector<Parameter*>{&int_param, &bool_param, &double_param, &string_param}) {
      // Without the reset the rows would depend on each other: the row "abc" expects the default
      // 7, but would find the 12 left by "12abc".
      param->ResetToDefault();
    }
    // True even for the rows whose text does not parse: the result tells that a parameter of this
    // name was found, not that its value changed.
    EXPECT_TRUE(SetParameter(test.name, test.text, CONSTRAINT_NONE, &registry));
    std::string value;
    ASSERT_TRUE(ParameterAsText(test.name, &registry, &value));
    EXPECT_EQ(value, test.expected);
  }
  // A true bool goes false only on the false letters.
  const char* false_texts[] = {"0", "F", "N", "f", "no", "No"};
  for (const char* text : false_texts) {
    // Set again for each text; otherwise "0" would make it false and the remaining texts would
    // pass without having done anything.
    bool_param = true;
    SetParameter("vc_test_bool", text, CONSTRAINT_NONE, &registry);
    EXPECT_FALSE(bool_param) << text;
  }
  // Counterpart of the "2" row above, which started from false: an unrecognised first character
  // keeps either value and forces neither.
  bool_param = true;
  SetParameter("vc_test_bool", "x", CONSTRAINT_NONE, &registry);
  EXPECT_TRUE(bool_param);
}

// A name may be registered once for each kind of parameter, and a single call then sets them all:
// "5" becomes the number 5 in the int and the text "5" in the string.
TEST(ParamsTest, SetParameterSetsEveryKindOfTheNameAndEmptyOnlyStrings) {
  ParamRegistry registry;
  IntParameter as_int("vc_test_shared", 1, "int", &registry);
  StringParameter as_string("vc_test_shared", "old", "string", &registry);
  EXPECT_TRUE(SetParameter("vc_test_shared", "5", CONSTRAINT_NONE, &registry));
  EXPECT_EQ(as_int, 5);
  EXPECT_EQ(as_string, "5");
  // An empty value reaches the string only.
  EXPECT_TRUE(SetParameter("vc_test_shared", "", CONSTRAINT_NONE, &registry));
  // The call returned true because of the string alone; the int has no reading for empty text and
  // keeps the 5 from the call before.
  EXPECT_EQ(as_int, 5);
  EXPECT_TRUE(as_string.empty());
  // With no string of that name an empty value finds nothing.
  IntParameter lone_int("vc_test_lone", 3, "int", &registry);
  EXPECT_FALSE(SetParameter("vc_test_lone", "", CONSTRAINT_NONE, &registry));
  EXPECT_EQ(lone_int, 3);
  // Unknown names, including a different case, change nothing.
  EXPECT_FALSE(SetParameter("vc_test_missing", "1", CONSTRAINT_NONE, &registry));
  // The value 9 differs from the stored 3, so a lookup that ignored case would show up in
  // `lone_int`.
  EXPECT_FALSE(SetParameter("VC_test_lone", "9", CONSTRAINT_NONE, &registry));
  EXPECT_EQ(lone_int, 3);
  // ParameterAsText prefers the string over the int.
  as_string = "text";
  std::string value;
  ASSERT_TRUE(ParameterAsText("vc_test_shared", &registry, &value));
  EXPECT_EQ(value, "text");
  EXPECT_FALSE(ParameterAsText("vc_test_missing", &registry, &value));
}

// Sets four parameters under each constraint and checks which ones moved. The debug mark comes
// from the name, as "debug" and "display" in it are enough here, while init-only has to be asked
// for in the constructor.
TEST(ParamsTest, ConstraintsDecideWhatChanges) {
  ParamRegistry registry;
  IntParameter plain("vc_test_plain", 0, "", &registry);
  IntParameter debug("vc_test_debug_level", 0, "", &registry);
  IntParameter display("vc_test_display_x", 0, "", &registry);
  IntParameter init("vc_test_init", 0, "", &registry, kParamInitOnly);
  EXPECT_TRUE(debug.is_debug());
  EXPECT_TRUE(display.is_debug());
  EXPECT_FALSE(plain.is_debug());
  struct Case {
    SetParamConstraint constraint;
    bool plain, debug, display, init;  // which ones change
  };
  const Case cases[] = {
      {CONSTRAINT_NONE, true, true, true, true},
      {CONSTRAINT_DEBUG_ONLY, false, true, true, false},
      {CONSTRAINT_NON_DEBUG_ONLY, true, false, false, true},
      {CONSTRAINT_NON_INIT_ONLY, true, true, true, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.constraint);
    for (IntParameter* param : {&plain, &debug, &display, &init}) {
      *param = 0;
      // Found whether or not the constraint lets it change.
      EXPECT_TRUE(SetParameter(param->name_str(), "4", test.constraint, &registry));
    }
    // Comparing two booleans checks both directions: a true in the row demands the new value 4,
    // and a false demands that the parameter is still 0.
    EXPECT_EQ(plain == 4, test.plain);
    EXPECT_EQ(debug == 4, test.debug);
    EXPECT_EQ(display == 4, test.display);
    EXPECT_EQ(init == 4, test.init);
  }
}

// Within one registry every kind of a name is set, but across registries the first match ends the
// search: the 9 goes to the global int, and the engine's int of the same name keeps its 2.
TEST(ParamsTest, GlobalRegistryIsSearchedFirst) {
  ParamRegistry engine;
  IntParameter global_one("vc_test_twice", 1, "global", GlobalParams());
  IntParameter engine_one("vc_test_twice", 2, "engine", &engine);
  EXPECT_TRUE(SetParameter("vc_test_twice", "9", CONSTRAINT_NONE, &engine));
  EXPECT_EQ(global_one, 9);
  EXPECT_EQ(engine_one, 2);
  EXPECT_EQ(FindIntParameter("vc_test_twice", &engine), &global_one);
  // A null engine registry is allowed and leaves just the global one to search.
  EXPECT_EQ(FindIntParameter("vc_test_twice", nullptr), &global_one);
}

// The unique_ptrs let the test choose when each object dies, so that both orders, parameter first
// and registry first, are run.
TEST(ParamsTest, ParametersLeaveTheirRegistryWhenDestroyed) {
  ParamRegistry registry;
  auto first = std::make_unique<DoubleParameter>("vc_test_a", 1.0, "", &registry);
  DoubleParameter second("vc_test_b", 2.0, "", &registry);
  ASSERT_EQ(registry.double_params().size(), 2u);
  first.reset();
  ASSERT_EQ(registry.double_params().size(), 1u);
  // Checking the address, and not just the size, shows that the entry removed was the one
  // destroyed and not simply the last in the list.
  EXPECT_EQ(registry.double_params()[0], &second);
  EXPECT_FALSE(SetParameter("vc_test_a", "3", CONSTRAINT_NONE, &registry));
  // A registry that goes first leaves its parameters usable and their destruction safe.
  auto early = std::make_unique<ParamRegistry>();
  auto survivor = std::make_unique<BoolParameter>("vc_test_c", true, "", early.get());
  early.reset();
  EXPECT_TRUE(*survivor);
  // Destroyed here, with its registry already gone. The parameter's destructor must not reach for
  // that registry, or it would touch freed memory.
  survivor.reset();
}

// Two engines can hold different values under the same names, as each EngineParams registers in
// the registry passed to it. Setting the mode to 7 in the first leaves the second at its default
// of 6.
TEST(ParamsTest, EngineRegistriesAreIndependent) {
  ParamRegistry first_registry;
  ParamRegistry second_registry;
  EngineParams first(&first_registry);
  EngineParams second(&second_registry);
  EXPECT_TRUE(SetParameter("velledit_pageseg_mode", "7", CONSTRAINT_NONE, &first_registry));
  EXPECT_EQ(first.velledit_pageseg_mode, 7);
  EXPECT_EQ(second.velledit_pageseg_mode, 6);
  // The registry hands out the address of the member itself, so a change made through the registry
  // is a change to the field that engine code reads.
  EXPECT_EQ(first_registry.FindInt("velledit_pageseg_mode"), &first.velledit_pageseg_mode);
  // Init-only: a caller after initialisation is told the name exists, and nothing changes.
  EXPECT_TRUE(
      SetParameter("velledit_ocr_engine_mode", "1", CONSTRAINT_NON_INIT_ONLY, &first_registry));
  EXPECT_EQ(first.velledit_ocr_engine_mode, 3);
  EXPECT_TRUE(SetParameter("velledit_ocr_engine_mode", "1", CONSTRAINT_NONE, &first_registry));
  EXPECT_EQ(first.velledit_ocr_engine_mode, 1);
}

// The answer is looked up by name. Holding text does not make a parameter a file writer, as
// `page_separator` shows, and an unknown name simply gives false.
TEST(ParamsTest, FileWritingParametersAreMarked) {
  ParamRegistry registry;
  EngineParams params(&registry);
  struct Case {
    const char* name;
    bool writes;
  };
  const Case cases[] = {
      {"debug_file", true},
      {"velledit_write_params_to_file", true},
      {"output_ambig_words_file", true},
      {"save_doc_words", true},
      {"classify_save_adapted_templates", true},
      {"velledit_create_hocr", false},
      {"page_separator", false},
      {"vc_test_unknown", false},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(IsFileWritingParameter(test.name, &registry), test.writes) << test.name;
  }
}

class ConfigTextTest : public testing::Test {
 protected:
  ParamRegistry registry_;
  // Registers its parameters in `registry_`, so it must stay declared after it: members are built
  // in the order of declaration and destroyed in reverse. gtest makes a new fixture for each test,
  // which gives every test the default values again.
  EngineParams params_{&registry_};
  TempDir dir_;
  std::string messages_;
};

// Feeds one text with every line form to the reader. Comments, empty lines and a lone "\r\n" are
// passed over, and a "\r" before the newline is not part of the value. A line that fails does not
// stop the reading: the last line still sets 11, though it has no newline.
TEST_F(ConfigTextTest, LinesSetParametersAndReportUnknownNames) {
  bool failed = ApplyConfig(&dir_,
                            "# comment line velledit_create_txt 1\n"
                            "\n"
                            "\r\n"
                            "velledit_create_hocr 1\r\n"
                            "velledit_char_whitelist \t  ab c  \n"
                            "page_separator\t\n"
                            "velledit_create_alto\n"
                            " velledit_create_tsv 1\n"
                            "Velledit_create_txt 1\n"
                            "velledit_pageseg_mode 11",  // last line without a newline
                            CONSTRAINT_NONE, &registry_, &messages_);
  EXPECT_TRUE(failed);
  EXPECT_TRUE(params_.velledit_create_hocr);
  // The value starts after the whole run of blanks and tabs behind the name, but blanks at its end
  // are kept.
  EXPECT_EQ(params_.velledit_char_whitelist, "ab c  ");
  EXPECT_TRUE(params_.page_separator.empty());
  // A name with no value acts like an empty value, which only a string can take.
  // `velledit_create_alto` is a bool, so it is reported as not found, whereas `page_separator`
  // above became empty.
  EXPECT_FALSE(params_.velledit_create_alto);
  EXPECT_FALSE(params_.velledit_create_tsv);
  EXPECT_FALSE(params_.velledit_create_txt);
  EXPECT_EQ(params_.velledit_pageseg_mode, 11);
  // The second message names nothing because that line starts with a blank, which makes the name
  // empty. Comparing the whole text also proves that the skipped lines were silent.
  EXPECT_EQ(messages_,
            "Warning: Parameter not found: velledit_create_alto\n"
            "Warning: Parameter not found: \n"
            "Warning: Parameter not found: Velledit_create_txt\n");
}

// A reader with a fixed line buffer would cut the 5000 characters and take the rest for another
// parameter's name. `bidi_debug` shows that the following line is still found.
TEST_F(ConfigTextTest, LongLinesAreReadWhole) {
  const std::string long_value(5000, 'x');
  bool failed = ApplyConfig(&dir_, "velledit_char_blacklist " + long_value + "\nbidi_debug 3\n",
                            CONSTRAINT_NONE, &registry_, &messages_);
  EXPECT_FALSE(failed);
  EXPECT_EQ(messages_, "");
  EXPECT_EQ(params_.velledit_char_blacklist, long_value);
  EXPECT_EQ(params_.bidi_debug, 3);
}

TEST_F(ConfigTextTest, ZeroByteInsideALineDoesNotMergeLines) {
  using namespace std::string_literals;
  // The `s` suffix builds the string with its full length; a plain literal would end at the zero
  // byte and the second line would never be written.
  const std::string text = "velledit_create_txt\0junk 1\nbidi_debug 2\n"s;
  bool failed = ApplyConfig(&dir_, text, CONSTRAINT_NONE, &registry_, &messages_);
  EXPECT_TRUE(failed);
  EXPECT_FALSE(params_.velledit_create_txt);
  EXPECT_EQ(params_.bidi_debug, 2);
}

// The first two lines name init-only parameters, which keep 3 and true. They count as found, so
// they cause neither a message nor a failure, and the third line still takes effect.
TEST_F(ConfigTextTest, ConstraintAppliesToEveryLineWithoutMessages) {
  bool failed =
      ApplyConfig(&dir_, "velledit_ocr_engine_mode 1\nload_system_dawg 0\njpg_quality 50\n",
                  CONSTRAINT_NON_INIT_ONLY, &registry_, &messages_);
  EXPECT_FALSE(failed);
  EXPECT_EQ(messages_, "");
  EXPECT_EQ(params_.velledit_ocr_engine_mode, 3);
  EXPECT_TRUE(params_.load_system_dawg);
  EXPECT_EQ(params_.jpg_quality, 50);
}

TEST_F(ConfigTextTest, StreamAndFileFailures) {
  TFile stream;
  const std::string text = "velledit_create_pdf 1\nnot_a_parameter 1\n";
  ASSERT_TRUE(stream.OpenBuffer(text.data(), text.size()));
  testing::internal::CaptureStderr();
  // One unknown name makes the result true, although the line before it has been applied.
  EXPECT_TRUE(ReadParameterStream(CONSTRAINT_NONE, &stream, &registry_));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Warning: Parameter not found: not_a_parameter\n");
  EXPECT_TRUE(params_.velledit_create_pdf);

  // The folder belongs to this test alone, so the file cannot exist by chance.
  const std::string missing = dir_.path() + "/no_such_config";
  testing::internal::CaptureStderr();
  EXPECT_TRUE(read_params_file(missing, CONSTRAINT_NONE, &registry_));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "read_params_file: Can't open " + missing + "\n");

  // An empty configuration file sets nothing and is not a failure.
  EXPECT_FALSE(ApplyConfig(&dir_, "", CONSTRAINT_NONE, &registry_, &messages_));
  EXPECT_EQ(messages_, "");
}

// Expects `configs` to be searched first, then `vellconfigs`, and the bare name to come back when
// neither has the file. The folder is passed with and without a closing slash, and both must work.
TEST(ParamsTest, ResolveConfigPathSearchOrder) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir.path() + "/configs").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir.path() + "/vellconfigs").c_str(), 0700), 0);
  std::string in_configs = dir.Write("configs/both", "");
  dir.Write("vellconfigs/both", "");
  std::string in_vellconfigs = dir.Write("vellconfigs/only", "");
  // A directory where a file is expected is passed over.
  ASSERT_EQ(mkdir((dir.path() + "/configs/only").c_str(), 0700), 0);
  EXPECT_EQ(ResolveConfigPath(dir.path() + "/", "both"), in_configs);
  EXPECT_EQ(ResolveConfigPath(dir.path(), "only"), in_vellconfigs);
  EXPECT_EQ(ResolveConfigPath(dir.path() + "/", "neither"), "neither");
  // rmdir removes empty folders only, so the entries have to go before the two folders that hold
  // them.
  rmdir((dir.path() + "/configs/only").c_str());
  std::remove(in_configs.c_str());
  std::remove((dir.path() + "/vellconfigs/both").c_str());
  std::remove(in_vellconfigs.c_str());
  rmdir((dir.path() + "/configs").c_str());
  rmdir((dir.path() + "/vellconfigs").c_str());
}

// Makes ',' the decimal point of the global C++ locale, as a German user's locale would.
class CommaDecimal : public std::numpunct<char> {
 protected:
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // The string holds a character of value 3, meaning groups of three digits. A stream that
  // followed this locale would print 12345 as 12.345 and 0.5 as 0,5.
  std::string do_grouping() const override { return "\3"; }
};

TEST(ParamsTest, PrintParametersTableInClassicLocale) {
  ParamRegistry registry;
  // Registered as double, string, bool and ints, the reverse of the order by kind in the expected
  // table, so that order cannot come from registration. Within a kind, registration order counts:
  // `vc_test_i1` stands before `vc_test_i2`.
  DoubleParameter d("vc_test_d", 0.5, "a double", &registry);
  StringParameter s("vc_test_s", "text", "a string", &registry);
  BoolParameter b("vc_test_b", true, "a bool", &registry);
  IntParameter i1("vc_test_i1", 12345, "first int", &registry);
  IntParameter i2("vc_test_i2", -2, "second int", &registry);

  // The locale object owns the new facet and deletes it, so nothing is freed here. A locale
  // combined from a facet has no name, so the C library's locale, and with it printf, stays as it
  // was; C++ streams are what this affects.
  const std::locale saved =
      std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  TempDir dir;
  std::string with_engine_path = dir.File("with_engine");
  std::string global_only_path = dir.File("global_only");
  FILE* with_engine = fopen(with_engine_path.c_str(), "wb");
  FILE* global_only = fopen(global_only_path.c_str(), "wb");
  ASSERT_NE(with_engine, nullptr);
  ASSERT_NE(global_only, nullptr);
  PrintParameters(with_engine, &registry);
  PrintParameters(global_only, nullptr);
  // Numbers given as text parse the classic way too.
  EXPECT_TRUE(SetParameter("vc_test_d", "2.75", CONSTRAINT_NONE, &registry));
  std::locale::global(saved);
  // Closing writes out what stdio still holds in its buffer; both files must be closed before
  // ReadFile opens them.
  fclose(with_engine);
  fclose(global_only);
  EXPECT_EQ(d, 2.75);

  const std::string global_table = ReadFile(global_only_path);
  const std::string full_table = ReadFile(with_engine_path);
  ASSERT_FALSE(global_table.empty());
  // This also needs the parameters that other tests put in the global registry to be gone by now,
  // which their destructors see to.
  EXPECT_EQ(global_table.find("vc_test_"), std::string::npos);
  // The table with an engine registry must start with exactly the text printed for a null one, so
  // the remainder is the engine's part alone.
  ASSERT_EQ(full_table.substr(0, global_table.size()), global_table);
  EXPECT_EQ(full_table.substr(global_table.size()),
            "vc_test_i1\t12345\tfirst int\n"
            "vc_test_i2\t-2\tsecond int\n"
            "vc_test_b\t1\ta bool\n"
            "vc_test_s\ttext\ta string\n"
            "vc_test_d\t0.5\ta double\n");
  // The global part lists each global parameter once, as name, value and description.
  std::istringstream lines(global_table);
  std::string line;
  size_t count = 0;
  while (std::getline(lines, line)) {
    ++count;
    size_t first_tab = line.find('\t');
    ASSERT_NE(first_tab, std::string::npos) << line;
    ASSERT_NE(line.find('\t', first_tab + 1), std::string::npos) << line;
    EXPECT_NE(GlobalParams()->Find(line.substr(0, first_tab)), nullptr) << line;
  }
  const ParamRegistry& global = *GlobalParams();
  // A parameter left out or printed twice changes the count, and so would a newline inside a value
  // or description.
  EXPECT_EQ(count, global.int_params().size() + global.bool_params().size() +
                       global.string_params().size() + global.double_params().size());
}

// Restores `debug_file` (closing any log) however the test ends.
class TprintfTest : public testing::Test {
 protected:
  void TearDown() override {
    // The assignment alone closes nothing: the name is looked at when tprintf is called, hence the
    // empty message that follows.
    debug_file = "";
    tprintf("%s", "");  // lets tprintf notice the empty name and close its log
  }
};

TEST_F(TprintfTest, WritesToDebugFileUntilItIsCleared) {
  TempDir dir;
  const std::string log_path = dir.File("log.txt");
  const std::string other_path = dir.File("other.txt");
  debug_file = log_path;
  tprintf("value=%d %s\n", 42, "ok");
  // Long enough to show whether a message is cut to a small fixed buffer when it is formatted.
  const std::string long_text(3000, 'z');
  tprintf("%s", long_text.c_str());
  // A new name does not reopen the log.
  debug_file = other_path;
  tprintf("[%5.2f]", 1.5);
  // The log is still open at this point, so tprintf must have passed each message on to the file
  // and not left it in a buffer.
  EXPECT_EQ(ReadFile(log_path), "value=42 ok\n" + long_text + "[ 1.50]");
  FILE* other = fopen(other_path.c_str(), "rb");
  EXPECT_EQ(other, nullptr);
  if (other != nullptr) fclose(other);
  // Clearing the name sends messages back to standard error.
  debug_file = "";
  // The call that notices the empty name already writes its own message to standard error, so the
  // capture has to start before it.
  testing::internal::CaptureStderr();
  tprintf("to stderr %c", 'x');
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "to stderr x");
  EXPECT_EQ(ReadFile(log_path), "value=42 ok\n" + long_text + "[ 1.50]");
}

TEST_F(TprintfTest, UnopenableDebugFileFallsBackToStderr) {
  debug_file = "/nonexistent_dir_for_vc_test/log.txt";
  testing::internal::CaptureStderr();
  tprintf("message %d", 1);
  // The second message shows that a failed open does not lose later text. The exact comparison
  // also shows that no notice about the failure is mixed in.
  tprintf(" and %d", 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "message 1 and 2");
}

}  // namespace
}  // namespace vellacore
