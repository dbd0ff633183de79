#pragma once

#include <cstdint>
#include <random>

/// Test hook: random pauses of a worker thread, to vary the order in which jobs finish. The
/// longest pause in microseconds comes from an environment variable; unset, the hook does nothing.
class TestDelay {
public:
    explicit TestDelay(const char* envName);
    /// Sleeps a random 0..max-1 microseconds; nothing without a delay.
    void pause();
    /// A delay was asked for.
    bool active() const { return maxMicros > 0; }

private:
    uint32_t maxMicros = 0;
    std::minstd_rand rng;
};

/// Test switch: the environment variable is set to anything but empty or "0".
bool testSwitchOn(const char* envName);
