/*
 * Estimates the typical distance between paired reads, and the range taken as true pairs, from
 * logarithms of the observed distances. addPairDistance stores a value and marks the results
 * stale; calculateAll then sorts the values, takes a trimmed mean and deviation, finds the densest
 * point near that mean, and averages again in a window around that point. Exponentiating at the
 * end brings the results back to base units.
 */
#include "readstore/PairedEndLogLibrary.h"

#include <algorithm>
#include <cmath>

#include "readstore/KernelEstimator.h"
#include "util/MathUtils.h"

void PairedEndLogLibrary::addPairDistance(int distance) {
    logDists.push_back(float(std::log(double(distance))));
    calculated = false;
}

void PairedEndLogLibrary::calculateAll() {
    setTrimPoints();
    setABPoints();
    calculated = true;
}

int PairedEndLogLibrary::getMeanABBaseDist() {
    if (!calculated) calculateAll();
    return int(std::exp(double(abMean)));
}

void PairedEndLogLibrary::setTrimPoints() {
    std::sort(logDists.begin(), logDists.end());
    const int n = int(logDists.size());
    // 5% trimmed at each end.
    trimStart = n / 20;
    // With 100 values n / 20 is 5, so indices 5 to 94 are averaged; below 20 values nothing is
    // trimmed.
    trimEnd = n - n / 20;
    double sum = 0;
    for (int i = trimStart; i < trimEnd; ++i) sum += logDists[size_t(i)];
    trimMean = float(sum / (trimEnd - trimStart));
    // One index beyond the mean's range; getStdDev clamps it to n.
    trimStdDev = getStdDev(logDists, trimStart, trimEnd + 1);

    // Mode: the best of 40 points across mean +/- one deviation.
    const float low = trimMean - trimStdDev;
    const float step = ((trimMean + trimStdDev) - low) / 40;
    const KernelEstimator::GaussianKernel kernel(4.0f);
    float best = 0;
    for (int i = 0; i < 40; ++i) {
        const float x = float(i) * step + low;
        const float density = KernelEstimator::estimate(x, 0.2f, logDists, kernel);
        if (density > best) {
            best = density;
            modeLogDist = x;
        }
    }
}

void PairedEndLogLibrary::setABPoints() {
    const int n = int(logDists.size());
    const float low = modeLogDist - 4 * trimStdDev;
    const float high = modeLogDist + 4 * trimStdDev;
    abStart = trimStart;
    for (int k = 1; k < n; ++k)
        if (logDists[size_t(k)] > low) {
            abStart = k - 1;
            break;
        }
    abEnd = trimEnd;
    for (int k = 1; k < n; ++k)
        if (logDists[size_t(k)] > high) {
            abEnd = k - 1;
            break;
        }
    double sum = 0;
    for (int i = abStart; i < abEnd; ++i) sum += logDists[size_t(i)];
    abMean = float(sum / (abEnd - abStart));
    abStdDev = getStdDev(logDists, abStart, abEnd + 1);
    // Two deviations either way in log space act as a factor: a log mean of ln 300 with a
    // deviation of 0.1 gives 245 to 366.
    minTruePairDist = int(std::exp(double(abMean - 2 * abStdDev)));
    maxTruePairDist = int(std::exp(double(abMean + 2 * abStdDev)));
}
