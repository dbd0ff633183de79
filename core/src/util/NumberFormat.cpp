#include "util/NumberFormat.h"

#include <cmath>
#include <cstdio>

char* formatInt(char* p, long long v) {
    char tmp[24];
    int n = 0;
    // Negate in unsigned arithmetic: LLONG_MIN has no positive counterpart.
    unsigned long long u = v < 0 ? 0ULL - (unsigned long long)v : (unsigned long long)v;
    do {
        tmp[n++] = char('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0) *p++ = '-';
    while (n > 0) *p++ = tmp[--n];
    return p;
}

char* formatFixed2(char* p, double v) {
    const double a = std::fabs(v);
    if (!std::isfinite(v) || a >= 1099511627776.0) return p + snprintf(p, kFixed2Max, "%.2f", v);
    // a * 100 needs at most 53 + 7 mantissa bits: exact in the 64-bit mantissa of long double.
    // Then printf's rounding of the exact value: to nearest, ties to even.
    const long double scaled = (long double)a * 100.0L;
    unsigned long long q = (unsigned long long)scaled;
    const long double frac = scaled - (long double)q;
    if (frac > 0.5L || (frac == 0.5L && (q & 1) != 0)) q++;
    if (std::signbit(v)) *p++ = '-';
    p = formatInt(p, (long long)(q / 100));
    *p++ = '.';
    *p++ = char('0' + (q / 10) % 10);
    *p++ = char('0' + q % 10);
    return p;
}
