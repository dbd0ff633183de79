/*
 * Divides a chord where separate flows of reads meet, and provides helpers for moving node sets
 * and spotting duplicate reads. divide counts through-reads by their pair of neighbour chords,
 * grows one linked group of neighbours from those pairs, and splits off the reads that belong to
 * it. Reads that contradict the grouping are first cut loose or removed, which can alter other
 * chords as well. Chords are therefore fetched again by id after such steps, and nodes already
 * touched are tracked in handledSet so that the final divide never uses a stale list.
 */
#include "detangle/DetanglePhase.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "chords/Chord.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "consensus/ChordPrint.h"
#include "util/Failure.h"
#include "util/IntNull.h"
#include "util/Logger.h"

namespace {

/// Bases a side must pass to count as long.
constexpr int LONG_SIDE = 20;
/// Pairs of at least this many reads are never skipped.
constexpr int SKIP_MAX = 5;

}  // namespace

namespace {

/// The chord of the read's node beyond the given end of cn's chord; -1 when none.
int neighbourChord(ChordMatrix* matrix, ChordNodePtr cn, int end) {
    // A negative getSeqStart marks a reversed read. A forward read goes on to its next node at the
    // 3' end, a reversed one at the 5' end; in the other two cases the matrix has to find the
    // previous node.
    const bool ahead = (cn->getSeqStart() >= 0) == (end == 1);
    ChordNodePtr n = ahead ? cn->getSeqNext() : matrix->getPreviousNode(cn);
    return n == nullptr ? -1 : n->getChordId();
}

}  // namespace

// Returns false when no acceptable split is found. Once a split is chosen, it can return true even
// if the chord itself ends up undivided, because resolving conflicts may already have changed the
// graph.
bool DetanglePhase::divide(Chord* chord, int level) {
    const int id = chord->getId();
    const int len = chord->getLength();
    const int e5 = chord->getNumEdges(0), e3 = chord->getNumEdges(1);
    bool debrujin = false;
    if (!(e5 >= 2 && e3 >= 2 && (len <= 30 || (e5 + e3 <= 5 && len <= 100)))) {
        // Two edges at each end get here only when the chord is longer than 100, as 2 + 2 is
        // within the limit of 5. Such a chord needs level 3 and four different neighbours, each
        // reaching at least 20 bases along its chain.
        if (level < 3 || e5 != 2 || e3 != 2) return false;
        const ChordEdgePtr edges[4] = {chord->getEdge(0, 0), chord->getEdge(1, 0), chord->getEdge(0, 1),
                                       chord->getEdge(1, 1)};
        const int ends[4] = {0, 1, 0, 1};
        int ids[4];
        for (int k = 0; k < 4; k++) {
            const ChordEnd other = edges[k]->getOtherEnd(ChordEnd(id, ends[k]));
            ids[k] = other.first;
            Chord* n = chordMatrix->getChord(other.first);
            if (n == nullptr || n->getLength() + getChainDistance(n, 1 - other.second, 20) < 20) return false;
            for (int j = 0; j < k; j++)
                if (ids[j] == ids[k]) return false;
        }
        debrujin = true;
    }

    // Through-reads long on both sides, counted by their (left, right) neighbour chords.
    std::map<std::pair<int, int>, int> pairs;
    std::set<int> lefts, rights;
    for (ChordNodePtr cn = chord->getNodeList(); cn != nullptr; cn = cn->getChordNext()) {
        const int l = neighbourChord(chordMatrix, cn, 0), r = neighbourChord(chordMatrix, cn, 1);
        if (l < 0 || r < 0) continue;
        lefts.insert(l);
        rights.insert(r);
        if (debrujin ||
            (getSeqDistToEnd(cn, 0, 1, LONG_SIDE) > LONG_SIDE && getSeqDistToEnd(cn, 1, 1, LONG_SIDE) > LONG_SIDE))
            pairs[std::make_pair(l, r)]++;
    }
    // A neighbour that is left over was seen only in through-reads too short to count, so nothing
    // tells which group it belongs to and the divide is given up.
    for (const auto& p : pairs) {
        lefts.erase(p.first.first);
        rights.erase(p.first.second);
    }
    if (!lefts.empty() || !rights.empty()) return false;

    std::vector<std::pair<std::pair<int, int>, int>> list(pairs.begin(), pairs.end());
    std::set<int> left, right;
    std::vector<ChordNodePtr>& divideList = nodeBuf;
    std::vector<ChordNodePtr>& conflicts = nodeBuf2;
    // j is the index of the one pair being ignored, with -1 for the first attempt that uses them
    // all.
    int j = -1;
    const int n = int(list.size());
    while (true) {
        left.clear();
        right.clear();
        bool added = true, seeded = false;
        // The first pair not skipped seeds the group, and a pair sharing just one side with it
        // pulls in its other side until nothing changes. Pairs (1,7), (1,8) and (2,9) give left
        // {1} and right {7, 8}, with (2,9) outside. Each unskipped pair thus ends up wholly inside
        // or wholly outside, as the assertion below requires.
        while (added) {
            added = false;
            for (int i = 0; i < n; i++) {
                if (i == j) continue;
                const int l = list[size_t(i)].first.first, r = list[size_t(i)].first.second;
                const bool inL = left.count(l) != 0, inR = right.count(r) != 0;
                if (!seeded || inL != inR) {
                    if (!inL || !inR) added = true;
                    left.insert(l);
                    right.insert(r);
                    seeded = true;
                }
            }
        }
        int in = 0, out = 0, skip = 0;
        for (int i = 0; i < n; i++) {
            const int l = list[size_t(i)].first.first, r = list[size_t(i)].first.second;
            if (i == j) {
                skip = list[size_t(i)].second;
                continue;
            }
            const bool inL = left.count(l) != 0, inR = right.count(r) != 0;
            SAFE_ASSERT((left.find(l) != left.end() && right.find(r) != right.end()) ||
                        (left.find(l) == left.end() && right.find(r) == right.end()));
            (inL && inR ? in : out) += list[size_t(i)].second;
        }
        bool pass;
        if (!debrujin) {
            // Both groups need reads, and up to level 1 each needs at least half the average
            // depth. A skipped pair may have at most a quarter of the reads of either group.
            pass = in > 0 && out > 0;
            if (level <= 1) pass = pass && 2 * in >= avgDepth && 2 * out >= avgDepth;
            if (j >= 0) pass = pass && 4 * skip <= in && 4 * skip <= out;
        } else {
            // Here a skipped pair of one read always passes, while one of two reads needs more
            // than 10 reads in the two groups together.
            pass = in > 4 && out > 4;
            if (j >= 0) pass = pass && 10 * skip - 10 < in + out;
        }
        if (pass) {
            divideList.clear();
            conflicts.clear();
            // A missing neighbour does not count against a read, so one lying wholly within the
            // chord goes with the group. Conflicts are the reads of the skipped pair and those
            // with one neighbour inside the group and the other outside, such as short reads left
            // out of the pairs. The remaining reads stay.
            for (ChordNodePtr cn = chord->getNodeList(); cn != nullptr; cn = cn->getChordNext()) {
                const int l = neighbourChord(chordMatrix, cn, 0), r = neighbourChord(chordMatrix, cn, 1);
                if (j >= 0 && l == list[size_t(j)].first.first && r == list[size_t(j)].first.second) {
                    conflicts.push_back(cn);
                    continue;
                }
                const bool lIn = l >= 0 && left.count(l) != 0, rIn = r >= 0 && right.count(r) != 0;
                const bool lOk = l < 0 || lIn, rOk = r < 0 || rIn;
                if (lOk && rOk)
                    divideList.push_back(cn);
                else if ((lIn && r >= 0 && !rIn) || (rIn && l >= 0 && !lIn))
                    conflicts.push_back(cn);
            }
            if (int(conflicts.size()) < avgDepth / 2) break;
        }
        // Tries the next weak pair on its own; the one skipped before counts again. With (1,7) 12
        // times, (1,8) twice and (2,8) 14 times, the first attempt links everything and out is 0.
        // Skipping (1,8) gives 12 against 14, and 4 * 2 is within both.
        int next = j + 1;
        while (next < n && list[size_t(next)].second >= SKIP_MAX) next++;
        if (next >= n) return false;
        j = next;
    }

    FILE* fp = logger->getFP();
    logger->print("Dividing by flow chord %d%s%s:\n", id, j >= 0 ? " with skip node" : "",
                  debrujin ? " using debrujin flag" : "");
    summary(chord, true);
    for (const auto& p : list) logger->print("  %d/%d:  %d\n", p.first.first, p.first.second, p.second);
    if (j >= 0)
        logger->print("\nSkipping %d/%d  (%d)\n", list[size_t(j)].first.first, list[size_t(j)].first.second,
                      list[size_t(j)].second);
    logger->print("\nBlowing out:\n");
    logger->print("     Left: ");
    for (int l : left) logger->print("  %d", l);
    logger->print("\n");
    logger->print("     Right: ");
    for (int r : right) logger->print("  %d", r);
    logger->print("\n");
    logger->print("\n");
    logger->print("\nResults:\n");

    std::set<ChordNodePtr>& handled = handledSet;
    handled.clear();
    bool abort = false;
    if (!conflicts.empty()) {
        if (j < 0) logger->print("Found %d short skip nodes.\n", int(conflicts.size()));
        std::set<ChordNodePtr>& side = sideSet;
        for (ChordNodePtr k : conflicts) {
            // An earlier conflict of the same read may have moved or removed this node. The
            // handled test comes first so that a removed node is not dereferenced.
            if (handled.count(k) != 0 || k->getChordId() != id) {
                abort = true;
                continue;
            }
            const int seqId = k->getSeqId();
            const int fromLen = getSeqDistToEnd(k, 0, 1, 1000000), toLen = getSeqDistToEnd(k, 1, 1, 1000000);
            printSeqOneLine("    ", chordMatrix, seqId, fp, false);
            logger->print("   Outlier sequence %d found (fromLen=%d  toLen=%d),  ", seqId, fromLen, toLen);
            int sepEnd = -1, sepLen = 0;
            // A side shorter than 20 is cut off, the 'to' side being tried first. A read with 20
            // or more on both sides has no short end to give up, so the whole read is taken out as
            // an outlier.
            if (toLen < LONG_SIDE) {
                logger->print("   -> Separating 'to' end.\n");
                sepEnd = 1;
                sepLen = toLen;
            } else if (fromLen >= LONG_SIDE) {
                logger->print("   -> Removing as outlier.\n");
                markOutlier(seqId);
                // The nodes are recorded before the removal, while the read's list can still be
                // walked.
                for (ChordNodePtr cn = chordMatrix->getSeqList(seqId); cn != nullptr; cn = cn->getSeqNext())
                    handled.insert(cn);
                chordMatrix->removeSeqFromChords(seqId, noChords, true);
                continue;
            } else {
                logger->print("   -> Separating 'from' end.\n");
                sepEnd = 0;
                sepLen = fromLen;
            }
            if (sepLen > 0) {
                side.clear();
                getNodesToEnd(k, sepEnd, 1, side);
                handled.insert(side.begin(), side.end());
                if (!divideNodesFromChords(side)) return false;
            }
            // The neighbours are worked out again because the cut-off side normally lies in new
            // chords by now, which are in neither set. The side that remains decides whether the
            // node joins the group.
            const int l = neighbourChord(chordMatrix, k, 0), r = neighbourChord(chordMatrix, k, 1);
            if ((l >= 0 && left.count(l) != 0) || (r >= 0 && right.count(r) != 0)) {
                logger->print("...and adding to divide list.");
                divideList.push_back(k);
            }
            logger->print("\n");
            printSeqOneLine("    ", chordMatrix, seqId, fp, false);
        }
    }
    bool unsafe = abort;
    // Separating a side can also move nodes of this chord when a read passes it more than once, so
    // the whole list is checked again before use.
    for (size_t i = 0; i < divideList.size() && !unsafe; i++)
        if (handled.count(divideList[i]) != 0 || divideList[i]->getChordId() != id) unsafe = true;
    if (unsafe) {
        logger->print("  -> Skip node adjustment could affect chord divide.  Skipping divide.\n");
        logger->print("\n---------------------------------\n\n");
        return true;
    }
    // The edge checks made while separating may have dropped the chord, so the old pointer is not
    // reused.
    chord = chordMatrix->getChord(id);
    if (chord == nullptr) return true;
    if (!divideList.empty()) {
        Chord* made = chordMatrix->divideChord(chord, divideList);
        if (made != nullptr) {
            logger->print("   -> Dividing %d nodes.\n", int(divideList.size()));
            summary(made, true);
            if (fp != nullptr) fflush(fp);
            edgeCheck(made);
        } else {
            logger->print("  -> Dividing failed.\n");
        }
    }
    chord = chordMatrix->getChord(id);
    if (chord != nullptr) {
        summary(chord, true);
        logger->print("\n---------------------------------\n\n");
        edgeCheck(chord);
    } else {
        logger->print("\n---------------------------------\n\n");
    }
    return true;
}

// Sorts the nodes by chord so that those sharing a chord move together into one new chord. Nodes
// in chords 7, 9 and 7 lead to one divide of 7 and one of 9. Returns false if no chord was
// divided.
bool DetanglePhase::divideNodesFromChords(const std::set<ChordNodePtr>& nodes) {
    std::vector<std::pair<int, ChordNodePtr>>& groups = groupBuf;
    groups.clear();
    for (ChordNodePtr cn : nodes) groups.emplace_back(cn->getChordId(), cn);
    std::stable_sort(groups.begin(), groups.end(),
                     [](const std::pair<int, ChordNodePtr>& a, const std::pair<int, ChordNodePtr>& b) {
                         return a.first < b.first;
                     });
    std::vector<ChordNodePtr>& group = groupNodes;
    bool divided = false;
    for (size_t i = 0; i < groups.size();) {
        size_t k = i;
        group.clear();
        while (k < groups.size() && groups[k].first == groups[i].first) group.push_back(groups[k++].second);
        const int chordId = groups[i].first;
        i = k;
        if (chordId == INTNULL) continue;
        Chord* chord = chordMatrix->getChord(chordId);
        // A group that makes up the whole chord is already separate, and moving it would leave the
        // old chord empty.
        if (chord == nullptr || int(group.size()) >= chord->getNumNodes()) continue;
        Chord* made = chordMatrix->divideChord(chord, group);
        divided = true;
        const int madeId = made->getId();
        // Each half is fetched by id in turn, as checking the first may affect the second.
        for (int cid : {chordId, madeId}) {
            Chord* c = chordMatrix->getChord(cid);
            if (c == nullptr) continue;
            if (c->getNumNodes() > 0)
                edgeCheck(c);
            else
                chordMatrix->removeChord(c);
        }
    }
    return divided;
}

// Counts the first read of each set of duplicates and marks the later ones. A marked read is not
// compared further, so the result can depend on the order of ids. For ids 4, 9, 4 with 9 unlike 4,
// the result is 2.
int DetanglePhase::getNumNonDuplicates(const std::vector<int>& ids) {
    std::vector<char>& marked = markBuf;
    marked.assign(ids.size(), 0);
    int count = 0;
    for (size_t i = 0; i < ids.size(); i++) {
        if (marked[i]) continue;
        for (size_t j = i + 1; j < ids.size(); j++)
            if (!marked[j] && (ids[j] == ids[i] || areDuplicates(ids[i], ids[j]))) marked[j] = 1;
        count++;
    }
    return count;
}

// Two reads are duplicates if they start at the same place, pass the same chords in the same
// direction and have similar lengths.
bool DetanglePhase::areDuplicates(int id1, int id2) {
    ChordNodePtr a = chordMatrix->seqList.at(size_t(id1));
    ChordNodePtr b = chordMatrix->seqList.at(size_t(id2));
    if (a == nullptr || b == nullptr) return false;
    const bool fa = a->getSeqStart() >= 0, fb = b->getSeqStart() >= 0;
    if (a->getChordId() != b->getChordId() || fa != fb) return false;
    if (fa) {
        if (a->getChordOffset() != b->getChordOffset()) return false;
    } else {
        Chord* chord = chordMatrix->getChord(a->getChordId());
        if (chord == nullptr) return false;
        // A reversed read starts at its end offset in the chord. Stepping back to the start of a
        // run of equal bases hides differences in run length: in ACGTTT, end offsets 5 and 6 both
        // lead to column 3.
        auto runStart = [chord](ChordNodePtr n) {
            int col = n->getChordEndOffset() - 1;
            while (col >= 1 && chord->getColChar(col) == chord->getColChar(col - 1)) col--;
            return col;
        };
        if (runStart(a) != runStart(b)) return false;
    }
    int totalA = 0, totalB = 0;
    while (true) {
        if (a->getChordId() != b->getChordId() || (a->getSeqStart() >= 0) != (b->getSeqStart() >= 0)) return false;
        totalA += a->getSeqLength();
        totalB += b->getSeqLength();
        a = a->getSeqNext();
        b = b->getSeqNext();
        // When both reads end together, totals up to 10 apart are enough. Otherwise the shared
        // path must be long, judged by the total of id1: 180 against 195 fails, while 240 against
        // 300 passes.
        if (a == nullptr || b == nullptr) {
            if (a == nullptr && b == nullptr && std::abs(totalA - totalB) <= 10) return true;
            return totalA > 200;
        }
    }
}
