// The document loop on real files made here: which pages it visits in which order, how each
// kind of input fails, the retry's parameter snapshot, and the processed-image side files.
// Pages are blank, so an engine without a recogniser processes them; a recording renderer
// shows what reached the output.
#include <allheaders.h>
#include <gtest/gtest.h>
#include <vellacore/baseapi.h>
#include <vellacore/renderer.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/apiaccess.h"
#include "api/processpages.h"
#include "ccmain/vellacoreclass.h"
#include "ccstruct/pngdecode.h"
#include "ccutil/globalparams.h"
#include "ccutil/params.h"
#include "ccutil/velldatamanager.h"
#include "common/test_helpers.h"

namespace vellacore {
namespace {

// Makes small blank images, TIFFs and image lists in a temporary directory, runs the document loop
// on them and compares what a recording renderer logged and what went to standard error. Pages get
// different widths, because the logged width is what tells one page from another. The fixture's
// Process clears the log, runs one document and hands back the messages, while parameters set on
// the shared engine stay in force for the next call. The retry, list and snapshot tests at the end
// work without that fixture.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stream closes on return, so the file is complete when the next call opens it. Binary mode
// keeps line ends such as "\r\n" as given.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Records "start", "page <index> <input name> <width>" and "finish".
class RecordingRenderer : public VellResultRenderer {
 public:
  // The log belongs to the caller and must outlive the renderer. Events are only appended, so
  // clearing it between runs is the caller's job.
  explicit RecordingRenderer(std::vector<std::string>* log)
      : VellResultRenderer("-", "rec"), log_(log) {}

 protected:
  bool OnStartDocument() override {
    log_->push_back("start");
    return true;
  }
  // The index counts pages within the output, not the input: when only the second image of a list
  // is processed, it is still logged as page 0. A missing name is logged as empty and a missing
  // source image as width -1.
  bool OnAddPage(VellBaseAPI* api) override {
    Pix* source = api->SourceImage();
    log_->push_back("page " + std::to_string(GetPageIndex()) + " " +
                    (api->InputFileName() != nullptr ? api->InputFileName() : "") + " " +
                    std::to_string(source != nullptr ? pixGetWidth(source) : -1));
    return true;
  }
  bool OnFinishDocument() override {
    log_->push_back("finish");
    return true;
  }

 private:
  std::vector<std::string>* log_;
};

// A facade whose thresholding always fails, so every page fails.
class FailingFacade : public VellBaseAPI {
 public:
  using VellBaseAPI::ProcessOnePage;

 protected:
  bool ThresholdPage(Pix**) override { return false; }
};

// A facade that runs out of memory while thresholding.
class ExhaustedFacade : public VellBaseAPI {
 public:
  using VellBaseAPI::ProcessOnePage;

 protected:
  bool ThresholdPage(Pix**) override { throw std::bad_alloc(); }
};

class ProcessPagesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    dir_ = temp_.path();
    VelldataManager manager;
    const std::string config = "velledit_init_config_only 1\n";
    manager.OverwriteEntry(VELLDATA_CONFIG, config.data(), config.size());
    ASSERT_TRUE(manager.SaveContainer(dir_ + "/eng.traineddata"));
    ASSERT_EQ(0, api_.Initialize(dir_.c_str(), "eng", OEM_DEFAULT));
  }

  // A white page `width` pixels wide written in `format`; returns its path.
  std::string MakePage(const std::string& name, int width, int format) {
    // A new image is all zero bits, which is white at 1 bit per pixel but black at 8. That is why
    // only the JPEG page has to be filled.
    Pix* pix = pixCreate(width, 30, format == IFF_JFIF_JPEG ? 8 : 1);
    if (format == IFF_JFIF_JPEG) pixSetAll(pix);  // 8-bit white
    const std::string path = dir_ + "/" + name;
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. The path is
    // returned even when writing failed.
    EXPECT_EQ(0, pixWrite(path.c_str(), pix, format));
    pixDestroy(&pix);
    return path;
  }

  // A TIFF with one 1-bit white page per width.
  std::string MakeTiff(const std::string& name, const std::vector<int>& widths) {
    const std::string path = dir_ + "/" + name;
    for (size_t i = 0; i < widths.size(); ++i) {
      Pix* pix = pixCreate(widths[i], 30, 1);
      // The first page creates or replaces the file and later ones are appended, so widths {40,
      // 48, 56} give a three-page file in that order.
      EXPECT_EQ(0, pixWriteTiff(path.c_str(), pix, IFF_TIFF_G4, i == 0 ? "w" : "a"));
      pixDestroy(&pix);
    }
    return path;
  }

  // Whether a blank page gets through layout and recognition in this build (the page-visiting
  // tests need it; the failure tests do not).
  // A blank page goes through recognition; the document tests below rely on it.
  testing::AssertionResult PagesCanSucceed() {
    Pix* pix = pixCreate(40, 30, 1);
    api_.SetImage(pix);
    testing::internal::CaptureStderr();
    const bool ok = api_.RunRecognition() == 0;
    const std::string messages = testing::internal::GetCapturedStderr();
    pixDestroy(&pix);
    if (ok) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "recognition of a blank page failed: " << messages;
  }

  // Clearing the log first means log_ describes the latest run only. The renderer lives just for
  // this call, but its events survive in the fixture. `messages` is overwritten, not extended.
  bool Process(const std::string& input, std::string* messages = nullptr) {
    log_.clear();
    RecordingRenderer renderer(&log_);
    testing::internal::CaptureStderr();
    // The result is kept in a variable so that the capture is ended before returning; otherwise
    // the next capture would fail.
    const bool ok = api_.ProcessDocument(input.c_str(), nullptr, 0, &renderer);
    const std::string captured = testing::internal::GetCapturedStderr();
    if (messages != nullptr) *messages = captured;
    return ok;
  }

  TempDir temp_{"vc-pages"};
  std::string dir_;
  VellBaseAPI api_;
  std::vector<std::string> log_;
};

TEST_F(ProcessPagesTest, ListedImagesInOrderAndSinglePageSelection) {
  ASSERT_TRUE(PagesCanSucceed());
  const std::string png = MakePage("a.png", 40, IFF_PNG);
  const std::string jpeg = MakePage("b.jpg", 56, IFF_JFIF_JPEG);
  const std::string list = dir_ + "/list.txt";
  WriteFile(list, png + "\r\n" + jpeg);  // Windows line end, last line unterminated

  std::string messages;
  ASSERT_TRUE(Process(list, &messages)) << messages;
  EXPECT_EQ((std::vector<std::string>{"start", "page 0 " + png + " 40", "page 1 " + jpeg + " 56",
                                      "finish"}),
            log_);
  EXPECT_NE(std::string::npos, messages.find("Page 0 : " + png + "\n"));
  EXPECT_NE(std::string::npos, messages.find("Page 1 : " + jpeg + "\n"));

  ASSERT_TRUE(api_.SetParameterValue("velledit_page_number", "1"));
  ASSERT_TRUE(Process(list));
  EXPECT_EQ((std::vector<std::string>{"start", "page 0 " + jpeg + " 56", "finish"}), log_);
}

TEST_F(ProcessPagesTest, ListFailuresStopTheDocument) {
  ASSERT_TRUE(PagesCanSucceed());
  const std::string png = MakePage("a.png", 40, IFF_PNG);
  const std::string list = dir_ + "/list.txt";
  WriteFile(list, png + "\n\n" + png + "\n");
  std::string messages;
  EXPECT_FALSE(Process(list, &messages));
  EXPECT_NE(std::string::npos, messages.find("Image file  cannot be read!\n")) << messages;
  // The document stops at the failure but is still finished.
  EXPECT_EQ((std::vector<std::string>{"start", "page 0 " + png + " 40", "finish"}), log_);

  // Only line ends: one empty entry, which cannot be read; nothing at all: no entries.
  WriteFile(list, "\n");
  EXPECT_FALSE(Process(list));
  WriteFile(list, "");
  EXPECT_FALSE(Process(list));
  EXPECT_TRUE(log_.empty());
}

TEST_F(ProcessPagesTest, LongNamesAreReadWhole) {
  ASSERT_TRUE(PagesCanSucceed());
  std::string deep = dir_;
  for (int i = 0; i < 3; ++i) {
    deep += "/" + std::string(120, static_cast<char>('a' + i));
    ASSERT_EQ(0, mkdir(deep.c_str(), 0700));
  }
  const std::string png = deep + "/page.png";
  Pix* pix = pixCreate(44, 30, 1);
  ASSERT_EQ(0, pixWrite(png.c_str(), pix, IFF_PNG));
  pixDestroy(&pix);
  ASSERT_GT(png.size(), 300u);
  const std::string list = dir_ + "/list.txt";
  WriteFile(list, png + "\n");
  ASSERT_TRUE(Process(list));
  EXPECT_EQ((std::vector<std::string>{"start", "page 0 " + png + " 44", "finish"}), log_);
}

TEST_F(ProcessPagesTest, MultipageTiffPages) {
  ASSERT_TRUE(PagesCanSucceed());
  const std::string tiff = MakeTiff("three.tif", {40, 48, 56});
  std::string messages;
  ASSERT_TRUE(Process(tiff, &messages)) << messages;
  EXPECT_EQ((std::vector<std::string>{"start", "page 0 " + tiff + " 40", "page 1 " + tiff + " 48",
                                      "page 2 " + tiff + " 56", "finish"}),
            log_);
  EXPECT_NE(std::string::npos, messages.find("Page 1\n"));
  EXPECT_NE(std::string::npos, messages.find("Page 2\n"));
  EXPECT_NE(std::string::npos, messages.find("Page 3\n"));

  ASSERT_TRUE(api_.SetParameterValue("velledit_page_number", "2"));
  ASSERT_TRUE(Process(tiff));
  EXPECT_EQ((std::vector<std::string>{"start", "page 0 " + tiff + " 56", "finish"}), log_);
}

// Needs no check that pages can succeed, since both inputs must fail before any page reaches the
// renderer.
TEST_F(ProcessPagesTest, PagePastTheEndIsAnError) {
  const std::string png = MakePage("a.png", 40, IFF_PNG);
  const std::string list = dir_ + "/list.txt";
  WriteFile(list, png + "\n" + png + "\n");
  const std::string tiff = MakeTiff("three.tif", {40, 48, 56});
  std::string messages;
  // The list has entries 0 and 1, so 2 is the first number past its end.
  ASSERT_TRUE(api_.SetParameterValue("velledit_page_number", "2"));
  // A list knows its length: no document is begun for a page it does not have.
  EXPECT_FALSE(Process(list, &messages));
  EXPECT_TRUE(log_.empty());
  EXPECT_NE(std::string::npos, messages.find("has no page 2")) << messages;

  // One past the last of three TIFF pages. The message counts from 1 and therefore speaks of page
  // 4.
  ASSERT_TRUE(api_.SetParameterValue("velledit_page_number", "3"));
  EXPECT_FALSE(Process(tiff, &messages));
  EXPECT_TRUE(log_.empty());
  EXPECT_NE(std::string::npos, messages.find("has no readable page 4")) << messages;
}

TEST_F(ProcessPagesTest, SinglePageTiffHasNoPageMessage) {
  ASSERT_TRUE(PagesCanSucceed());
  const std::string tiff = MakeTiff("one.tif", {40});
  std::string messages;
  ASSERT_TRUE(Process(tiff, &messages));
  EXPECT_EQ(std::string::npos, messages.find("Page 1")) << messages;
  EXPECT_EQ(3u, log_.size());
}

TEST_F(ProcessPagesTest, BrokenInputsFailWithoutStartingTheDocument) {
  const std::string tiff = MakeTiff("cut.tif", {40});
  const std::string cut = dir_ + "/cut-short.tif";
  // A TIFF header takes 8 bytes, so 12 bytes are enough to recognise the type but leave no
  // complete page.
  WriteFile(cut, ReadFile(tiff).substr(0, 12));
  const std::string png = MakePage("a.png", 40, IFF_PNG);
  const std::string corrupt = dir_ + "/corrupt.png";
  // The PNG signature (8 bytes) and header chunk (25) end at byte 33, so the first 40 keep the
  // header whole and the filler spoils what follows.
  WriteFile(corrupt, ReadFile(png).substr(0, 40) + std::string(64, 'x'));
  // A PNG header that promises 1000000 x 1000000 pixels.
  std::string huge = ReadFile(png);
  const unsigned char size_bytes[8] = {0x00, 0x0F, 0x42, 0x40, 0x00, 0x0F, 0x42, 0x40};
  // Width and height are big-endian 4-byte numbers at offsets 16 and 20, after the signature, the
  // chunk length and the chunk type.
  huge.replace(16, 8, reinterpret_cast<const char*>(size_bytes), 8);
  // Keep the header's checksum valid, so that only the size is absurd.
  const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(huge.data() + 12), 17);
  // The checksum covers the chunk type and its 13 data bytes, 17 in all from offset 12, and is
  // stored right after them at offset 29, highest byte first.
  for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
  const std::string absurd = dir_ + "/absurd.png";
  WriteFile(absurd, huge);

  const struct {
    std::string input;
    const char* message;  // part of what is printed
  } cases[] = {
      {dir_ + "/absent.png", "Error, cannot read input file "},
      {"http://example.org/a.png", "Error, this vellacore has no URL support\n"},
      {dir_, "Error, cannot read input file "},  // a directory
      {corrupt, "cannot read image"},
      {absurd, "cannot read image"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.input);
    std::string messages;
    EXPECT_FALSE(Process(test.input, &messages));
    EXPECT_NE(std::string::npos, messages.find(test.message)) << messages;
    // Not even a start event: these inputs are refused before the renderer is told of a document.
    EXPECT_TRUE(log_.empty());
  }
  // A TIFF whose first page cannot be read fails before the document starts.
  std::string messages;
  EXPECT_FALSE(Process(cut, &messages));
  EXPECT_TRUE(log_.empty());
  EXPECT_NE(std::string::npos, messages.find("has no readable page 1")) << messages;
}

// The area limit refuses from the header alone (a 1 MB file may promise gigabytes of pixels),
// names the parameter that raises it, and applies to single images and TIFF pages alike.
TEST_F(ProcessPagesTest, AreaLimitRefusesFromTheHeaderAndCanBeRaised) {
  const std::string png = MakePage("small.png", 40, IFF_PNG);
  std::string huge = ReadFile(png);
  const unsigned char size_bytes[8] = {0x00, 0x00, 0x7F, 0xFF, 0x00, 0x00, 0x7F, 0xFF};
  huge.replace(16, 8, reinterpret_cast<const char*>(size_bytes), 8);
  const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(huge.data() + 12), 17);
  for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
  const std::string square = dir_ + "/square.png";
  WriteFile(square, huge);
  const std::string tiff = MakeTiff("small.tif", {40});

  const int saved = max_image_pixels;
  const struct {
    std::string input;
    int limit;
    bool refused;
  } cases[] = {
      {square, saved, true},  // 32767 x 32767: each side fits, the area does not
      {png, 1000, true},      // 40 x 30 = 1200 pixels
      {tiff, 1000, true},    {png, 1200, false}, {tiff, 1200, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.input + " limit " + std::to_string(test.limit));
    max_image_pixels = test.limit;
    std::string messages;
    const bool ok = Process(test.input, &messages);
    const bool refused = messages.find("more than max_image_pixels") != std::string::npos;
    EXPECT_EQ(test.refused, refused) << messages;
    if (test.refused) {
      EXPECT_FALSE(ok);
      EXPECT_TRUE(log_.empty());
    } else if (PagesCanSucceed()) {
      EXPECT_TRUE(ok) << messages;
    }
  }
  max_image_pixels = saved;
}

// A page read and decoded ahead (the command line does it while the language data loads)
// changes nothing that ProcessDocument does: for every kind of input, good or broken, the
// result, the messages and the pages given to the output are those without it; a file that
// changed after the prefetch, another input name, or an area limit lowered in between are
// read as they are then.
TEST_F(ProcessPagesTest, PrefetchedPageChangesNothing) {
  auto make_png = [this](const std::string& name, int width, int depth) {
    Pix* pix = pixCreate(width, 30, depth);
    pixSetAll(pix);  // white
    const std::string path = dir_ + "/" + name;
    EXPECT_EQ(0, pixWrite(path.c_str(), pix, IFF_PNG));
    pixDestroy(&pix);
    return path;
  };
  const std::string grey = make_png("grey.png", 40, 8);
  const std::string colour = make_png("colour.png", 44, 32);
  const std::string binary = make_png("binary.png", 48, 1);
  // The fast reader takes the grey and colour files, so the prefetch decodes them.
  for (const std::string& path : {grey, colour}) {
    const std::string bytes = ReadFile(path);
    Pix* decoded = DecodePlainPng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                  kMemoryAlpha);
    EXPECT_NE(decoded, nullptr) << path;
    pixDestroy(&decoded);
  }
  const std::string corrupt = dir_ + "/corrupt.png";
  WriteFile(corrupt, ReadFile(grey).substr(0, 60));
  std::string huge = ReadFile(grey);
  const unsigned char size_bytes[8] = {0x00, 0x00, 0x7F, 0xFF, 0x00, 0x00, 0x7F, 0xFF};
  huge.replace(16, 8, reinterpret_cast<const char*>(size_bytes), 8);
  const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(huge.data() + 12), 17);
  for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
  const std::string square = dir_ + "/square.png";
  WriteFile(square, huge);
  const std::string list = dir_ + "/list.txt";
  WriteFile(list, grey + "\n" + colour + "\n");
  const bool pages_succeed = PagesCanSucceed();

  struct Result {
    bool ok;
    std::string messages;
    std::vector<std::string> log;
  };
  auto run = [&](const std::string& prefetched, const std::string& input,
                 const std::function<void()>& between) {
    if (!prefetched.empty()) ApiAccess::PrefetchPage(&api_, prefetched.c_str(), 4);
    between();
    Result result;
    result.ok = Process(input, &result.messages);
    result.log = log_;
    return result;
  };
  const int saved = max_image_pixels;
  const struct {
    std::string input;
    int limit;  // max_image_pixels while the document is read (the prefetch sees the default)
  } cases[] = {
      {grey, saved},     {colour, saved},           {binary, saved}, {corrupt, saved},
      {square, saved},   {grey, 1000},              {list, saved},   {dir_, saved},
      {dir_ + "/absent.png", saved},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.input + " limit " + std::to_string(test.limit));
    auto limit = [&] { max_image_pixels = test.limit; };
    const Result plain = run("", test.input, limit);
    max_image_pixels = saved;
    const Result ahead = run(test.input, test.input, limit);
    max_image_pixels = saved;
    EXPECT_EQ(plain.ok, ahead.ok);
    EXPECT_EQ(plain.messages, ahead.messages);
    EXPECT_EQ(plain.log, ahead.log);
    if (pages_succeed && (test.input == grey || test.input == colour) && test.limit == saved) {
      EXPECT_TRUE(ahead.ok) << ahead.messages;
    }
  }

  // The file is replaced after the prefetch: the new page is read.
  if (pages_succeed) {
    const std::string page = dir_ + "/page.png";
    WriteFile(page, ReadFile(grey));
    const Result replaced = run(page, page, [&] { WriteFile(page, ReadFile(colour)); });
    EXPECT_TRUE(replaced.ok) << replaced.messages;
    EXPECT_EQ((std::vector<std::string>{"start", "page 0 " + page + " 44", "finish"}),
              replaced.log);
    const Result other = run(grey, colour, [] {});
    EXPECT_EQ((std::vector<std::string>{"start", "page 0 " + colour + " 44", "finish"}),
              other.log);

    // A named pipe is read once, by the document loop: the prefetch leaves it alone. (Were the
    // page taken from the pipe ahead, the loop would wait for a second writer: the writer
    // thread then connects once more and leaves at once, so that the loop reads nothing.)
    const std::string pipe = dir_ + "/pipe.png";
    ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
    const std::string bytes = ReadFile(colour);
    std::atomic<bool> done{false};
    std::thread writer([&pipe, &bytes, &done] {
      WriteFile(pipe, bytes);
      while (!done) {
        const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    const Result piped = run(pipe, pipe, [] {});
    done = true;
    writer.join();
    EXPECT_TRUE(piped.ok) << piped.messages;
    EXPECT_EQ((std::vector<std::string>{"start", "page 0 " + pipe + " 44", "finish"}), piped.log);
  }
}

TEST_F(ProcessPagesTest, AllocationFailureFailsThePageWithAMessage) {
  ExhaustedFacade api;
  ASSERT_EQ(0, api.Initialize(dir_.c_str(), "eng", OEM_DEFAULT));
  Pix* pix = pixCreate(40, 30, 1);
  std::vector<std::string> log;
  RecordingRenderer renderer(&log);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(api.ProcessOnePage(pix, 2, "page.png", nullptr, 0, &renderer));
  const std::string messages = testing::internal::GetCapturedStderr();
  pixDestroy(&pix);
  EXPECT_NE(std::string::npos, messages.find("out of memory while processing page 3 of page.png"))
      << messages;
  EXPECT_TRUE(log.empty());
}

TEST_F(ProcessPagesTest, StandardInputHoldsAnImageOrAList) {
  ASSERT_TRUE(PagesCanSucceed());
  const std::string png = MakePage("a.png", 40, IFF_PNG);
  const std::string list = dir_ + "/list.txt";
  WriteFile(list, png + "\n" + png + "\n");
  const struct {
    std::string input_file;
    std::vector<std::string> expected;
  } cases[] = {
      {png, {"start", "page 0 - 40", "finish"}},
      {list, {"start", "page 0 " + png + " 40", "page 1 " + png + " 40", "finish"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.input_file);
    ASSERT_NE(nullptr, freopen(test.input_file.c_str(), "rb", stdin));
    EXPECT_TRUE(Process("-"));
    EXPECT_EQ(test.expected, log_);
  }
}

TEST_F(ProcessPagesTest, ProcessedImagesAreWrittenPerPage) {
  ASSERT_TRUE(PagesCanSucceed());
  const std::string png = MakePage("a.png", 40, IFF_PNG);
  const std::string list = dir_ + "/list.txt";
  WriteFile(list, png + "\n" + png + "\n");
  const std::string base = dir_ + "/out";
  api_.SetOutputBase(base.c_str());
  ASSERT_TRUE(api_.SetParameterValue("velledit_write_images", "1"));
  ASSERT_TRUE(Process(list));
  for (const std::string& name : {base + ".processed.tif", base + ".processed1.tif"}) {
    SCOPED_TRACE(name);
    Pix* written = pixRead(name.c_str());
    ASSERT_NE(nullptr, written);
    EXPECT_EQ(1, pixGetDepth(written));
    EXPECT_EQ(40, pixGetWidth(written));
    pixDestroy(&written);
  }
}

TEST(ProcessPagesRetryTest, RetryRestoresEveryValueAndLeavesNoFile) {
  const TempDir temp("vc-retry");
  ASSERT_FALSE(temp.path().empty());
  const std::string& dir = temp.path();
  const std::string tmp = dir + "/tmp";
  ASSERT_EQ(0, mkdir(tmp.c_str(), 0700));
  VelldataManager manager;
  const std::string config = "velledit_init_config_only 1\n";
  manager.OverwriteEntry(VELLDATA_CONFIG, config.data(), config.size());
  ASSERT_TRUE(manager.SaveContainer(dir + "/eng.traineddata"));
  FailingFacade api;
  ASSERT_EQ(0, api.Initialize(dir.c_str(), "eng", OEM_DEFAULT));

  // Values the configuration syntax could not carry back: blanks, tabs, many digits.
  ASSERT_TRUE(api.SetParameterValue("document_title", "  leading\tand trailing  "));
  ASSERT_TRUE(api.SetParameterValue("page_separator", ""));
  ASSERT_TRUE(api.SetParameterValue("textord_tabfind_aligned_gap_fraction", "0.30000000000000004"));
  const std::string before = SnapshotParameters(ApiAccess::Engine(api)->params());
  const std::string retry = dir + "/retry.cfg";
  WriteFile(retry,
            "document_title changed\npage_separator X\n"
            "textord_tabfind_aligned_gap_fraction 0.5\nvelledit_pageseg_mode 7\n");

  const char* saved_tmpdir = getenv("TMPDIR");
  const std::string saved = saved_tmpdir != nullptr ? saved_tmpdir : "";
  setenv("TMPDIR", tmp.c_str(), 1);
  const bool had_failed_vars = std::ifstream("failed_vars.txt").good();
  Pix* pix = pixCreate(40, 30, 1);
  for (const char* retry_config : {retry.c_str(), ""}) {
    SCOPED_TRACE(retry_config);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(api.ProcessOnePage(pix, 0, "page.png", retry_config, 0, nullptr));
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, messages.find("could not be processed")) << messages;
    EXPECT_EQ(before, SnapshotParameters(ApiAccess::Engine(api)->params()));
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
  }
  pixDestroy(&pix);
  if (saved_tmpdir != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_EQ(had_failed_vars, std::ifstream("failed_vars.txt").good());
}

// A line end closes an entry and does not open another, so "a\n" gives one entry, while a blank
// line between two others gives an empty one. All carriage returns before the newline are dropped,
// as "b\r\r\n" shows.
TEST(ProcessPagesListTest, SplitsLinesIntoEntries) {
  const struct {
    const char* text;
    std::vector<std::string> entries;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\nb", {"a", "b"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"\n", {""}},
      {"a\r\nb\r\r\n", {"a", "b"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.text);
    EXPECT_EQ(test.entries, SplitImageList(test.text));
  }
  // A line of 5000 characters must come back as one entry, neither cut nor split.
  const std::string long_line(5000, 'n');
  EXPECT_EQ((std::vector<std::string>{long_line}), SplitImageList((long_line + "\n").c_str()));
}

TEST(ProcessPagesSnapshotTest, RestoresExactValuesAndRefusesDamage) {
  // A registry of its own keeps the test parameters apart from those of an engine. Declared first,
  // it is destroyed after the parameters that refer to it.
  ParamRegistry registry;
  // The smallest 32-bit int, written as a difference because 2147483648 does not fit in an int
  // literal.
  IntParameter number("snapshot_test_int", -2147483647 - 1, "an int", &registry);
  BoolParameter flag("snapshot_test_bool", true, "a bool", &registry);
  StringParameter text("snapshot_test_string", "", "a string", &registry);
  // The sum is 0.30000000000000004 and not 0.3, so a snapshot that rounds to fewer than 17
  // significant digits would fail the exact comparison below.
  DoubleParameter real("snapshot_test_double", 0.1 + 0.2, "a double", &registry);
  // Blanks at the start, tabs and a newline inside the value must all survive, so a record cannot
  // simply end at the first newline.
  text = std::string(" \tline one\nline two\t") + std::string(400, 'x');

  const std::string snapshot = SnapshotParameters(&registry);
  number = 7;
  flag = false;
  text = "other";
  real = 1.5;
  ASSERT_TRUE(RestoreParameters(snapshot, &registry));
  EXPECT_EQ(-2147483647 - 1, number.value());
  EXPECT_TRUE(flag.value());
  EXPECT_EQ(std::string(" \tline one\nline two\t") + std::string(400, 'x'), text.value());
  EXPECT_EQ(0.1 + 0.2, real.value());

  // Damaged snapshots change nothing.
  number = 7;
  // One byte missing, bytes left over, and a record for a name this registry does not hold. The
  // first two still contain a good record for the int, so 7 turning into the smallest int would
  // reveal a partial restore: the whole text has to be checked before any value is set.
  for (const std::string& damaged :
       {snapshot.substr(0, snapshot.size() - 1), snapshot + "extra", std::string("x\t1\tq\n")}) {
    EXPECT_FALSE(RestoreParameters(damaged, &registry));
    EXPECT_EQ(7, number.value());
  }
}

}  // namespace
}  // namespace vellacore
