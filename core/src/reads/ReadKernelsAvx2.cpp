// AVX2 kernels of the read decoders; this file alone of the reads is compiled with -mavx2 and
// runs only after the processor check.
#include "ReadKernels.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace {
inline __m256i load256(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
inline __m128i load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
}  // namespace

int readkernel::swapFlows16Avx2(const unsigned char* p, int n, uint16_t* out) {
    const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,  //
                                          1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    int i = 0;
    for (; i + 16 <= n; i += 16)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_shuffle_epi8(load256(p + 2 * i), swap));
    return i;
}

int readkernel::flowIndexesAvx2(const unsigned char* inc, int n, uint16_t* out, uint64_t& total) {
    // Bytes 14 and 15 of each lane (its last word) to every word of the lane.
    const __m256i lastWord = _mm256_setr_epi8(14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15,  //
                                              14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15, 14, 15);
    __m256i carry = _mm256_setzero_si256();
    __m128i sums = _mm_setzero_si128();
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i b = load128(inc + i);
        sums = _mm_add_epi64(sums, _mm_sad_epu8(b, _mm_setzero_si128()));
        __m256i x = _mm256_cvtepu8_epi16(b);
        x = _mm256_add_epi16(x, _mm256_slli_si256(x, 2));
        x = _mm256_add_epi16(x, _mm256_slli_si256(x, 4));
        x = _mm256_add_epi16(x, _mm256_slli_si256(x, 8));
        // The high lane continues from the low lane's last sum, both from the carry.
        const __m256i low = _mm256_shuffle_epi8(_mm256_permute2x128_si256(x, x, 0x08), lastWord);
        x = _mm256_add_epi16(_mm256_add_epi16(x, low), carry);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), x);
        carry = _mm256_shuffle_epi8(_mm256_permute2x128_si256(x, x, 0x11), lastWord);
    }
    total = uint64_t(_mm_cvtsi128_si64(sums)) + uint64_t(_mm_extract_epi64(sums, 1));
    return i;
}

int readkernel::packBases3Avx2(const char* chars, int len, uint16_t* words) {
    // By the low nibble: the lower-case letter (or '-', '*') that has it, and its code. Letters
    // are folded to lower case (bit 6 copied into bit 5), so a byte matches only its own letter.
#define VEL_TWICE(...) __VA_ARGS__, __VA_ARGS__
    const __m256i expect = _mm256_setr_epi8(VEL_TWICE(0, 'a', 0, 'c', 't', 0, 0, 'g', 0, 0, '*', 0, 0, '-', 'n', 0));
    const __m256i code = _mm256_setr_epi8(VEL_TWICE(6, 0, 6, 1, 3, 6, 6, 2, 6, 6, 6, 6, 6, 5, 4, 6));
    // Two groups of five codes a lane, each in its own 8 bytes.
    const __m256i layout = _mm256_setr_epi8(VEL_TWICE(0, 1, 2, 3, 4, -1, -1, -1, 5, 6, 7, 8, 9, -1, -1, -1));
    // c0 c1 c2 c3 c4 -> (8 c0 + c1) 512 + (8 c2 + c3) 8 + c4.
    const __m256i pairWeights = _mm256_setr_epi8(VEL_TWICE(8, 1, 8, 1, 1, 0, 0, 0, 8, 1, 8, 1, 1, 0, 0, 0));
    const __m256i wordWeights = _mm256_setr_epi16(VEL_TWICE(512, 8, 1, 0, 512, 8, 1, 0));
#undef VEL_TWICE
    const __m256i nibble = _mm256_set1_epi8(0x0F), bit5 = _mm256_set1_epi8(0x20), other = _mm256_set1_epi8(6);
    const __m256i order = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    int i = 0;
    // Bases i..i+19: the low lane holds i..i+15, the high lane i+10..i+25.
    for (; i + 26 <= len; i += 20) {
        const __m256i x =
            _mm256_inserti128_si256(_mm256_castsi128_si256(load128(chars + i)), load128(chars + i + 10), 1);
        const __m256i folded = _mm256_or_si256(x, _mm256_and_si256(_mm256_srli_epi16(x, 1), bit5));
        const __m256i lo = _mm256_and_si256(x, nibble);
        const __m256i hit = _mm256_cmpeq_epi8(folded, _mm256_shuffle_epi8(expect, lo));
        __m256i c = _mm256_blendv_epi8(other, _mm256_shuffle_epi8(code, lo), hit);
        c = _mm256_shuffle_epi8(c, layout);
        __m256i d = _mm256_madd_epi16(_mm256_maddubs_epi16(c, pairWeights), wordWeights);
        d = _mm256_add_epi32(d, _mm256_srli_epi64(d, 32));
        d = _mm256_permutevar8x32_epi32(d, order);
        const __m128i w = _mm256_castsi256_si128(d);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(words + i / 5), _mm_packus_epi32(w, w));
    }
    return i;
}

#else

int readkernel::swapFlows16Avx2(const unsigned char*, int, uint16_t*) { return 0; }
int readkernel::flowIndexesAvx2(const unsigned char*, int, uint16_t*, uint64_t& total) {
    total = 0;
    return 0;
}
int readkernel::packBases3Avx2(const char*, int, uint16_t*) { return 0; }

#endif
