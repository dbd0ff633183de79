/*
 * Makes uniquely named directories and deletes them in the destructor or, when that never runs, in
 * an exit handler. The two share a mutex-guarded list that pairs each directory with the process
 * that created it.
 */
#include "TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {
// Returning 0 even when the removal fails keeps nftw walking, so one stubborn entry does not stop
// the rest.
int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
    ::remove(path);
    return 0;
}

// Directories not yet removed, with the process that made them. A process that exits without
// unwinding (a death test's child) removes its own at exit; a forked child leaves its parent's.
std::mutex liveLock;
// Allocated on first use and never freed, so the exit handler can still read it whatever the order
// of static destruction.
std::vector<std::pair<pid_t, std::string>>* live = nullptr;

void removeLiveAtExit() {
    std::lock_guard<std::mutex> g(liveLock);
    for (const auto& d : *live)
        if (d.first == getpid()) removeTree(d.second);
    live->clear();
}

void track(const std::string& path) {
    std::lock_guard<std::mutex> g(liveLock);
    if (live == nullptr) {
        live = new std::vector<std::pair<pid_t, std::string>>;
        std::atexit(removeLiveAtExit);
    }
    live->emplace_back(getpid(), path);
}

void untrack(const std::string& path) {
    std::lock_guard<std::mutex> g(liveLock);
    if (live == nullptr) return;
    for (auto it = live->begin(); it != live->end(); ++it)
        if (it->second == path) {
            live->erase(it);
            return;
        }
}
}  // namespace

TempDir::TempDir(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp overwrites the six X characters in
    // place, so path_ is taken from templ afterwards.
    std::string templ = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
    if (!mkdtemp(&templ[0]))
        throw std::runtime_error("mkdtemp failed for " + templ);
    path_ = templ;
    track(path_);
}

TempDir::~TempDir() {
    untrack(path_);
    removeTree(path_);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
    const std::string p = file(name);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + p);
    return p;
}

std::string readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void removeTree(const std::string& path) {
    // FTW_DEPTH visits contents before their directory, which remove() can delete only once it is
    // empty.
    nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}
