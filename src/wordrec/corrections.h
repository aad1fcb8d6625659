// Corrections of a page's legacy words with the dictionaries, after the recognition passes.
//
// Defines:
//   ReplaceBestChoice          makes one of a word's alternatives its best choice
//   CorrectWordsByDictionary   a word outside the dictionary takes its first alternative
//                              that is a dictionary word
//   CorrectWordPairsByBigrams  neighbouring words of a row take the alternatives that make a
//                              known word pair when their best choices do not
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

}  // namespace vellacore
