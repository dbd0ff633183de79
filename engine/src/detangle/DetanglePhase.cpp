/*
 * Detangles the graph of chords, which are joined at their two ends by edges and threaded by
 * reads. The constructor opens a log if debug output is on, and detangleGraph then drives
 * everything: it either applies edits and returns, or runs phase1, phase2 and computeAverages,
 * then levels of phases, then finalPass. Inside a level, runRound walks the chords and hands each
 * to cascade, which tries operations in a fixed order until one changes the graph. Chords are
 * addressed by id through chordMatrix, because an operation may delete or replace them, so a Chord
 * pointer has to be looked up again after a change.
 */
#include "detangle/DetanglePhase.h"

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <string>

#include "align/DiffUtil.h"
#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "consensus/ChordPrint.h"
#include "project/Context.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"
#include "util/Failure.h"
#include "util/FileWrite.h"
#include "util/IntNull.h"
#include "util/Logger.h"

namespace {

/// Longest piece of a read one new chord takes.
constexpr int NEW_CHORD_MAX = 200;
/// Chords of at least this many nodes have their thin edges and stubs cleaned in phase 1a.
constexpr int THICK_CHORD_NODES = 500;
/// Changes of one chord in a row before a round moves on.
constexpr int MAX_VISITS = 10;

// Both limits are inclusive read positions that rise along the read whichever way it runs through
// the chord. Two successive nodes of a read touch when readHigh(first) + 1 == readLow(second),
// which phase1 and phase2 test.
int readLow(ChordNodePtr cn) { return cn->getSeqAbsStart(); }
int readHigh(ChordNodePtr cn) { return cn->getSeqAbsEnd(); }

}  // namespace

// The logger and diffUtil belong to this object and are freed in its destructor; the context,
// matrix and seqCache are borrowed and must outlive it. avgDepth and avgDiff hold zero until
// computeAverages runs after phase 2.
DetanglePhase::DetanglePhase(Context* ctx, ChordMatrix* matrix)
    : context(ctx), chordMatrix(matrix), seqCache(matrix->getSeqCache()), logger(new Logger()), avgDepth(0),
      avgDiff(0.0f), verbose(true), largeGenome(ctx->largeGenome), diffUtil(new DiffUtil()) {
    if (debugOutput()) {
        const std::string path = context->typeDir + "/detangle.log";
        if (!logger->add(path, 0, "w")) FileWrite::failOpen(path, ("Error:  Unable to open file:  " + path + "\n").c_str(), errno);
    }
}

DetanglePhase::~DetanglePhase() {
    delete logger;
    delete diffUtil;
}

// Gates the log file, the start-up files, the histograms and the printed averages.
bool DetanglePhase::debugOutput() const { return !context->npdFlag; }

void DetanglePhase::summary(Chord* chord, bool brief) {
    printChordSummary(chordMatrix, chord, logger->getFP(), brief, std::string());
}

void DetanglePhase::markOutlier(int seqId) { seqCache->setSeqOutlier(seqId); }

// Finds the read's neighbour beyond the given chord end. A forward node (getSeqStart() >= 0)
// leaves through end 1 to its next node and through end 0 to its previous one; a reversed node
// swaps the two, so end 0 leads to its next node.
ChordNodePtr DetanglePhase::nodeAcross(ChordNodePtr cn, int end) const {
    const bool forward = cn->getSeqStart() >= 0;
    if (forward == (end == 1)) return cn->getSeqNext();
    return chordMatrix->getPreviousNode(cn);
}

// Replaces the content of out. An edge belongs to two chord ends, so at says from which of them
// its nodes are walked.
void DetanglePhase::edgeNodes(ChordEdgePtr edge, ChordEnd at, std::vector<ChordNodePtr>& out) {
    out.clear();
    for (ChordNodePtr cn = edge->getFirst(at); cn != nullptr; cn = edge->getNext(at)) out.push_back(cn);
}

// Places the bases from start up to, but not including, end in one new chord, at most
// NEW_CHORD_MAX of them, and returns the position after the last base placed. With start 1 and end
// 500, last is 200 and the result 201, so a caller needs further calls for the rest. If no bases
// are found it returns end and makes no chord.
int DetanglePhase::addSeqToNewChord(int seqId, int start, int end, int flip) {
    stringbuffer& bases = seqBuf;
    bases.clear();
    const int last = std::min(end, start + NEW_CHORD_MAX) - 1;
    if (last >= start) {
        // Bases held by the cache are cut out directly; otherwise the whole sequence is fetched.
        // If that fails too, the buffer stays empty and the length test below ends the call before
        // a chord is made.
        if (seqCache->hasSeqBases(seqId)) {
            seqCache->getSeqBasesSubstring(seqId, bases, start, last);
        } else {
            Sequence* seq = seqCache->getSequence(seqId, true, false, false, false);
            if (seq != nullptr) seq->getSubstring(bases, start, std::min(last, seq->getLength()));
        }
    }
    if (flip != 0) {
        for (int i = 0; i < bases.getLen(); i++) {
            switch (bases[i]) {
            case 'A': bases[i] = 'T'; break;
            case 'C': bases[i] = 'G'; break;
            case 'G': bases[i] = 'C'; break;
            case 'T': bases[i] = 'A'; break;
            default: break;
            }
        }
    }
    const int n = bases.getLen();
    // A read whose stored bases end early gives no bases: nothing to place.
    if (n == 0) return end;
    Chord* chord = new Chord(!context->isMapping());
    chordMatrix->getChordCache()->addChord(chord);
    const bool status = chordMatrix->addSeqToChord(chord, 0, n, seqId, start, start + n, bases);
    SAFE_ASSERT(status);
    return start + n;
}

// The chord number is the count of id slots, so ids whose chord is gone are included in it, while
// they add nothing to the columns.
void DetanglePhase::printCounts() {
    const int numChords = chordMatrix->getNumChords();
    long long columns = 0;
    for (int i = 0; i < numChords; i++) {
        Chord* c = chordMatrix->getChord(i);
        if (c != nullptr) columns += c->getLength();
    }
    printf("\n        Counts:  %d chords, %lld columns\n", numChords, columns);
}

void DetanglePhase::writeStartupFiles() {
    printCounts();
    const int numChords = chordMatrix->getNumChords();
    const std::string summaryPath = context->typeDir + "/chordsummary";
    FILE* fp = FileWrite::open(summaryPath, "w");
    if (fp == nullptr) FileWrite::failOpen(summaryPath, ("Error:  Cannot write file:  " + summaryPath + "\n").c_str(), errno);
    for (int i = 0; i < numChords; i++) {
        Chord* c = chordMatrix->getChord(i);
        // An empty chord has to be passed over here, since the mean depth below divides by the
        // length.
        if (c == nullptr || c->getLength() == 0) continue;
        c->getColDepth(depthBuf);
        long long sum = 0;
        for (int d : depthBuf) sum += d;
        const float mean = float(sum) / float(c->getLength());
        // Writes out just the conspicuous chords: those with a mean depth of 200 or more, or with
        // more than 6 edges over both ends. A chord with 3 edges at one end and 4 at the other
        // qualifies at any depth.
        if (mean >= 200.0f || c->getNumEdges(0) + c->getNumEdges(1) > 6)
            printChordAndAlign(chordMatrix, c, fp, false, false, -1, -1);
    }
    FileWrite::close(fp, summaryPath, ("Error:  Cannot write file:  " + summaryPath + "\n").c_str());
    printAllChords(chordMatrix, context->typeDir + "/chords");
}

void DetanglePhase::detangleGraph(bool changed) {
    context->checkForVelHalt();
    Logger* progress = context->logger;
    auto say = [&](const char* text) {
        if (progress != nullptr) progress->print("%s", text);
    };
    // Editing replaces detangling altogether: with an edit file or in finish mode, and unless the
    // caller passes changed as true, none of the phases or the final pass runs.
    if (!changed && (!context->editFile.empty() || context->finishMode)) {
        say("Editing alignments...\n");
        editGraph(context->editFile);
        return;
    }
    say("Detangling alignments...\n");
    say("   -> Phase 1...");
    const bool debug = debugOutput();
    if (debug) writeStartupFiles();

    // A traced read id outside the cache or the matrix's read list is turned into INTNULL here, so
    // that the later trace calls can test for INTNULL alone before they index that list.
    int traced = context->nonProductionPrintSeqId;
    if (traced != INTNULL && (traced < 0 || traced >= seqCache->getNumSequences() ||
                              traced >= int(chordMatrix->seqList.size())))
        traced = INTNULL;

    if (debug) {
        std::map<int, int> hist;
        const int numChords = chordMatrix->getNumChords();
        for (int i = 0; i < numChords; i++) {
            Chord* c = chordMatrix->getChord(i);
            if (c == nullptr) continue;
            // Chords are binned by their edges over both ends, with 999 and more sharing one bin.
            // The loop below prints the highest bins first and leaves out chords without edges.
            hist[std::min(999, c->getNumEdges(0) + c->getNumEdges(1))]++;
        }
        printf("Chord histogram:");
        for (auto it = hist.rbegin(); it != hist.rend(); ++it)
            if (it->first > 0) printf(" %3d:  %d\n", it->first, it->second);
        fflush(stdout);
    }

    // The order matters: phase1 closes or drops reads with gaps and splits chords at inner edges,
    // phase2 checks edges and repeated passes, and the averages are then measured on the cleaned
    // graph before the levels start.
    phase1(traced);
    phase2();
    if (debug) printCounts();
    computeAverages();

    // Levels: phases 3 to 9 in up to two rounds; with read pairs level 4 starts with the
    // scaffold gap passes as phases 1 and 2.
    const int numLevels = context->cDNAMode ? 3 : 4;
    // Kept outside the loops so that traceRead compares against the last printed path across
    // rounds, phases and levels.
    std::string lastSignature;
    for (int level = 1; level <= numLevels; level++) {
        const bool gapPhases = level == 4 && seqCache->getNumPairs() > 0;
        for (int phase = gapPhases ? 1 : 3; phase <= 9; phase++) {
            if (phase < 3) {
                logger->print("\n=============================\n\nStarting level %d, phase %d...\n\n", level, phase);
                scaffoldGapPhase(level, phase);
                continue;
            }
            logger->print("\n=============================\n\nStarting level %d, phase %d...\n\n", level, phase);
            bool roundChanged = false;
            runRound(level, phase, 1, traced, lastSignature, roundChanged);
            // Round 2 depends on a change in round 1. As cascade has steps reserved for round 2,
            // those are reached just when something changed before; in level 1, phase 3, that
            // something can be only a pack or a dead end.
            if (roundChanged) {
                bool again = false;
                runRound(level, phase, 2, traced, lastSignature, again);
            }
        }
    }
    say("\n");
    finalPass();
}

// Makes every read either contiguous or an outlier, then cleans up around thick chords (1a) and
// splits chords at inner edges (1b). With urtFlag gaps are filled and lone overhangs extended;
// without it a read with a gap is dropped.
void DetanglePhase::phase1(int traced) {
    FILE* logFp = logger->getFP();
    logger->print("Phase 1: ");
    if (traced != INTNULL) printSeqOneLine("", chordMatrix, traced, logFp, true);
    const bool urt = context->urtFlag;
    const int numReads = std::min(seqCache->getNumSequences(), int(chordMatrix->seqList.size()));
    std::set<int> gapped;
    for (int id = 0; id < numReads; id++) {
        ChordNodePtr cn = chordMatrix->getSeqList(id);
        while (cn != nullptr) {
            ChordNodePtr next = cn->getSeqNext();
            if (next == nullptr) break;
            // With a node ending at 100 and the next starting at 551, the gap is filled in three
            // turns with chords for 101-300, 301-500 and 501-550. After each, cn's next node is
            // the new one, which touches it, so the walk moves on and meets the rest of the gap
            // there.
            const int e = readHigh(cn), s = readLow(next);
            if (e + 1 == s) {
                cn = next;
                continue;
            }
            // As touching nodes were handled above, s <= e + 1 here means that the nodes overlap,
            // which no new chord can mend, so the read is dropped even with urtFlag.
            if (!urt || s <= e + 1) {
                gapped.insert(id);
                break;
            }
            // The gap's next piece; the same node is examined again.
            addSeqToNewChord(id, e + 1, s, 0);
            if (cn->getSeqNext() == next) {  // nothing could be placed: the read is dropped
                gapped.insert(id);
                break;
            }
        }
    }
    if (urt) {
        // The number is fixed before the loop, as the extension below adds chords that are not to
        // be extended in turn.
        const int numChords = chordMatrix->getNumChords();
        for (int i = 0; i < numChords; i++) {
            Chord* c = chordMatrix->getChord(i);
            if (c == nullptr) continue;
            // Looks for ends without edges where exactly one read still has bases beyond the
            // chord. Those bases get chords of their own; with two or more such reads nothing is
            // added, since each would need its own path.
            const bool dead[2] = {c->getNumEdges(0) == 0, c->getNumEdges(1) == 0};
            if (!dead[0] && !dead[1]) continue;
            int count[2] = {0, 0};
            ChordNodePtr only[2];
            for (ChordNodePtr cn = c->getNodeList(); cn != nullptr; cn = cn->getChordNext()) {
                const int id = cn->getSeqId();
                if (id == INTNULL) continue;
                const int len = seqCache->getSeqLength(id);
                const bool forward = cn->getSeqStart() >= 0;
                for (int end = 0; end < 2; end++) {
                    if (!dead[end]) continue;
                    // End 0 faces the low positions of a forward read but the high positions of a
                    // reversed one; end 1 is the opposite. The read extends past the end if bases
                    // remain on that side, from position 1 up to its length.
                    const bool lowSide = (end == 0) == forward;
                    const bool extends = lowSide ? readLow(cn) > 1 : readHigh(cn) < len;
                    if (extends && ++count[end] == 1) only[end] = cn;
                }
                // Stops the scan once every dead end has more than one extending read, as neither
                // can then qualify.
                if ((!dead[0] || count[0] > 1) && (!dead[1] || count[1] > 1)) break;
            }
            for (int end = 0; end < 2; end++) {
                if (!dead[end] || count[end] != 1) continue;
                ChordNodePtr cn = only[end];
                const int id = cn->getSeqId();
                const bool forward = cn->getSeqStart() >= 0;
                int from, to;
                if ((end == 0) == forward) {
                    from = 1;
                    to = readLow(cn);
                } else {
                    from = readHigh(cn) + 1;
                    to = seqCache->getSeqLength(id) + 1;
                }
                // The upper limit is exclusive. A read whose node starts at 451 gives from 1 and
                // to 451, and so three chords covering 1-200, 201-400 and 401-450.
                for (; from < to; from += NEW_CHORD_MAX) addSeqToNewChord(id, from, std::min(from + NEW_CHORD_MAX, to), 0);
            }
        }
    }
    // Removal waits until the walks above are done, because it takes nodes away from the lists
    // they follow. The set holds a read once even if it failed at several places.
    if (!gapped.empty()) {
        chordMatrix->removeSeqListFromChords(gapped);
        for (int id : gapped) markOutlier(id);
    }

    if (debugOutput()) {
        std::vector<std::pair<int, int>> counts;
        for (int id = 0; id < numReads; id++) {
            int n = 0;
            for (ChordNodePtr cn = chordMatrix->getSeqList(id); cn != nullptr; cn = cn->getSeqNext()) n++;
            if (n >= 6) counts.emplace_back(id, n);
        }
        std::stable_sort(counts.begin(), counts.end(), seqCntSortFn);
        printf("SeqList Histogram:");
        // Counts runs of equal values, so it needs the sort above to bring equal counts together:
        // reads with 9, 9 and 7 nodes give the entries 9: 2 and 7: 1.
        for (size_t i = 0; i < counts.size();) {
            size_t j = i;
            while (j < counts.size() && counts[j].second == counts[i].second) j++;
            printf("   %d:  %d\n", counts[i].second, int(j - i));
            i = j;
        }
        printf("\n");
        const std::string path = context->typeDir + "/seqlists.txt";
        FILE* fp = FileWrite::open(path, "w");
        const std::string message = "Error:  Cannot write file:  " + path + "\n";
        if (fp == nullptr) FileWrite::failOpen(path, message.c_str(), errno);
        for (const auto& c : counts) printSeqOneLine("", chordMatrix, c.first, fp, false);
        FileWrite::close(fp, path, message.c_str());
    }

    // Phase 1a: single-read edges and small stubs next to thick chords.
    logger->print("Phase 1a: ");
    if (traced != INTNULL) printSeqOneLine("", chordMatrix, traced, logFp, true);
    std::set<int> outliers;
    int deadEnds = 0;
    const int numChords = chordMatrix->getNumChords();
    for (int i = 0; i < numChords; i++) {
        Chord* c = chordMatrix->getChord(i);
        if (c == nullptr || c->getNumNodes() < THICK_CHORD_NODES) continue;
        // Removing a neighbour changes this chord's edge lists, so both ends are scanned again
        // from the first edge. Each restart has cost one chord, so the loop ends. Edges seen twice
        // do no harm, as the outliers are a set.
        bool restart = true;
        while (restart) {
            restart = false;
            for (int end = 0; end < 2 && !restart; end++) {
                for (int k = 0; k < c->getNumEdges(end); k++) {
                    ChordEdgePtr edge = c->getEdge(end, k);
                    const ChordEnd at(c->getId(), end);
                    // An edge carried by a single node marks its read as an outlier, not the edge
                    // itself; all such reads are taken out together after the scan, so the edge
                    // lists stay as they are meanwhile.
                    if (edge->getNumNodes() == 1) {
                        ChordNodePtr cn = edge->getFirst(at);
                        if (cn != nullptr && cn->getSeqId() != INTNULL) outliers.insert(cn->getSeqId());
                        continue;
                    }
                    Chord* other = chordMatrix->getChord(edge->getOtherEnd(at).first);
                    if (other == nullptr || other == c) continue;
                    const int len = other->getLength();
                    // A stub has one edge in total and is either shorter than 20 columns or
                    // shorter than 60 with fewer than 4 nodes. At length 45 a stub of 3 nodes goes
                    // and one of 4 stays; at length 19 the node count is irrelevant.
                    if (other->getNumEdges(0) + other->getNumEdges(1) == 1 &&
                        (len < 20 || (len < 60 && other->getNumNodes() < 4))) {
                        chordMatrix->removeChord(other);
                        deadEnds++;
                        restart = true;
                        break;
                    }
                }
            }
        }
    }
    if (!outliers.empty()) {
        chordMatrix->removeSeqListFromChords(outliers);
        for (int id : outliers) markOutlier(id);
    }
    logger->print("Removed %d dead end chords, %d outliers.\n", deadEnds, int(outliers.size()));

    // Phase 1b: edges inside chords become chord ends.
    logger->print("Phase 1b: ");
    if (traced != INTNULL) printSeqOneLine("", chordMatrix, traced, logFp, true);
    // Repeats until a whole pass splits nothing. The chord count is read anew at each step, so
    // chords made by a split are examined in the same pass.
    bool split = true;
    while (split) {
        split = false;
        for (int i = 0; i < chordMatrix->getNumChords(); i++) {
            Chord* c = chordMatrix->getChord(i);
            if (c != nullptr && splitChordByEdges(c, false)) split = true;
        }
    }
}

// Runs edgeCheck on the chords, including those it adds, and then separates repeated passes of a
// read through one chord.
void DetanglePhase::phase2() {
    context->checkForVelHalt();
    if (context->logger != nullptr) context->logger->print("\r   -> Phase 2...");
    for (int i = 0; i < chordMatrix->getNumChords(); i++) {
        Chord* c = chordMatrix->getChord(i);
        if (c != nullptr) edgeCheck(c);
    }
    // Reads passing a chord twice in a row: one of the two nodes moves to a new chord.
    std::set<int> collected;
    const int numReads = int(chordMatrix->seqList.size());
    for (int id = 0; id < numReads; id++) {
        for (ChordNodePtr cn = chordMatrix->getSeqList(id); cn != nullptr; cn = cn->getSeqNext()) {
            ChordNodePtr next = cn->getSeqNext();
            if (next == nullptr) break;
            // Gathers ids and not pointers, because dividing one chord below may change others.
            // Chords next to a break in read positions are gathered too; they yield nodes below
            // only if a read also passes them twice in a row.
            if (next->getChordId() == cn->getChordId() || readHigh(cn) + 1 != readLow(next))
                collected.insert(cn->getChordId());
        }
    }
    std::vector<ChordNodePtr>& list = nodeBuf;
    for (int id : collected) {
        Chord* c = chordMatrix->getChord(id);
        if (c == nullptr) continue;
        list.clear();
        for (ChordNodePtr cn = c->getNodeList(); cn != nullptr; cn = cn->getChordNext()) {
            ChordNodePtr next = cn->getSeqNext();
            if (next == nullptr || next->getChordId() != cn->getChordId()) continue;
            // Takes the pass that comes first in the chord's own direction when both run the same
            // way: the earlier node of a forward read, the later one of a reversed read.
            list.push_back(cn->getSeqStart() >= 0 ? cn : next);
        }
        // An empty list would only add an empty chord.
        if (!list.empty()) chordMatrix->divideChord(c, list);
    }
}

// Measures mean depth per column and differences as a percentage of depth. With 1000 columns, a
// depth sum of 30000 and 600 differences, avgDepth becomes 30 and avgDiff 2.0.
void DetanglePhase::computeAverages() {
    long long columns = 0;
    int64_t depthSum = 0, diffSum = 0;
    const int numChords = chordMatrix->getNumChords();
    for (int i = 0; i < numChords; i++) {
        Chord* c = chordMatrix->getChord(i);
        if (c == nullptr || c->getLength() < 100) continue;
        c->getColDepth(depthBuf);
        // The first and last 10 columns are left out, so a chord of 100 columns contributes 80.
        // The length limit above keeps this range from being empty.
        for (int col = 10; col < c->getLength() - 10; col++) {
            columns++;
            depthSum += depthBuf[size_t(col)];
            diffSum += c->getDiffAt(col);
        }
    }
    // A chord that counts adds at least 80 columns, so this test in effect asks whether there was
    // one. If not, depth 0 and a difference of 5 percent stand in.
    if (columns > 3) {
        avgDepth = int(double(depthSum) / double(columns) + 0.5);
        avgDiff = depthSum > 0 ? float(double(diffSum) * 100.0 / double(depthSum)) : 5.0f;
    } else {
        avgDepth = 0;
        avgDiff = 5.0f;
    }
    if (debugOutput()) {
        printf("\n  Avg. Depth:  %d\n", avgDepth);
        printf("  Avg. Diff:  %.2f\n", double(avgDiff));
    }
    // A given expected depth replaces the measured one after printing, so the output shows the
    // measured value. avgDiff stays as measured.
    if (context->expectedDepth > 0) avgDepth = context->expectedDepth;
}

// Prints the traced read's path when it differs from the last one printed. The path is reduced to
// a string of node length, chord id and direction for each node, so the call from every step of
// runRound stays silent while nothing moves.
void DetanglePhase::traceRead(int seqId, std::string& lastSignature) {
    std::string sig;
    char buf[48];
    for (ChordNodePtr cn = chordMatrix->getSeqList(seqId); cn != nullptr; cn = cn->getSeqNext()) {
        snprintf(buf, sizeof buf, "%d%d%c", cn->getSeqLength(), cn->getChordId(), cn->getSeqStart() >= 0 ? '+' : '-');
        sig += buf;
    }
    if (sig == lastSignature) return;
    FILE* fp = logger->getFP();
    logger->print("PSChange\n");
    logger->print("Change of seq alignment:\n");
    printSeqOneLine("  ", chordMatrix, seqId, fp, true);
    logger->print("\n");
    for (ChordNodePtr cn = chordMatrix->getSeqList(seqId); cn != nullptr; cn = cn->getSeqNext()) {
        Chord* c = chordMatrix->getChord(cn->getChordId());
        if (c != nullptr) printChordSummary(chordMatrix, c, fp, true, std::string());
    }
    logger->print("\n----------------------\n\n");
    lastSignature = sig;
}

// Visits the chords that exist at the start, staying on one while cascade changes it. Chords
// created meanwhile lie at ids from m upward and get a shorter treatment first; cascade reaches
// them in a later round. changed is set by cascade alone, not by work on new chords.
void DetanglePhase::runRound(int level, int phase, int round, int traced, std::string& lastSignature,
                             bool& changed) {
    context->checkForVelHalt();
    if (context->logger != nullptr) {
        if (debugOutput())
            context->logger->print("\r   -> Level %d, Phase %d, Round %d, %d chords...", level, phase, round,
                                   chordMatrix->getNumChords());
        else
            context->logger->print("\r   -> Level %d, Phase %d, Round %d...", level, phase, round);
    }
    logger->print("\n==========\n   Round %d\n\n", round);
    logger->print("Phase %d, Round %d: ", phase, round);
    if (traced != INTNULL) printSeqOneLine("", chordMatrix, traced, logger->getFP(), true);

    const int n = chordMatrix->getNumChords();
    int c = 0, visits = 0, m = n, countdown = 0;
    bool newFlag = false;
    while (c < n) {
        if (traced != INTNULL) traceRead(traced, lastSignature);
        const int count = chordMatrix->getNumChords();
        if (count > m) {
            // Chords made during the round first, for a bounded number of visits.
            bool skip = false;
            if (!newFlag) {
                newFlag = true;
                // The budget is set once per batch. Two new chords give a countdown of 12, hence
                // up to 13 visits with this one; after that m jumps to the current count and the
                // remaining new chords are left for later. This bounds a batch whose chords keep
                // producing more.
                countdown = (count - m) + 10;
            } else if (countdown == 0) {
                m = count;
                skip = true;
            } else {
                countdown--;
            }
            if (!skip) {
                Chord* chord = chordMatrix->getChord(m);
                bool again = false;
                if (chord != nullptr) {
                    edgeCheck(chord);
                    // edgeCheck may delete the chord, so the pointer is fetched again before it is
                    // packed.
                    chord = chordMatrix->getChord(m);
                    if (chord != nullptr) again = packchord(chord) || deadendchord(chord, level, true);
                }
                // Stays on the same new chord while packing or dead-end removal succeeds, at the
                // cost of one countdown step each time.
                if (!again) m++;
            }
            continue;
        }
        newFlag = false;
        Chord* chord = chordMatrix->getChord(c);
        bool advance = true;
        if (chord != nullptr) {
            visits++;
            // Guards against operations that undo each other: cascade runs up to nine times in a
            // row on a chord, and the tenth visit logs the overflow and moves on.
            if (visits < MAX_VISITS) {
                if (cascade(chord, level, phase, round)) {
                    changed = true;
                    advance = false;
                }
            } else {
                logger->print("Loop overflow.\n");
            }
        }
        if (advance) {
            c++;
            visits = 0;
        }
    }
}

namespace {

/// The operations of the cascade, each with the chord end it is given (0 where none).
enum CascadeOp { PACK, DEADEND, DIVIDE, UNZIP, UNZIP2, BLOWOUT, ZIP, UNROLL, SHIFT, SPLIT_FLOW, SPLIT_FLOW2, TRIANGLE, DIAMOND, OUTLIER, BIGLOOP, DIAMOND2,
                 FINAL_TRIANGLE, FINAL_DIAMOND, FINAL_DIAMOND2, FINAL_DEADEND, FINAL_BLOWOUT };
struct CascadeStep {
    CascadeOp op;
    int end;
};

// The order within each table is significant, since the first step that changes something ends the
// cascade and the chord is started afresh from the top.
const CascadeStep kPhase3Round2[] = {{DIVIDE, 0}, {BLOWOUT, 0}};
const CascadeStep kPhase3[] = {{DIVIDE, 0}, {UNZIP, 0}, {BLOWOUT, 0}};
const CascadeStep kZip[] = {{ZIP, 0}};
const CascadeStep kPhase5[] = {{UNROLL, 0}, {SHIFT, 0}};
const CascadeStep kPhase6[] = {{TRIANGLE, 0}, {DIAMOND, 0}, {DIAMOND, 1}, {OUTLIER, 0}};
const CascadeStep kPhase7[] = {{TRIANGLE, 0}, {ZIP, 0}, {DIAMOND, 0}, {DIAMOND, 1}};
const CascadeStep kSplitFlow[] = {{SPLIT_FLOW, 0}};
const CascadeStep kSplitFlow2[] = {{SPLIT_FLOW2, 0}, {SPLIT_FLOW2, 1}};
const CascadeStep kPhase8[] = {{UNZIP, 0}, {DIVIDE, 0}, {UNZIP2, 0}, {BIGLOOP, 0}};
const CascadeStep kPhase9[] = {{DIAMOND, 0},        {DIAMOND, 1},        {DIAMOND2, 0},       {DIAMOND2, 1},
                               {TRIANGLE, 0},       {OUTLIER, 0},        {DIVIDE, 0},         {FINAL_TRIANGLE, 0},
                               {FINAL_TRIANGLE, 1}, {FINAL_DIAMOND, 0},  {FINAL_DIAMOND, 1},  {FINAL_DIAMOND2, 0},
                               {FINAL_DIAMOND2, 1}, {FINAL_DEADEND, 0},  {FINAL_DEADEND, 1},  {FINAL_BLOWOUT, 0}};

}  // namespace

// Maps a table entry to its method and the fixed arguments it takes; true means the graph was
// changed. The dead-end step passes false where runRound passes true for new chords.
bool DetanglePhase::cascadeStep(int op, int end, Chord* x, int level, int round) {
    switch (op) {
    case PACK: return packchord(x);
    case DEADEND: return deadendchord(x, level, false);
    case DIVIDE: return divide(x, level);
    case UNZIP: return unzip(x, level, true, false);
    case UNZIP2: return unzip2(x, level);
    case BLOWOUT: return blowoutSmall2(x, level);
    case ZIP: return zipChord(x, level, true, INTNULL);
    case UNROLL: return unroll(x);
    case SHIFT: return shift(x, level);
    case SPLIT_FLOW: return splitFlow(x, level);
    case SPLIT_FLOW2: return splitFlow2(x, end, level);
    case TRIANGLE: return triangle(x, level);
    case DIAMOND: return diamond(x, end, level);
    case OUTLIER: return outlier(x, level, round);
    case BIGLOOP: return unrollBigLoop(x, level);
    case DIAMOND2: return diamond2(x, end, level);
    case FINAL_TRIANGLE: return finalTriangle(x, end, level);
    case FINAL_DIAMOND: return finalDiamond(x, end, level);
    case FINAL_DIAMOND2: return finalDiamond2(x, end, level);
    case FINAL_DEADEND: return finalDeadend(x, end, level);
    case FINAL_BLOWOUT: return finalBlowout(x, level);
    default: return false;
    }
}

bool DetanglePhase::cascade(Chord* x, int level, int phase, int round) {
    // Taken before the first step, as x itself may no longer exist after it.
    const int id = x->getId();
    // Each call may delete or replace the chord: it is looked up again before the next one.
    auto run = [&](const CascadeStep* steps, size_t n) {
        for (size_t i = 0; i < n; i++) {
            Chord* c = chordMatrix->getChord(id);
            if (c == nullptr) return false;
            if (cascadeStep(steps[i].op, steps[i].end, c, level, round)) return true;
        }
        return false;
    };
    // Packing and dead ends come before the steps of any phase, so those steps see a chord on
    // which neither found anything to do.
    static const CascadeStep kAlways[] = {{PACK, 0}, {DEADEND, 0}};
    if (run(kAlways, 2)) return true;
    switch (phase) {
    case 3:
        // Level 1 has no unzip in this phase and does nothing beyond the two common steps in round
        // 1.
        if (level > 1) return run(kPhase3, 3);
        return round == 2 && run(kPhase3Round2, 2);
    case 4: return run(kZip, 1);
    case 5: return run(kPhase5, 2);
    case 6: return run(kPhase6, 4);
    // Beyond level 1 this phase consists of the two common steps alone.
    case 7: return level == 1 && run(kPhase7, 4);
    case 8:
        // One group follows another only if nothing changed: flow splitting at any level, its
        // second form from level 2, the unzip group in round 1 of level 2, and zipping in round 2.
        if (run(kSplitFlow, 1)) return true;
        if (level > 1 && run(kSplitFlow2, 2)) return true;
        if (level == 2 && round == 1 && run(kPhase8, 4)) return true;
        return round == 2 && run(kZip, 1);
    case 9: return level > 2 && run(kPhase9, sizeof kPhase9 / sizeof kPhase9[0]);
    default: return false;
    }
}

// Removes small isolated remains, then trims what is left and recomputes its column figures. With
// both urtFlag and cDNAMode set, chords are trimmed and none is removed.
void DetanglePhase::finalPass() {
    const int numChords = chordMatrix->getNumChords();
    const bool trimOnly = context->urtFlag && context->cDNAMode;
    std::vector<Chord*> chain;
    for (int i = 0; i < numChords; i++) {
        Chord* c = chordMatrix->getChord(i);
        if (c == nullptr) continue;
        if (trimOnly) {
            c->trimGaps();
            c->trim();
            c->recomputeColDepthDiff();
            continue;
        }
        if (!context->udFlag) {
            // Starts at an end without edges and follows single edges away from it. The chain is
            // removed only if it also finishes at an end without edges, so a chain hanging on a
            // larger structure stays. A removed chain includes chord i, hence the lookup in the
            // loop condition before c is used for the other end.
            for (int end = 0; end < 2 && chordMatrix->getChord(i) != nullptr; end++) {
                if (c->getNumEdges(end) != 0) continue;
                chain.clear();
                int total = 0;
                Chord* cur = c;
                int entered = end;
                while (true) {
                    const int far = 1 - entered;
                    if (cur->getNumEdges(far) >= 2) break;
                    // A chain that comes back to one of its chords is no dead end.
                    if (std::find(chain.begin(), chain.end(), cur) != chain.end()) break;
                    chain.push_back(cur);
                    // The limit covers the whole chain: chords of 400 and 600 columns make 1000
                    // and the walk may go on, while one more column ends it and keeps them all.
                    total += cur->getLength();
                    if (total > 1000) break;
                    bool readStart = false;
                    for (ChordNodePtr cn = cur->getNodeList(); cn != nullptr && !readStart; cn = cn->getChordNext()) {
                        const int id = cn->getSeqId();
                        // The head of the read list is the read's first node, so this finds reads
                        // that begin in the chain, which then is kept. In the first chord a start
                        // within offset 10 does not count; in later chords any start does.
                        if (id == INTNULL || chordMatrix->getSeqList(id) != cn) continue;
                        if (chain.size() > 1 || cn->getChordOffset() > 10) readStart = true;
                    }
                    if (readStart) break;
                    if (cur->getNumEdges(far) == 0) {
                        for (Chord* k : chain) chordMatrix->removeChord(k);
                        break;
                    }
                    const ChordEnd next = cur->getEdge(far, 0)->getOtherEnd(ChordEnd(cur->getId(), far));
                    cur = chordMatrix->getChord(next.first);
                    entered = next.second;
                    // A chord that other paths join is no part of a dead-end chain.
                    if (cur == nullptr || cur->getNumEdges(entered) != 1) break;
                }
            }
        }
        // The chain walk may have removed this chord, so c must be fetched again.
        c = chordMatrix->getChord(i);
        if (c == nullptr) continue;
        const int e0 = c->getNumEdges(0), e1 = c->getNumEdges(1);
        if (c->getLength() == 0 || (e0 == 0 && e1 == 0 && c->getNumNodes() <= 5)) {
            chordMatrix->removeChord(c);
            continue;
        }
        // Handles two small chords joined just to each other, which the isolation test above
        // misses as each has an edge. With 3 and 5 nodes both go; with 3 and 6 both stay.
        if (((e0 == 0 && e1 == 1) || (e0 == 1 && e1 == 0)) && c->getNumNodes() <= 5) {
            const int end = e0 == 1 ? 0 : 1;
            const ChordEnd other = c->getEdge(end, 0)->getOtherEnd(ChordEnd(c->getId(), end));
            Chord* o = chordMatrix->getChord(other.first);
            if (o != nullptr && o != c && o->getNumNodes() <= 5 && o->getNumEdges(other.second) == 1 &&
                o->getNumEdges(1 - other.second) == 0) {
                chordMatrix->removeChord(o);
                chordMatrix->removeChord(c);
                continue;
            }
        }
        // The depth and difference figures are recomputed last because trimming changes the
        // columns they describe.
        c->trimGaps();
        c->trim();
        c->recomputeColDepthDiff();
    }
}
