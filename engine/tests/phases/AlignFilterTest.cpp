/*
 * Runs the overlap filter over small reads with hand-made overlap lists, and checks which records
 * stay used and what the log says. FilterSetup holds the read store, the records and the pointer
 * lists; a test adds reads, adds overlaps between their ids, builds an AlignFilter on the matrix
 * and calls filterOverlaps or filterDiffOverlaps. The filter gives its verdict by changing the
 * used flag in place, so tests keep the pointers that add returns. Several cases sit on either
 * side of a limit.
 */
#include "phases/AlignFilter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "ChordGraphSetup.h"
#include "PhaseTestUtil.h"
#include "SeqCacheSetup.h"
#include "align/DiffAlign.h"
#include "chords/ChordMatrix.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "util/Logger.h"

namespace {

std::string randomBases(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s;
    for (int i = 0; i < n; i++) s += "ACGT"[rng() % 4];
    return s;
}

/// A read store with packed reads, a filter over it and owned overlap records.
struct FilterSetup {
    ChordGraphSetup g;
    std::vector<std::unique_ptr<DiffAlign>> owned;
    std::vector<DiffAlign*> overlaps, self;
    int nextFile = 0;

    // Overlaps under 40 bases count as short below, as the logged 30-base one at the query's left
    // end does. A test that needs shorter overlaps judged by another rule must lower this first.
    FilterSetup() { g.ctx->overlapMinMatchLength = 40; }

    int addRead(const std::string& bases) {
        const std::string path = g.dir.file("r" + std::to_string(nextFile++) + ".fna");
        const int id = addTestReads(*g.store, path, {{"r" + std::to_string(nextFile), bases}});
        g.matrix->constructorPart2();
        return id;
    }
    int addRead(int length) { return addRead(std::string(size_t(length), 'A')); }

    /// A used overlap whose rows are q and s (matching 'A's when empty).
    DiffAlign* add(int query, int subj, int qs, int qe, int ss, int se, std::string q = "", std::string s = "") {
        return addOverlap(owned, overlaps, query, subj, qs, qe, ss, se, q, s);
    }
};

}  // namespace

TEST(AlignFilter, EmptyListLogsNothing) {
    FilterSetup t;
    const int q = t.addRead(randomBases(100, 1));
    AlignFilter filter(t.g.matrix, false);
    LogCapture log;
    EXPECT_FALSE(filter.filterOverlaps(&log.logger, q, t.overlaps, t.self, nullptr, nullptr));
    EXPECT_EQ(log.text(), "");
}

TEST(AlignFilter, MicroRepeatStretchOf15BasesDropsOverlapsInsideIt) {
    struct Case {
        int stretch;
        bool dropped;
    };
    for (const Case& k : {Case{13, false}, Case{14, false}, Case{15, true}}) {
        SCOPED_TRACE(k.stretch);
        FilterSetup t;
        t.g.ctx->overlapMinMatchLength = 10;
        // Positions 141 .. 140 + stretch repeat "AC"; the 'G's around them end every period.
        std::string bases = randomBases(300, 7);
        // Index 139 is position 140, as positions count from 1. A stretch of 15 fills 141 to 155
        // with the closing 'G' at 156, so the overlap at 135..160 reaches past the repeat on both
        // sides.
        bases[139] = 'G';
        for (int i = 0; i < k.stretch; i++) bases[size_t(140 + i)] = "AC"[i % 2];
        bases[size_t(140 + k.stretch)] = 'G';
        const int q = t.addRead(bases);
        // The piece has 27 bases but its overlap stops at 26. An overlap over a whole subject
        // without differences can be made used again, as the readmission test below shows, and
        // that would hide the drop.
        const int whole = t.addRead(300), piece = t.addRead(27);
        t.add(q, whole, 1, 300, 1, 300);
        DiffAlign* inside = t.add(q, piece, 135, 160, 1, 26);
        AlignFilter filter(t.g.matrix, false);
        LogCapture log;
        filter.filterOverlaps(&log.logger, q, t.overlaps, t.self, nullptr, nullptr);
        EXPECT_EQ(!inside->used, k.dropped);
        EXPECT_EQ(log.text().find("1 overlaps filtered because of micro repeats.\n") != std::string::npos, k.dropped);
    }
}

// For the 100-base query the limit is 60, so a span of 59 goes and one of 60 stays. Both exceed
// the minimum length of 40, which keeps that rule out of the result.
TEST(AlignFilter, SelfOverlapLimitIsSixTenthsOfTheQuery) {
    FilterSetup t;
    const int q = t.addRead(randomBases(100, 3));
    const int s = t.addRead(200);
    t.add(q, s, 1, 100, 1, 100);
    DiffAlign* span59 = t.add(q, s, 1, 59, 1, 59);
    DiffAlign* span60 = t.add(q, s, 1, 60, 1, 60);
    DiffAlign selfOverlap;
    t.self.push_back(&selfOverlap);
    AlignFilter filter(t.g.matrix, false);
    LogCapture log;
    filter.filterOverlaps(&log.logger, q, t.overlaps, t.self, nullptr, nullptr);
    EXPECT_FALSE(span59->used);
    EXPECT_TRUE(span60->used);
    EXPECT_NE(log.text().find("1 shorter overlaps filtered because of self-overlaps.\n"), std::string::npos);
}

// Three records start as used: a long one reaching both query ends, shortLeft with 30 bases at the
// left end, and middle with 21 bases touching neither end. The summary line counts them as 3 init,
// 2 end and 1 drop; its 2 final are the long one and the readmitted one.
TEST(AlignFilter, ShortEndOverlapsAndWholeSubjectReadmission) {
    FilterSetup t;
    const int q = t.addRead(randomBases(200, 5));
    const int longSubj = t.addRead(300), shortSubj = t.addRead(300), whole = t.addRead(30);
    // Covers the query from 1; its subject continues 50 bases beyond the left end.
    t.add(q, longSubj, 1, 200, 51, 250);
    DiffAlign* shortLeft = t.add(q, shortSubj, 1, 30, 200, 229);
    DiffAlign* middle = t.add(q, shortSubj, 100, 120, 10, 30);
    // Not used, but a whole subject with no difference: used again.
    DiffAlign* readmitted = t.add(q, whole, 150, 179, 1, 30);
    readmitted->used = false;
    AlignFilter filter(t.g.matrix, false);
    LogCapture log;
    filter.filterOverlaps(&log.logger, q, t.overlaps, t.self, nullptr, nullptr);
    EXPECT_FALSE(shortLeft->used);
    EXPECT_FALSE(middle->used);
    EXPECT_TRUE(readmitted->used);
    const std::string text = log.text();
    EXPECT_NE(text.find("Matches for seq 0, 200 bp   (maxleft=0, minright=201):\n"), std::string::npos);
    EXPECT_NE(text.find("    Num Short:  1  (1 dropped)\n"), std::string::npos);
    EXPECT_NE(text.find("   1..200 \t 1:51..250 (300)  \t 0, 200, 0  \t QL QR       \t \t   \t\n"), std::string::npos);
    EXPECT_NE(text.find("   1..30 \t 2:200..229 (300)  \t 0, 30, 0  \t QL          \t \t   \t  (short)    (skip)\n"),
              std::string::npos);
    EXPECT_NE(text.find("Filtering:  3 init, 2 end, 1 drop, 2 mid, 2 shift, 2 final\n"), std::string::npos);
}

TEST(AlignFilter, MiddleRegionNeedsThreeCandidates) {
    for (int candidates : {2, 3}) {
        SCOPED_TRACE(candidates);
        FilterSetup t;
        const int q = t.addRead(randomBases(300, 9));
        const int s = t.addRead(400);
        t.add(q, s, 1, 300, 51, 350);
        std::vector<DiffAlign*> mids;
        // The spans are 100..170, 110..180 and 120..190, each 71 bases and away from both query
        // ends. Together the three give the logged region 100..190; with two, no region is formed
        // and both stay.
        for (int i = 0; i < candidates; i++) mids.push_back(t.add(q, s, 100 + 10 * i, 170 + 10 * i, 100, 170));
        AlignFilter filter(t.g.matrix, false);
        LogCapture log;
        filter.filterOverlaps(&log.logger, q, t.overlaps, t.self, nullptr, nullptr);
        for (DiffAlign* m : mids) EXPECT_EQ(m->used, candidates == 2);
        EXPECT_EQ(log.text().find("    Mid region 100..190\n") != std::string::npos, candidates == 3);
    }
}

// The others are error-free copies next to the tested overlap, so depth 5 means six records in the
// list. Two mismatches drop the tested one when five others agree against it, but not when only
// four do, and a single mismatch is tolerated at depth 5.
TEST(AlignFilter, MismatchesWhereMoreThanFourOverlapsAgree) {
    struct Case {
        const char* what;
        int others, mismatches;
        bool kept;
    };
    const Case cases[] = {{"one at depth 5", 5, 1, true}, {"two at depth 5", 5, 2, false}, {"two at depth 4", 4, 2, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        FilterSetup t;
        const std::string bases = randomBases(100, 11);
        const int q = t.addRead(bases);
        const int s = t.addRead(100);
        std::string subj = bases;
        for (int i = 0; i < k.mismatches; i++) subj[size_t(20 + 10 * i)] = subj[size_t(20 + 10 * i)] == 'A' ? 'C' : 'A';
        DiffAlign* tested = t.add(q, s, 1, 100, 1, 100, bases, subj);
        for (int i = 0; i < k.others; i++) t.add(q, s, 1, 100, 1, 100, bases, bases);
        AlignFilter filter(t.g.matrix, false);
        LogCapture log;
        filter.filterDiffOverlaps(&log.logger, q, t.overlaps);
        EXPECT_EQ(tested->used, k.kept);
        EXPECT_EQ(log.text(), k.kept ? "" : "1 overlaps filtered because of matchdepth.\n");
    }
}

// Each list tells the two rules apart. With ten used, averaging only half of them would give 3 and
// a bound of 6, and the 7s would go too. With twenty, averaging just six would give a bound of 8,
// and the 9s before the 12 would go.
TEST(AlignFilter, DifferenceTailAveragesTheFirstSixOrHalfTheUsed) {
    struct Case {
        std::vector<int> diffs;
        size_t keptUsed;
    };
    // 10 used: the first 6 average 4, bound 8. 20 used: the first 10 average 5, bound 10.
    std::vector<int> ten = {3, 3, 3, 3, 3, 9, 7, 7, 7, 12};
    std::vector<int> twenty = {3, 3, 3, 3, 3, 9, 7, 7, 7, 7, 9, 9, 9, 9, 9, 9, 9, 9, 9, 12};
    for (const Case& k : {Case{ten, 9}, Case{twenty, 19}}) {
        SCOPED_TRACE(k.diffs.size());
        FilterSetup t;
        const int q = t.addRead(randomBases(100, 13));
        const int s = t.addRead(100);
        DiffAlign* unusedLast = nullptr;
        for (int d : k.diffs) t.add(q, s, 1, 100, 1, 100)->diff = d;
        unusedLast = t.add(q, s, 1, 100, 1, 100);  // passed over by the walk
        unusedLast->used = false;
        // If this unused record were counted, its difference of 0 would end the walk at once and
        // leave the 12 before it used.
        unusedLast->diff = 0;
        AlignFilter filter(t.g.matrix, false);
        filter.filterDiffOverlaps(nullptr, q, t.overlaps);
        size_t used = 0;
        for (const DiffAlign* a : t.overlaps) used += a->used ? 1 : 0;
        // In the list of ten, the 9 at index 5 is above the bound of 8 and still stays: the walk
        // comes from the end and stops at the 7 before the 12.
        EXPECT_EQ(used, k.keptUsed);
        EXPECT_FALSE(t.overlaps[k.diffs.size() - 1]->used);
    }
}

TEST(AlignFilter, SortOrders) {
    typedef AlignFilter::OVINFO O;
    // A smaller first field does not put a record ahead: 9 goes before 0 when the fourth field is
    // 3 against 4, and 0 is not before 9 when the rest is equal.
    EXPECT_TRUE(AlignFilter::ovStartSortFn(O{9, 1, 2, 3, 0, 0, 0, 0, 0}, O{0, 1, 2, 4, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(AlignFilter::ovStartSortFn(O{0, 1, 2, 4, 0, 0, 0, 0, 0}, O{9, 1, 2, 4, 0, 0, 0, 0, 0}));
    // The higher second value comes first, 10 before 9; between equal second values the lower
    // first value leads.
    EXPECT_TRUE(AlignFilter::scoresSortFn({5, 10}, {1, 9}));
    EXPECT_TRUE(AlignFilter::scoresSortFn({1, 9}, {2, 9}));
    EXPECT_FALSE(AlignFilter::scoresSortFn({2, 9}, {1, 9}));
}

class AlignFilterDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(AlignFilterDeathTest, QueryWithoutBasesOrForeignOverlap) {
    FilterSetup t;
    // This call takes only a length and stores no bases, unlike the setup's own addRead, so the id
    // fails the filter's check for bases.
    const int bare = t.g.addRead(100);
    const int q = t.addRead(randomBases(100, 2));
    t.add(bare, q, 1, 100, 1, 100);
    AlignFilter filter(t.g.matrix, false);
    EXPECT_EXIT(filter.filterOverlaps(nullptr, bare, t.overlaps, t.self, nullptr, nullptr),
                ::testing::ExitedWithCode(255), "seqCache->hasSeqBases\\(queryId\\)");
    // The record's query is bare while the call names q. Each exit happens in a child process, so
    // the same filter and list can serve both checks.
    EXPECT_EXIT(filter.filterDiffOverlaps(nullptr, q, t.overlaps), ::testing::ExitedWithCode(255),
                "overlaps\\[i\\]->getQueryId\\(\\) == queryId");
}
