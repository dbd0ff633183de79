// A multiplex master run by the real programs, watched from outside: its samples' run locks while
// batches run, velHalt while samples run and while the master sets them up, and a run refused
// before anything starts.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EnvGuard.h"
#include "ProgramRun.h"
#include "RunSetup.h"
#include "TextLines.h"
#include "project/ProjectDirectory.h"

using namespace runsetup;

namespace {

const std::string kLaunch = kBin + "/velLaunch";
const std::string kHalt = kBin + "/velHalt";
const char kMasterStop[] = "Warning:  velHalt called for this project.  Stopping Multiplex Master Project...";
const char kSampleStop[] = "Warning:  velHalt called for this project.  Stopping Multiplex Sub-Project...";
const char kNotCompleted[] = "\nWarning:  velHalt signal detected, not all samples are completed.\n";

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
    return n;
}

/// A mapping master made by velInit -multi and velGenome, its samples listed by velBarcodes; every
/// sample reads a link of the same file.
struct Master {
    std::string dir, typeDir;
    std::vector<std::string> samples;

    Master(const ReadData& data, const std::string& readFile, int count, const std::string& name = "M") {
        mustRun("velInit", {"-t", "map", "-multi", name}, data.dir.path());
        dir = realPathOf(data.file(name));
        typeDir = dir + "/mapping";
        mustRun("velGenome", {dir, data.refPath});
        std::string sheet;
        for (int i = 0; i < count; i++) {
            samples.push_back("S" + std::string(i < 10 ? "0" : "") + std::to_string(i));
            const std::string own = data.file(samples.back() + ".sff");
            EXPECT_EQ(link(readFile.c_str(), own.c_str()), 0) << own;
            sheet += samples.back() + "\t-\t" + own + "\n";
        }
        mustRun("velBarcodes", {"-tsv", data.dir.write(name + ".tsv", sheet), dir});
    }
    std::string sub(const std::string& sample) const { return typeDir + "/" + sample; }
    std::string progress() const { return readFileBytes(typeDir + "/JovVelmorProgress.txt"); }
    std::string progress(const std::string& sample) const {
        return readFileBytes(sub(sample) + "/mapping/JovVelmorProgress.txt");
    }
};

/// How many of the files are flock-locked now, by any process (read from /proc/locks, which names
/// a file by its device, major:minor in hex, and inode). Distinct files are counted: /proc/locks is
/// read in pieces, so a lock can show twice while other locks come and go.
int lockedCount(const std::vector<std::string>& paths) {
    std::set<std::string> files;
    for (const std::string& p : paths) {
        struct stat st;
        if (stat(p.c_str(), &st) != 0) continue;
        char id[64];
        snprintf(id, sizeof id, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev), (unsigned long)st.st_ino);
        files.insert(id);
    }
    std::set<std::string> locked;
    std::ifstream in("/proc/locks");
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string number, kind, mode, access, pid, where;
        if ((words >> number >> kind >> mode >> access >> pid >> where) && kind == "FLOCK" && files.count(where))
            locked.insert(where);
    }
    return int(locked.size());
}

std::vector<std::string> runLocks(const Master& m) {
    std::vector<std::string> paths;
    for (const std::string& s : m.samples) paths.push_back(m.sub(s) + "/mapping/.RunLock");
    return paths;
}

bool waitFor(const std::function<bool()>& what, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!what()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string lastLine(const std::string& text) {
    const std::vector<std::string> all = lines(text);
    for (size_t i = all.size(); i-- > 0;)
        if (!all[i].empty()) return all[i];
    return "";
}

}  // namespace

TEST(MultiplexStopBatch, BatchOfThreeSeenThroughTheRunLocks) {
    ReadData data(3000, 8, 4141);
    const Master m(data, data.sffPath, 10);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::string> locks = runLocks(m);
    Background run(kLaunch, {"-batchsize", "3", m.dir});
    int most = 0;
    while (!run.wait(1)) {
        most = std::max(most, lockedCount(locks));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(run.status, 0) << run.out() << run.err();
    EXPECT_LE(most, 3) << run.out();
    EXPECT_GE(most, 2) << run.out();
    for (const std::string& s : m.samples) EXPECT_EQ(countOf(run.out(), "Finished sample " + s + ".\n"), 1u) << s;

    // A name that is no sample directory: refused before any sample runs.
    std::vector<std::string> before;
    for (const std::string& s : m.samples) before.push_back(m.progress(s));
    const ChildResult r = runProgram(kLaunch, {"-mrerun", "S01,../x", "-batchsize", "3", m.dir});
    EXPECT_EQ(r.status, 255);
    EXPECT_NE((r.out + r.err).find("Error:  Invalid sample name \"../x\" in mrerun.\n"), std::string::npos)
        << r.out << r.err;
    EXPECT_EQ(r.out.find("Running sample"), std::string::npos) << r.out;
    for (size_t i = 0; i < m.samples.size(); i++) EXPECT_EQ(m.progress(m.samples[i]), before[i]) << m.samples[i];
}

TEST(MultiplexStopBatch, StoppedWhileSamplesRunThenLaunchedAgain) {
    ReadData data(100000, 40, 4242);
    const Master m(data, data.sffPath, 4);
    ASSERT_FALSE(HasFatalFailure());
    // With "-cpu 6" and a batch of 2 each sample engine gets one or two processors (16 give 1).
    // Each finished search is held a random 0-0.2 s, so the samples map for several seconds and
    // the stop lands inside mapping on any machine; the relaunch below runs at full speed.
    std::optional<EnvGuard> slow(std::in_place, "VEL_TEST_MAP_DELAY_US", "200000");
    Background run(kLaunch, {"-batchsize", "2", "-cpu", "6", m.dir});
    slow.reset();
    ASSERT_TRUE(waitFor(
        [&] {
            return m.progress("S00").find("Mapping reads...") != std::string::npos &&
                   m.progress("S01").find("Mapping reads...") != std::string::npos;
        },
        120));
    const ChildResult halt = runProgram(kHalt, {m.dir});
    EXPECT_EQ(halt.status, 0) << halt.err;
    EXPECT_EQ(halt.out, "The stop run file was successfully created.\n");
    ASSERT_TRUE(run.wait(300000));
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.out().find(kNotCompleted), std::string::npos) << run.out();
    EXPECT_NE((run.out() + run.err()).find(kMasterStop), std::string::npos) << run.out() << run.err();
    const std::string progress = m.progress();
    for (const std::string s : {"S00", "S01"}) {
        SCOPED_TRACE(s);
        EXPECT_EQ(countOf(progress, "Running sample " + std::string(s) + "...\n"), 1u) << progress;
        EXPECT_EQ(lastLine(m.progress(s)), kSampleStop) << m.progress(s);
        EXPECT_FALSE(exists(m.sub(s) + "/mapping/.VelHalt"));
    }
    for (const std::string s : {"S02", "S03"}) EXPECT_EQ(progress.find("Running sample " + s), std::string::npos) << s;
    EXPECT_NE(progress.find(kNotCompleted), std::string::npos) << progress;
    EXPECT_EQ(progress.find("All samples completed."), std::string::npos);
    EXPECT_FALSE(exists(m.typeDir + "/.VelHalt"));

    const ChildResult again = runProgram(kLaunch, {"-batchsize", "2", "-cpu", "6", m.dir}, "", {}, 300000);
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    for (const std::string& s : m.samples) {
        SCOPED_TRACE(s);
        EXPECT_EQ(countOf(again.out, "Finished sample " + s + ".\n"), 1u) << again.out;
        EXPECT_NE(m.progress(s).find("Mapping computation succeeded"), std::string::npos);
    }
    EXPECT_NE(again.out.find("All samples completed.\n"), std::string::npos);
}

TEST(MultiplexStopBatch, StoppedDuringTheSetUp) {
    ReadData data(3000, 8, 4343);
    Master m(data, data.sffPath, 20);
    ASSERT_FALSE(HasFatalFailure());
    // S00 is set up already, as an earlier run left it.
    makeProject(m.sub("S00"), true, data.refPath, data.sffPath);
    Background run(kLaunch, {m.dir});
    // The user's velHalt while the master sets up the later samples finds the master running.
    ASSERT_TRUE(waitFor([&] { return exists(m.sub("S02")); }, 60));
    const ChildResult halt = runProgram(kHalt, {m.dir});
    EXPECT_EQ(halt.status, 0) << halt.err;
    EXPECT_EQ(halt.out, "The stop run file was successfully created.\n");
    // A stop signal left in S00 now is removed only by the master's own velHalt -quiet per sample.
    std::ofstream(m.sub("S00") + "/mapping/.VelHalt").close();
    ASSERT_TRUE(run.wait(120000));
    EXPECT_EQ(run.status, 255) << run.out() << run.err();
    EXPECT_EQ(run.out().find("Running sample"), std::string::npos) << run.out();
    EXPECT_NE(run.out().find(kNotCompleted), std::string::npos) << run.out();
    EXPECT_NE((run.out() + run.err()).find(kMasterStop), std::string::npos) << run.out() << run.err();
    EXPECT_FALSE(exists(m.sub("S00") + "/mapping/.VelHalt"));
    for (const std::string& s : m.samples) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(exists(m.sub(s) + "/mapping/JovMappingProject.xml"));  // every sample set up
        EXPECT_FALSE(exists(m.sub(s) + "/mapping/JovVelmorProgress.txt"));  // none run
    }
}
