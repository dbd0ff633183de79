/*
 * Queues page read requests and owns the buffers they are read into. add() prepares a zeroed
 * buffer and records a request for it; clear() starts a new batch but keeps the buffers for reuse,
 * so data from the previous batch must be used before then.
 */
#include "util/PageReader.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "util/Failure.h"

namespace {

// The per-user process limit, bounded: sysconf gives -1 (no limit) or huge figures in
// containers, and every reader allocates one slot per unit.
int defaultAioMax() {
    const long limit = sysconf(_SC_CHILD_MAX);
    if (limit <= 0 || limit > PageReader::MaxBatch) return PageReader::MaxBatch;
    return int(limit);
}

}  // namespace

int PageReader::pageSize = 0;
int PageReader::aioMax = defaultAioMax();
const std::pair<int, char*> PageReader::defaultReturn(-1, nullptr);

PageReader::PageReader() {
    const int slots = aioMax > 0 ? aioMax : defaultAioMax();
    buffers.assign(size_t(slots), nullptr);
    capacity.assign(size_t(slots), 0);
}

PageReader::~PageReader() {
    for (char* b : buffers) safeFree(b);
}

int PageReader::getPageSize() {
    if (pageSize == 0) pageSize = getpagesize();
    return pageSize;
}

// Rounds up to whole pages, with one page as the minimum. For 4096-byte pages, 0 and 4096 give
// 4096, and 4097 gives 8192.
uint64_t PageReader::calcBufSize(uint64_t length) {
    const uint64_t page = uint64_t(getPageSize());
    if (length <= page) return page;
    return (length + page - 1) / page * page;
}

void PageReader::clear() {
    index = 0;
    count = 0;
    done = false;
}

int PageReader::add(int fd, int id, uint64_t offset, uint32_t length) {
    const uint64_t bufSize = calcBufSize(length);
    // More requests than slots is the caller's fault; grow rather than overrun.
    if (count == buffers.size()) {
        buffers.push_back(nullptr);
        capacity.push_back(0);
    }
    char*& slot = buffers[count];
    // The extra byte leaves room for a NUL after the data, and capacity includes it.
    if (capacity[count] < bufSize + 1) {
        slot = static_cast<char*>(safeRealloc(slot, size_t(bufSize + 1)));
        capacity[count] = bufSize + 1;
    }
    // Reused buffers hold old data, and a short read at the end of the file must leave zeros
    // behind it.
    memset(slot, 0, size_t(bufSize + 1));

    const PageReadRequest req{fd, id, bufSize, offset, slot};
    if (count == requests.size()) {
        requests.push_back(req);
    } else if (count < requests.size()) {
        // clear() leaves old entries in requests, so a later batch overwrites them.
        requests[count] = req;
    } else {
        safeAssert("0", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return int(count);
    }
    return int(++count);
}
