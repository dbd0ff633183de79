#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class AtomicFile;

/// The output phase's result files: each is written to a temporary file beside its name and
/// all are renamed together at the phase's end, so that a stopped run never leaves a
/// truncated file under a result name. Main thread only.
class ResultFiles {
public:
    ResultFiles();
    /// Removes the temporary files of a phase that did not commit.
    ~ResultFiles();
    ResultFiles(const ResultFiles&) = delete;
    ResultFiles& operator=(const ResultFiles&) = delete;

    /// Opens the temporary file of path for writing; dies with "Error:  Unable to open file:  %s\n".
    FILE* open(const std::string& path);
    /// A result file that another library writes by name (tempPath()).
    AtomicFile* add(const std::string& path);
    /// As add, but null when the file cannot be opened (the caller names the failure).
    AtomicFile* tryAdd(const std::string& path);
    /// True when path is among the files of this phase.
    bool has(const std::string& path) const;
    /// Renames every file over its name in one batch; dies naming the file when a step fails.
    void commitAll();
    size_t size() const { return files.size(); }

    // Files finished before the phase's end (one ACE file per contig): renamed at once, or
    // dropped with their temporary file, so that only one of them is open at a time.
    /// Renames f over its name now and forgets it; dies naming the file when that fails.
    void commitNow(AtomicFile* f);
    /// Removes f's temporary file and forgets it.
    void discard(AtomicFile* f);

    static constexpr size_t BufferSize = 1 << 20;  ///< stdio buffer of each result file

private:
    struct Entry {
        std::unique_ptr<char[]> buffer;    // declared first: outlives the file's stream
        std::unique_ptr<AtomicFile> file;
    };
    std::vector<Entry> files;
    AtomicFile* keep(std::unique_ptr<AtomicFile> f);
};
