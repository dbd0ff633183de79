#pragma once
#include <sys/types.h>

#include <cstdio>
#include <string>

/// Opening a file for writing inside a project without following a symbolic link, and the one
/// way a failed open or write of a file ends the process.
///
/// A link in the file's place is never followed: where the open would create the file anyway
/// (O_CREAT: a new or truncated file, an appended log), the link is replaced by a new regular
/// file; where the file's old content is needed (a rewrite or cut in place, no O_CREAT), the open
/// fails with ELOOP.
class FileWrite {
public:
    /// open(2) of path with flags (O_NOFOLLOW and O_CLOEXEC added); -1 with errno on failure.
    static int openFd(const std::string& path, int flags, mode_t mode = 0666);
    /// For writers that open path by name (streams): makes sure no link stands in its place (a
    /// link is removed; a missing file is created empty, an existing one is left as it is).
    /// False with errno when it cannot.
    static bool make(const std::string& path);
    /// fopen of path with mode "w", "a" or "r+" (with "b" or "e" added as fopen takes them).
    static FILE* open(const std::string& path, const char* mode);

    /// Ends the process (status 255) naming path (by shownName) and the system's reason for err
    /// (EIO when 0):
    /// without a message "Error:  Unable to write file <path>:  <reason>"; with one, the message
    /// (a whole line) and then "        <path>:  <reason>".
    static void fail(const std::string& path, const char* message = nullptr, int err = 0);
    /// fail for a write on f, naming the file f is open on (for a temporary file of AtomicFile,
    /// the file it replaces): for writers given a stream without its name.
    static void fail(FILE* f, const char* message = nullptr, int err = 0);
    /// The name to show for path: for a temporary file of AtomicFile, the file it replaces.
    static std::string shownName(const std::string& path);
    /// The same for a failed open: "Error:  Unable to open file <path>:  <reason>" without a
    /// message.
    static void failOpen(const std::string& path, const char* message = nullptr, int err = 0);
    /// fclose that ends the process through fail when the close (or an earlier write on f)
    /// fails; f is null afterwards.
    static void close(FILE*& f, const std::string& path, const char* message = nullptr);
};
