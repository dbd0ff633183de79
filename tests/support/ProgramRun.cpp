#include "ProgramRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "TempDir.h"
#include "project/ProjectFiles.h"

ChildResult runProgram(const std::string& path, const std::vector<std::string>& args, const std::string& cwd,
                       const std::vector<std::string>& env, int timeoutMs) {
    TempDir capture("velprog");
    const std::string outPath = capture.file("out"), errPath = capture.file("err");
    std::vector<std::string> argStore;
    argStore.push_back(path);
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStore) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::vector<std::string> envStore = env;
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (in < 0 || out < 0 || err < 0) _exit(120);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(121);
        for (std::string& e : envStore) putenv(&e[0]);
        execv(path.c_str(), argv.data());
        _exit(122);
    }
    int status = 0;
    const struct timespec pause = {0, 2000000};  // 2 ms
    for (int waitedMs = 0;; waitedMs += 2) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0) throw std::runtime_error("waitpid failed");
        if (waitedMs >= timeoutMs) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        nanosleep(&pause, nullptr);
    }
    ChildResult r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1;
    r.out = readFileBytes(outPath);
    r.err = readFileBytes(errPath);
    return r;
}

void addEmptyStateFiles(const ProjectFixture& project) {
    for (const char* name : {scmBasename, sfmBasename, cmmBasename, statsBasename}) {
        FILE* f = fopen(project.typeFile(name).c_str(), "w");
        if (f == nullptr) throw std::runtime_error("cannot create " + project.typeFile(name));
        fclose(f);
    }
}
