// The renderer classes of every output format, made by CreateRenderer.
//
// Defines:
//   VellPageTextRenderer           the shape of the renderers that write a facade text getter
//   VellTextRenderer ... VellPDFRenderer, VellOverlayRenderer, VellViewerRenderer
//   WriteNumberedPageFile, PicturePageFromFacade   helpers shared by the renderers
//
// Notes:
//   (1) Renderers obtain a page through the protected virtual PageText / PdfPage /
//       PicturePage, which read the facade; a derived class may feed pages from elsewhere.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <vellacore/renderer.h>

#include "api/pagetext.h"

struct Pix;

namespace vellacore {

class ResultIterator;

// Writes `bytes` as a whole file OUTPUTBASE.extension through the renderer base (temporary name,
// renamed when complete), for formats that give each page of a document its own numbered file;
// `format` names the output in the messages ("PAGE", "overlay"). False after a message.
bool WriteNumberedPageFile(const std::string& output_base, const std::string& extension,
                           const char* title, const std::string& bytes, const char* format);

// Text renderers share one shape: the page text comes from a facade getter.
class VellPageTextRenderer : public VellResultRenderer {
 protected:
  VellPageTextRenderer(const char* output_base, const char* extension)
      : VellResultRenderer(output_base, extension) {}
  // The page's text (new[], caller owns) or null when the page has none.
  virtual char* PageText(VellBaseAPI* api) = 0;
  bool OnAddPage(VellBaseAPI* api) override;
};

class VellTextRenderer : public VellPageTextRenderer {
 public:
  explicit VellTextRenderer(const char* output_base) : VellPageTextRenderer(output_base, "txt") {}

 protected:
  char* PageText(VellBaseAPI* api) override;
  bool OnAddPage(VellBaseAPI* api) override;
};

class VellTsvRenderer : public VellPageTextRenderer {
 public:
  explicit VellTsvRenderer(const char* output_base, bool font_info = false)
      : VellPageTextRenderer(output_base, "tsv"), font_info_(font_info) {}

 protected:
  bool OnStartDocument() override;
  bool OnFinishDocument() override { return true; }
  char* PageText(VellBaseAPI* api) override;

 private:
  bool font_info_;
};

class VellUnlvRenderer : public VellPageTextRenderer {
 public:
  explicit VellUnlvRenderer(const char* output_base) : VellPageTextRenderer(output_base, "unlv") {}

 protected:
  char* PageText(VellBaseAPI* api) override;
};

// The three box formats write output_base.box; when several are requested for the same base,
// the second and third take "lstm.box" and "wordstr.box" instead of truncating the first.
class VellBoxRendererBase : public VellPageTextRenderer {
 public:
  ~VellBoxRendererBase() override;

 protected:
  // `claims` (may be null) holds the box names of the chain.
  VellBoxRendererBase(const char* output_base, const char* alternative_extension,
                      std::shared_ptr<OutputClaims> claims);

 private:
  std::shared_ptr<OutputClaims> claims_;
  std::string claim_;  // the name this renderer holds in claims_, or empty
};

class VellBoxTextRenderer : public VellBoxRendererBase {
 public:
  explicit VellBoxTextRenderer(const char* output_base,
                               std::shared_ptr<OutputClaims> claims = nullptr)
      : VellBoxRendererBase(output_base, "char.box", std::move(claims)) {}

 protected:
  char* PageText(VellBaseAPI* api) override;
};

class VellLSTMBoxRenderer : public VellBoxRendererBase {
 public:
  explicit VellLSTMBoxRenderer(const char* output_base,
                               std::shared_ptr<OutputClaims> claims = nullptr)
      : VellBoxRendererBase(output_base, "lstm.box", std::move(claims)) {}

 protected:
  char* PageText(VellBaseAPI* api) override;
};

class VellWordStrBoxRenderer : public VellBoxRendererBase {
 public:
  explicit VellWordStrBoxRenderer(const char* output_base,
                                  std::shared_ptr<OutputClaims> claims = nullptr)
      : VellBoxRendererBase(output_base, "wordstr.box", std::move(claims)) {}

 protected:
  char* PageText(VellBaseAPI* api) override;
};

class VellOsdRenderer : public VellPageTextRenderer {
 public:
  explicit VellOsdRenderer(const char* output_base) : VellPageTextRenderer(output_base, "osd") {}

 protected:
  char* PageText(VellBaseAPI* api) override;
};

class VellHOcrRenderer : public VellPageTextRenderer {
 public:
  explicit VellHOcrRenderer(const char* output_base, bool font_info = false)
      : VellPageTextRenderer(output_base, "hocr"), font_info_(font_info) {}

 protected:
  bool OnStartDocument() override;
  bool OnFinishDocument() override;
  char* PageText(VellBaseAPI* api) override;

 private:
  bool font_info_;
};

class VellAltoRenderer : public VellPageTextRenderer {
 public:
  explicit VellAltoRenderer(const char* output_base) : VellPageTextRenderer(output_base, "xml") {}

 protected:
  bool OnStartDocument() override;
  bool OnAddPage(VellBaseAPI* api) override;
  bool OnFinishDocument() override;
  char* PageText(VellBaseAPI* api) override;
  // The name written into the document head.
  virtual std::string InputName(VellBaseAPI* api);

 private:
  bool at_document_start_ = true;
};

class VellPAGERenderer : public VellPageTextRenderer {
 public:
  explicit VellPAGERenderer(const char* output_base)
      : VellPageTextRenderer(output_base, "page.xml"),
        output_base_(output_base != nullptr ? output_base : "") {}

 protected:
  bool OnStartDocument() override;
  bool OnAddPage(VellBaseAPI* api) override;
  bool OnFinishDocument() override;
  char* PageText(VellBaseAPI* api) override;
  virtual std::string InputName(VellBaseAPI* api);
  // Writes the document of page `index` (0-based) of a document of several pages to
  // output base + "." + (index + 1) + ".page.xml".
  virtual bool WriteNumberedPage(int index, const std::string& document);

 private:
  // A PAGE file holds one page: a one-page document goes to output base + ".page.xml", and a
  // document of several pages to one numbered file per page. The first page is held until the
  // second shows which. On standard output the pages follow each other as whole documents.
  std::string output_base_;
  std::string first_document_;  // the first page's document, until the next page
  bool first_ok_ = false;
  bool several_pages_ = false;  // this document's pages go to numbered files
  bool discarded_ = false;      // the unnumbered file is gone: later documents number too
  bool wrote_any_ = false;      // standard output: a document was written
};

// What the PDF renderer needs of one page.
struct PdfPageInput {
  Pix* image = nullptr;  // not owned
  std::string input_name;
  int resolution = 0;
  std::unique_ptr<ResultIterator> iterator;  // null: no text on the page
  int jpeg_quality = 85;
  PdfPageInput();
  ~PdfPageInput();
};

class VellPDFRenderer : public VellResultRenderer {
 public:
  VellPDFRenderer(const char* output_base, const char* data_dir, bool text_only);

 protected:
  bool OnStartDocument() override;
  bool OnAddPage(VellBaseAPI* api) override;
  bool OnFinishDocument() override;
  // Fills the page input from the facade; false when the page cannot be had.
  virtual bool PdfPage(VellBaseAPI* api, PdfPageInput* input);

 private:
  void AppendObject(const std::string& text);
  void AppendData(const std::string& data);  // one object the caller formatted fully
  std::vector<int64_t> offsets_{0};
  int obj_ = 0;
  std::vector<int> pages_;
  std::string data_dir_;
  bool text_only_;
};
// What the overlay and viewer renderers need of one page.
struct PicturePageInput {
  Pix* image = nullptr;  // not owned: the recognised rectangle of the input image
  PageSummary summary;
};

// Writes OUTPUTBASE.overlay.png for a one-page document; for several pages the file is
// discarded at the second page and the pages go to OUTPUTBASE.overlay-N.png, N from 1.
// Standard output receives each page's PNG in turn.
class VellOverlayRenderer : public VellResultRenderer {
 public:
  explicit VellOverlayRenderer(const char* output_base);

 protected:
  bool OnStartDocument() override;
  bool OnAddPage(VellBaseAPI* api) override;
  bool OnFinishDocument() override;
  // Fills the page from the facade; false when the page cannot be had.
  virtual bool PicturePage(VellBaseAPI* api, PicturePageInput* input);

 private:
  bool WriteNumberedPage(int page_number, const std::string& png);
  std::string output_base_;
  std::string first_page_;  // held until the document shows whether it has a second page
  bool several_pages_ = false;
  bool discarded_ = false;  // the unnumbered file was removed
};

// Writes OUTPUTBASE.html: one self-contained page viewer for the whole document.
class VellViewerRenderer : public VellResultRenderer {
 public:
  explicit VellViewerRenderer(const char* output_base) : VellResultRenderer(output_base, "html") {}

 protected:
  bool OnStartDocument() override;
  bool OnAddPage(VellBaseAPI* api) override;
  bool OnFinishDocument() override;
  virtual bool PicturePage(VellBaseAPI* api, PicturePageInput* input);

 private:
  std::vector<int> pages_written_;
};

// Fills `input` from the facade (recognising the page when that has not been done).
bool PicturePageFromFacade(VellBaseAPI* api, PicturePageInput* input);

}  // namespace vellacore
