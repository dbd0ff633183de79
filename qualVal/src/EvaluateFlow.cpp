#include "EvaluateFlow.h"

#include <cmath>

#include "QVAssert.h"

void EvaluateFlow::CalcDistributions(SignalIter first, SignalIter last, std::vector<normal_distribution>& dists,
                                     const std::vector<double>& cuts) {
    const size_t nc = cuts.size();
    dists.resize(nc);
    // Per-class count, sum and sum of squares; reused across calls (one read per thread at a time).
    thread_local std::vector<double> acc;
    acc.assign(3 * nc, 0.0);
    double* count = acc.data();
    double* sum = count + nc;
    double* sumSq = sum + nc;
    for (SignalIter it = first; it != last; ++it) {
        const double v = *it;
        for (size_t i = 0; i < nc; ++i) {
            if (cuts[i] > v) {
                count[i] += 1;
                sum[i] += v;
                sumSq[i] += v * v;
                break;
            }
        }
    }
    for (size_t i = 0; i < nc; ++i) {
        normal_distribution& d = dists[i];
        if (count[i] > 0) {
            d.mu_ = float(sum[i] / count[i]);
            const double mu = d.mu_;
            // With the mean rounded to a float, nearly constant signals can give a variance just
            // below zero; that class has no spread (deviation 0), never a NaN.
            const double var = sumSq[i] / count[i] - mu * mu;
            d.sigma_ = var > 0 ? float(std::sqrt(var)) : 0.0f;
        } else {
            d.mu_ = 0;
            d.sigma_ = 0;
        }
    }
}

float EvaluateFlow::OverlapScore(const std::vector<normal_distribution>& dists) {
    QV_ASSERT(dists.size() == 2);
    const normal_distribution& d0 = dists[0];
    const normal_distribution& d1 = dists[1];
    if (d1.mu_ == 0) return 0;
    return (d1.mu_ - d0.mu_ - d1.sigma_ - d0.sigma_) / d1.mu_;
}

void EvaluateFlow::ComputeCutoffs(const std::vector<normal_distribution>& dists, std::vector<double>& cuts) {
    const size_t S = dists.size();
    QV_ASSERT(S >1);
    cuts.resize(S);
    for (size_t i = 0; i + 1 < S; ++i) cuts[i] = OptimalCutoff(dists[i], dists[i + 1], 1.0);
    cuts[S - 1] = 2.0 * dists[S - 1].mu_ - cuts[S - 2];
}
