/*
 * Learns from a histogram of signals where the peaks for one, two and more bases lie, sets a
 * boundary in the valley before each peak, and uses the boundaries to call lengths and score them.
 * The order is reset(), addSignal() for each signal, computeDistribution(), and then the const
 * methods, which rely on at least one peak and one boundary being present. peaks[0] is a fixed
 * 0.0, so peak k is peaks[k] while the boundary below it is thresholds[k - 1].
 */
#include "consensus/Threshold.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr float BIN_WIDTH = 0.02f;
constexpr float BIN_ROUND = 0.01f;
constexpr int32_t MIN_WINDOW_SIGNALS = 500;
constexpr int32_t MAX_SCORE = 64;

int32_t clampScore(int32_t q) {
    return q < 1 ? 1 : (q > MAX_SCORE ? MAX_SCORE : q);
}

/// Phred-style score of a one-sided normal tail beyond z standard errors.
int32_t tailScore(float z) {
    // Besides saving work, this keeps very large z away from the logarithm: there erfc()
    // underflows to zero and the result would be infinite, which has no int value.
    if (z > 7.0f) return MAX_SCORE;
    // The factor is one over the square root of two, which turns a normal deviate into the
    // argument of erfc(). For z = 3 the tail is about 0.00135 and the score 29; for z = 0 it is
    // 0.5 and the score 3.
    double tail = 0.5 * std::erfc(double(z * 0.70710677f));
    return clampScore(int32_t(-10.0 * std::log10(tail) + 0.5));
}

/// A signal in whole hundredths, rounded half up.
int32_t hundredths(float x) {
    return int32_t(double(x * 100.0f) + 0.5);
}

}  // namespace

int32_t Threshold::binOf(float x) {
    // The small term is added after the division, so it is a hundredth of a bin and not of a
    // signal unit. It lifts quotients that float division left just short of a whole number: 1.019
    // stays in bin 50, but 1.0199 already goes to bin 51.
    float q = x / BIN_WIDTH + BIN_ROUND;
    return int32_t(q);
}

// Needed before a second computeDistribution(), which appends to peaks and thresholds. The
// histogram keeps its size and only loses its counts.
void Threshold::reset() {
    for (auto& h : histogram) h = 0;
    numPeaks = 0;
    interpolationAmount = 1.0f;
    peaks.clear();
    thresholds.clear();
}

void Threshold::addSignal(float x) {
    if (x < 0.0f) return;
    int32_t b = binOf(x);
    // Grows 1000 bins, or 20 signal units, past the need so that rising signals seldom cause
    // another resize.
    if (size_t(b) >= histogram.size()) histogram.resize(size_t(b) + 1000, 0);
    histogram[size_t(b)] += 1;
}

void Threshold::computeDistribution() {
    findPeaks();
    placeThresholds();
    if (numPeaks >= 2) {
        float spacing = 0.0f;
        for (int32_t j = 1; j < numPeaks; j++) spacing += peaks[size_t(j)] - peaks[size_t(j - 1)];
        // Mean distance between neighbouring peaks, leaving out the fixed one at zero: peaks at
        // 1.00, 1.96 and 2.98 give 0.99.
        interpolationAmount = spacing / float(numPeaks - 1);
    } else if (numPeaks == 1) {
        interpolationAmount = 1.0f;
    } else {
        // Too few signals: one 1-mer peak with the boundary half way to it.
        numPeaks = 1;
        peaks.push_back(1.0f);
        thresholds.push_back(0.5f);
        interpolationAmount = 1.0f;
    }
}

void Threshold::findPeaks() {
    peaks.push_back(0.0f);
    float p = 0.0f;
    int32_t count = 0;
    for (;;) {
        // The window from half a unit to one and a half units above the last peak.
        int32_t lo = int32_t((p + 0.5f) / BIN_WIDTH);
        int32_t hi = int32_t((p + 1.5f) / BIN_WIDTH);
        int64_t inWindow = 0;
        for (int32_t b = lo; b <= hi; b++) inWindow += binCount(b);
        if (inWindow < MIN_WINDOW_SIGNALS) break;

        // Weighted median of the window, lowest bin on ties.
        int32_t best = -1;
        int64_t bestCost = 0;
        for (int32_t j = lo + 1; j <= hi - 1; j++) {
            int64_t cost = 0;
            for (int32_t b = lo; b <= hi; b++) cost += int64_t(std::abs(b - j)) * binCount(b);
            if (best < 0 || cost < bestCost) {
                best = j;
                bestCost = cost;
            }
        }
        // A median in the outer fifth of the window is not trusted as a peak and the middle is
        // taken instead. In the first window, bins 25 to 75, the peak must lie in 35 to 65 or
        // becomes 50. Each pass therefore moves p up by roughly 0.7 to 1.3.
        int32_t d = (hi - lo) / 5;
        int32_t peakBin = best;
        if (best < 0 || best < lo + d || best > hi - d) peakBin = (lo + hi) / 2;

        count += 1;
        p = float(peakBin) * BIN_WIDTH;
        peaks.push_back(p);
    }
    numPeaks = count;
}

void Threshold::placeThresholds() {
    std::vector<int32_t> v;
    for (int32_t k = 1; k <= numPeaks; k++) {
        int32_t lo0 = k == 1 ? 0 : int32_t(peaks[size_t(k - 1)] / BIN_WIDTH);
        int32_t lo = lo0;
        int32_t hi = int32_t(peaks[size_t(k)] / BIN_WIDTH);
        int32_t w = hi - lo0;

        // Skip the falling flank of the previous peak.
        while (lo < hi && binCount(lo) > binCount(hi)) lo++;

        int32_t bin;
        // Hardly any valley is left after the flank, so the boundary goes half way between the
        // peaks. lo0 is kept for this because lo has moved.
        if (lo > hi - w / 5) {
            bin = (lo0 + hi) / 2;
        } else {
            v.clear();
            for (int32_t b = lo; b <= hi; b++) v.push_back(binCount(b));
            // Flatten single-bin spikes so that noise does not fake a valley.
            int32_t n = int32_t(v.size());
            for (int pass = 0; pass < 100; pass++) {
                bool changed = false;
                for (int32_t j = 1; j + 1 < n; j++) {
                    // Each step moves one count from a spike to its lower neighbour, the right one
                    // on ties, and a second to the other side if it still stands out: 3, 9, 4
                    // becomes 4, 7, 5. The total is unchanged, and the pass limit bounds the work.
                    if (!(v[j - 1] < v[j] && v[j] > v[j + 1])) continue;
                    int32_t small = v[j + 1] <= v[j - 1] ? j + 1 : j - 1;
                    int32_t other = small == j + 1 ? j - 1 : j + 1;
                    v[j]--;
                    v[small]++;
                    if (v[j] > v[j - 1] && v[j] > v[j + 1]) {
                        v[j]--;
                        v[other]++;
                    }
                    changed = true;
                }
                if (!changed) break;
            }

            // Lowest six-bin sum, and the longest run of near-empty sums.
            int32_t dw = (hi - lo) / 5;
            int32_t best = lo;
            int64_t bestSum = -1;
            int32_t runStart = -1, longStart = -1, longEnd = -1;
            for (int32_t kk = lo; kk <= hi; kk++) {
                int64_t sum = 0;
                for (int32_t m = kk - 3; m <= kk + 2; m++) {
                    // Beyond the ends the edge bin is counted again, so that sums near lo and hi
                    // still cover six bins.
                    int32_t c = m < lo ? lo : (m > hi ? hi : m);
                    sum += v[size_t(c - lo)];
                }
                if (bestSum < 0 || sum < bestSum) {
                    bestSum = sum;
                    best = kk;
                }
                if (sum <= 5) {
                    if (runStart < 0) runStart = kk;
                } else if (runStart >= 0) {
                    if (longStart < 0 || kk - 1 - runStart > longEnd - longStart) {
                        longStart = runStart;
                        longEnd = kk - 1;
                    }
                    runStart = -1;
                }
            }

            if (best < lo0 + dw || best > hi - dw) {
                bin = (lo0 + hi) / 2;
            } else if (longStart >= 0 && best >= longStart && best <= longEnd) {
                bin = (longStart + longEnd) / 2;
            } else {
                // Left part of the valley moves further left, right part further right.
                bin = best - int32_t(5.0f - 10.0f * float(best - lo) / float(hi - lo));
                if (binCount(bin) == 0)
                    while (bin + 1 < hi - dw && binCount(bin + 1) == 0) bin++;
            }
        }
        thresholds.push_back(float(bin) * BIN_WIDTH);
    }
}

// Boundary between len - 1 and len bases. Past the stored ones it adds the spacing step by step,
// just as getCallAndScores() does, so both reach the same float value: 0.5, 1.5, 2.5 and a spacing
// of 1.0 give 4.5 for len 5.
float Threshold::thresholdFor(int32_t len) const {
    if (len <= 1) return thresholds[0];
    if (len <= int32_t(thresholds.size())) return thresholds[size_t(len - 1)];
    float t = thresholds.back();
    for (int32_t i = int32_t(thresholds.size()); i < len; i++) t += interpolationAmount;
    return t;
}

// Appends one score per called base, so the call is the number of entries added, and none are
// added for no signals or a sum that is not positive. A negative mean or callSignal means that it
// is to be taken from the sums.
void Threshold::getCallAndScores(int32_t n, float sum, float sumSq, float mean, float callSignal,
                                 std::vector<int32_t>& scores) const {
    if (n == 0 || sum <= 0.0f) return;
    float s = callSignal < 0.0f ? sum / float(n) : callSignal;
    int32_t S = hundredths(s);

    float sd;
    if (n == 1) {
        // One signal has no spread of its own, so its full height stands in for the deviation.
        sd = s;
    } else {
        float m = mean < 0.0f ? s : mean;
        float var = (sumSq - m * sum) / float(n - 1);
        sd = var > 0.0f ? std::sqrt(var) : 0.0f;
    }
    float se = sd / std::sqrt(float(n));

    // Each threshold passed calls one more base; the first base is scored against
    // half a unit below the 1-mer peak instead of the 0/1 boundary.
    size_t stored = thresholds.size();
    float t = 0.0f;
    for (size_t k = 0;; k++) {
        t = k < stored ? thresholds[k] : t + interpolationAmount;
        // Compared in whole hundredths, where equality still passes: with boundaries 0.5, 1.5 and
        // 2.5, a signal of 2.1 gets two bases.
        if (hundredths(t) > S) break;
        float boundary = k == 0 ? peaks[1] - 0.5f : t;
        scores.push_back(sd <= 0.001f ? MAX_SCORE : tailScore((s - boundary) / se));
    }
}

// Scores how clearly the signal stays below the boundary for len bases; a signal above it gets the
// lowest score. For boundary 1.5, signal 1.1, deviation 0.2 and four signals, z is 4 and the score
// 45.
int32_t Threshold::getUndercallScore(float signal, float sd, int32_t n, int32_t len) const {
    if (n <= 0) return 1;
    if (n == 1 && thresholds[0] > signal) return 1;
    float c = thresholdFor(len);
    if (signal > c) return 1;
    if (sd <= 0.001f) return MAX_SCORE;
    return tailScore((c - signal) / (sd / std::sqrt(float(n))));
}

void Threshold::outputMetrics(FILE* fp) const {
    fputs("/*\n", fp);
    fputs("** Consensus distribution information.\n", fp);
    fputs("*/\n", fp);
    fputs("consensusDistribution\n", fp);
    fputs("{\n", fp);

    fputs("\tfullDistribution\n", fp);
    fputs("\t{\n", fp);
    // Five bins are merged into one of 0.1, labelled with its lower edge, and empty ones are left
    // out.
    for (size_t u = 0; u + 5 < histogram.size(); u += 5) {
        int64_t c = 0;
        for (size_t b = u; b < u + 5; b++) c += histogram[b];
        if (c >= 1) fprintf(fp, "\t\tsignalBin = %4.1f, %d;\n", double(float(u) * BIN_WIDTH), int(c));
    }
    fputs("\t}\n", fp);
    fputs("\n", fp);

    fputs("\tdistributionPeaks\n", fp);
    fputs("\t{\n", fp);
    for (int32_t k = 1; k <= numPeaks; k++)
        fprintf(fp, "\t\tsignalPeak = %d, %.2f;\n", k, double(peaks[size_t(k)]));
    fputs("\t}\n", fp);
    fputs("\n", fp);

    fputs("\tthresholdsUsed\n", fp);
    fputs("\t{\n", fp);
    for (int32_t k = 1; k <= numPeaks; k++)
        fprintf(fp, "\t\tthreshold = %d, %d, %.2f;\n", k - 1, k, double(thresholds[size_t(k - 1)]));
    fputs("\n", fp);
    fprintf(fp, "\t\tinterpolationAmount = %.2f;\n", double(interpolationAmount));
    fputs("\t}\n", fp);

    fputs("}\n", fp);
    fputs("\n", fp);
    fflush(fp);
}
