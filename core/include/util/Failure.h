#pragma once

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <string>

class Logger;

/// The failure channel (warnings, fatal errors, internal errors) and the coordinated exit.
///
/// Messages go to the die-error Logger when one is set, else to the standard error stream.
/// `die`, `fatal`, `safeAssert` and `safeExit` do not return while the process is running;
/// once it is exiting (`atexitFlag` set) they return at once, so code after them must cope.

/// Set by the first `safeExit`, never cleared. Readable from any thread without a lock.
extern std::atomic<bool> atexitFlag;

/// Prints a printf-style message; always returns.
void warn(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

/// Prints the message, then `safeExit(-1)` (status 255). Returns only while exiting.
void die(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

/// Prints the call stack, the message and the support line, then `safeExit(-1)`.
void fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

/// Reports a failed internal check (call stack, thread number, internal-error block), then dies.
void safeAssert(const char* assertion, const char* file, unsigned line, const char* function);

/// Calls safeAssert with the expression text and its location only when `expr` is false.
#define SAFE_ASSERT(expr) \
    ((expr) ? static_cast<void>(0) : safeAssert(#expr, __FILE__, __LINE__, __PRETTY_FUNCTION__))

/// The same, reporting the given text in place of the expression (a check's own wording).
#define SAFE_ASSERT_TEXT(expr, text) \
    ((expr) ? static_cast<void>(0) : safeAssert(text, __FILE__, __LINE__, __PRETTY_FUNCTION__))

/// Stops every thread of the process and ends it with `status` (the first call's status wins).
/// Later calls return at once.
void safeExit(int status);

#ifdef VEL_FUZZ
/// Fuzz builds only: instead of ending the process, `safeExit` throws this, so that a fuzz
/// target can tell a reported error from a crash and go on with the next input.
/// `assertion` is the failed check's text when the exit came from `safeAssert`, else null.
struct FuzzExit {
    int status;
    const char* assertion;
};
#endif

/// Chooses where warn/die/fatal/safeAssert print; null means the standard error stream.
void setDieErrorLog(Logger* log);

/// Prints the calling thread's call stack to `out`, or through `warn` when `out` is null.
void printStackTrace(FILE* out);

/// Interactive stop point: "Continue? " on `out`; 'n' exits, 'd' prints the stack, else returns.
/// End of input is an internal error (or a plain return once the process is exiting).
void ask(FILE* out);

/// Whether a debug console may ask: standard input is a terminal.
bool consoleInteractive();
/// Counts a trouble report of the given kind (a string literal) that comes with a debug console;
/// returns whether to print it. With a terminal on standard input every report is printed;
/// otherwise only the first of its kind, the rest are counted for `reportConsoleTrouble`.
/// Any thread.
bool consoleTrouble(const char* kind);
/// Prints one line for each kind counted more than once since the last call, then clears the
/// counts.
void reportConsoleTrouble(FILE* out);

void* safeMalloc(size_t size);
void* safeRealloc(void* block, size_t size);
char* safeStrdup(const char* text);
void safeFree(void* block);

/// fopen (large-file capable); dies with "Error:  Unable to open file ..." on failure.
FILE* openFile(const std::string& path, const std::string& mode);

/// The first step of every main: installs the SIGUSR2 handler of the coordinated exit and
/// records the calling thread as the main thread (thread number 0).
void installExitHandler();
