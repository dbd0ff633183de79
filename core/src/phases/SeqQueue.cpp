/*
 * Schedules which read is queried next, keeping unfinished reads in groups that each run one query
 * at a time. chooseNextSeq takes a group off the queue, or setNewSeqAsChosen opens one for a new
 * read; the run then ends in seqCompleted or seqConflict, which queue the group again, merge it
 * into another or free it. Scores from getSeqStatusScore decide which member is moved to the back
 * of its list, where the next query is taken. A member's seqListIdx must match its place in that
 * list, so each move updates both.
 */
#include "phases/SeqQueue.h"

#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "readstore/SeqCache.h"
#include "readstore/SeqCacheMetadata.h"
#include "util/Failure.h"
#include "util/Timer.h"

namespace {
constexpr size_t kGroupReserve = 500;  // reads a new slot's list has room for
constexpr int kFrontMax = 200;         // groups up to this size are queued at the front
constexpr int kBackMin = 100;          // a back group below this size is passed over once

int nodeFirstPos(ChordNodePtr n) { return n->getSeqAbsStart(); }
}  // namespace

SeqQueue::SeqQueue(ChordMatrix* cm, bool longMode)
    : chordMatrix(cm),
      seqCache(cm->getSeqCache()),
      overhangTolerance(longMode ? 30 : 6),
      activeSeqs(size_t(cm->getSeqCache()->getNumSequences()), SEQ{INTNULL, INTNULL, INTNULL, 0, false, false}),
      numActiveSeqs(0),
      numActiveGroups(0),
      freeGroupHead(INTNULL) {}

SeqQueue::SeqQueue(ChordMatrix* cm, bool /*dip*/, bool longMode) : SeqQueue(cm, longMode) {}

// A slot keeps its list when the group is freed, so the lists are deleted only here.
SeqQueue::~SeqQueue() {
    for (GROUP& g : groups) delete g.seqList;
}

// Exchanges two members and their stored positions together; swapping only the list would make
// later removals hit the wrong read.
void SeqQueue::_swap(std::vector<int>& list, int a, int b) {
    if (a == b) return;
    std::swap(list[size_t(a)], list[size_t(b)]);
    activeSeqs.at(size_t(list[size_t(a)])).seqListIdx = a;
    activeSeqs.at(size_t(list[size_t(b)])).seqListIdx = b;
}

// ---------------------------------------------------------------------------------------------
// Slots and the queue.

int SeqQueue::newGroup() {
    int id;
    // Freed slots are chained through nextFreeGroup, and the one freed last is used first. A
    // reused slot keeps its list's memory, and the list is cleared below.
    if (freeGroupHead != INTNULL) {
        id = freeGroupHead;
        freeGroupHead = groups.at(size_t(id)).nextFreeGroup;
    } else {
        id = int(groups.size());
        GROUP g{};
        g.seqList = new std::vector<int>();
        g.seqList->reserve(kGroupReserve);
        groups.push_back(g);
    }
    GROUP& g = groups[size_t(id)];
    g.isActive = true;
    g.isRunning = false;
    g.currentQueryId = INTNULL;
    g.currentRound = 0;
    g.staleness = 0;
    g.stalenessLimit = 6;
    g.absorbedConflicts = 0;
    g.nextFreeGroup = INTNULL;
    g.seqList->clear();
    numActiveGroups++;
    return id;
}

// Gives back the slot only. Members and queue entries are not touched, so the list must be empty
// or its reads moved elsewhere, and the id must no longer be queued.
void SeqQueue::freeGroup(int groupId) {
    GROUP& g = groups.at(size_t(groupId));
    g.isActive = false;
    g.isRunning = false;
    g.nextFreeGroup = freeGroupHead;
    freeGroupHead = groupId;
    numActiveGroups--;
}

// queueNext takes from the back, so groups of up to 200 reads wait at the front behind the large
// ones.
void SeqQueue::queueAdd(int groupId) {
    const size_t size = groups.at(size_t(groupId)).seqList->size();
    if (size <= size_t(kFrontMax)) {
        groupQueue.push_front(groupId);
        return;
    }
    groupQueue.push_back(groupId);
    // Large groups stay in ascending size order at the back.
    for (size_t i = groupQueue.size() - 1; i > 0; i--) {
        // Sizes 300 and 500 followed by a new 400 end up as 300, 400, 500, which leaves the
        // largest to be taken first.
        const size_t front = groups[size_t(groupQueue[i - 1])].seqList->size();
        if (!(front > size)) break;
        std::swap(groupQueue[i - 1], groupQueue[i]);
    }
}

int SeqQueue::queueNext() {
    if (groupQueue.empty()) return INTNULL;
    int g = groupQueue.back();
    groupQueue.pop_back();
    // A small group at the back goes to the front and the next one is taken whatever its size. If
    // it was the only group, it comes straight back.
    if (groups.at(size_t(g)).seqList->size() >= size_t(kBackMin)) return g;
    groupQueue.push_front(g);
    g = groupQueue.back();
    groupQueue.pop_back();
    return g;
}

// ---------------------------------------------------------------------------------------------
// Choosing queries.

std::pair<int, int> SeqQueue::chooseNextSeq(bool /*seedOrderDone*/) {
    for (;;) {
        if (groupQueue.empty()) return {INTNULL, INTNULL};
        const int groupId = queueNext();
        if (!(groups.at(size_t(groupId)).isActive && !groups[size_t(groupId)].isRunning)) {
            safeAssert("groups.at(groupId).isActive && !groups[groupId].isRunning", __FILE__, __LINE__,
                       __PRETTY_FUNCTION__);
            return {INTNULL, INTNULL};
        }
        GROUP& g = groups[size_t(groupId)];
        g.isRunning = true;
        // A queued group without members is freed here, and the loop goes on to the next.
        if (g.seqList->empty()) {
            freeGroup(groupId);
            continue;
        }
        // The query stays in the list while it runs, and the group is out of the queue until
        // seqCompleted or seqConflict puts it back.
        const int q = g.seqList->back();
        activeSeqs.at(size_t(q)).wasQueried = true;
        g.currentQueryId = q;
        return {q, groupId};
    }
}

// Opens a group that is already running and not queued, with this read as its only member. The
// read must not belong to a group yet.
int SeqQueue::setNewSeqAsChosen(int seqId) {
    SEQ& s = activeSeqs.at(size_t(seqId));
    if (s.groupId != INTNULL) {
        safeAssert("activeSeqs[seqId].groupId == INTNULL", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return INTNULL;
    }
    const int id = newGroup();
    GROUP& g = groups[size_t(id)];
    g.isRunning = true;
    g.currentQueryId = seqId;
    g.seqList->push_back(seqId);
    numActiveSeqs++;
    s.groupId = id;
    s.seqListIdx = 0;
    s.statusScore = 0;
    s.lastRound = 0;
    s.wasQueried = true;
    return id;
}

// ---------------------------------------------------------------------------------------------
// Read status.

bool SeqQueue::isSeqFinished(int seqId) const {
    const SEQ& s = activeSeqs.at(size_t(seqId));
    return seqCache->isSeqComplete(seqId) && (!s.force || s.wasQueried);
}

// Scores how much of a read is still uncovered; INTNULL means finished. Without chords the whole
// read counts, at its base scores or at 20 per base when no bases are held. This is not a plain
// query: a read found fully covered is marked complete in the cache.
int SeqQueue::getSeqStatusScore(int seqId) {
    if (isSeqFinished(seqId)) return INTNULL;
    const int len = seqCache->getSeqLength(seqId);
    const bool hasBases = seqCache->hasSeqBases(seqId);
    const bool forced = activeSeqs[size_t(seqId)].force;
    ChordNodePtr node = chordMatrix->getSeqList(seqId);
    if (node.isNull()) {
        if (!hasBases) return len * 20;
        int sum = 0;
        for (int p = 0; p < len; p++) sum += seqCache->getSeqBasesScore(seqId, p);
        return sum;
    }
    const int first = nodeFirstPos(node);
    int end = node->getSeqAbsEnd();
    bool gap = false;
    // Follows the chain to its last node, skipping nodes without a chord. A node starting more
    // than one base past the previous end leaves a hole: an end at 300 and a start at 302 set gap,
    // a start at 301 does not.
    for (;;) {
        end = node->getSeqAbsEnd();
        ChordNodePtr next = node->getSeqNext();
        while (!next.isNull() && next->getChordId() == INTNULL) next = next->getSeqNext();
        if (next.isNull()) break;
        if (nodeFirstPos(next) > end + 1) gap = true;
        node = next;
    }
    // Bases before the first node and after the last. For a read of 1000 covered from 41 to 960
    // both are 40, which without base scores makes 80 * 20 = 1600.
    const int head = first - 1, tail = len - end;
    // Short uncovered ends within overhangTolerance are accepted, but a hole or a forced read
    // keeps the read open regardless.
    if (head > overhangTolerance || tail > overhangTolerance || gap || forced) {
        int base = 0;
        if (hasBases) {
            // Positions in the nodes count from 1 and base scores from 0, so the head is 0 to
            // first - 2 and the tail starts at end.
            for (int p = 0; p <= first - 2; p++) base += seqCache->getSeqBasesScore(seqId, p);
            for (int p = end; p < len; p++) base += seqCache->getSeqBasesScore(seqId, p);
        } else {
            base = (head + tail) * 20;
        }
        return base + (gap ? 2000 : 0) + (forced ? 20000 : 0);
    }
    seqCache->setSeqComplete(seqId);
    return INTNULL;
}

// ---------------------------------------------------------------------------------------------
// Ends of runs.

void SeqQueue::seqCompleted(int seqId, int groupId, const std::vector<int>& changed, Timer* timer) {
    if (!(groupId != INTNULL && groups.at(size_t(groupId)).isRunning)) {
        safeAssert("groupId != INTNULL && groups.at(groupId).isRunning", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return;
    }
    if (!isSeqFinished(seqId)) {
        safeAssert("isSeqFinished(seqId)", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return;
    }
    GROUP& g = groups[size_t(groupId)];
    std::vector<int>& list = *g.seqList;
    g.isRunning = false;
    g.currentQueryId = INTNULL;
    g.currentRound++;

    // Positions below boundary hold members this call has not touched yet.
    int boundary = int(list.size()), numseq = boundary;
    int best = INTNULL;
    for (const int r : changed) {
        if (timer) timer->start("Update - Finish Completed - getSeqStatusScore");
        const int s = getSeqStatusScore(r);
        if (timer) timer->stop("Update - Finish Completed - getSeqStatusScore");
        SEQ& rs = activeSeqs.at(size_t(r));
        rs.statusScore = s;
        if (rs.groupId == groupId) {
            int p = rs.seqListIdx;
            // A touched member is swapped with the last untouched one and the boundary drops below
            // it. A read listed twice is already past the boundary the second time and is not
            // counted again.
            if (p < boundary) {
                boundary--;
                if (list[size_t(boundary)] != r) _swap(list, p, boundary);
                p = boundary;
            }
            if (s == INTNULL) {
                // The last member fills the hole. The last member can be r itself, so r's own
                // index is reset only after this.
                const int last = list.back();
                list[size_t(p)] = last;
                activeSeqs[size_t(last)].seqListIdx = p;
                list.pop_back();
                numseq--;
                if (!(boundary >= 0 && boundary <= numseq)) {
                    safeAssert("boundary >= 0 && boundary <= numseq", __FILE__, __LINE__, __PRETTY_FUNCTION__);
                    return;
                }
                rs.groupId = INTNULL;
                rs.seqListIdx = INTNULL;
                numActiveSeqs--;
                if (best == r) best = INTNULL;
            } else {
                // Strictly greater, so the first of several equal scores stays the best.
                if (best == INTNULL || activeSeqs[size_t(best)].statusScore < s) best = r;
                rs.lastRound = g.currentRound;
            }
        } else if (s != INTNULL && rs.groupId == INTNULL) {
            rs.groupId = groupId;
            rs.seqListIdx = numseq;
            rs.lastRound = g.currentRound;
            list.push_back(r);
            numseq++;
            numActiveSeqs++;
        }
    }
    if (best != INTNULL && list.back() != best) _swap(list, activeSeqs[size_t(best)].seqListIdx, int(list.size()) - 1);

    // True when no untouched member remains, or when none of the touched ones stayed. Otherwise
    // the group has idle members, and each such run brings a split closer.
    if (boundary == 0 || numseq == boundary) {
        g.staleness = 0;
        g.stalenessLimit = 10;
    } else if (++g.staleness > g.stalenessLimit) {
        // Each conflict merged into this group puts off one split, since it brought in a whole
        // list of reads at once.
        if (g.absorbedConflicts > 0) {
            g.absorbedConflicts--;
        } else {
            if (timer) timer->start("Update - Finish Completed - Stale");
            splitStaleSeqs(groupId);
            if (timer) timer->stop("Update - Finish Completed - Stale");
        }
        // Looked up again because splitStaleSeqs may grow groups and leave g dangling.
        groups[size_t(groupId)].staleness = 0;
    }
    if (!groups[size_t(groupId)].seqList->empty()) queueAdd(groupId);
    else freeGroup(groupId);
}

// Separates members that recent runs have not touched into a group of their own. In round 20 with
// a limit of 6 the threshold is 17, so a member last touched in round 16 is stale and one from
// round 17 is not.
void SeqQueue::splitStaleSeqs(int groupId) {
    const int round = groups.at(size_t(groupId)).currentRound;
    const int threshold = round - groups[size_t(groupId)].stalenessLimit / 2;
    size_t numStale = 0;
    const size_t total = groups[size_t(groupId)].seqList->size();
    for (const int r : *groups[size_t(groupId)].seqList)
        if (activeSeqs[size_t(r)].lastRound < threshold) numStale++;
    // With only one class there is nothing to separate; the members are stamped with the current
    // round so that the next count starts afresh.
    if (numStale == 0 || numStale == total) {
        for (const int r : *groups[size_t(groupId)].seqList) activeSeqs[size_t(r)].lastRound = round;
        return;
    }
    // The smaller class moves; on a tie the fresh members move.
    const bool staleMove = numStale < total - numStale;
    const int n = newGroup();  // may grow groups: take references only afterwards
    std::vector<int>& keep = *groups[size_t(groupId)].seqList;
    std::vector<int>& moved = *groups[size_t(n)].seqList;
    int k = 0, keepBest = INTNULL, moveBest = INTNULL;
    for (size_t j = 0; j < keep.size(); j++) {
        const int r = keep[j];
        SEQ& rs = activeSeqs[size_t(r)];
        const bool stale = rs.lastRound < threshold;
        if (stale != staleMove) {
            if (int(j) > k) {
                keep[size_t(k)] = r;
                rs.seqListIdx = k;
                if (keepBest == INTNULL || activeSeqs[size_t(keepBest)].statusScore < rs.statusScore) keepBest = r;
            }
            k++;
        } else {
            rs.groupId = n;
            rs.seqListIdx = int(moved.size());
            // Rounds are counted per group, and the new group starts at 0.
            rs.lastRound = 0;
            moved.push_back(r);
            if (moveBest == INTNULL || activeSeqs[size_t(moveBest)].statusScore < rs.statusScore) moveBest = r;
        }
    }
    if (!(!moved.empty() && k > 0)) {
        safeAssert("!newList.empty() && k > 0", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return;
    }
    keep.resize(size_t(k));
    // The back of the list was touched in this round, so it is fresh, and copying in order leaves
    // it last in its half. Only the half with the stale members needs a new back.
    if (staleMove) {
        if (moveBest != INTNULL) _swap(moved, activeSeqs[size_t(moveBest)].seqListIdx, int(moved.size()) - 1);
    } else {
        if (keepBest != INTNULL) _swap(keep, activeSeqs[size_t(keepBest)].seqListIdx, k - 1);
    }
    // Only the new group is queued here; seqCompleted queues the old one after this returns.
    queueAdd(n);
}

// Ends a run that met another group. The query becomes unqueried again and the group returns to
// the queue; if the other group is still running, it takes over all the members and this slot is
// freed.
void SeqQueue::seqConflict(int groupId, int otherGroupId) {
    if (!(groupId != INTNULL && groups.at(size_t(groupId)).isRunning)) {
        safeAssert("groupId != INTNULL && groups.at(groupId).isRunning", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return;
    }
    GROUP& g = groups[size_t(groupId)];
    if (g.currentQueryId == INTNULL) {
        safeAssert("groups[groupId].currentQueryId != INTNULL", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return;
    }
    activeSeqs.at(size_t(g.currentQueryId)).wasQueried = false;
    g.isRunning = false;
    g.currentQueryId = INTNULL;
    queueAdd(groupId);
    // The same test covers otherGroupId equal to groupId, whose running flag was cleared just
    // above, so a group is not merged into itself.
    if (otherGroupId == INTNULL || !groups.at(size_t(otherGroupId)).isRunning) return;

    GROUP& o = groups[size_t(otherGroupId)];
    o.absorbedConflicts++;
    for (const int r : *g.seqList) {
        SEQ& rs = activeSeqs[size_t(r)];
        rs.groupId = otherGroupId;
        rs.seqListIdx = int(o.seqList->size());
        // Stamped with the other group's round, so the newcomers are not stale at its next split.
        // numActiveSeqs stays as it is, because the reads only change groups.
        rs.lastRound = o.currentRound;
        o.seqList->push_back(r);
    }
    g.seqList->clear();
    // The group was queued above, and its id must go before the slot is freed, or chooseNextSeq
    // would pick an inactive group.
    for (auto it = groupQueue.begin(); it != groupQueue.end(); ++it)
        if (*it == groupId) {
            groupQueue.erase(it);
            break;
        }
    freeGroup(groupId);
}

// Marks the members of the one remaining group as repeats and complete. The group, its list and
// the counters stay as they were.
bool SeqQueue::setActiveAsRepeat() {
    if (numActiveGroups != 1) {
        safeAssert("getNumActiveGroups() == 1", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return false;
    }
    for (GROUP& g : groups) {
        if (!g.isActive) continue;
        for (const int r : *g.seqList) {
            seqCache->setSeqRepeat(r, true);
            seqCache->setSeqComplete(r);
        }
        return true;
    }
    safeAssert("numActiveGroups == 1 && an active group", __FILE__, __LINE__, __PRETTY_FUNCTION__);
    return false;
}
