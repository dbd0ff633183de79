#include "consensus/Alignment.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HandAlignment.h"
#include "consensus/Threshold.h"

namespace {

/// Peak 1.0 and thresholds 0.5, 1.5, 2.5, ...: what a run with no signals learns.
Threshold& plainThreshold() {
    static Threshold t;
    static bool ready = false;
    if (!ready) {
        t.reset();
        t.computeDistribution();
        ready = true;
    }
    return t;
}

/// One-column group read by `signals.size()` reads with those signals, each read holding as
/// many bases as its signal shows.
std::unique_ptr<HandAlignment> oneColumn(const std::vector<int>& signals, bool reference = false) {
    std::vector<std::string> rows(signals.size() + (reference ? 1 : 0), "A");
    auto h = std::make_unique<HandAlignment>(rows, "a", reference);
    for (size_t i = 0; i < signals.size(); i++) h->state(int(i) + (reference ? 1 : 0), 0, 1, signals[i], 20, (signals[i] + 50) / 100);
    return h;
}

}  // namespace

TEST(AlignmentConsensus, ReferenceOnlyAndUncoveredGroupsBecomeGaps) {
    // Mapping: the reference alone covers the first two groups.
    HandAlignment map({"ACGT", "  GT"}, "abcd", true);
    map.cell(1, 2).quality = 33;
    map.a.computeConsensus(&plainThreshold());
    EXPECT_EQ(map.consensus(), "--GT");
    EXPECT_EQ(map.scores(), (std::vector<int>{0, 0, 33, 20}));

    // Assembly: columns no read covers.
    HandAlignment asmb({"AC  ", "AC  "}, "abcc");
    asmb.a.cols[2].consensus = 'G';
    asmb.a.cols[2].score = 50;
    asmb.a.computeConsensusSignals();
    EXPECT_EQ(asmb.consensus().substr(2), "--");
    EXPECT_EQ(asmb.a.getScore(2), 0);
}

TEST(AlignmentConsensus, OneSignalTakesTheReadsBasesAndQualities) {
    HandAlignment h({"GGA-T", "GG-AT"}, "aabbc", true);  // row 0 reference, one read
    h.cell(1, 0).quality = 31;
    h.cell(1, 1).quality = 32;
    h.cell(1, 3).quality = 12;
    h.state(1, 0, 1, 187);
    h.a.computeConsensus(&plainThreshold());
    EXPECT_EQ(h.consensus(), "GG-AT");
    EXPECT_EQ(h.a.getScore(0), 31);  // no threshold score: the read's own qualities
    EXPECT_EQ(h.a.getScore(1), 32);
    EXPECT_EQ(h.a.getScore(3), 12);
    EXPECT_EQ(h.a.getNumSignal(1), 1);
    EXPECT_FLOAT_EQ(h.a.getSignal(1), 1.87f);
    EXPECT_EQ(h.cell(1, 0).assignedSignal, 187);
    EXPECT_EQ(h.cell(0, 0).assignedSignal, 187);  // same length as the reference: the read's signal
    EXPECT_EQ(h.cell(0, 2).assignedSignal, 100);  // "A" against "-A": the reference length x 100
    EXPECT_FLOAT_EQ(h.a.getSignalStddev(0), 1.87f);
}

TEST(AlignmentConsensus, QuickAndFullSignalModeBoundary) {
    // Quick mode keeps 1.00 and 4.49 apart and the heavier wins; Full mode in an assembly
    // takes the weighted mean of all (no trimming with three signals).
    struct Case {
        int high, cons;
    };
    for (const Case& c : {Case{449, 100}, Case{450, 217}}) {
        SCOPED_TRACE(c.high);
        auto hp = oneColumn({100, 100, c.high});
        HandAlignment& h = *hp;
        h.a.computeConsensusSignals();
        EXPECT_EQ(h.a.cols[0].consSignalInt, c.cons);
        EXPECT_EQ(h.a.getNumSignal(0), 3);
        EXPECT_EQ(h.cell(2, 0).assignedSignal, c.high == 449 ? 449 : 217);
    }
}

TEST(AlignmentConsensus, AssemblyTrimsOneSignalAtEachEndFromSeven) {
    struct Case {
        std::vector<int> signals;
        int cons;
    };
    const Case cases[] = {
        {{100, 200, 200, 200, 200, 900}, 300},       // n 6: mean of all
        {{100, 200, 200, 200, 200, 200, 900}, 200},  // n 7: lowest and highest trimmed
        {{900, 200, 200, 100, 200, 200, 200}, 200},  // order of rows does not matter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signals.size());
        auto hp = oneColumn(c.signals);
        HandAlignment& h = *hp;
        h.a.computeConsensus(&plainThreshold());
        EXPECT_EQ(h.a.cols[0].consSignalInt, c.cons);
        for (int r = 0; r < h.a.numRows; r++) EXPECT_EQ(h.cell(r, 0).assignedSignal, c.cons);
    }
}

TEST(AlignmentConsensus, ManySignalsAreSplitInThreeInsteadOfClustered) {
    // Around 1.00 and 1.60 the neighbour windows do not reach each other: two clusters, the
    // heavier (1.60) wins. Past 10000 signals one split around the mean joins them.
    struct Case {
        int at100, at160, cons;
    };
    for (const Case& c : {Case{4999, 5000, 160}, Case{5000, 5000, 130}}) {
        SCOPED_TRACE(c.at100 + c.at160 + 1);
        std::vector<int> signals(size_t(c.at100), 100);
        signals.insert(signals.end(), size_t(c.at160), 160);
        signals.push_back(900);  // one long signal: Full Signal Mode
        auto hp = oneColumn(signals, true);
        hp->a.computeConsensusSignals();
        EXPECT_EQ(hp->a.cols[0].consSignalInt, c.cons);
        EXPECT_EQ(hp->a.getNumSignal(0), c.at100 + c.at160 + 1);
    }
}

TEST(AlignmentConsensus, VoteTiesGoToTheFirstEntry) {
    struct Case {
        const char* what;
        std::vector<int> signals;
        bool reference;
        int cons;
    };
    const Case cases[] = {
        {"quick: first in row order", {300, 100}, false, 300},
        {"quick: first in row order, swapped", {100, 300}, false, 100},
        {"full: the lower signal", {500, 100}, true, 100},
        {"full: the lower signal, swapped", {100, 500}, true, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto hp = oneColumn(c.signals, c.reference);
        HandAlignment& h = *hp;
        h.a.computeConsensusSignals();
        EXPECT_EQ(h.a.cols[0].consSignalInt, c.cons);
    }

    // Full mode with a reference: the reference takes the nearest label within 0.49.
    auto hp = oneColumn({500, 100}, true);
        HandAlignment& h = *hp;
    h.a.computeConsensusSignals();
    EXPECT_EQ(h.cell(0, 0).assignedSignal, 100);
    EXPECT_EQ(h.cell(1, 0).assignedSignal, 500);
}

TEST(AlignmentConsensus, MultiflowKeysAndTies) {
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        std::vector<int> quality2;
        std::string cons;
        int score;
    };
    const Case cases[] = {
        {"equal weights: the smaller key", {"AG", "AC"}, {20, 20}, "AC", 1},
        {"heavier key", {"AG", "AC", "AG"}, {30, 20, 30}, "AG", 3},
        {"gaps are part of the key", {"A-", "A-", "AC"}, {20, 20, 20}, "A-", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HandAlignment h(c.rows, "aa");
        for (int r = 0; r < h.a.numRows; r++) {
            h.state(r, 0, 5, 100, c.quality2[size_t(r)]);
            h.cell(r, 1).quality2 = uint8_t(c.quality2[size_t(r)]);
        }
        h.a.computeConsensus(&plainThreshold());
        EXPECT_EQ(h.consensus(), c.cons);
        EXPECT_EQ(h.a.getScore(0), c.score);
        EXPECT_EQ(h.a.cols[0].consSignalInt, 0);
        EXPECT_EQ(h.cell(0, 0).assignedSignal, -2);  // reads keep the layout's value
    }

    // A duplicate that does not represent its group brings no key.
    HandAlignment d({"AG", "AC", "AC"}, "aa");
    for (int r = 0; r < 3; r++) d.state(r, 0, 5, 100);
    d.a.rows[2].dupRow = 1;
    d.a.rows[1].dupCount = d.a.rows[2].dupCount = 2;
    d.a.computeConsensus(&plainThreshold());
    EXPECT_EQ(d.consensus(), "AC");
    EXPECT_EQ(d.a.getScore(0), 1);
}

TEST(AlignmentConsensus, ReadsWithoutBasesCallAnEmptyGroup) {
    HandAlignment h({"A-C", "A-C", "A-C"}, "abc");
    h.a.cols[1].consensus = 'G';
    h.a.cols[1].consNmerLen = 1;
    h.a.computeConsensus(&plainThreshold());
    EXPECT_EQ(h.consensus(), "A-C");
    EXPECT_EQ(h.a.cols[1].consNmerLen, 0);
    EXPECT_EQ(h.a.getNumSignal(1), 3);
    EXPECT_EQ(h.a.cols[1].consSignalInt, 0);
}

TEST(AlignmentConsensus, MinorBaseCapsScores) {
    struct Case {
        int majority, minority, score;
    };
    // Every signal is exactly 1.00, so the call scores 64 before the caps.
    const Case cases[] = {{6, 4, 20}, {13, 7, 25}, {8, 3, 39}, {8, 2, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minority);
        std::vector<std::string> rows(size_t(c.majority), "A");
        rows.insert(rows.end(), size_t(c.minority), "C");
        HandAlignment h(rows, "a");
        h.a.computeConsensus(&plainThreshold());
        EXPECT_EQ(h.consensus(), "A");
        EXPECT_EQ(h.a.getScore(0), c.score);
    }
}

TEST(AlignmentConsensus, UndercallScoreWhereTheConsensusLacksAReferenceBase) {
    // Reference "AA", four reads "A-" with signals around 1.3.
    HandAlignment h({"AAT", "A-T", "A-T", "A-T", "A-T"}, "aab", true);
    const int signals[] = {115, 130, 145, 130};
    for (int r = 1; r <= 4; r++) h.state(r, 0, 1, signals[r - 1]);
    h.cell(0, 0).snpMode = 3;
    h.a.computeConsensus(&plainThreshold());
    EXPECT_EQ(h.consensus(), "A-T");
    EXPECT_FLOAT_EQ(h.a.getSignal(1), 1.30f);
    EXPECT_FLOAT_EQ(h.a.getSignalStddev(1), 0.1225f);
    // Threshold of 2 bases 1.5, 0.2 below at a standard error of 0.061.
    EXPECT_EQ(h.a.getScore(1), 33);
    EXPECT_EQ(h.a.getScore(0), 64);

    // A reference that is not one homopolymer gets no undercall score.
    HandAlignment m({"AAT", "A-T", "A-T", "A-T", "A-T"}, "aab", true);
    for (int r = 1; r <= 4; r++) m.state(r, 0, 1, signals[r - 1]);
    m.cell(0, 0).snpMode = 5;
    m.a.computeConsensus(&plainThreshold());
    EXPECT_EQ(m.a.getScore(1), 0);
    EXPECT_EQ(m.cell(0, 0).assignedSignal, -1);
}

TEST(AlignmentConsensus, PlacementOfCalledBases) {
    // Assembly: the columns with the most reads of the group's base are chosen.
    HandAlignment h({"AA-A", "-A-A", "-A-A"}, "aaaa");
    h.a.setConsensusCols(0, 3, 3, {40, 41, 42});
    EXPECT_EQ(h.consensus(), "AA-A");
    EXPECT_EQ(h.scores(), (std::vector<int>{40, 41, 0, 42}));  // scores left to right
    EXPECT_EQ(h.a.cols[0].consNmerLen, 3);

    // More bases than columns with the base: fewer are placed.
    h.a.setConsensusCols(0, 3, 4, {1, 2, 3, 4});
    EXPECT_EQ(h.consensus(), "AA-A");
    EXPECT_EQ(h.a.cols[0].consNmerLen, 3);

    // With a reference, columns agreeing with it are taken first, left to right.
    HandAlignment r({"-AA", "AA-", "AA-", "AA-"}, "aaa", true);
    r.a.setConsensusCols(0, 2, 1, {30});
    EXPECT_EQ(r.consensus(), "-A-");
    EXPECT_EQ(r.a.cols[0].consNmerLen, 1);
}

TEST(AlignmentConsensus, AmbiguousPairTakesTheCommonestReadLengths) {
    // Group b (columns 1-3) and c (4-5); three reads show AAA/CC, three AA/C. The heavier
    // weights call AAA in b and C in c, a pair no read shows.
    auto build = [](bool withAgreeingRead) {
        std::vector<std::string> rows = {"TAAACCG", "TAA-C-G", "TAAACCG", "TAA-C-G", "TAAACCG", "TAA-C-G"};
        if (withAgreeingRead) rows.push_back("TAAAC-G");
        auto h = std::make_unique<HandAlignment>(rows, "abbbcct");
        for (int r = 0; r < int(rows.size()); r++) {
            bool three = rows[size_t(r)][3] == 'A', two = rows[size_t(r)][5] == 'C';
            h->state(r, 1, 1, three ? 300 : 200, r == 6 ? 1 : (three ? 40 : 10));
            h->state(r, 4, 1, two ? 200 : 100, r == 6 ? 1 : (two ? 10 : 40));
        }
        return h;
    };
    auto hp = build(false);
    HandAlignment& h = *hp;
    h.a.computeConsensus(&plainThreshold());
    EXPECT_EQ(h.consensus(), "TAAACCG");
    for (int c = 1; c <= 5; c++) EXPECT_EQ(h.a.getScore(c), 15) << c;
    EXPECT_EQ(h.a.cols[4].consNmerLen, 2);

    auto keptp = build(true);
    HandAlignment& kept = *keptp;
    kept.a.computeConsensus(&plainThreshold());
    EXPECT_EQ(kept.consensus(), "TAAAC-G");
}

TEST(AlignmentConsensus, SignalsOnlyPassLeavesScoresAlone) {
    auto hp = oneColumn({100, 100, 110});
        HandAlignment& h = *hp;
    h.a.cols[0].score = 7;
    h.a.computeConsensusSignals();
    EXPECT_EQ(h.a.getScore(0), 7);
    EXPECT_EQ(h.a.cols[0].signalCount, 0);
    EXPECT_GT(h.a.cols[0].consSignalInt, 0);

    h.a.computeConsensus(&plainThreshold());
    EXPECT_EQ(h.a.cols[0].signalCount, 3);
    EXPECT_EQ(h.a.getScore(0), 64);
}

TEST(AlignmentConsensus, SignalStddev) {
    HandAlignment h({"AC"}, "ab");
    struct Case {
        int count;
        float sum, sumSq, mean, sd;
    };
    const Case cases[] = {
        {0, 5.0f, 9.0f, 1.0f, 0.0f},
        {1, 1.23456f, 1.5f, 1.23456f, 1.2346f},
        {3, 3.0f, 3.0015f, 1.0f, 0.0f},  // variance 0.00075: no spread
        {3, 3.0f, 3.08f, 1.0f, 0.2f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        AlignColumn& g = h.a.cols[1];
        g.signalCount = c.count;
        g.signalSum = c.sum;
        g.signalSumSq = c.sumSq;
        g.signalMean = c.mean;
        EXPECT_NEAR(h.a.getSignalStddev(1), c.sd, 1e-6);
    }
}

TEST(AlignmentConsensusDeathTest, StddevOutsideTheColumns) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HandAlignment h({"AC"}, "ab");
    EXPECT_DEATH(h.a.getSignalStddev(2), "col >= 0 && col < numCols");
}
