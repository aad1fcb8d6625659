// Baselines and x-heights of rows; skew and line spacing of blocks.
//
// Defines:
//   BaselineParams       the layout engine's baseline and x-height parameters.
//   BaselineFinder       straight baselines of every row of every working block
//                        (FitStraightBaselines), then splines and x-heights
//                        (SplinesAndXheights).
//   EstimateBaselinePosition, RowXheight, XheightByModes, BlockXheight, AdjustRowBaseline,
//   RefineRowBaselines (the piecewise refinement of first baselines).
//
// Notes:
//   (1) Coordinates: pixels, origin bottom-left, y up. Angles in radians, 0 = horizontal.
//   (2) The finder refers to the working blocks without owning them.
#ifndef VELLACORE_TEXTORD_BASELINEDETECT_H
#define VELLACORE_TEXTORD_BASELINEDETECT_H

#include <vector>

#include "ccstruct/blobbox.h"
#include "ccstruct/points.h"
#include "ccstruct/statistc.h"
#include "textord/linefit.h"

namespace vellacore {

struct BaselineParams {
  int textord_baseline_debug = 0;
  bool textord_single_height_mode = false;
  int textord_blshift_maxshift = 0;
  double textord_blshift_xfraction = 9.99;
  double textord_noise_sizelimit = 0.5;  // size of specks for vigorous noise removal
  bool keep_lone_rules = false;          // rows of nothing but rules keep them (SeparateUnderlines)
};

// Baseline level of one blob: the bottom of its wide body, ignoring narrow tails.
int EstimateBaselinePosition(const BLOBNBOX* blob);

class RowBaseline {
 public:
  RowBaseline(double line_spacing, TO_ROW* row);
  bool FitBaseline(bool use_box_bottoms);
  void SetupDisplacementModes(const FPOINT& direction);
  bool FitWithSlopeIfBetter(const FPOINT& direction, double cheat_allowance, double target_offset,
                            int debug);
  // Adjusts to the grid of the line spacing model; returns the offset for the next row.
  double AdjustToModel(const FPOINT& direction, double spacing, double offset, int debug);
  double BaselineAngle() const;
  double PerpDisp(const FPOINT& direction) const;
  double StraightYAtX(double x) const;
  // Copies the fit into the row's line and parallel line.
  void SetRowLine() const;
  const TBOX& box() const { return box_; }
  bool good() const { return good_baseline_; }
  const std::vector<double>& modes() const { return modes_; }
  double max_error() const { return max_baseline_error_; }

 private:
  TO_ROW* row_;
  TBOX box_;
  FPOINT pt1_, pt2_;
  double error_ = 0.0;
  bool good_baseline_ = false;
  std::vector<double> modes_;
  RobustLineFit fitter_;
  double disp_quant_;
  double fit_halfrange_;
  double max_baseline_error_;
};

class BlockBaselines {
 public:
  BlockBaselines(TO_BLOCK* block, int debug);
  ~BlockBaselines();
  BlockBaselines(const BlockBaselines&) = delete;
  BlockBaselines& operator=(const BlockBaselines&) = delete;

  bool FitBaselinesAndSkew(bool use_box_bottoms);
  void ParallelizeBaselines(double default_angle);
  void SetupBlockParameters() const;
  bool non_text() const { return non_text_; }
  bool good_skew() const { return good_skew_angle_; }
  double skew_angle() const { return skew_angle_; }
  TO_BLOCK* block() const { return block_; }

 private:
  bool ComputeLineSpacing();
  TO_BLOCK* block_;
  int debug_;
  bool non_text_;
  bool good_skew_angle_ = false;
  double skew_angle_ = 0.0;
  double line_spacing_;
  double line_offset_ = 0.0;
  double model_error_ = 0.0;
  std::vector<RowBaseline*> rows_;
};

class BaselineFinder {
 public:
  BaselineFinder(int debug, const FPOINT& page_skew, TO_BLOCK_LIST* blocks);
  ~BaselineFinder();
  BaselineFinder(const BaselineFinder&) = delete;
  BaselineFinder& operator=(const BaselineFinder&) = delete;

  void FitStraightBaselines(bool use_box_bottoms);
  void SplinesAndXheights(const IPOINT& page_top_right, bool enable_splines, bool remove_noise,
                          bool show_final_rows, const BaselineParams& params);
  double page_skew_angle() const { return page_angle_; }

 private:
  int debug_;
  FPOINT page_skew_;
  double page_angle_ = 0.0;
  std::vector<BlockBaselines*> blocks_;
};

// Marks runs of evenly spaced small equal blobs (leader dots, dashes) with repeated-set ids
// (1, 2, ...; 0 = none) once per row; returns the number of sets.
int MarkRepeatedSets(TO_ROW* row, float line_size);
// x-height, ascender rise, descender drop of one row from its blob tops.
void RowXheight(TO_ROW* row, const FPOINT& rotation, float gradient, int block_line_size,
                bool single_height_mode);
// Returns the evidence count; sets *xheight and *ascrise.
int XheightByModes(IntHistogram* heights, const IntHistogram& floating_heights, bool cap_only,
                   int min_height, int max_height, float* xheight, float* ascrise);
void BlockXheight(TO_BLOCK* block, float gradient, bool single_height_mode);
// Flattens the baseline under qualifying blobs (see the implementation).
void AdjustRowBaseline(ROW* row, int max_shift, double x_fraction);
// Segment boundaries of a row's baseline points at the turning points of y (x increasing).
std::vector<int32_t> SegmentAtTurns(const std::vector<int>& x, const std::vector<int>& y,
                                    int degree);
// Replaces each boundary of spline whose step exceeds limit by two boundaries around the
// step (when enough points lie on both sides); true when any was inserted.
bool SplitAtSteps(const QUAD_SPLINE& spline, double limit, const std::vector<int>& x,
                  std::vector<int32_t>* boundaries);
// Piecewise refinement of the first baselines of a text block, then x-heights.
void RefineRowBaselines(TO_BLOCK* block, float gradient, bool single_height_mode);

}  // namespace vellacore

#endif  // VELLACORE_TEXTORD_BASELINEDETECT_H
