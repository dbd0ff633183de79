#include "util/NumberFormat.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace {

std::string fixed2(double v) {
    char buf[kFixed2Max];
    return std::string(buf, formatFixed2(buf, v));
}

std::string printed(double v) {
    char buf[kFixed2Max];
    snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

}  // namespace

TEST(NumberFormat, IntegersAsPrintf) {
    for (long long v : {0LL, 7LL, -7LL, 10LL, 99LL, -100LL, 123456789LL, (long long)INT_MIN, LLONG_MAX, LLONG_MIN}) {
        char buf[32];
        char want[32];
        snprintf(want, sizeof want, "%lld", v);
        EXPECT_EQ(std::string(buf, formatInt(buf, v)), want);
    }
}

TEST(NumberFormat, FixedTwoAsPrintfIncludingTiesAndSigns) {
    // Ties that are exact in binary round to even; the nearest doubles of 0.005-like texts lie
    // on one side; negative values that round to zero keep their sign.
    const double cases[] = {0.0,     -0.0,   0.125,  0.375,   2.5,      0.005, 1.005, 1.015, 0.994999,
                            -0.001,  -0.125, 1e-300, 99.995,  12345.675, 0.5,  1.0,   -3.14159,
                            1099511627775.99, 1099511627776.0, 1e300, INFINITY, -INFINITY, NAN};
    for (double v : cases) EXPECT_EQ(fixed2(v), printed(v)) << v;
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> wide(-1e6, 1e6);
    std::uniform_int_distribution<int> cents(-100000, 100000);
    for (int i = 0; i < 200000; i++) {
        const double a = wide(rng);
        ASSERT_EQ(fixed2(a), printed(a)) << a;
        const float f = float(cents(rng)) / 8.0f;  // many exact ties
        ASSERT_EQ(fixed2(f), printed(f)) << f;
        const float g = float(a / 1000);
        ASSERT_EQ(fixed2(g), printed(g)) << g;
    }
}
