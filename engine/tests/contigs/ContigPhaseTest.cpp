/*
 * Checks what constructing a ContigPhase sets up, namely fresh read records or an open scaffolding
 * log depending on npsFlag, and the order given by the sort functions used with it. The phase does
 * not free its scaffold list and threshold, so each test that builds one deletes both.
 */
#include "contigs/ContigPhase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "util/Logger.h"
#include "ChordGraphSetup.h"

TEST(ContigPhaseTest, ConstructionLeavesNoLogAndFreshReadRecords) {
    ChordGraphSetup g(true);
    // The directory exists, so a missing log later on cannot be put down to a missing directory.
    mkdir(g.ctx->typeDir.c_str(), 0755);
    // Reads are added before the phase is built, because the constructor makes one record for
    // each.
    for (int i = 0; i < 3; i++) g.addRead(50);
    ScaffoldList* list;
    Threshold* threshold;
    {
        ContigPhase phase(g.ctx.get(), g.matrix, nullptr);
        list = phase.scaffoldList;
        threshold = phase.threshold;
        ASSERT_EQ(list->seqInfo.size(), 3u);
        for (const ScaffoldList::ScafSeqInfo& r : list->seqInfo) {
            EXPECT_EQ(r.w[0], INTNULL);
            EXPECT_EQ(r.w[1], INTNULL);
            EXPECT_EQ(r.w[2], -1);
            EXPECT_EQ(r.w[3], -1);
        }
        // getLibraryId answers from the first word of the read's record.
        list->seqInfo[1].w[0] = 7;
        EXPECT_EQ(phase.getLibraryId(1), 7);
        EXPECT_EQ(phase.scafLog->getFP(), nullptr);
    }
    EXPECT_NE(access((g.ctx->typeDir + "/scaffolding.log").c_str(), F_OK), 0);
    // Both outlive the phase.
    list->addScaffold(new Scaffold());
    EXPECT_EQ(list->numScaffolds, 1);
    delete list;
    delete threshold;
}

TEST(ContigPhaseTest, ScaffoldingLogWithDebugOutput) {
    ChordGraphSetup g(true);
    mkdir(g.ctx->typeDir.c_str(), 0755);
    // With the flag off the log is opened and no read records are made.
    g.ctx->npsFlag = false;
    ContigPhase phase(g.ctx.get(), g.matrix, nullptr);
    EXPECT_TRUE(phase.scaffoldList->seqInfo.empty());
    EXPECT_NE(phase.scafLog->getFP(), nullptr);
    EXPECT_EQ(access((g.ctx->typeDir + "/scaffolding.log").c_str(), F_OK), 0);
    delete phase.scaffoldList;
    delete phase.threshold;
}

TEST(ContigPhaseTest, Orderings) {
    // {12, 10} stands before {10, 10}, so a stable sort by the second value alone would leave 12
    // first; the expected order shows that seqId breaks the tie.
    std::vector<PAIR_HALF> halves = {{12, 10}, {10, 10}, {5, 5}, {30, 20}, {6, 5}};
    std::stable_sort(halves.begin(), halves.end(), pairHalfSortFn);
    std::vector<int> ids;
    for (const PAIR_HALF& h : halves) ids.push_back(h.seqId);
    EXPECT_EQ(ids, (std::vector<int>{5, 6, 10, 12, 30}));

    // Larger second values come first, and equal ones go by ascending index.
    std::vector<std::pair<int, int>> s = {{0, 10}, {1, 30}, {2, 10}, {3, 30}};
    std::sort(s.begin(), s.end(), scafIdxSortFn);
    EXPECT_EQ(s, (std::vector<std::pair<int, int>>{{1, 30}, {3, 30}, {0, 10}, {2, 10}}));
    EXPECT_TRUE(scafLenSortFn({5, 3}, {1, 2}));
    // Equal second values are a tie here: the first value does not decide.
    EXPECT_FALSE(scafLenSortFn({5, 2}, {1, 2}));
    RefStats a, b;
    a.numUnique = 4;
    b.numUnique = 3;
    EXPECT_TRUE(sortByRefStats(a, b));
    b.numUnique = 4;  // ties by reference
    a.refIdx = 1;
    b.refIdx = 2;
    EXPECT_TRUE(sortByRefStats(a, b));
    EXPECT_FALSE(sortByRefStats(b, a));
    ChainStruct c1, c2;
    c1.chainLength = 5;
    c2.chainLength = 9;
    EXPECT_TRUE(chainLenSortFn(c2, c1));
}
