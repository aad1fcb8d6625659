// Working parts of paragraph detection, exposed for the detector's tests.
//
// Defines:
//   RowSummary     what the detector knows of one row (distances from the block boundaries, word
//                  gap, leftmost / rightmost word box, text and traits).
//   LineType, LineHypothesis, RowState   the per-row working record with its hypotheses.
//   CROWN_LEFT, CROWN_RIGHT   marker values standing where a model stands; they are no models.
//   ModelCatalog   the model list one detection run adds to.
//   TabClusterer, Cluster, NearestCluster   greedy clustering of indents.
//   the detector's geometric tests and passes over a vector of RowState.
//
// Notes:
//   (1) Row ranges are half-open [start, end) indexes into the rows of one block, top to bottom.
//   (2) RowState refers to its RowSummary without owning it; models are owned by the caller's
//       model list, never by rows or records.
#ifndef VELLACORE_CCMAIN_PARAGRAPHS_INTERNAL_H
#define VELLACORE_CCMAIN_PARAGRAPHS_INTERNAL_H

#include <string>
#include <vector>

#include "ccstruct/ocrpara.h"
#include "ccstruct/rect.h"

namespace vellacore {

class UnicharSet;
class WERD_CHOICE;
class BLOCK_RES;

struct RowSummary {
  std::string text;  // debug output only
  bool left_to_right = true;
  bool leader_line = false;
  bool drop_cap = false;
  int left_distance = 0;
  int right_distance = 0;
  float xheight = 0.0f;
  int interword_space = 1;
  int word_count = 0;
  TBOX left_word_box;
  TBOX right_word_box;
  std::string left_word_text;
  std::string right_word_text;
  bool left_word_list_marker = false;
  bool left_word_opens = false;
  bool left_word_closes = false;
  bool right_word_list_marker = false;
  bool right_word_opens = false;
  bool right_word_closes = false;
};

// Stored as characters because they appear in debug output.
enum LineType : char {
  LINE_UNKNOWN = 'U',
  LINE_START = 'S',
  LINE_BODY = 'C',
  LINE_MULTIPLE = 'M',
};

extern const ParagraphModel* const CROWN_LEFT;
extern const ParagraphModel* const CROWN_RIGHT;

inline bool StrongModel(const ParagraphModel* model) {
  return model != nullptr && model != CROWN_LEFT && model != CROWN_RIGHT;
}

// Ordered, duplicate-free set of model references.
using SetOfModels = std::vector<const ParagraphModel*>;
void AddUniqueModel(const ParagraphModel* model, SetOfModels* models);
bool ContainsModel(const SetOfModels& models, const ParagraphModel* model);

struct LineHypothesis {
  LineType type;
  const ParagraphModel* model;
  bool operator==(const LineHypothesis& other) const {
    return type == other.type && model == other.model;
  }
};

class RowState {
 public:
  explicit RowState(const RowSummary* summary);

  const RowSummary& summary() const { return *summary_; }

  LineType GetLineType() const;
  LineType GetLineType(const ParagraphModel* model) const;

  void MarkStart();
  void MarkBody();
  void HypothesizeStart(const ParagraphModel* model);
  void HypothesizeBody(const ParagraphModel* model);
  void Clear() { hypotheses_.clear(); }

  void StrongModels(SetOfModels* models) const;
  void NonNullModels(SetOfModels* models) const;
  void StartModels(SetOfModels* models) const;
  const ParagraphModel* UniqueStartModel() const;
  const ParagraphModel* UniqueBodyModel() const;

  // The indent on the side a model of the given alignment is not aligned on (right indent
  // for a left-aligned model, left indent otherwise), and on the side it is aligned on.
  int OffsideIndent(ParagraphJustification justification) const;
  int AlignsideIndent(ParagraphJustification justification) const;

  const std::vector<LineHypothesis>& hypotheses() const { return hypotheses_; }

  int left_margin = 0;
  int left_indent = 0;
  int right_indent = 0;
  int right_margin = 0;

 private:
  void AddHypothesis(const LineHypothesis& hypothesis);
  void RemoveHypothesis(const LineHypothesis& hypothesis);

  const RowSummary* summary_;
  std::vector<LineHypothesis> hypotheses_;
};

class ModelCatalog {
 public:
  explicit ModelCatalog(std::vector<ParagraphModel*>* models) : models_(models) {}
  ModelCatalog(const ModelCatalog&) = delete;
  ModelCatalog& operator=(const ModelCatalog&) = delete;

  // A comparable model already in the list, else a copy appended to it.
  const ParagraphModel* Add(const ParagraphModel& model);
  void NonCentredModels(SetOfModels* models) const;
  // Deletes the models this run added that are not in used.
  void DiscardUnusedModels(const SetOfModels& used);
  // 1-based position of the model in the list (0 when absent), for debug output.
  int IndexOf(const ParagraphModel* model) const;
  const std::vector<ParagraphModel*>& models() const { return *models_; }

 private:
  std::vector<ParagraphModel*>* models_;
  std::vector<const ParagraphModel*> added_;
};

struct Cluster {
  int center;
  int count;
};

class TabClusterer {
 public:
  explicit TabClusterer(int max_width) : max_width_(max_width) {}
  void Add(int value) { values_.push_back(value); }
  std::vector<Cluster> GetClusters() const;

 private:
  int max_width_;
  std::vector<int> values_;
};

// Index of the cluster whose center is nearest value (lowest index on ties; -1 when empty).
int NearestCluster(const std::vector<Cluster>& clusters, int value);

// ---- Word traits ----
bool AsciiListMarker(const std::string& word);
bool UnicodeListMarker(const UnicharSet* unicharset, const WERD_CHOICE* word);
void LeftWordTraits(const UnicharSet* unicharset, const WERD_CHOICE* word, const std::string& text,
                    bool* list_marker, bool* opens, bool* closes);
void RightWordTraits(const UnicharSet* unicharset, const WERD_CHOICE* word, const std::string& text,
                     bool* list_marker, bool* opens, bool* closes);

// ---- Row tests ----
int SpaceTolerance(int space);
int MedianWordGap(const std::vector<RowState>& rows, int start, int end);
bool FirstWordWouldHaveFit(const RowState& before, const RowState& after,
                           ParagraphJustification justification);
bool FirstWordWouldHaveFit(const RowState& before, const RowState& after);
bool TextAllowsBreak(const RowState& before, const RowState& after);
bool LooksLikeParagraphStart(const RowState& before, const RowState& after,
                             ParagraphJustification justification);
bool ValidFirstLine(const std::vector<RowState>& rows, int row, const ParagraphModel* model);
bool ValidBodyLine(const std::vector<RowState>& rows, int row, const ParagraphModel* model);
bool CrownCompatible(const std::vector<RowState>& rows, int a, int b, const ParagraphModel* crown);
void ResetMargins(std::vector<RowState>* rows, int start, int end, int percentile);

// ---- Passes ----
struct RowRun {
  int begin;
  int end;
  bool operator==(const RowRun& other) const { return begin == other.begin && end == other.end; }
};
std::vector<RowRun> UnresolvedRuns(const std::vector<RowState>& rows, int start, int end);
ParagraphModel ModelFromOutline(int debug_level, const std::vector<RowState>& rows, int start,
                                int end, int tolerance, bool* consistent);
void StrongEvidenceClassify(int debug_level, std::vector<RowState>* rows, int start, int end,
                            ModelCatalog* catalog);
void GeometricClassify(int debug_level, std::vector<RowState>* rows, int start, int end,
                       ModelCatalog* catalog);
void DowngradeToCrowns(std::vector<RowState>* rows);
void ConvertHypothesizeModelRunsToParagraphs(int debug_level, std::vector<RowState>* rows,
                                             std::vector<ParagraphRecord*>* row_paragraphs,
                                             ModelCatalog* catalog);
// Fills the block's paragraph list in row order; rows left without a record share a new
// model-less record per run. The list is emptied first (its records are not deleted).
void BuildParagraphList(std::vector<ParagraphRecord*>* row_paragraphs,
                        std::vector<ParagraphRecord*>* paragraphs);

// The row summaries of a block, one per row; every row's paragraph is reset to none.
std::vector<RowSummary> BuildRowSummaries(bool after_recognition, BLOCK_RES* block);

}  // namespace vellacore

#endif  // VELLACORE_CCMAIN_PARAGRAPHS_INTERNAL_H
