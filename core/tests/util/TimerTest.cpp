/*
 * Checks Timer's bookkeeping through its public timers map and through getSeconds, merge and
 * dumpTimes. The tests of start and stop take real clock readings and so mostly check bounds,
 * while those of merge and the report fill the map by hand and compare exact figures.
 */
#include "util/Timer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace {

// Spins until the processor clock has moved on by at least ticks.
void burn(clock_t ticks) {
    // clock() counts the processor time of the process, so the wait has to spin; a sleep would
    // hardly move it.
    const clock_t t0 = clock();
    while (clock() - t0 < ticks) {
    }
}

std::string dump(const Timer& t) {
    char* text = nullptr;
    size_t len = 0;
    FILE* fp = open_memstream(&text, &len);
    t.dumpTimes(fp);
    // Closing the stream brings text and len up to date, so it must come before the string is
    // built; the buffer then belongs to the caller and is freed here.
    fclose(fp);
    std::string out(text, len);
    free(text);
    return out;
}

}  // namespace

TEST(Timer, SecondStopAddsTheSameStartAgain) {
    Timer t;
    t.start("work");
    burn(2000);
    t.stop("work");
    // A copy, since the second stop changes the entry in the map.
    const TimerStats once = t.timers.at("work");
    EXPECT_EQ(once.calls, 1);
    EXPECT_GE(once.cpuTicks, 2000);
    EXPECT_FLOAT_EQ(t.getSeconds("work"), float(once.cpuTicks) / 1000000.0f);
    t.stop("work");
    const TimerStats twice = t.timers.at("work");
    EXPECT_EQ(twice.calls, 2);
    EXPECT_GE(twice.cpuTicks, 2 * once.cpuTicks);
}

TEST(Timer, UnknownNamesChangeNothing) {
    Timer t;
    t.stop("never");
    EXPECT_TRUE(t.timers.empty());
    EXPECT_EQ(t.getSeconds("never"), -1.0f);
}

TEST(Timer, WallClockInMilliseconds) {
    Timer t;
    t.start("sleep");
    usleep(30000);
    t.stop("sleep");
    const TimerStats& s = t.timers.at("sleep");
    EXPECT_GE(s.wallMs, 29);
    EXPECT_LT(s.wallMs, 5000);
    EXPECT_LT(s.cpuTicks, 25000);  // sleeping costs little processor time
}

TEST(Timer, MergeAddsTotalsAndKeepsStartPoints) {
    Timer a, b, empty;
    a.timers["t1"].calls = 2;
    a.timers["t1"].cpuTicks = 500;
    a.timers["t1"].wallMs = 7;
    a.timers["t1"].startClock = 11;
    b.timers["t1"].calls = 3;
    b.timers["t1"].cpuTicks = 100;
    b.timers["t1"].wallMs = 1;
    b.timers["t1"].startClock = 99;
    // t9 exists only in b, so merge has to create it in a, with a start point of 0.
    b.timers["t9"].calls = 1;
    b.timers["t9"].cpuTicks = 40;
    b.timers["t9"].wallMs = 2;

    a.merge(&b);
    a.merge(&empty);
    EXPECT_EQ(a.timers.size(), 2u);
    EXPECT_EQ(a.timers["t1"].calls, 5);
    EXPECT_EQ(a.timers["t1"].cpuTicks, 600);
    EXPECT_EQ(a.timers["t1"].wallMs, 8);
    EXPECT_EQ(a.timers["t1"].startClock, 11);
    EXPECT_EQ(a.timers["t9"].calls, 1);
    EXPECT_EQ(a.timers["t9"].cpuTicks, 40);
    EXPECT_EQ(a.timers["t9"].wallMs, 2);
    EXPECT_EQ(a.timers["t9"].startClock, 0);
}

TEST(Timer, ReportInByteOrder) {
    Timer t;
    t.timers["t2"].calls = 4;
    t.timers["t2"].cpuTicks = 2000000;
    t.timers["t2"].wallMs = 3500;
    t.timers["t10"].cpuTicks = 1000;  // started, never stopped: per-call figure divides by 0
    // "t10" precedes "t2" because '1' sorts before '2'. For t2, 2000000 ticks are 2.0 seconds, and
    // over 4 calls that makes 500.00 msecs each.
    EXPECT_EQ(dump(t),
              "Timer Results:\n"
              "   t10:  0.0 secs, 0 calls, inf msecs/call, 0.0 wallclock secs\n"
              "   t2:  2.0 secs, 4 calls, 500.00 msecs/call, 3.5 wallclock secs\n"
              "\n");
    t.dumpTimes(nullptr);  // prints nothing
}
