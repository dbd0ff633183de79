/*
 * Chooses the reads that take part in an assembly round, gives them seeds, and takes high-copy
 * material out of large-genome projects. asmInitSeedTable first marks reads that represent the
 * chords in seedSeqs, then weighs those marks, completion state and dead ends into a final choice
 * per read, and ends by sorting setupSeqIdList. In long mode seeds go straight into longSeedTable;
 * otherwise they are counted first and added in a second loop, because the table is sized in
 * between. The two large-genome tests work on one query job: one judges its overlaps, the other
 * the chords its read lies in. Both mark reads as repeat and complete in seqCache, the same state
 * the selection consults.
 */
#include "phases/AlignPhase.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include "align/DiffAlign.h"
#include "chords/Chord.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "overlap/LongSeedTable.h"
#include "overlap/SeedTable.h"
#include "phases/AlignAsmJob.h"
#include "phases/SeqQueue.h"
#include "project/Context.h"
#include "reads/SeqUtil.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"
#include "util/Failure.h"
#include "util/IntNull.h"
#include "util/Logger.h"
#include "util/stringbuffer.h"

namespace {

constexpr int kShortRead = 50;          // shorter reads never take part
constexpr int kLongPassMin = 170;       // shortest read of the long-overlap pass
constexpr int kSmallChordNodes = 499;   // chords up to this many nodes have small dead ends
constexpr int kDeadEndsPerChord = 4;    // forced dead-end reads per chord
constexpr int kProgressStep = 100000;

// Column just past the node's last one: offset 10 and length 5 give 15.
int nodeEndCol(ChordNodePtr n) { return n->getChordOffset() + n->getChordLength(); }

/// Lower is better: a read that crosses the edge near its middle with few differences.
int nodeScore(SeqCache* cache, ChordNodePtr node) {
    const int len = cache->getSeqLength(node->getSeqId());
    const int p = len > 0 ? std::abs(node->getSeqStart()) * 100 / len : 0;
    int s = std::abs(p - 50);
    // Differences count only while the score is below 30 and cannot lift it past 30. A start of 80
    // in 200 bases is 40 percent and scores 10; two differences raise that to 20. The walk covers
    // this node and the read's later ones, not the earlier ones.
    for (ChordNodePtr n = node; !n.isNull() && s <= 29; n = n->getSeqNext())
        if (n->getNumDiffs() > 0) s = std::min(30, s + 5 * n->getNumDiffs());
    return s;
}

/// The node at a dead end (no edge at that end) of a chord of at most 499 nodes.
bool atSmallDeadEnd(Chord* chord, ChordNodePtr node) {
    if (chord == nullptr || chord->getNumNodes() > kSmallChordNodes) return false;
    // Five columns of slack at either end: in a chord of length 1000 a node qualifies at end 0
    // with an offset of 5 or less, at end 1 with an end column of 995 or more.
    return (chord->getNumEdges(0) == 0 && node->getChordOffset() <= 5) ||
           (chord->getNumEdges(1) == 0 && nodeEndCol(node) > chord->getLength() - 6);
}

// The edges of both ends are added up and the limits are exclusive: 20 edges are not high-copy, 21
// are.
bool highCopy(Chord* chord) {
    return chord != nullptr && (chord->getNumNodes() > 7000 || chord->getNumEdges(0) + chord->getNumEdges(1) > 20);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// De novo seed table: which reads take part, their seeds and the seeding order.

void AlignPhase::asmInitSeedTable() {
    static Logger silent;  // progress goes nowhere without the project's logger
    Logger* progress = progressLogger != nullptr ? progressLogger : &silent;
    const int numSeqs = seqCache->getNumSequences();
    std::vector<bool> seedSeqs(size_t(numSeqs), false);
    std::map<int, int> deadEndCounts;
    int numNew = 0, numReopened = 0;

    // Representative reads that keep new reads connected to the graph.
    const int numChords = chordMatrix->getNumChords();
    for (int chordId = 0; chordId < numChords; chordId++) {
        Chord* chord = chordMatrix->getChord(chordId);
        if (chord == nullptr) continue;
        const int length = chord->getLength();
        // Columns covered from each side by the reads picked at the edges. An end without edges
        // keeps its start value, so the chain below then begins at column 0 or runs on to the
        // chord's end.
        int leftReach = 0, rightReach = length;
        for (int end = 0; end < 2; end++) {
            const ChordEnd me(chordId, end);
            for (int e = 0; e < chord->getNumEdges(end); e++) {
                ChordEdgePtr edge = chord->getEdge(end, e);
                ChordNodePtr midcn;
                int best = 0;
                for (ChordNodePtr n = edge->getFirst(me); !n.isNull(); n = edge->getNext(me)) {
                    const int s = nodeScore(seqCache, n);
                    // Only a strictly lower score replaces the choice, so among equals the first
                    // node in the edge's order stays.
                    if (midcn.isNull() || s < best) {
                        midcn = n;
                        best = s;
                    }
                }
                if (midcn.isNull()) {
                    safeAssert("midcn != __null", __FILE__, __LINE__, __PRETTY_FUNCTION__);
                    continue;
                }
                seedSeqs[size_t(midcn->getSeqId())] = true;
                if (end == 0) leftReach = std::max(leftReach, nodeEndCol(midcn));
                else rightReach = std::min(rightReach, midcn->getChordOffset());
            }
        }
        // A chain of reads across the interior.
        while (leftReach < length && rightReach > 0 && leftReach < rightReach + 50) {
            // Each turn adds one read, until the covered part passes rightReach by 50 columns or
            // reaches the chord's end.
            ChordNodePtr a, b;
            for (ChordNodePtr n = chord->getNodeList(); !n.isNull(); n = n->getChordNext()) {
                const int endCol = nodeEndCol(n);
                // Nodes that add no columns are skipped, so leftReach grows with each pick and the
                // loop must end.
                if (endCol <= leftReach) continue;
                // a must overlap the covered part by more than 50 columns and have no differences;
                // b only has to touch it.
                if (n->getChordOffset() < leftReach - 50 && n->getNumDiffs() == 0 && (a.isNull() || endCol > nodeEndCol(a)))
                    a = n;
                if (n->getChordOffset() <= leftReach && (b.isNull() || endCol > nodeEndCol(b))) b = n;
            }
            ChordNodePtr taken;
            // b needs a clear gain to win: with a ending at 700, b is taken from 801 on, while at
            // 800 a is kept. If both are null, no node leads past leftReach and the chain stops at
            // the gap.
            if (!b.isNull() && (a.isNull() || nodeEndCol(b) > nodeEndCol(a) + 100)) taken = b;
            else if (!a.isNull()) taken = a;
            else break;
            seedSeqs[size_t(taken->getSeqId())] = true;
            leftReach = nodeEndCol(taken);
        }
    }

    // Read selection.
    uint64_t expectedSeeds = 0;
    stringbuffer bases(128), keyText(128);
    std::vector<unsigned char> scores;
    for (int i = 0; i < numSeqs; i++) {
        if (i > 0 && i % kProgressStep == 0) progress->print("\r  -> %d of %d", i, numSeqs);
        const int length = seqCache->getSeqLength(i);
        if (length < kShortRead) {
            seedSeqs[size_t(i)] = false;
            continue;
        }
        const ChordNodePtr first = chordMatrix->getSeqList(i);
        const bool inGraph = !first.isNull();
        // Repeat and outlier reads are shut out only while they have no chord nodes; those already
        // in the graph go through the checks below.
        if (!inGraph && (seqCache->isRepeatSeq(i) || seqCache->isOutlierSeq(i))) {
            seedSeqs[size_t(i)] = false;
            continue;
        }
        const bool complete = seqCache->isSeqComplete(i);
        bool isNew = false, reopened = false, force = false;
        if (!complete || !inGraph) {
            isNew = true;
        } else if (seedSeqs[size_t(i)]) {
            // For this read seedSeqs still holds the mark from the chord loop. Further down the
            // entry is overwritten with the final choice, which the main seed loop uses.
            reopened = force = true;
        } else {
            // Dead ends of small chords (a few per chord), broken paths, unaligned bases.
            auto forceDeadEnd = [&](ChordNodePtr n) {
                // The result tells whether the node lies at a small dead end, not whether force
                // was set. The fifth read at one chord still returns true and so skips the path
                // check, but unaligned bases can reopen it.
                if (!atSmallDeadEnd(chordMatrix->getChord(n->getChordId()), n)) return false;
                int& count = deadEndCounts[n->getChordId()];
                if (count < kDeadEndsPerChord) {
                    force = true;
                    count++;
                }
                return true;
            };
            if (!forceDeadEnd(first)) {
                bool broken = false;
                ChordNodePtr last = first;
                for (ChordNodePtr n = first->getSeqNext(); !n.isNull() && !broken; n = n->getSeqNext()) {
                    // Neighbouring nodes must continue base by base: after a node ending at 120
                    // the next one has to start at 121.
                    broken = n->getSeqAbsStart() != last->getSeqAbsEnd() + 1;
                    last = n;
                }
                if (broken) force = true;
                else forceDeadEnd(last);
            }
            const int unaligned = length - chordMatrix->getSeqNumAligned(i);
            if (force || unaligned >= (longMode ? 31 : 5)) {
                reopened = true;
            } else {
                seqCache->setSeqComplete(i);
                continue;
            }
        }
        // Applies to new and forced reads too, so neither state brings a short read into the long
        // pass.
        if (longMode && length < kLongPassMin) {
            seedSeqs[size_t(i)] = false;
            seqCache->setSeqComplete(i);
            continue;
        }

        // The read takes part.
        seqCache->clearSeqComplete(i);
        // The queue must already have an entry for this id, since at() throws otherwise.
        if (seqQueue != nullptr) seqQueue->activeSeqs.at(size_t(i)).force = force;
        seedSeqs[size_t(i)] = true;
        if (isNew) numNew++;
        if (reopened) numReopened++;
        bases.clear();
        if (!seqCache->hasSeqBases(i)) {
            Sequence* seq = seqCache->getSequence(i, true, true, false, false);
            if (seq != nullptr) {
                seq->getSubstring(bases, 1, seq->getLength());
                // Bases without stored quality count as 20, the same value as in the fallback sum
                // below. Packing matters beyond this loop: the main seed loop takes bases from the
                // cache only.
                scores.assign(size_t(bases.getLen()), 20);
                if (seq->numQualityScores > 0)
                    for (int p = 0; p < bases.getLen(); p++) scores[size_t(p)] = (unsigned char)seq->getRawQualityScore(p + 1);
                seqCache->packedReads.setSequence(i, bases.getLen(), bases.c_str(), scores.data());
            }
        } else {
            seqCache->getSeqBases(i, bases);
        }
        if (longMode) {
            longSeedTable->addSeeds(i, bases);
        } else if (bases.getLen() > 0) {
            // Counts start positions, rounded up: 100 bases at step 4 give 99 / 4 + 1 = 25. The
            // max guards against dividing by a step of 0.
            expectedSeeds += uint64_t((bases.getLen() - 1) / std::max(1, seedTable->getSeedStep()) + 1);
        }
        int qualSum = 20 * length;
        if (seqCache->hasSeqBases(i)) {
            const int n = std::min(length, seqCache->packedReads.length(i));
            scores.resize(size_t(std::max(n, 1)));
            seqCache->packedReads.getScores(i, scores.data(), 0, n);
            qualSum = 0;
            for (int p = 0; p < n; p++) qualSum += scores[size_t(p)];
        }
        // The accession follows the bases in the key, so reads with equal bases but different
        // accessions give different key texts.
        keyText.clear();
        keyText.append(bases.c_str());
        keyText.append(seqCache->getAccno(i));
        setupSeqIdList.push_back(SetupSeqIdInfo(i, qualSum, SeqUtil::getHash64(keyText, 0, 0, 0)));
    }
    progress->print("\r  -> %d of %d", numSeqs, numSeqs);
    if (numNew + numReopened > 0) progress->print(", %d reads to align", numNew + numReopened);
    progress->print("\n");

    // Seeds of the main pass, once the table is sized.
    if (!longMode) {
        seedTable->expectedSeeds = expectedSeeds;
        // The size needs the total over all chosen reads, so seeds cannot be added during
        // selection.
        seedTable->resizeTable(expectedSeeds);
        progress->print("Starting seed building...\n");
        for (int i = 0; i < numSeqs; i++) {
            if (i > 0 && i % kProgressStep == 0) progress->print("\r  -> %d of %d", i, numSeqs);
            if (!seedSeqs[size_t(i)]) continue;
            if (!seqCache->hasSeqBases(i)) {
                safeAssert("seqCache->hasSeqBases(seqId)", __FILE__, __LINE__, __PRETTY_FUNCTION__);
                continue;
            }
            seqCache->getSeqBases(i, bases);
            seedTable->addSeeds(i, bases, true);
        }
        progress->print("\r  -> %d of %d\n", numSeqs, numSeqs);
    }
    std::sort(setupSeqIdList.begin(), setupSeqIdList.end(), setupSeqIdSortFn);
}

// ---------------------------------------------------------------------------------------------
// Large-genome tests: high-copy queries and chords become repeats.

bool AlignPhase::asmLargeGenomeStartTest(AlignAsmJob* job, bool /*unused*/, int /*unused2*/) {
    if (!context->largeGenome || job->overlaps.empty()) return false;
    int numUsed = 0;
    for (const DiffAlign* a : job->overlaps) numUsed += a->used ? 1 : 0;
    if (numUsed <= 5000) return false;
    const int queryId = job->queryId;
    if (!seqCache->isSeqComplete(queryId)) {
        // The query is not entered in changedSeqIds, unlike the subjects below.
        seqCache->setSeqRepeat(queryId, true);
        seqCache->setSeqComplete(queryId);
    }
    if (job->containFlag) return true;
    for (const DiffAlign* a : job->overlaps) {
        const int subj = a->subjId;
        const int span = std::abs(a->subjEnd - a->subjStart) + 1;
        // Unused overlaps count here as well. The span must exceed 70 percent of the subject: for
        // 150 bases, 106 or more. Setting the repeat flag also keeps a subject with several
        // overlaps from being listed twice.
        if (span > 7 * seqCache->getSeqLength(subj) / 10 && !seqCache->isRepeatSeq(subj)) {
            seqCache->setSeqRepeat(subj, true);
            if (!seqCache->isSeqComplete(subj)) {
                seqCache->setSeqComplete(subj);
                job->changedSeqIds.push_back(subj);
            }
        }
    }
    return true;
}

bool AlignPhase::asmLargeGenomeEndTest(AlignAsmJob* job) {
    if (!context->largeGenome) return false;
    const int queryId = job->queryId;
    bool any = false;
    for (ChordNodePtr n = chordMatrix->getSeqList(queryId); !n.isNull() && !any; n = n->getSeqNext())
        any = highCopy(chordMatrix->getChord(n->getChordId()));
    if (!any) return false;

    // Removal waits until this walk is over, because the walk runs along nodes of the very chords
    // to be removed. The set keeps a chord that the read visits twice from being removed twice.
    std::set<int> removed;
    for (ChordNodePtr n = chordMatrix->getSeqList(queryId); !n.isNull(); n = n->getSeqNext()) {
        Chord* chord = chordMatrix->getChord(n->getChordId());
        if (!highCopy(chord)) continue;
        removed.insert(chord->getId());
        for (ChordNodePtr m = chord->getNodeList(); !m.isNull(); m = m->getChordNext()) {
            const int r = m->getSeqId();
            if (seqCache->isRepeatSeq(r)) continue;
            seqCache->setSeqRepeat(r, true);
            if (!seqCache->isSeqComplete(r)) {
                seqCache->setSeqComplete(r);
                job->changedSeqIds.push_back(r);
            }
        }
    }
    for (const int chordId : removed) {
        Chord* chord = chordMatrix->getChord(chordId);
        for (int end = 0; end < 2; end++) {
            const ChordEnd me(chordId, end);
            for (int e = 0; e < chord->getNumEdges(end); e++) {
                // Neighbours are reached through the edges, so they must be flagged before
                // removeChord is called.
                const ChordEnd other = chord->getEdge(end, e)->getOtherEnd(me);
                Chord* neighbour = chordMatrix->getChord(other.first);
                if (neighbour != nullptr) neighbour->isRepeat = true;
            }
        }
        chordMatrix->removeChord(chord);
    }
    return true;
}
