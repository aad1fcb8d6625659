// The glyph-less TrueType font of the PDF text layer.
//
// BuildGlyphLessFont returns a complete TrueType file of ten tables (OS/2, cmap, glyf, head,
// hhea, hmtx, loca, maxp, name, post) with 2048 units per em and two glyphs: glyph 0 empty
// with advance 0, glyph 1 one rectangle 1024 wide and 2048 high with advance 1024. The PDF
// maps every character code to glyph 1 and draws the text invisibly, so only the metrics
// matter.
#pragma once

#include <string>

namespace vellacore {

std::string BuildGlyphLessFont();

}  // namespace vellacore
