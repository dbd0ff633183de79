/*
 * Accumulates call counts, CPU time and wall-clock time under names. start stores both clocks in
 * the named entry, stop adds the differences to its totals, and merge adds another Timer's totals
 * by name. An entry holds one pair of start values, so a second start of the same name before stop
 * replaces the first.
 */
#include "util/Timer.h"

void Timer::start(std::string name) {
    TimerStats& s = timers[std::move(name)];
    s.startClock = clock();
    gettimeofday(&s.startTime, nullptr);
}

void Timer::stop(const std::string& name) {
    // Read the clocks before the lookup so that it is not timed.
    const clock_t nowClock = clock();
    timeval now;
    gettimeofday(&now, nullptr);
    auto it = timers.find(name);
    if (it == timers.end()) return;
    TimerStats& s = it->second;
    s.calls += 1;
    // clock() counts the CPU time of the whole process, so work done by other threads in the
    // meantime is included.
    s.cpuTicks += nowClock - s.startClock;
    // Each microsecond figure is cut to whole milliseconds before the subtraction.
    s.wallMs += (int64_t(now.tv_sec) - int64_t(s.startTime.tv_sec)) * 1000 +
                (int64_t(now.tv_usec) / 1000 - int64_t(s.startTime.tv_usec) / 1000);
}

float Timer::getSeconds(const std::string& name) const {
    auto it = timers.find(name);
    // -1 marks an unknown name, as opposed to 0 for a timer without measurable CPU time.
    if (it == timers.end()) return -1.0f;
    return float(it->second.cpuTicks) / 1000000.0f;
}

void Timer::merge(const Timer* other) {
    for (const auto& kv : other->timers) {
        TimerStats& s = timers[kv.first];
        s.calls += kv.second.calls;
        s.cpuTicks += kv.second.cpuTicks;
        s.wallMs += kv.second.wallMs;
    }
}

void Timer::dumpTimes(FILE* fp) const {
    if (fp == nullptr) return;
    fprintf(fp, "Timer Results:\n");
    for (const auto& kv : timers) {
        const TimerStats& s = kv.second;
        const float ticks = float(s.cpuTicks);
        const float calls = float(s.calls);
        fprintf(fp, "   %s:  %.1f secs, %d calls, %.2f msecs/call, %.1f wallclock secs\n",
                kv.first.c_str(), double(ticks / 1000000.0f), s.calls,
                double(ticks / calls / 1000000.0f * 1000.0f), double(float(s.wallMs) / 1000.0f));
    }
    fprintf(fp, "\n");
}
