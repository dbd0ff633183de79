// A whole run stopped with velHalt and started again with velLaunch ends as a run that was never
// stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EnvGuard.h"
#include "ProgramRun.h"
#include "RunSetup.h"

using namespace runsetup;

namespace {

const std::string kLaunch = kBin + "/velLaunch";
const std::string kHalt = kBin + "/velHalt";
const char kStopWarning[] = "Warning:  velHalt called for this project.  Stopping...";
const char kSucceeded[] = "Mapping computation succeeded";

struct MappingProject {
    std::string dir, typeDir;
    MappingProject(const ReadData& data, const std::string& name) {
        dir = data.file(name);
        makeProject(dir, true, data.refPath, data.sffPath);
        typeDir = dir + "/mapping";
    }
    std::string progress() const { return readFileBytes(typeDir + "/JovVelmorProgress.txt"); }
};

}  // namespace

// Every occurrence of from replaced by to (project names of equal length keep binary files aligned).
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST(StopResumeProgram, StoppedDuringAlignmentThenResumed) {
    ReadData data(100000, 40, 4242);
    MappingProject whole(data, "run_a"), stopped(data, "run_b");

    const ChildResult once = runProgram(kLaunch, {"-cpu", "1", whole.dir}, "", {}, 600000);
    ASSERT_EQ(once.status, 0) << once.out << once.err;
    const std::string done = whole.progress();
    EXPECT_NE(done.find(kSucceeded), std::string::npos);

    // Each finished search is held a random 0-0.2 s, so mapping lasts well past the stop poll and
    // the stop lands inside it on any machine; the resumed run goes at full speed.
    std::optional<EnvGuard> slow(std::in_place, "VEL_TEST_MAP_DELAY_US", "200000");
    Background run(kLaunch, {"-cpu", "1", stopped.dir});
    slow.reset();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (stopped.progress().find("Mapping reads...") == std::string::npos && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const ChildResult halt = runProgram(kHalt, {stopped.dir});
    EXPECT_EQ(halt.status, 0) << halt.err;
    EXPECT_EQ(halt.out, "The stop run file was successfully created.\n");
    ASSERT_TRUE(run.wait(600000));
    EXPECT_EQ(run.status, 255);
    EXPECT_NE((run.out() + run.err()).find(kStopWarning), std::string::npos) << run.out() << run.err();
    EXPECT_EQ(stopped.progress().find(kSucceeded), std::string::npos);
    EXPECT_FALSE(exists(stopped.typeDir + "/.VelHalt"));

    const ChildResult again = runProgram(kLaunch, {"-cpu", "1", stopped.dir}, "", {}, 600000);
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    const std::string resumed = stopped.progress();
    EXPECT_NE(resumed.find(kSucceeded), std::string::npos);
    EXPECT_EQ(resumed.substr(resumed.rfind('\n', resumed.size() - 2) + 1).substr(0, 30),
              done.substr(done.rfind('\n', done.size() - 2) + 1).substr(0, 30));
    int compared = 0;
    for (const char* name : {".ChordMatrixMetadata", "JovRefStatus.txt", "JovAllContigs.fna", "JovReadStatus.txt"}) {
        SCOPED_TRACE(name);
        const std::string a = readFileBytes(whole.typeDir + "/" + name);
        if (a.empty()) continue;
        ++compared;
        EXPECT_TRUE(replaced(a, "/run_a/", "/run_?/") ==
                    replaced(readFileBytes(stopped.typeDir + "/" + name), "/run_b/", "/run_?/"));
    }
    EXPECT_EQ(compared, 4);
}
