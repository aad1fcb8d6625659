// Tests of the file-system helpers: whole files, existence, the listing.
#include "ccutil/fileio.h"
#include "common/test_helpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>


namespace vellacore {
namespace {

TEST(FileIoTest, WholeFilesRoundTripAndEmptyOrMissingFail) {
  TempDir dir;
  // The NUL and the newline make the comparison fail if either helper stops at a terminator or
  // translates line ends.
  std::vector<char> data = {'a', '\0', 'b', '\n'};
  ASSERT_TRUE(WriteWholeFile(data, dir.File("data.bin")));
  std::vector<char> back;
  ASSERT_TRUE(ReadWholeFile(dir.File("data.bin"), &back));
  EXPECT_EQ(back, data);
  EXPECT_TRUE(FileExists(dir.File("data.bin")));
  EXPECT_FALSE(DirectoryExists(dir.File("data.bin")));
  EXPECT_TRUE(DirectoryExists(dir.path()));

  // Writing no bytes succeeds, but reading the empty file back reports failure. back still holds
  // the four bytes read above, so the check that it is empty shows that this failing read clears
  // it.
  ASSERT_TRUE(WriteWholeFile(std::string(), dir.File("empty")));
  EXPECT_FALSE(ReadWholeFile(dir.File("empty"), &back));
  EXPECT_TRUE(back.empty());
  EXPECT_FALSE(ReadWholeFile(dir.File("missing"), &back));
  EXPECT_FALSE(ReadWholeFile(dir.path(), &back));  // a folder is not a file
  EXPECT_FALSE(WriteWholeFile(data, dir.File("no/such/folder/file")));
  EXPECT_FALSE(FileExists(dir.File("missing")));
  EXPECT_FALSE(FileExists(""));
}

TEST(FileIoTest, ListingSkipsHiddenEntriesAndSurvivesLinkLoops) {
  TempDir dir;
  const std::string root = dir.File("data");
  ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((root + "/script").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((root + "/.hidden").c_str(), 0755), 0);
  // x.traineddata has a visible name, so it stays out of the listing only if the whole .hidden
  // folder is skipped.
  for (const char* name :
       {"eng.traineddata", ".secret", "script/Latin.traineddata", ".hidden/x.traineddata"}) {
    ASSERT_TRUE(WriteWholeFile(std::string("x"), root + "/" + name));
  }
  // The target is relative to script, so up leads back to root; following it blindly would give
  // script/up/script/up and so on.
  ASSERT_EQ(symlink("..", (root + "/script/up").c_str()), 0);  // a loop
  ASSERT_EQ(symlink("nowhere", (root + "/dangling").c_str()), 0);
  ASSERT_EQ(symlink("eng.traineddata", (root + "/alias.traineddata").c_str()), 0);
  std::vector<std::string> files;
  ASSERT_TRUE(ListFilesRecursive(root, &files));
  // Paths are relative to root and compared in order. The link to a file appears under its own
  // name, the dangling one not at all.
  EXPECT_EQ(files, (std::vector<std::string>{"alias.traineddata", "eng.traineddata",
                                             "script/Latin.traineddata"}));
  EXPECT_FALSE(ListFilesRecursive(dir.File("missing"), &files));
  EXPECT_FALSE(ListFilesRecursive(root + "/eng.traineddata", &files));
}

TEST(FileIoTest, ExecutableDirectoryHoldsThisTest) {
  std::string folder = ExecutableDirectory();
  // Stops the test here on an empty string, for which back() below would be undefined.
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(DirectoryExists(folder));
  EXPECT_NE(folder.back(), '/');
}

}  // namespace
}  // namespace vellacore
