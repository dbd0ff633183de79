#pragma once
// Wide kernels of the read decoders, built for AVX2 in their own file. Each does a leading
// share of its input and returns how much; the caller finishes the rest with its portable loop.
// Callers check cpuHasAvx2() first; without AVX2 in the build they do nothing and return 0.
#include <cstdint>

namespace readkernel {

/// Big-endian 16-bit flow values p[0..2n) into out: returns the values done (a multiple of 16).
int swapFlows16Avx2(const unsigned char* p, int n, uint16_t* out);

/// Running 16-bit sums of the byte increments inc[0..n) into out, the first sum being inc[0]:
/// returns the count done (a multiple of 16); total gets the full-width sum of those increments.
int flowIndexesAvx2(const unsigned char* inc, int n, uint16_t* out, uint64_t& total);

/// Packs bases five to a word in 3-bit codes (A 0, C 1, G 2, T 3, N 4 in either case, '-' 5,
/// anything else 6; the first base in the high bits, bit 15 clear): returns the bases packed
/// (a multiple of 20, reading at most len bytes).
int packBases3Avx2(const char* chars, int len, uint16_t* words);

}  // namespace readkernel
