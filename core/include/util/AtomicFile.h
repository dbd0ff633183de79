#pragma once
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

/// A file replaced whole: written to a fresh temporary file beside its destination (the target
/// of a symbolic link), then renamed over it, so that a crash or a failed write never leaves
/// half a file. Several threads or processes may replace the same file at once: each writes its
/// own temporary file and the last rename wins.
class AtomicFile {
public:
    explicit AtomicFile(const std::string& path);
    /// Without a successful commit the temporary file is closed and removed.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    /// Creates the temporary file (never an existing one) and opens it for writing. False when
    /// it cannot, with errno telling why (EACCES: the directory takes no new files).
    bool open();
    /// The open temporary file; null before open or after commit.
    FILE* file() const { return fp; }
    /// Path of the temporary file, for writers that open it by name themselves.
    const std::string& tempPath() const { return tmp; }
    /// The file that commit replaces (a symbolic link resolved to its target).
    const std::string& destPath() const { return dest; }
    /// Flushes and syncs what was written (through file() or by name), gives the temporary file
    /// the mode of the file it replaces, and renames it over that (while a Batch is open on this
    /// thread, the rename is left to the batch). False, with the temporary file removed and the
    /// old file untouched, when any step fails.
    bool commit();

    /// Replaces several files together: while one is open on a thread, every commit on that
    /// thread only writes and syncs its temporary file; the batch's commit renames them all, in
    /// the order they were committed. Until then every old file stays whole.
    class Batch {
    public:
        Batch();
        /// Removes the temporary files not yet renamed; closes the batch.
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

        /// Renames every pending temporary file over its destination. False at the first rename
        /// that fails; the temporary files left are then removed.
        bool commit();

    private:
        friend class AtomicFile;
        std::vector<std::pair<std::string, std::string>> pending;  ///< (temporary, destination)
        Batch* outer;  ///< the batch this one hides on the thread, if any
    };

private:
    std::string dest;
    std::string tmp;
    FILE* fp = nullptr;
    bool committed = false;
};
