// Renderers of the plain formats: text, TSV, UNLV, the three box formats and the orientation
// report. Each writes the facade's page text; a page without text writes nothing and fails.
//
// Notes:
//   (1) The box formats share the extension "box"; a second or third box format requested for
//       the same output base takes its own extension so that no file truncates another. The
//       names taken are held by the OutputClaims the renderers of one chain share (through
//       RendererOptions), not by the process.
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <vellacore/baseapi.h>

#include "api/renderers.h"
#include "ccutil/params.h"

namespace vellacore {

bool VellPageTextRenderer::OnAddPage(VellBaseAPI* api) {
  char* text = PageText(api);
  if (text == nullptr) return false;
  WriteString(text);
  delete[] text;
  return IsHealthy();
}

// ---- Text ----

char* VellTextRenderer::PageText(VellBaseAPI* api) { return api->GetPlainText(); }

bool VellTextRenderer::OnAddPage(VellBaseAPI* api) {
  char* text = PageText(api);
  if (text == nullptr) return false;
  if (GetPageIndex() > 0) {
    const char* separator = api != nullptr ? api->GetStringParameter("page_separator") : nullptr;
    if (separator == nullptr) separator = "\f";
    if (separator[0] != '\0') WriteString(separator);
  }
  WriteString(text);
  delete[] text;
  return IsHealthy();
}

// ---- TSV ----

bool VellTsvRenderer::OnStartDocument() {
  WriteString(
      "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\t"
      "height\tconf\ttext\n");
  return IsHealthy();
}

char* VellTsvRenderer::PageText(VellBaseAPI* api) { return api->GetTsvText(GetPageIndex()); }

// ---- UNLV ----

char* VellUnlvRenderer::PageText(VellBaseAPI* api) { return api->GetUnlvText(); }

// ---- Box formats ----

bool OutputClaims::Claim(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_[name]++ == 0;
}

void OutputClaims::Release(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = held_.find(name);
  if (found != held_.end() && --found->second <= 0) held_.erase(found);
}

namespace {

bool IsStandardOutput(const char* base) {
  return base != nullptr && (strcmp(base, "-") == 0 || strcmp(base, "stdout") == 0);
}

std::string ClaimName(const char* base, const char* extension) {
  return std::string(base) + "\x01" + extension;
}

// "box" when no other box renderer of the chain writes output_base.box, else the alternative;
// either is claimed.
const char* ClaimBoxExtension(const char* base, const char* alternative, OutputClaims* claims) {
  if (base == nullptr || IsStandardOutput(base) || claims == nullptr) return "box";
  if (claims->Claim(ClaimName(base, "box"))) return "box";
  claims->Release(ClaimName(base, "box"));
  claims->Claim(ClaimName(base, alternative));
  return alternative;
}

}  // namespace

VellBoxRendererBase::VellBoxRendererBase(const char* output_base, const char* alternative_extension,
                                         std::shared_ptr<OutputClaims> claims)
    : VellPageTextRenderer(output_base,
                           ClaimBoxExtension(output_base, alternative_extension, claims.get())),
      claims_(std::move(claims)) {
  if (claims_ != nullptr && output_base != nullptr && !IsStandardOutput(output_base)) {
    claim_ = ClaimName(output_base, GetExtension());
  }
}

VellBoxRendererBase::~VellBoxRendererBase() {
  if (claims_ != nullptr && !claim_.empty()) claims_->Release(claim_);
}

char* VellBoxTextRenderer::PageText(VellBaseAPI* api) { return api->GetBoxText(GetPageIndex()); }

char* VellLSTMBoxRenderer::PageText(VellBaseAPI* api) {
  return api->GetLstmBoxText(GetPageIndex());
}

char* VellWordStrBoxRenderer::PageText(VellBaseAPI* api) {
  return api->GetWordStrBoxText(GetPageIndex());
}

// ---- Orientation report ----

char* VellOsdRenderer::PageText(VellBaseAPI* api) { return api->GetOsdText(GetPageIndex()); }

}  // namespace vellacore
