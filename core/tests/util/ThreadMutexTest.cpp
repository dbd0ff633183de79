#include "util/ThreadMutex.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

#include "util/Failure.h"
#include "util/ThreadLock.h"

// Makes the next `failMutexInits` creations fail with EAGAIN; all others are the system's.
static std::atomic<int> failMutexInits{0};

extern "C" int pthread_mutex_init(pthread_mutex_t* m, const pthread_mutexattr_t* a) {
    if (failMutexInits > 0) {
        --failMutexInits;
        return EAGAIN;
    }
    using Init = int (*)(pthread_mutex_t*, const pthread_mutexattr_t*);
    static Init real = reinterpret_cast<Init>(dlsym(RTLD_NEXT, "pthread_mutex_init"));
    return real(m, a);
}

namespace {

double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

TEST(ThreadMutex, LockHeldExactlyForTheLockLifetime) {
    ThreadMutex m;
    ASSERT_TRUE(m.initialized);
    std::atomic<bool> acquired{false};
    pthread_t other;
    {
        ThreadLock lock(m);
        auto body = [](void* arg) -> void* {
            auto* state = static_cast<std::pair<ThreadMutex*, std::atomic<bool>*>*>(arg);
            ThreadLock l(*state->first);
            *state->second = true;
            return nullptr;
        };
        static std::pair<ThreadMutex*, std::atomic<bool>*> state;
        state = {&m, &acquired};
        ASSERT_EQ(pthread_create(&other, nullptr, body, &state), 0);
        usleep(30000);
        EXPECT_FALSE(acquired);
    }
    pthread_join(other, nullptr);
    EXPECT_TRUE(acquired);
}

TEST(ThreadMutex, OneFailedCreationIsRetried) {
    auto t0 = std::chrono::steady_clock::now();
    ::testing::internal::CaptureStderr();
    failMutexInits = 1;
    ThreadMutex m;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Mutex initialization failed: EAGAIN.\n");
    EXPECT_TRUE(m.initialized);
    EXPECT_GE(secondsSince(t0), 0.8);
    ThreadLock lock(m);
}

TEST(ThreadMutexDeathTest, MutexNeverCreatedWarnsFourTimesAndFirstLockIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EXIT(
        {
            installExitHandler();
            failMutexInits = 3;
            ThreadMutex m;
            ThreadLock lock(m);
        },
        ::testing::ExitedWithCode(255),
        "^(Mutex initialization failed: EAGAIN.\n){3}"
        "Mutex cannot be properly initialized after multiple attempts.\n\n"
        "\n\nCall Stack:\n.*\nError:  Initialization failure in ThreadMutex constructor."
        "        Please report this error to your customer support representative.\n$");
    EXPECT_GE(secondsSince(t0), 2.4);
}

}  // namespace
