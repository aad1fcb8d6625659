// Paragraph models and paragraph records.
//
// Defines:
//   ParagraphModel   the geometry of a paragraph: alignment, margin, first-line and body indent,
//                    tolerance; a value type compared by content (ParaModel is another name).
//   ParagraphRecord  one paragraph of a block: its model and its flags.
//   DeleteParagraphRecord  the deleter a BLOCK uses for the records it holds.
//
// Notes:
//   (1) Distances are pixels measured inwards from the block boundary of the aligned side.
//   (2) A record does not own its model (models belong to the facade's model list, records to
//       their block); rows point to their record without owning it.
#ifndef VELLACORE_CCSTRUCT_OCRPARA_H
#define VELLACORE_CCSTRUCT_OCRPARA_H

#include <vellacore/publictypes.h>

#include <string>

namespace vellacore {

class ParagraphModel {
 public:
  ParagraphModel() = default;
  // Normalised so that the smaller of the two indents is 0 (the margin takes it up).
  ParagraphModel(ParagraphJustification justification, int margin, int first_indent,
                 int body_indent, int tolerance);

  ParagraphJustification justification() const { return justification_; }
  int margin() const { return margin_; }
  int first_indent() const { return first_indent_; }
  int body_indent() const { return body_indent_; }
  int tolerance() const { return tolerance_; }

  // Left or right aligned with first-line and body indents within tolerance of each other.
  bool is_flush() const;
  // Same alignment and (for left and right) aligned edges within a quarter of the summed
  // tolerances, both for first lines and for body lines.
  bool Comparable(const ParagraphModel& other) const;

  // Whether a row whose text lies at lmargin + lindent from the left boundary and
  // rindent + rmargin from the right one fits as a first / body line of the model.
  bool ValidFirstLine(int lmargin, int lindent, int rindent, int rmargin) const;
  bool ValidBodyLine(int lmargin, int lindent, int rindent, int rmargin) const;

  std::string ToString() const;

  bool operator==(const ParagraphModel& other) const {
    return justification_ == other.justification_ && margin_ == other.margin_ &&
           first_indent_ == other.first_indent_ && body_indent_ == other.body_indent_ &&
           tolerance_ == other.tolerance_;
  }
  bool operator!=(const ParagraphModel& other) const { return !(*this == other); }

 private:
  bool FitsLine(int indent, int lmargin, int lindent, int rindent, int rmargin) const;

  ParagraphJustification justification_ = JUSTIFICATION_UNKNOWN;
  int margin_ = 0;
  int first_indent_ = 0;
  int body_indent_ = 0;
  int tolerance_ = 0;
};

using ParaModel = ParagraphModel;

// A class (declared so elsewhere) with public data: a plain record.
class ParagraphRecord {
 public:
  const ParagraphModel* model = nullptr;  // not owned; none for a model-less paragraph
  bool list_item = false;                 // the paragraph starts with a list marker
  bool crown = false;     // continuation, at the top of the block, of a paragraph begun elsewhere
  bool drop_cap = false;  // the first line starts with a drop capital
};

// Deletes a record (the function a BLOCK is given to free its paragraph list).
void DeleteParagraphRecord(ParagraphRecord* record);

}  // namespace vellacore

#endif  // VELLACORE_CCSTRUCT_OCRPARA_H
