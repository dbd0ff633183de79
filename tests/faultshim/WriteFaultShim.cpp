// Test-only preload library: fails a write of the process with ENOSPC, and every later one, as a
// file system that fills at that moment would.
//   VEL_FAULT_DIR  only writes to files below this directory count
//   VEL_FAULT_AT   the first counted write that fails (1-based); 0 or unset: none fails
//   VEL_FAULT_OPEN set: opens that may create a file count instead, and fail with EACCES (a
//                  directory that takes no new files)
//   VEL_FAULT_SKIP writes to this file do not count (the log that reports the failure)
//   VEL_FAULT_LOG  receives the path of each file a write failed on (a line each); without a
//                  fault, "<n>\t<path>" for the first write n to each file and last the number of
//                  writes
// Counted calls: write, writev, pwrite, fwrite, fputs, fprintf, vfprintf, fflush, fclose; or
// open and open64 with O_CREAT.
// Plain names: pwrite and pwrite64 are both defined here.
#undef _FILE_OFFSET_BITS
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace {

template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using WriteFn = ssize_t (*)(int, const void*, size_t);
using WritevFn = ssize_t (*)(int, const struct iovec*, int);
using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);
using FwriteFn = size_t (*)(const void*, size_t, size_t, FILE*);
using FputsFn = int (*)(const char*, FILE*);
using VfprintfFn = int (*)(FILE*, const char*, va_list);
using FileFn = int (*)(FILE*);

std::atomic<long> counted{0};
std::atomic<bool> failed{false};
std::mutex seenLock;
std::set<std::string> seen;  ///< files written so far (without a fault)

const char* env(const char* name) {
    const char* v = getenv(name);
    return v != nullptr && *v != '\0' ? v : nullptr;
}

std::string pathOf(int fd) {
    char link[64], buf[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

void log(const std::string& text) {
    const char* path = env("VEL_FAULT_LOG");
    if (path == nullptr) return;
    static const WriteFn realWrite = next<WriteFn>("write");
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (realWrite(fd, text.data(), text.size()) < 0) {
    }
    close(fd);
}

const bool opens = env("VEL_FAULT_OPEN") != nullptr;

/// True when this write (or open for writing) of the file at path fails.
bool faultAt(const std::string& path, int error) {
    static const char* dir = env("VEL_FAULT_DIR");
    static const long at = env("VEL_FAULT_AT") != nullptr ? atol(env("VEL_FAULT_AT")) : 0;
    if (dir == nullptr) return false;
    const size_t len = strlen(dir);
    if (path.compare(0, len, dir) != 0 || path.size() <= len || path[len] != '/') return false;
    static const char* skip = env("VEL_FAULT_SKIP");
    if (skip != nullptr && path == skip) return false;
    const long n = ++counted;
    if (at <= 0) {
        std::lock_guard<std::mutex> hold(seenLock);
        if (seen.insert(path).second) log(std::to_string(n) + "\t" + path + "\n");
        return false;
    }
    if (n < at) return false;
    failed = true;
    log(path + "\n");
    errno = error;
    return true;
}

/// True when this write to fd is one that fails.
bool fault(int fd) {
    if (opens || fd < 0) return false;
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return false;
    return faultAt(pathOf(fd), ENOSPC);
}

using OpenFn = int (*)(const char*, int, ...);

int openFaulty(const char* name, const char* path, int flags, mode_t mode) {
    static const OpenFn real = next<OpenFn>(name);
    if (opens && (flags & O_CREAT) && faultAt(path, EACCES)) return -1;
    return real(path, flags, mode);
}

bool fault(FILE* f) {
    if (f == nullptr || !fault(fileno(f))) return false;
    f->_flags |= _IO_ERR_SEEN;
    errno = ENOSPC;
    return true;
}

__attribute__((destructor)) void report() {
    if (!failed && env("VEL_FAULT_DIR") != nullptr) log(std::to_string(counted.load()) + "\n");
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(ap, int)) : 0;
    va_end(ap);
    return openFaulty("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(ap, int)) : 0;
    va_end(ap);
    return openFaulty("open64", path, flags, mode);
}

ssize_t write(int fd, const void* data, size_t n) {
    static const WriteFn real = next<WriteFn>("write");
    return fault(fd) ? -1 : real(fd, data, n);
}

ssize_t writev(int fd, const struct iovec* v, int n) {
    static const WritevFn real = next<WritevFn>("writev");
    return fault(fd) ? -1 : real(fd, v, n);
}

ssize_t pwrite(int fd, const void* data, size_t n, off_t at) {
    static const PwriteFn real = next<PwriteFn>("pwrite");
    return fault(fd) ? -1 : real(fd, data, n, at);
}

ssize_t pwrite64(int fd, const void* data, size_t n, off64_t at) {
    static const PwriteFn real = next<PwriteFn>("pwrite64");
    return fault(fd) ? -1 : real(fd, data, n, at);
}

size_t fwrite(const void* data, size_t size, size_t n, FILE* f) {
    static const FwriteFn real = next<FwriteFn>("fwrite");
    return fault(f) ? 0 : real(data, size, n, f);
}

int fputs(const char* s, FILE* f) {
    static const FputsFn real = next<FputsFn>("fputs");
    return fault(f) ? EOF : real(s, f);
}

int vfprintf(FILE* f, const char* format, va_list ap) {
    static const VfprintfFn real = next<VfprintfFn>("vfprintf");
    return fault(f) ? -1 : real(f, format, ap);
}

int fprintf(FILE* f, const char* format, ...) {
    static const VfprintfFn real = next<VfprintfFn>("vfprintf");
    if (fault(f)) return -1;
    va_list ap;
    va_start(ap, format);
    const int n = real(f, format, ap);
    va_end(ap);
    return n;
}

int fflush(FILE* f) {
    static const FileFn real = next<FileFn>("fflush");
    return fault(f) ? EOF : real(f);
}

int fclose(FILE* f) {
    static const FileFn real = next<FileFn>("fclose");
    const bool fails = fault(f);
    const int r = real(f);
    if (!fails) return r;
    errno = ENOSPC;
    return EOF;
}

}  // extern "C"
