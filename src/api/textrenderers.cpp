// Renderers of the plain formats: text, TSV, UNLV, the three box formats and the orientation
// report. Each writes the facade's page text; a page without text writes nothing and fails.
//
// Notes:
//   (1) The box formats share the extension "box"; a second or third box format requested for
//       the same output base takes its own extension so that no file truncates another.
#include <cstring>
#include <map>
#include <string>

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

namespace {

// Output bases with a box renderer on "box", and how many claims each has.
std::map<std::string, int>& BoxClaims() {
  static std::map<std::string, int> claims;
  return claims;
}

bool IsStandardOutput(const char* base) {
  return base != nullptr && (strcmp(base, "-") == 0 || strcmp(base, "stdout") == 0);
}

const char* ClaimBoxExtension(const char* base, const char* alternative, std::string* claim) {
  if (base == nullptr || IsStandardOutput(base)) return "box";
  const std::string plain = std::string(base) + "\x01" + "box";
  if (BoxClaims()[plain]++ == 0) {
    *claim = plain;
    return "box";
  }
  --BoxClaims()[plain];
  *claim = std::string(base) + "\x01" + alternative;
  ++BoxClaims()[*claim];
  return alternative;
}

}  // namespace

VellBoxRendererBase::VellBoxRendererBase(const char* output_base, const char* alternative_extension)
    : VellPageTextRenderer(
          output_base, ClaimBoxExtension(output_base, alternative_extension, &claim_pending())) {
  claim_ = claim_pending();
  claim_pending().clear();
}

VellBoxRendererBase::~VellBoxRendererBase() {
  if (claim_.empty()) return;
  auto found = BoxClaims().find(claim_);
  if (found != BoxClaims().end() && --found->second <= 0) BoxClaims().erase(found);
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
