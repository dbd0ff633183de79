#pragma once
#include <cstddef>
#include <cstdint>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "util/ThreadCondition.h"
#include "util/ThreadMutex.h"

class Thread;

/// A BGZF file written from one thread: the bytes are cut into 64 KB chunks, each chunk
/// deflated alone (level 6, raw, memLevel 8, one Z_FINISH) into one or more blocks, as a
/// serial writer that flushes a full buffer would; with several threads the chunks are
/// compressed in parallel and a writer thread writes them in order. The file ends with the
/// empty EOF block. Any thread count gives the same bytes.
class BgzfWriter {
public:
    static constexpr size_t kChunk = 65536;        ///< uncompressed bytes per chunk
    static constexpr size_t kMaxBlock = 65536;     ///< largest block on disk

    /// threads < 2: compressed and written on the calling thread.
    explicit BgzfWriter(int threads = 1);
    /// Stops the threads; a file not closed is closed as it stands.
    ~BgzfWriter();
    BgzfWriter(const BgzfWriter&) = delete;
    BgzfWriter& operator=(const BgzfWriter&) = delete;

    /// Creates (truncates) the file; false with errno set when it cannot.
    bool open(const std::string& path);
    void write(const void* data, size_t n);
    /// Writes what is buffered and the EOF block, closes the file; false when any write or the
    /// close failed (errorNumber tells why).
    bool close();
    /// A write failed (seen by the main thread as soon as the writer reports it).
    bool failed() const { return writeFailed.load(std::memory_order_acquire); }
    /// errno of the first failed write or close; 0 without one.
    int errorNumber() const { return errNo; }
    const std::string& path() const { return filePath; }

    /// Compresses one chunk (at most kChunk bytes) into BGZF blocks appended to out: a chunk
    /// that does not fit one block gives up 1024 bytes at a time to the blocks after it.
    static void compressChunk(const char* data, size_t n, std::string& out);

private:
    enum SlotState { kFree, kFilled, kCompressing, kDone };
    struct Slot {
        std::string in, out;
        SlotState state = kFree;
    };
    class Worker;

    void submit();
    void writeOut(const std::string& bytes);
    void compressLoop();
    void writeLoop();
    void stopThreads();

    std::string filePath;
    FILE* fp = nullptr;
    int numThreads;
    int errNo = 0;                       ///< set before writeFailed
    std::atomic<bool> writeFailed{false};
    std::vector<Slot> slots;
    uint64_t filled = 0, taken = 0, written = 0;  ///< chunks handed on, compressing, written
    size_t cur = 0;  ///< slot being filled
    bool stopping = false;
    mutable ThreadMutex mutex;
    ThreadCondition cond;
    std::vector<std::unique_ptr<Thread>> threads;
    std::string serialIn, serialOut;
};
