#include "util/Thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <vector>

#include "FnThread.h"
#include "util/Failure.h"
#include "util/ThreadLock.h"
#include "util/ThreadQueue.h"

namespace {

bool isRegistered(pthread_t id) {
    ThreadLock lock(Thread::threadMutex);
    for (pthread_t t : Thread::threadIds)
        if (pthread_equal(t, id)) return true;
    return false;
}

// A worker running a given function.
TEST(Thread, WorkerHasItsStackSizeAndIsRegisteredOnlyWhileRunning) {
    size_t stack = 0;
    bool registeredInRun = false;
    int number = -1;
    FnThread* worker = new FnThread([&] {
        pthread_attr_t attr;
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        registeredInRun = isRegistered(pthread_self());
        number = Thread::currentNumber();
    });
    worker->start();
    worker->join();
    EXPECT_TRUE(registeredInRun);
    EXPECT_FALSE(isRegistered(worker->threadId));
    // The stack is 4,200,000 bytes, rounded up to whole pages by the system.
    EXPECT_GE(stack, size_t(4200000));
    EXPECT_LT(stack, size_t(4200000 + 4 * getpagesize()));
    EXPECT_GT(number, 0);
    EXPECT_NE(number, Thread::currentNumber());
    delete worker;
}

// join waits only for a started thread that is not yet joined: before start and after a
// join it returns at once and runs nothing; the base's run does nothing on a real thread.
TEST(Thread, JoinWaitsOnlyForAStartedUnjoinedThread) {
    int runs = 0;
    FnThread t([&] { ++runs; });
    t.join();
    EXPECT_EQ(runs, 0);
    t.start();
    t.join();
    EXPECT_EQ(runs, 1);
    t.join();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(isRegistered(t.threadId));

    Thread base;
    base.start();
    base.join();
    EXPECT_FALSE(isRegistered(base.threadId));
}

class ThreadDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Three registered workers wait on a queue; `failing` (0..2) fails in its own way. The main
// thread waits in join, so every thread must be stopped by the exit for the process to end.
void runWorkers(std::function<void(int)> failing) {
    installExitHandler();
    ThreadQueue<int*> queue;
    std::atomic<int> running{0};
    std::vector<FnThread*> workers;
    for (int i = 0; i < 3; ++i) {
        workers.push_back(new FnThread([&, i] {
            ++running;
            while (running < 3) usleep(100);
            if (i == 1) failing(i);
            int* item;
            while (queue.get(item)) {
            }
        }));
    }
    for (FnThread* w : workers) w->start();
    for (FnThread* w : workers) w->join();
    fprintf(stderr, "joined\n");  // reached only if the exit did not stop the main thread
    exit(0);
}

// Time for a death test that must end quickly (includes starting the child).
template <class F>
double seconds(F f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

TEST_F(ThreadDeathTest, WorkerDieEndsWholeProcessWithin1Second) {
    double s = seconds([] {
        EXPECT_EXIT(runWorkers([](int) { die("Error:  Worker failed.\n"); }),
                    ::testing::ExitedWithCode(255), "^Error:  Worker failed.\n$");
    });
    EXPECT_LT(s, 1.0);
}

TEST_F(ThreadDeathTest, FirstStatusWinsWhenAWorkerStartsTheExit) {
    EXPECT_EXIT(runWorkers([](int) {
                    safeExit(7);
                    fprintf(stderr, "returned\n");
                }),
                ::testing::ExitedWithCode(7), "^$");
}

// The exit's signal reaches a worker while it holds the registry mutex: counting out must not
// wait on that mutex.
TEST_F(ThreadDeathTest, SignalArrivingWhileRegistryMutexIsHeldDoesNotHang) {
    double s = seconds([] {
        EXPECT_EXIT(
            {
                installExitHandler();
                std::atomic<bool> ready{false};
                FnThread holder([&] {
                    sigset_t usr2;
                    sigemptyset(&usr2);
                    sigaddset(&usr2, SIGUSR2);
                    pthread_sigmask(SIG_BLOCK, &usr2, nullptr);
                    ready = true;
                    while (!Thread::exitFlag) usleep(100);
                    ThreadLock lock(Thread::threadMutex);
                    pthread_sigmask(SIG_UNBLOCK, &usr2, nullptr);  // the pending signal arrives now
                    for (;;) pause();
                });
                holder.start();
                while (!ready) usleep(100);
                die("Error:  Main failed.\n");
            },
            ::testing::ExitedWithCode(255), "^Error:  Main failed.\n$");
    });
    EXPECT_LT(s, 1.0);
}

TEST_F(ThreadDeathTest, SignalFromOutsideReportsAndEnds) {
    EXPECT_EXIT(
        {
            installExitHandler();
            kill(getpid(), SIGUSR2);
            for (;;) pause();
        },
        ::testing::ExitedWithCode(255),
        "Error:  An internal error has occurred in the computation.\n"
        "             Assertion:  exitFlag\n");
}

TEST_F(ThreadDeathTest, ExceptionsEscapingRunEndTheProcess) {
    EXPECT_EXIT(
        {
            installExitHandler();
            FnThread t([] { throw std::bad_alloc(); });
            t.start();
            t.join();
        },
        ::testing::ExitedWithCode(255),
        "^Error:  The _dispatch computation ran out of memory and is unable to continue.\n$");
    EXPECT_EXIT(
        {
            installExitHandler();
            FnThread t([] { throw std::runtime_error("boom"); });
            t.start();
            t.join();
        },
        ::testing::ExitedWithCode(255), "^Error:  A thread ended with an unexpected exception: boom\n$");
}

#if !defined(__SANITIZE_ADDRESS__)
// A thread that cannot be created (no address space left for its stack) is fatal.
TEST_F(ThreadDeathTest, FailedThreadStartIsFatal) {
    EXPECT_EXIT(
        {
            installExitHandler();
            FnThread t([] {});
            struct rlimit lim;
            FILE* f = fopen("/proc/self/statm", "r");
            unsigned long pages = 0;
            if (f == nullptr || fscanf(f, "%lu", &pages) != 1) abort();
            fclose(f);
            lim.rlim_cur = lim.rlim_max = pages * getpagesize() + 2 * 1024 * 1024;
            setrlimit(RLIMIT_AS, &lim);
            t.start();
            t.join();
            fprintf(stderr, "started\n");
            exit(0);
        },
        ::testing::ExitedWithCode(255),
        "\nError:  Unable to start a thread: Resource temporarily unavailable.\n"
        "        Please report this error to your customer support representative.\n$");
}
#endif

}  // namespace
