// Public enumerations of vellacore, shared by the facade, the iterators and the renderers.
//
// Defines:
//   PageSegMode          how the page is split into blocks, lines and words (values 0 to 13)
//   EngineMode           which recogniser runs (legacy, neural, both, default)
//   PageIteratorLevel    the levels a result iterator walks (block down to symbol)
//   BlockKind            kinds of layout blocks (text, image, rule line, noise ...)
//   Orientation, WritingDirection, TextlineOrder, ScriptDirection
//   mode-group predicates used by layout (which stages a PageSegMode enables)
//
// The numeric values are part of the command line (--psm, --oem) and of stored parameters
// (velledit_pageseg_mode, velledit_ocr_engine_mode), so they never change.
#pragma once

namespace vellacore {

// Page segmentation modes. The value is stored in the engine parameter velledit_pageseg_mode.
enum PageSegMode {
  PSM_OSD_ONLY = 0,                // orientation and script detection only
  PSM_AUTO_OSD = 1,                // automatic page segmentation with orientation detection
  PSM_AUTO_ONLY = 2,               // automatic page segmentation, no orientation detection, no OCR
  PSM_AUTO = 3,                    // fully automatic page segmentation, no orientation detection
  PSM_SINGLE_COLUMN = 4,           // one column of text of variable sizes
  PSM_SINGLE_BLOCK_VERT_TEXT = 5,  // one uniform block of vertically aligned text
  PSM_BLOCK = 6,                   // one uniform block of text (the parameter default)
  PSM_SINGLE_LINE = 7,             // the image is one text line
  PSM_SINGLE_WORD = 8,             // the image is one word
  PSM_CIRCLE_WORD = 9,             // the image is one word in a circle
  PSM_SINGLE_CHAR = 10,            // the image is one character
  PSM_SPARSE_TEXT = 11,            // as much text as possible in no particular order
  PSM_SPARSE_TEXT_OSD = 12,        // sparse text with orientation detection
  PSM_RAW_LINE = 13,               // one text line without the line-specific adjustments
  PSM_COUNT                        // number of modes
};

// Engine modes. The value is stored in the init-only engine parameter velledit_ocr_engine_mode.
enum EngineMode {
  OEM_LEGACY_ONLY = 0,  // the legacy shape classifier and word search only
  OEM_LSTM_ONLY = 1,    // the neural line recogniser only
  OEM_LEGACY_LSTM = 2,  // both engines
  OEM_DEFAULT = 3,      // chosen from what the language data holds
  OEM_COUNT             // number of modes
};

// Levels of the page hierarchy walked by the result iterators.
enum PageIteratorLevel {
  RIL_BLOCK,     // a block of text, image or rule line
  RIL_PARA,      // a paragraph within a block
  RIL_TEXTLINE,  // a line within a paragraph
  RIL_WORD,      // a word within a line
  RIL_SYMBOL     // a symbol (character) within a word
};

// Kinds of layout blocks and column partitions. 1 to 8 but 4 hold text, 9 to 11 images, 12 and
// 13 rule lines.
enum BlockKind {
  PT_UNKNOWN = 0,
  PT_FLOWING_TEXT = 1,
  PT_HEADING_TEXT = 2,
  PT_PULLOUT_TEXT = 3,
  PT_EQUATION = 4,
  PT_INLINE_EQUATION = 5,
  PT_TABLE = 6,
  PT_VERTICAL_TEXT = 7,
  PT_CAPTION_TEXT = 8,
  PT_FLOWING_IMAGE = 9,
  PT_HEADING_IMAGE = 10,
  PT_PULLOUT_IMAGE = 11,
  PT_HORZ_LINE = 12,
  PT_VERT_LINE = 13,
  PT_NOISE = 14,
  PT_COUNT = 15,
};

// Which way is up on the page: the direction the tops of the characters point.
enum Orientation {
  ORIENTATION_UP = 0,
  ORIENTATION_RIGHT = 1,
  ORIENTATION_DOWN = 2,
  ORIENTATION_LEFT = 3,
};

// Direction in which the characters of a line follow each other.
enum WritingDirection {
  WRITING_LTR = 0,
  WRITING_RTL = 1,
  WRITING_TTB = 2,
};

// Order in which the lines of a block follow each other.
enum TextlineOrder {
  LINES_LTR = 0,
  LINES_RTL = 1,
  LINES_TTB = 2,
};

// Writing direction of a script or of a recognised word.
enum ScriptDirection {
  DIR_NEUTRAL = 0,
  DIR_LTR = 1,
  DIR_RTL = 2,
  DIR_MIX = 3,
};

// Paragraph alignment found by paragraph detection.
enum ParagraphJustification {
  JUSTIFICATION_UNKNOWN,
  JUSTIFICATION_LEFT,
  JUSTIFICATION_CENTER,
  JUSTIFICATION_RIGHT,
};

// Mode groups: which layout stages a page segmentation mode enables.
// Orientation detection may run: 0, 1, 12.
inline bool PSM_OSD_ENABLED(int mode) {
  return mode <= PSM_AUTO_OSD || mode == PSM_SPARSE_TEXT_OSD;
}
// The vertical-text test may run: 0 to 3, 12.
inline bool PSM_ORIENTATION_ENABLED(int mode) {
  return mode <= PSM_AUTO || mode == PSM_SPARSE_TEXT_OSD;
}
// Column finding: 1 to 3.
inline bool PSM_COL_FIND_ENABLED(int mode) { return mode >= PSM_AUTO_OSD && mode <= PSM_AUTO; }
// Sparse text: 11, 12.
inline bool PSM_SPARSE(int mode) { return mode == PSM_SPARSE_TEXT || mode == PSM_SPARSE_TEXT_OSD; }
// Automatic layout runs: 0 to 4, 11, 12.
inline bool PSM_AUTOMATIC_LAYOUT(int mode) {
  return (mode >= PSM_OSD_ONLY && mode <= PSM_SINGLE_COLUMN) || PSM_SPARSE(mode);
}
// Rows are found by row building: 1 to 6.
inline bool PSM_LINE_FIND_ENABLED(int mode) { return mode >= PSM_AUTO_OSD && mode <= PSM_BLOCK; }
// Words are found by word segmentation: 1 to 7, 11, 12.
inline bool PSM_WORD_FIND_ENABLED(int mode) {
  return (mode >= PSM_AUTO_OSD && mode <= PSM_SINGLE_LINE) || PSM_SPARSE(mode);
}

}  // namespace vellacore
