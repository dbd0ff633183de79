#pragma once
// Side-by-side figures: a peer library's rate on the same input, measured in the same run
// right after our own benchmark loop. Both sides are timed in thread CPU time, so that other
// work on the machine does not tilt the ratio.
#include <time.h>

#include <cstddef>

namespace benchpeer {

/// CPU seconds used by the calling thread.
inline double cpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

/// Items per CPU second of fn(k) for k = 0, 1, ... (cycling over count items) over at least
/// minSeconds.
template <class F>
double itemsPerSecond(F fn, size_t count, double minSeconds = 0.5) {
    const double start = cpuSeconds();
    size_t done = 0;
    double secs = 0;
    do {
        fn(done % count);
        ++done;
        secs = cpuSeconds() - start;
    } while (secs < minSeconds);
    return double(done) / secs;
}

}  // namespace benchpeer
