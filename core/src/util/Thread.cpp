#include "util/Thread.h"

#include <cxxabi.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <new>

#include "util/Failure.h"

ThreadMutex Thread::threadMutex;
std::vector<pthread_t> Thread::threadIds;
pthread_t Thread::mainThreadId;
std::atomic<bool> Thread::mainThreadSet{false};
std::atomic<bool> Thread::exitFlag{false};
std::atomic<int32_t> Thread::exitCnt{0};
std::atomic<int32_t> Thread::exitStatus{0};

// How the coordinated exit stops threads without deadlock: the thread that starts the exit
// publishes the list of threads it signals (registered workers and the main thread), then the
// flag; each signalled thread's handler only decrements an atomic count and parks for good in
// pause(), taking no lock. The starter waits (bounded) until the count reaches 0 and then runs
// the normal shutdown with exit(); a watchdog ends the process with the same status should that
// shutdown block on a lock that a parked thread holds.

#define LINE_TEXT2(n) #n
#define LINE_TEXT(n) LINE_TEXT2(n)

namespace {

const int kTargetWaitMs = 5000;        // longest wait for the signalled threads to stop (whole s)
const int kRegistryWaitS = 2;          // longest wait for the registry lock
const unsigned kShutdownLimitS = 10;   // longest normal shutdown before a hard end

// Threads the exit signalled; written before exitFlag, never freed, so that a late handler can
// read it while the process shuts down.
pthread_t* exitTargets = nullptr;
size_t exitTargetCount = 0;

std::atomic<bool> handlerInstalled{false};
std::atomic<bool> exitClaimed{false};  // exactly one thread starts the exit
std::atomic<int> nextNumber{1};
volatile sig_atomic_t shutdownStatus = 0;

thread_local int tlsNumber = -1;
thread_local std::atomic<bool> tlsCountedOut{false};
thread_local std::atomic<bool> tlsExitStarter{false};
thread_local bool tlsHoldsRegistry = false;

bool isExitTarget(pthread_t self) {
    for (size_t i = 0; i < exitTargetCount; ++i)
        if (pthread_equal(exitTargets[i], self)) return true;
    return false;
}

[[noreturn]] void parkForever() {
    for (;;) pause();
}

// write(2) of a whole text; usable inside a signal handler.
void writeAll(int fd, const char* s) {
    size_t n = strlen(s);
    while (n > 0) {
        ssize_t w = write(fd, s, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        s += w;
        n -= static_cast<size_t>(w);
    }
}

void shutdownWatchdog(int) { ::_exit(shutdownStatus); }

// The registry lock; records that this thread holds it, so that an exit started while this
// thread's own registry update failed does not wait on itself.
class RegistryLock {
public:
    RegistryLock() {
        Thread::threadMutex.lock();
        tlsHoldsRegistry = true;
    }
    ~RegistryLock() {
        tlsHoldsRegistry = false;
        Thread::threadMutex.unlock();
    }
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;
};

}  // namespace

bool Thread::_installHandler() {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = Thread::_handler;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    if (sigaction(SIGUSR2, &sa, nullptr) != 0) return false;
    handlerInstalled = true;
    return true;
}

Thread::Thread() : threadId(), started(false) {}

Thread::~Thread() {}

void Thread::run() {}

void Thread::start() {
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc == 0) {
        rc = pthread_attr_setstacksize(&attr, stackSize);
        if (rc == 0) rc = pthread_create(&threadId, &attr, _dispatch, this);
        pthread_attr_destroy(&attr);
    }
    if (rc != 0) {
        fatal("Error:  Unable to start a thread: %s.\n", strerror(rc));
        return;
    }
    started = true;
}

void Thread::join() {
    if (!started) return;
    pthread_join(threadId, nullptr);
    started = false;
}

void* Thread::_dispatch(void* arg) {
    Thread* worker = static_cast<Thread*>(arg);
    currentNumber();
    const pthread_t self = pthread_self();
    try {
        {
            RegistryLock lock;
            if (exitFlag) return nullptr;  // the process is ending: do not start work
            threadIds.push_back(self);
        }
        worker->run();
        bool exiting;
        {
            RegistryLock lock;
            for (auto it = threadIds.begin(); it != threadIds.end(); ++it) {
                if (pthread_equal(*it, self)) {
                    threadIds.erase(it);
                    break;
                }
            }
            exiting = exitFlag;
        }
        // The exit signalled this thread while it was registered: stop here and be counted.
        if (exiting) _exit();
    } catch (abi::__forced_unwind&) {
        throw;  // thread cancellation must unwind
    } catch (const std::bad_alloc&) {
        die("Error:  The _dispatch computation ran out of memory and is unable to continue.\n");
        _exit();
    } catch (const std::exception& e) {
        die("Error:  A thread ended with an unexpected exception: %s\n", e.what());
        _exit();
    } catch (...) {
        die("Error:  A thread ended with an unexpected exception.\n");
        _exit();
    }
    return nullptr;
}

int Thread::currentNumber() {
    if (tlsNumber < 0) tlsNumber = nextNumber.fetch_add(1);
    return tlsNumber;
}

void Thread::_setMainThread() {
    mainThreadId = pthread_self();
    mainThreadSet = true;
    tlsNumber = 0;
}

void Thread::_handler(int, siginfo_t*, void*) {
    if (!exitFlag) {
        // A SIGUSR2 from outside the process: no exit was started. Report without stdio or
        // locks and end the process at once.
        writeAll(2,
                 "\nError:  An internal error has occurred in the computation.\n"
                 "             Assertion:  exitFlag\n"
                 "             Location: 'static void Thread::_handler(int, siginfo_t*, void*)'"
                 "   [Thread.cpp:" LINE_TEXT(__LINE__) "]\n"
                 "        Please report this error to your customer support representative.\n");
        ::_exit(255);
    }
    if (tlsExitStarter) return;  // the starter ends the process itself
    _exit();
}

void Thread::_exit() {
    // Count out once, and only a thread that the exit signalled (so a stray signal or a thread
    // the exit did not count cannot end the process early); then never run again.
    if (exitFlag && !tlsCountedOut.exchange(true) && isExitTarget(pthread_self()))
        exitCnt.fetch_sub(1);
    parkForever();
}

void Thread::_startExit(int status) {
    if (!handlerInstalled) _installHandler();
    const pthread_t self = pthread_self();
    // The registry lock is held only briefly; a holder that keeps it longer is stuck, and the
    // exit goes on without it rather than wait.
    bool locked = false;
    if (!tlsHoldsRegistry && threadMutex.initialized) {
        struct timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += kRegistryWaitS;
        locked = pthread_mutex_timedlock(&threadMutex.mutex, &until) == 0;
    }
    if (exitClaimed.exchange(true)) {
        // Another thread started the exit after this one set atexitFlag: its status stands.
        if (locked) pthread_mutex_unlock(&threadMutex.mutex);
        _exit();
    }

    const size_t room = threadIds.size() + 1;
    pthread_t* targets = new (std::nothrow) pthread_t[room];
    size_t count = 0;
    if (targets != nullptr) {
        for (pthread_t id : threadIds)
            if (!pthread_equal(id, self)) targets[count++] = id;
        if (mainThreadSet && !pthread_equal(mainThreadId, self)) targets[count++] = mainThreadId;
    }
    exitTargets = targets;
    exitTargetCount = count;
    exitStatus = status;
    exitCnt = static_cast<int32_t>(count);
    tlsExitStarter = true;
    exitFlag = true;  // publishes the fields above to the handlers
    for (size_t i = 0; i < count; ++i) {
        if (pthread_kill(targets[i], SIGUSR2) != 0) exitCnt.fetch_sub(1);  // gone: no handler
    }
    if (locked) pthread_mutex_unlock(&threadMutex.mutex);

    struct timespec now, deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += kTargetWaitMs / 1000;
    const struct timespec pause = {0, 200000};  // 0.2 ms
    while (exitCnt > 0) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec > deadline.tv_sec ||
            (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec))
            break;  // a signalled thread does not answer (SIGUSR2 blocked): end without it
        nanosleep(&pause, nullptr);
    }

    shutdownStatus = status;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = shutdownWatchdog;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);
    alarm(kShutdownLimitS);
    std::exit(status);
}
