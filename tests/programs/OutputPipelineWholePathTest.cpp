// The output phase and the signals on any number of threads: from one aligned state, a paired
// assembly and a mapping (BAM, depth table and ACE on) give byte-identical state and result
// files for 1, 2, 8 and 16 threads with the workers' sections finishing in shuffled orders, and
// the same files as another build (VEL_COMPARE_BIN, a bin directory) where one is given. A
// BAM file that cannot be written ends the run with the file's name and the reason.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "FlowSim.h"
#include "ProgramRun.h"
#include "TempDir.h"
#include "TextLines.h"

namespace {

const std::string kBin = std::string(VEL_BIN_DIR);

/// Every regular file below dir by relative path, without the times, dates, paths and thread
/// count the run records of itself.
void collect(const std::string& dir, const std::string& rel, const std::string& root,
             std::map<std::string, std::string>& out) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = dir + "/" + name, key = rel.empty() ? name : rel + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            collect(path, key, root, out);
            continue;
        }
        if (!S_ISREG(st.st_mode) || name == "JovVelmorProgress.txt") continue;
        std::string text = readFileBytes(path);
        for (size_t at = text.find(root); at != std::string::npos; at = text.find(root, at))
            text.replace(at, root.size(), "<project>");
        if (name == "JovVelmorMetrics.txt" || name.find("Project.xml") != std::string::npos) {
            std::string kept;
            for (const std::string& l : lines(text))
                if (l.find("Date of") == std::string::npos && l.find("<date") == std::string::npos &&
                    l.find("<numCPU>") == std::string::npos && l.find("computation s") == std::string::npos)
                    kept += l + "\n";
            text = kept;
        }
        out[key] = text;
    }
    closedir(d);
}

std::map<std::string, std::string> projectFiles(const std::string& dir) {
    std::map<std::string, std::string> out;
    collect(dir, "", dir, out);
    return out;
}

void expectSame(const std::map<std::string, std::string>& want, const std::map<std::string, std::string>& got) {
    EXPECT_EQ(got.size(), want.size());
    for (const auto& e : want) {
        SCOPED_TRACE(e.first);
        auto it = got.find(e.first);
        ASSERT_TRUE(it != got.end());
        EXPECT_TRUE(it->second == e.second) << "sizes " << e.second.size() << " and " << it->second.size();
    }
}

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

    /// The later phases again on a fresh copy of the aligned state; the copy's files.
    std::map<std::string, std::string> rerun(const std::string& bin, const std::string& cpu, const std::string& name,
                                             const std::vector<std::string>& env) {
        const std::string copy = t.file(name);
        EXPECT_EQ(runProgram("/bin/cp", {"-a", aligned, copy}).status, 0);
        std::vector<std::string> args = {"-cpu", cpu, "-noa", "-bam", "-info", "-ace", "-quiet", copy};
        const ChildResult r = runProgram(bin + "/velmor", args, "", env, 300000);
        EXPECT_EQ(r.status, 0) << r.err;
        std::map<std::string, std::string> files = projectFiles(copy);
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
        expectSame(one, p.rerun(kBin, cpu, std::string("c") + cpu, shuffled));
    }
    const char* other = getenv("VEL_COMPARE_BIN");
    if (other != nullptr && *other != '\0') {
        SCOPED_TRACE("VEL_COMPARE_BIN");
        expectSame(one, p.rerun(other, "4", "other", {}));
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
