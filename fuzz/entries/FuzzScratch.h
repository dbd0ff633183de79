#pragma once
// Scratch files for the fuzz entries. Readers take paths, so each input is written to a file in
// one private directory per process. Every file gets a name never used before in the process:
// the SFF entry cache is keyed by file name and would otherwise serve the previous input.
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace fuzz {

inline int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
    ::remove(path);
    return 0;
}

[[noreturn]] inline void scratchFailed(const std::string& what) {
    perror(what.c_str());
    abort();
}

/// The process's scratch directory, removed with its contents at exit.
class ScratchDir {
public:
    static const std::string& path() {
        static ScratchDir dir;
        return dir.path_;
    }

private:
    ScratchDir() {
        const char* tmp = getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/velfuzz.XXXXXX";
        if (mkdtemp(&templ[0]) == nullptr) scratchFailed("fuzz scratch directory");
        path_ = templ;
    }
    ~ScratchDir() { nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }
    std::string path_;
};

/// A path in the scratch directory that was never used before: "in<number>" + suffix.
inline std::string freshPath(const std::string& suffix) {
    static unsigned long counter = 0;
    return ScratchDir::path() + "/in" + std::to_string(++counter) + suffix;
}

/// Writes the bytes to a new file at path.
inline void writeFile(const std::string& path, const void* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr || (size > 0 && fwrite(data, 1, size, f) != size) || fclose(f) != 0) scratchFailed(path);
}

/// A file removed when the object goes (also when an error unwinds).
class ScratchFile {
public:
    /// A fresh file holding the bytes; its name ends with suffix.
    ScratchFile(const std::string& suffix, const void* data, size_t size)
        : ScratchFile(freshPath(suffix), data, size, 0) {}
    /// A file at exactly path (in a ScratchSubdir, say).
    ScratchFile(const std::string& path, const void* data, size_t size, int)
        : path_(path) {
        writeFile(path_, data, size);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ~ScratchFile() { ::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

/// A fresh directory, removed with what is left in it when the object goes.
class ScratchSubdir {
public:
    ScratchSubdir() : path_(freshPath(".d")) {
        if (mkdir(path_.c_str(), 0700) != 0) scratchFailed(path_);
    }
    ScratchSubdir(const ScratchSubdir&) = delete;
    ScratchSubdir& operator=(const ScratchSubdir&) = delete;
    ~ScratchSubdir() { nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace fuzz
