/*
 * Holds one read's sequence bytes and optional quality bytes in buffers borrowed from a shared
 * static pool, and moves them to and from record files. Constructors borrow nodes, ensure enlarges
 * them, and the destructor hands them back. serialize can write a header of 16 or 20 bytes before
 * the data, and deserialize refills the same object from that layout, so one object can walk
 * through a whole file. The static pool methods act for all objects together; after deletePool,
 * thePool makes a new pool at the next request.
 */
#include "reads/SequenceBytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "util/BinaryIO.h"
#include "reads/DiskIOException.h"
#include "util/Failure.h"

BufferPool* SequenceBytes::pool = new BufferPool();
uint64_t SequenceBytes::seqSize = 8192;

namespace {
// Clears the whole node first, so bytes past n are zero even when the node held a longer sequence
// before. The node must already have room for n bytes. A null source or an n of zero or less
// leaves it zeroed.
void copyInto(BufferNode* node, const unsigned char* bytes, int n) {
    memset(node->data, 0, node->len);
    if (n > 0 && bytes) memcpy(node->data, bytes, size_t(n));
}

// With seqSize at 8192, 100 bytes still ask for 8192, while 10000 bytes ask for 10000.
unsigned atLeastSeqSize(int n) { return unsigned(std::max<uint64_t>(SequenceBytes::seqSize, uint64_t(std::max(n, 0)))); }

// A length from a record file must not exceed the bytes left in it.
void checkAgainstFile(FILE* fp, uint64_t need) {
    struct stat st;
    const off_t at = ftello(fp);
    // The min keeps the subtraction from wrapping when the position lies past the end. At offset
    // 900 of a 1000-byte file, a need of 100 passes and 101 throws.
    if (fstat(fileno(fp), &st) != 0 || at < 0 || need > uint64_t(st.st_size) - uint64_t(std::min<off_t>(at, st.st_size)))
        throw DiskIOException(std::string("Error: ") + strerror(EIO));
}
}  // namespace

BufferPool& SequenceBytes::thePool() {
    if (!pool) pool = new BufferPool();
    return *pool;
}

void SequenceBytes::ensure(BufferNode*& node, unsigned size) {
    if (!node) {
        node = thePool().getBuffer(size);
    } else if (node->len < size) {  // enlarged in place, so large entries settle into big nodes
        node->data = static_cast<unsigned char*>(safeRealloc(node->data, size));
        // Uses the old len to clear just the added tail, so len may be raised only afterwards.
        memset(node->data + node->len, 0, size - node->len);
        node->len = size;
        ++BufferNode::numResized;
    }
}

SequenceBytes::SequenceBytes(bool withQual) : hasQual(withQual) {
    seqBuffer = thePool().getBuffer(unsigned(seqSize));
    if (hasQual) qualBuffer = thePool().getBuffer(unsigned(seqSize));
}

SequenceBytes::SequenceBytes(int id, int n, const unsigned char* bytes, bool withQual, int qn,
                             const unsigned char* qual)
    : seqId(id), len(n), qualLen(withQual ? qn : 0), hasQual(withQual) {
    seqBuffer = thePool().getBuffer(atLeastSeqSize(n));
    copyInto(seqBuffer, bytes, n);
    if (hasQual) {
        qualBuffer = thePool().getBuffer(atLeastSeqSize(qn));
        copyInto(qualBuffer, qual, qn);
    }
}

SequenceBytes::SequenceBytes(const SequenceBytes& o)
    : seqId(o.seqId), scaffoldIdx(o.scaffoldIdx), len(o.len), qualLen(o.qualLen), hasQual(o.hasQual) {
    seqBuffer = thePool().getBuffer(o.seqBuffer ? o.seqBuffer->len : unsigned(seqSize));
    copyInto(seqBuffer, o.seqBuffer ? o.seqBuffer->data : nullptr, len);
    if (hasQual) {
        qualBuffer = thePool().getBuffer(o.qualBuffer ? o.qualBuffer->len : unsigned(seqSize));
        copyInto(qualBuffer, o.qualBuffer ? o.qualBuffer->data : nullptr, qualLen);
    }
}

SequenceBytes& SequenceBytes::operator=(const SequenceBytes& o) {
    // copyInto clears the target before copying, so a self-assignment would wipe the data.
    if (this == &o) return *this;
    seqId = o.seqId;
    scaffoldIdx = o.scaffoldIdx;
    len = o.len;
    qualLen = o.qualLen;
    ensure(seqBuffer, unsigned(std::max(len, 0)));
    copyInto(seqBuffer, o.seqBuffer ? o.seqBuffer->data : nullptr, len);
    if (o.hasQual) {
        ensure(qualBuffer, unsigned(std::max(qualLen, 0)));
        copyInto(qualBuffer, o.qualBuffer ? o.qualBuffer->data : nullptr, qualLen);
    } else if (qualBuffer) {
        thePool().returnBuffer(qualBuffer);
        qualBuffer = nullptr;
    }
    hasQual = o.hasQual;
    return *this;
}

SequenceBytes::~SequenceBytes() {
    // Tests pool directly, because thePool would create a new pool when an object outlives
    // deletePool.
    if (pool) {
        pool->returnBuffer(seqBuffer);
        pool->returnBuffer(qualBuffer);
    }
}

void SequenceBytes::init(int id, int n, const unsigned char* bytes, bool withQual, int qn, const unsigned char* qual) {
    seqId = id;
    len = n;
    ensure(seqBuffer, unsigned(std::max(n, 0)));
    copyInto(seqBuffer, bytes, n);
    if (withQual) {
        ensure(qualBuffer, unsigned(std::max(qn, 0)));
        copyInto(qualBuffer, qual, qn);
        qualLen = qn;
    } else {
        if (qualBuffer) thePool().returnBuffer(qualBuffer);
        qualBuffer = nullptr;
        qualLen = 0;
    }
    hasQual = withQual;
}

void SequenceBytes::serialize(FILE* fp, bool withHeader) const {
    if (withHeader) {
        unsigned char h[20];
        setuint32(h, uint32_t(seqId));
        setuint32(h + 4, uint32_t(scaffoldIdx));
        setuint32(h + 8, uint32_t(len));
        setuint32(h + 12, hasQual ? 1u : 0u);
        setuint32(h + 16, uint32_t(qualLen));
        // The quality length goes out only for records with quality; deserialize reads 16 bytes
        // and then 4 more if the flag is set.
        DiskWrite(h, 1, hasQual ? 20 : 16, fp);
    }
    DiskWrite(seqBuffer->data, 1, unsigned(len), fp);
    if (hasQual) DiskWrite(qualBuffer->data, 1, unsigned(qualLen), fp);
}

// Fewer than 16 header bytes count as the end of the records and give false; a length that cannot
// fit throws instead.
bool SequenceBytes::deserialize(FILE* fp) {
    unsigned char h[16];
    if (DiskRead(h, 1, 16, fp) < 16) return false;
    const uint32_t n = getuint32(h + 8);
    if (n > 0x7FFFFFFFu) throw DiskIOException(std::string("Error: ") + strerror(EIO));
    seqId = int(getuint32(h));
    scaffoldIdx = int(getuint32(h + 4));
    len = int(n);
    // A length is checked against the file only when the node must grow, so a damaged length
    // cannot cause a huge allocation, and ordinary records skip the fstat call.
    if (!seqBuffer || seqBuffer->len < n) {
        checkAgainstFile(fp, n);
        ensure(seqBuffer, n);
    }
    hasQual = getuint32(h + 12) != 0;
    if (hasQual) {
        unsigned char q[4];
        if (DiskRead(q, 1, 4, fp) < 4) return false;
        const uint32_t qn = getuint32(q);
        if (qn > 0x7FFFFFFFu) throw DiskIOException(std::string("Error: ") + strerror(EIO));
        qualLen = int(qn);
        if (!qualBuffer || qualBuffer->len < qn) {
            // Neither payload has been read yet, so both lengths together must fit in what
            // follows.
            checkAgainstFile(fp, uint64_t(n) + qn);
            ensure(qualBuffer, qn);
        }
    } else {
        qualLen = 0;
    }
    memset(seqBuffer->data, 0, seqBuffer->len);
    const size_t got = DiskRead(seqBuffer->data, 1, len, fp);
    if (!hasQual) return got == size_t(len);
    memset(qualBuffer->data, 0, qualBuffer->len);
    const size_t qgot = DiskRead(qualBuffer->data, 1, qualLen, fp);
    if (qgot == 0 && qualLen > 0) return false;
    return got == size_t(len);
}

// Negative arguments become 0 before the cast, since -1 as unsigned would be a huge count.
void SequenceBytes::initPool(int n, int size) { thePool().init(unsigned(std::max(n, 0)), unsigned(std::max(size, 0))); }
void SequenceBytes::resetPool() { thePool().resetPool(); }
void SequenceBytes::freePool() { thePool().freePool(); }
void SequenceBytes::trimPool(int n) { thePool().trimPool(unsigned(std::max(n, 0))); }

void SequenceBytes::deletePool() {
    if (!pool) return;
    pool->freePool();
    delete pool;
    pool = nullptr;
}

void SequenceBytes::reportPoolState(const char* text, int n) {
    BufferPool& p = thePool();
    printf("%s:const%d: %d total nodes\t%d nodes free\t%d nextPos\n", text, n, int(p.nodes.size()),
           int(p.freeList.size()), p.nextPos);
}
