#include "launch/EngineLauncher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProjectFixture.h"
#include "TempDir.h"
#include "util/ProcessRunner.h"

namespace {

const char kFileSize[] = "\nError:  The operating system file size limit has been reached for one of the output files.\n"
                         "        The computation is unable to continue generating output.\n";
const char kSegv[] = "\nError:  An internal error (segmentation fault) has occurred in the computation.\n"
                     "        Please report this error to your customer support representative.\n";
const char kAbort[] = "\nError:  An internal error (assertion failure) has occurred in the computation.\n"
                      "        Please report this error to your customer support representative.\n";

std::string other(int status) {
    return "\nError:  An internal error (exit status " + std::to_string(status) +
           ") has occurred in the computation.\n"
           "        Please report this error to your customer support representative.\n";
}

// The tail shown of a progress file holding bytes.
std::string shownTail(const std::string& bytes) {
    TempDir dir;
    const std::string path = dir.write("JovVelmorProgress.txt", bytes);
    const ChildResult r = runInChild([&] { EngineLauncher::displayProgress(path); });
    EXPECT_EQ(r.status, 0);
    return r.out;
}

// A text of exactly n bytes: filler lines of 'x' ending in a newline, then last.
std::string sized(size_t n, const std::string& last) {
    std::string head(n - last.size(), 'x');
    for (size_t i = 49; i < head.size(); i += 50) head[i] = '\n';
    head.back() = '\n';
    return head + last;
}

}  // namespace

TEST(EngineLauncher, EndMessageComparesTheRawWaitStatus) {
    const struct {
        int raw;
        std::string message;
    } cases[] = {
        {0, ""},              // success
        {256, other(256)},    // exit code 1
        {32512, other(32512)},// exit code 127: an engine that could not be executed
        {32768, ""},          // exit code 128
        {65280, ""},          // exit code 255: the engine's own error exit, already reported
        {25, kFileSize},      // SIGXFSZ
        {11, kSegv},          // SIGSEGV
        {6, kAbort},          // SIGABRT
        {139, other(139)},    // SIGSEGV with a core dump
        {134, other(134)},    // SIGABRT with a core dump
        {9, other(9)},        // SIGKILL
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(EngineLauncher::endMessage(c.raw), c.message);
    }
}

TEST(EngineLauncher, ProgressTailOfTheLast199Bytes) {
    // 198 bytes: shown whole, every line tested, so the first line's "Error:" ends it.
    const std::string first = "Error: first\n";
    const std::string rest = "later line\n";
    std::string text198 = first + sized(198 - first.size(), rest);
    ASSERT_EQ(text198.size(), 198u);
    EXPECT_EQ(shownTail(text198), first);

    // 199 bytes: shown whole, but the first line is partial: printed, never tested.
    std::string text199 = first + sized(199 - first.size(), rest);
    ASSERT_EQ(text199.size(), 199u);
    EXPECT_EQ(shownTail(text199), text199);

    // 200 bytes: the first byte is not shown; the partial first line is printed.
    std::string text200 = "E" + text199;
    EXPECT_EQ(shownTail(text200), text199);
}

TEST(EngineLauncher, ProgressTailStopsAtErrorOrSuccessLines) {
    const std::string partial = "Mapping computation succeeded at: earlier\n";
    const std::string body = "line one\nError:  it went wrong\nnot shown\n";
    std::string text = std::string(300, 'y') + partial + body;
    const std::string tail = text.substr(text.size() - 199);
    const std::string shown = shownTail(text);
    // The partial first line holds "computation succeeded" and does not end the display.
    EXPECT_EQ(shown, tail.substr(0, tail.find("not shown")));

    const std::string ok = "x\nAssembly computation succeeded at: now\nafter\n";
    EXPECT_EQ(shownTail(ok), "x\nAssembly computation succeeded at: now\n");
    EXPECT_EQ(shownTail(""), "");
}

TEST(EngineLauncher, UnreadableProgressFileEndsTheProcess) {
    TempDir dir;
    const std::string path = dir.file("missing.txt");
    const ChildResult r = runInChild([&] { EngineLauncher::displayProgress(path); });
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Error:  Unable to open current progress file:  " + path + "\n");
}

TEST(EngineLauncher, ReportEndAppendsToTheProgressFileThenStandardError) {
    TempDir dir;
    const std::string path = dir.write("progress.txt", "started\n");
    const ChildResult r = runInChild([&] {
        EngineLauncher::reportEnd(path, kSegv);
        EngineLauncher::reportEnd(dir.file("no/such/dir.txt"), kAbort);
    });
    EXPECT_EQ(r.err, std::string(kSegv) + kAbort);
    EXPECT_EQ(readFileBytes(path), std::string("started\n") + kSegv);
}

struct SpawnCase {
    const char* what;
    std::vector<std::string> commandLine;
    int exitCode;
};

TEST(EngineLauncher, SpawnRunsTheCommandLineWithoutAShell) {
    const SpawnCase cases[] = {
        {"success", {"true"}, 0},
        {"the command's own status", {"false"}, 1},
        {"status of a child shell", {"sh", "-c", "exit 7"}, 7},
        // A shell would split the blanks, expand $HOME and end the command at ';'.
        {"arguments as they are", {"test", "a b;$HOME", "=", "a b;$HOME"}, 0},
        {"program not found", {"no-such-program-of-velLaunch"}, 127},
    };
    for (const SpawnCase& c : cases) {
        SCOPED_TRACE(c.what);
        const pid_t pid = EngineLauncher::spawn(c.commandLine);
        ASSERT_GT(pid, 0);
        const ProcessStatus st = waitProcess(pid);
        EXPECT_TRUE(st.started && st.exited);
        EXPECT_EQ(st.exitCode, c.exitCode);
    }
    EXPECT_EQ(EngineLauncher::spawn({}), -1);
}
