#pragma once
// Whole-path comparison of two runs of one project: every regular file below the project
// directory, byte for byte, without the times, dates and thread count a run records of itself;
// and a run stopped inside a phase.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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
#include "TextLines.h"

/// Every regular file below dir by relative path (the progress file left out), with the lines
/// of dates and of the thread count taken out of the metrics and project files.
inline void collectRunFiles(const std::string& dir, const std::string& rel, std::map<std::string, std::string>& out) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = dir + "/" + name, key = rel.empty() ? name : rel + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            collectRunFiles(path, key, out);
            continue;
        }
        if (!S_ISREG(st.st_mode) || name == "JovVelmorProgress.txt") continue;
        std::string text = readFileBytes(path);
        if (name == "JovVelmorMetrics.txt" || name == "JovMappingProject.xml" ||
            name == "JovAssemblyProject.xml" || name == "JovProject.xml") {
            std::string kept;
            for (const std::string& l : lines(text))
                if (l.find("Date of") == std::string::npos && l.find("<date") == std::string::npos &&
                    l.find("<numCPU>") == std::string::npos)
                    kept += l + "\n";
            text = kept;
        }
        out[key] = text;
    }
    closedir(d);
}

/// One failure per file that is in one run only or differs.
inline void expectSameRunFiles(const std::map<std::string, std::string>& want,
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
        EXPECT_TRUE(w->second == g->second) << n << ": sizes " << w->second.size() << " and " << g->second.size();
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
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> out;
        collectRunFiles(run, "", out);
        return out;
    }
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
