// Underlines: told apart from the text they underline, kept out of the rows while
// baselines and x-heights are measured, and cut back into the characters afterwards.
//
// Defines:
//   UnderlineTest         what a wide blob is: an underline alone, underlined text, neither.
//   TestUnderline         the test, from the blob's horizontal projection.
//   SplitUnderlinedText   letters and underline of an underlined-text blob.
//   SeparateUnderlines    per block: underlines leave the rows, letters stay; blobs that
//                         span many characters go to the large-blob list.
//   RestoreUnderlines     per block: the part of each underline under a character joins
//                         that character.
//
// Notes:
//   (1) Coordinates: pixels, origin bottom-left, y up. The blob's outlines must be in the
//       same (deskewed) frame as the row's baseline; blocks whose blobs are rotated skip
//       the test.
//   (2) Ownership: blobs move between the rows' lists and the block's underline and large
//       lists; the ink under the gaps between characters is dropped on restoring, so that
//       gaps and word breaks measure as without the underline.
#ifndef VELLACORE_TEXTORD_UNDERLIN_H
#define VELLACORE_TEXTORD_UNDERLIN_H

#include "ccstruct/blobbox.h"
#include "ccstruct/stepblob.h"

namespace vellacore {

struct UnderlineTest {
  enum Kind { kNone, kUnderline, kUnderlinedText };
  Kind kind = kNone;
  int bottom = 0;  // the underline's rows: bottom <= y < top
  int top = 0;
};

// blob: a blob wider than the row's text; baseline: the row's baseline y at the blob's
// centre; band: the height of the text body (x-height and half the ascender).
UnderlineTest TestUnderline(const C_BLOB* blob, float baseline, float band);

// Cuts the rows [test.bottom, test.top) out of blob (owned): the letters (each connected
// piece a blob) go to letters, which is then sorted by x, the underline to the result (null when it
// yields no outline). Columns where a stroke crosses the underline (ink right above and right below
// it) stay with the letters.
C_BLOB* SplitUnderlinedText(C_BLOB* blob, const UnderlineTest& test, C_BLOB_LIST* letters);

// keep_lone_rules leaves alone a row made only of underlines with nothing over them (a lone
// dash or underscore read as its own line, word or character): there is nothing in it to
// underline, and taking them out would empty the row.
void SeparateUnderlines(TO_BLOCK* block, bool keep_lone_rules = false);
void RestoreUnderlines(TO_BLOCK* block);

}  // namespace vellacore

#endif  // VELLACORE_TEXTORD_UNDERLIN_H
