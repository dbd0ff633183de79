#include "util/ProcessRunner.h"

#include <gtest/gtest.h>

#include <set>

#include "TempDir.h"

namespace {

struct Case {
    std::vector<std::string> args;
    bool ok;
    bool exited;
    int code;
    int signal;
    int raw;
    const char* text;
};

}  // namespace

TEST(ProcessRunner, DecodesHowTheChildEnded) {
    const Case cases[] = {
        {{"sh", "-c", "exit 0"}, true, true, 0, 0, 0, "exit status 0"},
        {{"sh", "-c", "exit 3"}, false, true, 3, 0, 3 << 8, "exit status 3"},
        {{"sh", "-c", "kill -9 $$"}, false, false, -1, 9, 9, "killed by signal 9"},
    };
    for (const Case& c : cases) {
        const ProcessStatus st = runProcess("/bin/sh", c.args);
        EXPECT_TRUE(st.started);
        EXPECT_EQ(st.ok(), c.ok) << c.text;
        EXPECT_EQ(st.exited, c.exited) << c.text;
        if (c.exited) {
            EXPECT_EQ(st.exitCode, c.code) << c.text;
        }
        EXPECT_EQ(st.signal, c.signal) << c.text;
        EXPECT_EQ(st.rawStatus, c.raw) << c.text;
        EXPECT_EQ(st.describe(), c.text);
    }
}

TEST(ProcessRunner, ArgumentsReachTheChildUnchangedWithoutShell) {
    TempDir dir;
    const std::string out = dir.file("out.txt");
    ProcessOptions opts;
    opts.stdoutPath = out;
    opts.stderrPath = out;
    opts.stdinPath = "/dev/null";
    // Quotes, blanks and shell syntax are plain text to printf.
    const ProcessStatus st =
        runProcess("/usr/bin/printf", {"printf", "[%s]\\n", "a b", "$(echo x);rm -rf ~", "'q\""}, opts);
    EXPECT_TRUE(st.ok()) << st.describe();
    EXPECT_EQ(readFileBytes(out), "[a b]\n[$(echo x);rm -rf ~]\n['q\"]\n");
}

TEST(ProcessRunner, MissingProgramAndBadRedirectEndWith127) {
    TempDir dir;
    ProcessStatus st = runProcess(dir.file("nope"), {});
    EXPECT_TRUE(st.started);
    EXPECT_EQ(st.exitCode, 127);
    EXPECT_FALSE(st.ok());

    ProcessOptions opts;
    opts.stdoutPath = dir.file("missing/dir/out");
    st = runProcess("/bin/true", {}, opts);
    EXPECT_EQ(st.exitCode, 127);

    opts = ProcessOptions();
    opts.workDir = dir.file("missing");
    EXPECT_EQ(runProcess("/bin/true", {}, opts).exitCode, 127);
}

TEST(ProcessRunner, SearchPathAndWorkDirAndAppend) {
    TempDir dir;
    ProcessOptions opts;
    opts.searchPath = true;
    opts.workDir = dir.path();
    opts.stdoutPath = dir.file("log");
    dir.write("log", "first\n");
    EXPECT_TRUE(runProcess("sh", {"sh", "-c", "pwd; echo err >&2"}, opts).ok());
    const std::string log = readFileBytes(dir.file("log"));
    EXPECT_EQ(log.substr(0, 6), "first\n");
    EXPECT_NE(log.find("\n"), std::string::npos);
    EXPECT_EQ(log.find("err"), std::string::npos);  // stderr stays the parent's
}

TEST(ProcessRunner, WaitAnyCollectsEveryChild) {
    std::set<pid_t> started;
    for (int i = 0; i < 3; ++i) {
        const pid_t pid = startProcess("/bin/sh", {"sh", "-c", "exit " + std::to_string(i)});
        ASSERT_GT(pid, 0);
        started.insert(pid);
    }
    std::set<int> codes;
    for (int i = 0; i < 3; ++i) {
        pid_t pid = -1;
        const ProcessStatus st = waitAnyProcess(&pid);
        EXPECT_EQ(started.count(pid), 1u);
        codes.insert(st.exitCode);
    }
    EXPECT_EQ(codes, (std::set<int>{0, 1, 2}));
    pid_t none = 0;
    EXPECT_FALSE(waitAnyProcess(&none).started);
    EXPECT_EQ(none, -1);
}
