// CTC loss against hand values and its gradient against finite differences of the loss.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "training/ctc.h"

namespace vellacore {
namespace {

// Softmax of logits row by row (width x classes).
std::vector<float> Softmax(const std::vector<double>& logits, int width, int classes) {
  std::vector<float> probs(logits.size());
  for (int t = 0; t < width; ++t) {
    double max = logits[t * classes], sum = 0.0;
    for (int k = 1; k < classes; ++k) max = std::max(max, logits[t * classes + k]);
    for (int k = 0; k < classes; ++k) sum += std::exp(logits[t * classes + k] - max);
    for (int k = 0; k < classes; ++k) {
      probs[t * classes + k] = static_cast<float>(std::exp(logits[t * classes + k] - max) / sum);
    }
  }
  return probs;
}

TEST(CtcTest, TwoFramesOneLabelMatchesTheHandValue) {
  // Classes: 0 = blank, 1 = 'a'. Paths for "a": (a,a), (a,-), (-,a).
  const float probs[] = {0.3f, 0.7f, 0.6f, 0.4f};
  CtcWorkspace ws;
  std::vector<float> deltas;
  const double p = 0.7 * 0.4 + 0.7 * 0.6 + 0.3 * 0.4;
  EXPECT_NEAR(-std::log(p), CtcLoss(probs, 2, 2, {1}, 0, &ws, &deltas), 1e-6);
  // Posterior of 'a' at frame 0: (0.28 + 0.42) / p; delta = y - posterior.
  EXPECT_NEAR(0.7 - 0.70 / p, deltas[1], 1e-6);
  EXPECT_NEAR(0.3 - 0.12 / p, deltas[0], 1e-6);
  EXPECT_NEAR(0.4 - 0.40 / p, deltas[3], 1e-6);
  // Each frame's deltas sum to zero (probabilities and posteriors both sum to one).
  EXPECT_NEAR(0.0, deltas[0] + deltas[1], 1e-6);
  EXPECT_NEAR(0.0, deltas[2] + deltas[3], 1e-6);
}

TEST(CtcTest, RefusesLabelsThatCannotFit) {
  struct Case {
    std::vector<int> labels;
    int width;
    bool fits;
  };
  const Case cases[] = {
      {{1, 1}, 2, false},  // a repeat needs a blank between
      {{1, 1}, 3, true},       {{1, 2}, 2, true}, {{1, 2, 2, 1}, 4, false},
      {{1, 2, 2, 1}, 5, true}, {{3}, 1, false},  // class out of range
      {{0}, 1, false},                           // the blank is no label
  };
  CtcWorkspace ws;
  for (const Case& c : cases) {
    std::vector<float> probs(c.width * 3, 1.0f / 3);
    const double loss = CtcLoss(probs.data(), c.width, 3, c.labels, 0, &ws, nullptr);
    EXPECT_EQ(c.fits, loss >= 0.0) << c.labels.size() << " labels in " << c.width;
  }
  EXPECT_EQ(4, CtcPositionsNeeded({4, 4, 5}));
}

TEST(CtcTest, GradientMatchesFiniteDifferences) {
  struct Case {
    int width, classes, blank;
    std::vector<int> labels;
  };
  const Case cases[] = {
      {6, 4, 0, {1, 2, 1}},
      {7, 5, 2, {3, 3, 1}},  // repeated label, blank in the middle of the classes
      {5, 3, 0, {}},         // empty label: all blanks
      {40, 6, 5, {0, 1, 2, 3, 4, 0, 1}},
  };
  std::mt19937 rng(11);
  std::normal_distribution<double> normal(0.0, 1.5);
  CtcWorkspace ws;
  for (const Case& c : cases) {
    std::vector<double> logits(c.width * c.classes);
    for (double& v : logits) v = normal(rng);
    std::vector<float> probs = Softmax(logits, c.width, c.classes);
    std::vector<float> deltas;
    ASSERT_GE(CtcLoss(probs.data(), c.width, c.classes, c.labels, c.blank, &ws, &deltas), 0.0);
    for (size_t e = 0; e < logits.size(); ++e) {
      const double eps = 1e-3;
      std::vector<double> shifted = logits;
      shifted[e] += eps;
      const double plus = CtcLoss(Softmax(shifted, c.width, c.classes).data(), c.width, c.classes,
                                  c.labels, c.blank, &ws, nullptr);
      shifted[e] -= 2 * eps;
      const double minus = CtcLoss(Softmax(shifted, c.width, c.classes).data(), c.width, c.classes,
                                   c.labels, c.blank, &ws, nullptr);
      EXPECT_NEAR((plus - minus) / (2 * eps), deltas[e], 2e-3)
          << "width " << c.width << " element " << e;
    }
  }
}

TEST(CtcTest, LongLinesStayFinite) {
  // 2000 frames of near-certain blanks: the path probability underflows in linear space.
  const int width = 2000, classes = 3;
  std::vector<float> probs(width * classes);
  for (int t = 0; t < width; ++t) {
    probs[t * classes] = 0.98f;
    probs[t * classes + 1] = 0.01f;
    probs[t * classes + 2] = 0.01f;
  }
  CtcWorkspace ws;
  std::vector<float> deltas;
  const double loss = CtcLoss(probs.data(), width, classes, {1, 2, 1}, 0, &ws, &deltas);
  EXPECT_TRUE(std::isfinite(loss));
  EXPECT_GT(loss, 10.0);
  for (float d : deltas) ASSERT_TRUE(std::isfinite(d));
}

TEST(CtcTest, BestPathMergesRepeatsAndDropsBlanks) {
  // Arg max per frame: 1 1 0 1 2 2 0 -> labels 1 1 2.
  const int best[] = {1, 1, 0, 1, 2, 2, 0};
  std::vector<float> probs(7 * 3, 0.1f);
  for (int t = 0; t < 7; ++t) probs[t * 3 + best[t]] = 0.8f;
  EXPECT_EQ((std::vector<int>{1, 1, 2}), BestPathDecode(probs.data(), 7, 3, 0));
}

}  // namespace
}  // namespace vellacore
