#pragma once

#include <functional>
#include <utility>

#include "util/Thread.h"

/// A thread that runs one function.
class FnThread : public Thread {
public:
    explicit FnThread(std::function<void()> f) : fn(std::move(f)) {}
    void run() override { fn(); }
    std::function<void()> fn;
};
