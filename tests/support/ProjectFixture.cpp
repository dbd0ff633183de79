/*
 * Builds a project directory on disk step by step, lets tests replace or edit its project file,
 * and runs functions in a forked child whose output goes to files. The constructor makes each
 * directory before the files inside it and writes the project file last, through a Context. A
 * directory or file that cannot be created raises std::runtime_error.
 */
#include "ProjectFixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "project/Context.h"
#include "util/Failure.h"

namespace {
void makeDir(const std::string& p) {
    if (mkdir(p.c_str(), 0777) != 0) throw std::runtime_error("cannot create " + p);
}

void touch(const std::string& p) {
    const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) throw std::runtime_error("cannot create " + p);
    close(fd);
}
}  // namespace

ProjectFixture::ProjectFixture(Kind kind, const std::string& name)
    : tmp_("velproj"), dir_(tmp_.file(name)), typeWord_(kind == MAPPING ? mapSubdirectory : asmSubdirectory) {
    makeDir(dir_);
    touch(dir_ + "/" + suiteXMLBasename);
    makeDir(dir_ + "/" + sffSubdirectory);
    makeDir(typeDir());
    touch(typeFile(lockBasename));
    touch(typeFile(runLockBasename));
    touch(typeFile(seedTableMetadataBasename));
    Context fresh(dir_, typeWord_, false);
    if (!fresh.serialize()) throw std::runtime_error("cannot write the project file in " + typeDir());
}

std::string ProjectFixture::projectFile() const {
    return typeFile(typeWord_ == mapSubdirectory ? mapProjectXMLBasename : asmProjectXMLBasename);
}

void ProjectFixture::writeProjectFile(const std::string& xml) const {
    FILE* f = fopen(projectFile().c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot write " + projectFile());
    const bool ok = fwrite(xml.data(), 1, xml.size(), f) == xml.size();
    if (fclose(f) != 0 || !ok) throw std::runtime_error("cannot write " + projectFile());
}

std::string ProjectFixture::readProjectFile() const { return readFileBytes(projectFile()); }

void ProjectFixture::edit(const std::function<void(Context&)>& fn) const {
    Context ctx(dir_, typeWord_, true);
    fn(ctx);
    const bool ok = ctx.serialize();
    // The lock is released before the result is checked, so a failed write does not throw with it
    // still held.
    ctx.releaseProjectLock();
    if (!ok) throw std::runtime_error("cannot write " + projectFile());
}

Context* ProjectFixture::open() const { return checkProjectDirectory(dir_.c_str()); }

ChildResult runInChild(const std::function<void()>& fn, int timeoutMs) {
    TempDir capture("velchild");
    const std::string outPath = capture.file("out"), errPath = capture.file("err");
    // Text still buffered here would be copied by fork and written a second time into the child's
    // capture.
    fflush(stdout);
    fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (out < 0 || err < 0) _exit(120);
        dup2(out, 1);
        dup2(err, 2);
        close(out);
        close(err);
        installExitHandler();
        fn();
        fflush(stdout);
        fflush(stderr);
        // _exit skips the atexit handlers and destructors inherited from the parent; it does not
        // flush stdio either, hence the two flushes above.
        _exit(0);
    }
    ChildResult r;
    int status = 0;
    const struct timespec pause = {0, 2000000};  // 2 ms
    int waitedMs = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0) throw std::runtime_error("waitpid failed");
        // Time is counted in nominal 2 ms sleeps, so the real wait can run somewhat past
        // timeoutMs. The second waitpid blocks until the killed child is reaped and gives its
        // status.
        if (waitedMs >= timeoutMs) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        nanosleep(&pause, nullptr);
        waitedMs += 2;
    }
    // An exit code of 3 gives 3, and death by signal 9 gives -9.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? -WTERMSIG(status) : -1;
    r.out = readFileBytes(outPath);
    r.err = readFileBytes(errPath);
    return r;
}
