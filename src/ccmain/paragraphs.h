// Paragraph detection: groups the rows of each block into paragraphs with geometric models.
//
// Defines:
//   DetectParagraphs       runs on the block an iterator stands at (the facade's entry).
//   DetectBlockParagraphs  the same on a block result.
//   SegmentParagraphs      the detector proper, on row summaries.
//
// Notes:
//   (1) The block owns its paragraph records (its list is emptied and rebuilt on every run;
//       rows of the block are reset first, so none keeps a pointer to a freed record).
//   (2) Models are appended to the caller's model list and owned by the caller; a model
//       comparable to one already in the list is reused instead of added.
#ifndef VELLACORE_CCMAIN_PARAGRAPHS_H
#define VELLACORE_CCMAIN_PARAGRAPHS_H

#include <vector>

#include "ccstruct/ocrpara.h"

namespace vellacore {

class BLOCK_RES;
class PageIterator;
struct RowSummary;

// after_recognition: the recognised words serve as evidence (else geometry only).
void DetectParagraphs(int debug_level, bool after_recognition, const PageIterator* block_iterator,
                      std::vector<ParagraphModel*>* models);
void DetectBlockParagraphs(int debug_level, bool after_recognition, BLOCK_RES* block,
                           std::vector<ParagraphModel*>* models);
// row_paragraphs receives one record per row; paragraphs the distinct records in row order
// (the caller owns them).
void SegmentParagraphs(int debug_level, const std::vector<RowSummary>& rows,
                       std::vector<ParagraphRecord*>* row_paragraphs,
                       std::vector<ParagraphRecord*>* paragraphs,
                       std::vector<ParagraphModel*>* models);

}  // namespace vellacore

#endif  // VELLACORE_CCMAIN_PARAGRAPHS_H
