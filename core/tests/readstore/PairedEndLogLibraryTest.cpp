#include "readstore/PairedEndLogLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "readstore/KernelEstimator.h"

TEST(PairedEndLogLibrary, EmptyRecordNeedsNoCalculation) {
    PairedEndLogLibrary lib;
    EXPECT_TRUE(lib.calculated);
    EXPECT_EQ(lib.getMeanABBaseDist(), 1);  // exp(0)
    EXPECT_TRUE(lib.logDists.empty());
}

TEST(PairedEndLogLibrary, OneDistance) {
    PairedEndLogLibrary lib;
    lib.modeLogDist = 1.5f;
    lib.addPairDistance(3000);
    EXPECT_FALSE(lib.calculated);
    lib.calculateAll();
    EXPECT_TRUE(lib.calculated);
    EXPECT_EQ(lib.trimStart, 0);
    EXPECT_EQ(lib.trimEnd, 1);
    EXPECT_EQ(lib.modeLogDist, 1.5f);  // no density above 0: the mode keeps its value
    EXPECT_EQ(lib.abStart, 0);
    EXPECT_EQ(lib.abEnd, 1);
    const int bound = int(std::exp(double(float(std::log(3000.0)))));
    EXPECT_EQ(lib.minTruePairDist, bound);
    EXPECT_EQ(lib.maxTruePairDist, bound);
}

TEST(PairedEndLogLibrary, TrimmedRangeModeAndTruePairBounds) {
    PairedEndLogLibrary lib;
    std::mt19937 rng(11);
    std::normal_distribution<double> logNormal(std::log(3000.0), 0.1);
    for (int i = 0; i < 200; ++i) lib.addPairDistance(int(std::exp(logNormal(rng))));
    lib.addPairDistance(200000);  // one far outlier, trimmed and outside the AB range
    lib.calculateAll();
    EXPECT_TRUE(std::is_sorted(lib.logDists.begin(), lib.logDists.end()));
    EXPECT_EQ(lib.trimStart, 10);  // 201 / 20
    EXPECT_EQ(lib.trimEnd, 191);
    EXPECT_NEAR(lib.modeLogDist, std::log(3000.0), 0.1);
    EXPECT_LT(lib.abEnd, 200);     // the outlier lies above the AB range
    EXPECT_LT(lib.minTruePairDist, 3000);
    EXPECT_GT(lib.maxTruePairDist, 3000);
    EXPECT_LT(lib.maxTruePairDist, 5000);
    EXPECT_NEAR(lib.getMeanABBaseDist(), 3000, 150);
}

TEST(KernelEstimator, WindowEndsOutsideTheSum) {
    const KernelEstimator::GaussianKernel k(4.0f);
    EXPECT_EQ(KernelEstimator::estimate(1.0f, 0.2f, {1.0f}, k), 0.0f);  // a single value never counts
    // Two values: only the lower one is summed at x = 1 (the upper one is the window's end).
    const float d = KernelEstimator::estimate(1.0f, 0.2f, {1.0f, 1.1f}, k);
    EXPECT_NEAR(d, 0.3989423f / (2 * 0.2f), 1e-5);
}
