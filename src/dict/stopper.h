// The stopper: whether a word choice is trusted enough to end the search for better
// segmentations.
//
// Defines:
//   CertaintiesAreUniform  no character is far less certain than the others
//   AcceptableChoice       the certainty threshold of dictionary and other words, the x-height
//                          decision and the uniformity test together
#pragma once

namespace vellacore {

class Dict;
class WERD_CHOICE;

// x-height decisions of a word.
enum XHeightConsistency { XH_GOOD, XH_SUBNORMAL, XH_INCONSISTENT };

// allowable_badness: the spread allowed, in standard deviations of the other characters.
bool CertaintiesAreUniform(const Dict& dict, const WERD_CHOICE& choice, double allowable_badness);
// dangerous_ambig: an ambiguity test found a dangerous alternative spelling.
bool AcceptableChoice(const Dict& dict, const WERD_CHOICE& choice, XHeightConsistency xheight,
                      bool dangerous_ambig, double allowable_badness);

}  // namespace vellacore
