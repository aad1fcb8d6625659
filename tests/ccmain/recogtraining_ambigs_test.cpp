// The ambiguity-training lines of one word: every path through its ratings matrix, the walk
// bounded for words with very many paths, and nothing for a text the character set lacks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ccmain/recogtraining.h"
#include "ccstruct/matrix.h"
#include "ccstruct/pageres.h"
#include "ccstruct/ratngs.h"
#include "ccutil/unicharset.h"

namespace vellacore {
namespace {

// A word of dimension cells whose diagonal cells hold the given characters (rating 1 each,
// certainty -1 times the position in the cell); cell (0, 1) holds "m" when join is set.
void MakeWord(const UnicharSet& charset, int dimension, const std::vector<std::string>& cell,
              bool join, WERD_RES* word) {
  word->uch_set = &charset;
  word->ratings = new MATRIX(dimension, 2);
  auto fill = [&](int col, int row, const std::vector<std::string>& texts) {
    auto* list = new BLOB_CHOICE_LIST;
    BLOB_CHOICE_IT it(list);
    for (size_t i = 0; i < texts.size(); ++i) {
      it.add_to_end(new BLOB_CHOICE(charset.id_of(texts[i].c_str()), 1.0f,
                                    -1.0f * static_cast<float>(i + 1), -1, 0, 0, 0, BCC_FAKE));
    }
    word->ratings->put(col, row, list);
  };
  for (int c = 0; c < dimension; ++c) fill(c, c, cell);
  if (join) fill(0, 1, {"m"});
}

std::vector<std::string> Lines(const WERD_RES& word, const std::string& text, bool* ok) {
  FILE* out = std::tmpfile();
  *ok = WriteAmbigPaths(word, text, out);
  std::rewind(out);
  std::vector<std::string> lines;
  char buffer[256];
  while (std::fgets(buffer, sizeof(buffer), out) != nullptr) lines.push_back(buffer);
  std::fclose(out);
  return lines;
}

class AmbigPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* text : {"r", "n", "m"}) charset_.insert_unichar(text);
  }
  UnicharSet charset_;
};

TEST_F(AmbigPathsTest, EveryPathIsOneLine) {
  WERD_RES word;
  MakeWord(charset_, 2, {"r", "n"}, true, &word);
  bool ok = false;
  const std::vector<std::string> lines = Lines(word, "rn", &ok);
  ASSERT_TRUE(ok);
  // Two two-character paths per choice pair, then the joined cell.
  const std::vector<std::string> expected = {
      "rr\trn\t2.0000\t-1.0000\n", "rn\trn\t2.0000\t-2.0000\n", "nr\trn\t2.0000\t-2.0000\n",
      "nn\trn\t2.0000\t-2.0000\n", "m\trn\t1.0000\t-1.0000\n"};
  EXPECT_EQ(lines, expected);
}

TEST_F(AmbigPathsTest, ManyPathsAreCutAtTheBound) {
  WERD_RES word;
  MakeWord(charset_, 12, {"r", "n", "m"}, false, &word);  // 3^12 paths
  bool ok = false;
  EXPECT_EQ(Lines(word, "rnrnrnrnrnrn", &ok).size(), static_cast<size_t>(kMaxAmbigPathsPerWord));
  EXPECT_TRUE(ok);
}

TEST_F(AmbigPathsTest, TextOutsideTheCharacterSetWritesNothing) {
  WERD_RES word;
  MakeWord(charset_, 2, {"r"}, false, &word);
  bool ok = true;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(Lines(word, "rq", &ok).empty());
  EXPECT_FALSE(ok);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Not outputting illegal unichar rq"),
            std::string::npos);
  WERD_RES unread;
  unread.uch_set = &charset_;
  EXPECT_TRUE(Lines(unread, "r", &ok).empty());
  EXPECT_FALSE(ok);
}

TEST(AmbigsOutputTest, TheOutputLiesBesideTheImage) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("ambigs_" + std::to_string(::getpid()) + ".v1");
  std::filesystem::create_directories(dir);
  // The file name's extension is replaced; a dot in the folder's name is not an extension.
  for (const char* image : {"page.png", "page"}) {
    FILE* output = OpenAmbigsOutput((dir / image).string());
    ASSERT_NE(output, nullptr) << image;
    std::fclose(output);
    EXPECT_TRUE(std::filesystem::exists(dir / "page.txt")) << image;
    std::filesystem::remove(dir / "page.txt");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.parent_path() /
                                       ("ambigs_" + std::to_string(::getpid()) + ".txt")));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vellacore
