/*
 * Follows a group of reads through a chain of chords and, when it can be told apart from the other
 * reads, divides the chords in between so that the group gets its own. splitFlow picks the
 * starting edges, flowCheck walks the chain and sorts reads into in, out, new, conflict and
 * internal lists, and flowSplit acts on those lists. The lists are members, so flowSplit is valid
 * only straight after the walk that filled them. Higher levels allow longer chains.
 */
#include "detangle/DetanglePhase.h"

#include <algorithm>
#include <set>

#include "chords/Chord.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "consensus/ChordPrint.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "util/Failure.h"
#include "util/IntNull.h"
#include "util/Logger.h"

namespace {

const char* const SEPARATOR = "\n-------------------------------\n\n";
constexpr int FULL = 1000000;
/// Bases on a side up to which a read piece is moved rather than the read dropped.
constexpr int SHORT_SIDE = 19;

}  // namespace

// Level 1 does not measure lengths, so every read counts as long there. Otherwise both sides must
// reach minFlank: with 20, sides of 25 and 18 are not long.
bool DetanglePhase::flowIsLong(const FlowNode& f, int level, int minFlank) const {
    return level == 1 || (f.startLength >= minFlank && f.nextLength >= minFlank);
}

bool DetanglePhase::splitFlow(Chord* chord, int level) {
    int minFlank = level == 1 ? 0 : 20;
    const int chainLimit = level == 1 ? 5 : level == 2 ? 10 : 20;
    const int lengthLimit = level == 1 ? 60 : level == 2 ? 120 : 10000;
    if (chord->getLength() > lengthLimit) return false;
    const int id = chord->getId();
    const int half = avgDepth / 2;
    for (int c = 0; c < 2; c++) {
        const int ne = chord->getNumEdges(c);
        if (ne <= 1) continue;
        int strong = 0;
        for (int k = 0; k < ne; k++)
            if (chord->getEdge(c, k)->getNumNodes() > 3) strong++;
        // A single strong edge leaves nothing to tell apart at this end. With no strong edge, the
        // count test below rejects each one.
        if (strong == 1) continue;
        for (int k = 0; k < ne; k++) {
            ChordEdgePtr edge = chord->getEdge(c, k);
            const int count = edge->getNumNodes();
            if (count <= 3 || count > 500) continue;
            // With avgDepth 30 this keeps edges of 15 to 45 nodes. cDNA mode and levels above 2
            // waive the range.
            if (level <= 2 && !context->cDNAMode && (count < half || count > avgDepth + half)) continue;
            if (count >= half && count <= avgDepth + half && count > 9) {
                long long sum = 0;
                int n = 0;
                for (ChordNodePtr cn = edge->getFirst(); cn != nullptr; cn = edge->getNext()) {
                    if (cn->getSeqId() == INTNULL) continue;
                    sum += seqCache->getSeqLength(cn->getSeqId());
                    n++;
                }
                if (n > 0) {
                    // A tenth of the mean read length, rounded: a mean of 150 gives 15, while a
                    // mean of 50 gives 5 and is raised to 6.
                    minFlank = int(double(sum) / n * 0.1 + 0.5);
                    if (minFlank <= 5) minFlank = 6;
                }
            }
            const ChordEnd xE = edge->getOtherEnd(ChordEnd(id, c));
            Chord* x = chordMatrix->getChord(xE.first);
            // The chord across may have no other edge at that end, so whatever leaves it there
            // heads into this chord.
            if (x == nullptr || skipChord(x->getId()) || x->getNumEdges(xE.second) > 1) continue;
            // A short source chord is accepted if the chain behind it brings the total above 19: 8
            // plus 11 fails, 8 plus 12 passes.
            if (x->getLength() <= 19 && x->getLength() + getChainDistance(x, 1 - xE.second, 30) <= 19) continue;
            // Returns at once after a split, because ne and the edges read so far no longer
            // describe the chords.
            if (flowCheck(chord, c, edge, xE, level, minFlank, chainLimit, lengthLimit)) return true;
        }
    }
    return false;
}

// Walks from xE through chord and onwards, one chord per round. A round seeds the reads that join,
// tests for success, tests the stopping rules, then moves along the edge that most in-reads take.
// In the in, out and new lists, nextNode is a read's last node before the current chord, which is
// how the read is recognised again at the exit. Returns true only after flowSplit has run.
bool DetanglePhase::flowCheck(Chord* chord, int c, ChordEdgePtr edge, ChordEnd xE, int level, int minFlank,
                              int chainLimit, int lengthLimit) {
    std::vector<FlowNode>& inList = flowIn;
    std::vector<FlowNode>& outList = flowOut;
    std::vector<FlowNode>& newList = flowNew;
    std::vector<FlowNode>& conflictList = flowConflict;
    std::vector<ChordNodePtr>& internalList = flowInternal;
    std::vector<ChordEnd>& endList = flowEnds;
    // These members keep their contents between calls, so leftovers of an earlier walk must go
    // first.
    inList.clear();
    outList.clear();
    newList.clear();
    conflictList.clear();
    internalList.clear();
    endList.clear();
    auto startLen = [&](ChordNodePtr cn, int end) { return level == 1 ? 0 : getSeqDistToEnd(cn, end, 0, minFlank); };
    auto seed = [&](ChordEdgePtr e, ChordEnd at, std::vector<FlowNode>& list, int endIndex) {
        for (ChordNodePtr cn = e->getFirst(at); cn != nullptr; cn = e->getNext(at)) {
            FlowNode f;
            // startNode stays put so that the near side can be cut later, while nextNode moves
            // with the walk.
            f.startNode = f.nextNode = cn;
            f.startEnd = f.nextEnd = at.second;
            f.entryNode = nodeAcross(cn, at.second);
            f.startLength = startLen(cn, at.second);
            f.endIndex = endIndex;
            list.push_back(f);
        }
    };
    seed(edge, xE, inList, 0);
    if (verbose)
        logger->print("--> Checking to split flow %d-%s -> %d-%s:\n", xE.first, endLabel(xE.second), chord->getId(),
                      endLabel(c));
    // The first entry is the end the flow leaves from; each later entry is a chord with its exit
    // end, so its entry end is the opposite one.
    endList.push_back(xE);
    int dist = 0, divergent = 0, prevOutLong = 0;
    const int startCount = int(inList.size());
    Chord* k = chord;
    int e = c;
    ChordEdgePtr entering = edge;
    auto stop = [&](const char* text) {
        if (verbose) logger->print("%s", text);
        logger->print("%s", SEPARATOR);
        return false;
    };
    std::vector<int>& ids = flowIds;
    while (true) {
        const int kid = k->getId();
        endList.emplace_back(kid, 1 - e);
        for (int j = 0; j < k->getNumEdges(e); j++) {
            ChordEdgePtr other = k->getEdge(e, j);
            // Reads on the entering edge are already listed, by the first seed or by the previous
            // round.
            if (other == entering) continue;
            seed(other, other->getOtherEnd(ChordEnd(kid, e)), outList, int(endList.size()) - 1);
        }
        // nextNode moves each round, so the length ahead is measured again. Conflict reads are
        // left out because they no longer move.
        for (std::vector<FlowNode>* list : {&inList, &outList})
            for (FlowNode& f : *list) f.nextLength = level == 1 ? 0 : getSeqDistToEnd(f.nextNode, f.nextEnd, 1, minFlank);
        int inLong = 0, outLongRaw = 0, conflictLongRaw = 0;
        for (const FlowNode& f : inList) inLong += flowIsLong(f, level, minFlank);
        for (const FlowNode& f : outList) outLongRaw += flowIsLong(f, level, minFlank);
        for (const FlowNode& f : conflictList) conflictLongRaw += flowIsLong(f, level, minFlank);
        int outLong = outLongRaw, conflictLong = conflictLongRaw;
        auto distinct = [&](const std::vector<FlowNode>& list) {
            ids.clear();
            for (const FlowNode& f : list)
                if (flowIsLong(f, level, minFlank)) ids.push_back(f.nextNode->getSeqId());
            return getNumNonDuplicates(ids);
        };
        // Small counts are reduced to distinct reads, so that duplicates do not pass for
        // independent evidence. Above 8 the raw count stands.
        if (level >= 3 && outLong >= 2 && outLong <= 8) outLong = distinct(outList);
        if (level >= 3 && conflictLong >= 2 && conflictLong <= 8) conflictLong = distinct(conflictList);
        if (verbose)
            logger->print("      Chord %d-%s (%d):  %d in (%d long), %d out (%d(%d) long), %d conflict (%d(%d) long), "
                          "%d new, %d internal\n",
                          kid, endLabel(e), k->getLength(), int(inList.size()), inLong, int(outList.size()),
                          outLongRaw, outLong, int(conflictList.size()), conflictLongRaw, conflictLong,
                          int(newList.size()), int(internalList.size()));
        // oc counts opposing reads that are long on both sides, after duplicate reduction; os
        // counts all listed ones, short or not.
        const int oc = outLong + conflictLong;
        const int os = int(outList.size() + conflictList.size());
        const int inSize = int(inList.size());
        bool success;
        if (level == 1) {
            success = dist <= 60 && inLong > 3 && oc <= 1;
        } else if (level == 2) {
            // Two long opposing reads need at least 6 long in-reads, and also four in-reads for
            // each opposing read of whatever length.
            success = dist <= 120 && inLong > 2 &&
                      (oc == 0 || (oc == 1 && inSize >= 3 * os) || (oc <= 2 && 3 * oc <= inLong && inSize >= 4 * os));
        } else {
            // At avgDepth 30, one long opposing read needs 3 long in-reads and twice the list
            // size; two need 16 and four times the size. The last case accepts short flanks when
            // nothing opposes the flow and it began with 15 to 45 reads.
            success = (inLong > 2 && (oc == 0 || (oc <= std::max(avgDepth / 20, 1) && 3 * oc <= inLong && inSize >= 2 * os) ||
                                      (oc <= std::max(avgDepth / 15, 2) && 8 * oc <= inLong && inSize >= 4 * os))) ||
                      (oc == 0 && os == 0 && inSize > 3 && startCount >= avgDepth / 2 &&
                       startCount <= avgDepth + avgDepth / 2);
        }
        if (success) {
            // Two entries are the start and the current chord, with none in between to divide.
            if (endList.size() <= 2) return stop("     -> Two chord flow found.  Stopping check.\n");
            // divergent was set in the previous round; zero means that no long out-read parted
            // from the flow there.
            if (divergent == 0) return stop("     -> No out divergent sequences.  Stopping check.\n");
            if (4 * divergent < prevOutLong && verbose)
                logger->print("     -> Few out divergent sequences:  %d\n", divergent);
            bool lastLoop = false;
            for (const FlowNode& f : inList) {
                // Counts how often the read visits the first and last chords. A second visit to
                // the first ends the check, while a second visit to the last only holds back the
                // split, so that the walk may go on.
                int firstCnt = 0, lastCnt = 0;
                for (ChordNodePtr n = chordMatrix->getSeqList(f.nextNode->getSeqId()); n != nullptr; n = n->getSeqNext()) {
                    firstCnt += n->getChordId() == endList.front().first;
                    lastCnt += n->getChordId() == endList.back().first;
                }
                SAFE_ASSERT(firstCnt >= 1 && lastCnt >= 1);
                if (firstCnt >= 2) return stop("     -> InOut loop found.  Stopping check.\n");
                if (lastCnt >= 2) lastLoop = true;
            }
            if (!lastLoop) {
                if (outLong != outLongRaw || conflictLong != conflictLongRaw) logger->print("dupreduce\n");
                logger->print("  Successful split found!  Splitting flows:\n");
                for (size_t i = 0; i < endList.size(); i++) {
                    // The flow has not left the last chord yet, so that one is shown by the end it
                    // was entered through.
                    const int end = i + 1 == endList.size() ? 1 - endList[i].second : endList[i].second;
                    logger->print("     %d:  %d-%s\n", int(i + 1), endList[i].first, endLabel(end));
                }
                logger->print("\n");
                logger->print("Out long div. count:  %d\n", divergent);
                if (logger->getFP() != nullptr)
                    for (const ChordEnd& ce : endList)
                        if (Chord* ch = chordMatrix->getChord(ce.first)) summary(ch, true);
                logger->print("%s", SEPARATOR);
                // flowSplit divides one chord per inner entry and finds it by id, so an id must
                // not occur twice.
                for (size_t i = 0; i < endList.size(); i++)
                    for (size_t j = i + 1; j < endList.size(); j++)
                        if (endList[i].first == endList[j].first) {
                            logger->print("  Cyclic flow found, skipping split.\n");
                            logger->print("%s", SEPARATOR);
                            return false;
                        }
                flowSplit();
                return true;
            }
        }
        if (inLong <= 1) return stop("    -> Flow petered out.  Stopping check.\n");
        if ((level <= 2 && conflictLong > 2) || (level > 2 && conflictLong > std::max(avgDepth / 15, 2)) ||
            (inLong <= 5 && conflictLong > 1))
            return stop("  Too many conflicts found.  Stopping check.\n");
        if (outLong <= 4 && outList.size() <= 7) return stop("    -> Too few out/conflict nodes.  Stopping check.\n");
        if (largeGenome && avgDepth > 8 && outLong > 40 * avgDepth)
            return stop("    -> Too many out nodes.  Stopping check.\n");
        // Added after the success test, so dist there covers the chords already passed and not the
        // current one.
        dist += k->getLength();
        if (level <= 2 && dist > lengthLimit) {
            if (verbose) logger->print("    -> Flow reached max distance (%d).  Stopping check.\n", dist);
            logger->print("%s", SEPARATOR);
            return false;
        }
        // endList includes the starting chord, so a limit of 5 stops the walk at the sixth entry.
        if (int(endList.size()) > chainLimit) {
            if (verbose) logger->print("    -> Flow reached max chain distance (%d).  Stopping check.\n", chainLimit);
            logger->print("%s", SEPARATOR);
            return false;
        }

        // Advance through the exit end f.
        const int f = 1 - e;
        std::vector<int>& inIdx = flowInIdx;
        std::vector<int>& outIdx = flowOutIdx;
        std::vector<int>& newIdx = flowNewIdx;
        // Slots match list positions. They hold the index of the exit edge taken, or -1 for a read
        // that does not leave through the exit end.
        inIdx.assign(inList.size(), -1);
        outIdx.assign(outList.size(), -1);
        newIdx.assign(newList.size(), -1);
        const ChordEnd exitEnd(kid, f);
        for (int j = 0; j < k->getNumEdges(f); j++) {
            ChordEdgePtr ex = k->getEdge(f, j);
            for (ChordNodePtr n = ex->getFirst(exitEnd); n != nullptr; n = ex->getNext(exitEnd)) {
                // This is the read's node before the current chord, the key by which the lists
                // know it. Null means the read has nothing on the entry side and is new here.
                const ChordNodePtr across = nodeAcross(n, e);
                bool matched = false;
                if (across != nullptr) {
                    for (std::pair<std::vector<FlowNode>*, std::vector<int>*> l :
                         {std::make_pair(&inList, &inIdx), std::make_pair(&outList, &outIdx),
                          std::make_pair(&newList, &newIdx)}) {
                        for (size_t i = 0; i < l.first->size() && !matched; i++) {
                            FlowNode& fn = (*l.first)[i];
                            if (fn.nextNode != across) continue;
                            // Moves into the current chord, so that the next round finds the read
                            // by looking back across its entry end.
                            fn.nextNode = n;
                            fn.nextEnd = f;
                            (*l.second)[i] = j;
                            matched = true;
                        }
                        if (matched) break;
                    }
                }
                if (matched) continue;
                if (across == nullptr) {
                    FlowNode fn;
                    fn.entryNode = fn.nextNode = n;
                    fn.startEnd = 0;
                    fn.nextEnd = f;
                    fn.endIndex = int(endList.size()) - 1;
                    newList.push_back(fn);
                    // Grows together with newList to keep positions aligned.
                    newIdx.push_back(j);
                    continue;
                }
                logger->print("Invalid split logic.\n");
                logger->print("%s", SEPARATOR);
                return false;
            }
        }
        // A node that heads its read and has no successor is the whole read, so the read lies
        // entirely inside this chord.
        for (ChordNodePtr n = k->getNodeList(); n != nullptr; n = n->getChordNext())
            if (n->getSeqNext() == nullptr && chordMatrix->getSeqList(n->getSeqId()) == n) internalList.push_back(n);
        std::vector<std::pair<int, int>>& idxs = flowCounts;
        idxs.clear();
        // Only in-reads vote on the way ahead, and those that end in this chord have no vote.
        for (size_t i = 0; i < inList.size(); i++) {
            if (inIdx[i] < 0) continue;
            auto it = std::find_if(idxs.begin(), idxs.end(), [&](const std::pair<int, int>& p) { return p.first == inIdx[i]; });
            if (it == idxs.end())
                idxs.emplace_back(inIdx[i], 1);
            else
                it->second++;
        }
        if (idxs.empty()) {
            if (verbose) logger->print("No outgoing edges.\n");
            return false;
        }
        size_t best = 0;
        int total = 0;
        for (size_t i = 0; i < idxs.size(); i++) {
            total += idxs[i].second;
            if (idxs[i].second > idxs[best].second) best = i;
        }
        // Nine of 12 votes is exactly 0.75 and passes; 8 of 11 does not.
        if (double(idxs[best].second) / double(total) < 0.75) {
            if (verbose) {
                logger->print("No unambiguous outgoing edge.\n");
                for (const auto& p : idxs) logger->print("    %d:  %d\n", p.first, p.second);
            }
            return false;
        }
        const int bestEdge = idxs[best].first;
        ChordEdgePtr b = k->getEdge(f, bestEdge);
        const ChordEnd nE = b->getOtherEnd(exitEnd);
        // Compacts in place: w never passes i, so no unread entry is overwritten. In-reads ending
        // here are dropped, and those on another edge become conflicts.
        size_t w = 0;
        for (size_t i = 0; i < inList.size(); i++) {
            if (inIdx[i] < 0) continue;
            if (inIdx[i] == bestEdge) {
                inList[w++] = inList[i];
                continue;
            }
            FlowNode fn = inList[i];
            // Steps over the edge into the chord the read went to. Its length is measured once
            // from there, with flag 0 where the other lists use 1.
            fn.nextNode = nodeAcross(inList[i].nextNode, f);
            SAFE_ASSERT(fn.nextNode != nullptr);
            fn.nextEnd = k->getEdge(f, inIdx[i])->getOtherEnd(exitEnd).second;
            fn.nextLength = level == 1 ? 0 : getSeqDistToEnd(fn.nextNode, fn.nextEnd, 0, minFlank);
            conflictList.push_back(fn);
        }
        inList.resize(w);
        // Counts only this round's departures, for the success test of the next round.
        divergent = 0;
        w = 0;
        for (size_t i = 0; i < outList.size(); i++) {
            if (outIdx[i] == bestEdge) {
                outList[w++] = outList[i];
            } else if (outIdx[i] >= 0 && flowIsLong(outList[i], level, minFlank)) {
                divergent++;
            }
        }
        outList.resize(w);
        prevOutLong = outLong;
        w = 0;
        // A new read without an exit index began in the chain and ends here, so it counts as
        // internal. One that leaves by another edge is just dropped from the list.
        for (size_t i = 0; i < newList.size(); i++) {
            if (newIdx[i] == bestEdge)
                newList[w++] = newList[i];
            else if (newIdx[i] < 0)
                internalList.push_back(newList[i].nextNode);
        }
        newList.resize(w);
        k = chordMatrix->getChord(nE.first);
        if (k == nullptr) return false;
        e = nE.second;
        // Marks the chosen edge as known, or the next round would seed the flow's own reads as
        // out-reads.
        entering = b;
    }
}

// Works in stages: choose which reads to cut or remove, apply that, then divide the chain. The
// order matters, because each division takes its nodes from the edge into the next chord, and
// reads that do not belong must have left it by then.
void DetanglePhase::flowSplit() {
    std::vector<FlowNode>& outList = flowOut;
    std::vector<FlowNode>& newList = flowNew;
    std::vector<FlowNode>& conflictList = flowConflict;
    std::vector<ChordEnd>& endList = flowEnds;
    std::set<int>& repeatSeqs = flowRepeat;
    std::set<int>& outlierSeqs = flowOutliers;
    std::set<ChordNodePtr>& divideNodes = divideSet;
    std::vector<std::pair<ChordNodePtr, int>>& newList2 = flowNew2;
    repeatSeqs.clear();
    outlierSeqs.clear();
    divideNodes.clear();
    newList2.clear();
    // Reads lying wholly within the chain reach neither outside end, so they cannot show which
    // copy they belong to.
    for (ChordNodePtr n : flowInternal)
        if (n->getSeqId() != INTNULL) repeatSeqs.insert(n->getSeqId());
    for (FlowNode& f : outList) {
        // FULL replaces minFlank because the two lengths are now compared with each other and with
        // SHORT_SIDE.
        f.startLength = getSeqDistToEnd(f.startNode, f.startEnd, 0, FULL);
        f.nextLength = getSeqDistToEnd(f.nextNode, f.nextEnd, 1, FULL);
        // Start 12, next 300: the near side is cut off and the entry node joins the flow's new
        // chord. Start 200, next 300: the read becomes an outlier. Start 200, next 15: the far
        // side is cut off instead.
        if (f.startLength <= SHORT_SIDE && f.nextLength > f.startLength) {
            getNodesToEnd(f.startNode, f.startEnd, 0, divideNodes);
            newList2.emplace_back(f.entryNode, f.endIndex);
        } else if (f.nextLength > SHORT_SIDE) {
            outlierSeqs.insert(f.nextNode->getSeqId());
        } else {
            getNodesToEnd(f.nextNode, f.nextEnd, 1, divideNodes);
        }
    }
    // Conflict reads travelled with the flow from its start, so none needs adding to newList2.
    // Again a read long on both sides is removed, and otherwise a short side is cut.
    for (FlowNode& f : conflictList) {
        f.startLength = getSeqDistToEnd(f.startNode, f.startEnd, 0, FULL);
        f.nextLength = getSeqDistToEnd(f.nextNode, f.nextEnd, 0, FULL);
        if (f.startLength > SHORT_SIDE && f.nextLength > SHORT_SIDE)
            outlierSeqs.insert(f.nextNode->getSeqId());
        else if (f.startLength <= SHORT_SIDE && (f.nextLength > SHORT_SIDE || f.nextLength > f.startLength))
            getNodesToEnd(f.startNode, f.startEnd, 0, divideNodes);
        else
            getNodesToEnd(f.nextNode, f.nextEnd, 0, divideNodes);
    }
    auto dropped = [&](ChordNodePtr n) {
        return n != nullptr && (repeatSeqs.count(n->getSeqId()) != 0 || outlierSeqs.count(n->getSeqId()) != 0);
    };
    // Cleared before the removals below, so that the division loop is not handed a node of a
    // removed read.
    for (FlowNode& f : newList)
        if (dropped(f.entryNode)) f.entryNode = ChordNodePtr();
    for (auto& p : newList2)
        if (dropped(p.first)) p.first = ChordNodePtr();
    // Nodes of reads about to be removed whole stay where they are.
    for (auto it = divideNodes.begin(); it != divideNodes.end();)
        it = dropped(*it) ? divideNodes.erase(it) : std::next(it);
    divideNodesFromChords(divideNodes);
    for (int sid : outlierSeqs) {
        chordMatrix->removeSeqFromChords(sid, noChords, true);
        markOutlier(sid);
    }
    for (int sid : repeatSeqs) {
        // Outliers take precedence and have already left the chords.
        if (outlierSeqs.count(sid) != 0) continue;
        chordMatrix->removeSeqFromChords(sid, noChords, true);
        seqCache->setSeqRepeat(sid, true);
    }
    std::set<int>& splitChords = flowSplitChords;
    splitChords.clear();
    std::vector<ChordNodePtr>& cnList = nodeBuf;
    Chord* p = chordMatrix->getChord(endList[0].first);
    // The first and last chords stay whole: with five entries, numbered from 0, the loop divides
    // entries 1 to 3.
    for (size_t i = 0; i + 2 < endList.size(); i++) {
        const ChordEnd qEnd(endList[i + 1].first, 1 - endList[i + 1].second);
        Chord* q = chordMatrix->getChord(qEnd.first);
        ChordEdgePtr edge;
        if (p != nullptr && q != nullptr) {
            // From the second round on, p is the chord just made, so the id comes from p and only
            // the end comes from endList.
            const ChordEnd pEnd(p->getId(), endList[i].second);
            for (int j = 0; j < p->getNumEdges(pEnd.second) && edge == nullptr; j++)
                if (p->getEdge(pEnd.second, j)->getOtherEnd(pEnd) == qEnd) edge = p->getEdge(pEnd.second, j);
        }
        if (edge == nullptr) {
            logger->print("Error:  Invalid split logic.\n");
            return;
        }
        logger->print("   ---> Now splitting chord %d\n", q->getId());
        edgeNodes(edge, qEnd, cnList);
        for (FlowNode& f : newList) {
            if (f.endIndex != int(i + 1) || f.entryNode == nullptr) continue;
            logger->print("   -> Adding new sequence %d\n", f.entryNode->getSeqId());
            cnList.push_back(f.entryNode);
            f.entryNode = ChordNodePtr();
        }
        for (auto& e2 : newList2) {
            if (e2.second != int(i + 1) || e2.first == nullptr) continue;
            logger->print("   -> Adding out-to-new sequence %d\n", e2.first->getSeqId());
            cnList.push_back(e2.first);
            e2.first = ChordNodePtr();
        }
        logger->print("      -> %d of %d nodes to split.\n", int(cnList.size()), q->getNumNodes());
        Chord* made = chordMatrix->divideChord(q, cnList);
        // Ids are kept instead of pointers, because edgeCheck can remove a chord before the last
        // loop reaches it.
        splitChords.insert(q->getId());
        splitChords.insert(made->getId());
        summary(made, true);
        p = made;
    }
    logger->print("Split completed.\n");
    logger->print("%s", SEPARATOR);
    // Left until the chain is finished, since edgeCheck can cut chords that endList still refers
    // to.
    for (int cid : splitChords)
        if (Chord* ch = chordMatrix->getChord(cid)) edgeCheck(ch);
}
