// DiffUtil::align: the global alignment along anti-diagonals with 2-bit directions.
#include "align/DiffUtil.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "DiffUtilAlignKernel.h"
#include "util/CpuFeatures.h"
#include "util/Failure.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define VEL_ALIGN_X86 1
#endif

using alignkernel::Arrays;

DiffUtil::AlignKernel DiffUtil::alignKernel = DiffUtil::AlignKernel::Auto;

namespace {

constexpr int kPad = 32;  // slack after every array for the last, partly used vector

/// One 32-bit lane, no SIMD: the kernel of long pairs and of other processors.
struct ScalarLanes {
    using T = int32_t;
    using Vec = int32_t;
    static constexpr int W = 1;
    static constexpr T kNeg = -1000000000;
    static Vec set1(T x) { return x; }
    static Vec load(const T* p) { return *p; }
    static void store(T* p, Vec v) { *p = v; }
    static Vec adds(Vec a, Vec b) { return a + b; }
    static Vec sub(Vec a, Vec b) { return a - b; }
    static Vec max(Vec a, Vec b) { return a > b ? a : b; }
    static Vec cmpgt(Vec a, Vec b) { return a > b ? -1 : 0; }
    static Vec cmpeq(Vec a, Vec b) { return a == b ? -1 : 0; }
    static Vec vand(Vec a, Vec b) { return a & b; }
    static Vec vor(Vec a, Vec b) { return a | b; }
    static Vec vandnot(Vec a, Vec b) { return ~a & b; }
    static Vec blend(Vec mask, Vec a, Vec b) { return (mask & a) | (~mask & b); }
    /// Slot k of the diagonal gets (b1 b0); the slots start zeroed.
    static void storeBits(uint8_t* diagBits, int k, Vec b0, Vec b1) {
        diagBits[k >> 2] = uint8_t(diagBits[k >> 2] | (((b0 & 1) | ((b1 & 1) << 1)) << ((k & 3) * 2)));
    }
};

#ifdef VEL_ALIGN_X86
/// Eight lanes of 16 bits (SSE2, on every x86-64 processor).
struct Sse2Lanes {
    using T = int16_t;
    using Vec = __m128i;
    static constexpr int W = 8;
    static constexpr T kNeg = -32768;
    static Vec set1(T x) { return _mm_set1_epi16(x); }
    static Vec load(const T* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(T* p, Vec v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static Vec adds(Vec a, Vec b) { return _mm_adds_epi16(a, b); }
    static Vec sub(Vec a, Vec b) { return _mm_sub_epi16(a, b); }
    static Vec max(Vec a, Vec b) { return _mm_max_epi16(a, b); }
    static Vec cmpgt(Vec a, Vec b) { return _mm_cmpgt_epi16(a, b); }
    static Vec cmpeq(Vec a, Vec b) { return _mm_cmpeq_epi16(a, b); }
    static Vec vand(Vec a, Vec b) { return _mm_and_si128(a, b); }
    static Vec vor(Vec a, Vec b) { return _mm_or_si128(a, b); }
    static Vec vandnot(Vec a, Vec b) { return _mm_andnot_si128(a, b); }
    static Vec blend(Vec mask, Vec a, Vec b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }
    /// Slots k..k+7 (k a multiple of 8): one byte-mask bit of each half of a lane gives b0 at
    /// the even bit and b1 at the odd one.
    static void storeBits(uint8_t* diagBits, int k, Vec b0, Vec b1) {
        const uint16_t bits = uint16_t((unsigned(_mm_movemask_epi8(b0)) & 0x5555u) |
                                       (unsigned(_mm_movemask_epi8(b1)) & 0xAAAAu));
        memcpy(diagBits + k / 4, &bits, 2);
    }
};

#endif

/// Whether 16-bit lanes hold every score of the pair: no path scores above 8 (4 without case
/// weighting) a diagonal column.
bool fits16(int n, int m, bool caseWeight) {
    return long(caseWeight ? 8 : 4) * long(std::min(n, m)) + 8 <= 32767;
}

/// Direction slots of diagonal d start at diagStart[d], a multiple of 16 so that a vector's
/// bits are one aligned store; returns the number of slots.
uint32_t layoutDiagonals(int n, int m, std::vector<uint32_t>& diagStart) {
    diagStart.resize(size_t(n) + size_t(m) + 1);
    uint32_t at = 0;
    for (int d = 0; d <= n + m; d++) {
        diagStart[size_t(d)] = at;
        const int lo = std::max(0, d - m), hi = std::min(n, d);
        at += uint32_t((hi - lo + 1 + 15) & ~15);
    }
    return at;
}

/// The row and column terms of the recurrence, in lanes of type T.
template <class T>
Arrays<T> prepare(const char* A, int n, const char* B, int m, bool freeEndGaps, bool caseWeight, int mismatch,
                  T neg, std::vector<T>& work) {
    const size_t rowLen = size_t(n) + 1 + kPad, colLen = size_t(m) + 1 + kPad;
    work.assign(5 * rowLen + 5 * colLen + 3 * (rowLen + 1), T(0));
    T* w = work.data();
    T *rA = w, *rAn = rA + rowLen, *rLeft = rAn + rowLen, *rNotRun = rLeft + rowLen, *rMatch = rNotRun + rowLen;
    T *cB = rMatch + rowLen, *cCn = cB + colLen, *cUp = cCn + colLen, *cNoRun = cUp + colLen;
    T* cLow = cNoRun + colLen;
    Arrays<T> x;
    x.n = n;
    x.m = m;
    x.mismatch = T(mismatch);
    for (int k = 0; k < 3; k++) {
        x.h[k] = cLow + colLen + size_t(k) * (rowLen + 1) + 1;  // index -1 exists
        std::fill(x.h[k] - 1, x.h[k] + rowLen, neg);
    }
    // Compared characters are upper case with case weighting.
    auto cmpChar = [caseWeight](char c) -> T {
        return T(static_cast<signed char>(caseWeight ? char(toupper(static_cast<unsigned char>(c))) : c));
    };
    for (int i = 0; i <= n; i++) {
        const bool hasA = i > 0, hasAn = i < n;
        const T a = hasA ? cmpChar(A[i - 1]) : T(0), an = hasAn ? cmpChar(A[i]) : T(0);
        // A gap opposite s2's base: free at s1's ends, dearer inside a run of equal s1 bases.
        const bool aRun = hasA && hasAn && an == a;
        rA[i] = hasA ? a : T(-32768);  // never above a character
        rAn[i] = hasAn ? an : T(127);  // 127: never sorts before a base
        rLeft[i] = T(((freeEndGaps && (i == 0 || i == n)) ? 0 : -4) - (aRun ? 2 : 0));
        rNotRun[i] = T(hasA && !aRun ? -1 : 0);
        const bool lowA = caseWeight && hasA && islower(static_cast<unsigned char>(A[i - 1]));
        rMatch[i] = T(caseWeight ? 8 - (lowA ? 2 : 0) : 4);
    }
    for (int j = 0; j <= m; j++) {
        const size_t k = size_t(m - j);
        const T b = j > 0 ? cmpChar(B[j - 1]) : T(0), bn = j < m ? cmpChar(B[j]) : T(127);
        // A gap opposite s1's base: free at s2's ends, dearer inside a run of equal s2 bases.
        const bool run = j > 0 && j < m && bn == b;
        cB[k] = b;
        cCn[k] = bn;
        cNoRun[k] = T(j > 0 && !run ? -1 : 0);
        cUp[k] = T(((freeEndGaps && (j == 0 || j == m)) ? 0 : -4) - (run ? 2 : 0));
        cLow[k] = T(caseWeight && j > 0 && islower(static_cast<unsigned char>(B[j - 1])) ? 2 : 0);
    }
    x.rA = rA;
    x.rAn = rAn;
    x.rLeft = rLeft;
    x.rNotRun = rNotRun;
    x.rMatch = rMatch;
    x.cB = cB;
    x.cCn = cCn;
    x.cUp = cUp;
    x.cNoRun = cNoRun;
    x.cLow = cLow;
    return x;
}

}  // namespace

int DiffUtil::align(const stringbuffer& s1, const stringbuffer& s2, stringbuffer& out1,
                    stringbuffer& out2, bool freeEndGaps, bool caseWeight, bool allowMismatch) {
    const int n = s1.getLen(), m = s2.getLen();
    const char *A = s1.c_str(), *B = s2.c_str();
    const int mismatch = allowMismatch ? -6 : alignkernel::kBad;

    const uint32_t slots = layoutDiagonals(n, m, alignDiagStart);
    const size_t traceBytes = slots / 4 + 8;
    if (alignTrace.size() < traceBytes) alignTrace.resize(traceBytes);

    bool done = false;
    int score = 0;
#ifdef VEL_ALIGN_X86
    if (alignKernel != AlignKernel::Scalar && fits16(n, m, caseWeight)) {
        Arrays<int16_t> x = prepare<int16_t>(A, n, B, m, freeEndGaps, caseWeight, mismatch, int16_t(-32768),
                                             alignWork16);
        x.diagStart = alignDiagStart.data();
        x.trace = alignTrace.data();
        if (alignKernel != AlignKernel::Sse2 && cpuHasAvx2()) done = alignkernel::sweepAvx2(x, score);
        if (!done) {
            score = alignkernel::sweep<Sse2Lanes>(x);
            done = true;
        }
    }
#endif
    if (!done) {
        Arrays<int32_t> x = prepare<int32_t>(A, n, B, m, freeEndGaps, caseWeight, mismatch, ScalarLanes::kNeg,
                                             alignWork32);
        x.diagStart = alignDiagStart.data();
        memset(alignTrace.data(), 0, traceBytes);  // the scalar kernel ORs its bits in
        x.trace = alignTrace.data();
        score = alignkernel::sweep<ScalarLanes>(x);
    }
    const uint8_t* trace = alignTrace.data();
    const uint32_t* diagStart = alignDiagStart.data();
    auto direction = [&](int i, int j) {
        const int d = i + j;
        const uint32_t slot = diagStart[d] + uint32_t(i - std::max(0, d - m));
        return (trace[slot >> 2] >> ((slot & 3) * 2)) & 3;
    };
    alignScore = score;
    if (n < 100 && m < 100) {
        expand(n, m);
        matrixRows[n][m].score = score;
        const int dir = n + m == 0 ? 0 : direction(n, m);
        matrixRows[n][m].direction = uint8_t(dir == 0 ? 255 : dir);
    }

    // Traceback from (n, m); the columns come out last first.
    const int l1 = out1.getLen(), l2 = out2.getLen();
    int i = n, j = m, cols = 0;
    while (i > 0 || j > 0) {
        const int dir = direction(i, j);
        if (dir == 1) {
            out1.append(A[i - 1]);
            out2.append('-');
            i--;
        } else if (dir == 2) {
            out1.append(A[i - 1]);
            out2.append(B[j - 1]);
            i--;
            j--;
        } else if (dir == 3) {
            out1.append('-');
            out2.append(B[j - 1]);
            j--;
        } else {
            fatal("Error:  DiffUtil::align - Invalid alignment state.\n");
            return cols;
        }
        cols++;
    }
    std::reverse(out1.data() + l1, out1.data() + out1.getLen());
    std::reverse(out2.data() + l2, out2.data() + out2.getLen());
    return cols;
}
