#pragma once
// Statistics and mathematics helpers. Stateless; safe in any thread. Warnings go straight
// to the standard error stream and never end the process.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <vector>

/// Static numerical routines and the summary record of a sample.
class MathUtils {
public:
    /// Summary of a sample, filled by vectorStats.
    template <typename T>
    struct Stats {
        T sum{};
        T mean{};
        T max{};
        T min{};
        T variance{};      ///< population variance; 0 when n <= 1
        T stdDev{};        ///< sample standard deviation (n - 1); 0 when n <= 1
        int maxIndex = 0;  ///< first occurrence of max
        int minIndex = 0;  ///< first occurrence of min
    };

    template <typename T>
    static T sqr(T x) {
        return x * x;
    }

    static double normalDensity(double x, double mean, double sd);
    /// ln(Gamma(x)) for x > 0 (Lanczos series).
    static double lnfgamma(double x);
    /// C(n, k) p^k (1-p)^(n-k).
    static double binomial(int k, int n, double p);
    static double lnBinomial(int k, int n, double p);
    /// N! / prod(c_i!) * prod(p_i^c_i) over the indices of counts; probs holds at least as many.
    static double multinomial(const std::vector<int>& counts, const std::vector<double>& probs);
    static double lnMultinomial(const std::vector<int>& counts, const std::vector<double>& probs);
    /// Continued fraction of the incomplete beta function (modified Lentz, at most 100 steps).
    static double betacf(double a, double b, double x);
    /// Regularised incomplete beta function I_x(a, b); warns and gives 0 for x outside [0, 1].
    static double betai(double a, double b, double x);

    /// Fills st from a non-empty sample; sums are accumulated in T.
    template <typename T, typename V>
    static void vectorStats(const V& v, Stats<T>& st);

    /// One-sample t statistic of v against mean mu with the caller's deviation sd; the
    /// two-sided p-value goes to p. An empty sample warns, leaves p alone and gives -1.
    template <typename T, typename V>
    static T oneSampleTTest(const V& v, T mu, T sd, T& p);

    /// For ascending non-empty v: -1 when x < v[0]; otherwise, for distinct values, the index
    /// of the last element <= x (among equal values the bisection may stop on an earlier one).
    template <typename T, typename V>
    static int binarySearch(T x, const V& v);
};

/// Most frequent value; among equally frequent ones the first to occur. 0 when empty.
int getMode(const std::vector<int>& v);
/// Population standard deviation of v[from, to); negative from is 0, a negative or too large
/// to is v.size(). NaN for an empty range, 0 for a reversed one.
float getStdDev(const std::vector<float>& v, int from, int to);

template <typename T, typename V>
void MathUtils::vectorStats(const V& v, Stats<T>& st) {
    const int n = static_cast<int>(v.size());
    T sum = v[0];
    T sumSq = v[0] * v[0];
    st.max = st.min = v[0];
    st.maxIndex = st.minIndex = 0;
    for (int i = 1; i < n; ++i) {
        const T x = v[i];
        if (x < st.min) {
            st.min = x;
            st.minIndex = i;
        }
        if (x > st.max) {
            st.max = x;
            st.maxIndex = i;
        }
        sum += x;
        sumSq += x * x;
    }
    st.sum = sum;
    st.mean = sum / n;
    if (n <= 1) {
        st.variance = st.stdDev = 0;
        return;
    }
    // Rounding can push the difference of the sums slightly below 0 for a constant sample.
    T dev = sumSq - sum * sum / n;
    if (dev < 0)
        dev = 0;
    st.variance = dev / n;
    st.stdDev = std::sqrt(dev / (n - 1));
}

template <typename T, typename V>
T MathUtils::oneSampleTTest(const V& v, T mu, T sd, T& p) {
    if (v.empty()) {
        fputs("Warning: Both population must be non-empty for one sample t-test\n", stderr);
        return -1;
    }
    Stats<T> st;
    vectorStats(v, st);
    const T mean = st.mean;
    const size_t n = v.size();
    if (sd < 1e-10) {
        if (std::fabs(mean - mu) < 1e-10) {
            p = 1;
            return 0;
        }
        p = 0;
        return mean > mu ? T(FLT_MAX) : T(-FLT_MAX);
    }
    const float t = static_cast<float>((mean - mu) / (sd / std::sqrt(T(n))));
    const double df = double(n) - 1;
    p = static_cast<T>(betai(df * 0.5, 0.5, df / (df + double(t) * t)));
    return t;
}

template <typename T, typename V>
int MathUtils::binarySearch(T x, const V& v) {
    if (v[0] > x)
        return -1;
    int lo = 0;
    int hi = static_cast<int>(v.size()) - 1;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (x <= v[mid])
            hi = mid;
        else
            lo = mid;
    }
    return x >= v[hi] ? hi : lo;
}
