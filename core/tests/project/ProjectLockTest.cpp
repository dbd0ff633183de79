/*
 * Exercises the file locks and the stop signal that Context uses to coordinate processes working
 * on one project. Each test builds its own ProjectFixture, and where a lock must be busy, a forked
 * LockHolder keeps it in a separate process. Calls expected to end the process, or whose output is
 * compared in full, mostly run inside runInChild, which hands back exit status, stdout and stderr
 * for checking. The throttle time Context::nexttime is static and so outlives a single Context,
 * which is why the stop-signal tests set it to 0 before a poll that has to look at the disk.
 */
#include "project/Context.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <vector>

#include "ProjectFixture.h"
#include "util/Thread.h"
#include "util/Util.h"

namespace {
// Another process holding an exclusive flock on a file until destroyed.
class LockHolder {
public:
    // Returns only after the child has reported over the ready pipe, so the lock is already in
    // place when held() is true. A failed open or flock shows up through held(), not as an
    // exception, so callers must check it before relying on the lock.
    explicit LockHolder(const std::string& path) {
        int ready[2];
        if (pipe(ready) != 0 || pipe(release_) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            // The child must drop its own copy of the write end. Otherwise its read below would
            // never see end of file and the destructor would wait forever.
            close(release_[1]);
            const int fd = open(path.c_str(), O_RDWR);
            // LOCK_NB makes a file that is already locked report 'n' instead of blocking the child
            // and, with it, the parent waiting on the ready pipe.
            const char ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
            if (write(ready[1], &ok, 1) != 1) _exit(1);
            char c;
            // Nothing is ever written to this pipe; the read blocks until the parent closes its
            // end, and that keeps the lock held.
            while (read(release_[0], &c, 1) > 0) {
            }
            // _exit skips atexit handlers and stdio flushing inherited from the test process;
            // ending the process also drops the flock.
            _exit(0);
        }
        // With the parent's copy closed, a child that dies before reporting gives end of file
        // here, which is treated as 'n'.
        close(ready[1]);
        close(release_[0]);
        char ok = 'n';
        if (read(ready[0], &ok, 1) != 1) ok = 'n';
        close(ready[0]);
        held_ = ok == 'y';
    }
    ~LockHolder() {
        // Closing comes first because it is what lets the child exit; waitpid then guarantees the
        // lock is gone once the destructor returns.
        close(release_[1]);
        waitpid(pid_, nullptr, 0);
    }
    bool held() const { return held_; }

private:
    pid_t pid_ = -1;
    int release_[2] = {-1, -1};
    bool held_ = false;
};

bool exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// Builds the path with symlinks in the directory resolved, to match the form printed in the lock
// error. Only the directory goes through realpath, so the named file itself need not exist.
std::string canonicalTypeFile(const ProjectFixture& fx, const std::string& name) {
    char* r = realpath(fx.typeDir().c_str(), nullptr);
    std::string s = std::string(r) + "/" + name;
    free(r);
    return s;
}

// A worker that polls the stop signal as fast as it can; with `eager` it also defeats the
// two-second throttle so that every poll looks at the disk.
class Poller : public Thread {
public:
    Poller(Context* c, bool eager) : ctx(c), eager(eager) {}
    void run() override {
        // Has no exit of its own: the thread runs until checkForVelHalt ends the whole process.
        for (;;) {
            if (eager) Context::nexttime.store(0);
            ctx->checkForVelHalt();
        }
    }
    Context* ctx;
    bool eager;
};

// Moves on one character after each hit, so overlapping matches count too: "aa" is found twice in
// "aaa".
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

const char kStop[] = "\nWarning:  velHalt called for this project.  Stopping...\n";
}  // namespace

TEST(ProjectLock, HeldElsewhereFailsAfterFiveAttempts) {
    ProjectFixture fx;
    LockHolder holder(fx.typeFile(".ProjectLock"));
    ASSERT_TRUE(holder.held());
    const ChildResult r = runInChild([&] {
        Context ctx(fx.dir(), fx.typeWord(), false);
        const auto start = std::chrono::steady_clock::now();
        const bool got = ctx.getProjectLock();
        const long ms = (long)std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - start)
                            .count();
        // The results go to stderr because stdout is compared in full with the expected error text
        // below.
        fprintf(stderr, "%d %d %ld", got ? 1 : 0, ctx.projectLockFd, ms);
    });
    ASSERT_EQ(r.status, 0) << r.err;
    // Both start at values the expectations reject, so they cannot pass by default.
    int got = -1, fd = 0;
    long ms = 0;
    ASSERT_EQ(sscanf(r.err.c_str(), "%d %d %ld", &got, &fd, &ms), 3) << r.err;
    EXPECT_EQ(got, 0);
    EXPECT_EQ(fd, -1);
    // The lower bound shows that the call waited between attempts; the upper one leaves room for a
    // slow machine.
    EXPECT_GE(ms, 450);
    EXPECT_LT(ms, 3000);
    EXPECT_EQ(r.out, "Error in Context:getProjectLock.\n  The project lock file " +
                         canonicalTypeFile(fx, ".ProjectLock") +
                         " is locked. \n  Unable to get the project file lock. \n");
}

TEST(ProjectLock, OpeningReadsTheProjectEvenWithoutTheLock) {
    ProjectFixture fx;
    fx.edit([](Context& c) { c.numCPU = 7; });
    LockHolder holder(fx.typeFile(".ProjectLock"));
    ASSERT_TRUE(holder.held());
    const ChildResult r = runInChild([&] {
        std::unique_ptr<Context> ctx(checkProjectDirectory(fx.dir().c_str()));
        fprintf(stderr, "%d %d %d", ctx != nullptr, ctx ? ctx->numCPU : -1, ctx ? ctx->getProjectLock() : 1);
    });
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "1 7 0");
    // One message comes from opening the project and one from the explicit getProjectLock call in
    // the child.
    EXPECT_EQ(count(r.out, "Error in Context:getProjectLock."), 2u);
}

TEST(ProjectLock, TakeTwiceAndRelease) {
    ProjectFixture fx;
    Context ctx(fx.dir(), fx.typeWord(), false);
    ASSERT_TRUE(ctx.getProjectLock());
    const int fd = ctx.projectLockFd;
    EXPECT_TRUE(ctx.getProjectLock());
    EXPECT_TRUE(ctx._getProjectLock());
    EXPECT_EQ(ctx.projectLockFd, fd);
    EXPECT_TRUE(ctx.releaseProjectLock());
    EXPECT_EQ(ctx.projectLockFd, -1);
    EXPECT_TRUE(ctx.releaseProjectLock());
    // Free again for another open file description.
    Context other(fx.dir(), fx.typeWord(), false);
    EXPECT_TRUE(other._getProjectLock());
    // flock belongs to the open file description, not the process, so two Contexts in one process
    // exclude each other just as two processes would.
    EXPECT_FALSE(ctx._getProjectLock());
    EXPECT_TRUE(other.releaseProjectLock());
}

TEST(ProjectLock, MissingLockFileFailsQuietly) {
    ProjectFixture fx;
    unlink(fx.typeFile(".ProjectLock").c_str());
    testing::internal::CaptureStdout();
    Context ctx(fx.dir(), fx.typeWord(), false);
    EXPECT_FALSE(ctx.getProjectLock());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(exists(fx.typeFile(".ProjectLock")));  // never created here
}

TEST(RunLock, HeldElsewhereFailsAtOnce) {
    ProjectFixture fx;
    LockHolder holder(fx.typeFile(".RunLock"));
    ASSERT_TRUE(holder.held());
    testing::internal::CaptureStdout();
    Context ctx(fx.dir(), fx.typeWord(), false);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ctx.getRunningLock());
    // Too short for a retry with waiting, unlike the project lock, which takes at least 450 ms to
    // give up.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
    EXPECT_FALSE(ctx.isRunning());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(RunLock, MissingRunLockFileStops) {
    ProjectFixture fx;
    unlink(fx.typeFile(".RunLock").c_str());
    const ChildResult r = runInChild([&] {
        Context ctx(fx.dir(), fx.typeWord(), false);
        ctx.getRunningLock();
    });
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Error:  Unable to open the run lock file for the project.\n        " + fx.typeFile(".RunLock") +
                         ":  No such file or directory\n");
}

TEST(RunLock, ReleaseDeletesTheStopSignalOnly) {
    ProjectFixture fx;
    Context ctx(fx.dir(), fx.typeWord(), false);
    fx.temp().write("proj/mapping/.VelHalt", "");
    // The signal survives here, so deleting it depends on actually holding the run lock.
    EXPECT_TRUE(ctx.releaseRunningLock());  // not held: nothing happens
    EXPECT_TRUE(exists(ctx.stopFlagPath));

    ASSERT_TRUE(ctx.getRunningLock());
    EXPECT_TRUE(ctx.isRunning());
    EXPECT_TRUE(ctx.getRunningLock());
    EXPECT_TRUE(ctx.releaseRunningLock());
    EXPECT_FALSE(ctx.isRunning());
    EXPECT_FALSE(exists(ctx.stopFlagPath));
    EXPECT_TRUE(exists(ctx.runLockPath));
    ASSERT_TRUE(ctx.getRunningLock());  // missing signal on release is no error
    EXPECT_TRUE(ctx.releaseRunningLock());
}

TEST(StopSignal, LooksAtMostOncePerInterval) {
    ProjectFixture fx;
    Context ctx(fx.dir(), fx.typeWord(), false);
    Context::nexttime.store(0);
    EXPECT_TRUE(ctx.keepRunning());  // looked: no signal
    fx.temp().write("proj/mapping/.VelHalt", "");
    EXPECT_TRUE(ctx.keepRunning());  // too soon to look again
    // Also throttled: the signal file exists, yet the call returns instead of stopping the
    // process.
    EXPECT_TRUE(ctx.checkForVelHalt());
    Context::nexttime.store(0);
    EXPECT_FALSE(ctx.keepRunning());
    // One second of slack covers the clock ticking over: a look at 100 sets 102, and if time()
    // then reads 101, 102 >= 102 still holds.
    EXPECT_GE(Context::nexttime.load(), (int64_t)time(nullptr) + 1);
}

TEST(StopSignal, WarningByProjectKind) {
    struct Case {
        bool master, sub;
        const char* warning;
    };
    const Case cases[] = {
        {false, false, kStop},
        {false, true, "\nWarning:  velHalt called for this project.  Stopping Multiplex Sub-Project...\n"},
        {true, false, "\nWarning:  velHalt called for this project.  Stopping Multiplex Master Project...\n"},
        {true, true, "\nWarning:  velHalt called for this project.  Stopping Multiplex Master Project...\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        ProjectFixture fx;
        fx.temp().write("proj/mapping/.VelHalt", "");
        const ChildResult r = runInChild([&] {
            Context ctx(fx.dir(), fx.typeWord(), false);
            ctx.multiplexMode = c.master;
            ctx.multiplexSubProject = c.sub;
            ctx.getRunningLock();
            Context::nexttime.store(0);
            ctx.checkForVelHalt();
            // Reached only if the poll returns; the extra text would then break the exact
            // comparison of stderr.
            fprintf(stderr, "not stopped");
        });
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, c.warning);
        EXPECT_FALSE(exists(fx.typeFile(".VelHalt")));
        Context after(fx.dir(), fx.typeWord(), false);
        EXPECT_TRUE(after.getRunningLock());  // released by the stop
        after.releaseRunningLock();
    }
}

TEST(StopSignal, ManyPollingThreadsStopOnce) {
    for (bool eager : {false, true}) {
        SCOPED_TRACE(eager ? "every poll looks" : "throttled polls");
        ProjectFixture fx;
        const ChildResult r = runInChild([&] {
            Context ctx(fx.dir(), fx.typeWord(), false);
            // A distinct status keeps a failed lock apart from the 255 expected of a stop.
            if (!ctx.getRunningLock()) _exit(3);
            Context::nexttime.store(0);
            std::vector<std::unique_ptr<Poller>> pollers;
            for (int i = 0; i < 8; ++i) {
                pollers.emplace_back(new Poller(&ctx, eager));
                pollers.back()->start();
            }
            // Gives the pollers time to be running before the signal appears, so that they compete
            // to notice it.
            millisleep(20);
            FILE* f = fopen(ctx.stopFlagPath.c_str(), "w");
            if (f != nullptr) fclose(f);
            // Clears the throttle once the file exists, so the next poll from any thread looks at
            // once.
            Context::nexttime.store(0);
            // The main thread polls as well and never leaves the lambda, so ctx and the pollers
            // are not destroyed while threads still use them.
            for (;;) ctx.checkForVelHalt();
        });
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(count(r.err, "velHalt called"), 1u) << r.err;
        EXPECT_EQ(r.err, kStop);
        EXPECT_FALSE(exists(fx.typeFile(".VelHalt")));
    }
}
