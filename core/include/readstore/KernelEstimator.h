#pragma once
#include <vector>

/// Kernel density estimation over sorted data.
class KernelEstimator {
public:
    /// Gaussian kernel summed over a window of `width` bandwidths on each side of x.
    struct GaussianKernel {
        float width;
        explicit GaussianKernel(float w) : width(w) {}
    };

    /// Density at x of the data (sorted ascending, not empty) with bandwidth h. The data point
    /// found for the window's upper end is itself outside the sum.
    static float estimate(float x, float h, const std::vector<float>& data, const GaussianKernel& kernel);
};
