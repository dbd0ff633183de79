#pragma once
#include <cstdint>

/// The read store's fixed 8-byte entry per read id: word 0 the stored length; word 1 the flag
/// byte (bits 0-7), the index of the read's file in the store's file list (bits 8-17) and the
/// 1-based clip offset in the raw read (bits 18-31; 0 = not yet recorded).
struct SeqCacheMetadata {
    static constexpr int PAIR_LEFT = 0x01;      ///< left half of a split read, or forward mate
    static constexpr int PAIR_RIGHT = 0x02;     ///< right half of a split read, or reverse mate
    static constexpr int REPEAT = 0x04;
    static constexpr int OUTLIER = 0x08;        ///< outlier (assembly) or chimeric read (mapping)
    static constexpr int REF_SEQ = 0x10;        ///< reference or vector sequence
    static constexpr int COMPLETE = 0x20;       ///< the read is wholly placed
    static constexpr int MATE_RECORDED = 0x40;  ///< the mate is kept by the pair information
    static constexpr int DUPLICATE = 0x80;
    static constexpr int MAX_FILES = 1024;      ///< the file index has 10 bits
    static constexpr int MAX_CLIP_OFFSET = 0x3fff;

    int32_t length = 0;  ///< stored bases of the read, read half or reference
    uint32_t word1 = 0;

    SeqCacheMetadata() = default;
    SeqCacheMetadata(int32_t len, int flagBits, int fileIdx, int clipOffset) : length(len) {
        word1 = (uint32_t(flagBits) & 0xffu) | ((uint32_t(fileIdx) & 0x3ffu) << 8) |
                ((uint32_t(clipOffset) & 0x3fffu) << 18);
    }

    // Flag reads and writes are atomic: align threads mark reads while others test them.
    int flags() const { return int(__atomic_load_n(&word1, __ATOMIC_RELAXED) & 0xffu); }
    int fileIdx() const { return int((__atomic_load_n(&word1, __ATOMIC_RELAXED) >> 8) & 0x3ffu); }
    int clipOffset() const { return int(__atomic_load_n(&word1, __ATOMIC_RELAXED) >> 18); }
    bool hasFlag(int bits) const { return (__atomic_load_n(&word1, __ATOMIC_RELAXED) & uint32_t(bits)) != 0; }

    /// Sets the given flag bits; the others are kept. Returns the flag byte before.
    int setFlags(int bits) { return int(__atomic_fetch_or(&word1, uint32_t(bits) & 0xffu, __ATOMIC_RELAXED) & 0xffu); }
    /// Clears the given flag bits. Returns the flag byte before.
    int clearFlags(int bits) {
        return int(__atomic_fetch_and(&word1, ~(uint32_t(bits) & 0xffu), __ATOMIC_RELAXED) & 0xffu);
    }
    void setFileIdx(int idx) { word1 = (word1 & ~(0x3ffu << 8)) | ((uint32_t(idx) & 0x3ffu) << 8); }
    /// Atomic too: the section iterator decodes reads (and may store their clip) while workers
    /// set flags of other fields of the same word.
    void setClipOffset(int offset) {
        uint32_t cur = __atomic_load_n(&word1, __ATOMIC_RELAXED);
        const uint32_t clip = (uint32_t(offset) & 0x3fffu) << 18;
        while (!__atomic_compare_exchange_n(&word1, &cur, (cur & 0x3ffffu) | clip, true, __ATOMIC_RELAXED,
                                            __ATOMIC_RELAXED)) {
        }
    }
};
