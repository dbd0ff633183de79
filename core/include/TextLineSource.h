#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/types.h>

/// Lines of a text read file: from the stream `fp` (adding the bytes read to *pos) when `cur` is
/// null, else from the memory range [cur, end). A line keeps its '\n' when it has one.
struct TextLineSource {
    FILE* fp;         ///< null when the file could not be opened (process exiting)
    uint64_t* pos;    ///< byte position of fp
    char** buf;       ///< getline's buffer and its capacity, kept by the caller for reuse
    size_t* cap;
    const char* cur;  ///< next byte of the memory range; null: read fp
    const char* end;

    /// The next line; false at the end.
    bool next(const char*& line, size_t& len) {
        if (!cur) {
            if (!fp) return false;
            const ssize_t n = getline(buf, cap, fp);
            if (n <= 0) return false;
            *pos += uint64_t(n);
            line = *buf;
            len = size_t(n);
            return true;
        }
        if (cur >= end) return false;
        const char* nl = static_cast<const char*>(memchr(cur, '\n', size_t(end - cur)));
        const char* stop = nl ? nl + 1 : end;
        line = cur;
        len = size_t(stop - cur);
        cur = stop;
        return true;
    }

    /// Whether the stream has been read to its end.
    bool atFileEnd() const { return !cur && fp && feof(fp); }
};
