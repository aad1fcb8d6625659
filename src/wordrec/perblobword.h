// The per-blob fallback of legacy word recognition: every blob of a word is classified on its
// own and its best choice becomes one character of the reading. It stands where the legacy
// word search (chopping, segmentation search, language model) belongs, and is enough for a
// single character or a word whose characters are separate blobs.
//
// Defines:
//   RecognizeWordPerBlob   classify each blob, fill the ratings diagonal and the choices
//   AssignWordFonts        the word's font and second font from its characters' font scores
//   FontPass               the document font pass over a page
#pragma once

namespace vellacore {

class BLOB_CHOICE;
class Classify;
class PAGE_RES;
class WERD_RES;
template <typename T>
class ELIST;
using BLOB_CHOICE_LIST = ELIST<BLOB_CHOICE>;

// Choices for the chopped blobs start..end-1 of word joined into one piece (a new list,
// the caller owns it; empty when the range is not inside the word).
BLOB_CHOICE_LIST* ClassifyJoinedBlobs(Classify* classify, const WERD_RES& word, int start, int end);
// word must be set up (chopped and normalised). single_character joins all blobs into one
// first (the page is one character). False when the word has no blobs.
bool RecognizeWordPerBlob(Classify* classify, bool single_character, WERD_RES* word);
// font_id is velledit_font_id (0 for detection).
void AssignWordFonts(const Classify& classify, int font_id, bool debug, WERD_RES* word);
// Words whose font is weakly supported take the page's modal font.
void FontPass(const Classify& classify, PAGE_RES* page_res);
// Whether the word may be learned by the adaptive classifier under the adaption mode (bits:
// 1 would-adapt flag, 2 accepted flag, 4 dictionary word, 8 no spaces, 16 no 1/I/l conflict,
// 32 no dangerous ambiguity).
bool WordAdaptable(const WERD_RES& word, int mode, bool debug);

}  // namespace vellacore
