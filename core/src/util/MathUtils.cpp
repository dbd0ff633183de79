/*
 * Computes normal, binomial and multinomial probabilities, the incomplete beta function, and the
 * mode and standard deviation of lists. The discrete probabilities are summed as logarithms
 * through lnfgamma and exponentiated last, so large factorials do not overflow. betai builds on
 * lnfgamma for its leading factor and on betacf for the continued fraction.
 */
#include "util/MathUtils.h"

#include <unordered_map>

#include "util/Failure.h"

namespace {

const double kFpMin = 5.88235294117647e-309;   // ~1/1.7e308: keeps Lentz's terms off zero
const int kBetacfMaxIters = 100;
const double kBetacfEps = 3e-7;

// c * ln(p) with the convention 0 * ln(0) = 0 (p^0 is 1 for any p).
inline double countLog(double c, double p) {
    return c == 0 ? 0.0 : c * std::log(p);
}

}  // namespace

// sd is a divisor in both the exponent and the scale, so it must be positive.
double MathUtils::normalDensity(double x, double mean, double sd) {
    return std::exp((x - mean) * (x - mean) / (sd * sd * -2)) / (sd * 2.506628275);
}

// Lanczos approximation of ln(gamma(x)) for positive x. Callers pass n + 1 to get ln(n!).
double MathUtils::lnfgamma(double x) {
    static const double kCoef[6] = {76.18009172947146,     -86.50532032941678,
                                    24.01409824083091,     -1.231739572450155,
                                    0.001208650973866179, -0.000005395239384953};
    double tmp = x + 5.5;
    tmp -= (x + 0.5) * std::log(tmp);
    double ser = 1.000000000190015;
    double y = x;
    for (double c : kCoef)
        ser += c / ++y;
    return std::log(2.5066282746310007 * ser / x) - tmp;
}

// Requires 0 <= k <= n. For k = 2, n = 4, p = 0.5 the terms add up to ln(6 * 0.25 * 0.25) =
// ln(0.375).
double MathUtils::lnBinomial(int k, int n, double p) {
    return lnfgamma(n + 1.0) - lnfgamma(k + 1.0) - lnfgamma(n - k + 1.0) + countLog(k, p) +
           countLog(n - k, 1 - p);
}

double MathUtils::binomial(int k, int n, double p) {
    return std::exp(lnBinomial(k, n, p));
}

// Each count is paired with the probability at the same index. Counts {1, 2} with probabilities
// {0.5, 0.5} give ln(3! / (1! * 2!) * 0.125) = ln(0.375).
double MathUtils::lnMultinomial(const std::vector<int>& counts, const std::vector<double>& probs) {
    SAFE_ASSERT(probs.size() >= counts.size());
    double total = 0;
    double sum = 0;
    for (size_t i = 0; i < counts.size() && i < probs.size(); ++i) {
        total += counts[i];
        sum += -lnfgamma(counts[i] + 1.0) + countLog(counts[i], probs[i]);
    }
    return lnfgamma(total + 1) + sum;
}

double MathUtils::multinomial(const std::vector<int>& counts, const std::vector<double>& probs) {
    return std::exp(lnMultinomial(counts, probs));
}

// Evaluates the continued fraction by Lentz's method, with an even and an odd step per round,
// until a round changes the product by less than kBetacfEps. If the rounds run out, it warns and
// returns the latest estimate.
double MathUtils::betacf(double a, double b, double x) {
    auto floorAbs = [](double v) { return std::fabs(v) < kFpMin ? kFpMin : v; };
    const double qab = a + b, qap = a + 1, qam = a - 1;
    double c = 1;
    double d = 1 / floorAbs(1 - qab * x / qap);
    double h = d;
    for (int m = 1; m <= kBetacfMaxIters; ++m) {
        const int m2 = 2 * m;
        double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
        d = 1 / floorAbs(1 + aa * d);
        c = floorAbs(1 + aa / c);
        h *= d * c;
        aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
        d = 1 / floorAbs(1 + aa * d);
        c = floorAbs(1 + aa / c);
        const double del = d * c;
        h *= del;
        if (std::fabs(del - 1) < kBetacfEps)
            return h;
    }
    fputs("Warning: a or b too big, or BETACF_MAX_ITERS too small in MathUtils::betacf()\n", stderr);
    return h;
}

double MathUtils::betai(double a, double b, double x) {
    if (x < 0 || x > 1) {
        fputs("Warning: x out of bounds in MathUtils::cbetai()\n", stderr);
        return 0;
    }
    double bt = 0;
    // The end points skip the logarithms, as ln(0) is infinite; bt stays 0, so x = 0 yields 0 and
    // x = 1 yields 1.
    if (x != 0 && x != 1)
        bt = std::exp(lnfgamma(a + b) - lnfgamma(a) - lnfgamma(b) + a * std::log(x) + b * std::log(1 - x));
    // The fraction converges quickly only below this bound, so larger x uses the symmetry I_x(a,
    // b) = 1 - I_(1-x)(b, a). With a = 2, b = 3 the bound is 3/7: 0.3 is computed directly, 0.6
    // through 0.4 with a and b swapped.
    if (x < (a + 1) / (a + b + 2))
        return bt * betacf(a, b, x) / a;
    return 1 - bt * betacf(b, a, 1 - x) / b;
}

int getMode(const std::vector<int>& v) {
    // The first occurrence of a value sees all of its copies ahead of it, so the answer is the
    // most frequent value, ties going to the one that occurs first.
    std::unordered_map<int, int> counts;
    counts.reserve(v.size());
    for (int x : v)
        ++counts[x];
    // An empty list leaves this at 0, which a caller cannot tell from a real mode of 0.
    int mode = 0;
    int best = 0;
    for (int x : v) {
        const int c = counts[x];
        if (c > best) {
            best = c;
            mode = x;
        }
    }
    return mode;
}

// Covers the half-open range [from, to) and divides by the element count, not count - 1. A
// negative from means the start; a negative or too large to means the end.
float getStdDev(const std::vector<float>& v, int from, int to) {
    const int size = static_cast<int>(v.size());
    if (from < 0)
        from = 0;
    if (to < 0 || to > size)
        to = size;
    if (from > to)
        return 0;
    const float count = static_cast<float>(to - from);
    double sum = 0;
    for (int i = from; i < to; ++i)
        sum += v[i];
    const double mean = sum / count;
    double sq = 0;
    for (int i = from; i < to; ++i)
        sq += (v[i] - mean) * (v[i] - mean);
    return static_cast<float>(std::sqrt(sq / count));
}
