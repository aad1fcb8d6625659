// Engine initialisation pieces: data-directory resolution, language-string splitting and the
// language-code safety rule.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ccmain/vellacoreclass.h"
#include "ccmain/velledit.h"
#include "ccutil/fileio.h"
#include "common/test_helpers.h"

namespace vellacore {
namespace {

namespace fs = std::filesystem;

TEST(VelleditTest, SplitLanguageStringTable) {
  struct Case {
    const char* text;
    std::vector<std::string> to_load;
    std::vector<std::string> not_to_load;
  };
  const std::vector<Case> cases = {
      {"eng", {"eng"}, {}},
      {"eng+deu", {"eng", "deu"}, {}},
      {"eng+~deu", {"eng"}, {"deu"}},
      {"++eng+++deu++", {"eng", "deu"}, {}},
      {"eng+deu+eng+~fra+~fra", {"eng", "deu"}, {"fra"}},
      {"script/Latin+~script/Greek", {"script/Latin"}, {"script/Greek"}},
      {"", {}, {}},
      {"+", {}, {}},
      // Codes that leave the data directory are dropped; the rest still load.
      {"eng+../evil+/etc/passwd+a/../../b+~..", {"eng"}, {}},
  };
  Vellacore engine;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.text);
    std::vector<std::string> to_load, not_to_load;
    testing::internal::CaptureStderr();
    engine.SplitLanguageString(test.text, &to_load, &not_to_load);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(to_load, test.to_load);
    EXPECT_EQ(not_to_load, test.not_to_load);
  }
}

TEST(VelleditTest, LanguageCodeSafetyTable) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"eng", true},
      {"script/Latin", true},
      {"a..b", true},
      {"..eng", true},
      {"", true},
      {"..", false},
      {"../eng", false},
      {"script/../../x", false},
      {"script/..", false},
      {"/usr/share/x", false},
      {"\\server\\x", false},
      {"C:x", false},
      {"a\\..\\b", false},
  };
  for (const auto& [code, safe] : cases) EXPECT_EQ(LanguageCodeIsSafe(code), safe) << code;
}

class DataDirectoryTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    dir_ = temp_.path();
    const char* prefix = std::getenv("VELLDATA_PREFIX");
    if (prefix != nullptr) saved_prefix_ = prefix;
    had_prefix_ = prefix != nullptr;
    unsetenv("VELLDATA_PREFIX");
  }
  void TearDown() override {
    if (had_prefix_) setenv("VELLDATA_PREFIX", saved_prefix_.c_str(), 1);
  }
  TempDir temp_{"velldir"};
  std::string dir_;
  std::string saved_prefix_;
  bool had_prefix_ = false;
};

TEST_F(DataDirectoryTest, ExplicitPathPrefixVariableAndRememberedFolder) {
  Vellacore engine;
  const std::vector<std::pair<std::string, std::string>> explicit_paths = {
      {"abc", "abc/"}, {"abc/", "abc/"}, {"a\\", "a\\"}, {dir_, dir_ + "/"}};
  for (const auto& [path, expected] : explicit_paths) {
    engine.SetupDataDirectory(path, "base");
    EXPECT_EQ(engine.datadir(), expected);
    EXPECT_EQ(engine.imagebasename(), "base");
  }
  // The remembered folder exists, so an empty path keeps it.
  engine.SetupDataDirectory("", "");
  EXPECT_EQ(engine.datadir(), dir_ + "/");
  // The prefix variable wins over the remembered folder and is used as the folder itself.
  setenv("VELLDATA_PREFIX", "/some/prefix", 1);
  engine.SetupDataDirectory("", "");
  EXPECT_EQ(engine.datadir(), "/some/prefix/");
  unsetenv("VELLDATA_PREFIX");
}

TEST_F(DataDirectoryTest, WithoutAnythingElseTheProgramsFolderOrTheCurrentOne) {
  Vellacore engine;
  engine.SetupDataDirectory("", "");
  const std::string program = ProgramDataDirectory();
  EXPECT_EQ(engine.datadir(), program.empty() ? std::string("./") : program + "/");
  // A remembered folder that has disappeared is not kept.
  engine.SetupDataDirectory(dir_ + "/gone", "");
  engine.SetupDataDirectory("", "");
  EXPECT_NE(engine.datadir(), dir_ + "/gone/");
  // Built normally, the test program lives in the build's bin folder beside a velldata link,
  // which is then the folder found.
  const std::string bin = std::string(VELLACORE_TEST_BINARY_DIR) + "/bin";
  std::error_code error;
  if (fs::equivalent(ExecutableDirectory(), bin, error) && fs::is_directory(bin + "/velldata")) {
    ASSERT_FALSE(program.empty());
    EXPECT_TRUE(fs::equivalent(program, bin + "/velldata"));
  }
}

}  // namespace
}  // namespace vellacore
