#include "util/Failure.h"

#include <cerrno>
#include <cxxabi.h>
#include <execinfo.h>

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "util/FileWrite.h"
#include "util/Logger.h"
#include "util/Thread.h"

std::atomic<bool> atexitFlag{false};

namespace {

std::atomic<Logger*> dieErrorLog{nullptr};

#ifdef VEL_FUZZ
thread_local const char* fuzzAssertion = nullptr;  // the pending exit comes from safeAssert
#endif

const size_t kFormatBufSize = 20000;  // bytes, text and NUL
const char* const kSupportLine =
    "        Please report this error to your customer support representative.\n";
const char* const kOutOfMemory =
    "Error:  The computation ran out of memory and is unable to continue.\n";

// Formats into the caller's buffer of kFormatBufSize bytes; a longer text is formatted whole
// into `big` instead of being cut. Returns the text.
const char* formatMessage(char* buf, std::string& big, const char* fmt, va_list ap) {
    va_list again;
    va_copy(again, ap);
    int n = vsnprintf(buf, kFormatBufSize, fmt, ap);
    const char* text = buf;
    if (n < 0) {
        buf[0] = '\0';
    } else if (static_cast<size_t>(n) >= kFormatBufSize) {
        big.assign(static_cast<size_t>(n) + 1, '\0');
        vsnprintf(&big[0], big.size(), fmt, again);
        text = big.c_str();
    }
    va_end(again);
    return text;
}

// The newline rule: a Logger whose last text left a line open gets "\n" first.
void terminateOpenLine(Logger* log) {
    if (!log->lastLineTerminated) log->print("\n");
}

void emit(const char* text) {
    Logger* log = dieErrorLog;
    if (log != nullptr) {
        terminateOpenLine(log);
        log->print("%s", text);
    } else {
        fprintf(stderr, "%s", text);
        fflush(stderr);
    }
}

// POSIX basename without touching the argument: trailing slashes ignored.
std::string baseName(const char* path) {
    if (path == nullptr || *path == '\0') return ".";
    size_t end = strlen(path);
    while (end > 1 && path[end - 1] == '/') --end;
    if (end == 1 && path[0] == '/') return "/";
    size_t start = end;
    while (start > 0 && path[start - 1] != '/') --start;
    return std::string(path + start, end - start);
}

// Allocation failed: die; once the process is exiting there is no block to return, so the
// calling thread stops and waits for the end of the process.
[[noreturn]] void outOfMemory() {
    die("%s", kOutOfMemory);
    Thread::_exit();
}

}  // namespace

void warn(const char* fmt, ...) {
    char buf[kFormatBufSize];
    std::string big;
    va_list ap;
    va_start(ap, fmt);
    const char* text = formatMessage(buf, big, fmt, ap);
    va_end(ap);
    emit(text);
}

void die(const char* fmt, ...) {
    if (atexitFlag) return;
    char buf[kFormatBufSize];
    std::string big;
    va_list ap;
    va_start(ap, fmt);
    const char* text = formatMessage(buf, big, fmt, ap);
    va_end(ap);
    emit(text);
    safeExit(-1);
}

void fatal(const char* fmt, ...) {
    if (atexitFlag) return;
    char buf[kFormatBufSize];
    std::string big;
    va_list ap;
    va_start(ap, fmt);
    const char* text = formatMessage(buf, big, fmt, ap);
    va_end(ap);
    Logger* log = dieErrorLog;
    if (log != nullptr) {
        terminateOpenLine(log);
        log->print("\n");
        printStackTrace(nullptr);
        log->print("\n");
        log->print("%s", text);
        log->print("%s", kSupportLine);
    } else {
        fputs("\n", stderr);
        printStackTrace(stderr);
        fputs("\n", stderr);
        fputs(text, stderr);
        fputs(kSupportLine, stderr);
        fflush(stderr);
    }
    safeExit(-1);
}

void safeAssert(const char* assertion, const char* file, unsigned line, const char* function) {
    printStackTrace(nullptr);
    warn("Thread:  %d\n", Thread::currentNumber());
    const std::string base = baseName(file);
    warn("\nError:  An internal error has occurred in the computation.\n"
         "             Assertion:  %s\n"
         "             Location: '%s'   [%s:%d]\n"
         "%s",
         assertion ? assertion : "", function ? function : "", base.c_str(),
         static_cast<int>(line), kSupportLine);
#ifdef VEL_FUZZ
    fuzzAssertion = assertion ? assertion : "";
#endif
    die("%c", 0);
}

void safeExit(int status) {
    if (atexitFlag) return;
#ifdef VEL_FUZZ
    const char* assertion = fuzzAssertion;
    fuzzAssertion = nullptr;
    throw FuzzExit{status, assertion};
#endif
    atexitFlag = true;
    Thread::_startExit(status);
}

void setDieErrorLog(Logger* log) { dieErrorLog = log; }

void printStackTrace(FILE* out) {
    void* frames[100];
    const int n = backtrace(frames, 100);
    char** symbols = backtrace_symbols(frames, n);
    if (out != nullptr)
        fputs("\nCall Stack:\n", out);
    else
        warn("\nCall Stack:\n");
    // Frame 0 is this routine and the outermost frame is the C runtime: both left out.
    for (int i = 1; symbols != nullptr && i <= n - 2; ++i) {
        const char* line = symbols[i];
        const char* open = strrchr(line, '(');
        const char* plus = strrchr(line, '+');
        std::string name;
        if (open != nullptr && plus != nullptr && plus > open) {
            const std::string mangled(open + 1, plus);
            int status = -1;
            char* demangled = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
            if (status == 0 && demangled != nullptr) {
                name = demangled;
            } else {
                name = mangled + "()";
                if (name.size() > 1023) name.resize(1023);
            }
            free(demangled);
        } else {
            name = line;
        }
        if (out != nullptr)
            fprintf(out, "   %d:  %s\n", n - 1 - i, name.c_str());
        else
            warn("   %d:  %s\n", n - 1 - i, name.c_str());
    }
    free(symbols);
    if (out != nullptr) fflush(out);
}

void ask(FILE* out) {
    if (out == nullptr) out = stdout;
    char line[1000];
    for (;;) {
        fputs("Continue? ", out);
        fflush(out);
        char* s = fgets(line, sizeof line, stdin);
        if (s == nullptr) {
            safeAssert("s != __null", __FILE__, __LINE__, __PRETTY_FUNCTION__);
            return;  // already exiting: continue, as an empty answer would
        }
        // Drop the rest of an over-long line so that the next prompt reads a fresh answer.
        if (strchr(line, '\n') == nullptr) {
            int c;
            while ((c = getchar()) != EOF && c != '\n') {
            }
        }
        if (line[0] == 'n') {
            safeExit(-1);
            continue;
        }
        if (line[0] == 'd') {
            printStackTrace(stdout);
            continue;
        }
        return;
    }
}

namespace {

struct TroubleCount {
    std::atomic<const char*> kind{nullptr};
    std::atomic<uint64_t> count{0};
};
TroubleCount troubleCounts[16];  // kinds are few; one past the last slot shares it

}  // namespace

bool consoleInteractive() { return isatty(STDIN_FILENO) != 0; }

bool consoleTrouble(const char* kind) {
    if (consoleInteractive()) return true;
    const size_t n = sizeof troubleCounts / sizeof troubleCounts[0];
    size_t i = 0;
    for (; i + 1 < n; i++) {
        const char* k = nullptr;
        // A free slot is taken; a taken one (k is then its kind) is compared.
        if (troubleCounts[i].kind.compare_exchange_strong(k, kind) || strcmp(k, kind) == 0) break;
    }
    const char* none = nullptr;
    troubleCounts[i].kind.compare_exchange_strong(none, kind);
    return troubleCounts[i].count.fetch_add(1) == 0;
}

void reportConsoleTrouble(FILE* out) {
    for (TroubleCount& t : troubleCounts) {
        const char* kind = t.kind.load();
        const uint64_t count = t.count.exchange(0);
        if (kind != nullptr && count > 1)
            fprintf(out, "%s:  %llu reports, only the first printed (standard input is not a terminal).\n", kind,
                    (unsigned long long)count);
    }
    fflush(out);
}

// A zero size asks for one byte, so that a null result always means the memory ran out.
void* safeMalloc(size_t size) {
    void* p = malloc(size == 0 ? 1 : size);
    if (p == nullptr) outOfMemory();
    return p;
}

void* safeRealloc(void* block, size_t size) {
    void* p = realloc(block, size == 0 ? 1 : size);
    if (p == nullptr) outOfMemory();
    return p;
}

char* safeStrdup(const char* text) {
    char* p = strdup(text);
    if (p == nullptr) outOfMemory();
    return p;
}

void safeFree(void* block) { free(block); }

FILE* openFile(const std::string& path, const std::string& mode) {
    const bool reads = !mode.empty() && mode[0] == 'r' && mode.find('+') == std::string::npos;
    FILE* f = reads ? fopen64(path.c_str(), mode.c_str()) : FileWrite::open(path, mode.c_str());
    if (f == nullptr)
        FileWrite::failOpen(path, ("Error:  Unable to open file " + path + " in mode '" + mode + "'.\n").c_str(), errno);
    return f;
}

void installExitHandler() {
    if (!Thread::_installHandler()) fatal("Error:  Unable to setup multi-thread environment.");
    Thread::_setMainThread();
}
