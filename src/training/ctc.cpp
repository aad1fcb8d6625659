// ctc.cpp: CTC forward-backward over the blank-extended label sequence, in log space.
#include "training/ctc.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vellacore {

namespace {

// The log of probability zero. Adding a finite log probability leaves it unchanged, so exact
// comparison with it is valid.
constexpr double kLogZero = -std::numeric_limits<double>::infinity();
// Probabilities below this are treated as this, so log() stays finite.
constexpr double kMinProb = 1e-30;

inline double LogAdd(double a, double b) {
  // These returns also keep two infinities from being subtracted below, which would give NaN.
  if (a == kLogZero) return b;
  if (b == kLogZero) return a;
  // With the larger value in a, the exponent is at most 0 and exp cannot overflow. Adding log 0.2
  // and log 0.3 gives log 0.5.
  if (a < b) std::swap(a, b);
  return a + std::log1p(std::exp(b - a));
}

}  // namespace

// Labels {3, 3, 5} need 4 positions, since the two 3s would merge without a blank between them. An
// empty sequence needs 0.
int CtcPositionsNeeded(const std::vector<int>& labels) {
  int needed = static_cast<int>(labels.size());
  for (size_t i = 1; i < labels.size(); ++i) {
    if (labels[i] == labels[i - 1]) ++needed;
  }
  return needed;
}

double CtcLoss(const float* probs, int width, int classes, const std::vector<int>& labels,
               int blank, CtcWorkspace* ws, std::vector<float>* deltas) {
  if (width <= 0 || classes <= 0 || blank < 0 || blank >= classes) return -1.0;
  for (int label : labels) {
    if (label < 0 || label >= classes || label == blank) return -1.0;
  }
  if (CtcPositionsNeeded(labels) > width) return -1.0;
  // Extended sequence: blank, l1, blank, l2, ..., blank.
  const int s_count = 2 * static_cast<int>(labels.size()) + 1;
  std::vector<int>& ext = ws->extended;
  // Labels {3, 5} with blank 0 become {0, 3, 0, 5, 0}: labels at odd indexes, blanks at even ones.
  // No labels leave a single blank state.
  ext.assign(s_count, blank);
  for (size_t i = 0; i < labels.size(); ++i) ext[2 * i + 1] = labels[i];
  std::vector<double>& lp = ws->log_probs;
  lp.resize(static_cast<size_t>(width) * classes);
  for (size_t e = 0; e < lp.size(); ++e) lp[e] = std::log(std::max<double>(probs[e], kMinProb));
  std::vector<double>& alpha = ws->log_alpha;
  std::vector<double>& beta = ws->log_beta;
  alpha.assign(static_cast<size_t>(width) * s_count, kLogZero);
  beta.assign(static_cast<size_t>(width) * s_count, kLogZero);
  // alpha_t(s): probability of the prefixes ending in state s at t, including y_t.
  alpha[0] = lp[ext[0]];
  // A path may start in the leading blank or directly in the first label; the other states stay at
  // log zero.
  if (s_count > 1) alpha[1] = lp[ext[1]];
  for (int t = 1; t < width; ++t) {
    const double* prev = &alpha[static_cast<size_t>(t - 1) * s_count];
    double* cur = &alpha[static_cast<size_t>(t) * s_count];
    const double* row = &lp[static_cast<size_t>(t) * classes];
    for (int s = 0; s < s_count; ++s) {
      double sum = prev[s];
      if (s >= 1) sum = LogAdd(sum, prev[s - 1]);
      // A blank may be jumped over only between two different labels. For {0, 3, 0, 3, 0}, state 3
      // cannot be reached from state 1, or the repeat would be lost.
      if (s >= 2 && ext[s] != blank && ext[s] != ext[s - 2]) sum = LogAdd(sum, prev[s - 2]);
      cur[s] = sum == kLogZero ? kLogZero : sum + row[ext[s]];
    }
  }
  const double* last_alpha = &alpha[static_cast<size_t>(width - 1) * s_count];
  // A complete path ends in the trailing blank or in the last label, so both are summed.
  double log_p = last_alpha[s_count - 1];
  if (s_count > 1) log_p = LogAdd(log_p, last_alpha[s_count - 2]);
  if (log_p == kLogZero) return -1.0;
  // The loss needs only the forward pass; callers without deltas skip the rest.
  if (deltas == nullptr) return -log_p;
  // beta_t(s): probability of the suffixes after t given state s at t (excluding y_t).
  double* last_beta = &beta[static_cast<size_t>(width - 1) * s_count];
  last_beta[s_count - 1] = 0.0;
  if (s_count > 1) last_beta[s_count - 2] = 0.0;
  for (int t = width - 2; t >= 0; --t) {
    const double* next = &beta[static_cast<size_t>(t + 1) * s_count];
    double* cur = &beta[static_cast<size_t>(t) * s_count];
    const double* row = &lp[static_cast<size_t>(t + 1) * classes];
    for (int s = 0; s < s_count; ++s) {
      // The output at t + 1 is added here, not in beta itself, so alpha plus beta counts each
      // position's output exactly once.
      double sum = next[s] + row[ext[s]];
      if (s + 1 < s_count) sum = LogAdd(sum, next[s + 1] + row[ext[s + 1]]);
      if (s + 2 < s_count && ext[s + 2] != blank && ext[s + 2] != ext[s]) {
        sum = LogAdd(sum, next[s + 2] + row[ext[s + 2]]);
      }
      cur[s] = sum;
    }
  }
  // d(loss)/d(logit_k) = y_k - sum over states s with label k of alpha*beta / p.
  deltas->assign(static_cast<size_t>(width) * classes, 0.0f);
  for (int t = 0; t < width; ++t) {
    float* d = deltas->data() + static_cast<size_t>(t) * classes;
    const double* a = &alpha[static_cast<size_t>(t) * s_count];
    const double* b = &beta[static_cast<size_t>(t) * s_count];
    for (int s = 0; s < s_count; ++s) {
      const double v = a[s] + b[s];
      if (v == kLogZero) continue;
      // Subtracts the posterior of state s at t. All blank states add up in the blank's column,
      // and over all states the posteriors sum to about 1, so each finished row of deltas sums to
      // about 0 for softmax outputs.
      d[ext[s]] -= static_cast<float>(std::exp(v - log_p));
    }
    const float* y = probs + static_cast<size_t>(t) * classes;
    for (int k = 0; k < classes; ++k) d[k] += y[k];
  }
  return -log_p;
}

std::vector<int> BestPathDecode(const float* probs, int width, int classes, int blank) {
  std::vector<int> labels;
  int previous = blank;
  for (int t = 0; t < width; ++t) {
    const float* row = probs + static_cast<size_t>(t) * classes;
    const int best = static_cast<int>(std::max_element(row, row + classes) - row);
    if (best != blank && best != previous) labels.push_back(best);
    // Updated on blanks too, so with blank 0 the row winners 3, 3, 0, 3 decode to {3, 3}: the
    // first two merge, the last counts anew.
    previous = best;
  }
  return labels;
}

}  // namespace vellacore
