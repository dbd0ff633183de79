#pragma once
// Replays fuzz inputs in the ordinary build, where the failure channel ends the process: each
// input runs through its entry in a child process, whose end the caller judges.
#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzScratch.h"

namespace fuzz {

/// How the child ended: the exit status, or the signal that ended it; with its standard error.
struct ReplayOutcome {
    bool exited = false;
    int status = -1;
    int signal = 0;
    std::string err;

    /// Status 0, or status 255 after an error message that is not an internal error (but for
    /// the designed ones: assertion texts whose internal-error stop reports a bad input).
    bool clean(const std::vector<const char*>& designed = {}) const {
        if (!exited) return false;
        if (status == 0) return true;
        if (status != 255 || err.find("Error") == std::string::npos) return false;
        if (err.find("An internal error has occurred") == std::string::npos) return true;
        for (const char* d : designed)
            if (err.find(std::string("Assertion:  ") + d + "\n") != std::string::npos) return true;
        return false;
    }
    std::string describe() const {
        std::string s = exited ? "exit status " + std::to_string(status) : "signal " + std::to_string(signal);
        return s + "; standard error:\n" + err.substr(0, 4000);
    }
};

/// Sorted paths of the regular files in dir (none when it does not exist); hidden files skipped.
inline std::vector<std::string> inputFiles(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return out;
    while (struct dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string path = dir + "/" + e->d_name;
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back(path);
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

inline std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Runs entry over bytes in a child (standard input and output from and to /dev/null; killed
/// after timeoutS seconds) and reports how it ended.
inline ReplayOutcome replayInChild(void (*entry)(const uint8_t*, size_t), const std::string& bytes,
                                   unsigned timeoutS = 60) {
    ReplayOutcome out;
    int fds[2];
    if (pipe(fds) != 0) {
        out.err = "pipe failed";
        return out;
    }
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(fds[1], 2);
        alarm(timeoutS);
        entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        fflush(nullptr);
        nftw(ScratchDir::path().c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
        _exit(0);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        out.err = "fork failed";
        return out;
    }
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) {
            out.err.append(buf, size_t(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fds[0]);
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(st)) {
        out.exited = true;
        out.status = WEXITSTATUS(st);
    } else if (WIFSIGNALED(st)) {
        out.signal = WTERMSIG(st);
    }
    return out;
}

}  // namespace fuzz
