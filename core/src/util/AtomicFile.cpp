#include "util/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {
thread_local AtomicFile::Batch* openBatch = nullptr;
}

AtomicFile::AtomicFile(const std::string& path) : dest(path) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = realpath(path.c_str(), nullptr)) {
            dest = real;
            free(real);
        }
    }
}

AtomicFile::~AtomicFile() {
    if (fp) fclose(fp);
    if (!committed && !tmp.empty()) unlink(tmp.c_str());
}

bool AtomicFile::open() {
    static std::atomic<unsigned> serial{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = dest + "." + std::to_string(getpid()) + "." + std::to_string(serial++) + ".tmp";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        fp = fdopen(fd, "w");
        if (!fp) {
            const int err = errno;
            close(fd);
            unlink(name.c_str());
            errno = err;
            return false;
        }
        tmp = std::move(name);
        return true;
    }
    errno = EEXIST;
    return false;
}

bool AtomicFile::commit() {
    if (!fp) return false;
    bool ok = fflush(fp) == 0 && !ferror(fp) && fsync(fileno(fp)) == 0;
    ok = fclose(fp) == 0 && ok;
    fp = nullptr;
    struct stat st;
    if (ok && stat(dest.c_str(), &st) == 0) chmod(tmp.c_str(), st.st_mode & 07777);
    if (ok && openBatch) {
        openBatch->pending.emplace_back(std::move(tmp), dest);
        committed = true;
        tmp.clear();
        return true;
    }
    if (ok) ok = rename(tmp.c_str(), dest.c_str()) == 0;
    if (!ok) unlink(tmp.c_str());
    committed = ok;
    tmp.clear();
    return ok;
}

AtomicFile::Batch::Batch() : outer(openBatch) { openBatch = this; }

AtomicFile::Batch::~Batch() {
    for (const auto& p : pending) unlink(p.first.c_str());
    openBatch = outer;
}

bool AtomicFile::Batch::commit() {
    size_t done = 0;
    while (done < pending.size() && rename(pending[done].first.c_str(), pending[done].second.c_str()) == 0) ++done;
    const bool ok = done == pending.size();
    for (size_t i = done; i < pending.size(); ++i) unlink(pending[i].first.c_str());
    pending.clear();
    return ok;
}
