// Vellacore: construction, page state and the dictionary and character-filter plumbing.
// Initialisation lives in velledit.cpp; see vellacoreclass.h.
#include "ccmain/vellacoreclass.h"

#include <allheaders.h>

#include "ccutil/tprintf.h"
#include "classify/classify.h"
#include "dict/dict.h"
#include "lstm/lstmrecognizer.h"

namespace vellacore {

namespace {

// Takes over one reference to pix (which may be the one already held) and drops the old one.
void ReplacePix(Pix** slot, Pix* pix) {
  // pixDestroy drops one reference and nulls the slot; the pixels go only with the last reference,
  // so a new reference to the held image survives this.
  if (*slot != nullptr) pixDestroy(slot);
  *slot = pix;
}

}  // namespace

// Both parameter groups are built on params_, which the class declares ahead of them; members are
// constructed in declaration order, so the registry exists first and is destroyed last.
Vellacore::Vellacore() : engine_params_(&params_), layout_params_(&params_) {}

Vellacore::~Vellacore() {
  // Adapted templates are written at the end when classify_save_adapted_templates is set.
  if (classifier_ != nullptr) classifier_->SaveAdaptedTemplates(imagebasename_);
  // Clear recurses into the sub-languages and leaves pix_original_ alone, so it runs while they
  // still exist and the source image is released separately.
  Clear();
  if (pix_original_ != nullptr) pixDestroy(&pix_original_);
  // Sub-languages go first: they hold references to this engine's images.
  sub_langs_.clear();
}

void Vellacore::ReadEngineConfig(const std::string& name, SetParamConstraint constraint) {
  read_params_file(ResolveConfigPath(datadir_, name), constraint, &params_);
}

// A mode that is neither OEM_LEGACY_ONLY nor OEM_LSTM_ONLY makes both this and AnyLegacyLang true.
bool Vellacore::AnyLstmLang() const {
  if (ocr_engine_mode() != OEM_LEGACY_ONLY) return true;
  for (const auto& sub : sub_langs_) {
    if (sub->ocr_engine_mode() != OEM_LEGACY_ONLY) return true;
  }
  return false;
}

bool Vellacore::AnyLegacyLang() const {
  if (ocr_engine_mode() != OEM_LSTM_ONLY) return true;
  for (const auto& sub : sub_langs_) {
    if (sub->ocr_engine_mode() != OEM_LSTM_ONLY) return true;
  }
  return false;
}

Dict* Vellacore::GetDictionary() const {
  const bool legacy_has_graphs = legacy_dict_ != nullptr && legacy_dict_->NumDawgs() > 0;
  // A sub-language asks its primary, because its own AnyLstmLang would not see the primary or its
  // siblings.
  const Vellacore* primary = primary_ != nullptr ? primary_ : this;
  if (!legacy_has_graphs && primary->AnyLstmLang() && lstm_recogniser_ != nullptr &&
      lstm_recogniser_->dict() != nullptr) {
    return lstm_recogniser_->dict();
  }
  // Also reached when a neural dictionary was wanted but this engine has none, so the result may
  // be a legacy dictionary without graphs, or null.
  return legacy_dict_.get();
}

void Vellacore::SetBlackAndWhitelist() {
  const char* blacklist = engine_params_.velledit_char_blacklist.c_str();
  const char* whitelist = engine_params_.velledit_char_whitelist.c_str();
  const char* unblacklist = engine_params_.velledit_char_unblacklist.c_str();
  unicharset_.set_black_and_whitelist(blacklist, whitelist, unblacklist);
  if (lstm_recogniser_ != nullptr && lstm_recogniser_->network() != nullptr) {
    // The recogniser's set is its own; filtering changes only the enabled flags.
    const_cast<UnicharSet&>(lstm_recogniser_->unicharset())
        .set_black_and_whitelist(blacklist, whitelist, unblacklist);
  }
  // The values are copied before the recursive call because each engine filters from its own
  // parameters; whatever lists a sub-language had are overwritten.
  for (const auto& sub : sub_langs_) {
    // Sub-languages share the primary engine's lists.
    sub->engine_params_.velledit_char_blacklist = engine_params_.velledit_char_blacklist.value();
    sub->engine_params_.velledit_char_whitelist = engine_params_.velledit_char_whitelist.value();
    sub->engine_params_.velledit_char_unblacklist =
        engine_params_.velledit_char_unblacklist.value();
    sub->SetBlackAndWhitelist();
  }
}

void Vellacore::set_pix_original(Pix* pix) {
  // pixClone runs before ReplacePix drops the old reference, so passing the image already held
  // does not free it.
  ReplacePix(&pix_original_, pix != nullptr ? pixClone(pix) : nullptr);
  for (const auto& sub : sub_langs_) sub->set_pix_original(pix);
}

// Unlike set_pix_original, these four setters add no reference: they take the caller's, which the
// caller must then not destroy.
void Vellacore::set_pix_binary(Pix* pix) { ReplacePix(&pix_binary_, pix); }
void Vellacore::set_pix_grey(Pix* pix) { ReplacePix(&pix_grey_, pix); }
void Vellacore::set_pix_thresholds(Pix* pix) { ReplacePix(&pix_thresholds_, pix); }
void Vellacore::set_pix_flipped(Pix* pix) { ReplacePix(&pix_flipped_, pix); }

void Vellacore::AddDebugImage(Pix* pix, const char* label) {
  if (pix == nullptr) return;
  if (debug_images_ == nullptr) debug_images_ = pixaCreate(0);
  // A full copy keeps the debug picture as it is now even if the page image is later edited in
  // place; L_INSERT then hands that copy to the array.
  Pix* copy = pixCopy(nullptr, pix);
  if (copy == nullptr) return;
  pixSetText(copy, label);
  pixaAddPix(debug_images_, copy, L_INSERT);
}

void Vellacore::Clear() {
  if (debug_images_ != nullptr) {
    if (pixaGetCount(debug_images_) > 0) {
      const std::string path = imagebasename_ + "_debug.pdf";
      pixaConvertToPdf(debug_images_, 300, 1.0f, 0, 0, "AllDebugImages", path.c_str());
    }
    // This also nulls the pointer, so the next AddDebugImage starts a new array.
    pixaDestroy(&debug_images_);
  }
  ReplacePix(&pix_binary_, nullptr);
  ReplacePix(&pix_grey_, nullptr);
  ReplacePix(&pix_thresholds_, nullptr);
  ReplacePix(&pix_flipped_, nullptr);
  ReplacePix(&scaled_color_, nullptr);
  scaled_factor_ = -1;
  // (1, 0) is the cosine and sine of a zero angle, meaning no rotation.
  deskew_ = FPOINT(1.0f, 0.0f);
  reskew_ = FPOINT(1.0f, 0.0f);
  gradient_ = 0.0f;
  for (const auto& sub : sub_langs_) sub->Clear();
}

}  // namespace vellacore
