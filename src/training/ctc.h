// ctc.h: connectionist temporal classification loss and its gradient, in log space.
//
// Defines:
//   CtcPositionsNeeded  output positions a label sequence needs (labels + blanks between repeats)
//   CtcLoss             -log p(labels | outputs) and d(loss)/d(logits) for softmax outputs
//   BestPathDecode      per-position arg max, repeats merged, blanks dropped
//
// Notes:
//   (1) outputs are softmax probabilities (one row per position, one column per class); the
//       deltas are with respect to the pre-softmax logits, y - posterior, the form the softmax
//       layer's Backward expects.
//   (2) All sums run in log space (log-sum-exp), so long lines do not underflow.
#ifndef VELLACORE_TRAINING_CTC_H_
#define VELLACORE_TRAINING_CTC_H_

#include <vector>

namespace vellacore {

// Positions needed to emit labels: one per label plus a blank between equal neighbours.
int CtcPositionsNeeded(const std::vector<int>& labels);

// Scratch space of CtcLoss, kept between calls so training allocates nothing per line.
struct CtcWorkspace {
  std::vector<double> log_alpha;
  std::vector<double> log_beta;
  std::vector<double> log_probs;
  std::vector<int> extended;
};

// probs: width x classes, row-major. Returns the loss, or a negative value when the labels
// cannot fit the width (or contain a class out of range or the blank). When deltas is not null
// it is resized to width x classes and receives d(loss)/d(logits).
double CtcLoss(const float* probs, int width, int classes, const std::vector<int>& labels,
               int blank, CtcWorkspace* workspace, std::vector<float>* deltas);

// The best-path label sequence of probs (width x classes).
std::vector<int> BestPathDecode(const float* probs, int width, int classes, int blank);

}  // namespace vellacore

#endif  // VELLACORE_TRAINING_CTC_H_
