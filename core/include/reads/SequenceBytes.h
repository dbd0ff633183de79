#pragma once
#include <cstdint>
#include <cstdio>

#include "reads/BufferPool.h"

/// The raw bytes of one read entry (and its quality entry for FASTA reads with a quality file)
/// on their way through the record files of the sequential read file build. Buffers come from
/// the process-wide pool.
///
/// Record file layout (unsigned 32-bit big-endian fields): read id, scaffold index, entry
/// length n, quality flag, [quality length q when the flag is set], n entry bytes, [q bytes].
class SequenceBytes {
public:
    int seqId = -1;        ///< -1 when empty
    int scaffoldIdx = 0;
    int len = 0;           ///< entry bytes held
    int qualLen = 0;       ///< quality bytes held
    BufferNode* seqBuffer = nullptr;
    BufferNode* qualBuffer = nullptr;
    bool hasQual = false;

    static BufferPool* pool;  ///< process-wide; null after deletePool
    static uint64_t seqSize;  ///< buffer size for new records (8,192 bytes)

    explicit SequenceBytes(bool hasQual);
    SequenceBytes(int seqId, int len, const unsigned char* bytes, bool hasQual, int qualLen, const unsigned char* qual);
    SequenceBytes(const SequenceBytes& o);
    SequenceBytes& operator=(const SequenceBytes& o);
    ~SequenceBytes();

    /// Refills the record (scaffoldIdx unchanged).
    void init(int seqId, int len, const unsigned char* bytes, bool hasQual, int qualLen, const unsigned char* qual);
    /// With header: the 16-byte header (and the quality length), then the bytes; without: only
    /// the entry bytes and the quality bytes. Write errors throw DiskIOException.
    void serialize(FILE* fp, bool withHeader) const;
    /// Reads the next record; false at the end of the file.
    bool deserialize(FILE* fp);

    static void initPool(int n, int size);
    static void resetPool();
    static void freePool();
    static void trimPool(int n);
    static void deletePool();
    static void reportPoolState(const char* text, int n);

private:
    static BufferPool& thePool();
    /// Makes node hold at least size bytes (a file length is checked against the bytes left).
    static void ensure(BufferNode*& node, unsigned size);
};
