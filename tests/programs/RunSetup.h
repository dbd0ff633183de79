#pragma once
// Projects made by the real set-up commands for the tests of velLaunch, velHalt and the one-shot
// commands, and a program started in the background with its own limits.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "FlowSim.h"
#include "ProgramRun.h"
#include "TempDir.h"
#include "options/OptionParser.h"

namespace runsetup {

const std::string kBin = VEL_BIN_DIR;

inline std::string usageOf(const std::string& program) {
    const char* argv[] = {program.c_str()};
    return OptionParser(1, argv).usageText;
}

inline bool exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

/// A random genome (reference.fna) and simulated flowgram reads of it (reads.sff) in a
/// temporary directory.
struct ReadData {
    TempDir dir{"velrun"};
    FlowSim sim;
    std::string genome, refPath, sffPath;

    explicit ReadData(int genomeLength = 4000, int depth = 15, uint64_t seed = 3939) : sim(seed, options()) {
        genome = sim.randomSequence(size_t(genomeLength));
        sim.addReference("chr1", genome);
        refPath = dir.write("reference.fna", ">chr1\n" + genome + "\n");
        sffPath = dir.file("reads.sff");
        const std::vector<SimRead> reads = sim.reads(genomeLength * depth / 240);
        EXPECT_TRUE(FlowSim::writeSff(sffPath, reads, sim.options()));
    }
    static FlowSimOptions options() {
        FlowSimOptions o;
        o.meanLength = 240;
        o.sdLength = 20;
        o.noiseBase = 0.03;
        o.noisePerBase = 0.02;
        return o;
    }
    std::string file(const std::string& name) const { return dir.file(name); }
};

/// Runs a program of the build and expects status 0.
inline void mustRun(const std::string& program, const std::vector<std::string>& args, const std::string& cwd = "") {
    const ChildResult r = runProgram(kBin + "/" + program, args, cwd);
    ASSERT_EQ(r.status, 0) << program << ": " << r.err << r.out;
}

/// velInit, velGenome (mapping, when ref is not empty) and velImport (when sff is not empty).
inline void makeProject(const std::string& dir, bool mapping, const std::string& ref, const std::string& sff) {
    mustRun("velInit", {"-t", mapping ? "map" : "asm", dir});
    if (mapping && !ref.empty()) mustRun("velGenome", {dir, ref});
    if (!sff.empty()) mustRun("velImport", {dir, sff});
}

/// Holds a lock file of a project as a running command would (flock, exclusive).
struct HeldLock {
    int fd = -1;
    explicit HeldLock(const std::string& path) {
        fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(fd, 0) << path;
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << path;
    }
    ~HeldLock() {
        if (fd >= 0) close(fd);
    }
};

/// A program started in the background with standard output and error in files, core dumps off
/// and an optional file-size limit.
struct Background {
    TempDir io{"velbg"};
    pid_t pid = -1;
    int status = 0;  ///< exit status, or -signal

    Background(const std::string& path, const std::vector<std::string>& args, rlim_t fileLimit = RLIM_INFINITY) {
        std::vector<std::string> all{path};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        const std::string out = io.file("out"), err = io.file("err");
        fflush(nullptr);
        pid = fork();
        if (pid == 0) {
            const rlimit core{0, 0};
            setrlimit(RLIMIT_CORE, &core);
            if (fileLimit != RLIM_INFINITY) {
                const rlimit fsize{fileLimit, fileLimit};
                setrlimit(RLIMIT_FSIZE, &fsize);
            }
            const int in = open("/dev/null", O_RDONLY);
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || o < 0 || e < 0) _exit(126);
            dup2(in, 0);
            dup2(o, 1);
            dup2(e, 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Background() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    /// The one child of the program once it runs the named executable; -1 after timeoutMs.
    pid_t childRunning(const std::string& exeName, int timeoutMs = 20000) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        const std::string children = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
        while (std::chrono::steady_clock::now() < end) {
            std::ifstream in(children);
            pid_t child = -1;
            if (in >> child) {
                char target[4096];
                const ssize_t n = readlink(("/proc/" + std::to_string(child) + "/exe").c_str(), target, sizeof target - 1);
                if (n > 0) {
                    const std::string exe(target, size_t(n));
                    if (exe.size() >= exeName.size() + 1 && exe.compare(exe.size() - exeName.size() - 1, std::string::npos,
                                                                        "/" + exeName) == 0)
                        return child;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }
    /// Waits at most timeoutMs for the end; false when it did not end.
    bool wait(int timeoutMs = 120000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            int raw = 0;
            const pid_t r = waitpid(pid, &raw, WNOHANG);
            if (r == pid) {
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
                pid = -1;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::string out() const { return readFileBytes(io.file("out")); }
    std::string err() const { return readFileBytes(io.file("err")); }
};

}  // namespace runsetup
