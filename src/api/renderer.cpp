// Renderer chain base: output opening, chain building and the document walks, plus the factory
// that maps a format to its renderer class (the classes are declared in api/outputs.h).
//
// Notes:
//  (1) Standard output is never closed by a renderer; only its error state is cleared.
//  (2) Every walk checks health before calling a renderer, so an output that failed to open or
//      to write stops the walk there; only FinishDocument and AbandonDocument go on to the
//      renderers after it.
#include <vellacore/renderer.h>

#include <cstring>

#include "api/outputs.h"
#include "ccutil/tprintf.h"

namespace vellacore {

VellResultRenderer::VellResultRenderer(const char* output_base, const char* extension)
    : extension_(extension) {
  if (output_base == nullptr) {
    healthy_ = false;
    return;
  }
  if (strcmp(output_base, "-") == 0 || strcmp(output_base, "stdout") == 0) return;
  path_ = std::string(output_base) + "." + extension;
  out_ = fopen(path_.c_str(), "wb");
  if (out_ == nullptr) {
    healthy_ = false;
    return;
  }
  owns_out_ = true;
}

VellResultRenderer::~VellResultRenderer() {
  if (out_ != nullptr) {
    if (owns_out_) {
      fclose(out_);
    } else {
      clearerr(out_);
    }
  }
  delete next_;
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
  if (ok) ok = OnFinishDocument();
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
      fclose(out_);
      out_ = nullptr;
      owns_out_ = false;
      healthy_ = false;
      document_open_ = false;
      if (remove(path_.c_str()) != 0) {
        tprintf("Error, could not remove the incomplete output %s\n", path_.c_str());
      }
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
  if (fwrite(data, 1, length, out_) != length) healthy_ = false;
  if (fflush(out_) != 0) healthy_ = false;
}

void VellResultRenderer::DiscardOutput() {
  if (!owns_out_) return;
  fclose(out_);
  out_ = nullptr;
  owns_out_ = false;
  if (remove(path_.c_str()) != 0) tprintf("Error, could not remove %s\n", path_.c_str());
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
      return std::make_unique<VellLSTMBoxRenderer>(base);
    case RendererKind::kBoxText:
      return std::make_unique<VellBoxTextRenderer>(base);
    case RendererKind::kWordStrBox:
      return std::make_unique<VellWordStrBoxRenderer>(base);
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
