// The output phase and the signals on any number of threads: from one aligned state, a paired
// assembly and a mapping (BAM, depth table and ACE on) give byte-identical state and result
// files for 1, 2, 8 and 16 threads with the workers' sections finishing in shuffled orders, after
// a run killed in the output phase (which leaves no partial result), and the same files as
// another build (VEL_COMPARE_BIN, a bin directory) where one is given. A BAM file that cannot be
// written ends the run with the file's name and the reason.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "FlowSim.h"
#include "ProgramRun.h"
#include "TempDir.h"
#include "RunFiles.h"
#include "SameFiles.h"

namespace {

const std::string kBin = std::string(VEL_BIN_DIR);

/// A project of simulated reads (a third of them paired) over two references, aligned once.
struct AlignedProject {
    TempDir t{"outpipe"};
    std::string project;
    std::string aligned;  ///< copy of the aligned state
    bool mapping;

    explicit AlignedProject(bool map) : mapping(map) {
        project = t.file("P");
        EXPECT_EQ(runProgram(kBin + "/velInit", {"-t", map ? "map" : "asm", "P"}, t.path()).status, 0);
        FlowSimOptions o;
        o.meanLength = 250;
        o.sdLength = 25;
        o.fragmentMean = 2500;
        o.fragmentSd = 250;
        FlowSim sim(map ? 91 : 92, o);
        const std::string a = sim.randomSequence(50000), b = sim.randomSequence(20000);
        sim.addReference("chrA", a);
        sim.addReference("chrB", b);
        if (map) {
            FILE* f = fopen(t.file("ref.fa").c_str(), "w");
            fprintf(f, ">chrA\n%s\n>chrB\n%s\n", a.c_str(), b.c_str());
            fclose(f);
            EXPECT_EQ(runProgram(kBin + "/velGenome", {project, t.file("ref.fa")}).status, 0);
        }
        EXPECT_TRUE(FlowSim::writeSff(t.file("reads.sff"), sim.reads(int(18.0 * 70000 / 250), 1.0 / 3.0), sim.options()));
        EXPECT_EQ(runProgram(kBin + "/velImport", {project, t.file("reads.sff")}).status, 0);
        const ChildResult r = runProgram(kBin + "/velmor", {"-cpu", "4", "-quiet", project}, "", {}, 300000);
        EXPECT_EQ(r.status, 0) << r.err;
        aligned = t.file("aligned");
        EXPECT_EQ(runProgram("/bin/cp", {"-a", project, aligned}).status, 0);
    }

    static std::vector<std::string> args(const std::string& cpu, const std::string& dir) {
        return {"-cpu", cpu, "-noa", "-bam", "-info", "-ace", "-quiet", dir};
    }

    /// The later phases again on a fresh copy of the aligned state (kept when `fresh` is false);
    /// the copy's files.
    std::map<std::string, std::string> rerun(const std::string& bin, const std::string& cpu, const std::string& name,
                                             const std::vector<std::string>& env, bool fresh = true) {
        const std::string copy = t.file(name);
        if (fresh) {
            EXPECT_EQ(runProgram("/bin/cp", {"-a", aligned, copy}).status, 0);
        }
        const ChildResult r = runProgram(bin + "/velmor", args(cpu, copy), "", env, 300000);
        EXPECT_EQ(r.status, 0) << r.err;
        std::map<std::string, std::string> files = runFiles(copy);
        EXPECT_EQ(files.count(std::string(mapping ? "mapping" : "assembly") + "/JovContigs.bam"), 1u);
        return files;
    }
};

void sameForAnyThreadCount(bool mapping) {
    AlignedProject p(mapping);
    const std::vector<std::string> shuffled = {"VEL_TEST_OUTPUT_DELAY_US=300", "VEL_TEST_SIGNALS_DELAY_US=300"};
    const std::map<std::string, std::string> one = p.rerun(kBin, "1", "c1", {});
    ASSERT_GT(one.size(), 15u);
    for (const char* cpu : {"2", "8", "16"}) {
        SCOPED_TRACE(std::string("cpu ") + cpu);
        expectSameFiles(one, p.rerun(kBin, cpu, std::string("c") + cpu, shuffled));
    }
    // Killed in the output phase: every result there is whole (one of the finished run's files)
    // or absent, and a rerun writes the same files.
    const std::string killed = p.t.file("killed");
    ASSERT_EQ(runProgram("/bin/cp", {"-a", p.aligned, killed}).status, 0);
    const std::string sub = killed + (mapping ? "/mapping/" : "/assembly/");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        freopen("/dev/null", "w", stdout);
        const std::vector<std::string> a = AlignedProject::args("8", killed);
        std::vector<char*> argv = {const_cast<char*>("velmor")};
        for (const std::string& s : a) argv.push_back(const_cast<char*>(s.c_str()));
        argv.push_back(nullptr);
        execv((kBin + "/velmor").c_str(), argv.data());
        _exit(127);
    }
    for (int i = 0; i < 3000; i++) {
        if (readFileBytes(sub + "JovVelmorProgress.txt").find("Generating output...") != std::string::npos) break;
        usleep(2000);
    }
    usleep(50000);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the run ended before the kill";
    const std::string prefix = std::string(mapping ? "mapping" : "assembly") + "/";
    std::map<std::string, std::string> before = runFiles(p.aligned);
    for (const auto& e : runFiles(killed)) {
        auto it = one.find(e.first);
        if (it == one.end() || e.first.compare(0, prefix.size() + 3, prefix + "Jov") != 0) continue;
        if (e.first == prefix + "JovVelmorMetrics.txt") continue;  // the run's own log, appended
        EXPECT_TRUE(e.second == it->second || e.second == before[e.first]) << e.first << " is partial";
    }
    expectSameFiles(one, p.rerun(kBin, "8", "killed", {}, false));

    const char* other = getenv("VEL_COMPARE_BIN");
    if (other != nullptr && *other != '\0') {
        SCOPED_TRACE("VEL_COMPARE_BIN");
        expectSameFiles(one, p.rerun(other, "4", "other", {}));
    }
}

}  // namespace

TEST(OutputPipelineWholePath, AssemblySameFilesForAnyThreadCountAndOrder) { sameForAnyThreadCount(false); }

TEST(OutputPipelineWholePath, MappingSameFilesForAnyThreadCountAndOrder) { sameForAnyThreadCount(true); }

TEST(OutputPipelineWholePath, ABamFileThatCannotBeWrittenEndsTheRunWithItsReason) {
    AlignedProject p(true);
    const std::string copy = p.t.file("full");
    ASSERT_EQ(runProgram("/bin/cp", {"-a", p.aligned, copy}).status, 0);
    // The BAM result's temporary file is the one file that grows past the limit: every other
    // result of this project is smaller.
    const std::string bam = copy + "/mapping/JovContigs.bam";
    unlink(bam.c_str());
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        struct rlimit rl;
        rl.rlim_cur = rl.rlim_max = 600000;
        setrlimit(RLIMIT_FSIZE, &rl);
        signal(SIGXFSZ, SIG_IGN);
        freopen((p.t.file("out.txt")).c_str(), "w", stdout);
        freopen((p.t.file("err.txt")).c_str(), "w", stderr);
        const std::string path = kBin + "/velmor";
        execl(path.c_str(), "velmor", "-cpu", "8", "-noa", "-bam", "-noinfo", "-noace", "-nop", "-quiet", copy.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    const std::string err = readFileBytes(p.t.file("err.txt")) + readFileBytes(p.t.file("out.txt")) +
                            readFileBytes(copy + "/mapping/JovVelmorProgress.txt");
    EXPECT_NE(err.find("Error:  Write error for file " + bam + ":  File too large\n"), std::string::npos) << err;
    struct stat st;
    EXPECT_NE(stat(bam.c_str(), &st), 0) << "a partial BAM file was left";
}
