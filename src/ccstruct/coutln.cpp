// Chain-coded outlines: construction, geometry, nesting tests, reversal counts, rotation,
// edge offsets and rendering. See coutln.h.
#include "ccstruct/coutln.h"

#include <allheaders.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ccutil/errcode.h"
#include "ccutil/tprintf.h"

namespace vellacore {

namespace {

const IPOINT kStepVectors[4] = {IPOINT(-1, 0), IPOINT(0, -1), IPOINT(1, 0), IPOINT(0, 1)};

// Turn in quarter turns from code a to code b: +1 left (anticlockwise), -1 right, 0 straight,
// 2 for a reversal.
int QuarterTurn(int from, int to) {
  int change = (to - from + 4) & 3;
  return change == 3 ? -1 : change;
}

// Hysteresis tracker of one coordinate for CountReversals. A phase is the direction of the
// current excursion; in the unknown phase both extremes are tracked.
class ReversalTracker {
 public:
  explicit ReversalTracker(int start) : min_(start), max_(start), initial_(start) {}

  void Step(int delta, int pos, int threshold, int* total) {
    if (delta < 0) {
      if (phase_ != kRising && pos < min_) min_ = pos;
      if (phase_ != kFalling && max_ - pos > threshold) {
        if (phase_ == kUnknown) {
          initial_ = max_;
          first_rise_ = false;
        }
        ++*total;
        phase_ = kFalling;
        min_ = pos;
      }
    } else if (delta > 0) {
      if (phase_ != kFalling && pos > max_) max_ = pos;
      if (phase_ != kRising && pos - min_ > threshold) {
        if (phase_ == kUnknown) {
          initial_ = min_;
          first_rise_ = true;
        }
        ++*total;
        phase_ = kRising;
        max_ = pos;
      }
    }
  }

  // The unfinished excursion at the end of the loop counts one more reversal when it went
  // far enough back towards the first extreme, else one fewer.
  void Finish(int threshold, int* total) const {
    if (first_rise_ && phase_ == kRising) {
      *total += max_ - initial_ > threshold ? 1 : -1;
    } else if (!first_rise_ && phase_ != kRising) {
      *total += initial_ - min_ > threshold ? 1 : -1;
    }
  }

 private:
  enum Phase { kUnknown, kFalling, kRising };
  Phase phase_ = kUnknown;
  int min_;
  int max_;
  int initial_;
  bool first_rise_ = false;
};

// Removes immediate back-and-forth step pairs (closing pairs included) from a closed loop.
// Returns how far the start moved: the sum of the cancelled leading steps.
IPOINT RemoveBacktracks(std::vector<uint8_t>* codes) {
  std::vector<uint8_t> out;
  out.reserve(codes->size());
  for (uint8_t code : *codes) {
    if (!out.empty() && ((out.back() + 2) & 3) == code) {
      out.pop_back();
    } else {
      out.push_back(code);
    }
  }
  size_t begin = 0;
  IPOINT shift;
  while (out.size() - begin >= 2 && ((out.back() + 2) & 3) == out[begin]) {
    out.pop_back();
    shift += StepVector(out[begin]);
    ++begin;
  }
  codes->assign(out.begin() + begin, out.end());
  return shift;
}

}  // namespace

IPOINT StepVector(int code) { return kStepVectors[code & 3]; }

int StepCode(const IPOINT& vec) {
  for (int code = 0; code < 4; ++code) {
    if (kStepVectors[code] == vec) return code;
  }
  ASSERT_HOST(!"not a unit step");
  return 0;
}

C_OUTLINE::C_OUTLINE(const IPOINT& start, const std::vector<uint8_t>& codes) : start_(start) {
  ASSERT_HOST(codes.size() <= static_cast<size_t>(kMaxOutlineLength));
  step_count_ = static_cast<int16_t>(codes.size());
  steps_.assign((codes.size() + 3) / 4, 0);
  // Pack the codes and find the box in one walk.
  int x = start.x(), y = start.y();
  int left = x, right = x, bottom = y, top = y;
  for (size_t i = 0; i < codes.size(); ++i) {
    int code = codes[i] & 3;
    steps_[i >> 2] |= static_cast<uint8_t>(code << (2 * (i & 3)));
    x += kStepVectors[code].x();
    y += kStepVectors[code].y();
    left = std::min(left, x);
    right = std::max(right, x);
    bottom = std::min(bottom, y);
    top = std::max(top, y);
  }
  ASSERT_HOST(x == start.x() && y == start.y());
  box_ = TBOX(left, bottom, right, top);
}

C_OUTLINE* C_OUTLINE::FromLoop(const IPOINT& any_start, const std::vector<uint8_t>& codes) {
  // Find the left-most of the top-most corner points.
  size_t best = 0;
  IPOINT pos = any_start;
  IPOINT best_pos = any_start;
  for (size_t i = 0; i < codes.size(); ++i) {
    if (pos.y() > best_pos.y() || (pos.y() == best_pos.y() && pos.x() < best_pos.x())) {
      best_pos = pos;
      best = i;
    }
    pos += StepVector(codes[i]);
  }
  std::vector<uint8_t> rotated(codes.begin() + best, codes.end());
  rotated.insert(rotated.end(), codes.begin(), codes.begin() + best);
  return new C_OUTLINE(best_pos, rotated);
}

C_OUTLINE::C_OUTLINE(const C_OUTLINE& other) : ELIST_LINK() { *this = other; }

C_OUTLINE& C_OUTLINE::operator=(const C_OUTLINE& other) {
  if (this == &other) return *this;
  box_ = other.box_;
  start_ = other.start_;
  step_count_ = other.step_count_;
  flags_ = other.flags_;
  steps_ = other.steps_;
  offsets_ = other.offsets_;
  children_.deep_copy(&other.children_, &C_OUTLINE::deep_copy);
  return *this;
}

void C_OUTLINE::set_step(int index, int code) {
  int byte = index / 4;
  int shift = 2 * (index % 4);
  steps_[byte] = static_cast<uint8_t>((steps_[byte] & ~(3 << shift)) | ((code & 3) << shift));
}

int C_OUTLINE::step_dir(int index) const {
  if (step_count_ == 0) return 0;
  index %= step_count_;
  if (index < 0) index += step_count_;
  return (steps_[index / 4] >> (2 * (index % 4))) & 3;
}

IPOINT C_OUTLINE::step(int index) const { return StepVector(step_dir(index)); }

IPOINT C_OUTLINE::position_at_index(int index) const {
  IPOINT pos = start_;
  for (int i = 0; i < index; ++i) pos += step(i);
  return pos;
}

std::vector<IPOINT> C_OUTLINE::Points() const {
  std::vector<IPOINT> points;
  points.reserve(step_count_);
  IPOINT pos = start_;
  for (int i = 0; i < step_count_; ++i) {
    points.push_back(pos);
    pos += step(i);
  }
  return points;
}

void C_OUTLINE::recompute_box() {
  if (step_count_ == 0) {
    box_ = TBOX(start_, start_);
    return;
  }
  int left = start_.x(), right = start_.x(), bottom = start_.y(), top = start_.y();
  IPOINT pos = start_;
  for (int i = 0; i < step_count_; ++i) {
    pos += step(i);
    left = std::min<int>(left, pos.x());
    right = std::max<int>(right, pos.x());
    bottom = std::min<int>(bottom, pos.y());
    top = std::max<int>(top, pos.y());
  }
  box_ = TBOX(left, bottom, right, top);
}

int32_t C_OUTLINE::EnclosedArea() const {
  if (step_count_ == 0) return static_cast<int32_t>(box_.area());
  int32_t area = 0;
  IPOINT pos = start_;
  for (int i = 0; i < step_count_; ++i) {
    IPOINT vec = step(i);
    area -= static_cast<int32_t>(vec.x()) * pos.y();
    pos += vec;
  }
  return area;
}

int16_t C_OUTLINE::TurnSense() const {
  if (step_count_ == 0) return 0;
  int total = 0;
  int previous = step_dir(step_count_ - 1);
  for (int i = 0; i < step_count_; ++i) {
    int code = step_dir(i);
    int turn = QuarterTurn(previous, code);
    ASSERT_HOST(turn == -1 || turn == 0 || turn == 1);
    total += turn;
    previous = code;
  }
  ASSERT_HOST(total == 4 || total == -4);
  return total > 0 ? 1 : -1;
}

int32_t C_OUTLINE::winding_number(const IPOINT& point) const {
  // Signed crossings of the half-line to the right of point, counting a vertical step that
  // passes through point's height as a crossing when it lies to the right.
  int32_t count = 0;
  int vx = start_.x() - point.x();
  int vy = start_.y() - point.y();
  for (int i = 0; i < step_count_; ++i) {
    IPOINT s = step(i);
    if (vy <= 0 && vy + s.y() > 0) {
      int cross = vx * s.y() - vy * s.x();
      if (cross > 0) {
        ++count;
      } else if (cross == 0) {
        return kOnOutline;
      }
    } else if (vy > 0 && vy + s.y() <= 0) {
      int cross = vx * s.y() - vy * s.x();
      if (cross < 0) {
        --count;
      } else if (cross == 0) {
        return kOnOutline;
      }
    }
    vx += s.x();
    vy += s.y();
  }
  return count;
}

int16_t C_OUTLINE::WindingCount(const IPOINT& point) const {
  int32_t count = winding_number(point);
  return count == kOnOutline ? INT16_MAX : static_cast<int16_t>(count);
}

bool C_OUTLINE::IsInside(const C_OUTLINE& other) const {
  if (!box_.overlap(other.box_)) return false;
  if (step_count_ == 0) return other.box_.contains(box_);
  IPOINT pos = start_;
  for (int i = 0; i < step_count_; ++i) {
    int32_t count = other.winding_number(pos);
    if (count != kOnOutline) return count != 0;
    pos += step(i);
  }
  // Every point of this outline lies on other: test other's points against this one.
  pos = other.start_;
  for (int i = 0; i < other.step_count_; ++i) {
    int32_t count = winding_number(pos);
    if (count != kOnOutline) return count == 0;
    pos += other.step(i);
  }
  return true;
}

bool C_OUTLINE::IsLegallyNested() const {
  if (step_count_ == 0) return true;
  int64_t parent_area = EnclosedArea();
  C_OUTLINE_IT it(const_cast<C_OUTLINE_LIST*>(&children_));
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    const C_OUTLINE* child = it.data();
    if (static_cast<int64_t>(child->EnclosedArea()) * parent_area > 0 ||
        !child->IsLegallyNested()) {
      return false;
    }
  }
  return true;
}

int32_t C_OUTLINE::CountReversals(int threshold) const {
  int total = 0;
  ReversalTracker x_tracker(start_.x());
  ReversalTracker y_tracker(start_.y());
  IPOINT pos = start_;
  for (int i = 0; i < step_count_; ++i) {
    IPOINT s = step(i);
    pos += s;
    if (s.x() != 0) {
      x_tracker.Step(s.x(), pos.x(), threshold, &total);
    } else {
      y_tracker.Step(s.y(), pos.y(), threshold, &total);
    }
  }
  x_tracker.Finish(threshold, &total);
  y_tracker.Finish(threshold, &total);
  return total;
}

void C_OUTLINE::reverse() {
  int n = step_count_;
  std::vector<uint8_t> codes(n);
  for (int i = 0; i < n; ++i) codes[i] = static_cast<uint8_t>((step_dir(n - 1 - i) + 2) & 3);
  for (int i = 0; i < n; ++i) set_step(i, codes[i]);
  if (!offsets_.empty()) std::reverse(offsets_.begin(), offsets_.end());
}

void C_OUTLINE::move(const IPOINT& vec) {
  start_ += vec;
  box_.move(vec);
  C_OUTLINE_IT it(&children_);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) it.data()->move(vec);
}

void C_OUTLINE::rotate(const FPOINT& rotation) {
  float c = rotation.x(), s = rotation.y();
  auto rotate_point = [c, s](const IPOINT& p) {
    return IPOINT::Clamped(static_cast<int>(std::lround(p.x() * c - p.y() * s)),
                           static_cast<int>(std::lround(p.x() * s + p.y() * c)));
  };
  int quarter = -1;
  if (c == 1.0f && s == 0.0f) quarter = 0;
  if (c == 0.0f && s == 1.0f) quarter = 1;
  if (c == -1.0f && s == 0.0f) quarter = 2;
  if (c == 0.0f && s == -1.0f) quarter = 3;
  if (quarter >= 0) {
    // Exact: every step code turns by the same amount.
    for (int i = 0; i < step_count_; ++i) set_step(i, (step_dir(i) + quarter) & 3);
    start_ = rotate_point(start_);
    recompute_box();
    offsets_.clear();
  } else if (step_count_ > 0) {
    // Re-trace the rotated corner points with unit steps.
    std::vector<IPOINT> points = Points();
    std::vector<uint8_t> codes;
    IPOINT first = rotate_point(points[0]);
    IPOINT pos = first;
    for (size_t i = 1; i <= points.size(); ++i) {
      IPOINT target = rotate_point(points[i % points.size()]);
      while (pos.x() != target.x()) {
        uint8_t code = target.x() > pos.x() ? 2 : 0;
        codes.push_back(code);
        pos += StepVector(code);
      }
      while (pos.y() != target.y()) {
        uint8_t code = target.y() > pos.y() ? 3 : 1;
        codes.push_back(code);
        pos += StepVector(code);
      }
    }
    IPOINT start = first + RemoveBacktracks(&codes);
    C_OUTLINE_LIST saved_children;
    C_OUTLINE_IT saved_it(&saved_children);
    saved_it.add_list_after(&children_);
    uint8_t flags = flags_;
    if (codes.size() > static_cast<size_t>(kMaxOutlineLength)) codes.clear();
    C_OUTLINE* fresh = codes.empty() ? new C_OUTLINE(start, {}) : C_OUTLINE::FromLoop(start, codes);
    *this = *fresh;
    delete fresh;
    flags_ = flags;
    C_OUTLINE_IT child_it(&children_);
    child_it.add_list_after(&saved_children);
  }
  C_OUTLINE_IT it(&children_);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) it.data()->rotate(rotation);
}

void C_OUTLINE::RemoveSmallRecursive(int min_size) {
  C_OUTLINE_IT it(&children_);
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
    C_OUTLINE* child = it.data();
    if (child->box_.width() < min_size || child->box_.height() < min_size) {
      delete it.extract();
    } else {
      child->RemoveSmallRecursive(min_size);
    }
  }
}

void C_OUTLINE::ComputeEdgeOffsets(int threshold, Pix* grey) {
  if (grey == nullptr || pixGetDepth(grey) != 8) {
    ComputeBinaryOffsets();
    return;
  }
  int width = pixGetWidth(grey);
  int height = pixGetHeight(grey);
  int wpl = pixGetWpl(grey);
  const l_uint32* data = pixGetData(grey);
  auto grey_at = [&](int x, int y) -> int {
    // Pixel whose bottom-left corner is (x, y) in page coordinates, clipped to the image.
    x = std::clamp(x, 0, width - 1);
    int row = std::clamp(height - 1 - y, 0, height - 1);
    return GET_DATA_BYTE(data + row * wpl, x);
  };
  offsets_.assign(step_count_, EdgeOffset());
  IPOINT pos = start_;
  for (int i = 0; i < step_count_; ++i) {
    IPOINT s = step(i);
    // The pixels on either side of the crack: the step runs from pos to pos + s; its left
    // normal is (-s.y, s.x). A pixel is addressed by its bottom-left corner.
    int min_x = std::min(pos.x(), static_cast<int16_t>(pos.x() + s.x()));
    int min_y = std::min(pos.y(), static_cast<int16_t>(pos.y() + s.y()));
    int left_x, left_y, right_x, right_y;
    if (s.x() != 0) {
      // Horizontal crack at y = pos.y: pixels above and below.
      int above = pos.y(), below = pos.y() - 1;
      bool left_is_above = s.x() > 0;  // moving +x, left normal is +y
      left_x = right_x = min_x;
      left_y = left_is_above ? above : below;
      right_y = left_is_above ? below : above;
    } else {
      int east = pos.x(), west = pos.x() - 1;
      bool left_is_west = s.y() > 0;  // moving +y, left normal is -x
      left_y = right_y = min_y;
      left_x = left_is_west ? west : east;
      right_x = left_is_west ? east : west;
    }
    int inside = grey_at(left_x, left_y);
    int outside = grey_at(right_x, right_y);
    int diff = outside - inside;
    EdgeOffset& offset = offsets_[i];
    offset.pixel_diff = static_cast<uint8_t>(std::min(255, std::abs(diff)));
    if (diff != 0) {
      // Where the grey value crosses the threshold between the two pixel centres, relative
      // to the crack, in units of 1/diff pixels, positive towards the outside.
      double t = static_cast<double>(threshold - inside) / diff - 0.5;
      t = std::clamp(t, -0.5, 0.5);
      offset.offset_numerator =
          static_cast<int8_t>(std::clamp<long>(std::lround(t * offset.pixel_diff), -127, 127));
    }
    // Gradient direction: the outward normal (right of the step) in 1/256 turns.
    double angle = std::atan2(-static_cast<double>(s.x()), static_cast<double>(s.y()));
    offset.direction = static_cast<uint8_t>(std::lround(angle * 128.0 / M_PI) & 255);
    pos += s;
  }
}

void C_OUTLINE::ComputeBinaryOffsets() {
  offsets_.assign(step_count_, EdgeOffset());
  for (int i = 0; i < step_count_; ++i) {
    // Direction of the smoothed edge: the mean of the step and its neighbours.
    IPOINT sum = step(i - 1) + step(i) + step(i) + step(i + 1);
    double angle = std::atan2(-static_cast<double>(sum.x()), static_cast<double>(sum.y()));
    offsets_[i].direction = static_cast<uint8_t>(std::lround(angle * 128.0 / M_PI) & 255);
    offsets_[i].pixel_diff = 1;
    offsets_[i].offset_numerator = 0;
  }
}

FPOINT C_OUTLINE::sub_pixel_pos_at_index(int index) const {
  IPOINT pos = position_at_index(index);
  IPOINT s = step(index);
  FPOINT result(pos.x() + s.x() / 2.0f, pos.y() + s.y() / 2.0f);
  if (!offsets_.empty() && offsets_[index].pixel_diff > 0) {
    float offset =
        static_cast<float>(offsets_[index].offset_numerator) / offsets_[index].pixel_diff;
    // Positive offsets lie to the right of the step (outside).
    result += FPOINT(s.y() * offset, -s.x() * offset);
  }
  return result;
}

Pix* C_OUTLINE::render_outline() const {
  int width = std::max(box_.width(), 1);
  int height = std::max(box_.height(), 1);
  Pix* pix = pixCreate(width, height, 1);
  if (pix == nullptr || step_count_ == 0) return pix;
  // Crossing parity per pixel row: a vertical step at x toggles everything right of x.
  std::vector<std::vector<int>> toggles(height);
  IPOINT pos = start_;
  for (int i = 0; i < step_count_; ++i) {
    IPOINT s = step(i);
    if (s.y() != 0) {
      int y = s.y() > 0 ? pos.y() : pos.y() - 1;
      int row = box_.top() - 1 - y;
      if (row >= 0 && row < height) toggles[row].push_back(pos.x() - box_.left());
    }
    pos += s;
  }
  for (int row = 0; row < height; ++row) {
    std::vector<int>& xs = toggles[row];
    std::sort(xs.begin(), xs.end());
    for (size_t k = 0; k + 1 < xs.size(); k += 2) {
      for (int x = xs[k]; x < xs[k + 1]; ++x) pixSetPixel(pix, x, row, 1);
    }
  }
  return pix;
}

void C_OUTLINE::print(int level) const {
  tprintf("%*sOutline (%d,%d)->(%d,%d) start (%d,%d) steps %d area %d%s\n", level * 2, "",
          box_.left(), box_.bottom(), box_.right(), box_.top(), start_.x(), start_.y(), step_count_,
          EnclosedArea(), flag(OUTLINE_INVERSE) ? " inverse" : "");
  C_OUTLINE_IT it(const_cast<C_OUTLINE_LIST*>(&children_));
  for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) it.data()->print(level + 1);
}

}  // namespace vellacore
