/*
 * Applies single edits to the chord graph: joining, concatenating, merging, removing and dividing
 * chords or the edges between them. An edit looks its chords up by id, logs them, checks that the
 * request is possible, gathers the affected reads as chord nodes, and hands them to chordMatrix or
 * divideSeqs. A chord end is a pair of chord id and side, 0 for 5' and 1 for 3'. Node lists sit in
 * member buffers such as editNodes that several edits share, so their contents last only until the
 * next edit. Path splitting builds on edge removal, calling it once for an edge that leaves the
 * path.
 */
#include "detangle/DetanglePhase.h"

#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>
#include <tuple>

#include "align/DiffUtil.h"
#include "chords/Chord.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "reads/SeqUtil.h"
#include "util/Failure.h"
#include "util/IntNull.h"
#include "util/Logger.h"

namespace {

const char* const EDIT_HEADER = "\n-----------------------------------------\n";

/// "5'" for end 0, "3'" for any other end.
const char* label(int end) { return end == 0 ? "5'" : "3'"; }

/// The first edge at (chord, end) whose other end is `to`; null when none.
ChordEdgePtr findEdge(Chord* chord, int end, ChordEnd to) {
    // An edge is shared by two chord ends, so the near end has to be named before getOtherEnd can
    // tell the far one.
    const ChordEnd at(chord->getId(), end);
    for (int k = 0; k < chord->getNumEdges(end); k++)
        if (chord->getEdge(end, k)->getOtherEnd(at) == to) return chord->getEdge(end, k);
    return ChordEdgePtr();
}

/// Whether column col carries a consensus character (the space flag read inversely where
/// most reads differ from the column).
bool consensusColumn(const Chord* c, int col) {
    // With depth 5 and 3 differing reads, 2 * 3 > 5, so the flag is turned round and a column
    // marked as space counts as a character. At exactly half, such as 2 of 4, the flag is taken as
    // it stands.
    const bool space = c->spaces_test(col);
    if (c->getIsAssembly() && c->hasColArrays() && 2 * c->getDiffAt(col) > c->getDepthAt(col)) return space;
    return !space;
}

}  // namespace

// Overlaps two chords at the named ends. The counts say how many consensus characters next to each
// end take part; they are turned into cut columns, the chords are chopped there, and what c1 and
// c2 then hold is merged over its full length. The set parameter is unnamed because this edit
// records no ids in it.
void DetanglePhase::editJoin(int contig1, int chordId1, int end1, int count1, int contig2, int chordId2, int end2,
                             int count2, std::set<int>&) {
    Chord* c1 = chordMatrix->getChord(chordId1);
    Chord* c2 = chordMatrix->getChord(chordId2);
    logger->print("%sJoin chord ends %d-%s (%d) -> %d-%s (%d):\n\n", EDIT_HEADER, contig1, label(end1), count1,
                  contig2, label(end2), count2);
    if (c1 == nullptr || c2 == nullptr || c1 == c2) return;
    summary(c1, false);
    summary(c2, false);
    // The cut column holding `count` consensus characters next to the end; -1 when too few.
    auto cutAt = [](Chord* c, int end, int count) {
        const int len = c->getLength();
        // A count of zero or less puts the cut on the end itself, so no characters are asked for
        // and the join is not refused as too short.
        if (count <= 0 || len == 0) return end == 1 ? len : 0;
        int seen = 0;
        if (end == 1) {
            // The result is a border between columns, with the counted characters on the side of
            // the end. For length 10, end 1 and count 2, with column 8 a space, columns 9 and 7
            // are counted and the cut is 7. From end 0 with column 1 a space, columns 0 and 2 are
            // counted and the cut is 3, one past the last counted column.
            for (int col = len - 1; col >= 0; col--)
                if (consensusColumn(c, col) && ++seen == count) return col;
        } else {
            for (int col = 0; col < len; col++)
                if (consensusColumn(c, col) && ++seen == count) return col + 1;
        }
        return -1;
    };
    // Both cuts are worked out before either chord is split, so a chord with too few characters
    // stops the join while the graph is still unchanged.
    const int cut1 = cutAt(c1, end1, count1), cut2 = cutAt(c2, end2, count2);
    for (int which : {1, 2}) {
        if ((which == 1 ? cut1 : cut2) >= 0) continue;
        logger->print("Warning:  Unable to join contigs %d-%s (%d) and %d-%s (%d), chord for contig %d does not "
                      "contain enough characters.\n",
                      contig1, label(end1), count1, contig2, label(end2), count2, which == 1 ? contig1 : contig2);
        return;
    }
    // For c1, a cut on the border opposite the end means that the whole chord takes part, and no
    // split is made.
    if (end1 == 1 && cut1 > 0)
        chordMatrix->splitChord(c1, cut1, 1, false);
    else if (end1 == 0 && cut1 < c1->getLength())
        chordMatrix->splitChord(c1, cut1, 0, false);
    if (cut2 < c2->getLength()) chordMatrix->splitChord(c2, cut2, end2 == 1 ? 1 : 0, false);
    logger->print("\nAfter chopping:\n");
    summary(c1, false);
    summary(c2, false);
    // A 3' end meets a 5' end with both chords in the same direction. Two ends of the same kind
    // can meet only when one chord is reversed, hence the flip for end1 == end2.
    Chord* merged = chordMatrix->mergeChords(c1, 0, c1->getLength(), c2, 0, c2->getLength(), end1 == end2, false, true,
                                             false, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (merged == nullptr) {
        logger->print("Merge failed.\n");
        return;
    }
    logger->print("\nResults:\n\n");
    summary(merged, false);
}

// Puts two chords end to end without overlap, provided that an edge already links the named ends.
// The chords are first brought into a 3' to 5' order, flipping c2 where needed, so c1 keeps its
// direction.
void DetanglePhase::editConcatenate(int contig1, int chordId1, int end1, int contig2, int chordId2, int end2,
                                    std::set<int>&) {
    Chord* c1 = chordMatrix->getChord(chordId1);
    Chord* c2 = chordMatrix->getChord(chordId2);
    logger->print("%sConcatenate chords %d-%s -> %d-%s:\n\n", EDIT_HEADER, contig1, label(end1), contig2, label(end2));
    if (c1 == nullptr || c2 == nullptr) return;
    summary(c1, false);
    summary(c2, false);
    // A chord cannot be concatenated with itself, so naming one chord twice gets the same refusal
    // as a missing edge.
    if (c1 == c2 || findEdge(c1, end1, ChordEnd(chordId2, end2)) == nullptr) {
        warn("Warning:  Cannot concatentate %d-%s -> %d-%s.  No edge connects them.\n", contig1, label(end1), contig2,
             label(end2));
        return;
    }
    // The limit is on the summed column counts: 150 + 100 passes, 151 + 100 is refused.
    if (c1->getLength() + c2->getLength() > 250) {
        warn("Warning:  Unable to concatenate contigs %d-%s and %d-%s, length too long.\n", contig1, label(end1),
             contig2, label(end2));
        logger->print("Warning:  Unable to concatenate contigs %d-%s and %d-%s, length too long.\n", contig1,
                      label(end1), contig2, label(end2));
        return;
    }
    Chord* result;
    // With end1 at 3', c1 goes on the left and c2 must offer its 5' end. If the edge touches the
    // 3' end of c2, flipping c2 brings that end to the 5' side.
    if (end1 == 1) {
        if (end2 == 1) chordMatrix->flipChord(c2);
        result = chordMatrix->concatChords(c1, 0, c2, 0, false);
    } else {
        // With end1 at 5', c1 goes on the right, so c2 is placed before it and must offer its 3'
        // end. An edge that touches the 5' end of c2 therefore needs the flip.
        if (end2 == 0) chordMatrix->flipChord(c2);
        result = chordMatrix->concatChords(c2, 0, c1, 0, false);
    }
    logger->print("\nResults:\n\n");
    if (result != nullptr) summary(result, false);
}

// Merges two whole chords, but first aligns them as a trial and gives up unless the alignment
// takes in both sequences completely. Up to that point the graph is not changed, so a skipped
// merge leaves no ids in edited.
void DetanglePhase::editMerge(int contig1, int chordId1, int contig2, int chordId2, bool flip, std::set<int>& edited) {
    Chord* c1 = chordMatrix->getChord(chordId1);
    Chord* c2 = chordMatrix->getChord(chordId2);
    logger->print("%sMerge contigs %d and %d %s\n\n", EDIT_HEADER, contig1, contig2, flip ? " (flipped)" : "");
    if (c1 == nullptr || c2 == nullptr || c1 == c2) return;
    summary(c1, false);
    summary(c2, false);
    // The alignment below reads diaStr1 and diaStr2, so the pair has to be loaded first and
    // nothing that reuses these buffers may come in between.
    loadChordPair(c1, c2, flip);
    stringbuffer& s1 = diaStr1;
    stringbuffer& s2 = diaStr2;
    stringbuffer& q = diaQ;
    stringbuffer& s = diaS;
    const int cols = diffUtil->align(s1, s2, q, s, false, false, true);
    if (cols == 0) {
        warn("Warning:  Merging of contigs %d and %d skipped, because no full alignment could be found.\n   %s\n   %s\n",
             contig1, contig2, s1.c_str(), s2.c_str());
        return;
    }
    // An alignment may leave out the ends of a sequence. Counting the characters that are not gaps
    // shows this: if ACGT comes back as AC-G, n1 is 3 against a length of 4 and the merge is
    // skipped.
    int n1 = 0, n2 = 0;
    for (int i = 0; i < q.getLen(); i++) n1 += q[i] != '-';
    for (int i = 0; i < s.getLen(); i++) n2 += s[i] != '-';
    if (n1 < s1.getLen() || n2 < s2.getLen()) {
        warn("Warning:  Merging of contigs %d and %d skipped, because no full alignment could be found.\n   %s\n   %s\n",
             contig1, contig2, q.c_str(), s.c_str());
        return;
    }
    logger->print("Merging chords %d and %d:\n", chordId1, chordId2);
    summary(c1, false);
    summary(c2, false);
    Chord* merged = chordMatrix->mergeChords(c1, 0, c1->getLength(), c2, 0, c2->getLength(), flip, false, true, false,
                                             nullptr, nullptr, nullptr, nullptr, nullptr);
    // Both ids are recorded before the result is tested, so a merge that fails part way still has
    // its chords listed as edited.
    edited.insert(chordId1);
    edited.insert(chordId2);
    if (merged == nullptr) {
        logger->print("Unable to complete merge operation.\n");
        return;
    }
    edited.insert(merged->getId());
    logger->print("Results:\n");
    summary(merged, false);
}

// Removes a chord from the graph. Where it has edges on both sides, the reads that run through it
// are first divided at its 3' end; otherwise the chord is removed directly. An id outside the
// matrix, or one whose chord is gone, is passed over without a message.
void DetanglePhase::editRemoveChord(int contig, int chordId, std::set<int>& edited) {
    Chord* c = chordId >= 0 && chordId < chordMatrix->getNumChords() ? chordMatrix->getChord(chordId) : nullptr;
    if (c == nullptr) return;
    logger->print("%sRemove Contig %d:\n\n", EDIT_HEADER, contig);
    summary(c, false);
    if (c->getNumEdges(0) > 0 && c->getNumEdges(1) > 0) {
        std::vector<ChordNodePtr>& nodes = editNodes;
        nodes.clear();
        // The nodes are copied into a vector first, so that dividing the reads does not disturb
        // the linked list while it is being walked.
        for (ChordNodePtr cn = c->getNodeList(); cn != nullptr; cn = cn->getChordNext()) nodes.push_back(cn);
        divideSeqs(nodes, 1);
        // Dividing the reads can leave the chord empty and gone, so it is looked up again by id
        // and the final removal is done only if it still exists.
        if ((c = chordMatrix->getChord(chordId)) != nullptr) {
            summary(c, false);
            logger->print("\nDoing final removal.\n");
            chordMatrix->removeChord(c);
        }
    } else {
        logger->print("\nJust removing the chord.\n");
        chordMatrix->removeChord(c);
    }
    edited.insert(chordId);
}

// Moves the reads that cross one edge out of c1 into a new chord. The reads stay whole, in
// contrast to editRemoveEdge, which cuts them.
void DetanglePhase::editDivideEdge(int contig1, int chordId1, int end1, int contig2, int chordId2, int end2,
                                   std::set<int>&) {
    Chord* c1 = chordMatrix->getChord(chordId1);
    Chord* c2 = chordMatrix->getChord(chordId2);
    logger->print("%sDivide Edge %d-%s -> %d-%s:\n\n", EDIT_HEADER, contig1, label(end1), contig2, label(end2));
    if (c1 == nullptr || c2 == nullptr) return;
    summary(c1, false);
    summary(c2, false);
    ChordEdgePtr edge = findEdge(c1, end1, ChordEnd(chordId2, end2));
    if (edge == nullptr) {
        logger->print("Warning:  Unable to find the edge %d-%s -> %d-%s, Skipping divide edge.\n", contig1, label(end1),
                      contig2, label(end2));
        return;
    }
    std::vector<ChordNodePtr>& nodes = editNodes;
    // The end given here selects the nodes on c1's side of the edge, which is what divideChord
    // needs since it takes them out of c1.
    edgeNodes(edge, ChordEnd(chordId1, end1), nodes);
    Chord* made = chordMatrix->divideChord(c1, nodes);
    logger->print("\nResults:\n");
    // The chords are reached again through their ids, as the old pointers need not hold after the
    // division.
    if ((c1 = chordMatrix->getChord(chordId1)) != nullptr) summary(c1, false);
    if ((c2 = chordMatrix->getChord(chordId2)) != nullptr) summary(c2, false);
    summary(made, false);
}

// Cuts the reads that cross one edge at end1 of c1, so that they no longer link the two chords.
// The contig numbers serve the log alone, which lets editSplitPath pass chord ids in their place.
void DetanglePhase::editRemoveEdge(int contig1, int chordId1, int end1, int contig2, int chordId2, int end2,
                                   std::set<int>&) {
    Chord* c1 = chordMatrix->getChord(chordId1);
    Chord* c2 = chordMatrix->getChord(chordId2);
    logger->print("%sRemove Edge %d-%s -> %d-%s:\n\n", EDIT_HEADER, contig1, label(end1), contig2, label(end2));
    if (c1 == nullptr || c2 == nullptr) return;
    summary(c1, false);
    summary(c2, false);
    ChordEdgePtr edge = findEdge(c1, end1, ChordEnd(chordId2, end2));
    if (edge == nullptr) {
        logger->print("Warning:  Unable to find the edge %d-%s -> %d-%s, Skipping remove edge.\n", contig1, label(end1),
                      contig2, label(end2));
        return;
    }
    std::vector<ChordNodePtr>& nodes = editNodes;
    edgeNodes(edge, ChordEnd(chordId1, end1), nodes);
    divideSeqs(nodes, end1);
    logger->print("\nResults:\n");
    for (int id : {chordId1, chordId2}) {
        // Cutting may take the last reads from a chord, and then its id no longer leads to one.
        if (Chord* c = chordMatrix->getChord(id))
            summary(c, false);
        else
            logger->print("Chord %d is now empty.\n", id);
    }
}

// Moves two sets of reads from chord c into one new chord: those that leave its 5' end towards A
// and those that leave its 3' end towards B. Reads of c that use other edges stay behind.
void DetanglePhase::editSplit(int contig, int chordId, int contigA, int chordIdA, int endA, int contigB, int chordIdB,
                              int endB, std::set<int>&) {
    Chord* c = chordMatrix->getChord(chordId);
    Chord* a = chordMatrix->getChord(chordIdA);
    Chord* b = chordMatrix->getChord(chordIdB);
    logger->print("%sDivide %d 5P:%d-%s  3P:%d-%s:\n\n", EDIT_HEADER, contig, contigA, label(endA), contigB,
                  label(endB));
    if (c == nullptr || a == nullptr || b == nullptr) return;
    summary(c, false);
    summary(a, false);
    summary(b, false);
    // The edge to A is required. The edges to B are collected afterwards, and if none matches, the
    // reads from A go into the new chord on their own.
    ChordEdgePtr edge = findEdge(c, 0, ChordEnd(chordIdA, endA));
    if (edge == nullptr) {
        logger->print("Warning:  Unable to process Divide contig %d-%s -> %d-%s, Skipping divide.\n", contig, "5'",
                      contig, "3'");
        return;
    }
    std::vector<ChordNodePtr>& nodes = editNodes;
    edgeNodes(edge, ChordEnd(chordId, 0), nodes);
    // A second buffer is needed because edgeNodes writes its own result list, and editNodes
    // already holds the reads from the 5' side.
    std::vector<ChordNodePtr>& more = nodeBuf2;
    const ChordEnd three(chordId, 1);
    for (int k = 0; k < c->getNumEdges(1); k++) {
        ChordEdgePtr e = c->getEdge(1, k);
        if (e->getOtherEnd(three) != ChordEnd(chordIdB, endB)) continue;
        edgeNodes(e, three, more);
        nodes.insert(nodes.end(), more.begin(), more.end());
    }
    Chord* made = chordMatrix->divideChord(c, nodes);
    logger->print("\nResults:\n");
    for (int id : {chordId, chordIdA, chordIdB})
        if (Chord* x = chordMatrix->getChord(id)) summary(x, false);
    summary(made, false);
}

// Breaks a chord up by the way its reads leave it. For one end, the edge with the fewest reads is
// split off repeatedly until a single edge remains there. For a negative end, reads are grouped by
// the neighbours on both sides and each group gets a chord of its own, after reads that stop
// inside the chord have been added to a clearly dominant group.
void DetanglePhase::editBlowoutEdges(int contig, int chordId, int end, std::set<int>& edited) {
    Chord* c = chordMatrix->getChord(chordId);
    logger->print("\n---------------------------\n\nDividing contig %d-%s:\n", contig,
                  end < 0 ? "both" : label(end));
    if (c == nullptr) return;
    summary(c, false);
    std::vector<ChordNodePtr>& nodes = editNodes;
    if (end >= 0) {
        // With edges of 9, 4 and 2 reads, the 2 go first, then the 4, and the 9 stay in the
        // original chord. On equal counts the edge with the lower index goes first.
        while (c->getNumEdges(end) >= 2) {
            ChordEdgePtr fewest;
            for (int k = 0; k < c->getNumEdges(end); k++) {
                ChordEdgePtr e = c->getEdge(end, k);
                if (fewest == nullptr || e->getNumNodes() < fewest->getNumNodes()) fewest = e;
            }
            SAFE_ASSERT(fewest != nullptr);
            edgeNodes(fewest, ChordEnd(chordId, end), nodes);
            Chord* made = chordMatrix->divideChord(c, nodes);
            edited.insert(chordId);
            edited.insert(made->getId());
            logger->print("\nResults:\n");
            summary(c, false);
            summary(made, false);
        }
        return;
    }
    // Both ends: group the reads by their path through the chord.
    typedef std::tuple<int, int, int, int> Key;
    std::map<Key, std::vector<ChordNodePtr>>& groups = editGroups;
    groups.clear();
    // Gives the neighbouring chord end that a read touches before or after this node. A read
    // running forward leaves the previous chord at its 3' end, 1, and enters the next at its 5'
    // end, 0; a negative start swaps the two. INTNULL marks a read that stops here.
    auto side = [&](ChordNodePtr n, bool previous) {
        ChordNodePtr o = previous ? chordMatrix->getPreviousNode(n) : n->getSeqNext();
        if (o == nullptr) return ChordEnd(INTNULL, 0);
        const bool forward = o->getSeqStart() >= 0;
        return ChordEnd(o->getChordId(), previous ? (forward ? 1 : 0) : (forward ? 0 : 1));
    };
    for (ChordNodePtr cn = c->getNodeList(); cn != nullptr; cn = cn->getChordNext()) {
        const bool forward = cn->getSeqStart() >= 0;
        // A forward read has its previous node on the 5' side of this chord, while a reversed read
        // has its next node there. The argument is turned round for the 3' side.
        const ChordEnd five = side(cn, forward), three = side(cn, !forward);
        groups[Key(five.first, five.second, three.first, three.second)].push_back(cn);
    }
    auto logGroups = [&]() {
        logger->print("\nSplits:\n");
        for (const auto& g : groups)
            logger->print("   %d-%s .. %d-%s:  %d\n", std::get<0>(g.first), label(std::get<1>(g.first)),
                          std::get<2>(g.first), label(std::get<3>(g.first)), int(g.second.size()));
    };
    logGroups();
    std::vector<std::pair<ChordEnd, ChordEnd>>& fiveTable = editFiveEnds;
    std::vector<std::pair<ChordEnd, ChordEnd>>& threeTable = editThreeEnds;
    fiveTable.clear();
    threeTable.clear();
    // Groups with an open side look for the group they most likely belong to: one that shares
    // their known side and is closed on the other. Sizes are read as they stand, so a fold made
    // earlier in key order counts for the groups that follow.
    for (auto& g : groups) {
        if (g.second.empty()) continue;
        const int f0 = std::get<0>(g.first), f1 = std::get<1>(g.first);
        const int t0 = std::get<2>(g.first), t1 = std::get<3>(g.first);
        const bool noThree = t0 == INTNULL;
        if (!noThree && f0 != INTNULL) continue;
        int largest = 0, second = 0;
        const Key* best = nullptr;
        for (const auto& o : groups) {
            if (&o == &g || o.second.empty()) continue;
            const bool candidate = noThree ? (std::get<0>(o.first) == f0 && std::get<1>(o.first) == f1 &&
                                              std::get<2>(o.first) != INTNULL)
                                           : (std::get<2>(o.first) == t0 && std::get<3>(o.first) == t1 &&
                                              std::get<0>(o.first) != INTNULL);
            if (!candidate) continue;
            const int n = int(o.second.size());
            // A group that ties with the largest goes to the other branch and makes second equal
            // to largest, which rules out a fold below.
            if (n > largest) {
                second = largest;
                largest = n;
                // A std::map keeps its elements in place, so this pointer to a key stays valid
                // while the vectors in the map change.
                best = &o.first;
            } else {
                second = std::max(second, n);
            }
        }
        ChordEnd assigned(INTNULL, 0);
        if (best != nullptr)
            assigned = noThree ? ChordEnd(std::get<2>(*best), std::get<3>(*best))
                               : ChordEnd(std::get<0>(*best), std::get<1>(*best));
        // The best group must be more than twice the size of the runner-up. With 9 against 4, 8 <
        // 9 and the open reads join the 9; with 9 against 5, 10 is not below 9 and they stay a
        // group of their own.
        if (best != nullptr && 2 * second < largest) {
            std::vector<ChordNodePtr>& target = groups[*best];
            target.insert(target.end(), g.second.begin(), g.second.end());
            // The group is emptied rather than erased, because the enclosing loop is still walking
            // the map. Later loops that act on groups pass over empty ones.
            g.second.clear();
        } else {
            // Clearing the chord id makes the logged table show that no partner was chosen.
            assigned.first = INTNULL;
        }
        if (noThree)
            fiveTable.emplace_back(ChordEnd(f0, f1), assigned);
        else
            threeTable.emplace_back(ChordEnd(t0, t1), assigned);
    }
    logger->print("\nEnds:\n");
    for (const auto& e : fiveTable)
        logger->print("   %d-%s .. --- : %d-%s\n", e.first.first, label(e.first.second), e.second.first,
                      label(e.second.second));
    for (const auto& e : threeTable)
        logger->print("   --- .. %d-%s : %d-%s\n", e.first.first, label(e.first.second), e.second.first,
                      label(e.second.second));
    logGroups();
    for (auto& g : groups) {
        if (g.second.empty()) continue;
        Chord* made = nullptr;
        // A group that makes up everything left in the chord stays there. With 15 reads in groups
        // of 9, 4 and 2, the first two are split off and the last 2 keep the original chord.
        if (int(g.second.size()) < c->getNumNodes()) {
            made = chordMatrix->divideChord(c, g.second);
            edited.insert(chordId);
            edited.insert(made->getId());
        }
        logger->print("\nResults:\n");
        summary(c, false);
        if (made != nullptr) summary(made, false);
    }
}

// Gives a path of chord ends a route of its own through the graph. The first element names the end
// where the path leaves its chord; later elements name the end where it enters. Inner chords are
// divided so that the reads of the path get new chords, then edges that branch off are removed.
// False means that an edge at either end of the path was not found, and the graph is then
// unchanged.
bool DetanglePhase::editSplitPath(const std::vector<ChordEnd>& path, std::set<int>& edited) {
    const size_t n = path.size();
    SAFE_ASSERT(n >= 2);
    std::vector<ChordEnd>& newPath = editNewPath;
    newPath = path;
    auto lost = [&](const char* line) {
        printf("%s\n", line);
        fflush(stdout);
        // The console reads a terminal only: a batch run must not wait for input.
        if (isatty(STDIN_FILENO)) chordMatrix->ask(stdout);
        return false;
    };
    // A path of two chords has no inner chord to divide, so it goes straight to the pruning step.
    if (n > 2) {
        std::vector<std::vector<ChordNodePtr>>& lists = editLists;
        // The buffer grows but does not shrink, and only the first n lists are cleared, so lists
        // beyond n may hold nodes from an earlier, longer path.
        if (lists.size() < n) lists.resize(n);
        for (size_t i = 0; i < n; i++) lists[i].clear();
        Chord* first = chordMatrix->getChord(path[0].first);
        ChordEdgePtr start = first == nullptr ? ChordEdgePtr() : findEdge(first, path[0].second, path[1]);
        if (start == nullptr) return lost("Cannot find 5' end of path.");
        // Holds the ids of reads that follow the path from its first chord to its last. The
        // backward walk skips them, as their nodes are already in the lists.
        std::set<int>& whole = zipReads;
        whole.clear();
        std::vector<ChordNodePtr>& reads = editNodes;
        edgeNodes(start, path[0], reads);
        for (ChordNodePtr cn : reads) {
            // Follows a read forwards until it ends or leaves the path. Nodes found before that
            // point stay listed: a read that enters path[1] and then turns off still adds one node
            // to lists[1]. The chords at both ends of the path are not divided, so their nodes are
            // not listed.
            for (size_t p = 0; cn != nullptr; p++) {
                if (cn->getChordId() != path[p].first) break;
                if (p == n - 1) {
                    whole.insert(cn->getSeqId());
                    break;
                }
                if (p > 0) lists[p].push_back(cn);
                // The first element already names its exit, whereas the others name their entry,
                // so their exit is the opposite end.
                cn = nodeAcross(cn, p == 0 ? path[0].second : 1 - path[p].second);
            }
        }
        Chord* last = chordMatrix->getChord(path[n - 1].first);
        ChordEdgePtr endEdge = last == nullptr ? ChordEdgePtr()
                                               : findEdge(last, path[n - 1].second,
                                                          ChordEnd(path[n - 2].first, 1 - path[n - 2].second));
        if (endEdge == nullptr) return lost("Cannot find 3' end of path.");
        edgeNodes(endEdge, path[n - 1], reads);
        for (ChordNodePtr cn : reads) {
            if (whole.count(cn->getSeqId()) != 0) continue;
            // Walks from the last chord back towards the first, leaving through the entry end, to
            // pick up reads that join the path part way along.
            for (size_t p = n - 1; cn != nullptr && p > 0; p--) {
                if (cn->getChordId() != path[p].first) break;
                if (p < n - 1) lists[p].push_back(cn);
                cn = nodeAcross(cn, path[p].second);
            }
        }
        for (size_t p = 1; p + 1 < n; p++) {
            Chord* c = chordMatrix->getChord(path[p].first);
            if (c == nullptr) continue;
            // Reads that cross neither the first nor the last edge of the path are in no list and
            // stay in the old chord.
            Chord* made = chordMatrix->divideChord(c, lists[p]);
            edited.insert(c->getId());
            edited.insert(made->getId());
            // The new chord takes the place of the old one in the path with the same entry end,
            // and the pruning below works on these new ids.
            newPath[p] = ChordEnd(made->getId(), path[p].second);
        }
    }
    // Prune every edge along the new path that leaves it.
    for (size_t p = 0; p < n; p++) {
        const int id = newPath[p].first;
        for (int side = 0; side < 2; side++) {
            // side 0: the entry end (not for the first element); side 1: the exit end (not for the last).
            if ((side == 0 && p == 0) || (side == 1 && p == n - 1)) continue;
            // For an inner element (40, 0), the entry is the 5' end and the exit the 3' end.
            const int end = side == 0 ? newPath[p].second : (p == 0 ? newPath[0].second : 1 - newPath[p].second);
            // The far end that the path itself uses. Seen from the entry it is the exit of the
            // element before; seen from the exit it is the entry of the element after, which
            // newPath holds as it is.
            ChordEnd keep;
            if (side == 0)
                keep = ChordEnd(newPath[p - 1].first, p - 1 == 0 ? newPath[0].second : 1 - newPath[p - 1].second);
            else
                keep = newPath[p + 1];
            Chord* c;
            // The chord is fetched by id on each turn because removing an edge can change or empty
            // it.
            while ((c = chordMatrix->getChord(id)) != nullptr && c->getNumEdges(end) >= 2) {
                const ChordEnd at(id, end);
                ChordEdgePtr e = c->getEdge(end, 0);
                // At least two edges exist here, so if the first is the one to keep, index 1 is
                // valid and is removed instead.
                if (e->getOtherEnd(at) == keep) e = c->getEdge(end, 1);
                const ChordEnd other = e->getOtherEnd(at);
                const int before = c->getNumEdges(end);
                editRemoveEdge(id, id, end, other.first, other.first, other.second, edited);
                // A removal that cuts no read keeps the edge: stop rather than loop.
                if ((c = chordMatrix->getChord(id)) != nullptr && c->getNumEdges(end) >= before) break;
            }
        }
    }
    return true;
}
