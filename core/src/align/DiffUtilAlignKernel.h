#pragma once
// The sweep of DiffUtil::align along anti-diagonals, shared by the scalar, SSE2 and AVX2
// kernels; each source file instantiates it with lane types of its own anonymous namespace.
// The sweep uses raw pointers and intrinsics only, so that no shared inline code is compiled
// with another file's instruction set.
//
// Cell (i, j) lies on anti-diagonal d = i + j and depends only on diagonals d - 1 (up, left)
// and d - 2 (diagonal), so all cells of a diagonal are computed at once, lanes indexed by i.
// Row terms are read forward at i, column terms from reversed arrays at m - d + i. Scores
// below the floor -10000 are all alike (never chosen, floored when stored), so a saturating
// 16-bit lane is exact while the best score fits (8 x the shorter length + 8 <= 32767).
// Each cell keeps a 2-bit direction: 0 start or unreachable, 1 up, 2 diagonal, 3 left.
#include <cstdint>

namespace alignkernel {

constexpr int kBad = -10000;

/// The prepared terms of one pair: rows 0..n forward, columns 0..m reversed (index m - j);
/// every array has slack for a partly used last vector. h: three diagonals of scores, each
/// with index -1, filled with the lane type's lowest value.
template <class T>
struct Arrays {
    int n, m;
    T mismatch;                   ///< -6, or kBad when mismatches are not allowed
    const T *rA, *rAn;            ///< compared character of row i and of row i + 1
    const T *rLeft, *rNotRun;     ///< gap cost from the left; -1 mask: outside a run of s1
    const T* rMatch;              ///< match score of row i's character
    const T *cB, *cCn;            ///< compared character of column j and of column j + 1
    const T *cUp, *cNoRun;        ///< gap cost from above; -1 mask: outside a run of s2
    const T* cLow;                ///< 2 when column j's character is lower case (weighted)
    T* h[3];
    const uint32_t* diagStart;    ///< first 2-bit slot of each diagonal (multiple of 16)
    uint8_t* trace;               ///< the 2-bit directions
};

/// Computes every diagonal and its directions; returns the score of cell (n, m).
template <class V>
int sweep(const Arrays<typename V::T>& x) {
    using T = typename V::T;
    using Vec = typename V::Vec;
    constexpr int W = V::W;
    const int n = x.n, m = x.m;
    const Vec bad = V::set1(T(kBad)), mism = V::set1(x.mismatch);
    T *p2 = x.h[0], *p1 = x.h[1], *cur = x.h[2];
    cur[0] = 0;  // diagonal 0: the start cell
    for (int d = 1; d <= n + m; d++) {
        T* oldest = p2;  // p2 = d - 2, p1 = d - 1; the oldest is overwritten
        p2 = p1;
        p1 = cur;
        cur = oldest;
        const int lo = d > m ? d - m : 0, hi = d < n ? d : n;
        const T *cB = x.cB + (m - d), *cCn = x.cCn + (m - d), *cUp = x.cUp + (m - d);
        const T *cNoRun = x.cNoRun + (m - d), *cLow = x.cLow + (m - d);
        uint8_t* bits = x.trace + x.diagStart[d] / 4;
        for (int i = lo; i <= hi; i += W) {
            const Vec a = V::load(x.rA + i), b = V::load(cB + i);
            // Diagonal: a match scores the row's weight less the column's lower-case weight.
            const Vec ds = V::blend(V::cmpeq(a, b), V::sub(V::load(x.rMatch + i), V::load(cLow + i)), mism);
            const Vec D = V::adds(V::load(p2 + i - 1), ds);
            // From the left: -1 more when s2's next base sorts before a (outside a's run).
            const Vec lt = V::vand(V::load(x.rNotRun + i), V::cmpgt(a, V::load(cCn + i)));
            const Vec vl = V::adds(V::adds(V::load(p1 + i), V::load(x.rLeft + i)), lt);
            // From above: -1 more when s1's next base sorts before b (outside b's run).
            const Vec ut = V::vand(V::load(cNoRun + i), V::cmpgt(b, V::load(x.rAn + i)));
            const Vec vu = V::adds(V::adds(V::load(p1 + i - 1), V::load(cUp + i)), ut);
            // Strictly better only: ties keep the diagonal, then the move from the left.
            const Vec mD = V::cmpgt(D, bad);
            Vec best = V::max(D, bad);
            const Vec mL = V::cmpgt(vl, best);
            best = V::max(best, vl);
            const Vec mU = V::cmpgt(vu, best);
            best = V::max(best, vu);
            V::store(cur + i, best);
            V::storeBits(bits, i - lo, V::vor(mU, mL), V::vandnot(mU, V::vor(mL, mD)));
        }
        cur[hi + 1] = V::kNeg;  // read as the left or diagonal term of column 0 next
    }
    return n + m == 0 ? 0 : int(cur[n]);
}

/// The sweep with 16 lanes of 16 bits (AVX2); false when the build lacks it. The caller checks
/// the processor.
bool sweepAvx2(const Arrays<int16_t>& x, int& score);

}  // namespace alignkernel
