/*
 * Checks a scheduler that gathers reads into groups, queues the groups and hands out the next read
 * to use as a query. A run starts with setNewSeqAsChosen or chooseNextSeq, which leave the group
 * running, and ends with seqCompleted or seqConflict, which requeue, merge, split or free it.
 * Membership is held twice, in a group's seqList and in the groupId and seqListIdx of each read,
 * and the two must agree. Completeness lives in the read store, which the queue both consults and
 * updates.
 */
#include "phases/SeqQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "chords/ChordMatrix.h"
#include "readstore/SeqCache.h"
#include "readstore/SeqCacheMetadata.h"
#include "util/IntNull.h"
#include "util/stringbuffer.h"

namespace {

// The phase shifts the start of the ACGT cycle: pattern(4, 2) is GTAC. pattern(n, from) therefore
// equals the n columns starting at from in a chord built by newChord.
std::string pattern(int n, int phase = 0) {
    std::string s;
    for (int i = 0; i < n; i++) s += "ACGT"[(i + phase) % 4];
    return s;
}

Chord* newChord(ChordGraphSetup& g, int len = 300) {
    stringbuffer cols(pattern(len).c_str());
    Chord* c = new Chord(INTNULL, len, cols, {}, !g.matrix->isMapping());
    g.matrix->getChordCache()->addChord(c);
    c->recomputeColDepthDiff();
    return c;
}

/// Lays read positions start..start+n-1 forward over columns from..from+n-1.
void lay(ChordGraphSetup& g, Chord* c, int id, int from, int n, int start) {
    // The end passed is one past the last read position: 88 bases from start 7 cover positions 7
    // to 94. The bases are cut from the same cycle as the chord's columns, so they agree column by
    // column. A failed ASSERT here returns only from the helper, and the calling test runs on.
    ASSERT_TRUE(g.matrix->addSeqToChord(c, from, n, id, start, start + n, stringbuffer(pattern(n, from).c_str())));
}

/// A group of `size` fresh reads, queued by queueAdd.
int queuedGroup(SeqQueue& q, int size, int& nextRead) {
    const int id = q.newGroup();
    for (int i = 0; i < size; i++) {
        // The counter belongs to the caller, so successive groups take separate reads. It indexes
        // activeSeqs, so the tests add enough reads to the setup before they build the queue.
        const int r = nextRead++;
        q.activeSeqs[size_t(r)].groupId = id;
        // The index must equal the position that push_back gives the read below, since members are
        // later found and moved through it.
        q.activeSeqs[size_t(r)].seqListIdx = i;
        q.groups[size_t(id)].seqList->push_back(r);
    }
    q.queueAdd(id);
    return id;
}

}  // namespace

TEST(SeqQueue, LargeGroupsServedLargestFirstSmallOnesOldestFirst) {
    ChordGraphSetup g;
    for (int i = 0; i < 1200; i++) g.addRead(60);
    SeqQueue q(g.matrix, false);
    int next = 0;
    const int a = queuedGroup(q, 300, next);
    const int b = queuedGroup(q, 250, next);
    const int c = queuedGroup(q, 201, next);  // moves in front of both larger groups
    const int d = queuedGroup(q, 200, next);  // front
    const int e = queuedGroup(q, 150, next);  // front
    // Groups are served from the back of the deque. 201 goes in front of 250 and 300, so the
    // larger ones are taken first, while 200 and 150 simply join at the front and wait their turn
    // by age.
    EXPECT_EQ(std::vector<int>(q.groupQueue.begin(), q.groupQueue.end()), (std::vector<int>{e, d, c, b, a}));
    for (int want : {a, b, c, d, e}) EXPECT_EQ(q.queueNext(), want);
    EXPECT_EQ(q.queueNext(), INTNULL);
}

TEST(SeqQueue, SmallGroupAtTheBackIsPassedOverOnce) {
    ChordGraphSetup g;
    for (int i = 0; i < 300; i++) g.addRead(60);
    struct Case {
        int smallSize;
        bool smallFirst;
    };
    // The limit lies between 99 and 100 members. With 99 the group at the back is passed over and
    // the group of 20 before it is served; with 100 it is served at once.
    for (const Case& k : {Case{99, false}, Case{100, true}}) {
        SCOPED_TRACE(k.smallSize);
        SeqQueue q(g.matrix, false);
        int next = 0;
        const int small = queuedGroup(q, k.smallSize, next);
        const int other = queuedGroup(q, 20, next);  // front: small stays at the back
        EXPECT_EQ(q.queueNext(), k.smallFirst ? small : other);
        ASSERT_EQ(q.groupQueue.size(), 1u);
        EXPECT_EQ(q.groupQueue.front(), k.smallFirst ? other : small);
    }
    // With nothing else to serve, even a group of five reads at the back is handed out instead of
    // INTNULL.
    SeqQueue q(g.matrix, false);
    int next = 0;
    const int only = queuedGroup(q, 5, next);
    EXPECT_EQ(q.queueNext(), only);
}

TEST(SeqQueue, StatusScores) {
    ChordGraphSetup g;
    Chord* c = newChord(g);
    Chord* c2 = newChord(g);
    const int loose = g.addRead(80);
    const int covered = g.addRead(100);  // 6 unaligned bases at each end
    const int longTail = g.addRead(100); // 7 at the right end
    const int gapped = g.addRead(100);
    const int forced = g.addRead(100);
    const int longMode = g.addRead(100);  // 20 at each end, tolerated in long mode
    // 88 bases from position 7 end at 94, which leaves 1 to 6 and 95 to 100 unaligned. One base
    // less in the next call leaves seven at the right end, just over what is tolerated.
    lay(g, c, covered, 0, 88, 7);
    lay(g, c, longTail, 0, 87, 7);
    lay(g, c, gapped, 0, 40, 1);
    // The read lies on two chords, 1 to 40 and 46 to 100, so both ends are covered and only the
    // five bases 41 to 45 are open. It still scores 2000, not 5 * 20.
    lay(g, c2, gapped, 0, 55, 46);
    lay(g, c, forced, 0, 100, 1);
    lay(g, c, longMode, 100, 60, 21);
    SeqQueue q(g.matrix, false);
    q.activeSeqs[size_t(forced)].force = true;

    EXPECT_EQ(q.getSeqStatusScore(loose), 80 * 20);
    // Scoring has a side effect: a read found to be covered gets INTNULL and is marked complete in
    // the store, as the next check shows. The read with seven open bases is scored and left
    // incomplete.
    EXPECT_EQ(q.getSeqStatusScore(covered), INTNULL);
    EXPECT_TRUE(g.store->isSeqComplete(covered));
    EXPECT_EQ(q.getSeqStatusScore(longTail), (6 + 7) * 20);
    EXPECT_FALSE(g.store->isSeqComplete(longTail));
    EXPECT_EQ(q.getSeqStatusScore(gapped), 2000);
    // The force flag outranks coverage: this read is aligned from end to end and still gets 20000,
    // above all other scores here.
    EXPECT_EQ(q.getSeqStatusScore(forced), 20000);
    EXPECT_EQ(q.getSeqStatusScore(longMode), 40 * 20);

    // A forced read is finished only once it has been a query and is complete.
    g.store->setSeqComplete(forced);
    EXPECT_FALSE(q.isSeqFinished(forced));
    q.activeSeqs[size_t(forced)].wasQueried = true;
    EXPECT_TRUE(q.isSeqFinished(forced));
    EXPECT_EQ(q.getSeqStatusScore(forced), INTNULL);

    // A second queue on the same matrix and store, in long mode. The read scored 800 above and was
    // left incomplete, so the INTNULL here comes from the mode alone.
    SeqQueue lq(g.matrix, true);
    EXPECT_EQ(lq.getSeqStatusScore(longMode), INTNULL);
}

TEST(SeqQueue, CompletedRunRescoresMembersAndPicksTheNextQuery) {
    ChordGraphSetup g;
    Chord* c = newChord(g);
    const int q0 = g.addRead(100);
    const int a = g.addRead(60);
    const int b = g.addRead(90);
    const int done = g.addRead(100);
    lay(g, c, done, 0, 100, 1);
    SeqQueue q(g.matrix, false);

    EXPECT_EQ(q.chooseNextSeq(false), std::make_pair(INTNULL, INTNULL));
    const int grp = q.setNewSeqAsChosen(q0);
    EXPECT_EQ(q.getNumActiveGroups(), 1);
    EXPECT_TRUE(q.groups[size_t(grp)].isRunning);
    // The store must hold the query as complete before seqCompleted is called, because that call
    // insists on a finished query.
    g.store->setSeqComplete(q0);
    // The finished query leaves, the touched unfinished reads join, the covered one does not.
    q.seqCompleted(q0, grp, {q0, a, done, b}, nullptr);
    EXPECT_EQ(*q.groups[size_t(grp)].seqList, (std::vector<int>{a, b}));
    EXPECT_EQ(q.numActiveSeqs, 2);
    EXPECT_EQ(q.activeSeqs[size_t(q0)].groupId, INTNULL);
    EXPECT_EQ(q.activeSeqs[size_t(done)].groupId, INTNULL);
    EXPECT_TRUE(g.store->isSeqComplete(done));

    // New members are no candidates for best: the last one comes next.
    EXPECT_EQ(q.chooseNextSeq(false), std::make_pair(b, grp));
    g.store->setSeqComplete(b);
    // Read a is already a member this time, so being touched rescores it: 60 open bases * 20 =
    // 1200. When a finishes in turn, no member is left and the group is freed, not requeued.
    q.seqCompleted(b, grp, {b, a}, nullptr);
    EXPECT_EQ(*q.groups[size_t(grp)].seqList, (std::vector<int>{a}));
    EXPECT_EQ(q.activeSeqs[size_t(a)].statusScore, 60 * 20);
    EXPECT_EQ(q.chooseNextSeq(false), std::make_pair(a, grp));
    g.store->setSeqComplete(a);
    q.seqCompleted(a, grp, {a}, nullptr);
    EXPECT_EQ(q.getNumActiveGroups(), 0);
    EXPECT_EQ(q.numActiveSeqs, 0);
    EXPECT_TRUE(q.groupQueue.empty());
}

TEST(SeqQueue, BestTouchedMemberGoesLast) {
    ChordGraphSetup g;
    const int q0 = g.addRead(100);
    const int low = g.addRead(60);
    const int high = g.addRead(200);
    const int mid = g.addRead(100);
    SeqQueue q(g.matrix, false);
    const int grp = q.setNewSeqAsChosen(q0);
    g.store->setSeqComplete(q0);
    q.seqCompleted(q0, grp, {q0, low, high, mid}, nullptr);
    // All three joined in this run, so none competes for best and mid is next merely because it
    // was added last, although high is longer.
    EXPECT_EQ(q.chooseNextSeq(false), std::make_pair(mid, grp));
    q.seqConflict(grp, INTNULL);
    // A conflict undoes the choice: the query mark is cleared and the group is queued again, so
    // the same read is offered once more.
    EXPECT_FALSE(q.activeSeqs[size_t(mid)].wasQueried);
    EXPECT_EQ(q.chooseNextSeq(false), std::make_pair(mid, grp));
    g.store->setSeqComplete(mid);
    q.seqCompleted(mid, grp, {low, mid, high}, nullptr);
    // low and high were members already when touched, so they are scored, 1200 against 4000, and
    // the better one is moved to the end, where chooseNextSeq takes it. Both stored indices must
    // follow the move.
    EXPECT_EQ(q.groups[size_t(grp)].seqList->back(), high);
    EXPECT_EQ(q.activeSeqs[size_t(high)].seqListIdx, 1);
    EXPECT_EQ(q.activeSeqs[size_t(low)].seqListIdx, 0);
}

TEST(SeqQueue, StaleGroupIsSplitOnTheSeventhRound) {
    for (bool absorbed : {false, true}) {
        SCOPED_TRACE(absorbed);
        ChordGraphSetup g;
        const int q0 = g.addRead(100);
        const int x = g.addRead(100), y = g.addRead(100);
        std::vector<int> fresh;
        for (int i = 0; i < 8; i++) fresh.push_back(g.addRead(100));
        SeqQueue q(g.matrix, false);
        const int grp = q.setNewSeqAsChosen(q0);
        g.store->setSeqComplete(q0);
        q.seqCompleted(q0, grp, {q0, x, y, fresh[0]}, nullptr);  // every member touched
        EXPECT_EQ(q.groups[size_t(grp)].stalenessLimit, 10);
        // The counter may reach the limit but not pass it, so with 6 the rounds one to six only
        // count up and the seventh acts. It is set after the first seqCompleted, which leaves it
        // at 10.
        q.groups[size_t(grp)].stalenessLimit = 6;
        if (absorbed) q.groups[size_t(grp)].absorbedConflicts = 1;
        // Each round finishes the query and adds one read; x and y are never touched again.
        for (int round = 1; round <= 7; round++) {
            // The read added in the round before stands last and is chosen, so x and y stay
            // untouched throughout.
            const auto next = q.chooseNextSeq(false);
            ASSERT_EQ(next.second, grp);
            g.store->setSeqComplete(next.first);
            q.seqCompleted(next.first, grp, {next.first, fresh[size_t(round)]}, nullptr);
            if (round < 7) {
                EXPECT_EQ(q.groups[size_t(grp)].staleness, round);
            }
        }
        EXPECT_EQ(q.groups[size_t(grp)].staleness, 0);
        // An absorbed conflict buys one reprieve: instead of splitting, the group has its conflict
        // count and staleness set back to zero and stays whole.
        if (absorbed) {
            EXPECT_EQ(q.getNumActiveGroups(), 1);
            EXPECT_EQ(q.groups[size_t(grp)].absorbedConflicts, 0);
            continue;
        }
        // The one fresh read is the smaller class and moves.
        EXPECT_EQ(q.getNumActiveGroups(), 2);
        EXPECT_EQ(*q.groups[size_t(grp)].seqList, (std::vector<int>{x, y}));
        const int moved = q.activeSeqs[size_t(fresh[7])].groupId;
        EXPECT_NE(moved, grp);
        EXPECT_EQ(*q.groups[size_t(moved)].seqList, (std::vector<int>{fresh[7]}));
        // Rounds are counted per group, so a moved read starts again at 0 in its new group. A
        // lastRound kept from the old one would distort its age there.
        EXPECT_EQ(q.activeSeqs[size_t(fresh[7])].lastRound, 0);
        EXPECT_EQ(q.groupQueue.size(), 2u);
    }
}

TEST(SeqQueue, SplitTieMovesFreshMembersAndBestStaleGoesLast) {
    ChordGraphSetup g;
    for (int i = 0; i < 6; i++) g.addRead(100);
    SeqQueue q(g.matrix, false);
    int next = 0;
    const int grp = queuedGroup(q, 6, next);
    // Takes the group out of the queue again, as a split is made on a group that is not waiting.
    // The check at the end then shows that splitStaleSeqs queues the new group only.
    q.groupQueue.clear();
    q.groups[size_t(grp)].currentRound = 10;  // threshold 10 - 3 = 7
    // A member counts as fresh from the threshold upward, so read 5 with round 7 is fresh. That
    // makes three against three, and in a tie the fresh ones move.
    const int rounds[] = {9, 1, 8, 2, 3, 7};   // stale: 1, 3, 4; fresh: 0, 2, 5
    const int scores[] = {5, 10, 50, 30, 20, 40};
    for (int r = 0; r < 6; r++) {
        q.activeSeqs[size_t(r)].lastRound = rounds[r];
        q.activeSeqs[size_t(r)].statusScore = scores[r];
    }
    q.splitStaleSeqs(grp);
    const int moved = q.activeSeqs[0].groupId;
    ASSERT_NE(moved, grp);
    EXPECT_EQ(*q.groups[size_t(moved)].seqList, (std::vector<int>{0, 2, 5}));
    // Staying stale members 3 and 4 were moved down and compete; 3 (score 30) goes last.
    EXPECT_EQ(*q.groups[size_t(grp)].seqList, (std::vector<int>{1, 4, 3}));
    for (int r : {1, 4, 3}) EXPECT_EQ((*q.groups[size_t(grp)].seqList)[size_t(q.activeSeqs[size_t(r)].seqListIdx)], r);
    EXPECT_EQ(std::vector<int>(q.groupQueue.begin(), q.groupQueue.end()), std::vector<int>{moved});

    // All stale: no split, every member refreshed.
    SeqQueue q2(g.matrix, false);
    next = 0;
    const int g2 = queuedGroup(q2, 3, next);
    q2.groups[size_t(g2)].currentRound = 10;
    q2.splitStaleSeqs(g2);
    EXPECT_EQ(q2.getNumActiveGroups(), 1);
    for (int r = 0; r < 3; r++) EXPECT_EQ(q2.activeSeqs[size_t(r)].lastRound, 10);
}

TEST(SeqQueue, ConflictRequeuesOrMergesIntoTheRunningBlocker) {
    ChordGraphSetup g;
    for (int i = 0; i < 6; i++) g.addRead(100);
    SeqQueue q(g.matrix, false);
    const int a = q.setNewSeqAsChosen(0);
    const int b = q.setNewSeqAsChosen(1);
    const int waiting = q.setNewSeqAsChosen(2);
    q.seqConflict(waiting, INTNULL);  // waits now
    // A blocker that is not running: only requeued.
    q.seqConflict(a, waiting);
    EXPECT_EQ(q.getNumActiveGroups(), 3);
    EXPECT_FALSE(q.groups[size_t(a)].isRunning);
    EXPECT_EQ(q.groups[size_t(waiting)].absorbedConflicts, 0);
    // A running blocker absorbs the group.
    EXPECT_EQ(q.chooseNextSeq(false), std::make_pair(0, a));
    q.seqConflict(a, b);
    EXPECT_EQ(q.getNumActiveGroups(), 2);
    EXPECT_FALSE(q.groups[size_t(a)].isActive);
    // The absorbed read is appended, so the blocker's own query keeps index 0 while it is still
    // running.
    EXPECT_EQ(*q.groups[size_t(b)].seqList, (std::vector<int>{1, 0}));
    EXPECT_EQ(q.activeSeqs[0].groupId, b);
    EXPECT_EQ(q.activeSeqs[0].seqListIdx, 1);
    EXPECT_EQ(q.groups[size_t(b)].absorbedConflicts, 1);
    EXPECT_EQ(std::vector<int>(q.groupQueue.begin(), q.groupQueue.end()), std::vector<int>{waiting});
    // The freed slot is reused.
    EXPECT_EQ(q.setNewSeqAsChosen(3), a);
}

TEST(SeqQueue, EmptyQueuedGroupIsFreedAndTheNextServed) {
    ChordGraphSetup g;
    for (int i = 0; i < 4; i++) g.addRead(100);
    SeqQueue q(g.matrix, false);
    int next = 0;
    const int full = queuedGroup(q, 2, next);
    const int empty = q.newGroup();
    q.queueAdd(empty);  // front: served after the full group was passed over
    // The full group has only two reads and is passed over, so the empty one comes up first. It
    // has no read to offer, so it is freed and the search goes on to the full group, whose last
    // member is read 1.
    EXPECT_EQ(q.chooseNextSeq(true), std::make_pair(1, full));
    EXPECT_FALSE(q.groups[size_t(empty)].isActive);
    EXPECT_EQ(q.getNumActiveGroups(), 1);
}

TEST(SeqQueue, ActiveGroupBecomesRepeat) {
    ChordGraphSetup g;
    for (int i = 0; i < 3; i++) g.addRead(100);
    SeqQueue q(g.matrix, false);
    int next = 0;
    const int grp = queuedGroup(q, 2, next);
    // Taken before read 1 is completed. The final count of two more means that read 0 is added by
    // the repeat marking and read 1 is not counted twice.
    const int before = g.store->numCompleteSeqs;
    g.store->setSeqComplete(1);
    EXPECT_TRUE(q.setActiveAsRepeat());
    for (int r : {0, 1}) {
        EXPECT_TRUE(g.store->isRepeatSeq(r));
        EXPECT_TRUE(g.store->isSeqComplete(r));
        EXPECT_EQ(q.activeSeqs[size_t(r)].groupId, grp);
    }
    EXPECT_FALSE(g.store->isRepeatSeq(2));
    EXPECT_EQ(g.store->numCompleteSeqs, before + 2);
}

class SeqQueueDeathTest : public ::testing::Test {
protected:
    // The threadsafe style starts the test program anew for each death test instead of only
    // forking, so the whole test body up to the statement runs again in the child.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(SeqQueueDeathTest, ProtocolViolationsAreInternalErrors) {
    ChordGraphSetup g;
    for (int i = 0; i < 3; i++) g.addRead(100);
    SeqQueue q(g.matrix, false);
    const int grp = q.setNewSeqAsChosen(0);
    // Each EXPECT_EXIT statement runs in a child process, so the queue here is unchanged by it and
    // the next check starts from the same running group. The patterns match the text of the failed
    // condition, so rewording a condition in the queue breaks them.
    EXPECT_EXIT(q.setNewSeqAsChosen(0), ::testing::ExitedWithCode(255), "activeSeqs\\[seqId\\].groupId == INTNULL");
    EXPECT_EXIT(q.seqCompleted(0, grp, {0}, nullptr), ::testing::ExitedWithCode(255), "isSeqFinished\\(seqId\\)");
    q.seqConflict(grp, INTNULL);
    EXPECT_EXIT(q.seqConflict(grp, INTNULL), ::testing::ExitedWithCode(255), "groups.at\\(groupId\\).isRunning");
    // A second active group, even an empty one, is enough to violate the rule that exactly one may
    // be active.
    q.newGroup();
    EXPECT_EXIT(q.setActiveAsRepeat(), ::testing::ExitedWithCode(255), "getNumActiveGroups\\(\\) == 1");
}
