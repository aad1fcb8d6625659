// Pango/Cairo rendering of training lines with font-fallback detection
// (see linerenderer.h).
#include "training/linerenderer.h"

#include <leptonica/allheaders.h>

#ifdef VELLACORE_HAVE_PANGO
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#endif

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <utility>

namespace vellacore {

// Draws one line of marked text in one font face and reports where its characters lie in the
// image. Text is expected with its spaces folded; the render step then strips the span marks into
// byte ranges, resolves each needed face to a signature, lays the text out, refuses it if a run
// uses a face outside those signatures, and paints it to grey pixels. The signature lookups and
// the layout share one Pango context, so the lookups must come first. Without Pango, a render
// request reports a missing font.
RenderedLine::RenderedLine(RenderedLine&& other) noexcept
    : image(other.image),
      text(std::move(other.text)),
      boxes(std::move(other.boxes)),
      baseline(other.baseline),
      region(other.region) {
  other.image = nullptr;
}

// Frees the image held so far before taking the other's, since this object is its sole owner. The
// self-assignment test matters: without it the image would be destroyed and then its null pointer
// kept.
RenderedLine& RenderedLine::operator=(RenderedLine&& other) noexcept {
  if (this != &other) {
    pixDestroy(&image);
    image = other.image;
    other.image = nullptr;
    text = std::move(other.text);
    boxes = std::move(other.boxes);
    baseline = other.baseline;
    region = other.region;
  }
  return *this;
}

// A moved-from or released line holds a null image, which pixDestroy accepts, so no test is needed
// here.
RenderedLine::~RenderedLine() { pixDestroy(&image); }

// Clearing the member hands ownership over: the destructor then has nothing to free. A second call
// returns null.
Pix* RenderedLine::ReleaseImage() {
  Pix* released = image;
  image = nullptr;
  return released;
}

// Walks the bytes once, copying marks through without letting them touch the space state. With S
// for a superscript mark, "a S b" becomes "a Sb": the space before the mark is kept, and the one
// after it is dropped because after_space is still set.
std::string FoldLineSpaces(const std::string& text) {
  const std::string marks[] = {kSuperscriptMark, kSubscriptMark, kScriptEndMark, kCodeMark,
                               kItalicMark};
  // The five marks are each three bytes of UTF-8, so one length serves them all. A new mark of
  // another length would break both the comparison and the step past it.
  const size_t mark_length = sizeof(kCodeMark) - 1;
  std::string folded;
  bool visible = false;      // something other than a mark so far
  bool after_space = false;  // the last visible character was a space
  size_t last_visible = 0;   // folded's length after its last non-space character
  for (size_t i = 0; i < text.size();) {
    bool mark = false;
    for (const std::string& m : marks) mark = mark || text.compare(i, mark_length, m) == 0;
    if (mark) {
      folded.append(text, i, mark_length);
      i += mark_length;
      continue;
    }
    const char c = text[i++];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      // A space is written only after something visible, which removes leading spaces, and only
      // once per run, which folds tabs and line ends too.
      if (visible && !after_space) folded.push_back(' ');
      after_space = true;
    } else {
      folded.push_back(c);
      visible = true;
      after_space = false;
      last_visible = folded.size();
    }
  }
  // Trailing spaces go; the marks after them stay.
  std::string tail;
  // Everything past last_visible is marks and at most one space. Dropping the bytes equal to ' '
  // cannot damage a mark, as no byte of a multi-byte UTF-8 character has that value.
  for (size_t i = last_visible; i < folded.size(); ++i) {
    if (folded[i] != ' ') tail.push_back(folded[i]);
  }
  folded.resize(last_visible);
  return folded + tail;
}

const char* LineRenderStatusName(LineRenderStatus status) {
  switch (status) {
    case LineRenderStatus::kOk:
      return "ok";
    case LineRenderStatus::kFontMissing:
      return "font missing";
    case LineRenderStatus::kFallback:
      return "character not in font";
    case LineRenderStatus::kEmpty:
      return "empty";
    case LineRenderStatus::kTooLarge:
      return "too large";
    case LineRenderStatus::kFailed:
      return "render failed";
  }
  // Reached only by a value that is none of the enumerators, such as a cast integer.
  return "unknown";
}

#ifdef VELLACORE_HAVE_PANGO

namespace {

// Compares byte by byte without regard to case. The casts to unsigned char are needed because
// tolower is undefined for negative values, which bytes of UTF-8 names can be where char is
// signed.
bool SameName(const std::string& a, const char* b) {
  const size_t length = std::strlen(b);
  if (a.size() != length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Whether fontconfig resolves the family to a font that carries this family
// name (otherwise it silently substitutes a default face).
bool FamilyInstalled(const std::string& family) {
  // FcFontMatch returns the nearest font even for an unknown family, so a match alone proves
  // nothing; the names on the matched font have to be compared with the request.
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  bool found = false;
  if (match != nullptr) {
    FcChar8* name = nullptr;
    // One font may carry several family names, for example in different languages, so each is
    // tried until one fits. The name points into the match, which is why the match is destroyed
    // only after the loop.
    for (int i = 0; !found && FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch;
         ++i) {
      found = SameName(family, reinterpret_cast<const char*>(name));
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return found;
}

// The caller frees the description. Pango counts sizes in 1/1024 point, so 10.5 points becomes
// 10752; the added 0.5 rounds to the nearest unit.
PangoFontDescription* DescriptionFor(const FontFace& face, double point_size) {
  PangoFontDescription* description = pango_font_description_new();
  pango_font_description_set_family(description, face.family.c_str());
  pango_font_description_set_weight(description,
                                    face.bold() ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(description,
                                   face.italic() ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_font_description_set_size(description, static_cast<int>(point_size * PANGO_SCALE + 0.5));
  return description;
}

// Size is removed from the description so that a face probed at 12 points compares equal to the
// same face at the size of a line or of a reduced script span. A null font gives an empty
// signature.
std::string FontSignature(PangoFont* font) {
  if (font == nullptr) return "";
  PangoFontDescription* description = pango_font_describe(font);
  pango_font_description_unset_fields(description, PANGO_FONT_MASK_SIZE);
  char* text = pango_font_description_to_string(description);
  std::string signature = text != nullptr ? text : "";
  g_free(text);
  pango_font_description_free(description);
  return signature;
}

// True when every run of the layout uses one of the faces with these
// signatures and no glyph is missing.
bool UsesOnlyFaces(PangoLayout* layout, const std::vector<std::string>& signatures) {
  // Checked apart from the runs because a missing glyph can sit in a run of the right face, drawn
  // as a placeholder box.
  if (pango_layout_get_unknown_glyphs_count(layout) > 0) return false;
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  bool only = true;
  do {
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
    // The iterator yields a null run at the end of a line; it draws nothing and so cannot break
    // the rule.
    if (run != nullptr) {
      const std::string used = FontSignature(run->item->analysis.font);
      only = std::find(signatures.begin(), signatures.end(), used) != signatures.end();
    }
  } while (only && pango_layout_iter_next_run(iter));
  pango_layout_iter_free(iter);
  return only;
}

bool UsesOnlyFace(PangoLayout* layout, const std::string& signature) {
  return UsesOnlyFaces(layout, {signature});
}

// Metric hinting is off in both modes, so advances are not rounded to whole pixels. The final call
// tells Pango that the context changed, which makes layouts on it compute again.
void SetContextOptions(PangoContext* context, int dpi, bool hinting) {
  pango_cairo_context_set_resolution(context, dpi);
  cairo_font_options_t* font_options = cairo_font_options_create();
  cairo_font_options_set_antialias(font_options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(font_options,
                                    hinting ? CAIRO_HINT_STYLE_SLIGHT : CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(font_options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(context, font_options);
  cairo_font_options_destroy(font_options);
  pango_context_changed(context);
}

}  // namespace

LineRenderer::LineRenderer() {
  font_map_ = pango_cairo_font_map_new();
  context_ = pango_font_map_create_context(font_map_);
}

LineRenderer::~LineRenderer() {
  if (context_ != nullptr) g_object_unref(context_);
  if (font_map_ != nullptr) g_object_unref(font_map_);
}

// Lays out a probe text and takes the face of its first run, provided the whole probe stays in
// that face. The result is cached under the face's name, failures included as an empty string, so
// a font installed later is not noticed by this renderer. The returned reference stays valid as
// the map grows.
const std::string& LineRenderer::FaceSignature(const FontFace& face) {
  const std::string name = face.Name();
  auto found = signatures_.find(name);
  if (found != signatures_.end()) return found->second;
  std::string signature;
  if (FamilyInstalled(face.family)) {
    // Changes the shared context to fixed probe settings, so a caller must set its own resolution
    // and hinting after the lookup.
    SetContextOptions(context_, 300, false);
    PangoLayout* layout = pango_layout_new(context_);
    PangoFontDescription* description = DescriptionFor(face, 12.0);
    pango_layout_set_font_description(layout, description);
    pango_layout_set_text(layout, "Hamburgefonstiv 0123", -1);
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
    if (run != nullptr) signature = FontSignature(run->item->analysis.font);
    pango_layout_iter_free(iter);
    if (!signature.empty() && !UsesOnlyFace(layout, signature)) signature.clear();
    // A face without Latin letters (Arabic, Hebrew, Thai, ...) draws the probe in a fallback
    // face: its signature is then the face the description itself loads.
    if (signature.empty() || signature.rfind(face.family, 0) != 0) {
      PangoFont* font = pango_context_load_font(context_, description);
      const std::string loaded = FontSignature(font);
      if (font != nullptr) g_object_unref(font);
      // The loaded face counts only if its signature begins with the requested family; a
      // description that Pango resolved to some other family leaves the face unusable.
      signature = loaded.rfind(face.family, 0) == 0 ? loaded : "";
    }
    pango_font_description_free(description);
    g_object_unref(layout);
  }
  return signatures_.emplace(name, signature).first->second;
}

bool LineRenderer::FaceAvailable(const FontFace& face) { return !FaceSignature(face).empty(); }

namespace {

// A superscript, subscript or code span of the plain text, in bytes.
enum class SpanKind { kSuperscript, kSubscript, kCode, kItalic };

struct ScriptSpan {
  size_t start = 0;
  size_t end = 0;
  SpanKind kind = SpanKind::kSuperscript;
};

// The text without its script marks, and the spans they mark.
std::string StripScriptMarks(const std::string& marked, std::vector<ScriptSpan>* spans) {
  std::string plain;
  plain.reserve(marked.size());
  bool open = false;
  ScriptSpan current;
  // Ends the open span at the current length of the plain text. A span without characters is
  // dropped, and a stray end mark has no effect because nothing is open.
  auto close = [&]() {
    current.end = plain.size();
    if (open && current.end > current.start) spans->push_back(current);
    open = false;
  };
  const size_t mark_length = sizeof(kScriptEndMark) - 1;
  for (size_t i = 0; i < marked.size();) {
    const bool super = marked.compare(i, mark_length, kSuperscriptMark) == 0;
    const bool sub = marked.compare(i, mark_length, kSubscriptMark) == 0;
    const bool code = marked.compare(i, mark_length, kCodeMark) == 0;
    const bool italic = marked.compare(i, mark_length, kItalicMark) == 0;
    const bool opens = super || sub || code || italic;
    if (opens || marked.compare(i, mark_length, kScriptEndMark) == 0) {
      // An opening mark also closes the span before it, so spans never nest or overlap and come
      // out in text order. "x", superscript mark, "2", end mark gives plain text "x2" and one span
      // [1, 2).
      close();
      if (opens) {
        open = true;
        current.start = plain.size();
        current.kind = super  ? SpanKind::kSuperscript
                       : sub  ? SpanKind::kSubscript
                       : code ? SpanKind::kCode
                              : SpanKind::kItalic;
      }
      i += mark_length;
    } else {
      plain += marked[i++];
    }
  }
  close();
  return plain;
}

// Scripts are drawn at this fraction of the size, their baseline this many ems up or down.
constexpr double kScriptScale = 0.7;
// Both are fractions of the full size, not of the reduced one. At 12 points and 300 dpi an em is
// 50 pixels, so a superscript rises 18 pixels and a subscript drops 9.
constexpr double kSuperscriptRise = 0.36;
constexpr double kSubscriptDrop = 0.18;

}  // namespace

// The result goes into *line only at the very end, so each refusal leaves the caller's line as it
// was. The allowed signatures are collected first, then the text is checked, laid out, measured,
// drawn and finally split into boxes.
LineRenderStatus LineRenderer::Render(const std::string& marked_text, const FontFace& face,
                                      const LineRenderOptions& options, RenderedLine* line) {
  std::vector<ScriptSpan> spans;
  const std::string text = StripScriptMarks(marked_text, &spans);
  const std::string signature = FaceSignature(face);
  if (signature.empty()) return LineRenderStatus::kFontMissing;
  // Looked up before the context is set for this line: a lookup resets it.
  std::vector<std::string> allowed = {signature};
  const bool has_code = std::any_of(spans.begin(), spans.end(), [](const ScriptSpan& span) {
    return span.kind == SpanKind::kCode;
  });
  // With no code family the spans stay in the line's own face, whose signature is already allowed.
  if (has_code && !options.code_family.empty()) {
    // Code is drawn upright in the code family, bold when the line is.
    FontFace code_face;
    code_face.family = options.code_family;
    code_face.style = face.bold() ? FontStyle::kBold : FontStyle::kRegular;
    const std::string code_signature = FaceSignature(code_face);
    if (code_signature.empty()) return LineRenderStatus::kFontMissing;
    allowed.push_back(code_signature);
  }
  const bool has_italic = std::any_of(spans.begin(), spans.end(), [](const ScriptSpan& span) {
    return span.kind == SpanKind::kItalic;
  });
  // In a face that is already italic the span changes nothing, so no further signature is needed.
  if (has_italic && !face.italic()) {
    FontFace italic_face = face;
    italic_face.style = face.bold() ? FontStyle::kBoldItalic : FontStyle::kItalic;
    const std::string italic_signature = FaceSignature(italic_face);
    // A family without an italic gives way to the next face.
    if (italic_signature.empty()) return LineRenderStatus::kFallback;
    allowed.push_back(italic_signature);
  }
  if (text.find_first_of("\n\r\t") != std::string::npos) return LineRenderStatus::kFallback;
  if (text.find_first_not_of(' ') == std::string::npos) return LineRenderStatus::kEmpty;
  // Pango needs valid UTF-8. With an explicit length this check also refuses a zero byte inside
  // the text.
  if (!g_utf8_validate(text.c_str(), static_cast<gssize>(text.size()), nullptr)) {
    return LineRenderStatus::kFallback;
  }

  SetContextOptions(context_, options.dpi, options.hinting);
  PangoLayout* layout = pango_layout_new(context_);
  PangoFontDescription* description = DescriptionFor(face, options.point_size);
  pango_layout_set_font_description(layout, description);
  pango_font_description_free(description);
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  // Pixels per em: 12 points at 300 dpi give 12 * 300 / 72 = 50. Spacing, rises, default margins
  // and the underline offset scale from this value.
  const double pixel_size = options.point_size * options.dpi / 72.0;
  if (options.letter_spacing != 0.0 || !spans.empty()) {
    PangoAttrList* attributes = pango_attr_list_new();
    if (options.letter_spacing != 0.0) {
      pango_attr_list_insert(attributes, pango_attr_letter_spacing_new(static_cast<int>(
                                             options.letter_spacing * pixel_size * PANGO_SCALE)));
    }
    // Spans are byte ranges of the plain text, which is the unit Pango's attribute indices use, so
    // they can be passed on directly. Inserting an attribute gives it to the list, and hence it is
    // not freed here.
    for (const ScriptSpan& span : spans) {
      std::vector<PangoAttribute*> span_attributes;
      if (span.kind == SpanKind::kCode) {
        if (options.code_family.empty()) continue;
        span_attributes.push_back(pango_attr_family_new(options.code_family.c_str()));
        span_attributes.push_back(pango_attr_style_new(PANGO_STYLE_NORMAL));
      } else if (span.kind == SpanKind::kItalic) {
        span_attributes.push_back(pango_attr_style_new(PANGO_STYLE_ITALIC));
      } else {
        const double rise =
            span.kind == SpanKind::kSuperscript ? kSuperscriptRise : -kSubscriptDrop;
        span_attributes.push_back(
            pango_attr_rise_new(static_cast<int>(rise * pixel_size * PANGO_SCALE)));
        span_attributes.push_back(pango_attr_scale_new(kScriptScale));
      }
      for (PangoAttribute* attribute : span_attributes) {
        attribute->start_index = static_cast<guint>(span.start);
        attribute->end_index = static_cast<guint>(span.end);
        pango_attr_list_insert(attributes, attribute);
      }
    }
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
  }
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  // Possible only once the text and attributes are set, because Pango picks the fonts while laying
  // out. This is the step that turns a silent font substitution into a refusal.
  if (!UsesOnlyFaces(layout, allowed)) {
    g_object_unref(layout);
    return LineRenderStatus::kFallback;
  }

  PangoRectangle ink, logical;
  pango_layout_get_pixel_extents(layout, &ink, &logical);
  if (ink.width <= 0 || ink.height <= 0) {
    g_object_unref(layout);
    return LineRenderStatus::kEmpty;
  }
  // A negative margin takes its default from the size: at 50 pixels per em, 25 at the sides and 12
  // above and below.
  const int margin_x = options.margin_x >= 0 ? options.margin_x : static_cast<int>(pixel_size / 2);
  const int margin_y = options.margin_y >= 0 ? options.margin_y : static_cast<int>(pixel_size / 4);
  const double scale_x = std::clamp(options.horizontal_scale, 0.3, 3.0);
  // The image covers both the ink and the logical box, so overhanging strokes are not cut off and
  // the font's ascent and descent always fit.
  const int left = std::min(ink.x, logical.x);
  const int top = std::min(ink.y, logical.y);
  const int right = std::max(ink.x + ink.width, logical.x + logical.width);
  const int bottom = std::max(ink.y + ink.height, logical.y + logical.height);
  // Only the text is scaled, not the margins: an extent of 1001 pixels at scale 0.9 and margin 10
  // gives 901 + 20 = 921. Rounding up keeps the last partial column.
  const int width = static_cast<int>(std::ceil((right - left) * scale_x)) + 2 * margin_x;
  const int height = bottom - top + 2 * margin_y;
  if (width > kMaxDimension || height > kMaxDimension) {
    g_object_unref(layout);
    return LineRenderStatus::kTooLarge;
  }
  // Layout x (pixels) to image x.
  auto image_x = [&](double x) { return margin_x + (x - left) * scale_x; };
  const int offset_y = margin_y - top;
  const int baseline = offset_y + pango_layout_get_baseline(layout) / PANGO_SCALE;

  // An alpha-only surface holds one byte of ink coverage per pixel, which is all a grey line
  // needs.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    g_object_unref(layout);
    return LineRenderStatus::kFailed;
  }
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_save(cr);
  // Translating before scaling keeps the margin in image pixels. A layout point x lands at
  // margin_x + (x - left) * scale_x, the same as image_x.
  cairo_translate(cr, margin_x, 0);
  cairo_scale(cr, scale_x, 1.0);
  cairo_move_to(cr, -left, offset_y);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  // Drawn after the transform is restored, so its position and thickness are plain image pixels.
  // It reaches half a margin beyond the text on both sides and counts in neither the boxes nor the
  // region.
  if (options.underline) {
    const int y = baseline + static_cast<int>(std::lround(options.underline_offset * pixel_size));
    cairo_rectangle(cr, margin_x * 0.5, y, width - margin_x,
                    std::max(1, options.underline_thickness));
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  // Cairo may hold drawing back, so it has to be flushed before the pixels are read directly.
  cairo_surface_flush(surface);

  Pix* pix = pixCreate(width, height, 8);
  const unsigned char* alpha = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  l_uint32* data = pixGetData(pix);
  const int wpl = pixGetWpl(pix);
  for (int y = 0; y < height; ++y) {
    l_uint32* row = data + static_cast<size_t>(y) * wpl;
    const unsigned char* source = alpha + static_cast<size_t>(y) * stride;
    // Turns coverage into paper and ink: 0 becomes 255, full coverage 0. Leptonica packs bytes
    // into 32-bit words in its own order, so the macro is needed instead of a plain row copy.
    for (int x = 0; x < width; ++x) SET_DATA_BYTE(row, x, 255 - source[x]);
  }
  cairo_surface_destroy(surface);

  // Clusters in visual order; a cluster's text runs from its start index to the
  // next larger start index. Spaces and inkless clusters get no box.
  std::vector<CharBox> boxes;
  std::vector<int> starts;
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    const int start = pango_layout_iter_get_index(iter);
    // At the end of the line the iterator stands on an index past the last byte, which is no
    // cluster.
    if (start >= static_cast<int>(text.size())) break;
    PangoRectangle cluster_ink, cluster_logical;
    pango_layout_iter_get_cluster_extents(iter, &cluster_ink, &cluster_logical);
    CharBox box;
    // Left and top round down, right and bottom round up, so a box encloses each partly covered
    // pixel.
    box.left =
        static_cast<int>(std::floor(image_x(cluster_ink.x / static_cast<double>(PANGO_SCALE))));
    box.top = offset_y + PANGO_PIXELS_FLOOR(cluster_ink.y);
    box.right = static_cast<int>(
        std::ceil(image_x((cluster_ink.x + cluster_ink.width) / static_cast<double>(PANGO_SCALE))));
    box.bottom = offset_y + PANGO_PIXELS_CEIL(cluster_ink.y + cluster_ink.height);
    boxes.push_back(box);
    starts.push_back(start);
  } while (pango_layout_iter_next_cluster(iter));
  pango_layout_iter_free(iter);
  g_object_unref(layout);

  // In right-to-left text the visual order has falling start indices, so the next box does not
  // tell where a cluster ends. With starts 4, 2, 0 in a text of 6 bytes, the cluster at 2 finds 4
  // as the next larger start and takes bytes 2 and 3.
  std::vector<int> sorted = starts;
  std::sort(sorted.begin(), sorted.end());
  std::vector<CharBox> kept;
  for (size_t i = 0; i < boxes.size(); ++i) {
    const auto next = std::upper_bound(sorted.begin(), sorted.end(), starts[i]);
    const int end = next == sorted.end() ? static_cast<int>(text.size()) : *next;
    CharBox box = boxes[i];
    box.text = text.substr(starts[i], end - starts[i]);
    if (box.right <= box.left || box.bottom <= box.top) continue;
    if (box.text.find_first_not_of(' ') == std::string::npos) continue;
    kept.push_back(box);
  }

  // The line may still own an image from an earlier call, which would leak if it were overwritten.
  pixDestroy(&line->image);
  line->image = pix;
  line->text = text;
  line->boxes = std::move(kept);
  line->baseline = baseline;
  // Sideways the region follows the ink alone, vertically also the logical box, so its height
  // stays that of the font even for a line of low letters. Margins lie outside it.
  line->region.left = static_cast<int>(std::floor(image_x(ink.x)));
  line->region.right = std::min(width, static_cast<int>(std::ceil(image_x(ink.x + ink.width))));
  line->region.top = offset_y + std::min(ink.y, logical.y);
  line->region.bottom = offset_y + std::max(ink.y + ink.height, logical.y + logical.height);
  return LineRenderStatus::kOk;
}

#else  // !VELLACORE_HAVE_PANGO

LineRenderer::LineRenderer() = default;
LineRenderer::~LineRenderer() = default;
// An empty signature marks the face as unusable, as in the Pango build.
const std::string& LineRenderer::FaceSignature(const FontFace& face) {
  return signatures_.emplace(face.Name(), "").first->second;
}
bool LineRenderer::FaceAvailable(const FontFace&) { return false; }
LineRenderStatus LineRenderer::Render(const std::string&, const FontFace&, const LineRenderOptions&,
                                      RenderedLine*) {
  // The same status as for an uninstalled family, so callers need no separate case for a build
  // without Pango.
  return LineRenderStatus::kFontMissing;
}

#endif  // VELLACORE_HAVE_PANGO

}  // namespace vellacore
