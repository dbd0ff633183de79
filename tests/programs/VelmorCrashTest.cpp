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

#include "AlignProject.h"
#include "ProgramRun.h"
#include "ProjectFixture.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "util/AtomicFile.h"

namespace {

const std::string kVelmor = std::string(VEL_BIN_DIR) + "/velmor";
const char* const kFinished = " computation succeeded at: ";

/// A small project: a random genome read at about 15x, one SFF file (and the genome as the
/// reference of a mapping project).
struct SmallProject : AlignProject {
    explicit SmallProject(bool mapping, int genomeLength = 4000, uint64_t seed = 3030)
        : AlignProject(mapping, seed, genomeLength, genomeLength * 15 / 240, readOptions(240)) {
        addEmptyStateFiles(fx);
        fx.edit([&](Context& c) {
            if (mapping)
                c.refFiles.push_back(new InputFile(true, refPath, InputFile::FASTA_FILE, InputFile::STANDARD_SCORES,
                                                   InputFile::GENERAL_ACCNO, false));
            const std::string link = c.sffDir + "/reads.sff";
            EXPECT_EQ(symlink(sffPath.c_str(), link.c_str()), 0);
            c.readFiles.push_back(new InputFile(link, sffPath, "", "", false));
        });
    }

    /// A second SFF file of other reads, entered in the project as "extra.sff".
    void addExtraReads(uint64_t seed) {
        AlignProject other(false, seed, 2000, 2000 * 10 / 240, readOptions(240));
        const std::string path = fx.temp().file("extra.sff");
        ASSERT_TRUE(FlowSim::writeSff(path, other.reads, other.sim.options()));
        fx.edit([&](Context& c) {
            const std::string link = c.sffDir + "/extra.sff";
            EXPECT_EQ(symlink(path.c_str(), link.c_str()), 0);
            c.readFiles.push_back(new InputFile(link, path, "", "", false));
        });
    }

    void markForRemoval(const std::string& linkName) {
        fx.edit([&](Context& c) {
            for (InputFile* f : c.readFiles)
                if (f->sffDirFilename == linkName) f->removeFlag = true;
        });
    }

    std::string progress() const { return readFileBytes(fx.typeFile("JovVelmorProgress.txt")); }
};

const std::vector<std::string> kArgs = {"-cpu", "1", "-pairt", "-quiet"};

ChildResult velmor(const SmallProject& p, const std::vector<std::string>& env = {}) {
    std::vector<std::string> args = kArgs;
    args.push_back(p.fx.dir());
    return runProgram(kVelmor, args, "", env, 120000);
}

/// Replaces every occurrence of from with to.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

/// Removes every line that holds marker (times of the run).
void eraseLines(std::string& text, const char* marker) {
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
        const size_t begin = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
        text.erase(begin, text.find('\n', at) + 1 - begin);
        at = begin;
    }
}

/// The files a run must leave the same: the state, the record of the appended outputs, the
/// project file and the outputs, with the project's own directory replaced by a mark.
std::map<std::string, std::string> outcome(SmallProject& p) {
    std::map<std::string, std::string> out;
    const std::string tmp = p.fx.temp().path();
    for (const char* name :
         {".SeqFileMetadata", ".SeqCacheMetadata", ".PairMetadata", ".ChordMatrixMetadata", ".RepeatRegionMetadata",
          ".ChimericMetadata", ".StatsMetadata", ".AppendedLengths", "JovPairAlign.txt", "JovTrimStatus.txt",
          "JovVelmorMetrics.txt"}) {
        std::string text = readFileBytes(p.fx.typeFile(name));
        replaceAll(text, tmp, "<tmp>");
        eraseLines(text, "**      Date of ");
        out[name] = text;
    }
    std::string xml = p.fx.readProjectFile();
    replaceAll(xml, tmp, "<tmp>");
    eraseLines(xml, "<dateCreated>");
    eraseLines(xml, "<dateModified>");
    out["project file"] = xml;
    return out;
}

/// Names of temporary files and journals left in the type directory.
std::vector<std::string> leftovers(const SmallProject& p) {
    std::vector<std::string> names;
    DIR* d = opendir(p.fx.typeDir().c_str());
    while (const dirent* e = readdir(d)) {
        long process = 0;
        const std::string name = e->d_name;
        if (AtomicFile::isTempName(name, process) || name == ".StateJournal") names.push_back(name);
    }
    closedir(d);
    return names;
}

void expectSame(const std::map<std::string, std::string>& want, const std::map<std::string, std::string>& got) {
    for (const auto& w : want) {
        const auto g = got.find(w.first);
        ASSERT_NE(g, got.end());
        if (g->second == w.second) continue;
        size_t at = 0;
        while (at < g->second.size() && at < w.second.size() && g->second[at] == w.second[at]) ++at;
        const size_t from = at < 60 ? 0 : at - 60;
        ADD_FAILURE() << w.first << ": " << g->second.size() << " bytes, want " << w.second.size()
                      << "; first difference at " << at << ":\n" << g->second.substr(from, 120) << "\nwant:\n"
                      << w.second.substr(from, 120);
    }
}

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
