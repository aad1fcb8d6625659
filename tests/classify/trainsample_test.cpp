// Box-training sample files: what is written reads back field for field, and damaged files are
// refused whole.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ccutil/fileio.h"
#include "ccutil/serialis.h"
#include "classify/trainsample.h"

namespace vellacore {
namespace {

// Builds one fixed pair of samples that both tests share: the first test saves it to disk, loads
// it into a fresh set and compares the fields, while the second serializes it to memory, damages
// copies of the bytes and loads each from a file. The first sample sets fields to distinct values
// so a swapped or skipped one shows, and the second leaves most at their defaults. A change to
// these values must be repeated in the expectations of the first test.
TrainingSampleSet TwoSamples() {
  TrainingSampleSet set;
  TrainingSample a;
  a.text = "é";
  a.font = "Arial_Bold";
  a.page = 2;
  a.box = TBOX(10, 20, 30, 45);
  a.cn = {0.25f, 0.5f, 0.125f, -0.75f};
  a.outline_length = 300;
  a.width = 40;
  a.bottom = 60;
  a.top = 200;
  a.features = {{1, 2, 3, 0}, {255, 0, 128, 0}};
  set.Add(a);
  TrainingSample b;
  b.text = "x";
  b.font = "UnknownFont";
  b.in_line = false;
  set.Add(b);  // no feature
  return set;
}

// The process id in the name keeps test processes running at the same time from overwriting each
// other's file.
std::string TempPath(const char* name) {
  return (std::filesystem::temp_directory_path() /
          (std::string("trainsample_test_") + std::to_string(::getpid()) + name))
      .string();
}

TEST(TrainSampleTest, SamplesReadBackAsWritten) {
  const TrainingSampleSet set = TwoSamples();
  const std::string path = TempPath(".tr");
  ASSERT_TRUE(set.SaveToFile(path));
  TrainingSampleSet read;
  ASSERT_TRUE(read.LoadFromFile(path));
  // The samples are in memory by now, so the file goes before the assertions below can end the
  // test early.
  std::filesystem::remove(path);
  ASSERT_EQ(read.size(), 2u);
  const TrainingSample& a = read.samples()[0];
  EXPECT_EQ(a.text, "é");
  EXPECT_EQ(a.font, "Arial_Bold");
  EXPECT_EQ(a.page, 2);
  EXPECT_EQ(a.box, TBOX(10, 20, 30, 45));
  EXPECT_TRUE(a.in_line);
  EXPECT_FLOAT_EQ(a.cn.y, 0.25f);
  EXPECT_FLOAT_EQ(a.cn.length, 0.5f);
  EXPECT_FLOAT_EQ(a.cn.ry, 0.125f);
  EXPECT_FLOAT_EQ(a.cn.rx, -0.75f);
  EXPECT_EQ(a.outline_length, 300);
  EXPECT_EQ(a.width, 40);
  EXPECT_EQ(a.bottom, 60);
  EXPECT_EQ(a.top, 200);
  ASSERT_EQ(a.features.size(), 2u);
  EXPECT_EQ(a.features[1].X, 255);
  EXPECT_EQ(a.features[1].Y, 0);
  EXPECT_EQ(a.features[1].Theta, 128);
  EXPECT_FALSE(read.samples()[1].in_line);
  EXPECT_TRUE(read.samples()[1].features.empty());
}

TEST(TrainSampleTest, DamagedFilesAreRefusedWhole) {
  std::vector<char> good;
  {
    TFile fp;
    fp.OpenWrite(&good);
    ASSERT_TRUE(TwoSamples().Serialize(&fp));
  }
  // Offsets: signature text 4 + 12 bytes, version at 16, count at 20, first sample at 24.
  struct Case {
    const char* what;
    std::vector<char> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"truncated in the last sample", {good.begin(), good.end() - 1}});
  cases.push_back({"truncated in a feature list", {good.begin(), good.begin() + 100}});
  std::vector<char> signature = good;
  signature[4] = 'X';
  cases.push_back({"another signature", signature});
  std::vector<char> version = good;
  version[16] = 9;
  cases.push_back({"another version", version});
  std::vector<char> count = good;
  // Read as little-endian, bytes ff ff ff 0f make 0x0fffffff, about 268 million samples, and stay
  // positive even as a signed number.
  count[20] = count[21] = count[22] = static_cast<char>(0xff);
  count[23] = 0x0f;
  cases.push_back({"a count beyond the data", count});
  const std::string path = TempPath("_damaged.tr");
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteWholeFile(c.bytes, path));
    // Starting with two samples makes the size check below meaningful: a failed load must also
    // drop what the set held before.
    TrainingSampleSet read = TwoSamples();
    EXPECT_FALSE(read.LoadFromFile(path)) << c.what;
    EXPECT_EQ(read.size(), 0u) << c.what;
  }
  std::filesystem::remove(path);
  TrainingSampleSet missing;
  // The path was removed just above, so this covers a file that does not exist.
  EXPECT_FALSE(missing.LoadFromFile(path));
}

}  // namespace
}  // namespace vellacore
