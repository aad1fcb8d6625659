// Renderer chain base: output opening, chain building and the document walks, plus the factory
// that maps a format to its renderer class (the classes are declared in api/renderers.h).
//
// Notes:
//  (1) Standard output is never closed by a renderer; only its error state is cleared.
//  (2) A file output lives under a temporary name beside its own until its document is finished
//      (then it is renamed) or abandoned without pages (then it is removed); names that are
//      links, devices or pipes are written directly. Standard output is never renamed.
//  (3) Every walk checks health before calling a renderer, so an output that failed to open or
//      to write stops the walk there; only FinishDocument and AbandonDocument go on to the
//      renderers after it.
//  (4) A failed write is reported once, with the file and the system's reason.
#include <vellacore/renderer.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "api/renderers.h"
#include "ccutil/tprintf.h"

namespace vellacore {

namespace {

// Creates a fresh file beside `path` for writing, with the mode an existing regular file there
// has (else the usual mode for new files); its name goes to *temp_path. Null with errno set when
// the folder does not take new files.
FILE* CreateTemporaryBeside(const std::string& path, const struct stat* existing,
                            std::string* temp_path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name =
        path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    if (existing != nullptr) (void)fchmod(fd, existing->st_mode & 07777);
    FILE* out = fdopen(fd, "wb");
    if (out == nullptr) {
      const int error = errno;
      close(fd);
      unlink(name.c_str());
      errno = error;
      return nullptr;
    }
    *temp_path = name;
    return out;
  }
  errno = EEXIST;
  return nullptr;
}

}  // namespace

VellResultRenderer::VellResultRenderer(const char* output_base, const char* extension)
    : extension_(extension) {
  if (output_base == nullptr) {
    healthy_ = false;
    return;
  }
  if (strcmp(output_base, "-") == 0 || strcmp(output_base, "stdout") == 0) return;
  path_ = std::string(output_base) + "." + extension;
  struct stat info;
  const bool exists = lstat(path_.c_str(), &info) == 0;
  if (exists && !S_ISREG(info.st_mode)) {
    out_ = fopen(path_.c_str(), "wb");
  } else if (exists && access(path_.c_str(), W_OK) != 0) {
    // A file the user may not write stays as it is, as opening it for writing would refuse.
    out_ = nullptr;
  } else {
    out_ = CreateTemporaryBeside(path_, exists ? &info : nullptr, &temp_path_);
  }
  if (out_ == nullptr) {
    healthy_ = false;
    return;
  }
  owns_out_ = true;
}

VellResultRenderer::~VellResultRenderer() {
  if (out_ != nullptr) {
    // Output written outside any document is kept; a document left open is incomplete.
    const bool keep = !temp_path_.empty() && healthy_ && !document_open_ && ftell(out_) > 0;
    if (owns_out_) {
      fclose(out_);
    } else {
      clearerr(out_);
    }
    if (keep) {
      MoveIntoPlace();
    } else if (!temp_path_.empty()) {
      unlink(temp_path_.c_str());
    }
  }
  delete next_;
}

bool VellResultRenderer::MoveIntoPlace() {
  if (temp_path_.empty()) return true;
  const std::string temp = temp_path_;
  temp_path_.clear();
  if (rename(temp.c_str(), path_.c_str()) == 0) return true;
  tprintf("Error, could not create %s: %s\n", path_.c_str(), strerror(errno));
  unlink(temp.c_str());
  return false;
}

void VellResultRenderer::Insert(VellResultRenderer* renderer) {
  if (renderer == nullptr) return;
  VellResultRenderer* rest = next_;
  next_ = renderer;
  VellResultRenderer* last = renderer;
  while (last->next_ != nullptr) last = last->next_;
  last->next_ = rest;
}

bool VellResultRenderer::StartDocument(const char* title) {
  if (!healthy_) return false;
  title_ = title != nullptr ? title : "";
  page_index_ = -1;
  document_open_ = true;
  pages_added_ = 0;
  bool ok = OnStartDocument();
  if (next_ != nullptr) ok = next_->StartDocument(title) && ok;
  return ok;
}

bool VellResultRenderer::AddPageImage(VellBaseAPI* api) {
  if (!healthy_) return false;
  ++page_index_;
  bool ok = OnAddPage(api);
  if (ok) ++pages_added_;
  if (next_ != nullptr) ok = next_->AddPageImage(api) && ok;
  return ok;
}

bool VellResultRenderer::FinishThis() {
  bool ok = healthy_ && document_open_;
  if (ok) ok = OnFinishDocument() && healthy_;
  if (document_open_ && !temp_path_.empty()) {
    // Complete: the file takes its name; cut off by a failed write: it goes.
    if (ok) {
      ok = MoveIntoPlace();
    } else {
      DiscardOutput();
      healthy_ = false;
    }
  }
  document_open_ = false;
  return ok;
}

bool VellResultRenderer::FinishDocument() {
  // Unlike the other walks, this one goes on past an unhealthy renderer: every document that
  // was started gets its ending, so no later file of the chain is left cut off.
  bool ok = FinishThis();
  if (next_ != nullptr) ok = next_->FinishDocument() && ok;
  return ok;
}

void VellResultRenderer::AbandonDocument() {
  if (document_open_) {
    if (owns_out_ && (pages_added_ == 0 || !healthy_)) {
      // Nothing worth keeping, or a file cut off by a failed write: remove it.
      DiscardOutput();
      healthy_ = false;
      document_open_ = false;
    } else {
      FinishThis();
    }
  }
  if (next_ != nullptr) next_->AbandonDocument();
}

void VellResultRenderer::WriteString(const char* text) {
  if (text == nullptr) return;
  WriteBytes(text, strlen(text));
}

void VellResultRenderer::WriteBytes(const char* data, size_t length) {
  if (out_ == nullptr || data == nullptr || length == 0) return;
  errno = 0;
  const bool written = fwrite(data, 1, length, out_) == length && fflush(out_) == 0;
  if (!written && healthy_) {
    // Reported once: the walks stop at this renderer from now on.
    tprintf("Error, could not write %s: %s\n", path_.empty() ? "standard output" : path_.c_str(),
            errno != 0 ? strerror(errno) : "short write");
  }
  if (!written) healthy_ = false;
}

void VellResultRenderer::DiscardOutput() {
  if (!owns_out_) return;
  fclose(out_);
  out_ = nullptr;
  owns_out_ = false;
  // Only the temporary file is this renderer's own; a link, device or pipe that was written
  // directly stays, and so does an earlier file of the output's name.
  if (!temp_path_.empty() && remove(temp_path_.c_str()) != 0) {
    tprintf("Error, could not remove %s\n", temp_path_.c_str());
  }
  temp_path_.clear();
}

namespace {

// A file of its own for one page of a document, written whole.
class NumberedPageFile : public VellResultRenderer {
 public:
  NumberedPageFile(const char* output_base, const char* extension)
      : VellResultRenderer(output_base, extension) {}
  bool Write(const std::string& bytes) {
    WriteBytes(bytes.data(), bytes.size());
    return IsHealthy();
  }

 protected:
  bool OnAddPage(VellBaseAPI*) override { return true; }
};

}  // namespace

bool WriteNumberedPageFile(const std::string& output_base, const std::string& extension,
                           const char* title, const std::string& bytes, const char* format) {
  NumberedPageFile file(output_base.c_str(), extension.c_str());
  if (!file.IsHealthy()) {
    tprintf("Error, could not create %s output file: %s\n", format, file.OutputPath().c_str());
    return false;
  }
  bool ok = file.StartDocument(title);
  ok = file.Write(bytes) && ok;
  ok = file.FinishDocument() && ok;
  if (!ok) tprintf("Error, could not write %s output file: %s\n", format, file.OutputPath().c_str());
  return ok;
}

std::vector<std::string> RendererExtensions(RendererKind kind) {
  switch (kind) {
    case RendererKind::kHOcr:
      return {"hocr"};
    case RendererKind::kAlto:
      return {"xml"};
    case RendererKind::kPage:
      return {"page.xml"};
    case RendererKind::kTsv:
      return {"tsv"};
    case RendererKind::kPdf:
      return {"pdf"};
    case RendererKind::kUnlv:
      return {"unlv"};
    case RendererKind::kLstmBox:
      return {"box", "lstm.box"};
    case RendererKind::kBoxText:
      return {"box", "char.box"};
    case RendererKind::kWordStrBox:
      return {"box", "wordstr.box"};
    case RendererKind::kText:
      return {"txt"};
    case RendererKind::kOsd:
      return {"osd"};
    case RendererKind::kOverlay:
      return {"overlay.png"};
    case RendererKind::kViewer:
      return {"html"};
  }
  return {};
}

std::unique_ptr<VellResultRenderer> CreateRenderer(RendererKind kind,
                                                   const RendererOptions& options) {
  const char* base = options.output_base;
  switch (kind) {
    case RendererKind::kHOcr:
      return std::make_unique<VellHOcrRenderer>(base, options.font_info);
    case RendererKind::kAlto:
      return std::make_unique<VellAltoRenderer>(base);
    case RendererKind::kPage:
      return std::make_unique<VellPAGERenderer>(base);
    case RendererKind::kTsv:
      return std::make_unique<VellTsvRenderer>(base, options.font_info);
    case RendererKind::kPdf:
      return std::make_unique<VellPDFRenderer>(base, options.data_dir, options.text_only);
    case RendererKind::kUnlv:
      return std::make_unique<VellUnlvRenderer>(base);
    case RendererKind::kLstmBox:
      return std::make_unique<VellLSTMBoxRenderer>(base, options.claims);
    case RendererKind::kBoxText:
      return std::make_unique<VellBoxTextRenderer>(base, options.claims);
    case RendererKind::kWordStrBox:
      return std::make_unique<VellWordStrBoxRenderer>(base, options.claims);
    case RendererKind::kText:
      return std::make_unique<VellTextRenderer>(base);
    case RendererKind::kOsd:
      return std::make_unique<VellOsdRenderer>(base);
    case RendererKind::kOverlay:
      return std::make_unique<VellOverlayRenderer>(base);
    case RendererKind::kViewer:
      return std::make_unique<VellViewerRenderer>(base);
  }
  return nullptr;
}

}  // namespace vellacore
