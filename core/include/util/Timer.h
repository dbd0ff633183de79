#pragma once
#include <sys/time.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>

/// Totals of one named interval.
struct TimerStats {
    clock_t startClock = 0;     ///< clock() at the latest start
    timeval startTime{0, 0};    ///< gettimeofday() at the latest start
    int calls = 0;              ///< completed stops
    clock_t cpuTicks = 0;       ///< processor time, CLOCKS_PER_SEC (1000000) to the second
    int64_t wallMs = 0;         ///< wall-clock time in whole milliseconds
};

/// Processor time, wall-clock time and call counts of named intervals.
/// No lock: one thread at a time.
class Timer {
public:
    std::map<std::string, TimerStats> timers;  ///< byte-wise name order = report order

    /// Begins an interval; a second start without a stop moves the start point.
    void start(std::string name);
    /// Adds the time since the latest start of name; unknown names are ignored.
    void stop(const std::string& name);
    /// Processor seconds of name; -1.0 when it was never started.
    float getSeconds(const std::string& name) const;
    /// Adds the other timer's totals into this one.
    void merge(const Timer* other);
    /// Prints the report; nothing when fp is null.
    void dumpTimes(FILE* fp) const;
};
