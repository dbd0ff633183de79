#pragma once
#include <cstdint>
#include <utility>
#include <vector>

/// One queued read of a batch; the slots are reused from batch to batch.
struct PageReadRequest {
    int fd;            ///< caller's descriptor, never closed here
    int id;            ///< caller's identifier, handed back with the bytes
    uint64_t bufSize;  ///< bytes to read: the length rounded up to whole pages
    uint64_t offset;   ///< file offset, not rounded
    char* buffer;      ///< reader-owned slot, bufSize + 1 bytes
};

/// Reads batches of file byte ranges, sizes rounded up to whole pages; results come
/// back one by one in the order of the requests. Used by one thread.
/// Batch: clear(), up to aioMax add()s, start(), then next() while count != 0 && !done.
class PageReader {
public:
    static int pageSize;  ///< memory page size; 0 until first asked for
    static int aioMax;    ///< batch size and buffer slots per reader, in [1, MaxBatch]
    static constexpr int MaxBatch = 1024;
    static const std::pair<int, char*> defaultReturn;  ///< "no result": id -1, null buffer

    int lastError = 0;   ///< errno of the read that failed; 0 until then
    unsigned index = 0;  ///< request that next() reads next
    unsigned count = 0;  ///< requests queued since the last clear()
    bool done = false;   ///< no further result in this batch

    PageReader();
    virtual ~PageReader();
    PageReader(const PageReader&) = delete;
    PageReader& operator=(const PageReader&) = delete;

    static int getPageSize();
    /// length rounded up to a whole number of pages, at least one page
    static uint64_t calcBufSize(uint64_t length);
    /// Queues a read of length bytes (rounded up) at offset; returns the new count.
    int add(int fd, int id, uint64_t offset, uint32_t length);
    virtual void start() = 0;
    virtual void clear();
    /// The next finished read as (id, zero-terminated buffer), or defaultReturn.
    virtual std::pair<int, char*> next() = 0;

protected:
    std::vector<char*> buffers;      ///< slot i serves request i of every batch
    std::vector<uint64_t> capacity;  ///< allocated bytes of each slot
    std::vector<PageReadRequest> requests;
};
