// Corrections of a page's legacy words with the dictionaries, after the recognition passes.
//
// Defines:
//   ReplaceBestChoice          makes one of a word's alternatives its best choice
//   CorrectWordsByDictionary   a word outside the dictionary takes its first alternative
//                              that is a dictionary word
//   CorrectWordPairsByBigrams  neighbouring words of a row take the alternatives that make a
//                              known word pair when their best choices do not
//   FixQuotesAndHyphens        two single quotes become one double quote (and, when asked,
//                              two touching dashes one hyphen)
//   OverridePermuter           a best choice that is a dictionary word gets its permuter
//   AssignPageScriptPositions  small-capital words and every word's sub/superscript
//                              positions, once per page
//   FixRepeatedCharWord        a word of one repeated character (a dot leader) reads that
//                              character throughout
#pragma once

namespace vellacore {

class Dict;
class PAGE_RES;
class WERD_CHOICE;
class WERD_RES;

// choice must be one of word's alternatives; the segmentation, boxes and reject map follow it.
void ReplaceBestChoice(WERD_CHOICE* choice, WERD_RES* word);
void CorrectWordsByDictionary(const Dict& dict, int debug, PAGE_RES* page_res);
void CorrectWordPairsByBigrams(const Dict& dict, int debug, PAGE_RES* page_res);
// Merges in the word's best choice, box word and segmentation; returns whether anything merged.
bool FixQuotesAndHyphens(bool fix_hyphens, WERD_RES* word);
// When the choice's permuter is none of the system, user and frequent-word dictionaries but
// the dictionaries hold the word (with at least one letter), the permuter becomes theirs.
// Returns whether it changed.
bool OverridePermuter(const Dict& dict, bool debug, WERD_CHOICE* choice);
// A word is small capitals when its x-height lies within a sixth of the block's x-height of
// two thirds of it and its best choice has upper-case but no lower-case letters (only when
// the character set knows x-heights); repeated-character words are left alone.
void AssignPageScriptPositions(PAGE_RES* page_res);
// The most frequent character of the best choice, with its best-rated classification among
// the characters' cells, becomes every character's reading; the word is done. False (word
// unchanged) when no cell holds that character.
bool FixRepeatedCharWord(WERD_RES* word);

}  // namespace vellacore
