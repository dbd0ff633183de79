/*
 * Checks how signals become n-mer length calls and scores. Signals are first counted in a
 * histogram, computeDistribution then learns peaks, thresholds and an interpolation step from it,
 * and the call and undercall scores are read off those thresholds. The helpers build a Threshold
 * either along that path or by setting its fields directly, so scoring can be checked without a
 * histogram. Expected scores are exact integers, while learned peaks are compared within a
 * tolerance.
 */
#include "consensus/Threshold.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

/// What `outputMetrics` writes, as a string.
std::string metricsText(const Threshold& t) {
    char* text = nullptr;
    size_t size = 0;
    // The stream allocates the buffer, and text and size can be relied on only after a flush or
    // close, so the string is built after fclose. The buffer then belongs to the caller and has to
    // be freed.
    FILE* fp = open_memstream(&text, &size);
    t.outputMetrics(fp);
    fclose(fp);
    std::string s(text, size);
    free(text);
    return s;
}

/// A threshold whose distribution was learned from no signals: peak 1.0, threshold 0.5.
Threshold defaultDistribution() {
    Threshold t;
    t.reset();
    t.computeDistribution();
    return t;
}

/// A threshold with a hand-set distribution.
Threshold handDistribution(std::vector<float> peaks, std::vector<float> thresholds, float interp) {
    Threshold t;
    t.reset();
    // The count is taken before thresholds is moved from; after the move its size could no longer
    // be relied on. There is one threshold per peak, but peaks holds one entry more, because
    // peaks[k] belongs to length k and index 0 is a 0.0 base entry.
    t.numPeaks = int32_t(thresholds.size());
    t.peaks = std::move(peaks);
    t.thresholds = std::move(thresholds);
    t.interpolationAmount = interp;
    return t;
}

// The size of the returned vector is the called length, with one score per called base; an empty
// vector means no base was called.
std::vector<int32_t> call(const Threshold& t, int32_t n, float sum, float sumSq, float mean,
                          float callSignal) {
    std::vector<int32_t> scores;
    t.getCallAndScores(n, sum, sumSq, mean, callSignal, scores);
    return scores;
}

}  // namespace

TEST(Threshold, BinsInSinglePrecision) {
    struct Case {
        float signal;
        int32_t bin;
    };
    // Bins are 0.02 wide and centred on their multiples, so 0.0199 goes to bin 1, not 0. 0.99 and
    // 1.01 lie at 49.5 and 50.5 widths, right on a boundary, and both are expected in the lower
    // bin; a change of floating-point type or rounding can move them.
    const Case cases[] = {{0.0f, 0}, {0.0199f, 1}, {0.99f, 49}, {1.0f, 50}, {1.01f, 50}, {2.5f, 125}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        Threshold t;
        t.reset();
        t.addSignal(c.signal);
        ASSERT_GT(t.histogram.size(), size_t(c.bin));
        EXPECT_EQ(t.histogram.size(), size_t(c.bin) + 1000);  // grows 1000 bins past the new one
        EXPECT_EQ(t.histogram[size_t(c.bin)], 1);
        EXPECT_EQ(Threshold::binOf(c.signal), c.bin);
    }

    Threshold t;
    t.reset();
    // A negative signal is dropped before the histogram grows, so the vector stays empty.
    t.addSignal(-0.01f);
    EXPECT_TRUE(t.histogram.empty());
    t.addSignal(1.0f);
    t.addSignal(0.5f);  // inside: no growth
    EXPECT_EQ(t.histogram.size(), 1050u);
    t.reset();  // keeps the size, empties every bin
    EXPECT_EQ(t.histogram.size(), 1050u);
    for (int32_t h : t.histogram) EXPECT_EQ(h, 0);
}

TEST(Threshold, NoSignalsGiveOnePeakAndEmptyMetrics) {
    Threshold t = defaultDistribution();
    EXPECT_EQ(t.numPeaks, 1);
    ASSERT_EQ(t.peaks.size(), 2u);
    EXPECT_FLOAT_EQ(t.peaks[1], 1.0f);
    ASSERT_EQ(t.thresholds.size(), 1u);
    EXPECT_FLOAT_EQ(t.thresholds[0], 0.5f);
    EXPECT_FLOAT_EQ(t.interpolationAmount, 1.0f);
    EXPECT_EQ(metricsText(t),
              "/*\n** Consensus distribution information.\n*/\nconsensusDistribution\n{\n"
              "\tfullDistribution\n\t{\n\t}\n\n"
              "\tdistributionPeaks\n\t{\n\t\tsignalPeak = 1, 1.00;\n\t}\n\n"
              "\tthresholdsUsed\n\t{\n\t\tthreshold = 0, 1, 0.50;\n\n"
              "\t\tinterpolationAmount = 1.00;\n\t}\n}\n\n");

    // 499 signals in the first window are still too few.
    Threshold few;
    few.reset();
    for (int i = 0; i < 499; i++) few.addSignal(1.0f);
    few.computeDistribution();
    EXPECT_EQ(few.numPeaks, 1);
    EXPECT_FLOAT_EQ(few.peaks[1], 1.0f);
    EXPECT_FLOAT_EQ(few.thresholds[0], 0.5f);
}

TEST(Threshold, PeakInOuterFifthTakesWindowMiddle) {
    // Window 0.5..1.5 is bins 25..75, its outer fifth ten bins wide at each side.
    struct Case {
        float signal;
        float peak;
    };
    // With ten bins cut at each side, bins 35 to 65 may hold a peak. 0.7 is bin 35 and 1.30 is bin
    // 65, so both are kept; 0.6 (bin 30) and 1.32 (bin 66) fall outside and give the middle, 1.0.
    const Case cases[] = {{0.6f, 1.0f}, {0.7f, 0.7f}, {0.9f, 0.9f}, {1.30f, 1.30f}, {1.32f, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        Threshold t;
        t.reset();
        // 500 signals are just enough for the window to be used, one more than the count that is
        // too few in the test above.
        for (int i = 0; i < 500; i++) t.addSignal(c.signal);
        t.computeDistribution();
        EXPECT_EQ(t.numPeaks, 1);
        EXPECT_NEAR(t.peaks[1], c.peak, 1e-5);
    }
}

TEST(Threshold, LearnsPeaksAndValleysOfANoisyRun) {
    // 1-mers to 4-mers drifting a little low, as a run does, with a spread growing with length.
    std::mt19937 rng(17);
    Threshold t;
    t.reset();
    const int counts[] = {20000, 6000, 2000, 700, 100};
    for (int len = 1; len <= 5; len++) {
        // The fixed seed does not make these values the same everywhere, since the standard leaves
        // the algorithm of normal_distribution open; the checks below therefore need their
        // tolerances.
        std::normal_distribution<float> d(0.97f * float(len), 0.06f + 0.03f * float(len));
        for (int i = 0; i < counts[len - 1]; i++) t.addSignal(d(rng));
    }
    t.computeDistribution();

    ASSERT_EQ(t.numPeaks, 4);  // the 5-mers are too few for a window of their own
    ASSERT_EQ(t.peaks.size(), 5u);
    ASSERT_EQ(t.thresholds.size(), 4u);
    for (int k = 1; k <= 4; k++) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(t.peaks[size_t(k)], 0.97f * float(k), 0.06f);
        // Each threshold must lie strictly between the peaks of the two lengths it separates; for
        // the first one the lower neighbour is peaks[0].
        EXPECT_GT(t.thresholds[size_t(k - 1)], t.peaks[size_t(k - 1)]);
        EXPECT_LT(t.thresholds[size_t(k - 1)], t.peaks[size_t(k)]);
    }
    // The empty stretch below the 1-mers starts in the outer fifth: half way to the peak.
    EXPECT_NEAR(t.thresholds[0], float(Threshold::binOf(t.peaks[1]) / 2) * 0.02f, 1e-5);
    // The valley between 1-mers and 2-mers is expected about half way between their means: (0.97 +
    // 1.94) / 2 is about 1.45.
    EXPECT_NEAR(t.thresholds[1], 1.45f, 0.12f);
    // The step comes from the third peak, not the last of the four: about 2.91 / 3 = 0.97 per
    // base.
    EXPECT_NEAR(t.interpolationAmount, t.peaks[3] / 3.0f, 1e-5);

    // The metrics list the histogram in 0.1-unit groups and every peak and threshold.
    const std::string text = metricsText(t);
    EXPECT_NE(text.find("\t\tsignalBin =  1.0, "), std::string::npos);
    EXPECT_NE(text.find("\t\tsignalPeak = 4, "), std::string::npos);
    EXPECT_NE(text.find("\t\tthreshold = 3, 4, "), std::string::npos);
    EXPECT_EQ(text.find("signalPeak = 5"), std::string::npos);
}

TEST(Threshold, CallLengthsAndScores) {
    const Threshold def = defaultDistribution();  // thresholds 0.5, 1.5, 2.5, ... by extension
    // Its threshold of 0.4 lets a mean of 0.42 call one base, which the default 0.5 would not, so
    // the lower score limit can be reached.
    const Threshold low = handDistribution({0.0f, 1.0f}, {0.4f}, 1.0f);
    struct Case {
        const char* what;
        const Threshold* t;
        int32_t n;
        // sum and sumSq are the totals of the signals and of their squares; signals 1 and 3, for
        // example, give 4 and 10.
        float sum, sumSq, mean, callSignal;
        std::vector<int32_t> scores;
    };
    // In the spread case the variance is (10 - 16 / 2) / 1 = 2, so the standard error is sqrt(2 /
    // 2) = 1. The mean of 2 lies 1.5 and 0.5 errors above the thresholds 0.5 and 1.5; the normal
    // tails 0.067 and 0.31, as -10 log10, give 12 and 5. The negative case passes -1 for the mean
    // as well, so its 2 has to come from sum / n.
    const Case cases[] = {
        {"no signals", &def, 0, 0.0f, 0.0f, 0.0f, 1.0f, {}},
        {"zero sum", &def, 3, 0.0f, 0.0f, 0.0f, 0.0f, {}},
        {"one signal: sd = se = signal", &def, 1, 1.0f, 1.0f, 1.0f, 1.0f, {5}},
        {"exactly a threshold passes it", &def, 4, 6.0f, 9.0f, 1.5f, 1.5f, {64, 64}},
        {"just below it does not", &def, 4, 5.96f, 8.8804f, 1.49f, 1.49f, {64}},
        {"extended thresholds", &def, 4, 12.0f, 36.0f, 3.0f, 3.0f, {64, 64, 64}},
        {"spread signals", &def, 2, 4.0f, 10.0f, 2.0f, 2.0f, {12, 5}},
        {"negative call signal uses the mean", &def, 2, 4.0f, 10.0f, -1.0f, -1.0f, {12, 5}},
        {"scores stay at or above 1", &low, 100, 42.0f, 42.0f * 0.42f + 99.0f * 0.25f, 0.42f, 0.42f, {1}},
        {"and at or below 64", &def, 100, 100.0f, 100.0f + 99.0f * 0.0001f, 1.0f, 1.0f, {64}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(call(*c.t, c.n, c.sum, c.sumSq, c.mean, c.callSignal), c.scores);
    }
}

TEST(Threshold, UndercallScores) {
    const Threshold def = defaultDistribution();
    struct Case {
        const char* what;
        float signal, sd;
        int32_t n, len, score;
    };
    // The score grows with the distance of the signal below the threshold of the given length. For
    // 1.2 with sd 0.2 and n 4, the standard error is 0.1 and the threshold of length 2 is 1.5, so
    // the signal is three errors below; the tail 0.00135 gives 29. A signal above the threshold
    // gets the minimum, 1, and a negligible spread gets the maximum, 64.
    const Case cases[] = {
        {"no signals", 1.2f, 0.2f, 0, 2, 1},
        {"one signal below the first threshold", 0.4f, 0.1f, 1, 2, 1},
        {"above the threshold of the length", 1.6f, 0.2f, 4, 2, 1},
        {"no spread", 1.2f, 0.0005f, 4, 2, 64},
        {"three standard errors below", 1.2f, 0.2f, 4, 2, 29},
        {"far below", 0.5f, 0.1f, 4, 2, 64},
        {"length 1 uses the first threshold", 0.45f, 0.2f, 4, 1, 5},
        {"length 0 too", 0.45f, 0.2f, 4, 0, 5},
        {"extended threshold of length 4", 3.2f, 0.2f, 4, 4, 29},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(def.getUndercallScore(c.signal, c.sd, c.n, c.len), c.score);
    }
}
