#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/types.h>
#include <unistd.h>

#include "reads/Sequence.h"
#include "util/Failure.h"
#include "util/stringbuffer.h"

/// Lines of a text read file: from the stream `fp` (adding the bytes read to *pos) when `cur` is
/// null, else from the memory range [cur, end). A line keeps its '\n' when it has one.
struct TextLineSource {
    FILE* fp;         ///< null when the file could not be opened (process exiting)
    uint64_t* pos;    ///< byte position of fp
    char** buf;       ///< getline's buffer and its capacity, kept by the caller for reuse
    size_t* cap;
    const char* cur;  ///< next byte of the memory range; null: read fp
    const char* end;
    /// Longest line of the stream accepted (bytes before its newline): reading stops as soon as
    /// a line passes it, and the reader's format error overLongFmt (with name for its %s) ends
    /// the run. A memory range is bounded by its caller.
    size_t maxLine = SIZE_MAX;
    const char* overLongFmt = nullptr;
    const char* name = "";

    /// The next line; false at the end.
    bool next(const char*& line, size_t& len) {
        if (!cur) {
            if (!fp) return false;
            size_t n = 0;
            if (!readBoundedLine(n)) return false;
            *pos += uint64_t(n);
            line = *buf;
            len = n;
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

    /// getline that stops once the line passes maxLine; false at the end of the stream. Reads
    /// through fgets in chunks; a chunk is prefilled with 0xff so that the bytes fgets stored
    /// are found even when the line holds NUL bytes: the first '\n' ends the line, else the
    /// last NUL is fgets' terminator.
    bool readBoundedLine(size_t& n) {
        constexpr size_t kChunk = 1024;
        for (;;) {
            if (*cap < n + kChunk + 1) {
                const size_t grown = std::max(*cap * 2, n + kChunk + 1);
                char* p = static_cast<char*>(realloc(*buf, grown));
                if (!p) {
                    die("Error:  The computation ran out of memory and is unable to continue.\n");
                    return false;
                }
                *buf = p;
                *cap = grown;
            }
            char* at = *buf + n;
            memset(at, 0xff, kChunk);
            if (!fgets(at, int(kChunk), fp)) break;
            const char* nl = static_cast<const char*>(memchr(at, '\n', kChunk));
            const size_t got = nl ? size_t(nl - at) : size_t(static_cast<const char*>(memrchr(at, '\0', kChunk)) - at);
            n += got;
            if (n > maxLine) {
                die(overLongFmt ? overLongFmt : "Error:  Line too long:  %s\n", name);
                return false;
            }
            if (nl) {
                ++n;  // the newline
                break;
            }
            if (got < kChunk - 1) break;  // the end of the stream
        }
        if (n == 0) return false;
        (*buf)[n] = '\0';
        return true;
    }

    /// Whether the stream has been read to its end.
    bool atFileEnd() const { return !cur && fp && feof(fp); }
};

// Helpers shared by the text read-file readers.

/// White space as isspace sees it in the C locale, without the call.
inline bool isWs(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/// Text after the first character (the entry marker) up to the first white space.
inline void assignFirstWord(std::string& out, const char* s, size_t len) {
    size_t e = 1;
    while (e < len && s[e] != '\0' && !isWs(s[e])) ++e;
    if (len > 1)
        out.assign(s + 1, e - 1);
    else
        out.clear();
}

inline std::string firstWord(const char* s, size_t len) {
    std::string w;
    assignFirstWord(w, s, len);
    return w;
}

/// out = the line without its trailing '\n'.
inline void setWithoutNewline(stringbuffer& out, const char* line, size_t len) {
    if (len > 0 && line[len - 1] == '\n') --len;
    out.assign(line, line + len);
}

/// Positional read of exactly n bytes; false on an error or a short file.
inline bool preadExact(FILE* fp, unsigned char* buf, size_t n, uint64_t offset) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = pread(fileno(fp), buf + got, n - got, off_t(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += size_t(r);
    }
    return true;
}

/// Takes the description line of the entry in [b, end): desc without its '\n', accno (and the
/// read's accession) its first word. Returns the line's '\n', or null when it has none.
inline const char* takeEntryDescLine(const char* b, const char* end, stringbuffer& desc, std::string& accno,
                                     Sequence* seq) {
    const char* nl = static_cast<const char*>(memchr(b, '\n', size_t(end - b)));
    const char* descEnd = nl ? nl : end;
    desc.assign(b, descEnd);
    assignFirstWord(accno, b, size_t(descEnd - b));
    if (seq) seq->accno.assign(accno.data(), accno.data() + accno.size());
    return nl;
}
