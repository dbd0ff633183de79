// The engine ended at every step of a state commit, at random moments of an incremental run,
// on a full file system and while another command holds the project lock: a plain rerun always
// reaches the state of a run that was never stopped.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "VelmorRuns.h"

namespace {

using namespace velmorruns;

std::string killAt(long step) { return "VEL_TEST_STATE_KILL=" + std::to_string(step); }

/// The last line of the progress file.
std::string lastLine(const SmallProject& p) {
    std::string text = p.progress();
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::string line = text.substr(text.rfind('\n') + 1);
    const size_t at = line.find(kFinished);  // without the time of a success line
    if (at != std::string::npos) line.resize(at + strlen(kFinished));
    return line;
}

/// For every step of the state commits of a run (set up by prepare on a fresh project), a run
/// killed there and then started again ends as the run that was never stopped. A rerun that
/// found the run's state committed goes on from it: it ends as a second run after the whole one
/// (an assembly then stops at a later phase).
void killAtEveryStep(bool mapping, const std::function<void(SmallProject&)>& prepare) {
    SmallProject straight(mapping);
    prepare(straight);
    std::map<std::string, std::map<std::string, std::string>> wants;  // by the last line
    for (int run = 0; run < 2; ++run) {
        const ChildResult whole = velmor(straight);
        ASSERT_EQ(whole.status, 0) << whole.err;
        wants.emplace(lastLine(straight), outcome(straight));
    }
    ASSERT_FALSE(wants.begin()->second.at("JovPairAlign.txt").empty());

    long step = 1;
    for (;; ++step) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        SmallProject p(mapping);
        prepare(p);
        const ChildResult killed = velmor(p, {killAt(step)});
        if (killed.status != -SIGKILL) {
            // Past the last step: the run went through.
            EXPECT_EQ(killed.status, 0) << killed.err;
            break;
        }
        const ChildResult again = velmor(p);
        ASSERT_EQ(again.status, 0) << again.err << p.progress();
        const auto want = wants.find(lastLine(p));
        ASSERT_NE(want, wants.end()) << p.progress();
        EXPECT_EQ(p.progress().find("Warning:"), std::string::npos) << p.progress();
        expectSame(want->second, outcome(p));
        EXPECT_TRUE(leftovers(p).empty()) << leftovers(p).front();
    }
    // Every checkpoint has at least its seven files, a journal and their renames.
    EXPECT_GT(step, 17);
    ::testing::Test::RecordProperty("steps", int(step - 1));
}

TEST(VelmorCrash, MappingRunKilledAtEveryStepOfBothCheckpoints) {
    killAtEveryStep(true, [](SmallProject&) {});
}

TEST(VelmorCrash, AssemblyRunKilledAtEveryStepOfItsCheckpoint) {
    killAtEveryStep(false, [](SmallProject&) {});
}

TEST(VelmorCrash, ReadFileRemovalKilledAtEveryStep) {
    killAtEveryStep(
        true,
        [](SmallProject& p) {
            p.addExtraReads(77);
            const ChildResult first = velmor(p);
            ASSERT_EQ(first.status, 0) << first.err;
            p.markForRemoval("extra.sff");
        });
}

// An incremental run (a file added to a project with results) killed at moments spread over
// its import, alignment and checkpoints: the appended outputs hold each line once.
TEST(VelmorCrash, IncrementalRunKilledAtAnyMomentAppendsEachLineOnce) {
    auto prepare = [](SmallProject& p) {
        const ChildResult first = velmor(p);
        ASSERT_EQ(first.status, 0) << first.err;
        p.addExtraReads(91);
    };
    SmallProject straight(true);
    prepare(straight);
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_EQ(velmor(straight).status, 0);
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    const int runMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
    const std::map<std::string, std::string> want = outcome(straight);
    ASSERT_NE(want.at("JovTrimStatus.txt"), "");

    // Kills at a step of the commits, then at times spread over the run.
    std::vector<std::pair<long, int>> kills;  // (step, delay ms)
    for (long step : {1, 9, 10, 14, 19, 27}) kills.emplace_back(step, -1);
    for (int i = 0; i < 8; ++i) kills.emplace_back(0, runMs * i / 8);
    for (const auto& k : kills) {
        SCOPED_TRACE("step " + std::to_string(k.first) + ", delay " + std::to_string(k.second));
        SmallProject p(true);
        prepare(p);
        if (k.first > 0) {
            velmor(p, {killAt(k.first)});
        } else {
            std::vector<std::string> args = kArgs;
            args.push_back(p.fx.dir());
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                std::vector<char*> argv{const_cast<char*>(kVelmor.c_str())};
                for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
                argv.push_back(nullptr);
                const int null = open("/dev/null", O_RDWR);
                dup2(null, 0);
                dup2(null, 1);
                dup2(null, 2);
                execv(kVelmor.c_str(), argv.data());
                _exit(127);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(k.second));
            kill(pid, SIGKILL);
            int status = 0;
            waitpid(pid, &status, 0);
        }
        const ChildResult again = velmor(p);
        ASSERT_EQ(again.status, 0) << again.err;
        const std::map<std::string, std::string> got = outcome(p);
        EXPECT_TRUE(got.at("JovTrimStatus.txt") == want.at("JovTrimStatus.txt"));
        EXPECT_TRUE(got.at("JovPairAlign.txt") == want.at("JovPairAlign.txt"));
        EXPECT_TRUE(got.at(".SeqFileMetadata") == want.at(".SeqFileMetadata"));
        EXPECT_TRUE(got.at(".StatsMetadata") == want.at(".StatsMetadata"));
        EXPECT_TRUE(leftovers(p).empty());
    }
}

// A file-size limit stops a write: the run ends naming the file, the state stays as the last
// checkpoint left it, and a rerun without the limit ends as a run that never met it.
TEST(VelmorCrash, AWriteOverTheFileSizeLimitNamesTheFileAndKeepsTheState) {
    SmallProject straight(true);
    ASSERT_EQ(velmor(straight).status, 0);
    const std::map<std::string, std::string> want = outcome(straight);
    const size_t pairAlign = want.at("JovPairAlign.txt").size();
    ASSERT_GT(pairAlign, 8192u);
    // The largest state file; every other file the run writes is smaller.
    std::string largest;
    for (const char* f : {".SeqFileMetadata", ".SeqCacheMetadata", ".PairMetadata", ".ChordMatrixMetadata",
                          ".StatsMetadata"})
        if (largest.empty() || want.at(f).size() > want.at(largest).size()) largest = f;
    const size_t stateSize = want.at(largest).size();
    ASSERT_GT(stateSize, want.at("JovTrimStatus.txt").size());

    // Limits below the pair alignment table, and below the largest state file only (with the
    // table off).
    struct Case {
        const char* what;
        rlim_t limit;
        bool table;
        std::string file;
    };
    const Case cases[] = {
        {"pair alignment table", rlim_t(pairAlign / 2 / 512 * 512), true, "JovPairAlign.txt"},
        {"state file", rlim_t(stateSize - 1), false, largest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SmallProject p(true);
        const std::map<std::string, std::string> before = outcome(p);
        std::vector<std::string> args{"-cpu", "1", "-quiet"};
        args.push_back(c.table ? "-pairt" : "-nop");
        args.push_back(p.fx.dir());
        const ChildResult limited = runInChild(
            [&] {
                struct rlimit lim = {c.limit, c.limit};
                setrlimit(RLIMIT_FSIZE, &lim);
                std::vector<char*> argv{const_cast<char*>(kVelmor.c_str())};
                for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
                argv.push_back(nullptr);
                execv(kVelmor.c_str(), argv.data());
                _exit(127);
            },
            120000);
        EXPECT_EQ(limited.status, 255);
        const std::string progress = p.progress();
        // An output names the file on the error line, a state file on the line after the state
        // writer's message.
        const std::string message = (c.table ? "Error:  Unable to write file " : "        ") + p.fx.typeFile(c.file) +
                                    ":  File too large\n";
        EXPECT_NE(progress.find(message), std::string::npos) << progress;
        const std::map<std::string, std::string> kept = outcome(p);
        for (const char* state : {".SeqFileMetadata", ".SeqCacheMetadata", ".ChordMatrixMetadata", ".StatsMetadata"})
            EXPECT_EQ(kept.at(state), before.at(state)) << state;

        if (!c.table) continue;
        const ChildResult again = velmor(p);
        ASSERT_EQ(again.status, 0) << again.err;
        expectSame(want, outcome(p));
        EXPECT_TRUE(leftovers(p).empty());
    }
}

// Another command holds the project lock: the engine waits for it; when it is not given back the
// engine ends with the lock message before it writes anything.
TEST(VelmorCrash, TheEngineWaitsForTheProjectLock) {
    SmallProject p(true);
    const std::string lockPath = p.fx.typeFile(".ProjectLock");
    const std::string xmlBefore = p.fx.readProjectFile();

    // Held for good: the lock message, nothing written.
    {
        const int fd = open(lockPath.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(flock(fd, LOCK_EX), 0);
        const ChildResult r = velmor(p);
        close(fd);
        EXPECT_EQ(r.status, 255);
        const std::string message =
            "Error:  Unable to get exclusive lock on project directory " + p.fx.dir() + ".  Please try again.\n";
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_EQ(p.progress(), "");
        EXPECT_EQ(p.fx.readProjectFile(), xmlBefore);
    }

    // Held while the holder edits the project file, then given back: the engine waits, runs,
    // and the project file keeps the holder's change and the engine's own.
    {
        const int fd = open(lockPath.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(flock(fd, LOCK_EX), 0);
        std::vector<std::string> args = kArgs;
        args.insert(args.begin(), {"-mi", "93"});
        args.push_back(p.fx.dir());
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fd);
            std::vector<char*> argv{const_cast<char*>(kVelmor.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            execv(kVelmor.c_str(), argv.data());
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::string xml = p.fx.readProjectFile();
        const std::string key = "<overlapMinMatchLength>";
        const size_t at = xml.find(key);
        ASSERT_NE(at, std::string::npos) << xml;
        xml.replace(at + key.size(), xml.find('<', at + key.size()) - at - key.size(), "37");
        p.fx.writeProjectFile(xml);
        close(fd);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_NE(p.progress().find(kFinished), std::string::npos) << p.progress();
        const std::string after = p.fx.readProjectFile();
        EXPECT_NE(after.find("<overlapMinMatchLength>37<"), std::string::npos) << after;
        EXPECT_NE(after.find("<overlapMinMatchIdentity>93<"), std::string::npos) << after;
    }
}

// Start-up removes the temporary files of ended processes (a live process's stay) and reports an
// appended output shorter than its record, leaving it as it is.
TEST(VelmorCrash, StartUpRemovesLeftoversAndReportsAShortOutput) {
    SmallProject p(true);
    ASSERT_EQ(velmor(p).status, 0);
    const pid_t dead = fork();
    if (dead == 0) _exit(0);
    waitpid(dead, nullptr, 0);
    const std::string deadStats = p.fx.typeFile(".StatsMetadata." + std::to_string(dead) + ".3.tmp");
    const std::string deadXml = p.fx.typeFile(p.fx.projectFile().substr(p.fx.typeDir().size() + 1) + "." +
                                              std::to_string(dead) + ".0.tmp");
    const std::string live = p.fx.typeFile(".SeqCacheMetadata." + std::to_string(getpid()) + ".1.tmp");
    for (const std::string* f : {&deadStats, &deadXml, &live}) {
        FILE* out = fopen(f->c_str(), "w");
        ASSERT_NE(out, nullptr);
        fputs("partial", out);
        fclose(out);
    }
    const std::string table = readFileBytes(p.fx.typeFile("JovPairAlign.txt"));
    ASSERT_GT(table.size(), 100u);
    ASSERT_EQ(truncate(p.fx.typeFile("JovPairAlign.txt").c_str(), 100), 0);

    ASSERT_EQ(velmor(p).status, 0);
    struct stat st;
    EXPECT_NE(lstat(deadStats.c_str(), &st), 0);
    EXPECT_NE(lstat(deadXml.c_str(), &st), 0);
    EXPECT_EQ(lstat(live.c_str(), &st), 0);
    unlink(live.c_str());
    const std::string progress = p.progress();
    const std::string message = "Warning:  " + p.fx.typeFile("JovPairAlign.txt") + " holds 100 bytes, less than the " +
                                std::to_string(table.size()) + " the last checkpoint recorded; it is left as it is.\n";
    EXPECT_NE(progress.find(message), std::string::npos) << progress;
    EXPECT_EQ(readFileBytes(p.fx.typeFile("JovPairAlign.txt")).size(), 100u);
}

}  // namespace
