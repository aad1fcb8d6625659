// docqual.h: page quality, whole page/block/row rejection and the crunching of garbage words
// for the UNLV output — the page passes that follow legacy recognition.
//
// Defines:
//   PageQualityStats      the page's quality sums (reset for each rejection pass)
//   WordBlobQuality, WordCharQuality, WordOutlineErrors   per-word quality measures
//   GarbageLevel          how garbage-like a word's text is
//   QualityPasses         RejectionPass, QualityRejection (good-word unrejection, page/block/
//                         row rejection), TildeCrunch, DeleteCrunchedWords and their tests
//
// Notes:
//   (1) Rejection and crunch marks only show in outputs that show rejections (UNLV).
//   (2) A page without characters gets no page/block/row rejection (nothing to measure), but
//       its empty words can still be crunched.
#pragma once

#include <cstdint>
#include <string>

#include "ccstruct/pageres.h"

namespace vellacore {

class ProgressMonitor;
class WordRejecter;
struct EngineParams;

struct PageQualityStats {
  int16_t blob_quality = 0;
  int16_t outline_errors = 0;
  int16_t char_quality = 0;
  int16_t good_char_count = 0;
  int16_t good_char_quality = 0;
  int word_count = 0;
};

// Characters whose rebuilt blob has exactly the box of the original normalised blob at that
// position (the word was neither chopped nor joined there).
int WordBlobQuality(const WERD_RES& word);
// The same count, and how many of those characters are accepted.
void WordCharQuality(const WERD_RES& word, int* all, int* accepted);
// Sum over the rebuilt blobs of the difference between the blob's outline count and the count
// its character should have (2 for outlines_2, any for outlines_odd, else 1).
int WordOutlineErrors(const EngineParams& params, const WERD_RES& word);

enum GarbageLevel {
  GARBAGE_NEVER_CRUNCH = 0,
  GARBAGE_OK = 1,
  GARBAGE_DODGY = 2,
  GARBAGE_TERRIBLE = 3,
};

class QualityPasses {
 public:
  QualityPasses(const EngineParams& params, const WordRejecter& rejecter);

  // Page statistics, bad-quality word rejection, then QualityRejection. Skipped with
  // velledit_test_adaption. target_box (may be null) limits the words to those whose box
  // centre lies in it.
  void RejectionPass(PAGE_RES* page_res, ProgressMonitor* monitor, const TBOX* target_box);
  void QualityRejection(PAGE_RES* page_res, bool good_document);
  void UnrejectGoodQualityWords(PAGE_RES* page_res);
  void PageBlockRowRejection(PAGE_RES* page_res, bool good_document);
  // Crunch modes for runs of garbage words (CRUNCH_KEEP_SPACE).
  void TildeCrunch(PAGE_RES* page_res);
  // Crunched words at line ends that are only noise get a deleting crunch mode.
  void DeleteCrunchedWords(PAGE_RES* page_res);

  GarbageLevel GarbageLevelOf(const WERD_RES& word, bool ok_dict) const;
  bool MustCrunch(const WERD_RES& word, GarbageLevel level) const;
  bool MayCrunch(const WERD_RES& word, GarbageLevel level, bool ok_dict) const;
  // The crunch mode a crunched word may be deleted with, and the reason code.
  CrunchMode DeletableMode(const WERD_RES& word, int* code) const;

  const PageQualityStats& stats() const { return stats_; }

 private:
  bool AcceptableText(const WERD_RES& word) const;
  std::string TextOf(const WERD_RES& word) const;

  const EngineParams& params_;
  const WordRejecter& rejecter_;
  PageQualityStats stats_;
};

// Adjacent failed (" ") characters become one.
void MergeFailedChars(WERD_RES* word);
// "~" becomes "-" and "^" a failed space; each accepted one gets R_UNLV_REJ.
void ConvertBadUnlvChars(WERD_RES* word);

}  // namespace vellacore
