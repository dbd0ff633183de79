#pragma once
// Whole-path comparison of two runs of one project: every regular file below the project
// directory, byte for byte, without the times, dates and thread count a run records of itself;
// and a run stopped inside a phase.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ProgramRun.h"
#include "RunFiles.h"
#include "TextLines.h"

/// Expects two runs' files (runFiles) to be equal: one failure per file that is in one run
/// only, and for a file that differs its sizes and the first differing line of each.
inline void expectSameFiles(const std::map<std::string, std::string>& want,
                            const std::map<std::string, std::string>& got) {
    std::set<std::string> names;
    for (const auto& e : want) names.insert(e.first);
    for (const auto& e : got) names.insert(e.first);
    for (const std::string& n : names) {
        auto w = want.find(n), g = got.find(n);
        if (w == want.end() || g == got.end()) {
            ADD_FAILURE() << n << " only in one run";
            continue;
        }
        const std::string& x = w->second;
        const std::string& y = g->second;
        if (x == y) continue;
        size_t at = 0;
        while (at < x.size() && at < y.size() && x[at] == y[at]) at++;
        const size_t from = x.rfind('\n', at) == std::string::npos ? 0 : x.rfind('\n', at) + 1;
        ADD_FAILURE() << n << ": sizes " << x.size() << " and " << y.size() << ", first difference in:\n"
                      << x.substr(from, x.find('\n', at) - from) << "\n"
                      << y.substr(from, y.find('\n', at) - from);
    }
}

/// A project made once at base; each run works on a fresh copy at run, one path, so that files
/// that name the project directory compare as well.
struct RunCopies {
    std::string binDir, base, run;

    void freshCopy() const {
        runProgram("/bin/rm", {"-rf", run});
        ASSERT_EQ(runProgram("/bin/cp", {"-a", base, run}).status, 0);
    }
    ChildResult velmor(const std::string& cpu, const std::vector<std::string>& env = {}) const {
        return runProgram(binDir + "/velmor", {"-cpu", cpu, "-quiet", run}, "", env, 900000);
    }
    std::map<std::string, std::string> files() const { return runFiles(run); }
};

/// Runs the engine (velmor: its path) with -cpu and -quiet on projectDir, the env settings set
/// in the child only; once the progress file in typeDir shows startLine, asks for a stop and
/// expects the run to end with status 255 and the stop warning. progress: the file's text then.
inline void stopRunDuring(const std::string& velmor, const std::string& projectDir, const std::string& typeDir,
                          const char* cpu, const std::string& startLine,
                          const std::vector<std::pair<std::string, std::string>>& env, std::string& progress) {
    const std::string progressPath = typeDir + "/JovVelmorProgress.txt";
    fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
        for (const auto& e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
        execl(velmor.c_str(), "velmor", "-cpu", cpu, "-quiet", projectDir.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 6000; i++) {
        if (readFileBytes(progressPath).find(startLine) != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FILE* halt = fopen((typeDir + "/.VelHalt").c_str(), "w");
    ASSERT_NE(halt, nullptr);
    fclose(halt);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    progress = readFileBytes(progressPath);
    EXPECT_NE(progress.find("Warning:  velHalt called for this project.  Stopping...\n"), std::string::npos) << progress;
}
