#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

/// The run's flow-signal distribution: a histogram of consensus signals, the peaks of the
/// 1-mer, 2-mer, ... signals and the boundaries between neighbouring lengths, from which a
/// consensus signal is turned into a homopolymer length with a score per base.
///
/// Written on one thread (`reset`, `addSignal`, `computeDistribution`), then only read, from
/// any number of threads without a lock.
class Threshold {
public:
    int32_t numPeaks = 0;              ///< lengths 1..numPeaks supported; also thresholds stored
    std::vector<int32_t> histogram;    ///< signals per bin of 0.02 flow units
    float interpolationAmount = 1.0f;  ///< spacing of thresholds beyond the last stored one
    std::vector<float> peaks;          ///< peaks[0] = 0.0, peaks[k] = k-mer peak (flow units)
    std::vector<float> thresholds;     ///< thresholds[k] = boundary between k- and (k+1)-mer

    Threshold() = default;

    /// Empties the histogram (keeping its size), the peaks and the thresholds.
    void reset();
    /// Counts one signal (flow units); negative signals are ignored.
    void addSignal(float x);
    /// Finds the peaks and thresholds from the histogram; once after `reset`.
    void computeDistribution();
    /// Appends one score (1..64) per called base of a consensus signal; n signals with the
    /// given sum, sum of squares and mean; a negative callSignal or mean means sum / n.
    void getCallAndScores(int32_t n, float sum, float sumSq, float mean, float callSignal,
                          std::vector<int32_t>& scores) const;
    /// Score (1..64) that the true length is below len, for a group signal with deviation sd.
    int32_t getUndercallScore(float signal, float sd, int32_t n, int32_t len) const;
    /// Writes the consensusDistribution block of the metrics file and flushes it.
    void outputMetrics(FILE* fp) const;

    /// The bin of a signal: trunc(x / 0.02 + 0.01) in single precision.
    static int32_t binOf(float x);

private:
    int32_t binCount(int64_t b) const {
        return b >= 0 && b < int64_t(histogram.size()) ? histogram[size_t(b)] : 0;
    }
    void findPeaks();
    void placeThresholds();
    /// The threshold of length len (1-based), extended beyond the stored ones.
    float thresholdFor(int32_t len) const;
};
