#include "output/OutputPhase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/// A segment on ref from refStart to refEnd covering read positions lo..hi.
MappedSegment seg(int ref, int refStart, int refEnd, int lo, int hi, bool forward = true) {
    MappedSegment s;
    s.refIndex = ref;
    s.refStart = refStart;
    s.refEnd = refEnd;
    s.forward = forward;
    // The read position at the low reference end is the first one for a forward segment.
    s.readPosAtStart = forward ? lo : hi;
    s.readPosAtEnd = forward ? hi : lo;
    return s;
}

std::string text(const std::vector<OutputPhase::SplitReadPoint>& v) {
    std::string s;
    for (const auto& p : v)
        s += std::to_string(p.refId) + ":" + std::to_string(p.pos) + (p.side ? "+" : "-") + (p.bothRests ? "B" : "") +
             " ";
    return s;
}

std::string text(const std::vector<OutputPhase::SplitReadPair>& v) {
    std::string s;
    for (const auto& p : v)
        s += std::to_string(p.refId1) + ":" + std::to_string(p.pos1) + (p.side1 ? "+" : "-") + "/" +
             std::to_string(p.refId2) + ":" + std::to_string(p.pos2) + (p.side2 ? "+" : "-") + " gap " +
             std::to_string(p.gap) + " ";
    return s;
}

}  // namespace

TEST(OutputPhaseSplitReads, Evidence) {
    struct Case {
        const char* what;
        int length;
        std::vector<MappedSegment> segs;
        const char* points;
        const char* pairs;
    };
    const Case cases[] = {
        {"rests 40 and 49", 250, {seg(0, 1000, 1160, 40, 200)}, "0:1000-B 0:1160+B ", ""},
        {"rests 39 and 38", 250, {seg(0, 1000, 1172, 39, 211)}, "", ""},
        {"reverse segment", 250, {seg(0, 1000, 1160, 40, 200, false)}, "0:1160+B 0:1000-B ", ""},
        {"whole read", 250, {seg(2, 10, 259, 1, 250)}, "", ""},
        {"one piece, long right rest", 250, {seg(2, 10, 159, 1, 150)}, "2:159+ ", ""},
        {"colinear: junction 49 apart", 200, {seg(0, 1000, 1099, 1, 100), seg(0, 1148, 1247, 101, 200)}, "0:1099+ 0:1148- ", ""},
        {"junction 50 apart", 200, {seg(0, 1000, 1099, 1, 100), seg(0, 1149, 1248, 101, 200)}, "0:1099+ 0:1149- ",
         "0:1099+/0:1149- gap 0 "},
        {"other reference, 20 bases apart", 220, {seg(0, 1000, 1099, 1, 100), seg(1, 500, 599, 121, 220)}, "0:1099+ 1:500- ", ""},
        {"other reference, 19 bases apart", 219, {seg(0, 1000, 1099, 1, 100), seg(1, 500, 599, 120, 219)}, "0:1099+ 1:500- ",
         "0:1099+/1:500- gap 0 "},
        {"same reference and strand, far apart in the read", 300,
         {seg(0, 1000, 1099, 1, 100), seg(0, 5000, 5099, 151, 250)}, "0:1099+ 0:5000-B 0:5099+B ", "0:1099+/0:5000- gap 50 "},
        {"other strand", 200, {seg(0, 1000, 1099, 1, 100), seg(0, 5000, 5099, 101, 200, false)}, "0:1099+ 0:5099+ ",
         "0:1099+/0:5099+ gap 0 "},
        {"later segment first in the read", 200, {seg(0, 5000, 5099, 101, 200), seg(0, 1000, 1099, 1, 100)},
         "0:5000- 0:1099+ ", "0:1099+/0:5000- gap 0 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<OutputPhase::SplitReadPoint> points;
        std::vector<OutputPhase::SplitReadPair> pairs;
        OutputPhase::collectSplitReadEvidence(7, c.length, 40, c.segs, points, pairs);
        EXPECT_EQ(text(points), c.points);
        EXPECT_EQ(text(pairs), c.pairs);
        for (const auto& p : points) EXPECT_EQ(p.seqId, 7);
        for (const auto& p : pairs) EXPECT_EQ(p.seqId, 7);
    }
}
