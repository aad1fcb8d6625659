// Parameters that no code reads. Every name of the parameter lists (src/ccutil/params_*.def)
// is looked for in the code under src/ (comments left out; names inside string literals count,
// since the facade and the driver look some up by name). The names found nowhere must be
// exactly those of src/ccutil/params_unread.txt: a parameter whose reader is removed, or one
// added without a reader, is reported here, and so is a listed one that code now reads (take
// it off the list).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kRoot = VELLACORE_TEST_SOURCE_DIR;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Identifiers of C++ source text outside comments, including those inside literals.
void CollectIdentifiers(const std::string& text, std::set<std::string>* identifiers) {
  enum { kCode, kLineComment, kBlockComment, kString, kChar } state = kCode;
  std::string word;
  auto flush = [&] {
    if (!word.empty() && !std::isdigit(static_cast<unsigned char>(word[0]))) {
      identifiers->insert(word);
    }
    word.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (state == kLineComment) {
      if (c == '\n') state = kCode;
      continue;
    }
    if (state == kBlockComment) {
      if (c == '*' && next == '/') {
        state = kCode;
        ++i;
      }
      continue;
    }
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      word += c;
      continue;
    }
    flush();
    if (state == kString || state == kChar) {
      if (c == '\\') {
        ++i;
      } else if ((state == kString && c == '"') || (state == kChar && c == '\'')) {
        state = kCode;
      }
      continue;
    }
    if (c == '/' && next == '/') {
      state = kLineComment;
    } else if (c == '/' && next == '*') {
      state = kBlockComment;
      ++i;
    } else if (c == '"') {
      state = kString;
    } else if (c == '\'') {
      state = kChar;
    }
  }
  flush();
}

TEST(UnreadParamsTest, CommentsDoNotCountAsReadersButLiteralsDo) {
  std::set<std::string> found;
  CollectIdentifiers("int a = b; // c\n/* d\n e */ f(\"g h\", 'i', \"\\\"j\"); 2k", &found);
  EXPECT_EQ((std::set<std::string>{"a", "b", "f", "g", "h", "i", "int", "j"}), found);
}

TEST(UnreadParamsTest, TheListOfUnreadParametersIsCurrent) {
  const std::filesystem::path ccutil = std::filesystem::path(kRoot) / "src" / "ccutil";
  std::vector<std::string> names;
  const std::regex entry(R"(^VELL_[A-Z]+_PARAM\((\w+),)");
  for (const char* list : {"params_global.def", "params_layout.def", "params_engine.def"}) {
    std::istringstream lines(ReadFile(ccutil / list));
    std::string line;
    std::smatch match;
    while (std::getline(lines, line)) {
      if (std::regex_search(line, match, entry)) names.push_back(match[1]);
    }
  }
  ASSERT_GT(names.size(), 500u);

  std::set<std::string> identifiers;
  for (const auto& file : std::filesystem::recursive_directory_iterator(kRoot + "/src")) {
    const std::string extension = file.path().extension().string();
    if (extension == ".cpp" || extension == ".h") {
      CollectIdentifiers(ReadFile(file.path()), &identifiers);
    }
  }
  std::set<std::string> unread;
  for (const std::string& name : names) {
    if (identifiers.count(name) == 0) unread.insert(name);
  }

  std::set<std::string> listed;
  std::istringstream lines(ReadFile(ccutil / "params_unread.txt"));
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line[0] != '#') listed.insert(line);
  }
  std::vector<std::string> newly_unread, now_read;
  std::set_difference(unread.begin(), unread.end(), listed.begin(), listed.end(),
                      std::back_inserter(newly_unread));
  std::set_difference(listed.begin(), listed.end(), unread.begin(), unread.end(),
                      std::back_inserter(now_read));
  std::string report;
  for (const std::string& name : newly_unread) report += "read by nothing, not listed: " + name + "\n";
  for (const std::string& name : now_read) report += "listed but read (or gone): " + name + "\n";
  EXPECT_TRUE(report.empty()) << report;
}

}  // namespace
