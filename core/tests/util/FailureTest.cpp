/*
 * Checks how the process reports trouble and ends: the messages, the exit status and what still
 * works during shutdown, and also the prompt, the allocation helpers and the stack listing. Cases
 * that end the process run in a child, where the status is compared and the standard error text is
 * matched against a pattern. In those blocks installExitHandler() comes first, before other exit
 * handlers are registered. Input for ask() has to be put in place before it by feedStdin().
 */
#include "util/Failure.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "util/Logger.h"
#include "TempDir.h"

namespace {

const char* const kSupport =
    "        Please report this error to your customer support representative.\n";

// Runs in the death-test child: standard input comes from a file holding `text`.
void feedStdin(const std::string& text) {
    // The directory is static so that it is still there when standard input is read after this
    // function returns. The abort below ends the child by a signal, so a failed setup cannot match
    // an expected exit status.
    static TempDir dir("failuretest");
    const std::string path = dir.write("stdin.txt", text);
    if (freopen(path.c_str(), "r", stdin) == nullptr) abort();
}

class FailureDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(FailureDeathTest, DieEndsWithStatus255AfterItsMessage) {
    EXPECT_EXIT(
        {
            installExitHandler();
            die("Error:  Bad value %d in %s.\n", 7, "x.sff");
        },
        ::testing::ExitedWithCode(255), "^Error:  Bad value 7 in x.sff.\n$");
}

TEST_F(FailureDeathTest, SafeExitEndsWithItsStatus) {
    EXPECT_EXIT(
        {
            installExitHandler();
            safeExit(0);
            fprintf(stderr, "returned\n");
        },
        ::testing::ExitedWithCode(0), "^$");
}

// During the shutdown of the first exit, later exits and errors do nothing: the first status
// stands, die and fatal print nothing and return, warn still prints.
void lateFailures() {
    safeExit(9);
    die("late die\n");
    fatal("late fatal\n");
    warn("warned\n");
}

// Handlers registered with atexit run while the exit is under way, so the calls in lateFailures
// come as second exits. Status 3 must survive both the 9 and the 255 that die would give.
TEST_F(FailureDeathTest, SecondExitDoesNothing) {
    EXPECT_EXIT(
        {
            installExitHandler();
            atexit(lateFailures);
            safeExit(3);
        },
        ::testing::ExitedWithCode(3), "^warned\n$");
}

TEST_F(FailureDeathTest, FatalPrintsStackMessageAndSupportLine) {
    EXPECT_EXIT(
        {
            installExitHandler();
            fatal("Error:  Locking failure in ThreadMutex.\n");
        },
        ::testing::ExitedWithCode(255),
        "^\n\nCall Stack:\n(   [0-9]+:  [^\n]*\n)+\nError:  Locking failure in ThreadMutex.\n"
        "        Please report this error to your customer support representative.\n$");
}

struct AssertCase {
    const char* file;
    const char* shown;  // base name in the location line
};

class SafeAssertDeathTest : public FailureDeathTest,
                            public ::testing::WithParamInterface<AssertCase> {};

TEST_P(SafeAssertDeathTest, PrintsInternalErrorBlock) {
    const AssertCase c = GetParam();
    const std::string block =
        "Thread:  0\n\nError:  An internal error has occurred in the computation.\n"
        "             Assertion:  n > 0\n"
        "             Location: 'void writeuint8\\(FILE\\*, uint64_t\\)'   \\[" +
        std::string(c.shown) + ":595\\]\n" + kSupport + "$";
    EXPECT_EXIT(
        {
            installExitHandler();
            safeAssert("n > 0", c.file, 595, "void writeuint8(FILE*, uint64_t)");
        },
        ::testing::ExitedWithCode(255), "^\nCall Stack:\n(   [0-9]+:  [^\n]*\n)+" + block);
}

// The location shows the last part of the path. Trailing slashes are skipped first, so core/src//
// gives src rather than nothing.
INSTANTIATE_TEST_SUITE_P(Paths, SafeAssertDeathTest,
                         ::testing::Values(AssertCase{"/src/vel/core/src/BinaryIO.cpp", "BinaryIO.cpp"},
                                           AssertCase{"core/src//", "src"},
                                           AssertCase{"BinaryIO.cpp", "BinaryIO.cpp"}));

TEST_F(FailureDeathTest, SafeAssertMacroReportsOnlyFalseExpressions) {
    int n = 1;
    SAFE_ASSERT(n > 0);  // true: nothing happens
    EXPECT_EXIT(
        {
            installExitHandler();
            SAFE_ASSERT(n > 1);
        },
        ::testing::ExitedWithCode(255),
        "Assertion:  n > 1\n             Location: '[^']*TestBody\\(\\)'   \\[FailureTest.cpp:[0-9]+\\]");
}

// Standard error may hold the two prompts and nothing else, so the stack is expected elsewhere.
// Only a return from ask leads to status 5.
TEST_F(FailureDeathTest, AskPromptsAgainAfterStackAndReturnsOnOtherAnswer) {
    EXPECT_EXIT(
        {
            installExitHandler();
            feedStdin("d\n\nn\n");  // stack, then an empty line continues; 'n' is never read
            ask(stderr);
            exit(5);
        },
        ::testing::ExitedWithCode(5), "^Continue\\? Continue\\? $");
}

TEST_F(FailureDeathTest, AskNoEndsTheProcess) {
    EXPECT_EXIT(
        {
            installExitHandler();
            feedStdin("no\n");
            ask(stderr);
        },
        ::testing::ExitedWithCode(255), "^Continue\\? $");
}

// A run with no input left must end and not prompt forever. __null is what NULL becomes in the
// printed expression with GCC.
TEST_F(FailureDeathTest, AskAtEndOfInputIsAnInternalError) {
    EXPECT_EXIT(
        {
            installExitHandler();
            feedStdin("");
            ask(stderr);
        },
        ::testing::ExitedWithCode(255), "^Continue\\? \nCall Stack:\n.*Assertion:  s != __null\n");
}

void askWhileExiting() {
    feedStdin("n\n");
    ask(stderr);  // 'n' cannot exit again: prompts again, then end of input returns
    fprintf(stderr, "ask returned\n");
}

// The n asks for an exit, which is ignored during shutdown, so the prompt comes again. At the end
// of input the assertion is printed, but its exit is ignored too and ask returns. The status stays
// 0.
TEST_F(FailureDeathTest, AskWhileExitingNeverHangs) {
    EXPECT_EXIT(
        {
            installExitHandler();
            atexit(askWhileExiting);
            safeExit(0);
        },
        ::testing::ExitedWithCode(0),
        "^Continue\\? Continue\\? \nCall Stack:\n.*Assertion:  s != __null\n.*ask returned\n$");
}

// Without a terminal on standard input a report that comes with a console is printed once per
// kind and counted; the count comes once, and the counts start again after it.
TEST_F(FailureDeathTest, ConsoleTroubleWithoutTerminalIsCountedOncePerKind) {
    // consoleTrouble answers true for the first report of a kind, so Split, Split, Other, Split
    // give 1010. Other came only once and gets no line in the count. The second
    // reportConsoleTrouble prints nothing, and the next Split problem is a first one again.
    EXPECT_EXIT(
        {
            installExitHandler();
            feedStdin("");
            std::string shown;
            for (const char* kind : {"Split problem", "Split problem", "Other", "Split problem"})
                shown += consoleTrouble(kind) ? "1" : "0";
            fprintf(stderr, "%s %d\n", shown.c_str(), consoleInteractive() ? 1 : 0);
            reportConsoleTrouble(stderr);
            reportConsoleTrouble(stderr);
            fprintf(stderr, "%d\n", consoleTrouble("Split problem") ? 1 : 0);
            exit(0);
        },
        ::testing::ExitedWithCode(0),
        "^1010 0\nSplit problem:  3 reports, only the first printed \\(standard input is not a terminal\\)\\.\n1\n$");
}

TEST_F(FailureDeathTest, OpenFileFailureDies) {
    EXPECT_EXIT(
        {
            installExitHandler();
            openFile("/nonexistent-dir/f.txt", "r");
        },
        ::testing::ExitedWithCode(255),
        "^Error:  Unable to open file /nonexistent-dir/f.txt in mode 'r'.\n"
        "        /nonexistent-dir/f.txt:  No such file or directory\n$");
}

#if !defined(__SANITIZE_ADDRESS__)
// The size is half the range of size_t; volatile keeps the compiler from judging the constant.
// AddressSanitizer builds leave the case out, since its allocator answers such a size with its own
// report.
TEST_F(FailureDeathTest, AllocationFailureDies) {
    EXPECT_EXIT(
        {
            installExitHandler();
            volatile size_t huge = ~size_t(0) / 2;
            safeMalloc(huge);
        },
        ::testing::ExitedWithCode(255),
        "^Error:  The computation ran out of memory and is unable to continue.\n$");
}
#endif

TEST(Failure, AllocationRoutines) {
    char* s = safeStrdup("abc");
    EXPECT_STREQ(s, "abc");
    s = static_cast<char*>(safeRealloc(s, 5000));
    EXPECT_STREQ(s, "abc");
    safeFree(s);
    // malloc may return null for a size of zero, which a plain null check would take for a lack of
    // memory.
    void* p = safeMalloc(0);  // a zero size still yields a block
    EXPECT_NE(p, nullptr);
    safeFree(p);
    TempDir dir;
    FILE* f = openFile(dir.write("a.txt", "x"), "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(fgetc(f), 'x');
    fclose(f);
}

// Messages longer than the 20000-byte format buffer are printed whole.
TEST(Failure, WarnPrintsLongMessagesWhole) {
    // With the two brackets the outputs are 20001 to 70002 characters long, all beyond the buffer,
    // and the final > shows that the tail is not cut.
    for (size_t len : {size_t(19999), size_t(20000), size_t(20001), size_t(70000)}) {
        SCOPED_TRACE(len);
        const std::string text(len, 'w');
        ::testing::internal::CaptureStderr();
        warn("<%s>", text.c_str());
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "<" + text + ">");
    }
}

TEST(Failure, WarnThroughDieErrorLogEndsAnOpenLineFirst) {
    TempDir dir;
    const std::string path = dir.file("log.txt");
    {
        Logger log(path, 0, "w");
        // The log is registered by pointer, so it must be taken out again before the Logger goes
        // out of scope. The first warning finds an unfinished line and ends it with a newline; the
        // second starts on a fresh one and adds none.
        setDieErrorLog(&log);
        log.print("progress 10%%");
        warn("Warning:  first.\n");
        warn("Warning:  second.\n");
        setDieErrorLog(nullptr);
    }
    EXPECT_EQ(readFileBytes(path), "progress 10%\nWarning:  first.\nWarning:  second.\n");
}

TEST(Failure, PrintStackTraceNumbersFramesDownToOne) {
    TempDir dir;
    const std::string path = dir.file("stack.txt");
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    printStackTrace(f);
    fclose(f);
    const std::string text = readFileBytes(path);
    ASSERT_EQ(text.rfind("\nCall Stack:\n", 0), 0u) << text;
    // Lines "   k:  name" with k falling by one down to 1.
    size_t pos = 13;
    // -1 lets the first line carry whatever number the stack depth gives; from then on each must
    // be one lower. The scan starts at 13, the length of the heading with its two newlines.
    int expected = -1;
    int lines = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(pos, end - pos);
        ASSERT_EQ(line.rfind("   ", 0), 0u) << line;
        int k = atoi(line.c_str() + 3);
        if (expected >= 0) {
            EXPECT_EQ(k, expected) << line;
        }
        expected = k - 1;
        ++lines;
        pos = end + 1;
    }
    EXPECT_GT(lines, 2);
    // expected is one below the last number seen, so 0 means that the last frame was numbered 1.
    EXPECT_EQ(expected, 0);
}

}  // namespace
