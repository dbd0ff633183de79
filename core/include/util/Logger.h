#pragma once
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iosfwd>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#define LOGGER_PRINTF(f, a) __attribute__((format(printf, f, a)))

/// One output target of a Logger.
struct FILE_INFO {
    void* handle;          ///< FILE* (types 0 and 2) or std::streambuf* (type 1); null once closed
    unsigned short type;   ///< 0 file handle, 1 stream, 2 audit log
    unsigned short owned;  ///< 1 when the Logger opened it and closes it in close()
    short mode;            ///< 1 write, 2 append, 0 handed in by the caller (recorded only)
};

/// Target modes of a mode string by its first character: 'w' 1, 'a' 2, anything else -1.
int WM(const std::string& mode);

/// Output multiplexer: each formatted text goes to every target in the order they were added.
/// Takes no lock; one Logger belongs to one thread at a time.
class Logger {
public:
    std::vector<FILE_INFO> targets;  ///< in the order added
    bool lastLineTerminated;         ///< the last text of print/log ended with a newline

    static int bufSize;       ///< nominal format-buffer size in bytes (50000); longer texts still print whole
    static int verboseLevel;  ///< non-zero: file targets get the "%b %d %X " time prefix

    Logger();
    /// As add(path, type, mode); on failure no targets (add's message is printed).
    Logger(std::string path, int type, std::string mode);
    Logger(std::string path, int type);
    /// Adds s's current stream buffer (unowned) when s is good; else no target, no message.
    explicit Logger(std::ostream* s);
    /// Adds f (unowned) when not null; else no target, no message.
    explicit Logger(FILE* f);
    ~Logger();
    Logger(const Logger&) = delete;  // owned handles must be closed exactly once
    Logger& operator=(const Logger&) = delete;

    void _add(void* handle, unsigned short owned, unsigned short type, int mode);
    bool add(FILE* f);
    bool add(std::ostream* s);
    /// type 0: FILE opened with mode; type 1: file stream buffer ("a" appends, else truncates).
    bool add(std::string path, int type, std::string mode);
    bool add(std::string path, int type);
    /// Owned audit target (type 2) on path opened for appending.
    bool addAuditLog(std::string path);

    /// Writes one formatted text to every target; true when the last target written succeeded.
    bool print(const char* fmt, ...) LOGGER_PRINTF(2, 3);
    /// As print, but only audit targets receive the text.
    bool log(const char* fmt, ...) LOGGER_PRINTF(2, 3);
    /// First file-handle target (type 0), or null; audit targets are never returned.
    FILE* getFP();

    /// Flushes and closes owned targets (all targets when all is true); the targets stay listed
    /// with a null handle, so later texts are not written to them.
    bool _close(bool all);
    bool close();
    bool closeAll();
    /// close(), then removes every target.
    bool reset();

    static int getBufferSize();
    static bool setBufferSize(int size);
    /// Formats straight to f and flushes; false for null f or a failed write.
    static bool print(FILE* f, const char* fmt, ...) LOGGER_PRINTF(2, 3);
    /// Formats, writes to s and flushes; true when the text is non-empty.
    static bool print(std::ostream* s, const char* fmt, ...) LOGGER_PRINTF(2, 3);
    /// mode must be exactly "a" or "w": formats to the file at path, flushes and closes it.
    static bool fprint(const char* path, const char* mode, const char* fmt, ...) LOGGER_PRINTF(3, 4);
    /// Reopens f onto path for writing; returns {handle freopen gave (null on failure), f}.
    static std::pair<FILE*, FILE*> redirect(FILE* f, const char* path);
    static bool redirect(std::ostream* s, std::streambuf* b);
    /// s writes to a new file stream on path from now on; returns {that stream (caller deletes it
    /// after restoring s), s's previous buffer}. The stream's fail state shows an open failure.
    static std::pair<std::ofstream*, std::streambuf*> redirect(std::ostream* s, const char* path);

    /// Writes text to one target: count written (file), 1 (stream), 0 (audit skips '\r' texts),
    /// -1 null handle, empty text or failed stream, -2 unknown type.
    static int _print(FILE_INFO target, char* text);
    static int _print(std::streambuf* b, char* text);

private:
    bool _printAll(bool auditOnly, const char* fmt, va_list ap);
};
