#pragma once
#include <cstdint>

/// One read of a de novo seeding or subassembly run: read id, signed score, and an unsigned
/// 64-bit key kept as two words (keyHigh is the high word).
struct SetupSeqIdInfo {
    int32_t seqId = 0;
    int32_t score = 0;
    uint32_t keyLow = 0;
    uint32_t keyHigh = 0;

    SetupSeqIdInfo() = default;
    SetupSeqIdInfo(int32_t id, int32_t s, uint32_t low, uint32_t high)
        : seqId(id), score(s), keyLow(low), keyHigh(high) {}
    SetupSeqIdInfo(int32_t id, int32_t s, uint64_t key)
        : seqId(id), score(s), keyLow(uint32_t(key)), keyHigh(uint32_t(key >> 32)) {}

    uint64_t key() const { return (uint64_t(keyHigh) << 32) | keyLow; }
};
