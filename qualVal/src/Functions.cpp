/*
 * Byte-order readers, a small quadratic solver, cut-off placement between two normal
 * distributions, and an error-count to quality conversion. OptimalCutoff fills a QuadraticFunction
 * and picks the root lying between the two means, while GetDistances applies MahalanobisDistance
 * to a list of distributions. None of these functions keeps state between calls. Broken
 * preconditions go to QV_ASSERT, and safeExitQV flushes both streams before ending the process.
 */
#include "Functions.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>

#include "QVAssert.h"

void safeExitQV(int status) {
    std::cout.flush();
    std::cerr.flush();
    exit(status);
}

uint8_t getuint8QV(const unsigned char* p) { return p[0]; }

uint16_t getuint16QV(const unsigned char* p) { return uint16_t(uint16_t(p[0]) << 8 | p[1]); }

uint32_t getuint32QV(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint64_t getuint64QV(const unsigned char* p) { return uint64_t(getuint32QV(p)) << 32 | getuint32QV(p + 4); }

// The digits are base 255, not 256, most significant first: bytes 0, 0, 1, 2 give 255 + 2 = 257.
// The largest result, 4244897280, still fits 32 bits.
uint32_t getuint4_255QV(const unsigned char* p) {
    return uint32_t(p[0]) * 16581375u + uint32_t(p[1]) * 65025u + uint32_t(p[2]) * 255u + uint32_t(p[3]);
}

// Falls back to the linear case when a is 0 and returns its single root twice. No real root gives
// a NaN pair, and with all coefficients 0 the result is a pair of zeros.
std::pair<double, double> QuadraticFunction::solutions() const {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (a != 0) {
        const double d = b * b - 4 * a * c;
        if (d < 0) return {nan, nan};
        const double s = std::sqrt(d);
        return {(-b - s) / (2 * a), (s - b) / (2 * a)};
    }
    if (b != 0) return {-c / b, -c / b};
    if (c != 0) return {nan, nan};
    return {0.0, 0.0};
}

double OptimalCutoff(const normal_distribution& d1, const normal_distribution& d2, double ratio) {
    QV_ASSERT(d1.sigma_ >= 0);
    QV_ASSERT(d2.sigma_ >= 0);
    QV_ASSERT(d1.mu_ < d2.mu_);
    const double mu1 = d1.mu_, mu2 = d2.mu_, s1 = d1.sigma_, s2 = d2.sigma_;
    if (s1 == 0 || s2 == 0) return (mu2 + ratio * mu1) / (ratio + 1);
    if (ratio == 1.0) return (s1 * mu2 + s2 * mu1) / (s1 + s2);
    const double q = (s1 * s1) / (s2 * s2);
    QuadraticFunction f;
    // These are the terms of (x - mu1)^2 / s1^2 - (x - mu2)^2 / s2^2 = ln(ratio), multiplied by
    // s1^2. Equal deviations make a 0, which solutions() handles as a linear equation.
    f.a = 1 - q;
    f.b = -2 * (mu1 - mu2 * q);
    f.c = mu1 * mu1 - mu2 * mu2 * q - s1 * s1 * std::log(ratio);
    const std::pair<double, double> x = f.solutions();
    if (x.first >= mu1 && x.first <= mu2) return x.first;
    if (x.second >= mu1 && x.second <= mu2) return x.second;
    return std::numeric_limits<double>::quiet_NaN();
}

double MahalanobisDistance(double x, double mean, double deviation) { return std::fabs(x - mean) / deviation; }

void GetDistances(double x, const std::vector<normal_distribution>& dists, std::vector<double>& out) {
    out.clear();
    for (const normal_distribution& d : dists) out.push_back(MahalanobisDistance(x, d.mu_, d.sigma_));
}

float QualScoreFloat(int a, int b) {
    // Adding 1 above and below keeps the logarithm finite when b is 0: a = 99, b = 0 gives 1/100,
    // a quality of 20.
    const double errprob = (double(b) + 1) / (double(a) + double(b) + 1);
    QV_ASSERT(errprob <= 1);
    QV_ASSERT(errprob > 0);
    return float(-10.0 * std::log10(errprob));
}
