#pragma once

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "util/ThreadMutex.h"

/// Base of every worker thread, and the process-wide thread registry of the coordinated exit.
///
/// A worker is created with new, filled, started, joined, then deleted by its starter. While its
/// `run` executes, its id is in `threadIds`. The coordinated exit (`safeExit`) signals every
/// registered thread and the main thread with SIGUSR2; each stops in `_handler`, and the thread
/// that started the exit ends the process once all of them have counted out.
class Thread {
public:
    pthread_t threadId;  ///< valid once start() succeeded

    static const size_t stackSize = 4200000;  ///< bytes, every worker

    Thread();
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    /// The thread's work; the base does nothing.
    virtual void run();
    /// Starts the thread running _dispatch on this object; a failed creation is fatal.
    void start();
    /// Waits for the thread to end; does nothing when it was never started.
    void join();

    /// Thread entry: registers the thread, runs it, unregisters it.
    static void* _dispatch(void* self);

    // --- registry and coordinated exit (process-wide) ---
    static ThreadMutex threadMutex;          ///< guards threadIds
    static std::vector<pthread_t> threadIds; ///< threads inside run, in registration order
    static pthread_t mainThreadId;           ///< recorded by installExitHandler
    static std::atomic<bool> mainThreadSet;  ///< mainThreadId is valid
    static std::atomic<bool> exitFlag;       ///< the exit started: targets, count and status are set
    static std::atomic<int32_t> exitCnt;     ///< signalled threads that have not yet counted out
    static std::atomic<int32_t> exitStatus;  ///< status of the safeExit that started the exit

    /// SIGUSR2 handler: counts the receiving thread out of the coordinated exit and stops it.
    /// Async-signal-safe: it takes no lock and never returns to a counted thread.
    static void _handler(int sig, siginfo_t* info, void* context);
    /// Counts the calling thread out (when the exit signalled it) and stops it for good.
    [[noreturn]] static void _exit();
    /// The coordinated exit proper, run by the first safeExit; ends the process.
    [[noreturn]] static void _startExit(int status);

    /// Small number naming the calling thread in messages: 0 the main thread, workers from 1
    /// in the order they started, other threads numbered when first asked.
    static int currentNumber();
    /// Records the calling thread as the main thread (number 0).
    static void _setMainThread();
    /// Installs _handler for SIGUSR2 (SA_SIGINFO); false when sigaction fails.
    static bool _installHandler();

private:
    bool started;  ///< pthread_create succeeded and the thread was not yet joined
};
