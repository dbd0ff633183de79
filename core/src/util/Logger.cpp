/*
 * Sends printf-style text to a list of targets, each a FILE, a stream buffer or an audit file.
 * Targets are stored as untyped handles with a type code and an ownership flag, and later casts
 * and closing depend on both. Both print and log format the text once in _printAll, then pass it
 * to _print for each target; log skips targets that are not audit files. Closing clears a handle
 * but keeps its entry, while reset also empties the list. The functions that take a FILE, stream
 * or path directly bypass this list.
 */
#include "util/Logger.h"

#include <cstring>
#include <ostream>

#include "util/FileWrite.h"
#include "util/Util.h"

int Logger::bufSize = 50000;
// At 0, type 0 targets get the text unchanged; any other value puts the time in front of it.
int Logger::verboseLevel = 0;

namespace {
// Formatted text of one call. Short texts live on the caller's stack; a longer one is formatted
// again into a per-thread heap buffer that grows as needed, so no text is ever cut.
class FormatBuffer {
public:
    /// Formats fmt/ap; false when the format itself fails (the text is then empty).
    bool format(const char* fmt, va_list ap) {
        va_list again;
        // The first vsnprintf uses up ap, so a second pass over the same arguments needs its own
        // copy.
        va_copy(again, ap);
        int n = vsnprintf(small_, sizeof small_, fmt, ap);
        text_ = small_;
        if (n < 0) {
            small_[0] = '\0';
        } else if ((size_t)n >= sizeof small_) {
            // n excludes the final NUL: 8191 characters still fit the 8192-byte array, 8192 do not
            // and are formatted again here.
            std::vector<char>& big = large();
            if (big.size() < (size_t)n + 1) big.resize((size_t)n + 1);
            vsnprintf(big.data(), big.size(), fmt, again);
            text_ = big.data();
        }
        va_end(again);
        len_ = n < 0 ? 0 : (size_t)n;
        return n >= 0;
    }
    char* text() { return text_; }
    size_t length() const { return len_; }

private:
    // One buffer serves the whole thread, so a long text stays valid only until the next long text
    // is formatted on that thread.
    static std::vector<char>& large() {
        static thread_local std::vector<char> big;
        return big;
    }
    char small_[8192];
    // Points into the object itself by default, so a copied FormatBuffer would refer to the
    // original's array.
    char* text_ = small_;
    size_t len_ = 0;
};

void printLine(const char* msg) {
    fputs(msg, stdout);
    fputc('\n', stdout);
    fflush(stdout);
}
}  // namespace

// Looks at the first letter alone: "w" and "wb" give 1, "a" gives 2, and "" or "r" gives -1, which
// _add turns into an error message.
int WM(const std::string& mode) {
    if (!mode.empty() && mode[0] == 'w') return 1;
    if (!mode.empty() && mode[0] == 'a') return 2;
    return -1;
}

Logger::Logger() : lastLineTerminated(true) {}

Logger::Logger(std::string path, int type, std::string mode) : lastLineTerminated(true) {
    add(path, type, mode);
}

Logger::Logger(std::string path, int type) : lastLineTerminated(true) { add(path, type, "w"); }

// A null or failed stream is skipped silently here, whereas add() reports a null one. Only the
// stream's buffer is kept, so that buffer must outlive its use by the logger.
Logger::Logger(std::ostream* s) : lastLineTerminated(true) {
    if (s != nullptr && s->good()) _add(s->rdbuf(), 0, 1, 0);
}

Logger::Logger(FILE* f) : lastLineTerminated(true) {
    if (f != nullptr) _add(f, 0, 0, 0);
}

Logger::~Logger() { reset(); }

// The type decides what handle is cast back to: 0 and 2 mean FILE*, 1 means std::streambuf*. With
// owned set, close() disposes of the handle; otherwise it stays the caller's.
void Logger::_add(void* handle, unsigned short owned, unsigned short type, int mode) {
    if (mode < 0) {
        printLine("\n*** Logger: Invalid write mode (neither write, nor append).");
        return;
    }
    targets.push_back(FILE_INFO{handle, type, owned, (short)mode});
}

bool Logger::add(FILE* f) {
    if (f == nullptr) {
        printLine("\n*** Logger: Invalid file handle.");
        return false;
    }
    _add(f, 0, 0, 0);
    return true;
}

bool Logger::add(std::ostream* s) {
    if (s == nullptr) {
        printLine("\nInvalid stream handle.");
        return false;
    }
    _add(s->rdbuf(), 0, 1, 0);
    return true;
}

// Accepts types 0 (file) and 1 (stream) only; type 2 is reserved for addAuditLog. A target is
// listed only after its file has been opened.
bool Logger::add(std::string path, int type, std::string mode) {
    if (type != 0 && type != 1) {
        printLine("\n*** Logger: Unknown log output type (neither file, nor stream)");
        return false;
    }
    int wm = WM(mode);
    if (wm < 0) {
        // Refused before opening, so that a refused target never creates or truncates a file.
        _add(nullptr, 1, (unsigned short)type, wm);
        return false;
    }
    if (type == 0) {
        FILE* f = FileWrite::open(path, mode.c_str());
        if (f == nullptr) {
            printf("\n*** Logger: Cannot open file %s in \"%s\" mode.\n", path.c_str(), mode.c_str());
            fflush(stdout);
            return false;
        }
        _add(f, 1, 0, wm);
        return true;
    }
    auto* fb = new std::filebuf;
    std::ios_base::openmode om = mode == "a" ? std::ios_base::out | std::ios_base::app
                                             : std::ios_base::out | std::ios_base::trunc;
    if (!FileWrite::make(path) || fb->open(path, om) == nullptr) {
        delete fb;
        printf("\n*** Logger: Cannot open stream %s in \"%s\" mode.\n", path.c_str(), mode.c_str());
        fflush(stdout);
        return false;
    }
    // The cast to streambuf* must come before the conversion to void*, because the handle is later
    // cast back to exactly that type.
    _add(static_cast<std::streambuf*>(fb), 1, 1, wm);
    return true;
}

bool Logger::add(std::string path, int type) { return add(path, type, "w"); }

bool Logger::addAuditLog(std::string path) {
    FILE* f = FileWrite::open(path, "a");
    if (f == nullptr) {
        printf("\n*** Logger: Cannot open audit log file %s.\n", path.c_str());
        fflush(stdout);
        return false;
    }
    _add(f, 1, 2, 2);
    return true;
}

// With no targets this succeeds without formatting anything. Otherwise lastLineTerminated is
// updated from the text's last character, even if auditOnly then skips every target.
bool Logger::_printAll(bool auditOnly, const char* fmt, va_list ap) {
    if (targets.empty()) return true;
    FormatBuffer fb;
    bool formatted = fb.format(fmt, ap);
    size_t n = fb.length();
    lastLineTerminated = formatted && n > 0 && fb.text()[n - 1] == '\n';
    bool ok = true;
    for (const FILE_INFO& t : targets) {
        if (auditOnly && t.type != 2) continue;
        ok = _print(t, fb.text()) >= 0;
    }
    return formatted && ok;
}

bool Logger::print(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    bool ok = _printAll(false, fmt, ap);
    va_end(ap);
    return ok;
}

bool Logger::log(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    bool ok = _printAll(true, fmt, ap);
    va_end(ap);
    return ok;
}

// Returns the first type 0 handle, which is null if that target has been closed. Audit files are
// not considered.
FILE* Logger::getFP() {
    for (const FILE_INFO& t : targets)
        if (t.type == 0) return static_cast<FILE*>(t.handle);
    return nullptr;
}

// With all false, only owned handles are closed. With all true, a caller's FILE is closed as well,
// so the caller must not use it afterwards; a caller's stream buffer is merely flushed.
bool Logger::_close(bool all) {
    for (FILE_INFO& t : targets) {
        if (t.handle == nullptr || (!all && t.owned == 0)) continue;
        if (t.type == 1) {
            auto* b = static_cast<std::streambuf*>(t.handle);
            if (t.owned) {
                // streambuf is the stored type, but the object was created as a filebuf, so it is
                // cast back before deletion.
                delete static_cast<std::filebuf*>(b);  // closes the file
            } else {
                b->pubsync();  // a caller's buffer is flushed, never destroyed
            }
        } else {
            FILE* f = static_cast<FILE*>(t.handle);
            fflush(f);
            fclose(f);
        }
        t.handle = nullptr;  // no later text can reach a closed handle
    }
    return true;
}

bool Logger::close() { return _close(false); }

bool Logger::closeAll() { return _close(true); }

// Closing must come first: clearing the list drops the last record of the owned handles.
bool Logger::reset() {
    close();
    targets.clear();
    return true;
}

int Logger::getBufferSize() { return bufSize; }

bool Logger::setBufferSize(int size) {
    if (size <= 0) {
        printf("\n*** Logger: Invalid buffer size value %d.\n", size);
        fflush(stdout);
        return false;
    }
    bufSize = size;
    return true;
}

bool Logger::print(FILE* f, const char* fmt, ...) {
    if (f == nullptr) return false;
    va_list ap;
    va_start(ap, fmt);
    int n = vfprintf(f, fmt, ap);
    va_end(ap);
    fflush(f);
    return n >= 0;
}

// Empty text also returns false, since a length of 0 is how a failed format shows here.
bool Logger::print(std::ostream* s, const char* fmt, ...) {
    if (s == nullptr) return false;
    FormatBuffer fb;
    va_list ap;
    va_start(ap, fmt);
    fb.format(fmt, ap);
    va_end(ap);
    s->write(fb.text(), (std::streamsize)fb.length());
    s->flush();
    return fb.length() > 0;
}

// Opens, writes and closes the file on each call, so no handle outlives it. The mode must be
// exactly "a" or "w".
bool Logger::fprint(const char* path, const char* mode, const char* fmt, ...) {
    if (strcmp(mode, "a") != 0 && strcmp(mode, "w") != 0) {
        printLine("\n*** Logger: Allowed print modes are 'a' (append) and 'w' (write).'");
        return false;
    }
    FILE* f = FileWrite::open(path, mode);
    if (f == nullptr) {
        printf("\n*** Logger: Cannot open file %s in '%s mode.'\n", path, mode[0] == 'a' ? "append" : "write");
        fflush(stdout);
        return false;
    }
    va_list ap;
    va_start(ap, fmt);
    int n = vfprintf(f, fmt, ap);
    va_end(ap);
    fflush(f);
    fclose(f);
    return n >= 0;
}

// On success both members are the same FILE, now writing to path. If freopen fails, first is null
// and f has already been closed; if make fails, f is untouched.
std::pair<FILE*, FILE*> Logger::redirect(FILE* f, const char* path) {
    FILE* r = FileWrite::make(path) ? freopen(path, "w", f) : nullptr;
    return {r, f};
}

bool Logger::redirect(std::ostream* s, std::streambuf* b) {
    s->rdbuf(b);
    return true;
}

// The caller receives the new ofstream and must put the previous buffer back into s before
// deleting it, because s writes through its buffer. If opening failed, the stream carries failbit
// and s is still switched.
std::pair<std::ofstream*, std::streambuf*> Logger::redirect(std::ostream* s, const char* path) {
    auto* out = new std::ofstream;
    if (FileWrite::make(path)) out->open(path, std::ios_base::out | std::ios_base::trunc);
    if (!out->is_open()) out->setstate(std::ios_base::failbit);
    std::streambuf* previous = s->rdbuf(out->rdbuf());
    return {out, previous};
}

// Returns a negative value for a closed handle, empty text or unknown type. The FILE cases flush
// after each text.
int Logger::_print(FILE_INFO target, char* text) {
    if (target.handle == nullptr || text == nullptr || text[0] == '\0') return -1;
    switch (target.type) {
    case 0: {
        FILE* f = static_cast<FILE*>(target.handle);
        int n;
        if (verboseLevel == 0 || text[0] == '\n') {
            n = fputs(text, f) < 0 ? -1 : (int)strlen(text);
        } else {
            std::string now = getTime("%b %d %X");
            // The carriage return has to stay in front of the time so that the whole line is
            // overwritten: "\r5%" becomes "\r", the time, a space and "5%".
            if (text[0] == '\r')
                n = fprintf(f, "\r%s %s", now.c_str(), text + 1);
            else
                n = fprintf(f, "%s %s", now.c_str(), text);
        }
        fflush(f);
        return n;
    }
    case 1:
        return _print(static_cast<std::streambuf*>(target.handle), text);
    // An audit entry puts the time on a line of its own, followed by the text.
    case 2: {
        if (text[0] == '\r') return 0;  // progress lines never reach the audit log
        FILE* f = static_cast<FILE*>(target.handle);
        std::string now = getTime(nullptr);
        fprintf(f, "%s\n", now.c_str());
        int n = fputs(text, f) < 0 ? -1 : (int)strlen(text);
        fflush(f);
        return n;
    }
    default:
        return -2;
    }
}

// The temporary ostream borrows the buffer without owning it. A null buffer leaves it in a bad
// state, which gives -1.
int Logger::_print(std::streambuf* b, char* text) {
    std::ostream os(b);
    if (!os.good()) return -1;
    os << text;
    os.flush();
    return 1;
}
