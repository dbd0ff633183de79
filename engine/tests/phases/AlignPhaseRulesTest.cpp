#include "phases/AlignPhase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "ChordGraphSetup.h"
#include "overlap/SeedTable.h"
#include "phases/AlignAsmJob.h"
#include "readstore/SeqCache.h"
#include "readstore/SeqCacheMetadata.h"
#include "stats/PairwiseStats.h"
#include "util/IntNull.h"

namespace {

TEST(AlignPhaseRules, QueryContainment) {
    struct Case {
        int qlen, span, slen;
        bool contained;
    };
    const Case cases[] = {
        {300, 295, 451, false},  // 2 x 451 / 3 = 300, not above the query's 300
        {300, 295, 452, true},   // 301 > 300
        {300, 294, 600, false},  // span must exceed qlen - 6
        {300, 300, 1000, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AlignPhase::isQueryContained(c.qlen, c.span, c.slen), c.contained)
            << c.qlen << " " << c.span << " " << c.slen;
}

TEST(AlignPhaseRules, ContainModeOfTheMainPass) {
    struct Case {
        bool flag;
        int qlen, span, slen, firstSpan;
        bool mode;
    };
    const Case cases[] = {
        {true, 300, 300, 300, 300, true},     // the job's flag
        {false, 300, 149, 300, 300, true},    // below half the first span
        {false, 300, 150, 300, 300, false},
        {false, 300, 200, 149, 200, true},    // subject below half the query
        {false, 300, 195, 199, 200, true},    // subject nearly covered and below 2/3 of the query
        {false, 300, 193, 199, 200, false},   // 199 - 6 = 193 is not below the span
        {false, 300, 250, 200, 250, false},   // 200 is not below 2 x 300 / 3
    };
    for (const Case& c : cases)
        EXPECT_EQ(AlignPhase::containMode(c.flag, c.qlen, c.span, c.slen, c.firstSpan), c.mode)
            << c.span << " " << c.slen << " " << c.firstSpan;
}

TEST(AlignPhaseRules, LongPassSeedLength) {
    struct Group {
        int count, length;
    };
    struct Case {
        const char* name;
        std::vector<Group> reads;
        int seedLength;
    };
    const Case cases[] = {
        {"no read above 100 bases", {{500, 100}, {20, 50}}, 0},
        {"mean 200", {{10, 200}, {50, 100}}, 150},
        {"mean 400", {{10, 400}}, 240},
        {"mean 150", {{10, 150}}, 0},
        {"mean below 166 with 500,000 long reads", {{500000, 226}, {1000000, 101}}, 150},
        {"mean below 166 with 499,999 long reads", {{499999, 226}, {1000000, 101}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChordGraphSetup g;
        for (const Group& r : c.reads)
            for (int i = 0; i < r.count; i++) g.store->scmList.push_back(SeqCacheMetadata(r.length, 0, 0, 1));
        EXPECT_EQ(AlignPhase::longPassSeedLength(g.store), c.seedLength);
    }
}

struct JobSet {
    ChordGraphSetup g{true};
    SeedTable table{16, 200, 16, 12};
    std::vector<std::unique_ptr<AlignAsmJob>> jobs;

    AlignAsmJob* job(int groupId, int stage, bool findFirst, int conflict) {
        jobs.emplace_back(new AlignAsmJob(&table, nullptr, g.store));
        AlignAsmJob* j = jobs.back().get();
        j->groupId = groupId;
        j->stage = stage;
        j->findFirst = findFirst;
        j->conflictGroupId = conflict;
        j->lockFailed = stage == 1;
        return j;
    }
};

TEST(AlignPhaseRules, LockFailureHoldsOrReports) {
    JobSet s;
    struct Case {
        int conflict;
        bool firstTry;
        int held;
        bool hold;
    };
    const Case cases[] = {
        {INTNULL, false, 100, true},  // no holder named: held however many are held
        {INTNULL, true, 100, true},
        {3, true, 4, true},           // a holder: only on the first try, below the in-flight limit
        {3, true, 5, false},
        {3, false, 0, false},
    };
    for (const Case& c : cases) {
        AlignAsmJob* j = s.job(1, 1, c.firstTry, c.conflict);
        EXPECT_EQ(AlignPhase::holdAfterLockFailure(j, c.held, 5), c.hold) << c.conflict << " " << c.held;
    }
}

TEST(AlignPhaseRules, RetryPassWaitsForAConflictingGroupAhead) {
    JobSet s;
    PairwiseStats stats(s.g.store);
    AlignPhase phase(s.g.ctx.get(), s.g.matrix, &stats, false);
    AlignAsmJob* running = s.job(4, 2, true, 0);        // group 4, out with an update thread
    AlignAsmJob* blocked = s.job(6, 1, false, 4);       // held, conflicting with group 4 ahead of it
    AlignAsmJob* anonymous = s.job(7, 1, false, INTNULL);
    AlignAsmJob* other = s.job(8, 1, false, 9);         // group 9 has no job ahead
    phase.activeJobs = {running, blocked, anonymous, other};
    std::vector<AlignAsmJob*> out;
    EXPECT_EQ(phase.selectRetries(3, out), 2);
    EXPECT_EQ(out, (std::vector<AlignAsmJob*>{anonymous, other}));
    EXPECT_EQ(blocked->stage, 1);
    for (AlignAsmJob* j : out) {
        EXPECT_EQ(j->stage, 2);
        EXPECT_FALSE(j->lockFailed);
        EXPECT_EQ(j->conflictGroupId, INTNULL);
    }
    // Once group 4 is gone the held job goes out; the count of held jobs bounds the walk.
    phase.activeJobs = {blocked, anonymous};
    out.clear();
    anonymous->stage = 1;
    EXPECT_EQ(phase.selectRetries(1, out), 1);
    EXPECT_EQ(out, (std::vector<AlignAsmJob*>{blocked}));
    phase.activeJobs.clear();
}

TEST(AlignPhaseRules, SeedingOrder) {
    std::vector<SetupSeqIdInfo> v = {
        {1, 100, uint64_t(5)}, {2, -300, uint64_t(1)}, {3, 100, uint64_t(9) << 32}, {4, 200, uint64_t(7)}};
    std::stable_sort(v.begin(), v.end(), setupSeqIdSortFn);
    std::vector<int> ids;
    for (auto& e : v) ids.push_back(e.seqId);
    EXPECT_EQ(ids, (std::vector<int>{2, 4, 3, 1}));  // |score| first, then the larger key
}

}  // namespace
