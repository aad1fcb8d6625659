// The C interface: status codes for every misuse, and the same results as the facade.
#include <vellacore/capi.h>

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <vellacore/baseapi.h>
#include <vellacore/resultiterator.h>

namespace {

// Both paths start from a directory fixed at compile time, so the tests run from any working
// directory.
const std::string kSample = std::string(VELLACORE_TEST_SOURCE_DIR) + "/testdata/sample.png";
const std::string kData = std::string(VELLACORE_TEST_SOURCE_DIR) + "/velldata";

// Frees the handle through the C interface when the pointer goes out of scope, also when a failed
// ASSERT leaves the test early.
struct EngineDeleter {
  void operator()(VcEngine* engine) const { vc_engine_delete(engine); }
};
using EnginePtr = std::unique_ptr<VcEngine, EngineDeleter>;

// Takes ownership of a string returned by the C interface: it is copied first, then released with
// vc_free, not delete[]. Null gives an empty string, so a missing result shows up as a failed
// comparison.
std::string Take(char* text) {
  std::string copy = text != nullptr ? text : "";
  vc_free(text);
  return copy;
}

class CapiTest : public testing::Test {
 protected:
  // A skip raised here keeps the test body from running, so Ready can count on the model file
  // being readable.
  void SetUp() override {
    if (access((kData + "/eng.traineddata").c_str(), R_OK) != 0) {
      GTEST_SKIP() << "the English model is missing";
    }
  }
  // EXPECT is used because ASSERT returns without a value and won't compile in a function that
  // returns a pointer. A failed set-up is therefore reported, but the engine is still handed to
  // the test.
  EnginePtr Ready() {
    EnginePtr engine(vc_engine_new());
    EXPECT_EQ(vc_engine_init(engine.get(), kData.c_str(), "eng", 3, nullptr, 0, nullptr, nullptr, 0),
              VC_OK);
    EXPECT_EQ(vc_engine_set_page_seg_mode(engine.get(), 3), VC_OK);
    return engine;
  }
};

TEST_F(CapiTest, MisuseIsAStatusNeverACrash) {
  // A non-null marker that is never dereferenced: the failing call has to overwrite it with null,
  // which a pointer starting as null could not show.
  char* text = reinterpret_cast<char*>(1);
  EXPECT_EQ(vc_engine_get_text(nullptr, VC_FORMAT_TEXT, 0, &text), VC_ERROR_ARGUMENT);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(vc_engine_init(nullptr, nullptr, "eng", 3, nullptr, 0, nullptr, nullptr, 0),
            VC_ERROR_ARGUMENT);
  vc_engine_delete(nullptr);
  vc_iterator_delete(nullptr);
  vc_free(nullptr);
  EXPECT_EQ(vc_iterator_next(nullptr, VC_LEVEL_WORD), 0);
  VcIterator* none = reinterpret_cast<VcIterator*>(1);
  EXPECT_EQ(vc_engine_get_iterator(nullptr, &none), VC_ERROR_ARGUMENT);
  EXPECT_EQ(none, nullptr);

  EnginePtr fresh(vc_engine_new());
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(vc_engine_set_image_file(fresh.get(), kSample.c_str()), VC_ERROR_NOT_INITIALISED);
  // Only the fourth argument differs in kind from the call in Ready: 7 is refused where 3 is
  // accepted.
  EXPECT_EQ(vc_engine_init(fresh.get(), kData.c_str(), "eng", 7, nullptr, 0, nullptr, nullptr, 0),
            VC_ERROR_ARGUMENT);
  // Keeps the messages of an expected failure out of the test log; the captured text is dropped.
  testing::internal::CaptureStderr();
  EXPECT_EQ(vc_engine_init(fresh.get(), kData.c_str(), "no_such_language", 3, nullptr, 0, nullptr,
                           nullptr, 0),
            VC_ERROR_INIT);
  testing::internal::GetCapturedStderr();
  // A failed init leaves the engine as uninitialised as it was before.
  EXPECT_EQ(vc_engine_set_image_file(fresh.get(), kSample.c_str()), VC_ERROR_NOT_INITIALISED);

  EnginePtr engine = Ready();
  // These two checks must come before any image is set successfully on this engine.
  EXPECT_EQ(vc_engine_recognize(engine.get()), VC_ERROR_NO_IMAGE);
  EXPECT_EQ(vc_engine_get_text(engine.get(), VC_FORMAT_TEXT, 0, &text), VC_ERROR_NO_IMAGE);
  testing::internal::CaptureStderr();
  EXPECT_EQ(vc_engine_set_image_file(engine.get(), "/no/such/image.png"), VC_ERROR_IMAGE);
  const unsigned char junk[] = "not an image at all";
  EXPECT_EQ(vc_engine_set_image_memory(engine.get(), junk, sizeof(junk)), VC_ERROR_IMAGE);
  testing::internal::GetCapturedStderr();
  const unsigned char pixels[4] = {0, 0, 0, 0};
  // One row of 4 one-byte pixels needs 4 bytes, but the row length given is 3.
  EXPECT_EQ(vc_engine_set_image_raw(engine.get(), pixels, 4, 1, 1, 3), VC_ERROR_ARGUMENT);
  // Here the row length is sufficient, 2 pixels of 2 bytes in 4, so it is the pixel size of 2 that
  // is refused.
  EXPECT_EQ(vc_engine_set_image_raw(engine.get(), pixels, 2, 2, 2, 4), VC_ERROR_ARGUMENT);
  EXPECT_EQ(vc_engine_set_page_seg_mode(engine.get(), 14), VC_ERROR_ARGUMENT);
  EXPECT_EQ(vc_engine_set_variable(engine.get(), "no_such_parameter", "1"), VC_ERROR_PARAMETER);
  EXPECT_EQ(vc_engine_get_variable_text(engine.get(), "no_such_parameter"), nullptr);
  // With a valid image in place, the next two errors can only come from the format and the page
  // number. PDF is refused as text here, though vc_engine_render_page produces it.
  ASSERT_EQ(vc_engine_set_image_file(engine.get(), kSample.c_str()), VC_OK);
  EXPECT_EQ(vc_engine_get_text(engine.get(), VC_FORMAT_PDF, 0, &text), VC_ERROR_ARGUMENT);
  EXPECT_EQ(vc_engine_get_text(engine.get(), VC_FORMAT_TEXT, -1, &text), VC_ERROR_ARGUMENT);
  EXPECT_STREQ(vc_status_message(VC_ERROR_NO_IMAGE), "no image has been set");
  EXPECT_STREQ(vc_status_message(12345), "unknown status");
}

TEST_F(CapiTest, ResultsMatchTheFacade) {
  vellacore::VellBaseAPI api;
  ASSERT_EQ(api.Initialize(kData.c_str(), "eng"), 0);
  api.SetSegmentationMode(vellacore::PSM_AUTO);
  Pix* pix = pixRead(kSample.c_str());
  ASSERT_NE(pix, nullptr);
  api.SetImage(pix);
  // The facade's text is an array the caller deletes, unlike the C strings that go through Take.
  std::unique_ptr<char[]> expected(api.GetPlainText());
  ASSERT_NE(expected, nullptr);
  ASSERT_FALSE(std::string(expected.get()).empty());
  std::unique_ptr<vellacore::MutableIterator> editable(api.GetEditableIterator());
  ASSERT_NE(editable, nullptr);
  std::unique_ptr<char[]> first_word(editable->GetText(vellacore::RIL_WORD));
  ASSERT_NE(first_word, nullptr);
  // rfind with position 0 tests for a prefix: it gives 0 on a match at the start and npos
  // otherwise.
  EXPECT_EQ(std::string(expected.get()).rfind(first_word.get(), 0), 0u);

  // The same page from a file, from encoded bytes and from raw pixels.
  l_uint8* png = nullptr;
  size_t png_size = 0;
  // PNG is lossless, so the encoded bytes carry the same pixels as the file.
  ASSERT_EQ(pixWriteMemPng(&png, &png_size, pix, 0.0f), 0);
  Pix* grey = pixConvertTo8(pix, 0);
  EnginePtr engine = Ready();
  // The call that sets the image is the argument, so it has finished before the body asks for the
  // text.
  const auto text_of = [&](int status) {
    EXPECT_EQ(status, VC_OK);
    char* text = nullptr;
    EXPECT_EQ(vc_engine_get_text(engine.get(), VC_FORMAT_TEXT, 0, &text), VC_OK);
    return Take(text);
  };
  EXPECT_EQ(text_of(vc_engine_set_image_file(engine.get(), kSample.c_str())), expected.get());
  EXPECT_EQ(text_of(vc_engine_set_image_memory(engine.get(), png, png_size)), expected.get());
  // Rows are packed without padding, pixel (x, y) at y * width + x, which is why the row length
  // passed below equals the width. Reading through pixGetPixel avoids Leptonica's own word-aligned
  // row layout.
  std::vector<unsigned char> rows;
  const int width = pixGetWidth(grey), height = pixGetHeight(grey);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      l_uint32 value = 0;
      pixGetPixel(grey, x, y, &value);
      rows.push_back(static_cast<unsigned char>(value));
    }
  }
  EXPECT_EQ(text_of(vc_engine_set_image_raw(engine.get(), rows.data(), width, height, 1, width)),
            expected.get());
  lept_free(png);
  pixDestroy(&grey);
  pixDestroy(&pix);

  // Words through the iterator: the words of the text, boxes inside the image.
  VcIterator* it = nullptr;
  ASSERT_EQ(vc_engine_get_iterator(engine.get(), &it), VC_OK);
  ASSERT_NE(it, nullptr);
  std::string joined;
  int words = 0;
  // A continue in a do-while jumps to the condition, so an empty position still advances the
  // iterator.
  do {
    if (vc_iterator_is_empty(it, VC_LEVEL_WORD)) continue;
    const std::string word = Take(vc_iterator_get_text(it, VC_LEVEL_WORD));
    joined += (joined.empty() ? "" : " ") + word;
    int left, top, right, bottom;
    ASSERT_EQ(vc_iterator_bounding_box(it, VC_LEVEL_WORD, &left, &top, &right, &bottom), VC_OK);
    // Right and bottom are exclusive edges, so they may equal the image size.
    EXPECT_LE(0, left);
    EXPECT_LT(left, right);
    EXPECT_LE(right, width);
    EXPECT_LT(top, bottom);
    EXPECT_LE(bottom, height);
    const float confidence = vc_iterator_get_confidence(it, VC_LEVEL_WORD);
    EXPECT_GE(confidence, 0.0f);
    EXPECT_LE(confidence, 100.0f);
    EXPECT_STREQ(vc_iterator_word_language(it), "eng");
    ++words;
  } while (vc_iterator_next(it, VC_LEVEL_WORD));
  vc_iterator_delete(it);
  EXPECT_GT(words, 3);
  // Only the first line is compared, because joined has spaces where the text has line breaks.
  std::string first_line = expected.get();
  first_line = first_line.substr(0, first_line.find('\n'));
  EXPECT_EQ(joined.substr(0, first_line.size()), first_line);

  // Page elements close; whole one-page documents.
  char* element = nullptr;
  ASSERT_EQ(vc_engine_get_text(engine.get(), VC_FORMAT_PAGE, 0, &element), VC_OK);
  const std::string page = Take(element);
  EXPECT_EQ(page.rfind("\t<Page ", 0), 0u) << page.substr(0, 40);
  // The closing element is 9 characters: a tab, 7 for the tag and a newline.
  EXPECT_EQ(page.substr(page.size() - 9), "\t</Page>\n");
  const struct {
    VcFormat format;
    std::string starts;
  } documents[] = {{VC_FORMAT_PDF, "%PDF-1.5"},
                   {VC_FORMAT_OVERLAY, "\x89PNG"},
                   {VC_FORMAT_VIEWER, "<!DOCTYPE html>"},
                   {VC_FORMAT_HOCR, "<?xml"},
                   {VC_FORMAT_PAGE, "<?xml"},
                   {VC_FORMAT_ALTO, "<?xml"},
                   {VC_FORMAT_TEXT, expected.get()}};
  for (const auto& document : documents) {
    SCOPED_TRACE(document.format);
    unsigned char* data = nullptr;
    size_t size = 0;
    ASSERT_EQ(vc_engine_render_page(engine.get(), document.format, "t", &data, &size), VC_OK);
    // Built from the size, not as a C string, since PDF and PNG data can contain zero bytes.
    const std::string bytes(reinterpret_cast<char*>(data), size);
    vc_free(data);
    EXPECT_EQ(bytes.compare(0, document.starts.size(), document.starts), 0) << bytes.substr(0, 80);
  }
}

TEST_F(CapiTest, ATimeLimitStopsTheRecognitionOfAPage) {
  EnginePtr engine = Ready();
  EXPECT_EQ(vc_engine_set_timeout(engine.get(), -1), VC_ERROR_ARGUMENT);
  // A tall page of the sample line repeated: thresholding and layout alone take longer than 1 ms.
  Pix* line = pixRead(kSample.c_str());
  ASSERT_NE(line, nullptr);
  const int width = pixGetWidth(line), height = pixGetHeight(line);
  Pix* page = pixCreate(width, height * 8, pixGetDepth(line));
  // Copy i starts at row i * height, so the 8 copies fill the page without gaps.
  for (int i = 0; i < 8; ++i) pixRasterop(page, 0, i * height, width, height, PIX_SRC, line, 0, 0);
  l_uint8* png = nullptr;
  size_t png_size = 0;
  ASSERT_EQ(pixWriteMemPng(&png, &png_size, page, 0.0f), 0);
  pixDestroy(&page);
  pixDestroy(&line);
  ASSERT_EQ(vc_engine_set_image_memory(engine.get(), png, png_size), VC_OK);
  ASSERT_EQ(vc_engine_set_timeout(engine.get(), 1), VC_OK);
  char* text = nullptr;
  EXPECT_EQ(vc_engine_get_text(engine.get(), VC_FORMAT_TEXT, 0, &text), VC_ERROR_TIMEOUT);
  EXPECT_EQ(text, nullptr);
  VcIterator* it = nullptr;
  // The iterator needs recognition too and times out again: the stopped attempt is not kept as a
  // result.
  EXPECT_EQ(vc_engine_get_iterator(engine.get(), &it), VC_ERROR_TIMEOUT);
  EXPECT_EQ(it, nullptr);
  // Without the limit the same page is read in full.
  ASSERT_EQ(vc_engine_set_timeout(engine.get(), 0), VC_OK);
  EXPECT_EQ(vc_engine_recognize(engine.get()), VC_OK);
  ASSERT_EQ(vc_engine_get_text(engine.get(), VC_FORMAT_TEXT, 0, &text), VC_OK);
  const std::string all = Take(text);
  size_t lines = 0;
  // Each copy of the line holds the phrase once, so 8 matches mean that no copy was lost.
  for (size_t at = all.find("lazy dogs"); at != std::string::npos; at = all.find("lazy dogs", at + 1))
    ++lines;
  EXPECT_EQ(lines, 8u) << all;
  lept_free(png);
}

}  // namespace
