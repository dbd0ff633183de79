/*
 * Estimates a density at x by summing normal curves over the data within kernel.width * h of x;
 * data must be sorted and not empty, and h positive.
 */
#include "readstore/KernelEstimator.h"

#include "util/MathUtils.h"

float KernelEstimator::estimate(float x, float h, const std::vector<float>& data, const GaussianKernel& kernel) {
    const int n = int(data.size());
    int first = MathUtils::binarySearch(x - kernel.width * h, data);
    if (first < 0) first = 0;
    int last = MathUtils::binarySearch(x + kernel.width * h, data);
    if (last > n) last = n;
    float sum = 0;
    for (int i = first; i < last; ++i) sum += float(MathUtils::normalDensity((x - data[size_t(i)]) / h, 0, 1));
    return sum / (float(n) * h);
}
