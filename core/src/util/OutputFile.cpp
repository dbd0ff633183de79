/*
 * Collects output in a fixed buffer and writes it to a file in larger blocks. print and append
 * fill the buffer and then call flush, which writes once free space falls to FlushFree or less;
 * close forces out the rest. Failures to open, write or close go through _error, whose reaction
 * depends on the mode given to open. The disk space checks are separate and use no open file.
 */
#include "util/OutputFile.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "util/Failure.h"
#include "util/FileWrite.h"
#include "util/Util.h"

// The internal checks of this file report fixed assertion texts.
#define OUTPUTFILE_CHECK(expr, text)                                   \
    ((expr) ? true : (safeAssert(text, __FILE__, __LINE__, __PRETTY_FUNCTION__), false))

// open() compares its mode with these two strings exactly, so a plain "w" is refused.
const char* const OutputFile::WRITE_MODE = "wb";
const char* const OutputFile::APPEND_MODE = "ab";
std::atomic<int> OutputFile::warnCnt{0};

namespace {

// Free bytes of a queried file system; f_bavail counts fragments of f_frsize bytes.
uint64_t availBytes(const struct statvfs& st) {
    // Some file systems may leave f_frsize at 0; f_bsize then serves as the unit. With a unit of
    // 4096 and 1000 free blocks the result is 4096000 bytes.
    const uint64_t unit = st.f_frsize != 0 ? uint64_t(st.f_frsize) : uint64_t(st.f_bsize);
    return unit * uint64_t(st.f_bavail);
}

// Formats without a size limit (a message naming a long path is never cut).
std::string vformat(const char* format, va_list ap) {
    // The first pass uses the copy and keeps ap fresh for the second, which runs when the text and
    // its NUL exceed 512 bytes.
    char small[512];
    va_list copy;
    va_copy(copy, ap);
    const int n = vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    if (n < 0) return std::string();
    if (size_t(n) < sizeof(small)) return std::string(small, size_t(n));
    std::string out(size_t(n) + 1, '\0');
    vsnprintf(&out[0], out.size(), format, ap);
    out.resize(size_t(n));
    return out;
}

}  // namespace

OutputFile::OutputFile() : bufptr(buffer), bufend(buffer + BufferSize) {}

OutputFile::~OutputFile() {
    close();
}

// The object must be closed at this point. Mode 4 opens nothing, and without a file later output
// is discarded in _write.
void OutputFile::open(const char* path, const char* omode, int emode) {
    if (!OUTPUTFILE_CHECK(filename.length() == 0 && fp == nullptr,
                          "filename.length() == 0 && fp == __null"))
        return;
    if (!OUTPUTFILE_CHECK(strcmp(omode, WRITE_MODE) == 0 || strcmp(omode, APPEND_MODE) == 0,
                          "strcmp(omode, WRITE_MODE) == 0 || strcmp(omode, APPEND_MODE) == 0"))
        return;

    errorMode = emode;
    filename = path;
    if (errorMode != 4) {
        fp = FileWrite::open(path, omode);  // 64-bit offsets: built with _FILE_OFFSET_BITS=64
        if (fp == nullptr) _error("Error:  Could not open file:  %s\n        %s:  %s\n", path, path, strerror(errno));
    }
    // An empty name together with a null fp marks the object as closed, so open() can be tried
    // again.
    if (fp == nullptr) filename.clear();
    bufptr = buffer;
    bufend = buffer + BufferSize;
}

void OutputFile::print(const char* format, ...) {
    const size_t avail = size_t(bufend - bufptr);
    va_list ap;
    va_start(ap, format);
    const int n = vsnprintf(bufptr, avail, format, ap);
    va_end(ap);
    if (n < 0) {
        *bufptr = '\0';
        return;
    }
    // The text and its NUL must fit; a longer one was cut by vsnprintf and is refused whole.
    if (!OUTPUTFILE_CHECK(size_t(n) < avail, "bufptr <= bufend")) return;
    // Advances over the text but not its NUL, so the next text overwrites the NUL.
    bufptr += n;
    flush(false);
}

void OutputFile::write(const char* text) { append(text, strlen(text)); }

// The comparison is strict, so at least one byte stays free, which print() needs for its NUL.
void OutputFile::append(const char* text, size_t n) {
    if (n < size_t(bufend - bufptr)) {
        memcpy(bufptr, text, n);
        bufptr += n;
        flush(false);
        return;
    }
    // Earlier text has to reach the file first, or a large block written directly would overtake
    // it.
    flush(true);
    if (n < size_t(bufend - bufptr)) {
        memcpy(bufptr, text, n);
        bufptr += n;
        flush(false);
    } else {
        _write(text, n);
    }
}

void OutputFile::flush(bool force) {
    if (!force && size_t(bufend - bufptr) > FlushFree) return;
    if (bufptr > buffer) _write(buffer, size_t(bufptr - buffer));
    bufptr = buffer;  // bytes that failed to write are dropped
}

void OutputFile::_write(const char* data, size_t length) {
    if (fp == nullptr) return;
    if (fwrite(data, 1, length, fp) < length)
        _error("Error:  Write error for file %s:  %s\n", FileWrite::shownName(filename).c_str(), strerror(errno));
}

void OutputFile::close() {
    if (fp == nullptr) return;
    flush(true);
    if (fclose(fp) != 0) {
        // fclose gives up the handle even when it fails, so the pointer is cleared before _error,
        // which may end the process.
        fp = nullptr;
        const std::string shown = FileWrite::shownName(filename);
        _error("Error:  Could not close file:  %s\n        %s:  %s\n", shown.c_str(), shown.c_str(), strerror(errno));
    }
    fp = nullptr;
    filename.clear();
    bufptr = buffer;
}

// Mode 1 ends through die, mode 2 warns, and other modes stay silent. The finished message is
// passed through "%s" so that a percent sign in a path is not read as a format.
void OutputFile::_error(const char* format, ...) {
    if (errorMode != 1 && errorMode != 2) return;
    va_list ap;
    va_start(ap, format);
    const std::string msg = vformat(format, ap);
    va_end(ap);
    if (errorMode == 1)
        die("%s", msg.c_str());
    else
        warn("%s", msg.c_str());
}

// Returns 0 both for a full disk and for a failed query.
uint64_t OutputFile::getAvailDiskSpace(const char* path) {
    struct statvfs st;
    if (statvfs(path, &st) != 0 || st.f_bsize == 0) return 0;
    return availBytes(st);
}

// Queries by itself rather than calling getAvailDiskSpace, because a failed query must not look
// like a full disk and end the program.
void OutputFile::checkDiskSpace(const char* path) {
    struct statvfs st;
    if (statvfs(path, &st) != 0 || st.f_bsize == 0) return;
    checkFreeSpace(availBytes(st));
}

void OutputFile::checkFreeSpace(uint64_t freeBytes) {
    const std::string gb = uint64tos(freeBytes / OneGig);
    if (freeBytes < StopDiskSpace) {
        die("\nError:  Not enough disk space left (%s GB), computation is terminating.\n\n",
            gb.c_str());
    } else if (freeBytes < WarnDiskSpace) {
        int seen = warnCnt.load();
        // Threads share the counter. A failed exchange reloads seen and tries again, so each
        // warning claims its own count and no more than MaxWarnCnt are given.
        while (seen < MaxWarnCnt && !warnCnt.compare_exchange_weak(seen, seen + 1)) {
        }
        if (seen < MaxWarnCnt) warn("Warning:  Low available disk space (%s GB).\n", gb.c_str());
    }
}
