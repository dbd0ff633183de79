/*
 * Checks the signal statistics behind the separation predictor together with the numeric helpers
 * they use. The cases have expected values that can be worked out by hand, and cover empty
 * classes, zero deviations and equations without roots. The last test breaks preconditions on
 * purpose and matches the text printed by the failed assertion.
 */
#include "EvaluateFlow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Functions.h"

namespace {
normal_distribution nd(float mu, float sigma) {
    normal_distribution d;
    d.mu_ = mu;
    d.sigma_ = sigma;
    return d;
}
}  // namespace

// 10 and 20 give mean 15 and deviation 5, 100 and 140 give 120 and 20. A cut is exclusive, so 150
// falls outside the second class, and like 900 it is counted in none.
TEST(EvaluateFlow, SignalsGoToTheFirstClassWhoseCutIsAbove) {
    const std::vector<uint16_t> signals{10, 20, 100, 140, 150, 900};
    std::vector<normal_distribution> d;
    EvaluateFlow::CalcDistributions(signals.begin(), signals.end(), d, {50, 150});
    ASSERT_EQ(d.size(), 2u);
    EXPECT_FLOAT_EQ(d[0].mu_, 15);
    EXPECT_FLOAT_EQ(d[0].sigma_, 5);
    EXPECT_FLOAT_EQ(d[1].mu_, 120);
    EXPECT_FLOAT_EQ(d[1].sigma_, 20);

    // A class without signals is (0, 0).
    const std::vector<uint16_t> high{100, 120};
    EvaluateFlow::CalcDistributions(high.begin(), high.end(), d, {50, 150});
    EXPECT_EQ(d[0].mu_, 0);
    EXPECT_EQ(d[0].sigma_, 0);
}

TEST(EvaluateFlow, NearlyConstantSignalsGiveZeroDeviationNotNaN) {
    // Many equal signals and one other: with the mean held as a float, the variance formula
    // comes out just below zero.
    std::vector<uint16_t> signals(3000, 97);
    signals.push_back(98);
    std::vector<normal_distribution> d;
    EvaluateFlow::CalcDistributions(signals.begin(), signals.end(), d, {150});
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].sigma_, 0);
    // Such a class still passes the cut-off's preconditions.
    EXPECT_FALSE(std::isnan(OptimalCutoff(nd(10, 2), d[0], 1.0)));
}

TEST(EvaluateFlow, OverlapScoreAndCutoffs) {
    EXPECT_FLOAT_EQ(EvaluateFlow::OverlapScore({nd(10, 5), nd(100, 10)}), 0.75f);
    // Means in falling order score 0.
    EXPECT_EQ(EvaluateFlow::OverlapScore({nd(10, 5), nd(0, 10)}), 0);
    std::vector<double> cuts;
    EvaluateFlow::ComputeCutoffs({nd(10, 5), nd(100, 10)}, cuts);
    ASSERT_EQ(cuts.size(), 2u);
    // (5 x 100 + 10 x 10) / 15 = 40. The last cut lies as far above the second mean as this one
    // lies below it.
    EXPECT_DOUBLE_EQ(cuts[0], 40);
    EXPECT_DOUBLE_EQ(cuts[1], 160);
}

TEST(EvaluateFlow, OptimalCutoff) {
    // With one deviation at 0 and equal weights, the cut is the midpoint (10 + 100) / 2.
    EXPECT_DOUBLE_EQ(OptimalCutoff(nd(10, 0), nd(100, 10), 1.0), 55);
    EXPECT_DOUBLE_EQ(OptimalCutoff(nd(10, 5), nd(100, 10), 1.0), 40);
    EXPECT_DOUBLE_EQ(OptimalCutoff(nd(10, 0), nd(100, 10), 2.0), 40);  // (100 + 2 x 10) / 3
    // Unequal weights: the point between the means where the squared standardised distances
    // differ by ln(ratio).
    const double x = OptimalCutoff(nd(0, 10), nd(100, 20), 2.0);
    ASSERT_GE(x, 0);
    ASSERT_LE(x, 100);
    EXPECT_NEAR(x * x / 100 - (x - 100) * (x - 100) / 400, std::log(2.0), 1e-9);
}

TEST(EvaluateFlow, QuadraticSolutions) {
    struct Case {
        double a, b, c, x1, x2;
    };
    const double nan = std::nan("");
    // In order: two roots, a linear equation with its root repeated, a constant without roots, a
    // negative discriminant, and all coefficients zero.
    const Case cases[] = {{1, -3, 2, 1, 2}, {0, 2, -4, 2, 2}, {0, 0, 5, nan, nan}, {1, 0, 1, nan, nan}, {0, 0, 0, 0, 0}};
    for (const auto& c : cases) {
        QuadraticFunction f;
        f.a = c.a;
        f.b = c.b;
        f.c = c.c;
        const auto s = f.solutions();
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.c);
        // NaN compares unequal to everything, itself included, so the missing roots need their own
        // check.
        if (std::isnan(c.x1)) {
            EXPECT_TRUE(std::isnan(s.first));
            EXPECT_TRUE(std::isnan(s.second));
        } else {
            EXPECT_DOUBLE_EQ(s.first, c.x1);
            EXPECT_DOUBLE_EQ(s.second, c.x2);
        }
    }
}

TEST(EvaluateFlow, DistancesAndPhredFromCounts) {
    EXPECT_DOUBLE_EQ(MahalanobisDistance(4, 10, 2), 3);
    // The old element shows that GetDistances clears its output: only |20 - 10| / 5 = 2 and |20 -
    // 30| / 2 = 5 may remain.
    std::vector<double> out{7};
    GetDistances(20, {nd(10, 5), nd(30, 2)}, out);
    EXPECT_EQ(out, (std::vector<double>{2, 5}));
    EXPECT_FLOAT_EQ(QualScoreFloat(99, 0), 20);
    EXPECT_FLOAT_EQ(QualScoreFloat(0, 0), 0);
}

TEST(EvaluateFlowDeathTest, BrokenPreconditionsAbortNamingTheCondition) {
    // In this style the child process runs the test binary again instead of continuing from a
    // fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::vector<double> cuts;
    // The expected text is a regular expression, hence the escaped parentheses. It includes the
    // spelling of the asserted condition, so rewording an assertion breaks these checks.
    EXPECT_DEATH(EvaluateFlow::OverlapScore({nd(1, 1)}), "Assertion `dists.size\\(\\) == 2' failed");
    EXPECT_DEATH(EvaluateFlow::ComputeCutoffs({nd(1, 1)}, cuts), "Assertion `S >1' failed");
    EXPECT_DEATH(OptimalCutoff(nd(1, -1), nd(2, 1), 1), "d1.sigma_ >= 0");
    EXPECT_DEATH(OptimalCutoff(nd(1, 1), nd(2, -1), 1), "d2.sigma_ >= 0");
    EXPECT_DEATH(OptimalCutoff(nd(2, 1), nd(2, 1), 1), "d1.mu_ < d2.mu_");
    // The counts -1 and 5 give 6 / 5, above 1; 5 and -1 give 0 / 5, which has no logarithm.
    EXPECT_DEATH(QualScoreFloat(-1, 5), "errprob <= 1");
    EXPECT_DEATH(QualScoreFloat(5, -1), "errprob > 0");
}
