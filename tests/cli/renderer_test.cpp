// The renderer chain base: where the output goes, chain order after Insert, and how an
// unhealthy renderer stops the document walks.
#include <gtest/gtest.h>
#include <vellacore/renderer.h>

#include <string>
#include <vector>

#include "cli/program_runner.h"

namespace vellacore {
namespace {

using testing_support::ReadFile;
using testing_support::ScratchDir;

// Logs every handler call as "<name>:<event>" and writes one line per page to its output.
class LoggingRenderer : public VellResultRenderer {
 public:
  LoggingRenderer(const std::string& name, std::vector<std::string>* log,
                  const char* output_base = "-", bool page_result = true)
      : VellResultRenderer(output_base, "log"), name_(name), log_(log), page_result_(page_result) {}
  void Write(const char* text) { WriteString(text); }

 protected:
  bool OnStartDocument() override {
    log_->push_back(name_ + ":start:" + GetTitle());
    return VellResultRenderer::OnStartDocument();
  }
  bool OnAddPage(VellBaseAPI*) override {
    log_->push_back(name_ + ":page" + std::to_string(GetPageIndex()));
    return page_result_;
  }
  bool OnFinishDocument() override {
    log_->push_back(name_ + ":finish");
    return VellResultRenderer::OnFinishDocument();
  }

 private:
  std::string name_;
  std::vector<std::string>* log_;
  bool page_result_;
};

// The renderer names in chain order, as a document start walks them.
std::vector<std::string> ChainNames(VellResultRenderer* head, std::vector<std::string>* log) {
  log->clear();
  head->StartDocument("t");
  std::vector<std::string> names;
  for (const std::string& entry : *log) names.push_back(entry.substr(0, entry.find(':')));
  return names;
}

TEST(RendererChainTest, InsertPlacesRightAfterTheHead) {
  std::vector<std::string> log;
  LoggingRenderer head("head", &log);
  head.Insert(new LoggingRenderer("first", &log));
  head.Insert(new LoggingRenderer("second", &log));
  head.Insert(new LoggingRenderer("third", &log));
  head.Insert(nullptr);
  EXPECT_EQ((std::vector<std::string>{"head", "third", "second", "first"}),
            ChainNames(&head, &log));

  // An inserted chain keeps its order and the former rest follows its last renderer.
  auto* sub = new LoggingRenderer("sub1", &log);
  sub->Insert(new LoggingRenderer("sub2", &log));
  head.Insert(sub);
  EXPECT_EQ((std::vector<std::string>{"head", "sub1", "sub2", "third", "second", "first"}),
            ChainNames(&head, &log));
}

TEST(RendererChainTest, WalksCountPagesAndAndTheResults) {
  std::vector<std::string> log;
  LoggingRenderer head("a", &log);
  head.Insert(new LoggingRenderer("b", &log, "-", /*page_result=*/false));
  EXPECT_TRUE(head.StartDocument("Title"));
  EXPECT_EQ("Title", std::string(head.GetTitle()));
  EXPECT_EQ(-1, head.GetPageIndex());
  // b's page fails: the walk still reaches it, and the result is false.
  EXPECT_FALSE(head.AddPageImage(nullptr));
  EXPECT_FALSE(head.AddPageImage(nullptr));
  EXPECT_EQ(1, head.GetPageIndex());
  EXPECT_EQ(1, head.GetNext()->GetPageIndex());
  EXPECT_TRUE(head.FinishDocument());
  EXPECT_EQ((std::vector<std::string>{"a:start:Title", "b:start:Title", "a:page0", "b:page0",
                                      "a:page1", "b:page1", "a:finish", "b:finish"}),
            log);
  // A new document starts counting again.
  EXPECT_TRUE(head.StartDocument(nullptr));
  EXPECT_EQ(-1, head.GetNext()->GetPageIndex());
  EXPECT_EQ("", std::string(head.GetTitle()));
}

TEST(RendererChainTest, OutputFileNamesAndStandardOutput) {
  ScratchDir dir;
  std::vector<std::string> log;
  {
    LoggingRenderer to_file("f", &log, dir.File("out").c_str());
    EXPECT_TRUE(to_file.IsHealthy());
    EXPECT_STREQ("log", to_file.GetExtension());
    to_file.Write("page text");
  }
  EXPECT_EQ("page text", ReadFile(dir.File("out.log")));

  for (const char* base : {"-", "stdout"}) {
    SCOPED_TRACE(base);
    testing::internal::CaptureStdout();
    {
      LoggingRenderer to_stdout("s", &log, base);
      to_stdout.Write("on standard output");
    }
    EXPECT_EQ("on standard output", testing::internal::GetCapturedStdout());
  }
  EXPECT_FALSE(std::ifstream(dir.File("stdout.log")).good());
}

// The overwrite check relies on RendererExtensions naming every file a renderer may open.
TEST(RendererChainTest, EveryRendererWritesOneOfItsListedExtensions) {
  ScratchDir dir;
  const std::string base = dir.File("doc");
  RendererOptions options;
  options.output_base = base.c_str();
  std::vector<std::unique_ptr<VellResultRenderer>> open;  // kept open: box formats share a base
  for (RendererKind kind :
       {RendererKind::kHOcr, RendererKind::kAlto, RendererKind::kPage, RendererKind::kTsv,
        RendererKind::kPdf, RendererKind::kUnlv, RendererKind::kLstmBox, RendererKind::kBoxText,
        RendererKind::kWordStrBox, RendererKind::kText, RendererKind::kOsd,
        RendererKind::kOverlay, RendererKind::kViewer}) {
    std::unique_ptr<VellResultRenderer> renderer = CreateRenderer(kind, options);
    ASSERT_NE(nullptr, renderer);
    const std::vector<std::string> extensions = RendererExtensions(kind);
    bool listed = false;
    for (const std::string& extension : extensions) {
      listed = listed || renderer->OutputPath() == base + "." + extension;
    }
    EXPECT_TRUE(listed) << renderer->OutputPath();
    open.push_back(std::move(renderer));
  }
}

TEST(RendererChainTest, UnhealthyRendererStopsTheWalkThere) {
  ScratchDir dir;
  std::vector<std::string> log;
  LoggingRenderer head("head", &log);
  auto* broken = new LoggingRenderer("broken", &log, dir.File("no-such-dir/out").c_str());
  EXPECT_FALSE(broken->IsHealthy());
  auto* after = new LoggingRenderer("after", &log);
  broken->Insert(after);
  head.Insert(broken);
  EXPECT_FALSE(head.StartDocument("t"));
  EXPECT_FALSE(head.AddPageImage(nullptr));
  EXPECT_FALSE(head.FinishDocument());
  EXPECT_EQ((std::vector<std::string>{"head:start:t", "head:page0", "head:finish"}), log);
  EXPECT_EQ(-1, after->GetPageIndex());

  // An unhealthy head does nothing at all.
  log.clear();
  EXPECT_FALSE(broken->StartDocument("t"));
  EXPECT_TRUE(log.empty());
}

TEST(RendererChainTest, ShortWriteMakesTheRendererUnhealthy) {
  // A device that accepts the open and refuses every write, reached through the output name.
  if (!std::ifstream("/dev/full").good()) GTEST_SKIP() << "no /dev/full on this system";
  ScratchDir dir;
  ASSERT_EQ(0, symlink("/dev/full", dir.File("full.log").c_str()));
  std::vector<std::string> log;
  LoggingRenderer full("full", &log, dir.File("full").c_str());
  ASSERT_TRUE(full.IsHealthy());
  full.Write("lost");
  EXPECT_FALSE(full.IsHealthy());
  EXPECT_FALSE(full.StartDocument("t"));
  EXPECT_TRUE(log.empty());
}

}  // namespace
}  // namespace vellacore
