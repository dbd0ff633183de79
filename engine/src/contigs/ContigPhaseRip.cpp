/*
 * Chains are measured first without touching the matrix: buildRipChains lists them with both of
 * their outward ends and sorts them. ripChordMatrix then takes the chains in that order and starts
 * a walk from either end, and those walks do edit the matrix. In ripExtend an end with several
 * edges is cut down to one, and a chord entered over an edge that carries part of its reads is
 * split. Since a walk can remove or claim chords that later chains name, a start chord is looked
 * up again just before use.
 */
#include "contigs/ContigPhase.h"

#include <algorithm>
#include <cstdio>

#include "chords/Chord.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "consensus/ChordPrint.h"
#include "project/Context.h"
#include "util/Failure.h"
#include "util/Logger.h"

// Repeat ripping: the longest unbranched chains are extended outward along their best-supported
// edges, and reads that lead elsewhere are split off or detached. The chord's contig number is
// the visit mark while this runs (INTNULL = not visited).

namespace {
const char* endText(int end) { return end == 0 ? "5'" : "3'"; }
}  // namespace

// Counts consensus columns instead of taking getLength(), so a column that is not in the consensus
// adds nothing to a chain's rank: 120 columns with 15 of them outside the consensus count as 105.
int ContigPhase::consensusLength(const Chord* c) const {
    int n = 0;
    for (int col = 0; col < c->getLength(); col++)
        if (c->isColConsensus(col)) n++;
    return n;
}

// The link must be single from both sides. If A's 3' end has one edge to B's 5' end but B's 5' end
// has two, neither end is simple and a chain stops between them. An end without edges also gives
// false, which makes it a chain end.
bool ContigPhase::isSimpleLink(ChordEnd end) const {
    const Chord* c = chordMatrix->getChord(end.first);
    if (c->getNumEdges(end.second) != 1) return false;
    const ChordEnd other = c->getEdge(end.second, 0)->getOtherEnd(end);
    return chordMatrix->getChord(other.first)->getNumEdges(other.second) == 1;
}

// Walks the chord's reads for the one id being traced; INTNULL as that id turns tracing off before
// any list is walked.
bool ContigPhase::ripTraced(const Chord* c) const {
    const int traced = context->nonProductionPrintSeqId;
    if (traced == INTNULL) return false;
    for (ChordNodePtr n = c->getNodeList(); n != nullptr; n = n->getChordNext())
        if (n->getSeqId() == traced) return true;
    return false;
}

// Runs in two passes, because a chain can be found from its tip only if it has one. Both passes
// mark chords through contigId, so a chord lands in exactly one chain.
void ContigPhase::buildRipChains(std::vector<ChainStruct>& chains) {
    chains.clear();
    const int numChords = chordMatrix->getNumChords();
    // A number left in contigId from before would read as visited and drop the chord from the
    // chains.
    for (int i = 0; i < numChords; i++)
        if (Chord* c = chordMatrix->getChord(i)) c->contigId = INTNULL;
    // Linear chains, each from an end that is not a simple link.
    for (int i = 0; i < numChords; i++) {
        Chord* start = chordMatrix->getChord(i);
        if (start == nullptr || start->contigId != INTNULL) continue;
        int startEnd = 0;
        // With both ends simple the chord is inside a chain or on a cycle, so it is left for a
        // walk from a tip or for the second pass. Otherwise the non-simple end becomes the outward
        // end, 5' first.
        if (isSimpleLink(ChordEnd(i, 0))) {
            if (isSimpleLink(ChordEnd(i, 1))) continue;
            startEnd = 1;
        }
        Chord* c = start;
        int entered = startEnd;
        int length = 0;
        for (;;) {
            // Simple links are mutual, so a chord can be entered from one neighbour only and the
            // walk cannot meet a marked chord.
            SAFE_ASSERT_TEXT(c->contigId == INTNULL, "chord->getContigId() == INTNULL");
            c->contigId = 1;
            length += consensusLength(c);
            const ChordEnd far(c->getId(), 1 - entered);
            if (!isSimpleLink(far)) break;
            const ChordEnd next = c->getEdge(far.second, 0)->getOtherEnd(far);
            c = chordMatrix->getChord(next.first);
            entered = next.second;
        }
        // Both recorded ends face out of the chain. Starting at chord 7 with end 1, leaving by end
        // 0 and entering chord 9 at its end 1 gives 7-1 and 9-0. A lone chord without simple ends
        // is recorded with its own ends 0 and 1.
        chains.push_back({i, startEnd, c->getId(), 1 - entered, length});
    }
    // Circular chains: what is left lies on cycles of simple links.
    for (int i = 0; i < numChords; i++) {
        Chord* start = chordMatrix->getChord(i);
        if (start == nullptr || start->contigId != INTNULL) continue;
        // Here the pair names the end by which a chord is left, not the one entered; hence the
        // flip with 1 - next.second below. The variable last trails one step behind, so that it
        // still holds the final chord when the loop stops on a marked one.
        ChordEnd end(i, 1);
        ChordEnd last(i, 1);
        int length = 0;
        for (;;) {
            Chord* c = chordMatrix->getChord(end.first);
            SAFE_ASSERT_TEXT(c->getNumEdges(0) == 1 && c->getNumEdges(1) == 1,
                       "c->getNumEdges(0) == 1 && c->getNumEdges(1) == 1");
            if (c->contigId != INTNULL) break;
            length += consensusLength(c);
            last = end;
            c->contigId = 1;
            SAFE_ASSERT_TEXT(c->getNumEdges(end.second) == 1, "c->getNumEdges(end.second) == 1");
            const ChordEnd next = c->getEdge(end.second, 0)->getOtherEnd(end);
            end = ChordEnd(next.first, 1 - next.second);
        }
        // Stopping on any chord but the first would mean the links do not form a closed ring.
        SAFE_ASSERT_TEXT(end.first == i, "end.first == i");
        chains.push_back({i, 0, last.first, last.second, length});
    }
    // Stable: equal lengths keep chord order.
    std::stable_sort(chains.begin(), chains.end(), chainLenSortFn);
    // The marks are wiped again because ripChordMatrix reads contigId with another meaning: a
    // chord that an extension has already moved into.
    for (int i = 0; i < numChords; i++)
        if (Chord* c = chordMatrix->getChord(i)) c->contigId = INTNULL;
}

void ContigPhase::ripChordMatrix() {
    std::vector<ChainStruct> chains;
    buildRipChains(chains);
    const int numChords = chordMatrix->getNumChords();

    // Serials count up from 0, so -1 matches no extension, and a new serial makes old visits void
    // without clearing the array.
    ripVisit_.assign(size_t(numChords), -1);
    int serial = 0;
    for (const ChainStruct& chain : chains) {
        for (const ChordEnd& end : {ChordEnd(chain.startChord, chain.startEnd), ChordEnd(chain.endChord, chain.endEnd)}) {
            const Chord* c = chordMatrix->getChord(end.first);
            // An earlier extension may have emptied this chord or shifted into it. ripExtend marks
            // the chords it shifts to but not the one it starts from, so the second end of a
            // single-chord chain normally still gets its turn.
            if (c == nullptr || c->contigId != INTNULL) continue;
            scafLog->print("\n\n=========================================\n\nContig chaining from %d-%s:\n", end.first,
                           endText(end.second));
            ripExtend(end, serial++);
        }
    }
}

// One round handles one chord end by its edge count: none ends the walk, one moves to the
// neighbour, and several are reduced to the best, after which the same end is tried again.
void ContigPhase::ripExtend(ChordEnd start, int serial) {
    FILE* logFp = scafLog->getFP();
    auto visit = [&](int chordId) {
        // Splits may bring in chord ids past the size the array had at the start.
        if (ripVisit_.size() <= size_t(chordId)) ripVisit_.resize(size_t(chordId) + 1, -1);
        ripVisit_[size_t(chordId)] = serial;
    };
    auto visited = [&](int chordId) { return size_t(chordId) < ripVisit_.size() && ripVisit_[size_t(chordId)] == serial; };
    bool trace = false;
    ChordEnd cur = start;
    visit(cur.first);
    for (;;) {
        Chord* chord = chordMatrix->getChord(cur.first);
        // Once the traced read is met, tracing stays on for the rest of this walk, even through
        // chords without that read.
        if (!trace && ripTraced(chord)) {
            trace = true;
            fprintf(termOut, "PrintSeq extension from original end %d-%s\n", start.first, endText(start.second));
        }
        scafLog->print("\n*** Extending from %d-%s:\n", cur.first, endText(cur.second));
        printChordAndAlign(chordMatrix, chord, logFp, false, false, -1, -1);
        if (trace) {
            printChordSummary(chordMatrix, chord, termOut, true, "");
            fprintf(termOut, "Extending from %d-%s\n", cur.first, endText(cur.second));
            chordMatrix->ask(termOut);
        }
        const int n = chord->getNumEdges(cur.second);
        if (n == 0) return;
        if (n == 1) {
            ChordEdgePtr edge = chord->getEdge(cur.second, 0);
            const ChordEnd other = edge->getOtherEnd(cur);
            // Round a cycle of single edges: the extension ends where it has been already.
            if (visited(other.first)) return;
            Chord* c = chordMatrix->getChord(other.first);
            scafLog->print("Shifting to chord %d-%s:\n", other.first, endText(other.second));
            printChordSummary(chordMatrix, c, logFp, true, "");
            if (trace) {
                fprintf(termOut, "Shifting to chord %d-%s:\n", other.first, endText(other.second));
                printChordSummary(chordMatrix, c, termOut, true, "");
                chordMatrix->ask(termOut);
            }
            // Fewer nodes on the edge than in the chord means some of its reads did not come this
            // way. With 12 nodes in the chord and 9 on the edge, those 9 go to divideChord and the
            // walk continues in the chord it returns; with 12 on the edge nothing is split.
            if (edge->getNumNodes() < c->getNumNodes()) {
                ripNodes_.clear();
                for (ChordNodePtr cn = edge->getFirst(other); cn != nullptr; cn = edge->getNext(other))
                    ripNodes_.push_back(cn);
                Chord* split = chordMatrix->divideChord(c, ripNodes_);
                scafLog->print("Did split of chord %d.\n", c->getId());
                printChordSummary(chordMatrix, split, logFp, true, "");
                printChordSummary(chordMatrix, c, logFp, true, "");
                if (trace) {
                    printChordSummary(chordMatrix, chord, termOut, true, "");
                    printChordSummary(chordMatrix, split, termOut, true, "");
                    printChordSummary(chordMatrix, c, termOut, true, "");
                    fprintf(termOut, "Did split of chord %d.\n", c->getId());
                    chordMatrix->ask(termOut);
                }
                c = split;
            }
            // The two marks differ in reach: contigId keeps ripChordMatrix from starting a later
            // extension here, while the visit entry stops this walk alone, so a later walk may
            // still pass through.
            c->contigId = 1;
            visit(c->getId());
            // The chord was entered at other.second, so the walk leaves by the opposite end.
            cur = ChordEnd(c->getId(), 1 - other.second);
            continue;
        }
        // Keep the edge most reads follow (the first on ties); detach the others' reads.
        int best = 0;
        // The strict comparison gives ties to the lower index: node counts 4, 7, 7 select edge 1.
        for (int k = 1; k < n; k++)
            if (chord->getEdge(cur.second, k)->getNumNodes() > chord->getEdge(cur.second, best)->getNumNodes()) best = k;
        // Nodes of the losing edges are gathered before anything is detached, since divideSeqs may
        // change the edge list that k indexes.
        ripNodes_.clear();
        for (int k = 0; k < n; k++) {
            if (k == best) continue;
            ChordEdgePtr edge = chord->getEdge(cur.second, k);
            const ChordEnd other = edge->getOtherEnd(cur);
            scafLog->print("Removing edge %d to chord %d-%s\n", k, other.first, endText(other.second));
            printChordAndAlign(chordMatrix, chordMatrix->getChord(other.first), logFp, false, false, -1, -1);
            for (ChordNodePtr cn = edge->getFirst(cur); cn != nullptr; cn = edge->getNext(cur)) ripNodes_.push_back(cn);
        }
        divideSeqs(ripNodes_, cur.second);
        scafLog->print("Removed all but edge %d.\n", best);
        chord = chordMatrix->getChord(cur.first);
        if (chord == nullptr) return;  // all its reads left as repeats
        printChordAndAlign(chordMatrix, chord, logFp, false, false, -1, -1);
        if (trace) {
            fprintf(termOut, "Removed all but edge %d.\n", best);
            printChordSummary(chordMatrix, chord, termOut, true, "");
            chordMatrix->ask(termOut);
        }
        // cur is unchanged, so the next round looks at the same end; with more than one edge left
        // it would cut again instead of moving on.
        SAFE_ASSERT_TEXT(chord->getNumEdges(cur.second) <= 1, "chord->getNumEdges(end.second) <= 1");
    }
}
