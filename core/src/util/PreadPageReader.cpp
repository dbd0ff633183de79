#include "util/PreadPageReader.h"

#include <unistd.h>

#include <cerrno>

void PreadPageReader::start() {}

std::pair<int, char*> PreadPageReader::next() {
    if (done || index >= count) {
        done = true;
        return defaultReturn;
    }
    const PageReadRequest& req = requests[index];
    // Normally one call; loop only over interrupted or partial reads. A short read
    // at the end of the file leaves the zero bytes that add() put there.
    uint64_t got = 0;
    while (got < req.bufSize) {
        const ssize_t n = pread(req.fd, req.buffer + got, size_t(req.bufSize - got),
                                off_t(req.offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            done = true;
            lastError = errno;
            return defaultReturn;
        }
        if (n == 0) break;
        got += uint64_t(n);
    }
    if (++index >= count) done = true;
    req.buffer[req.bufSize] = '\0';
    return std::make_pair(req.id, req.buffer);
}
