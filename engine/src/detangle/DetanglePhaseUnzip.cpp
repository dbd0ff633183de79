/*
 * Splits a chord when the reads that leave it through different edges disagree on its sequence.
 * unzip handles an end with two or more edges: it calls a consensus per edge, finds the columns
 * where the edges differ, cuts the chord just past them, lets each node vote on those columns and
 * divides off the nodes that agree. unzip2 handles an end with a single edge: it follows that
 * edge's reads from chord to chord and hands the growing path to checkAndUnzip. Both work in
 * member scratch buffers such as nodeBuf, so neither may be re-entered while its buffers are in
 * use.
 */
#include "detangle/DetanglePhase.h"

#include <algorithm>
#include <map>
#include <set>

#include "chords/Chord.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "consensus/ChordPrint.h"
#include "reads/SeqUtil.h"
#include "util/IntNull.h"
#include "util/Logger.h"

namespace {

const char* const LONG_SEPARATOR = "\n------------------------------------\n\n";
const char* const RESULT_SEPARATOR = "\n-------------------------------------\n\n";
const char* const TRACE_SEPARATOR = "\n-----------------------------\n\n";
// Three-bit base codes run from 0 to 7, so this is also the row width of the per-column count
// table.
constexpr int NUM_CODES = 8;
/// Bases a read must reach beyond the chord end to count.
constexpr int UNZIP_MIN_BEYOND = 20;
/// Steps of one unzip2 walk at most: a cycle of chords never ends the walk by itself.
constexpr int UNZIP2_MAX_STEPS = 10000;

}  // namespace

// Tells whether the read of cn goes on in another chord past the given end. The sign of
// getSeqStart gives the orientation: a forward node leaves end 0 towards its predecessor and end 1
// towards its successor, a reversed node the other way round. A predecessor exists exactly when cn
// is not the head of its read's list.
bool DetanglePhase::continuesAcross(ChordNodePtr cn, int end) const {
    const bool forward = cn->getSeqStart() >= 0;
    const bool first = chordMatrix->getSeqList(cn->getSeqId()) == cn;
    const bool hasNext = cn->getSeqNext() != nullptr;
    if (end == 0) return forward ? !first : hasNext;
    return forward ? hasNext : !first;
}

// Tries end 0, then end 1, and divides the chord at most once per call. Up to the cut the graph is
// only read, so an end can be given up with a plain continue; after the cut each path returns.
bool DetanglePhase::unzip(Chord* chord, int level, bool, bool) {
    if (level < 2) return false;
    const int id = chord->getId();
    std::vector<int>& depth = unzDepth;
    std::vector<int>& chardepth = unzCharDepth;
    // The tables are allocated once for the longest chord and then reused; later only the first L
    // columns are cleared, which relies on L not exceeding MAX_CHORD_LEN.
    if (depth.size() < size_t(MAX_CHORD_LEN)) {
        depth.assign(size_t(MAX_CHORD_LEN), 0);
        chardepth.assign(size_t(MAX_CHORD_LEN) * NUM_CODES, 0);
    }
    stringbuffer& seq = unzSeq;
    for (int e = 0; e < 2; e++) {
        chord = chordMatrix->getChord(id);
        if (chord == nullptr) return false;
        const int numEdges = chord->getNumEdges(e);
        if (numEdges < 2) continue;
        int L = chord->getLength();
        const ChordEnd at(id, e);
        // One row per edge and one entry per column, holding the base code the edge's reads agree
        // on, or -1 where they give no clear call.
        std::vector<int>& calls = unzCalls;
        calls.assign(size_t(numEdges) * size_t(L), -1);
        std::vector<ChordNodePtr>& nodes = nodeBuf;
        for (int i = 0; i < numEdges; i++) {
            std::fill(depth.begin(), depth.begin() + L, 0);
            std::fill(chardepth.begin(), chardepth.begin() + long(L) * NUM_CODES, 0);
            edgeNodes(chord->getEdge(e, i), at, nodes);
            for (ChordNodePtr cn : nodes) {
                if (getSeqDistToEnd(cn, e, 1, 30) < UNZIP_MIN_BEYOND) continue;
                const int off = cn->getChordOffset(), span = cn->getChordLength();
                seq.clear();
                chord->getNodeSequence(cn, seq, true);
                const int gap = SeqUtil::charToThreeBits('-');
                // A read that comes from another chord but starts here at off has skipped the
                // columns before it, so it votes for a gap there. A read that merely begins here
                // says nothing about them. The columns after the node are treated the same way
                // below.
                if (continuesAcross(cn, 0))
                    for (int j = 0; j < off; j++) {
                        depth[size_t(j)]++;
                        chardepth[size_t(j) * NUM_CODES + size_t(gap)]++;
                    }
                for (int j = 0; j < span && j < seq.getLen() && off + j < L; j++) {
                    depth[size_t(off + j)]++;
                    chardepth[size_t(off + j) * NUM_CODES + size_t(SeqUtil::charToThreeBits(seq[j]))]++;
                }
                if (continuesAcross(cn, 1))
                    for (int j = off + span; j < L; j++) {
                        depth[size_t(j)]++;
                        chardepth[size_t(j) * NUM_CODES + size_t(gap)]++;
                    }
            }
            for (int j = 0; j < L; j++) {
                // A call needs at least four votes and more than 87% agreement. With 4 to 7 reads
                // that means all of them; with 8 reads, 7 are enough since 7 > 6.96. Two codes
                // can't both pass, so the first hit ends the search.
                if (depth[size_t(j)] <= 3) continue;
                for (int k = 0; k < NUM_CODES; k++)
                    if (chardepth[size_t(j) * NUM_CODES + size_t(k)] > 0.87 * depth[size_t(j)]) {
                        calls[size_t(i) * size_t(L) + size_t(j)] = k;
                        break;
                    }
            }
        }

        // Difference columns from the end inward, grouped into edge sets.
        std::vector<std::vector<int>>& sets = unzSets;
        std::vector<std::vector<std::pair<int, char>>>& setCols = unzSetCols;
        size_t numSets = 0;
        std::vector<int>& group = workIds;
        int found = 0, lastStep = 0;
        for (int s = 0; s < L; s++) {
            // Once lastStep is set, the scan ends after 30 steps without a new difference, or
            // after 10 when more than three were found. Differences at steps 5, 8, 12 and 14 end
            // it at step 25.
            if (lastStep > 0 && (s - lastStep > 30 || (found > 3 && s - lastStep > 10))) break;
            const int col = e == 0 ? s : L - 1 - s;
            bool allCalled = true, differ = false;
            const int first = calls[size_t(col)];
            // A column counts only if each edge has a call there and at least one call departs
            // from that of edge 0.
            for (int i = 0; i < numEdges && allCalled; i++) {
                const int c = calls[size_t(i) * size_t(L) + size_t(col)];
                if (c < 0) allCalled = false;
                if (c != first) differ = true;
            }
            if (!allCalled || !differ) continue;
            found++;
            lastStep = s;
            // Edges that share a code form a group, and a group seen before gains another column.
            // Calls A, A, C on edges 0 to 2 credit the column to {0, 1} with A and to {2} with C.
            for (int k = 0; k < NUM_CODES; k++) {
                group.clear();
                for (int i = 0; i < numEdges; i++)
                    if (calls[size_t(i) * size_t(L) + size_t(col)] == k) group.push_back(i);
                if (group.empty()) continue;
                size_t w = 0;
                while (w < numSets && sets[w] != group) w++;
                // Only the first numSets entries are live. The vectors keep older entries to reuse
                // their memory, so a slot is overwritten and its columns cleared before use.
                if (w == numSets) {
                    if (sets.size() <= numSets) {
                        sets.emplace_back();
                        setCols.emplace_back();
                    }
                    sets[w] = group;
                    setCols[w].clear();
                    numSets++;
                }
                setCols[w].emplace_back(col, SeqUtil::threeBitsToChar(k));
            }
        }
        if (numSets == 0) continue;
        size_t best = 0;
        // Columns were added from the end inward, so back() is the innermost one and a smaller
        // result means closer to end e. This holds only until cols is sorted below.
        auto nearness = [&](size_t w) {
            const int col = setCols[w].back().first;
            return e == 0 ? col : L - col;
        };
        // The set with the most columns wins, then the one whose innermost column is nearer the
        // end, then the one with fewer edges. On a full tie the earlier set stays.
        for (size_t w = 1; w < numSets; w++) {
            const size_t nb = setCols[best].size(), nw = setCols[w].size();
            if (nw > nb || (nw == nb && (nearness(w) < nearness(best) ||
                                         (nearness(w) == nearness(best) && sets[w].size() < sets[best].size()))))
                best = w;
        }
        std::vector<std::pair<int, char>>& cols = setCols[best];
        int numdiff = 0;
        // A gap, or a column for which spaces_test holds, is weaker evidence and scores 1; other
        // columns score 2. Level 2 wants a score of 4, or less in short chords, while higher
        // levels accept 2. One plain base difference thus passes at level 3, but at level 2 only
        // if L is at most 8.
        for (const auto& c : cols) numdiff += (c.second == '-' || chord->spaces_test(c.first)) ? 1 : 2;
        const bool accepted = level == 2 ? (numdiff > 3 || (numdiff == 3 && L <= 30) || (numdiff == 2 && L <= 8))
                                         : (numdiff > 1 || (numdiff > 0 && L <= 6));
        if (!accepted) continue;
        // The chosen edges are remembered by their far ends, because edge indices from before the
        // cut can't be relied on after it.
        std::vector<ChordEnd>& noted = unzNoted;
        noted.clear();
        for (int i : sets[best]) noted.push_back(chord->getEdge(e, i)->getOtherEnd(at));
        // Ascending order makes front() and back() the lowest and highest column for either end,
        // which the run test and the cut depend on.
        std::sort(cols.begin(), cols.end());
        // Weak evidence must also be compact: two columns scoring 1 each may lie at most 10 apart,
        // and a lone one must be among the three columns next to the end.
        if (level >= 3) {
            if (numdiff == 2 && cols.size() == 2 && cols[1].first - cols[0].first > 10) continue;
            if (numdiff == 1 && cols.size() == 1 && ((e == 0 && cols[0].first > 2) || (e == 1 && cols[0].first < L - 3)))
                continue;
        }
        logger->print("\nunzip edge differences for chord %d-%s:%s\n", id, endLabel(e),
                      numdiff == 2 ? " with numdiff=2" : "");
        for (size_t w = 0; w < numSets; w++) {
            logger->print("    ");
            for (size_t k = 0; k < sets[w].size(); k++) logger->print(k == 0 ? "%d" : ", %d", sets[w][k]);
            logger->print(":   columns ");
            for (size_t k = 0; k < setCols[w].size(); k++)
                logger->print(k == 0 ? "%d/%c" : ", %d/%c", setCols[w][k].first, setCols[w][k].second);
            logger->print("\n");
        }
        logger->print("\nChoosing edge set %d (%d diffs)\n", int(best), numdiff);
        summary(chord, false);

        // A difference inside a run at the chord end is taken for a homopolymer call.
        const int firstCol = cols.front().first, lastCol = cols.back().first;
        int from = -1, to = -1;
        if (e == 0 && lastCol < 10) {
            from = 0;
            to = lastCol;
        } else if (e == 1 && firstCol > L - 10) {
            from = firstCol;
            to = L - 1;
        }
        // The stretch runs from the chord end to the innermost difference. Leading '*' columns are
        // passed over, but a '*' after the run has begun breaks it. With lastCol 3 and columns
        // AAAA the end is skipped; AACA goes on.
        if (from >= 0 && cols.size() < 3) {
            char run = 0;
            bool single = true;
            for (int c = from; c <= to && single; c++) {
                const char ch = chord->getColChar(c);
                if (run == 0) {
                    if (ch != '*') run = ch;
                } else if (ch != run) {
                    single = false;
                }
            }
            if (single) {
                logger->print("\nSingle homopolymer unzip, skipping.\n");
                logger->print("%s", LONG_SEPARATOR);
                continue;
            }
        }

        // The cut keeps the stretch at end e, past the run that continues the innermost difference.
        const int origEdges = numEdges;
        bool cut = false;
        // The cut moves inward past the run so that it doesn't fall inside it. If lastCol is 6 and
        // columns 7 and 8 hold the same character, p becomes 9 and columns 0 to 8 stay. When the
        // run reaches the far end, p equals L and nothing is cut.
        if (e == 0) {
            int p = lastCol;
            while (p < L && chord->getColChar(p) == chord->getColChar(lastCol)) p++;
            if (p < L) cut = chordMatrix->splitChord(chord, p, 0, false) != nullptr;
            // The later steps need the chord to be the stretch at end e with its edges there
            // intact. If not, the division is abandoned, but true is returned because the graph
            // may have changed.
            if (chord->getLength() != p || chord->getNumEdges(0) != origEdges) {
                logger->print("\nInvalid split chord.\n");
                printChordAndAlign(chordMatrix, chord, logger->getFP(), false, false, -1, -1);
                if (chord->getLength() != p)
                    logger->print("Invalid unzip split chord 1:  (len=%d, offset=%d)\n", chord->getLength(), p);
                else
                    logger->print("Invalid unzip split chord 1a:  (origNumEdges=%d, curNumEdges=%d)\n", origEdges,
                                  chord->getNumEdges(0));
                return true;
            }
        } else {
            int p = firstCol;
            while (p >= 1 && chord->getColChar(p - 1) == chord->getColChar(firstCol)) p--;
            if (p >= 1) {
                cut = chordMatrix->splitChord(chord, p, 1, false) != nullptr;
                // The kept stretch is renumbered from 0, so the difference columns move with it:
                // with p = 38, column 40 becomes 2. L keeps the old length until the check below
                // is done.
                for (auto& c : cols) c.first -= p;
            }
            if (chord->getLength() != L - p || chord->getNumEdges(1) != origEdges) {
                logger->print("\nInvalid split chord.\n");
                printChordAndAlign(chordMatrix, chord, logger->getFP(), false, false, -1, -1);
                if (chord->getLength() != L - p)
                    logger->print("Invalid unzip split chord 2:  (len=%d, oldlen=%d, offset=%d, xlen=%d)\n",
                                  chord->getLength(), L, p, L - p);
                else
                    logger->print("Invalid unzip split chord 2a:  (origNumEdges=%d, curNumEdges=%d)\n", origEdges,
                                  chord->getNumEdges(1));
                return true;
            }
        }
        L = chord->getLength();
        std::set<ChordNodePtr>& chosen = sideSet;
        chosen.clear();
        // Finds the chosen edges again by far end and collects their nodes, which decide the close
        // votes below.
        for (const ChordEnd& n : noted) {
            ChordEdgePtr edge;
            for (int k = 0; k < chord->getNumEdges(e) && edge == nullptr; k++)
                if (chord->getEdge(e, k)->getOtherEnd(at) == n) edge = chord->getEdge(e, k);
            if (edge == nullptr) {
                logger->print("\nInvalid split chord.\n");
                summary(chord, false);
                logger->print("Invalid unzip split chord, edges not preserved.\n");
                return true;
            }
            edgeNodes(edge, at, nodes);
            chosen.insert(nodes.begin(), nodes.end());
        }

        std::vector<ChordNodePtr>& moving = nodeBuf2;
        moving.clear();
        // All nodes of the chord vote, including those that use none of the edges at end e. A
        // difference column outside a node counts as a gap if the read continues on that side, and
        // is left out if the read stops there.
        for (ChordNodePtr cn = chord->getNodeList(); cn != nullptr; cn = cn->getChordNext()) {
            const int off = cn->getChordOffset(), end = off + cn->getChordLength();
            seq.clear();
            chord->getNodeSequence(cn, seq, true);
            int counted = 0, agree = 0;
            for (const auto& c : cols) {
                if (c.first < off) {
                    if (!continuesAcross(cn, 0)) continue;
                    counted++;
                    if (c.second == '-') agree++;
                } else if (c.first < end) {
                    counted++;
                    if (c.first - off < seq.getLen() && seq[c.first - off] == c.second) agree++;
                } else {
                    if (!continuesAcross(cn, 1)) continue;
                    counted++;
                    if (c.second == '-') agree++;
                }
            }
            // A clear majority moves a node whatever its edge: 2 of 3 columns agreeing is enough.
            // On a tie, or with fewer than two usable columns, it moves only if it belongs to a
            // chosen edge.
            if (2 * agree > counted || (chosen.count(cn) != 0 && (2 * agree == counted || counted < 2)))
                moving.push_back(cn);
        }
        // Both halves must keep at least one node.
        if (moving.empty() || int(moving.size()) >= chord->getNumNodes()) {
            logger->print("\nSplit would divide all chords.  Results:\n");
            printChordAndAlign(chordMatrix, chord, logger->getFP(), false, false, -1, -1);
            logger->print("%s", RESULT_SEPARATOR);
            // Without a cut the graph is as it was.
            return cut;
        }
        Chord* made = chordMatrix->divideChord(chord, moving);
        const int madeId = made->getId();
        logger->print("\nResults:\n");
        summary(chord, false);
        summary(made, false);
        logger->print("%s", RESULT_SEPARATOR);
        edgeCheck(chord);
        // The new chord is looked up by id again, since the check on the first one may have
        // altered the graph; the loop below does so before each outlier pass for the same reason.
        if (Chord* m = chordMatrix->getChord(madeId)) edgeCheck(m);
        for (int cid : {id, madeId}) {
            Chord* c;
            // Repeats until outlier finds nothing more to do or the chord no longer exists.
            while ((c = chordMatrix->getChord(cid)) != nullptr && outlier(c, level, 1)) {
            }
        }
        return true;
    }
    return false;
}

// Follows the reads of a lone edge through the graph, in search of a place where checkAndUnzip can
// separate them. The second argument plays no part.
bool DetanglePhase::unzip2(Chord* chord, int) {
    const int id = chord->getId();
    for (int e = 0; e < 2; e++) {
        if (chord->getNumEdges(e) != 1) continue;
        ChordEdgePtr edge = chord->getEdge(e, 0);
        ChordEnd cur = edge->getOtherEnd(ChordEnd(id, e));
        Chord* y = chordMatrix->getChord(cur.first);
        // The walk is worth starting only if the edge has at least four nodes, the neighbour has
        // other edges at the same end, and the chord plus the chain behind it reaches 500. A chord
        // of length 200 needs 300 more from its chain.
        if (edge->getNumNodes() <= 3 || y == nullptr || y->getNumEdges(cur.second) < 2 ||
            chord->getLength() + getChainDistance(chord, 1 - e, 550) < 500)
            continue;
        std::vector<ChordNodePtr>& bundle = nodeBuf;
        // Passing cur yields the reads' nodes in the neighbour chord, not those in the starting
        // one.
        edgeNodes(edge, cur, bundle);
        const size_t start = bundle.size();
        std::vector<std::pair<int, int>>& path = unzPath;
        path.clear();
        std::map<ChordEnd, std::vector<ChordNodePtr>>& next = unzNext;
        for (int step = 0; step < UNZIP2_MAX_STEPS; step++) {
            // Stops when under five reads remain or less than a third of the first bundle: from 30
            // reads it goes on with 10 and stops at 9.
            if (bundle.size() < 5 || 3 * bundle.size() < start) break;
            // The current end must be on the path before the check, which takes bundle and path as
            // a matching pair. After a success the walk leaves at once, as the nodes held here may
            // be outdated.
            path.push_back(cur);
            if (checkAndUnzip(chord, e, bundle, path, ChordEnd(id, e))) return true;
            next.clear();
            size_t numFound = 0;
            for (ChordNodePtr cn : bundle) {
                const bool forward = cn->getSeqStart() >= 0;
                // Entering at end 0 on a forward node, or at end 1 on a reversed one, means
                // walking in read direction, so the next chord is the read's successor; otherwise
                // it is the predecessor.
                const bool ahead = (cur.second == 0) == forward;
                ChordNodePtr n = ahead ? cn->getSeqNext() : chordMatrix->getPreviousNode(cn);
                if (n == nullptr) continue;
                const bool nForward = n->getSeqStart() >= 0;
                // Walking with the read, a forward node is entered at end 0 and a reversed one at
                // end 1; walking against it, the ends swap.
                const int entered = ahead ? (nForward ? 0 : 1) : (nForward ? 1 : 0);
                next[ChordEnd(n->getChordId(), entered)].push_back(n);
                // Reads that end here are not counted, so they don't weigh against the majority
                // below.
                numFound++;
            }
            auto top = next.end();
            for (auto it = next.begin(); it != next.end(); ++it)
                if (top == next.end() || it->second.size() > top->second.size()) top = it;
            if (top == next.end()) break;
            const size_t count = top->second.size();
            // The walk goes on only with at least four reads and over 75% of those that continue:
            // of 10, 8 suffice and 7 do not. The minority is dropped, and the bundle is copied out
            // before next is cleared.
            if (count > 3 && double(count) > 0.75 * double(numFound)) {
                bundle = top->second;
                cur = top->first;
                continue;
            }
            // Without a dominant branch the walk ends either way; this block only logs the choices
            // when the largest has at least five reads.
            if (count > 4) {
                logger->print("Ambiguous unzip2 of chord %d:\n", id);
                logger->print("         ");
                for (const auto& p : path) logger->print(" -> %d-%s", p.first, endLabel(p.second));
                logger->print("\n\nPaths:\n");
                for (const auto& kv : next)
                    logger->print("     %d-%s:  %d\n", kv.first.first, endLabel(kv.first.second), int(kv.second.size()));
                logger->print("\n");
                for (const auto& kv : next) {
                    logger->print("  Checking %d-%s:\n", kv.first.first, endLabel(kv.first.second));
                    Chord* c = chordMatrix->getChord(kv.first.first);
                    if (c != nullptr) summary(c, false);
                    for (ChordNodePtr n : kv.second) {
                        seqBuf.clear();
                        if (c != nullptr) c->getNodeSequence(n, seqBuf, false);
                        // Sequences entered at end 1 are turned round so that the logged lines all
                        // read in walking direction.
                        if (kv.first.second == 1) SeqUtil::revcomplement(seqBuf);
                        logger->print("      %d:  %s\n", n->getSeqId(), seqBuf.c_str());
                    }
                }
                logger->print("%s", TRACE_SEPARATOR);
            }
            break;
        }
    }
    return false;
}
