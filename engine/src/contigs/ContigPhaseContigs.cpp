/*
 * Turns the chord graph into contigs, one per new scaffold, and later gives them their final
 * numbers and output flags. asmBuildContigs follows one-to-one links, first along open runs and
 * then around cycles, fills in the regions and classifies the contig ends. markContigs later
 * suppresses short or used scaffolds, renumbers contigs in output order, and carries end modes and
 * pair flows over to the new numbers. Tables such as contigEndModes and contigFlipped stay keyed
 * by the first numbering, so contigIdMap is the bridge between the two.
 */
#include "contigs/ContigPhase.h"

#include <algorithm>

#include "chords/Chord.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordListWarm.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "util/Failure.h"
#include "util/Logger.h"

// Both sides must have exactly one edge. If this end has one edge but leads to an end with two,
// the answer is false from either side, so a run breaks at the same place whichever way it is
// walked.
bool ContigPhase::isOneToOne(ChordEnd end) const {
    const Chord* c = chordMatrix->getChord(end.first);
    if (c->getNumEdges(end.second) != 1) return false;
    const ChordEnd other = c->getEdge(end.second, 0)->getOtherEnd(end);
    return chordMatrix->getChord(other.first)->getNumEdges(other.second) == 1;
}

ChordRegion ContigPhase::contigRegion(Chord* c, int scaffoldId, int contigNum, bool flip) {
    int consLen = 0, depthSum = 0, numCols = 0;
    // The three figures come back through the arguments, and seqLen is the consensus length, which
    // may differ from the column count in endCol.
    chordMatrix->getChordDetangleConsInfo(c, consLen, depthSum, numCols);
    ChordRegion r;
    r.chordId = c->getId();
    r.startCol = 0;
    r.endCol = c->getLength();
    r.scaffoldId = scaffoldId;
    r.contigNum = contigNum;
    r.otherId = 0;
    r.seqLen = consLen;
    r.depthBases = numCols;
    r.depthSum = depthSum;
    r.inContig = 1;
    r.inTargetRegion = 1;
    r.flipFlag = flip ? 1 : 0;
    return r;
}

void ContigPhase::asmBuildContigs() {
    const int numChords = chordMatrix->getNumChords();
    for (int i = 0; i < numChords; i++)
        if (Chord* c = chordMatrix->getChord(i)) c->contigId = INTNULL;
    chordScaffolds.assign(size_t(numChords), nullptr);
    chordMarks.assign(size_t(numChords), 0);
    int contigNum = 0;

    // The walks only link chords; each region's depth figures follow once all are placed.
    struct Placed {
        Scaffold* s;
        Chord* c;
        int num;
        bool flip;
    };
    std::vector<Placed> placed;
    auto place = [&](Scaffold* s, Chord* c, int num, bool flip) {
        c->contigId = num;
        chordScaffolds[size_t(c->getId())] = s;
        chordMarks[size_t(c->getId())] = s->getNumRegions();  // every own region's index, from the start
        // A blank region holds the place until contigRegion fills it in below.
        s->regions.emplace_back();
        placed.push_back({s, c, num, flip});
        s->secondRegions.push_back(ChordRegion());
        s->statsDirty = true;
    };

    // Linear contigs: from every chord end that is not a one-to-one link.
    for (int i = 0; i < numChords; i++) {
        Chord* c = chordMatrix->getChord(i);
        if (c == nullptr || c->contigId != INTNULL) continue;
        int entry = 0;
        // A run starts at a chord with at least one end that is not one-to-one, and is entered by
        // that end. If end 0 is one-to-one and end 1 is not, the walk enters at 1 and leaves at 0,
        // so its first chord is placed flipped. A chord with two open ends makes a contig of its
        // own.
        if (isOneToOne(ChordEnd(i, 0))) {
            if (isOneToOne(ChordEnd(i, 1))) continue;  // inside a run
            entry = 1;
        }
        Scaffold* s = new Scaffold();
        scaffoldList->addScaffold(s);
        const int num = ++contigNum;
        while (true) {
            SAFE_ASSERT_TEXT(c->contigId == INTNULL, "chord->getContigId() == INTNULL");
            place(s, c, num, entry == 1);
            const ChordEnd exitEnd(c->getId(), 1 - entry);
            if (!isOneToOne(exitEnd)) break;
            // The end reached on the next chord becomes its entry, so each chord's flip follows
            // from the side on which the walk comes in.
            const ChordEnd next = c->getEdge(exitEnd.second, 0)->getOtherEnd(exitEnd);
            c = chordMatrix->getChord(next.first);
            entry = next.second;
        }
    }

    // Circular contigs: what is left lies on cycles of one-to-one links.
    for (int i = 0; i < numChords; i++) {
        Chord* c = chordMatrix->getChord(i);
        if (c == nullptr || c->contigId != INTNULL) continue;
        Scaffold* s = new Scaffold();
        scaffoldList->addScaffold(s);
        const int num = ++contigNum;
        // Any chord with an open end has been placed by now, so the choice of starting chord and
        // direction is free. Here end is the side by which the walk leaves: leaving by end 0 means
        // the chord is flipped.
        ChordEnd end(i, 1);
        while (true) {
            c = chordMatrix->getChord(end.first);
            SAFE_ASSERT_TEXT(c->getNumEdges(0) == 1 && c->getNumEdges(1) == 1,
                          "c->getNumEdges(0) == 1 && c->getNumEdges(1) == 1");
            // Coming back to a placed chord closes the cycle; the assertion after the loop checks
            // that it is the starting one.
            if (c->contigId != INTNULL) break;
            place(s, c, num, end.second == 0);
            SAFE_ASSERT_TEXT(c->getNumEdges(end.second) == 1, "c->getNumEdges(end.second) == 1");
            const ChordEnd next = c->getEdge(end.second, 0)->getOtherEnd(end);
            end = ChordEnd(next.first, 1 - next.second);
        }
        SAFE_ASSERT_TEXT(end.first == i, "end.first == i");
    }

    // Placement order is region order within each scaffold; chords warmed a few at a time.
    std::vector<size_t> fill(scaffoldList->scaffolds.size(), 0);
    // fill counts the regions already written for each scaffold, so this relies on i running
    // upward in placement order.
    visitChordsWarmed(chordMatrix, placed.size(), [&](size_t i) { return placed[i].c; },
                      [&](size_t i, Chord* c) {
                          const Placed& p = placed[i];
                          p.s->regions[fill[size_t(p.s->id)]++] = contigRegion(c, p.s->id, p.num, p.flip);
                      });

    doFinalFlip();

    // End modes of every contig.
    std::vector<std::pair<int, int>> edges;
    for (Scaffold* s : scaffoldList->scaffolds) {
        if (s == nullptr) continue;
        // Each scaffold still holds a single contig here, so its first region gives the number for
        // the whole.
        const int num = s->regions.at(0).contigNum;
        SAFE_ASSERT_TEXT(num != INTNULL, "contigId != INTNULL");
        while (contigEndModes.size() <= size_t(num)) contigEndModes.emplace_back("Other", "Other");
        for (int e = 0; e < 2; e++) {
            edges.clear();
            getScaffoldEdges(s, e, edges);
            const char* mode;
            // An end without edges is told apart by its chord: a repeat gives LargeRep, any other
            // NoEdges.
            if (edges.empty()) mode = chordMatrix->getChord(s->getEndChordEnd(e).first)->isRepeat ? "LargeRep" : "NoEdges";
            else if (edges.size() == 1) mode = "OneEdge";
            else if (edges.size() == 2) mode = "TwoEdges";
            else mode = "ManyEdges";
            (e == 0 ? contigEndModes[size_t(num)].first : contigEndModes[size_t(num)].second) = mode;
        }
    }
}

// Hands out numbers in order of first request and repeats the answer afterwards: contigs 7, 3, 7
// become 1, 2, 1. The order of the calls therefore fixes the final numbering.
int ContigPhase::finalContigNum(int contigNum, int& lastFinal) {
    auto it = contigIdMap.find(contigNum);
    if (it != contigIdMap.end()) return it->second;
    contigIdMap[contigNum] = ++lastFinal;
    return lastFinal;
}

void ContigPhase::markContigs() {
    int T = context->scaffoldLengthThreshold;
    if (context->phasebFlag) {
        // The threshold rises to the longest scaffold in use but is capped at 2000. A setting of
        // 500 with used scaffolds of 900 and 3100 gives 2000, and a setting of 2500 comes down to
        // 2000 as well.
        for (Scaffold* s : scaffoldList->scaffolds)
            if (s != nullptr && s->useCount > 0) T = std::max(T, s->getSeqLen());
        T = std::min(T, 2000);
    }
    contigIdMap.clear();
    std::vector<std::pair<int, int>> order;
    for (Scaffold* s : scaffoldList->scaffolds)
        if (s != nullptr) order.emplace_back(s->id, s->getSeqLen());
    // This order decides the final contig numbers; in cDNA mode the list order is kept.
    if (!context->cDNAMode) std::stable_sort(order.begin(), order.end(), scafIdxSortFn);

    int numScaffolds = 0, numScaffoldContigs = 0, numGaps = 0, lastFinal = 0;
    int64_t scaffoldBases = 0;
    for (const std::pair<int, int>& o : order) {
        Scaffold* s = scaffoldList->getScaffold(o.first);
        // A length equal to the threshold is still suppressed. Suppressed scaffolds go through the
        // numbering below all the same.
        if (s->useCount != 0 || o.second <= T) {
            s->suppressed = true;
        } else {
            numScaffolds++;
            scaffoldBases += o.second;
        }
        if (!s->suppressed) numScaffoldContigs++;
        for (size_t i = 0; i < s->regions.size(); i++) {
            ChordRegion& r = s->regions[i];
            // A gap has a scaffold but no chord, while a blank region has neither and falls
            // through both branches. Each gap separates two pieces, so a scaffold with two gaps
            // adds three scaffold contigs.
            if (r.chordId == INTNULL && r.scaffoldId != INTNULL) {
                numGaps++;
                numScaffoldContigs++;
            } else if (r.contigNum != INTNULL) {
                r.contigNum = finalContigNum(r.contigNum, lastFinal);
                s->statsDirty = true;
                // Only a region with otherId 0 may write its number back to the chord.
                if (r.otherId == 0 && r.chordId != INTNULL) chordMatrix->getChord(r.chordId)->contigId = r.contigNum;
            }
            if (i >= s->secondRegions.size()) continue;
            ChordRegion& a = s->secondRegions[i];
            if (a.chordId != INTNULL && a.contigNum != INTNULL) {
                a.contigNum = finalContigNum(a.contigNum, lastFinal);
                s->statsDirty = true;
                if (a.otherId == 0) chordMatrix->getChord(a.chordId)->contigId = a.contigNum;
            }
        }
    }

    auto flipped = [&](int contig) {
        return contig >= 0 && size_t(contig) < contigFlipped.size() && contigFlipped[size_t(contig)];
    };
    if (!context->cDNAMode) {
        // Must follow the loop above, because it reads the suppressed marks and files its flags
        // under the final numbers.
        setUseContigsFlags();
        for (const std::pair<const int, int>& m : contigIdMap) {
            const int j = m.first, n = m.second;
            if (j < 0 || size_t(j) >= contigEndModes.size()) continue;
            const bool f = flipped(j);
            // The mode is looked up by the old number and stored under the new one. In a flipped
            // contig the first mode moves to end 1 and the second to end 0. The placeholder
            // "Other" is not passed on.
            if (contigEndModes[size_t(j)].first != "Other")
                scaffoldList->setContigEndMode(n, f ? 1 : 0, contigEndModes[size_t(j)].first);
            if (contigEndModes[size_t(j)].second != "Other")
                scaffoldList->setContigEndMode(n, f ? 0 : 1, contigEndModes[size_t(j)].second);
        }
    }

    std::vector<PairFlow>* sources[2] = {&readFlows, &pairFlows};
    for (int k = 0; k < 2; k++) {
        for (PairFlow& f : *sources[k]) {
            auto from = contigIdMap.find(f.fromContig), to = contigIdMap.find(f.toContig);
            if (from == contigIdMap.end() || to == contigIdMap.end()) continue;
            // The flip lookup needs the old number, so it comes before fromContig is replaced.
            // Flows with an unmapped contig on either side were skipped above.
            if (flipped(f.fromContig)) f.fromEnd = 1 - f.fromEnd;
            f.fromContig = from->second;
            f.toContig = to->second;
            scaffoldList->pairFlows[k].push_back(f);
        }
    }

    // Only log output follows, so work that has to happen in every mode belongs above this return.
    if (context->cDNAMode || context->logger == nullptr) return;
    Logger* log = context->logger;
    const bool debug = !context->npsFlag;
    if (!debug && seqCache->getNumPairs() > 0) {
        if (context->finishMode) log->print("   -> %d scaffolds, %d gaps\n", numScaffolds, numGaps);
        else if (context->scaffoldFlag)
            log->print("   -> %d scaffolds, %d scaffold contigs\n", numScaffolds, numScaffoldContigs);
        else log->print("   -> %d scaffolds, %d large contigs\n", numScaffolds, largeContigCount);
    } else if (!debug) {
        log->print("   -> %d large contigs, %d all contigs\n", largeContigCount, largeContigCount + midContigCount);
    } else {
        log->print("%d scaffolds (%lld bases) with %d large contigs, %d all contigs (%d bases), %d small contigs "
                   "(%d bases) (%d total, %lld bases)\n",
                   numScaffolds, (long long)scaffoldBases, largeContigCount, midContigCount, midContigBases,
                   smallContigCount, smallContigBases, largeContigCount + midContigCount + smallContigCount,
                   (long long)largeContigBases + midContigBases + smallContigBases);
    }
}

// Cuts each scaffold into stretches of one contig number and decides for each whether it is
// output. Regions of 300 and 200 bases of contig 4, a gap and 900 bases of contig 5 lead to
// close(4, 500, false) and close(5, 900, true).
void ContigPhase::setUseContigsFlags() {
    const int mode = context->contigOutputMode;
    const bool pairs = seqCache->getNumPairs() > 0;
    std::vector<bool>& flags = scaffoldList->contigFlags;
    for (Scaffold* s : scaffoldList->scaffolds) {
        if (s == nullptr) continue;
        auto close = [&](int n, int64_t len, bool last) {
            // Modes 1 and 2 filter by length alone. Mode 3 follows the suppressed mark, except
            // that without pairs the last contig of a scaffold is judged by the large contig
            // threshold. Other modes keep everything.
            bool use = true;
            if (mode == 1 && len < context->allContigThresh) use = false;
            else if (mode == 2 && len < context->largeContigThresh) use = false;
            else if (mode == 3) use = (last && !pairs) ? len >= context->largeContigThresh : !s->suppressed;
            if (n < 0) return;
            if (flags.size() <= size_t(n)) flags.resize(size_t(n) + 1, false);
            flags[size_t(n)] = use;
        };
        int cur = INTNULL;
        int64_t sum = 0;
        for (const ChordRegion& r : s->regions) {
            // Gaps and regions with a positive otherId end the current stretch and add no length.
            if (r.chordId == INTNULL || r.otherId > 0) {
                if (cur != INTNULL) close(cur, sum, false);
                cur = INTNULL;
                continue;
            }
            if (r.contigNum != cur) {
                if (cur != INTNULL) close(cur, sum, false);
                cur = r.contigNum;
                sum = 0;
            }
            sum += r.seqLen;
        }
        // The final stretch is closed here, the one call that passes last as true; a scaffold
        // ending in a gap makes no such call.
        if (cur != INTNULL) close(cur, sum, true);
    }
}
