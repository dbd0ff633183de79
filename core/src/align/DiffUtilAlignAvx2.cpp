// The AVX2 kernel of DiffUtil::align; this file alone is compiled with -mavx2 and runs only
// after the processor check.
#include "DiffUtilAlignKernel.h"

#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>

namespace {

struct Avx2Lanes {
    using T = int16_t;
    using Vec = __m256i;
    static constexpr int W = 16;
    static constexpr T kNeg = -32768;
    static Vec set1(T x) { return _mm256_set1_epi16(x); }
    static Vec load(const T* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(T* p, Vec v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static Vec adds(Vec a, Vec b) { return _mm256_adds_epi16(a, b); }
    static Vec sub(Vec a, Vec b) { return _mm256_sub_epi16(a, b); }
    static Vec max(Vec a, Vec b) { return _mm256_max_epi16(a, b); }
    static Vec cmpgt(Vec a, Vec b) { return _mm256_cmpgt_epi16(a, b); }
    static Vec cmpeq(Vec a, Vec b) { return _mm256_cmpeq_epi16(a, b); }
    static Vec vand(Vec a, Vec b) { return _mm256_and_si256(a, b); }
    static Vec vor(Vec a, Vec b) { return _mm256_or_si256(a, b); }
    static Vec vandnot(Vec a, Vec b) { return _mm256_andnot_si256(a, b); }
    static Vec blend(Vec mask, Vec a, Vec b) { return _mm256_blendv_epi8(b, a, mask); }
    /// Lanes k..k+15 (k a multiple of 16): one byte-mask bit of each half of a lane gives b0
    /// at the even bit and b1 at the odd one.
    static void storeBits(uint8_t* diagBits, int k, Vec b0, Vec b1) {
        const uint32_t bits = (uint32_t(_mm256_movemask_epi8(b0)) & 0x55555555u) |
                              (uint32_t(_mm256_movemask_epi8(b1)) & 0xAAAAAAAAu);
        memcpy(diagBits + k / 4, &bits, 4);
    }
};

}  // namespace

bool alignkernel::sweepAvx2(const Arrays<int16_t>& x, int& score) {
    score = sweep<Avx2Lanes>(x);
    return true;
}

#else

bool alignkernel::sweepAvx2(const Arrays<int16_t>&, int&) { return false; }

#endif
