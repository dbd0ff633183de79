#pragma once
#include <cstdint>

/// FNV-1a over 64-bit values, byte by byte from the low byte: test digests of whole states.
struct Fnv64 {
    uint64_t h = 1469598103934665603ull;
    void add(int64_t v) {
        for (int i = 0; i < 8; i++) {
            h ^= uint64_t(v >> (8 * i)) & 0xff;
            h *= 1099511628211ull;
        }
    }
};
