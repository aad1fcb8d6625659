// fixspace.h: fuzzy space fixing — after the legacy passes, runs of words joined by uncertain
// gaps (W_FUZZY_SP / W_FUZZY_NON) are tried with their narrowest gaps closed step by step and
// re-recognised, and the spacing that scores best (dictionary words, digit/one splits) is kept;
// W_DONT_CHOP words with a noise blob between solid characters are tried split at the blob.
//
// Defines:
//   WordGroup          owned word results in row order (a group cut out of a row)
//   SpacingScore       the score of one spacing of a group (999: every word done)
//   CloseSmallestGaps  joins the words across every gap equal to the smallest
//   NoiseScoreOf       a blob's noise size (larger outline side, adjusted)
//   FindNoiseBlob      the noisiest blob between solid ones, or -1
//   SpaceFixer         FixFuzzySpaces and the two searches
//
// Notes:
//   (1) Joined words are combinations that own their layout words, followed by their parts
//       (part_of_combo), as the page result holds them.
//   (2) The blobs of the rebuilt word are in the baseline-normalised frame (x-height 128).
#pragma once

#include <cstddef>
#include <vector>

namespace vellacore {

class BLOCK;
class PAGE_RES;
class PolygonBlob;
class ProgressMonitor;
class RecognitionPasses;
class ROW;
class Vellacore;
class WERD_RES;
class WordRejecter;
struct EngineParams;

using WordGroup = std::vector<WERD_RES*>;

// Deletes the group's words and empties it.
void DeleteGroup(WordGroup* group);
// Copies of the words (WERD_RES copy constructor).
WordGroup CopyGroup(const WordGroup& group);

int SpacingScore(const EngineParams& params, const WordGroup& group);
bool WordDoneForSpacing(const EngineParams& params, const WERD_RES& word);
// Empties the group when it has fewer than two words left to join.
void CloseSmallestGaps(WordGroup* group);
float NoiseScoreOf(const PolygonBlob& blob);
int FindNoiseBlob(const EngineParams& params, const WERD_RES& word, float* score);

class SpaceFixer {
 public:
  // passes recognises changed words as pass 2 does; main is the engine whose previous-word
  // choice the passes keep.
  SpaceFixer(Vellacore* main, RecognitionPasses* passes, const WordRejecter& rejecter);

  void FixFuzzySpaces(ProgressMonitor* monitor, int word_count, PAGE_RES* page_res);
  // best: the group's words (owned); on return the best spacing found.
  void SearchGroupSpacing(WordGroup* best, ROW* row, BLOCK* block);
  void SearchNoiseSplits(WordGroup* best, ROW* row, BLOCK* block);
  void RecogniseCandidateWords(WordGroup* group, ROW* row, BLOCK* block);
  int NoiseSpacingScore(const WordGroup& group) const;
  // Splits the word with the noisiest blob there; empties the group when none has one.
  void SplitAtNoisiestBlob(WordGroup* group) const;

 private:
  // The noise fix of words[index]; returns the index of the last word now in its place.
  size_t FixNoisyWord(WordGroup* words, size_t index, ROW* row, BLOCK* block);
  void PrintGroup(const char* label, const WordGroup& group) const;

  Vellacore* main_;
  RecognitionPasses* passes_;
  const WordRejecter& rejecter_;
  const EngineParams& params_;
};

}  // namespace vellacore
