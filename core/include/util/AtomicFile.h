#pragma once
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

/// A file replaced whole: written to a fresh temporary file beside its destination, then renamed
/// over it, so that a crash or a failed write never leaves half a file. A symbolic link in the
/// destination's place is replaced itself; its target is never written. Several threads or
/// processes may replace the same file at once: each writes its own temporary file and the last
/// rename wins. Temporary files not yet renamed (or journaled) are removed when the process ends.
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
    /// The file that commit replaces.
    const std::string& destPath() const { return dest; }
    /// Flushes and syncs what was written (through file() or by name), gives the temporary file
    /// the mode of the regular file it replaces, and renames it over that (while a Batch is open on this
    /// thread, the rename is left to the batch). False, with the temporary file removed and the
    /// old file untouched, when any step fails; failure() then tells why.
    bool commit();
    /// Ends the process with the message, then a line with the destination's path and the
    /// system's reason for the last failed open, write or commit (else errno's); without a
    /// message, with one line naming both. The old file stays as it was.
    void fail(const char* message = nullptr) const;

    /// Replaces several files together: while one is open on a thread, every commit on that
    /// thread only writes and syncs its temporary file; the batch's commit renames them all, in
    /// the order they were committed. Until then every old file stays whole.
    ///
    /// A batch with a journal makes the renames one step for a crash as well: after every
    /// temporary file is synced, the journal (written whole, then synced) names each temporary
    /// file and its destination; the renames follow and the journal is removed. A process that
    /// finds a journal completes it (completeJournal) before it reads any of the files.
    class Batch {
    public:
        Batch();
        /// A batch that journals its renames in journalPath; its files must lie in the
        /// journal's directory (a file elsewhere is renamed after the journaled ones).
        explicit Batch(std::string journalPath);
        /// Removes the temporary files not yet renamed; closes the batch.
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

        /// Renames every pending temporary file over its destination (and removes the files
        /// given to remove). False, with errno telling why, when a step fails: before the
        /// journal is written (or without one) the temporary files left are removed; after it,
        /// they stay with the journal for the next start to complete.
        bool commit();
        /// After a failed commit: the file whose step failed (the journal, or a destination).
        const std::string& failedPath() const { return failed; }

    private:
        friend class AtomicFile;
        bool writeJournal(const std::vector<std::pair<std::string, std::string>>& names);
        std::vector<std::pair<std::string, std::string>> pending;  ///< (temporary or "": removal, destination)
        std::string journal;  ///< empty: renames without a journal
        std::string failed;   ///< the file of a failed commit's step
        Batch* outer;  ///< the batch this one hides on the thread, if any
    };

    enum class JournalState {
        None,       ///< no journal
        Completed,  ///< its renames done, the journal removed
        Damaged,    ///< refused: not a whole journal of this form; nothing was renamed
        Failed      ///< a rename or the removal failed (errno); the journal stays
    };
    /// Completes the renames of the journal at journalPath, left by a process that ended during
    /// a batch commit, and removes it. Every name must be a plain name in the journal's
    /// directory and each temporary file's name the destination's name followed by
    /// ".<process>.<serial>.tmp" (or "remove": the destination is removed); a temporary file
    /// already renamed is skipped. The caller must
    /// exclude the journal's writer (the run lock). problem tells what was wrong.
    static JournalState completeJournal(const std::string& journalPath, std::string& problem);

    /// Removes the file (a link itself, not its target); while a Batch is open on this thread,
    /// the removal is left to the batch's commit, in its turn.
    static void remove(const std::string& path);

    /// True when name has the form of a temporary file, "<name>.<process>.<serial>.tmp";
    /// process is then its writer's process id.
    static bool isTempName(const std::string& name, long& process);

private:
    std::string dest;
    std::string tmp;
    FILE* fp = nullptr;
    bool committed = false;
    int err = 0;  ///< errno of the last failure
};
