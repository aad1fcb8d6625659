// Paragraph models and paragraph records. See ocrpara.h.
#include "ccstruct/ocrpara.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vellacore {

// Describes a paragraph's edge geometry and tests text lines against it. The constructor folds the
// smaller indent into the margin: margin 10 with indents 30 and 5 is stored as margin 15 with
// indents 25 and 0, so the edge positions stay the same. The first-line and body-line tests share
// FitsLine and differ just in the indent they hand it. DeleteParagraphRecord frees a record but
// not the model it points to.
ParagraphModel::ParagraphModel(ParagraphJustification justification, int margin, int first_indent,
                               int body_indent, int tolerance)
    : justification_(justification),
      margin_(margin),
      first_indent_(first_indent),
      body_indent_(body_indent),
      tolerance_(tolerance) {
  const int shared = std::min(first_indent_, body_indent_);
  margin_ += shared;
  first_indent_ -= shared;
  body_indent_ -= shared;
}

bool ParagraphModel::is_flush() const {
  return (justification_ == JUSTIFICATION_LEFT || justification_ == JUSTIFICATION_RIGHT) &&
         std::abs(first_indent_ - body_indent_) <= tolerance_;
}

bool ParagraphModel::Comparable(const ParagraphModel& other) const {
  if (justification_ != other.justification_) return false;
  // Centred and unknown models have no aligned edge to compare, so equal alignment is enough.
  if (justification_ == JUSTIFICATION_CENTER || justification_ == JUSTIFICATION_UNKNOWN) {
    return true;
  }
  // Integer division: tolerances 10 and 12 give 22 / 4 = 5 pixels of slack.
  const int slack = (tolerance_ + other.tolerance_) / 4;
  return std::abs((margin_ + first_indent_) - (other.margin_ + other.first_indent_)) <= slack &&
         std::abs((margin_ + body_indent_) - (other.margin_ + other.body_indent_)) <= slack;
}

bool ParagraphModel::FitsLine(int indent, int lmargin, int lindent, int rindent,
                              int rmargin) const {
  switch (justification_) {
    case JUSTIFICATION_LEFT:
      return std::abs((margin_ + indent) - (lmargin + lindent)) <= tolerance_;
    case JUSTIFICATION_CENTER:
      // A line d pixels off centre gains d on one side and loses d on the other, so the indents
      // differ by 2d and the limit doubles to match.
      return std::abs(lindent - rindent) <= 2 * tolerance_;
    case JUSTIFICATION_RIGHT:
      return std::abs((margin_ + indent) - (rindent + rmargin)) <= tolerance_;
    default:
      return false;
  }
}

bool ParagraphModel::ValidFirstLine(int lmargin, int lindent, int rindent, int rmargin) const {
  return FitsLine(first_indent_, lmargin, lindent, rindent, rmargin);
}

bool ParagraphModel::ValidBodyLine(int lmargin, int lindent, int rindent, int rmargin) const {
  return FitsLine(body_indent_, lmargin, lindent, rindent, rmargin);
}

std::string ParagraphModel::ToString() const {
  const char* alignment = "UNKNOWN";
  switch (justification_) {
    case JUSTIFICATION_LEFT:
      alignment = "LEFT";
      break;
    case JUSTIFICATION_CENTER:
      alignment = "CENTER";
      break;
    case JUSTIFICATION_RIGHT:
      alignment = "RIGHT";
      break;
    default:
      break;
  }
  char text[160];
  std::snprintf(text, sizeof(text), "margin: %d, first_indent: %d, body_indent: %d, alignment: %s",
                margin_, first_indent_, body_indent_, alignment);
  return text;
}

void DeleteParagraphRecord(ParagraphRecord* record) { delete record; }

}  // namespace vellacore
