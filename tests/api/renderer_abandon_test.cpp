// Ending a failed document across a renderer chain: outputs with pages are finished, outputs
// without a page or cut off by a failed write are removed, standard output is only finished,
// a link written through is kept, and a finish walk goes on past an unhealthy renderer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <vellacore/renderer.h>

#include "render_support.h"

namespace vellacore {
namespace {

using render_support::ReadFile;
using render_support::ScratchDir;

// Writes "start|" (unless told to start quietly), "page|" and "end|"; its pages succeed unless
// told otherwise.
class MarkingRenderer : public VellResultRenderer {
 public:
  explicit MarkingRenderer(const std::string& base, bool pages_succeed = true,
                           bool quiet_start = false)
      : VellResultRenderer(base.c_str(), "out"),
        pages_succeed_(pages_succeed),
        quiet_start_(quiet_start) {}

 protected:
  bool OnStartDocument() override {
    if (!quiet_start_) WriteString("start|");
    return IsHealthy();
  }
  bool OnAddPage(VellBaseAPI*) override {
    if (!pages_succeed_) return false;
    WriteString("page|");
    return IsHealthy();
  }
  bool OnFinishDocument() override {
    WriteString("end|");
    return IsHealthy();
  }

 private:
  bool pages_succeed_;
  bool quiet_start_;
};

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

TEST(RendererAbandon, PagesKeepTheirFinishedFileOthersAreRemoved) {
  ScratchDir dir;
  MarkingRenderer head(dir.Path("kept"));
  head.Insert(new MarkingRenderer(dir.Path("failing"), /*pages_succeed=*/false));
  ASSERT_TRUE(head.StartDocument("t"));
  EXPECT_FALSE(head.AddPageImage(nullptr));
  head.AbandonDocument();
  EXPECT_EQ(ReadFile(dir.Path("kept.out")), "start|page|end|");
  EXPECT_FALSE(Exists(dir.Path("failing.out")));
  // Each document is ended once.
  EXPECT_FALSE(head.FinishDocument());
  EXPECT_EQ(ReadFile(dir.Path("kept.out")), "start|page|end|");
}

// A head whose output accepts the (quiet) start and refuses the first page, as a full disk
// would, followed by an ordinary renderer.
class FullDiskChain : public testing::Test {
 protected:
  void SetUp() override {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full on this system";
    ASSERT_EQ(symlink("/dev/full", dir_.Path("full.out").c_str()), 0);
    head_ = std::make_unique<MarkingRenderer>(dir_.Path("full"), true, /*quiet_start=*/true);
    head_->Insert(new MarkingRenderer(dir_.Path("after")));
    ASSERT_TRUE(head_->StartDocument("t"));
    EXPECT_FALSE(head_->AddPageImage(nullptr));
    ASSERT_FALSE(head_->IsHealthy());
  }

  ScratchDir dir_;
  std::unique_ptr<MarkingRenderer> head_;
};

TEST_F(FullDiskChain, FinishGoesOnPastTheUnhealthyRenderer) {
  EXPECT_FALSE(head_->FinishDocument());
  EXPECT_EQ(ReadFile(dir_.Path("after.out")), "start|page|end|");
}

// The link was written through, not created: it stays; the other outputs are ended.
TEST_F(FullDiskChain, AbandonKeepsTheLinkItDidNotCreateAndEndsTheOthers) {
  head_->AbandonDocument();
  struct stat info;
  EXPECT_EQ(0, lstat(dir_.Path("full.out").c_str(), &info));
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(ReadFile(dir_.Path("after.out")), "start|page|end|");
}

// Names in the folder, sorted.
std::vector<std::string> Listing(const ScratchDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path(""))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Until its document is finished an output lives under another name: an earlier file of its
// name keeps its contents (and mode) through a run that fails, and is replaced only by a
// complete document.
TEST(RendererAbandon, OutputTakesItsNameOnlyWhenComplete) {
  ScratchDir dir;
  const std::string path = dir.Path("doc.out");
  for (const char* ending : {"abandoned", "never started", "finished"}) {
    SCOPED_TRACE(ending);
    {
      std::ofstream(path) << "earlier";
      ASSERT_EQ(0, chmod(path.c_str(), 0640));
      MarkingRenderer renderer(dir.Path("doc"));
      if (std::string(ending) != "never started") {
        ASSERT_TRUE(renderer.StartDocument("t"));
        EXPECT_EQ("earlier", ReadFile(path));
      }
      if (std::string(ending) == "abandoned") renderer.AbandonDocument();
      if (std::string(ending) == "finished") {
        ASSERT_TRUE(renderer.AddPageImage(nullptr));
        ASSERT_TRUE(renderer.FinishDocument());
      }
    }
    EXPECT_EQ(std::string(ending) == "finished" ? "start|page|end|" : "earlier", ReadFile(path));
    struct stat info;
    ASSERT_EQ(0, stat(path.c_str(), &info));
    EXPECT_EQ(0640u, info.st_mode & 07777);
    EXPECT_EQ(std::vector<std::string>{"doc.out"}, Listing(dir));
  }
}

TEST_F(FullDiskChain, FailedWriteNamesTheFileAndTheReason) {
  MarkingRenderer full(dir_.Path("full"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(full.StartDocument("t"));
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, messages.find("Error, could not write " + dir_.Path("full.out") +
                                             ": No space left on device"))
      << messages;
}

TEST(RendererAbandon, StandardOutputIsOnlyFinished) {
  MarkingRenderer renderer("-", /*pages_succeed=*/false);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(renderer.StartDocument("t"));
  EXPECT_FALSE(renderer.AddPageImage(nullptr));
  renderer.AbandonDocument();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "start|end|");
}

}  // namespace
}  // namespace vellacore
