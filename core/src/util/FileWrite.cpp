#include "util/FileWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/AtomicFile.h"
#include "util/Failure.h"

namespace {

int flagsOf(const char* mode) {
    int flags = 0;
    switch (mode[0]) {
    case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 'a': flags = O_WRONLY | O_CREAT | O_APPEND; break;
    case 'r': flags = O_RDWR; break;
    default: return -1;
    }
    for (const char* m = mode + 1; *m != '\0'; ++m) {
        if (*m == '+') flags = (flags & ~(O_WRONLY | O_RDONLY)) | O_RDWR;
        else if (*m != 'b' && *m != 'e') return -1;
    }
    return flags;
}

bool isLink(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

void end(const char* first, const std::string& file, const char* message, int err) {
    const char* reason = strerror(err != 0 ? err : EIO);
    const std::string path = FileWrite::shownName(file);
    if (message == nullptr)
        die("Error:  %s %s:  %s\n", first, path.c_str(), reason);
    else
        die("%s        %s:  %s\n", message, path.c_str(), reason);
}

}  // namespace

int FileWrite::openFd(const std::string& path, int flags, mode_t mode) {
    flags |= O_NOFOLLOW | O_CLOEXEC;
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int fd = ::open(path.c_str(), flags, mode);
        if (fd >= 0 || errno != ELOOP || !isLink(path)) return fd;
        if (!(flags & O_CREAT)) {
            errno = ELOOP;  // the old content is needed: a link there is refused
            return -1;
        }
        // The file is made anew: the link goes, never its target.
        if (unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
    }
    errno = ELOOP;
    return -1;
}

bool FileWrite::make(const std::string& path) {
    const int fd = openFd(path, O_WRONLY | O_CREAT);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

FILE* FileWrite::open(const std::string& path, const char* mode) {
    const int flags = flagsOf(mode);
    if (flags < 0) {
        errno = EINVAL;
        return nullptr;
    }
    const int fd = openFd(path, flags);
    if (fd < 0) return nullptr;
    const char* fmode = (flags & O_APPEND) ? "a" : (flags & O_RDWR) ? "r+" : "w";
    FILE* f = fdopen(fd, fmode);
    if (f == nullptr) {
        const int e = errno;
        ::close(fd);
        errno = e;
    }
    return f;
}

void FileWrite::fail(const std::string& path, const char* message, int err) {
    end("Unable to write file", path, message, err);
}

void FileWrite::fail(FILE* f, const char* message, int err) {
    std::string path = "(unknown)";
    char buf[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(f != nullptr ? fileno(f) : -1);
    const ssize_t n = readlink(link.c_str(), buf, sizeof buf);
    if (n > 0 && size_t(n) < sizeof buf) path = shownName(std::string(buf, size_t(n)));
    fail(path, message, err);
}

std::string FileWrite::shownName(const std::string& path) {
    // "<name>.<process>.<serial>.tmp" stands for <name>
    const size_t slash = path.rfind('/');
    long process = 0;
    if (!AtomicFile::isTempName(path.substr(slash == std::string::npos ? 0 : slash + 1), process)) return path;
    return path.substr(0, path.rfind('.', path.rfind('.', path.size() - 5) - 1));
}

void FileWrite::failOpen(const std::string& path, const char* message, int err) {
    end("Unable to open file", path, message, err);
}

void FileWrite::close(FILE*& f, const std::string& path, const char* message) {
    if (f == nullptr) return;
    const bool bad = ferror(f) != 0;  // an earlier write failed; its reason is gone
    const bool closed = fclose(f) == 0;
    f = nullptr;
    if (!closed || bad) fail(path, message, closed ? EIO : errno);
}
