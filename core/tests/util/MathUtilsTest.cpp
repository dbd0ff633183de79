/*
 * Checks numeric helpers against closed forms and hand-computed values, and fixes what they return
 * at the edges of their input. The gamma, binomial and beta tests compare with exact formulas,
 * while the sample statistics and the t-test share one small data set. Bad input is reported on
 * stderr with a plain return value, so those tests capture stderr around the call and compare the
 * whole text. The last tests pin index and range rules that callers depend on, such as ties,
 * duplicates and negative bounds.
 */
#include "util/MathUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
// Mean 5 and squared deviations 9+1+1+1+0+0+4+16 = 32, which the expected variance and deviation
// below derive from.
const std::vector<float> kSample{2, 4, 4, 4, 5, 5, 7, 9};
}

TEST(MathUtils, GammaAndDensity) {
    EXPECT_NEAR(MathUtils::lnfgamma(5), 3.1780538303479453, 1e-9);   // ln 4!
    EXPECT_NEAR(MathUtils::lnfgamma(1), 0, 1e-9);
    // Gamma(1/2) is the square root of pi, which covers an argument that is not an integer.
    EXPECT_NEAR(MathUtils::lnfgamma(0.5), std::log(std::sqrt(M_PI)), 1e-9);
    EXPECT_NEAR(MathUtils::normalDensity(0, 0, 1), 0.3989422804, 1e-9);
    // The third argument is the standard deviation, not the variance: (3-1)/2 = 1, so the density
    // is exp(-0.5) / (2 * sqrt(2 pi)).
    EXPECT_NEAR(MathUtils::normalDensity(3, 1, 2), 0.1209853623, 1e-9);   // one sd away
    EXPECT_EQ(MathUtils::sqr(3.0f), 9.0f);
    EXPECT_EQ(MathUtils::sqr(-1.5), 2.25);
}

TEST(MathUtils, BinomialAndMultinomial) {
    // The arguments are successes, trials, probability: 120 ways out of 2^10 = 1024 give
    // 0.1171875.
    EXPECT_NEAR(MathUtils::binomial(3, 10, 0.5), 0.1171875, 1e-9);
    EXPECT_NEAR(MathUtils::binomial(5, 5, 0.3), 0.00243, 1e-9);
    EXPECT_NEAR(MathUtils::lnBinomial(3, 10, 0.5), std::log(0.1171875), 1e-9);
    // Certain outcomes: p^0 is 1 even for p = 0.
    EXPECT_NEAR(MathUtils::binomial(0, 4, 0.0), 1, 1e-9);
    EXPECT_NEAR(MathUtils::binomial(4, 4, 1.0), 1, 1e-9);
    EXPECT_EQ(MathUtils::binomial(1, 4, 0.0), 0);

    // 4!/(2! 1! 1!) = 12 arrangements, times 0.5^2 * 0.25 * 0.25 = 1/64, gives 0.1875.
    EXPECT_NEAR(MathUtils::multinomial({2, 1, 1}, {0.5, 0.25, 0.25}), 0.1875, 1e-9);
    EXPECT_NEAR(MathUtils::lnMultinomial({2, 1, 1}, {0.5, 0.25, 0.25}), std::log(0.1875), 1e-9);
    EXPECT_NEAR(MathUtils::multinomial({3, 0}, {1.0, 0.0}), 1, 1e-9);
}

TEST(MathUtils, IncompleteBeta) {
    EXPECT_NEAR(MathUtils::betai(2, 3, 0.3), 0.3483, 1e-4);
    // Closed form for a = 2, b = 3: I_x = 6x^2 - 8x^3 + 3x^4; both branches of the symmetry.
    for (double x : {0.1, 0.3, 0.6, 0.9})
        EXPECT_NEAR(MathUtils::betai(2, 3, x), 6 * x * x - 8 * x * x * x + 3 * x * x * x * x, 1e-6) << x;
    EXPECT_EQ(MathUtils::betai(1, 1, 0), 0);
    EXPECT_EQ(MathUtils::betai(1, 1, 1), 1);

    // An x outside 0..1 yields 0 and one warning per call, so two calls leave the line twice.
    testing::internal::CaptureStderr();
    EXPECT_EQ(MathUtils::betai(2, 2, 1.5), 0);
    EXPECT_EQ(MathUtils::betai(2, 2, -0.1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: x out of bounds in MathUtils::cbetai()\n"
              "Warning: x out of bounds in MathUtils::cbetai()\n");

    testing::internal::CaptureStderr();
    // Parameters this large use up the iteration limit before the fraction converges; the call
    // warns but still hands back a finite number.
    const double h = MathUtils::betacf(10000000, 10000000, 0.5);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: a or b too big, or BETACF_MAX_ITERS too small in MathUtils::betacf()\n");
    EXPECT_TRUE(std::isfinite(h));
}

TEST(MathUtils, VectorStats) {
    MathUtils::Stats<float> st;
    MathUtils::vectorStats(kSample, st);
    EXPECT_FLOAT_EQ(st.sum, 40);
    EXPECT_FLOAT_EQ(st.mean, 5);
    EXPECT_FLOAT_EQ(st.max, 9);
    EXPECT_EQ(st.maxIndex, 7);
    EXPECT_FLOAT_EQ(st.min, 2);
    EXPECT_EQ(st.minIndex, 0);
    // The two measures use different divisors: variance is 32/8 = 4, whereas stdDev is sqrt(32/7)
    // = 2.13809, so stdDev is not the root of variance.
    EXPECT_FLOAT_EQ(st.variance, 4);
    EXPECT_NEAR(st.stdDev, 2.13809, 1e-5);

    // Ties keep the first occurrence; one value has no spread.
    MathUtils::vectorStats(std::vector<float>{3, 1, 3, 1}, st);
    EXPECT_EQ(st.maxIndex, 0);
    EXPECT_EQ(st.minIndex, 1);
    MathUtils::vectorStats(std::vector<float>{4}, st);
    EXPECT_EQ(st.variance, 0);
    EXPECT_EQ(st.stdDev, 0);
    EXPECT_EQ(st.mean, 4);

    // A constant sample whose float sums round below zero: no spread, not NaN.
    MathUtils::vectorStats(std::vector<float>{1.1f, 1.1f, 1.1f}, st);
    EXPECT_EQ(st.variance, 0);
    EXPECT_EQ(st.stdDev, 0);
}

TEST(MathUtils, OneSampleTTest) {
    float p = -7;
    // t = (5 - 4) / (2.138 / sqrt(8)) = 1.32293; p counts both tails with 7 degrees of freedom.
    float t = MathUtils::oneSampleTTest(kSample, 4.0f, 2.138f, p);
    EXPECT_NEAR(t, 1.32293, 1e-4);
    EXPECT_NEAR(p, 0.22744, 1e-4);

    // With no spread the division is avoided: the sign of the mean difference picks plus or minus
    // the largest float with p = 0, and equal means give t = 0 with p = 1.
    t = MathUtils::oneSampleTTest(std::vector<float>{5, 5}, 4.0f, 0.0f, p);
    EXPECT_EQ(t, 3.4028234663852886e38f);
    EXPECT_EQ(p, 0);
    t = MathUtils::oneSampleTTest(std::vector<float>{3, 3}, 4.0f, 0.0f, p);
    EXPECT_EQ(t, -3.4028234663852886e38f);
    t = MathUtils::oneSampleTTest(std::vector<float>{4, 4}, 4.0f, 0.0f, p);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(p, 1);

    // A value no p can take, so that the check at the end shows whether the call wrote to it.
    p = -7;
    testing::internal::CaptureStderr();
    t = MathUtils::oneSampleTTest(std::vector<float>{}, 4.0f, 1.0f, p);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: Both population must be non-empty for one sample t-test\n");
    EXPECT_EQ(t, -1);
    EXPECT_EQ(p, -7);   // untouched
}

TEST(MathUtils, BinarySearch) {
    const std::vector<float> v{1, 2, 3, 4, 5};
    struct Case { float x; int want; };
    // The result is the index of the last element not above x: 1.5 gives 0, values below the first
    // give -1, and values past the end give the last index.
    const Case cases[] = {{0.5f, -1}, {1, 0}, {1.5f, 0}, {2, 1}, {4.9f, 3}, {5, 4}, {6, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(MathUtils::binarySearch(c.x, v), c.want) << c.x;
    // Among equal elements the index is whichever one the search hits, here the middle 1 and then
    // the first 2, so callers cannot count on the first or last match.
    EXPECT_EQ(MathUtils::binarySearch(1.0f, std::vector<float>{1, 1, 1, 2}), 1);
    EXPECT_EQ(MathUtils::binarySearch(2.0f, std::vector<float>{1, 2, 2, 2, 3}), 1);
    EXPECT_EQ(MathUtils::binarySearch(7.0f, std::vector<float>{7}), 0);
}

TEST(MathUtils, ModeAndStdDev) {
    // 3 and 1 both occur twice; the tie goes to the value seen first, not to the smallest or
    // largest.
    EXPECT_EQ(getMode({3, 1, 3, 2, 1}), 3);
    EXPECT_EQ(getMode({5, 5, 7, 7}), 5);
    EXPECT_EQ(getMode({1, 7, 7, 1, 7}), 7);   // a later value with more copies wins
    EXPECT_EQ(getMode({-4}), -4);
    EXPECT_EQ(getMode({}), 0);

    const std::vector<float> v{1, 2, 3, 4, 10};
    // Three ways to name the whole vector: a negative start means the beginning, and a negative or
    // too large end means the size. The squares sum to 50, and 50/5 = 10.
    for (auto r : {std::pair<int, int>{0, 5}, {-3, -1}, {0, 99}})
        EXPECT_NEAR(getStdDev(v, r.first, r.second), std::sqrt(10.0), 1e-5) << r.first << ',' << r.second;
    // The end is exclusive, so this covers 2 and 3: mean 2.5, deviation 0.5 with the count as
    // divisor. An empty range divides by zero and gives NaN, unlike a reversed one, which gives 0.
    EXPECT_FLOAT_EQ(getStdDev(v, 1, 3), 0.5f);
    EXPECT_TRUE(std::isnan(getStdDev(v, 2, 2)));
    EXPECT_EQ(getStdDev(v, 4, 1), 0);
    EXPECT_EQ(getStdDev(v, 9, -1), 0);   // beyond the end: reversed, no read past it
}
