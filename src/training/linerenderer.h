// Rendering of one text line in one font face to an 8-bit grey image.
//
// Defines `LineRenderOptions` (size, resolution, spacing, underline),
// `RenderedLine` (the image, its exact text, character boxes, baseline) and
// `LineRenderer`, which lays text out with Pango and draws it with Cairo.
// Images are top-down (x right, y down); 255 is paper and 0 full ink; boxes are
// in the same pixel coordinates and describe the undistorted rendering.
// A renderer owns its own font map: use one renderer per thread.
// Text the face cannot show (Pango would substitute another font, or has no
// glyph at all) is refused with `LineRenderStatus::kFallback`, never drawn.
// Superscripts and subscripts (primes, exponents, indices of formulas) are
// marked in the text with private-use characters: kSuperscriptMark or
// kSubscriptMark opens a span, kScriptEndMark (or the next opening mark, or the
// end of the text) closes it. The marks are not drawn and are not part of the
// rendered line's text; the span is drawn smaller, raised or lowered.
// kCodeMark opens a span of code (file names, options, listings) drawn upright
// in the monospaced family of `LineRenderOptions::code_family`, at full size;
// the same marks close it. kItalicMark opens a span drawn in the italic of the
// line's family (the variables of formulas).
#ifndef VELLACORE_TRAINING_LINERENDERER_H_
#define VELLACORE_TRAINING_LINERENDERER_H_

#include <map>
#include <string>
#include <vector>

#include "training/fontlist.h"

struct Pix;
typedef struct _PangoFontMap PangoFontMap;
typedef struct _PangoContext PangoContext;

namespace vellacore {

inline constexpr char kSuperscriptMark[] = "\xEE\x80\x80";  // U+E000
inline constexpr char kSubscriptMark[] = "\xEE\x80\x81";    // U+E001
inline constexpr char kScriptEndMark[] = "\xEE\x80\x82";    // U+E002
inline constexpr char kCodeMark[] = "\xEE\x80\x83";         // U+E003
inline constexpr char kItalicMark[] = "\xEE\x80\x84";       // U+E004

struct LineRenderOptions {
  double point_size = 12.0;
  int dpi = 300;
  double letter_spacing = 0.0;    // extra space between letters, in ems (may be negative)
  int margin_x = 0;               // paper around the text, pixels; <0 means 1/2 of the size
  int margin_y = 0;               // likewise vertically; <0 means 1/4 of the size
  bool hinting = false;           // slight outline hinting instead of none
  bool underline = false;         // a rule near the baseline (not part of the text)
  double underline_offset = 0.1;  // ems below the baseline; small values touch descenders
  int underline_thickness = 2;    // pixels
  // Horizontal scale of the drawn text (below 1 narrows it, as a condensed face
  // or an anamorphic copier would); boxes and region follow the scaled drawing.
  double horizontal_scale = 1.0;
  // Family for code spans; empty draws them in the line's own face.
  std::string code_family;
};

// A rectangle of image pixels: [left, right) x [top, bottom), rows counted from the top.
struct PixelBox {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

struct CharBox {
  std::string text;  // the characters of one cluster (UTF-8)
  int left = 0;
  int top = 0;
  int right = 0;   // exclusive
  int bottom = 0;  // exclusive
};

struct RenderedLine {
  Pix* image = nullptr;  // owned; 8 bpp grey
  std::string text;
  std::vector<CharBox> boxes;  // non-space clusters, left to right
  int baseline = 0;            // image row of the baseline
  // What layout analysis would find as the line's box: the ink from left to
  // right, from the font's ascent to its descent (or the ink, where it goes
  // further). The engine cuts this box, padded, before recognition.
  PixelBox region;

  RenderedLine() = default;
  RenderedLine(const RenderedLine&) = delete;
  RenderedLine& operator=(const RenderedLine&) = delete;
  RenderedLine(RenderedLine&& other) noexcept;
  RenderedLine& operator=(RenderedLine&& other) noexcept;
  ~RenderedLine();
  // Takes the image away from the line; the caller destroys it.
  Pix* ReleaseImage();
};

enum class LineRenderStatus {
  kOk,
  kFontMissing,  // the family is not installed (fontconfig would substitute)
  kFallback,     // some character is not in the face
  kEmpty,        // nothing visible to draw
  kTooLarge,     // beyond the size limit of one line image
  kFailed,       // the drawing library failed
};

const char* LineRenderStatusName(LineRenderStatus status);

// Line text as the renderer should get it: white space folded to one space
// between words and none at the ends. The span marks are not drawn, so spaces
// are folded across them ("a <mark> b" keeps one space, and a mark at either
// end does not keep a space beside it).
std::string FoldLineSpaces(const std::string& text);

class LineRenderer {
 public:
  LineRenderer();
  ~LineRenderer();
  LineRenderer(const LineRenderer&) = delete;
  LineRenderer& operator=(const LineRenderer&) = delete;

  // True when the family is installed under that name and lays out a probe
  // text in one face (cached per face).
  bool FaceAvailable(const FontFace& face);

  // Renders text (one line, UTF-8; line breaks are refused as kFallback).
  LineRenderStatus Render(const std::string& text, const FontFace& face,
                          const LineRenderOptions& options, RenderedLine* line);

  // The largest width or height of a line image, in pixels.
  static constexpr int kMaxDimension = 16000;

 private:
  // Description of the face Pango picks for the probe text, without size:
  // every run of a rendered line must use exactly this face.
  const std::string& FaceSignature(const FontFace& face);

  PangoFontMap* font_map_ = nullptr;
  PangoContext* context_ = nullptr;
  std::map<std::string, std::string> signatures_;  // face name -> signature, "" = unusable
};

}  // namespace vellacore

#endif  // VELLACORE_TRAINING_LINERENDERER_H_
