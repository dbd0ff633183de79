#pragma once
#include <cstdint>
#include <vector>

#include "Functions.h"

/// How well a read's flow signals separate into classes (no base, one base, ...): one normal
/// distribution per class and the overlap between them.
class EvaluateFlow {
public:
    static constexpr int BAD_MEANS = -1;  ///< score of a flow range whose classes cannot be told apart
    static constexpr int BAD_KEY = -2;
    static constexpr int MIN_DATA = 20;
    static constexpr double MEANS_CHANGE_THRESHOLD = 0.1;

    using SignalIter = std::vector<uint16_t>::const_iterator;

    /// One distribution per cut point: a signal belongs to the first class whose cut point is
    /// above it; signals at or above the last cut point are left out. An empty class gets (0, 0).
    static void CalcDistributions(SignalIter first, SignalIter last, std::vector<normal_distribution>& dists,
                                  const std::vector<double>& cuts);
    /// (mu1 - mu0 - sigma1 - sigma0) / mu1 of exactly two distributions; 0 when mu1 is 0.
    static float OverlapScore(const std::vector<normal_distribution>& dists);
    /// Replaces the cut points: the optimal cut between each pair of neighbours, and the last one
    /// mirrored about the last mean.
    static void ComputeCutoffs(const std::vector<normal_distribution>& dists, std::vector<double>& cuts);
};
