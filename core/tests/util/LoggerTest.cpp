/*
 * Drives Logger against real files, string streams and captured standard output, and compares the
 * text that its targets receive. A Logger holds a list of targets: handles and streams given by
 * the caller, files it opens by path, and audit logs. print formats a text once for the list,
 * while log reaches the audit logs alone. The verbose level and the buffer size are static, so a
 * test that changes one must put it back for later tests. Files are read after the Logger's scope
 * or a reset has closed them, so that buffered text is on disk.
 */
#include "util/Logger.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <sstream>
#include <string>

#include "TempDir.h"

namespace {

// Both time patterns assume a locale in which %X gives hh:mm:ss, such as the C locale.
const std::string kTime = "[A-Z][a-z]{2} [0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}";       // "%b %d %X"
const std::string kAuditTime = "[0-9]{2}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}";  // "%x %X"

// The whole text must match, so stray output before or after the pattern fails the check. The
// matcher is internal to GoogleTest and may change with it.
bool matches(const std::string& s, const std::string& re) {
    return testing::internal::RE::FullMatch(s, testing::internal::RE(re));
}

/// Sets the verbose level for one scope.
struct Verbose {
    // The level is shared by every Logger in the process. The destructor sets 0 and not the former
    // level, so the end of a nested scope would also switch off the outer one.
    explicit Verbose(int level) { Logger::verboseLevel = level; }
    ~Verbose() { Logger::verboseLevel = 0; }
};

// Only one capture of standard output can be active at a time, so f must not start another. A
// result of f has to leave through a captured reference.
std::string captureStdout(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

TEST(Logger, TargetsAreWrittenInOrder) {
    // A file target and a stream target append to one file: the verbose time prefix shows
    // which target wrote first.
    TempDir dir;
    std::string path = dir.file("both.log");
    // Append mode on both handles puts each write at the current end of the file, so neither
    // target overwrites the other's text.
    FILE* f = fopen(path.c_str(), "a");
    std::filebuf fb;
    fb.open(path, std::ios_base::out | std::ios_base::app);
    std::ostream os(&fb);
    Verbose v(1);
    {
        Logger lg(f);
        lg.add(&os);
        EXPECT_TRUE(lg.print("line %d\n", 1));
    }
    fclose(f);
    fb.close();
    EXPECT_TRUE(matches(readFileBytes(path), kTime + " line 1\nline 1\n")) << readFileBytes(path);
}

TEST(Logger, VerboseFileTargetsGetTimePrefix) {
    TempDir dir;
    struct Case {
        const char* text;
        std::string verbose;  // pattern with verbose output; without it the text is written unchanged
    };
    // The prefix goes in once per text: after a leading carriage return, and not at all before a
    // leading newline. The progress row expects three spaces before the arrow, one from the prefix
    // and two from the text itself.
    const Case cases[] = {
        {"abc\n", kTime + " abc\n"},
        {"\n", "\n"},
        {"\nabc\n", "\nabc\n"},
        {"\r  -> 5 of 10...", "\r" + kTime + "   -> 5 of 10\\.\\.\\."},
        {"two\nlines\n", kTime + " two\nlines\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::ostringstream stream;
        {
            Verbose v(1);
            // The cases share one path, which works because a file target opened without a mode
            // starts the file anew.
            Logger lg(dir.file("v.log"), 0);
            lg.add(&stream);
            lg.print("%s", c.text);
        }
        EXPECT_TRUE(matches(readFileBytes(dir.file("v.log")), c.verbose)) << readFileBytes(dir.file("v.log"));
        EXPECT_EQ(stream.str(), c.text);  // stream targets never get the prefix
        {
            Logger lg(dir.file("q.log"), 0);
            // The Verbose scope has ended, so the level is 0 and the text must arrive without a
            // prefix.
            lg.print("%s", c.text);
        }
        EXPECT_EQ(readFileBytes(dir.file("q.log")), c.text);
    }
}

TEST(Logger, AuditTargets) {
    TempDir dir;
    std::string audit = dir.file(".AuditLog"), plain = dir.file("plain.log");
    {
        Logger lg;
        ASSERT_TRUE(lg.addAuditLog(audit));
        ASSERT_TRUE(lg.add(plain, 0));
        EXPECT_TRUE(lg.print("started\n"));
        // Progress text that begins with a carriage return reaches the plain file but is kept out
        // of the audit log.
        lg.print("\r  -> 1 of 2...");
        EXPECT_EQ(lg.log("audit only %s\n", "x"), true);
    }
    {
        Logger again;
        again.addAuditLog(audit);  // appends
        again.log("second run\n");
    }
    // Each audit entry is a time line followed by its text. Three entries are expected from four
    // calls, as the progress text is missing.
    EXPECT_TRUE(matches(readFileBytes(audit), kAuditTime + "\nstarted\n" + kAuditTime + "\naudit only x\n" +
                                                 kAuditTime + "\nsecond run\n"))
        << readFileBytes(audit);
    EXPECT_EQ(readFileBytes(plain), "started\n\r  -> 1 of 2...");
}

TEST(Logger, LastLineTerminatedAndResults) {
    Logger none;
    EXPECT_TRUE(none.print("partial"));
    EXPECT_TRUE(none.lastLineTerminated);  // nothing formatted without targets

    std::ostringstream s;
    Logger lg(&s);
    EXPECT_TRUE(lg.print("partial"));
    EXPECT_FALSE(lg.lastLineTerminated);
    EXPECT_TRUE(lg.print("done\n"));
    EXPECT_TRUE(lg.lastLineTerminated);
    EXPECT_FALSE(lg.print("%s", ""));  // empty text: nothing written
    // The empty text resets the flag as well, although the stream itself still ends with a
    // newline.
    EXPECT_FALSE(lg.lastLineTerminated);
    EXPECT_EQ(s.str(), "partialdone\n");
}

TEST(Logger, LongTextsAreNeverCut) {
    TempDir dir;
    // Three times the buffer size, so the formatted text cannot fit into the buffer, neither in
    // the member print nor in the static one.
    const std::string big(3 * Logger::getBufferSize(), 'L');
    std::ostringstream s, st;
    {
        Logger lg(dir.file("big.log"), 0);
        lg.add(&s);
        EXPECT_TRUE(lg.print("<%s>\n", big.c_str()));
        EXPECT_TRUE(Logger::print(&st, "%s|%s", big.c_str(), "end"));
    }
    EXPECT_EQ(readFileBytes(dir.file("big.log")), "<" + big + ">\n");
    EXPECT_EQ(s.str(), "<" + big + ">\n");
    EXPECT_EQ(st.str(), big + "|end");
}

TEST(Logger, GetFP) {
    TempDir dir;
    Logger lg;
    lg.addAuditLog(dir.file("audit"));
    FILE* f = fopen(dir.file("f").c_str(), "w");
    lg.add(f);
    // The audit log was added first, yet getFP passes over it and returns the plain handle.
    EXPECT_EQ(lg.getFP(), f);
    // Drops the handle from the list before the caller closes it, so lg is not left holding a
    // closed file.
    lg.reset();
    fclose(f);

    std::ostringstream s;
    Logger streams(&s);
    EXPECT_EQ(streams.getFP(), nullptr);
    EXPECT_EQ(Logger((FILE*)nullptr).targets.size(), 0u);
    // A stream already in a bad state is refused like a null handle, leaving no targets.
    s.setstate(std::ios_base::badbit);
    EXPECT_EQ(Logger(&s).targets.size(), 0u);
}

TEST(Logger, ModesAndBufferSize) {
    EXPECT_EQ(WM("w"), 1);
    EXPECT_EQ(WM("append"), 2);
    EXPECT_EQ(WM("r"), -1);
    EXPECT_EQ(WM(""), -1);
    EXPECT_TRUE(Logger::setBufferSize(100000));
    EXPECT_EQ(Logger::getBufferSize(), 100000);
    // The size outlives this test; MisuseMessages later expects to find 50000.
    EXPECT_TRUE(Logger::setBufferSize(50000));
}

TEST(Logger, CloseAndReset) {
    TempDir dir;
    FILE* given = fopen(dir.file("given").c_str(), "w");
    // Kept as a number because the FILE pointer must not be used once closeAll has closed it,
    // while fcntl can still ask whether the descriptor is open.
    int givenFd = fileno(given);
    Logger lg(given);
    ASSERT_TRUE(lg.add(dir.file("owned.log"), 0, "w"));
    ASSERT_TRUE(lg.add(dir.file("owned.stream"), 1, "w"));
    lg.print("x\n");
    // reset closes the two files the Logger opened by path, which puts their text on disk, but not
    // the handle it was given.
    lg.reset();
    EXPECT_TRUE(lg.targets.empty());
    EXPECT_NE(fcntl(givenFd, F_GETFD), -1);  // the caller's handle stays open
    EXPECT_EQ(readFileBytes(dir.file("owned.log")), "x\n");
    EXPECT_EQ(readFileBytes(dir.file("owned.stream")), "x\n");

    lg.add(given);
    // Unlike reset, closeAll also closes the caller's handle, so no fclose may follow here.
    lg.closeAll();
    EXPECT_EQ(fcntl(givenFd, F_GETFD), -1);  // closeAll closed it
    EXPECT_EQ(lg.targets.size(), 1u);        // still listed ...
    EXPECT_FALSE(lg.print("late\n"));         // ... but never written again
    lg.reset();

    // Type 1 with mode "a" appends.
    { Logger app(dir.file("owned.stream"), 1, "a"); app.print("y\n"); }
    EXPECT_EQ(readFileBytes(dir.file("owned.stream")), "x\ny\n");
}

TEST(Logger, StaticPrintAndRedirect) {
    TempDir dir;
    std::string p = dir.file("fprint");
    EXPECT_TRUE(Logger::fprint(p.c_str(), "w", "%d-", 1));
    // Each call opens and closes the file itself, so mode "a" continues after the "1-" of the
    // first call.
    EXPECT_TRUE(Logger::fprint(p.c_str(), "a", "%d\n", 2));
    EXPECT_EQ(readFileBytes(p), "1-2\n");
    EXPECT_FALSE(Logger::print((FILE*)nullptr, "x"));
    EXPECT_FALSE(Logger::print((std::ostream*)nullptr, "x"));

    std::ostringstream s;
    // The pair holds the new file stream, which the caller must delete, and the buffer that s used
    // before.
    auto moved = Logger::redirect(&s, dir.file("redirected").c_str());
    ASSERT_FALSE(moved.first->fail());
    s << "into file";
    // The old buffer has to go back before the delete, or s would keep pointing into a destroyed
    // stream. The delete then flushes the file for the check below.
    Logger::redirect(&s, moved.second);
    delete moved.first;
    s << "back";
    EXPECT_EQ(readFileBytes(dir.file("redirected")), "into file");
    EXPECT_EQ(s.str(), "back");
}

TEST(Logger, MisuseMessages) {
    TempDir dir;
    // Its parent directories are never created, so every attempt to open this path fails.
    const std::string missing = dir.file("no/such/dir");
    struct Case {
        const char* what;
        std::function<bool()> call;
        std::string out;
    };
    const Case cases[] = {
        {"null file", [] { Logger l; return l.add((FILE*)nullptr); }, "\n*** Logger: Invalid file handle.\n"},
        {"null stream", [] { Logger l; return l.add((std::ostream*)nullptr); }, "\nInvalid stream handle.\n"},
        {"unknown type", [&] { Logger l; return l.add(dir.file("t"), 5); },
         "\n*** Logger: Unknown log output type (neither file, nor stream)\n"},
        {"bad mode", [&] { Logger l; return l.add(dir.file("m"), 0, "r"); },
         "\n*** Logger: Invalid write mode (neither write, nor append).\n"},
        {"file", [&] { Logger l; return l.add(missing, 0, "w"); },
         "\n*** Logger: Cannot open file " + missing + " in \"w\" mode.\n"},
        {"stream", [&] { Logger l; return l.add(missing, 1, "a"); },
         "\n*** Logger: Cannot open stream " + missing + " in \"a\" mode.\n"},
        {"audit", [&] { Logger l; return l.addAuditLog(missing); },
         "\n*** Logger: Cannot open audit log file " + missing + ".\n"},
        {"size 0", [] { return Logger::setBufferSize(0); }, "\n*** Logger: Invalid buffer size value 0.\n"},
        {"size -5", [] { return Logger::setBufferSize(-5); }, "\n*** Logger: Invalid buffer size value -5.\n"},
        {"fprint mode", [&] { return Logger::fprint(dir.file("r").c_str(), "r", "x"); },
         "\n*** Logger: Allowed print modes are 'a' (append) and 'w' (write).'\n"},
        {"fprint open", [&] { return Logger::fprint(missing.c_str(), "a", "x"); },
         "\n*** Logger: Cannot open file " + missing + " in 'append mode.'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as true, so it ends up false only if the call really ran and reported failure.
        bool ok = true;
        EXPECT_EQ(captureStdout([&] { ok = c.call(); }), c.out);
        EXPECT_FALSE(ok);
    }
    // The refused sizes 0 and -5 must leave the size in force unchanged.
    EXPECT_EQ(Logger::getBufferSize(), 50000);
    EXPECT_FALSE(std::ifstream(dir.file("m")).is_open());  // a refused target creates no file
    EXPECT_FALSE(std::ifstream(dir.file("r")).is_open());

    // The constructors report like add and leave the Logger without targets.
    std::string out = captureStdout([&] { EXPECT_TRUE(Logger(missing, 0).targets.empty()); });
    // No mode was passed, so the message also shows that the constructor falls back to "w".
    EXPECT_EQ(out, "\n*** Logger: Cannot open file " + missing + " in \"w\" mode.\n");
}

}  // namespace
