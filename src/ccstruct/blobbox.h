// Blobs as layout analysis sees them, and the working forms of rows and blocks.
//
// Defines:
//   BlobRegion, BlobFlow, EdgeMark (tab types), BlobSpecialTextType, BlobNeighbourDir,
//   PitchDecision enumerations.
//   BLOBNBOX           a box around a C_BLOB (owned) with every layout attribute.
//   TO_ROW (BLOB_ROW)  a text line under construction: blobs, limits, fits, sizes, pitch.
//   TO_BLOCK (BLOB_BLOCK)  the working form of a BLOCK: size-sorted blob lists and rows.
//
// Notes:
//   (1) A BLOBNBOX owns its C_BLOB unless made from a box alone or told otherwise; the
//       neighbour, base-character and owner pointers are not owned.
//   (2) Lists own their elements: a TO_BLOCK owns its blob lists and rows, a TO_ROW its
//       blobs and its repeated-character words and character cells.
#ifndef VELLACORE_CCSTRUCT_BLOBBOX_H
#define VELLACORE_CCSTRUCT_BLOBBOX_H

#include <cstdint>
#include <vector>

#include "ccstruct/ocrblock.h"
#include "ccstruct/points.h"
#include "ccstruct/quspline.h"
#include "ccstruct/rect.h"
#include "ccstruct/statistc.h"
#include "ccstruct/stepblob.h"
#include "ccstruct/werd.h"
#include "ccutil/elst.h"

struct Pix;

namespace vellacore {

class ColPartition;

enum BlobRegion {
  REGION_NOISE = 0,
  REGION_HLINE = 1,
  REGION_VLINE = 2,
  REGION_RECT_IMAGE = 3,
  REGION_POLY_IMAGE = 4,
  REGION_UNKNOWN = 5,
  REGION_VERT_TEXT = 6,
  REGION_TEXT = 7,
  REGION_COUNT = 8,
};

enum BlobFlow {
  FLOW_NONE = 0,
  FLOW_NONTEXT = 1,
  FLOW_NEIGHBOURS = 2,
  FLOW_CHAIN = 3,
  FLOW_STRONG_CHAIN = 4,
  FLOW_TEXT_ON_IMAGE = 5,
  FLOW_LEADER = 6,
  FLOW_COUNT = 7,
};

// Tab type of a blob side.
enum EdgeMark {
  MARK_NONE = 0,
  MARK_DELETED = 1,
  MARK_MAYBE_RAGGED = 2,
  MARK_MAYBE_ALIGNED = 3,
  MARK_CONFIRMED = 4,
  MARK_VLINE = 5,
};

enum BlobSpecialTextType {
  BSTT_NONE = 0,
  BSTT_ITALIC = 1,
  BSTT_DIGIT = 2,
  BSTT_MATH = 3,
  BSTT_UNCLEAR = 4,
  BSTT_SKIP = 5,
  BSTT_COUNT = 6,
};

// Neighbour slots in the order left, below, right, above.
enum BlobNeighbourDir {
  BND_LEFT = 0,
  BND_BELOW = 1,
  BND_RIGHT = 2,
  BND_ABOVE = 3,
  BND_COUNT = 4,
};

enum PitchDecision {
  PITCH_UNKNOWN = 0,
  PITCH_FIXED = 1,
  PITCH_MAYBE_FIXED = 2,
  PITCH_PROPORTIONAL = 3,
  PITCH_MAYBE_PROPORTIONAL = 4,
  PITCH_FIXED_CORRECTED = 5,
  PITCH_PROPORTIONAL_CORRECTED = 6,
};
inline bool PitchIsFixed(PitchDecision d) { return d == PITCH_FIXED || d == PITCH_FIXED_CORRECTED; }
inline bool PitchIsProportional(PitchDecision d) {
  return d == PITCH_PROPORTIONAL || d == PITCH_PROPORTIONAL_CORRECTED;
}

class BLOBNBOX;
using BLOBNBOX_LIST = ELIST<BLOBNBOX>;
using BLOBNBOX_IT = ELIST_ITERATOR<BLOBNBOX>;

class BLOBNBOX : public ELIST_LINK {
 public:
  BLOBNBOX() { ResetFields(); }
  // Wraps blob (owned): box from the blob, area = blob area, area stroke width set.
  explicit BLOBNBOX(C_BLOB* blob);
  // A box without ink (e.g. made from a partition).
  explicit BLOBNBOX(const TBOX& box);
  ~BLOBNBOX();
  BLOBNBOX(const BLOBNBOX&) = delete;
  BLOBNBOX& operator=(const BLOBNBOX&) = delete;

  // Ink.
  C_BLOB* cblob() const { return cblob_; }
  // Gives up the blob (the caller owns it) and returns it.
  C_BLOB* remove_cblob();
  // Replaces the blob (owned; the old one is deleted when owned).
  void set_cblob(C_BLOB* blob);
  void set_owns_cblob(bool value) { owns_cblob_ = value; }
  bool owns_cblob() const { return owns_cblob_; }

  const TBOX& bounding_box() const { return box_; }
  void set_bounding_box(const TBOX& box) {
    box_ = box;
    base_char_top_ = box.top();
    base_char_bottom_ = box.bottom();
  }
  // Box recomputed from the blob (no-op without one).
  void compute_bounding_box();
  const TBOX& reduced_box() const { return red_box_; }
  void set_reduced_box(const TBOX& box) {
    red_box_ = box;
    reduced_ = true;
  }
  bool red_box_set() const { return reduced_; }
  int32_t enclosed_area() const { return area_; }
  void set_enclosed_area(int32_t area) { area_ = area; }

  bool joined_to_prev() const { return joined_; }
  void set_joined_to_prev(bool value) { joined_ = value; }
  // Absorbs other's box (and outlines when both have blobs; other keeps an empty blob)
  // and marks other joined.
  void merge(BLOBNBOX* other);
  // Moves box and blob.
  void translate_box(const IPOINT& vec);
  // Rotates the blob (when owned) and the box.
  void rotate(const FPOINT& rotation);
  void rotate_box(const FPOINT& rotation);

  // Rule-line limits (Part of tab finding).
  int16_t left_rule() const { return left_rule_; }
  void set_left_rule(int16_t x) { left_rule_ = x; }
  int16_t right_rule() const { return right_rule_; }
  void set_right_rule(int16_t x) { right_rule_ = x; }
  int16_t left_crossing_rule() const { return left_crossing_rule_; }
  void set_left_crossing_rule(int16_t x) { left_crossing_rule_ = x; }
  int16_t right_crossing_rule() const { return right_crossing_rule_; }
  void set_right_crossing_rule(int16_t x) { right_crossing_rule_ = x; }
  int line_crossings() const { return line_crossings_; }
  void set_line_crossings(int value) { line_crossings_ = value; }

  // Diacritic support.
  int16_t base_char_top() const { return base_char_top_; }
  int16_t base_char_bottom() const { return base_char_bottom_; }
  int16_t baseline_position() const { return baseline_y_; }
  void set_base_char_top(int16_t y) { base_char_top_ = y; }
  void set_base_char_bottom(int16_t y) { base_char_bottom_ = y; }
  void set_baseline_position(int16_t y) { baseline_y_ = y; }
  BLOBNBOX* base_char_blob() const { return base_char_blob_; }
  void set_base_char_blob(BLOBNBOX* blob) { base_char_blob_ = blob; }
  bool IsDiacritic() const {
    return base_char_top_ != box_.top() || base_char_bottom_ != box_.bottom();
  }
  void set_diacritic_box(const TBOX& diacritic_box) {
    base_char_top_ = diacritic_box.top();
    base_char_bottom_ = diacritic_box.bottom();
  }

  EdgeMark left_tab_type() const { return left_tab_type_; }
  void set_left_tab_type(EdgeMark type) { left_tab_type_ = type; }
  EdgeMark right_tab_type() const { return right_tab_type_; }
  void set_right_tab_type(EdgeMark type) { right_tab_type_ = type; }
  BlobRegion region_type() const { return region_type_; }
  void set_region_type(BlobRegion type) { region_type_ = type; }
  BlobFlow flow() const { return flow_; }
  void set_flow(BlobFlow flow) { flow_ = flow; }
  BlobSpecialTextType special_text_type() const { return special_text_type_; }
  void set_special_text_type(BlobSpecialTextType type) { special_text_type_ = type; }
  int repeated_set() const { return repeated_set_; }
  void set_repeated_set(int set_id) { repeated_set_ = set_id; }

  float horz_stroke_width() const { return horz_stroke_width_; }
  void set_horz_stroke_width(float width) { horz_stroke_width_ = width; }
  float vert_stroke_width() const { return vert_stroke_width_; }
  void set_vert_stroke_width(float width) { vert_stroke_width_ = width; }
  float area_stroke_width() const { return area_stroke_width_; }

  ColPartition* owner() const { return owner_; }
  void set_owner(ColPartition* owner) { owner_ = owner; }

  BLOBNBOX* neighbour(BlobNeighbourDir dir) const { return neighbours_[dir]; }
  void set_neighbour(BlobNeighbourDir dir, BLOBNBOX* neighbour, bool good) {
    neighbours_[dir] = neighbour;
    good_stroke_neighbours_[dir] = good;
  }
  bool good_stroke_neighbour(BlobNeighbourDir dir) const { return good_stroke_neighbours_[dir]; }
  void ClearNeighbours();

  bool horz_possible() const { return horz_possible_; }
  void set_horz_possible(bool value) { horz_possible_ = value; }
  bool vert_possible() const { return vert_possible_; }
  void set_vert_possible(bool value) { vert_possible_ = value; }
  bool leader_on_left() const { return leader_on_left_; }
  void set_leader_on_left(bool value) { leader_on_left_ = value; }
  bool leader_on_right() const { return leader_on_right_; }
  void set_leader_on_right(bool value) { leader_on_right_ = value; }

  // Box centre, integer.
  IPOINT box_centre() const {
    return IPOINT((box_.left() + box_.right()) / 2, (box_.bottom() + box_.top()) / 2);
  }

  // Stroke widths from the binary page image (1 bpp, image height given by the image):
  // the distance-transform sampling of MeasureStrokeWidth.
  void MeasureStrokeWidth(Pix* binary);

  // Sort comparators.
  static int SortByBoxLeft(const BLOBNBOX* a, const BLOBNBOX* b);
  static int SortByBoxBottom(const BLOBNBOX* a, const BLOBNBOX* b);

  // Edge offsets of every blob of the list (see TO_BLOCK::ComputeEdgeOffsets).
  static void ComputeEdgeOffsets(Pix* thresholds, Pix* grey, BLOBNBOX_LIST* blobs);
  // Deletes the blobs (the C_BLOBs) of every box in the list, leaving the boxes.
  static void clear_blobnboxes(BLOBNBOX_LIST* boxes);

 private:
  void ResetFields();

  C_BLOB* cblob_ = nullptr;
  bool owns_cblob_ = false;
  TBOX box_;
  TBOX red_box_;
  int32_t area_ = 0;
  bool joined_ = false;
  bool reduced_ = false;
  int16_t left_rule_ = 0;
  int16_t right_rule_ = 0;
  int16_t left_crossing_rule_ = 0;
  int16_t right_crossing_rule_ = 0;
  int16_t base_char_top_ = 0;
  int16_t base_char_bottom_ = 0;
  int16_t baseline_y_ = 0;
  int line_crossings_ = 0;
  BLOBNBOX* base_char_blob_ = nullptr;
  EdgeMark left_tab_type_ = MARK_NONE;
  EdgeMark right_tab_type_ = MARK_NONE;
  BlobRegion region_type_ = REGION_UNKNOWN;
  BlobFlow flow_ = FLOW_NONE;
  BlobSpecialTextType special_text_type_ = BSTT_SKIP;
  int repeated_set_ = 0;
  float horz_stroke_width_ = 0.0f;
  float vert_stroke_width_ = 0.0f;
  float area_stroke_width_ = 0.0f;
  ColPartition* owner_ = nullptr;
  BLOBNBOX* neighbours_[BND_COUNT] = {nullptr, nullptr, nullptr, nullptr};
  bool good_stroke_neighbours_[BND_COUNT] = {false, false, false, false};
  bool horz_possible_ = false;
  bool vert_possible_ = false;
  bool leader_on_left_ = false;
  bool leader_on_right_ = false;
};

class TO_ROW;
using TO_ROW_LIST = ELIST<TO_ROW>;
using TO_ROW_IT = ELIST_ITERATOR<TO_ROW>;

// A cut position between character cells of a fixed-pitch row.
class CharCell : public ELIST_LINK {
 public:
  CharCell() = default;
  explicit CharCell(int x) : x_(x) {}
  int x() const { return x_; }
  void set_x(int x) { x_ = x; }

 private:
  int x_ = 0;
};
using CharCellList = ELIST<CharCell>;
using CharCellIt = ELIST_ITERATOR<CharCell>;

class TO_ROW : public ELIST_LINK {
 public:
  TO_ROW() = default;
  // A row created from blob (owned) for a block of line size line_size: limits pulled in or
  // pushed out as the row rules say.
  TO_ROW(BLOBNBOX* blob, float top, float bottom, float line_size);
  TO_ROW(const TO_ROW&) = delete;
  TO_ROW& operator=(const TO_ROW&) = delete;

  BLOBNBOX_LIST* blob_list() { return &blobs_; }
  const BLOBNBOX_LIST* blob_list() const { return &blobs_; }

  // Adds blob (owned) with limits top and bottom under the row rules for line_size.
  void add_blob(BLOBNBOX* blob, float top, float bottom, float line_size);
  // Takes over other's limits (union) and blobs, re-sorted by left edge.
  void add_row(TO_ROW* other);

  float max_y() const { return y_max_; }
  float min_y() const { return y_min_; }
  float initial_min_y() const { return initial_y_min_; }
  void set_limits(float y_min, float y_max) {
    y_min_ = y_min;
    y_max_ = y_max;
  }
  float mean_y() const { return (y_min_ + y_max_) / 2.0f; }

  // Straight fit and the fit with the page gradient imposed.
  float line_m() const { return m_; }
  float line_c() const { return c_; }
  float line_error() const { return error_; }
  void set_line(float m, float c, float error) {
    m_ = m;
    c_ = c;
    error_ = error;
  }
  float parallel_c() const { return para_c_; }
  float parallel_error() const { return para_error_; }
  // Sets parallel c and error, intercept = c / sqrt(1 + gradient^2) and credibility =
  // blob count - 3 * error.
  void set_parallel_line(float gradient, float c, float error);
  float intercept() const { return y_origin_; }
  float believability() const { return credibility_; }

  float spacing = 0.0f;  // distance to the next row below
  bool merged = false;

  const QUAD_SPLINE& baseline() const { return baseline_; }
  void set_baseline(const QUAD_SPLINE& baseline) { baseline_ = baseline; }
  QUAD_SPLINE* baseline_ptr() { return &baseline_; }

  float xheight = 0.0f;
  int xheight_evidence = 0;
  float ascrise = 0.0f;
  float descdrop = 0.0f;
  float body_size = 0.0f;
  bool all_caps = false;

  // Pitch and spacing results.
  PitchDecision pitch_decision = PITCH_UNKNOWN;
  float fixed_pitch = 0.0f;
  float fp_space = 0.0f;
  float fp_nonsp = 0.0f;
  float pr_space = 0.0f;
  float pr_nonsp = 0.0f;
  float kern_size = 0.0f;
  float space_size = 0.0f;
  int32_t space_threshold = 0;
  int32_t min_space = 0;
  int32_t max_nonspace = 0;
  bool used_dm_model = false;  // pitch from dot-matrix statistics
  IntHistogram projection;
  int16_t projection_left = 0;
  int16_t projection_right = 0;
  CharCellList* char_cells() { return &char_cells_; }
  WERD_LIST* rep_words() { return &rep_words_; }
  int num_repeated_sets() const { return num_repeated_sets_; }
  void set_num_repeated_sets(int count) { num_repeated_sets_ = count; }

  // Blob count.
  int blob_count() const;

 private:
  BLOBNBOX_LIST blobs_;
  float y_min_ = 0.0f;
  float y_max_ = 0.0f;
  float initial_y_min_ = 0.0f;
  float m_ = 0.0f, c_ = 0.0f, error_ = 0.0f;
  float para_c_ = 0.0f, para_error_ = 0.0f;
  float y_origin_ = 0.0f;
  float credibility_ = 0.0f;
  QUAD_SPLINE baseline_;
  CharCellList char_cells_;
  WERD_LIST rep_words_;
  int num_repeated_sets_ = -1;
};

class TO_BLOCK;
using TO_BLOCK_LIST = ELIST<TO_BLOCK>;
using TO_BLOCK_IT = ELIST_ITERATOR<TO_BLOCK>;

class TO_BLOCK : public ELIST_LINK {
 public:
  TO_BLOCK() = default;
  explicit TO_BLOCK(BLOCK* block) : block(block) {}
  ~TO_BLOCK();
  TO_BLOCK(const TO_BLOCK&) = delete;
  TO_BLOCK& operator=(const TO_BLOCK&) = delete;

  BLOCK* block = nullptr;  // not owned

  BLOBNBOX_LIST blobs;        // normal_blobs
  BLOBNBOX_LIST underlines;   // underline_blobs
  BLOBNBOX_LIST noise_blobs;  // speck_blobs
  BLOBNBOX_LIST small_blobs;  // undersize_blobs
  BLOBNBOX_LIST large_blobs;  // oversize_blobs
  TO_ROW_LIST* get_rows() { return &rows_; }

  float line_spacing = 0.0f;     // row_spacing
  float line_size = 0.0f;        // text_size
  float max_blob_size = 0.0f;    // blob_size_limit
  float baseline_offset = 0.0f;  // baseline_shift
  float xheight = 0.0f;

  PitchDecision pitch_decision = PITCH_UNKNOWN;
  float fixed_pitch = 0.0f;
  float kern_size = 0.0f;
  float space_size = 0.0f;
  int32_t min_space = 0;
  int32_t max_nonspace = 0;
  float fp_space = 0.0f;
  float fp_nonsp = 0.0f;
  float pr_space = 0.0f;
  float pr_nonsp = 0.0f;
  TO_ROW* key_row = nullptr;  // not owned

  // Edge offsets for the blobs of the normal, small and noise lists (threshold image and
  // grey image may be null).
  void ComputeEdgeOffsets(Pix* thresholds, Pix* grey);
  // Moves the blobs of every row back to blobs, deleting the rows.
  void ReSetAndReFilterBlobs();
  // Rotates every blob of every list, and the block, by rotation (rows must be empty).
  void rotate(const FPOINT& rotation);

 private:
  TO_ROW_LIST rows_;
};

using BLOB_ROW = TO_ROW;
using BLOB_ROW_LIST = TO_ROW_LIST;
using BLOB_BLOCK = TO_BLOCK;
using BLOB_BLOCK_LIST = TO_BLOCK_LIST;

}  // namespace vellacore

#endif  // VELLACORE_CCSTRUCT_BLOBBOX_H
