/*
 * Cuts a byte stream into chunks, compresses them to BGZF blocks and writes these in input order.
 * With one thread submit does all of this inline. With more, chunks travel through a ring of
 * slots, from free to filled, compressing, done and back to free, served by several compressing
 * threads and one writing thread. The mutex guards slot states and counters, while a slot's texts
 * are used unlocked by whichever thread the state assigns them to. One caller is expected to run
 * open, write and close in that order.
 */
#include "output/BgzfWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "util/Failure.h"
#include "util/FileWrite.h"
#include "util/Thread.h"
#include "util/ThreadLock.h"

namespace {

constexpr size_t kHeaderLen = 18, kFooterLen = 8;

void put16(char* p, uint32_t v) {
    p[0] = char(v & 0xFF);
    p[1] = char((v >> 8) & 0xFF);
}

void put32(char* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = char((v >> (8 * i)) & 0xFF);
}

/// Deflates n bytes into one block at out (kMaxBlock bytes of room); the block's length, or 0
/// when the data does not fit.
size_t deflateBlock(const char* data, size_t n, char* out) {
    // A gzip header whose extra field 'BC' holds the block size; its last two bytes are filled in
    // once the length is known.
    static const unsigned char head[kHeaderLen] = {0x1f, 0x8b, 8, 4, 0, 0, 0, 0, 0, 0xff, 6, 0, 'B', 'C', 2, 0, 0, 0};
    memcpy(out, head, kHeaderLen);
    z_stream zs;
    memset(&zs, 0, sizeof zs);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    zs.avail_in = uInt(n);
    zs.next_out = reinterpret_cast<Bytef*>(out + kHeaderLen);
    zs.avail_out = uInt(BgzfWriter::kMaxBlock - kHeaderLen - kFooterLen);
    // Negative window bits ask for raw deflate data, because the gzip header and footer are
    // written by hand here.
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        fatal("Error:  zlib deflateInit2 failed.\n");
    const int status = deflate(&zs, Z_FINISH);
    deflateEnd(&zs);
    // Under Z_FINISH, Z_OK means the output room ran out; the 0 tells compressChunk to retry with
    // less input.
    if (status == Z_OK) return 0;  // out of room
    if (status != Z_STREAM_END) fatal("Error:  zlib deflate failed.\n");
    const size_t len = zs.total_out + kHeaderLen + kFooterLen;
    // The field stores the length minus one, so that 65536 still fits 16 bits. An empty block of
    // 28 bytes stores 27.
    put16(out + 16, uint32_t(len - 1));
    uLong crc = crc32(0, nullptr, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data), uInt(n));
    put32(out + len - 8, uint32_t(crc));
    put32(out + len - 4, uint32_t(n));
    return len;
}

}  // namespace

class BgzfWriter::Worker : public Thread {
public:
    Worker(BgzfWriter* w, bool writer) : owner(w), isWriter(writer) {}
    void run() override {
        if (isWriter)
            owner->writeLoop();
        else
            owner->compressLoop();
    }

private:
    BgzfWriter* owner;
    bool isWriter;
};

// Appends as many blocks as the data needs, and one empty block for n = 0, which close relies on.
void BgzfWriter::compressChunk(const char* data, size_t n, std::string& out) {
    char block[kMaxBlock];
    for (;;) {
        size_t take = n, len = 0;
        while ((len = deflateBlock(data, take, block)) == 0) {
            SAFE_ASSERT(take >= 1024);
            // Data that hardly compresses is retried 1024 bytes shorter. If 65000 bytes do not fit
            // but 63976 do, the next round puts the other 1024 into a second block. The assertion
            // keeps the unsigned count from wrapping.
            take -= 1024;
        }
        out.append(block, len);
        if (take == n) break;
        data += take;
        n -= take;
    }
}

BgzfWriter::BgzfWriter(int threads) : numThreads(threads < 1 ? 1 : threads), cond(mutex) {}

// The threads are joined before fclose because the writing thread uses fp. Without an earlier
// close, a partly filled chunk and the end marker are not written.
BgzfWriter::~BgzfWriter() {
    stopThreads();
    if (fp != nullptr) fclose(fp);
}

bool BgzfWriter::open(const std::string& path) {
    filePath = path;
    fp = FileWrite::open(path, "wb");  // a link in its place is replaced, never followed
    if (fp == nullptr) return false;
    if (numThreads < 2) {
        serialIn.reserve(kChunk);
        return true;
    }
    slots.resize(size_t(numThreads) * 2 + 2);
    for (Slot& s : slots) s.in.reserve(kChunk);
    // The last index becomes the writing thread: 4 threads give 4 compressors, 1 writer and 10
    // slots. The ring is sized before any thread starts, since they keep references into it.
    for (int i = 0; i <= numThreads; i++) {
        threads.emplace_back(new Worker(this, i == numThreads));
        threads.back()->start();
    }
    return true;
}

void BgzfWriter::write(const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        // Looked up anew in each round, because submit moves on to another slot.
        std::string& in = threads.empty() ? serialIn : slots[cur].in;
        const size_t k = std::min(n, kChunk - in.size());
        in.append(p, k);
        p += k;
        n -= k;
        if (in.size() == kChunk) submit();
    }
}

void BgzfWriter::writeOut(const std::string& bytes) {
    if (writeFailed || fp == nullptr) return;
    if (fwrite(bytes.data(), 1, bytes.size(), fp) < bytes.size()) {
        errNo = errno != 0 ? errno : EIO;
        writeFailed.store(true, std::memory_order_release);
    }
}

void BgzfWriter::submit() {
    if (threads.empty()) {
        serialOut.clear();
        compressChunk(serialIn.data(), serialIn.size(), serialOut);
        serialIn.clear();
        writeOut(serialOut);
        return;
    }
    ThreadLock lock(mutex);
    slots[cur].state = kFilled;
    filled++;
    cond.broadcast();
    // Waits until the next slot is free, which bounds memory and lets write fill that slot without
    // the lock.
    cur = (cur + 1) % slots.size();
    while (slots[cur].state != kFree) cond.wait();
}

void BgzfWriter::compressLoop() {
    mutex.lock();
    for (;;) {
        while (!stopping && taken == filled) cond.wait();
        // Reached with nothing left to take, so chunks submitted before the stop are still
        // compressed.
        if (taken == filled) break;
        Slot& s = slots[size_t(taken % slots.size())];
        taken++;
        s.state = kCompressing;
        // Compression runs unlocked; the kCompressing state keeps the other threads off this slot.
        mutex.unlock();
        s.out.clear();
        compressChunk(s.in.data(), s.in.size(), s.out);
        s.in.clear();
        mutex.lock();
        s.state = kDone;
        cond.broadcast();
    }
    mutex.unlock();
}

void BgzfWriter::writeLoop() {
    mutex.lock();
    for (;;) {
        Slot* s = nullptr;
        // Waits for the oldest unwritten slot even if later ones are done, since file order must
        // follow input order.
        while (!(written < filled && (s = &slots[size_t(written % slots.size())])->state == kDone)) {
            if (stopping && written == filled) break;
            cond.wait();
        }
        if (written == filled) break;
        // After a failure slots are still freed, only without writing; otherwise submit would wait
        // forever for a free one.
        const bool skip = writeFailed;
        mutex.unlock();
        if (!skip && fwrite(s->out.data(), 1, s->out.size(), fp) < s->out.size()) {
            const int e = errno != 0 ? errno : EIO;
            // Stored before the release store of the flag, so a thread that sees the flag with
            // acquire order also sees the error number.
            errNo = e;
            writeFailed.store(true, std::memory_order_release);
        }
        mutex.lock();
        s->state = kFree;
        written++;
        cond.broadcast();
    }
    mutex.unlock();
}

void BgzfWriter::stopThreads() {
    if (threads.empty()) return;
    {
        // The flag changes under the mutex, so no worker can test it, miss the broadcast and then
        // sleep. Joining happens after the lock is released, as workers need it to finish.
        ThreadLock lock(mutex);
        stopping = true;
        cond.broadcast();
    }
    for (auto& t : threads) t->join();
    threads.clear();
}

bool BgzfWriter::close() {
    if (fp == nullptr) return false;
    std::string& in = threads.empty() ? serialIn : slots[cur].in;
    if (!in.empty()) submit();
    stopThreads();
    std::string eof;
    // An empty block is the BGZF end-of-file marker. It comes after the join, so it is last and
    // nobody else uses fp.
    compressChunk(nullptr, 0, eof);
    writeOut(eof);
    // fclose flushes, so it can be the first call to hit a full disk; an earlier error is kept.
    if (fclose(fp) != 0 && !writeFailed) {
        errNo = errno != 0 ? errno : EIO;
        writeFailed.store(true, std::memory_order_release);
    }
    fp = nullptr;
    return !writeFailed;
}
