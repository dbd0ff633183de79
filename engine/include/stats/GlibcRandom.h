#pragma once
#include <cstdint>

/// A private generator giving the same numbers as the C library's random() after srandom(seed)
/// (the additive feedback generator of degree 31), so that a choice can follow that sequence
/// without moving anyone else's random stream.
class GlibcRandom {
public:
    explicit GlibcRandom(uint32_t seed = 1) { seed_(seed); }
    /// The next value, 0 .. 2^31 - 1.
    int32_t next();

private:
    void seed_(uint32_t seed);
    uint32_t r[31];
    int f = 3;  ///< front index
    int b = 0;  ///< rear index
};
