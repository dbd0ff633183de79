#pragma once
#include <cstdint>
#include <utility>
#include <vector>

/// Ends the process with the given status (the library's only exit; -1 after errors).
[[noreturn]] void safeExitQV(int status);

// Big-endian byte readers.
uint8_t getuint8QV(const unsigned char* p);
uint16_t getuint16QV(const unsigned char* p);
uint32_t getuint32QV(const unsigned char* p);
uint64_t getuint64QV(const unsigned char* p);
/// Four bytes as digits of base 255: b0 x 255^3 + b1 x 255^2 + b2 x 255 + b3.
uint32_t getuint4_255QV(const unsigned char* p);

/// A normal distribution of flow signals (hundredths of a base).
struct normal_distribution {
    float mu_ = 0;     ///< mean
    float sigma_ = 0;  ///< standard deviation
};

/// a x^2 + b x + c.
struct QuadraticFunction {
    double a = 0, b = 0, c = 0;
    /// The two real roots, smaller first for a > 0; (NaN, NaN) when there is none.
    std::pair<double, double> solutions() const;
};

/// The point between d1 and d2 (d1.mu_ < d2.mu_) where the two densities, the second weighted by
/// ratio, meet; NaN when that point does not lie between the means.
double OptimalCutoff(const normal_distribution& d1, const normal_distribution& d2, double ratio);
/// |x - mean| / deviation.
double MahalanobisDistance(double x, double mean, double deviation);
/// out gets the distance of x from each distribution, in order.
void GetDistances(double x, const std::vector<normal_distribution>& dists, std::vector<double>& out);
/// Phred value of the error probability (b + 1) / (a + b + 1): a correct and b wrong observations.
float QualScoreFloat(int a, int b);
