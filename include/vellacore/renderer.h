// Renderer chain: the base class of every output format and the factory that builds them.
//
//   VellResultRenderer      one output document (a file named output base + "." + extension, or
//                           standard output for the bases "-" and "stdout")
//     StartDocument / AddPageImage / FinishDocument   walk the whole chain from this renderer on
//     Insert / GetNext                                build and follow the chain
//     WriteString / WriteBytes                        output helpers for the derived formats
//   OutputClaims                                     the output names the renderers of a chain hold
//   RendererKind, RendererOptions, CreateRenderer     build one renderer of a given format
//
// Notes:
//  (1) A renderer owns the next renderer of its chain; destroying the head destroys the chain.
//  (2) A renderer whose output could not be opened, or whose write came up short, is unhealthy:
//      chain walks stop at it, and it and everything after it are no longer called.
//  (3) A file output is written under a temporary name beside it and renamed when its document
//      is finished, so a failed run leaves no partial file and an existing file of that name
//      survives it; an output name that is a link, device or pipe is written directly.
//  (4) CreateRenderer returns nullptr for a format that is not part of this build; callers report
//      that like an output that cannot be opened.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <vellacore/export.h>

namespace vellacore {

class VellBaseAPI;

class VELLACORE_API VellResultRenderer {
 public:
  virtual ~VellResultRenderer();

  VellResultRenderer(const VellResultRenderer&) = delete;
  VellResultRenderer& operator=(const VellResultRenderer&) = delete;

  // Places `renderer` (with the chain it already heads) right after this one; the former rest of
  // this chain follows the last renderer of the inserted chain. Takes ownership; nullptr is
  // ignored.
  void Insert(VellResultRenderer* renderer);
  VellResultRenderer* GetNext() const { return next_; }

  // Each returns the AND of the handler results down the chain, and false as soon as an unhealthy
  // renderer is reached (that one and the ones after it are not called). FinishDocument alone
  // still finishes the started documents after an unhealthy renderer (and never one twice).
  bool StartDocument(const char* title);
  bool AddPageImage(VellBaseAPI* api);
  bool FinishDocument();
  // Ends a document that failed part-way: a renderer that added pages finishes its document, so
  // the file stays well-formed with the pages before the failure; one that added none, or whose
  // file was cut off by a failed write, closes and removes its file (standard output is only
  // finished, a link, device or pipe written directly is only closed). Walks the whole chain.
  void AbandonDocument();

  const char* GetExtension() const { return extension_; }
  const char* GetTitle() const { return title_.c_str(); }
  // -1 before the first page, then 0, 1, ... while pages are added.
  int GetPageIndex() const { return page_index_; }
  bool IsHealthy() const { return healthy_; }
  // The file this renderer writes, empty for standard output.
  const std::string& OutputPath() const { return path_; }

 protected:
  // Opens output_base + "." + extension for binary writing unless the base is "-" or "stdout".
  // `extension` must outlive the renderer (a string literal in practice).
  VellResultRenderer(const char* output_base, const char* extension);

  virtual bool OnStartDocument() { return healthy_; }
  virtual bool OnAddPage(VellBaseAPI* api) = 0;
  virtual bool OnFinishDocument() { return healthy_; }

  // Both flush after writing; a short write makes the renderer unhealthy.
  void WriteString(const char* text);
  void WriteBytes(const char* data, size_t length);
  // Closes and removes this renderer's own (temporary) file, for a format that turns out to write
  // its document into other files; standard output, and a link, device or pipe written directly,
  // are left alone. The renderer stays healthy.
  void DiscardOutput();

 private:
  VellResultRenderer* next_ = nullptr;
  FILE* out_ = stdout;
  bool owns_out_ = false;
  const char* extension_;
  std::string title_;
  int page_index_ = -1;
  bool healthy_ = true;
  bool document_open_ = false;  // started and not yet finished
  int pages_added_ = 0;         // pages of the current document whose OnAddPage succeeded
  std::string path_;            // the output file, empty for standard output
  std::string temp_path_;       // where the output is written until it is complete, or empty

  bool FinishThis();  // finishes this renderer's document only
  bool MoveIntoPlace();  // renames the temporary file to the output's name (message on failure)
};

// Output formats, in the order the command line considers them.
enum class RendererKind {
  kHOcr,
  kAlto,
  kPage,
  kTsv,
  kPdf,
  kUnlv,
  kLstmBox,
  kBoxText,
  kWordStrBox,
  kText,
  kOsd,
  kOverlay,
  kViewer,
};

// The output names claimed by the renderers of one chain. The box formats share the extension
// "box": a second or third box format requested for the same output base takes its own
// extension, so that no file truncates another. A claim is held until its renderer is destroyed.
// Safe to share between threads.
class VELLACORE_API OutputClaims {
 public:
  // Claims `name`; true when no one held it before.
  bool Claim(const std::string& name);
  void Release(const std::string& name);

 private:
  std::mutex mutex_;
  std::map<std::string, int> held_;  // name -> number of claims
};

struct RendererOptions {
  const char* output_base = nullptr;
  bool font_info = false;          // hOCR and TSV: hocr_font_info
  const char* data_dir = nullptr;  // PDF: where the glyph font lives
  bool text_only = false;          // PDF: textonly_pdf
  // Shared by the copies of these options and the renderers made from them: build the renderers
  // of one chain from one options object (null: every box format takes "box").
  std::shared_ptr<OutputClaims> claims = std::make_shared<OutputClaims>();
};

// Every extension a renderer of `kind` may give its file after the output base and a dot (the
// box formats take an alternative when several of them share one base).
VELLACORE_API std::vector<std::string> RendererExtensions(RendererKind kind);

// Builds one renderer of `kind`, or returns nullptr when this build has no such format. The caller
// checks IsHealthy() to learn whether the output could be opened.
VELLACORE_API std::unique_ptr<VellResultRenderer> CreateRenderer(RendererKind kind,
                                                                 const RendererOptions& options);

}  // namespace vellacore
