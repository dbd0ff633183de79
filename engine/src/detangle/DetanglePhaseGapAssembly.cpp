// Large-genome scaffold gaps: the unaligned mates of reads near a free gap are assembled into it.
#include "detangle/DetanglePhase.h"

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "phases/AlignPhase.h"
#include "readstore/PairedEndInfo.h"
#include "readstore/SeqCache.h"
#include "scaffold/Scaffold.h"
#include "scaffold/ScaffoldList.h"
#include "stats/PairwiseStats.h"
#include "util/Failure.h"
#include "util/IntNull.h"
#include "util/Logger.h"

namespace {

/// Gaps at least this long are not handed to the joining.
constexpr int SHORT_GAP = 400;
/// The walks away from a gap stop past this chord distance.
constexpr int WALK_LIMIT = 5000;
/// Libraries with a longer average distance do not place mates into gaps.
constexpr float MAX_LIBRARY_AVG = 4000.0f;
/// More qualifying reads than this start a sub-assembly.
constexpr int MIN_GAP_READS = 2;

// The count is the chord's share of the distance in gatherGapReads, so columns that are not
// consensus columns do not lengthen the walk.
int consensusCount(const Chord* c) {
    int n = 0;
    for (int col = 0; col < c->getLength(); col++)
        if (c->isColConsensus(col)) n++;
    return n;
}

}  // namespace

// Appends to gapReads the reads of one chord whose mate has no node yet and whose library allows
// the given distance. The sign of the node's start picks the reads: negative for the left walk,
// zero or positive for the right one. The list is not cleared here, so the calls for one gap add
// up.
void DetanglePhase::collectUnalignedMates(Chord* chord, bool left, int distance) {
    const PairedEndInfo* pairs = seqCache->pairInfo;
    const int numSeqs = int(chordMatrix->seqList.size());
    for (ChordNodePtr cn = chord->getNodeList(); cn != nullptr; cn = cn->getChordNext()) {
        const int id = cn->getSeqId();
        // A read can own several nodes; accepting just the head of its list yields its mate once
        // per chord. The range check comes first because id indexes that list.
        if (id < 0 || id >= numSeqs || chordMatrix->getSeqList(id) != cn) continue;
        if ((cn->getSeqStart() < 0) != left) continue;
        const int mate = seqCache->getPairOtherId(id);
        if (mate == INTNULL || mate < 0 || mate >= numSeqs) continue;
        if (seqCache->getSeqLength(mate) < seqCache->shortReadLength) continue;
        if (chordMatrix->getSeqList(mate) != nullptr) continue;
        if (pairs == nullptr || !seqCache->isPairedRead(mate)) continue;
        const int lib = seqCache->getLibraryId(mate);
        if (lib == INTNULL || lib < 0 || lib >= int(pairs->libraries.size())) continue;
        const PairedEndInfo::PairedEndLibrary& l = pairs->libraries[size_t(lib)];
        if (!l.isReliable()) continue;
        const float avg = l.userSet ? l.userAvgDist : l.avgDist;
        const int lo = l.userSet ? l.userMinDist : l.minDist;
        const int hi = l.userSet ? l.userMaxDist : l.maxDist;
        // Both bounds are inclusive. A library of 500 to 1500 takes reads from chords 500 to 1500
        // consensus columns away from the gap and gives nothing for a chord at distance 0.
        if (avg > MAX_LIBRARY_AVG || distance < lo || distance > hi) continue;
        gapReads.push_back(UnalignedRead{id, distance, mate});
    }
}

// The result is the member gapReads itself, so it holds until the next call refills it.
const std::vector<DetanglePhase::UnalignedRead>& DetanglePhase::gatherGapReads(const Scaffold* s, int j) {
    gapReads.clear();
    // Walks away from the gap on each side; the chords next to it are at distance 0.
    for (int side = 0; side < 2; side++) {
        const bool left = side == 0;
        const int n = s->getNumRegions();
        int d = 0;
        for (int k = left ? j - 1 : j + 1; left ? k >= 0 : k < n; k += left ? -1 : 1) {
            int c = 0;
            bool stop = false;
            const ChordRegion* tracks[2] = {&s->regions[size_t(k)], nullptr};
            if (size_t(k) < s->secondRegions.size()) tracks[1] = &s->secondRegions[size_t(k)];
            for (const ChordRegion* r : tracks) {
                if (r == nullptr || r->chordId == INTNULL) continue;
                Chord* chord = chordMatrix->getChord(r->chordId);
                if (chord == nullptr) {
                    // Without the chord its length is unknown and later distances would be wrong,
                    // so this side's walk ends. Reads collected before stay.
                    stop = true;
                    break;
                }
                collectUnalignedMates(chord, left, d);
                // Both tracks cover the same scaffold region, so its length is counted once, from
                // the first track with a nonzero count.
                if (c == 0) c = consensusCount(chord);
            }
            if (stop) break;
            // Added after collecting, so a chord's distance leaves out its own length: counts of
            // 1200, 3000 and 1000 put three chords at 0, 1200 and 4200, and the sum of 5200 then
            // ends the walk.
            d += c;
            if (d > WALK_LIMIT) break;
        }
    }
    return gapReads;
}

// Tries to fill scaffold gaps with a sub-assembly and queues the short ones that stay open in
// scaffoldGapEnds, which joinScaffoldGaps works through. The queue is appended to here, not
// cleared.
void DetanglePhase::subassembleScaffoldGaps(ScaffoldList* list) {
    Logger* subLog = new Logger();
    PairwiseStats* stats = new PairwiseStats(seqCache);
    AlignPhase* aligner = new AlignPhase(context, chordMatrix, stats, false);
    for (Scaffold* s : list->scaffolds) {
        if (s == nullptr || s->getNumRegions() <= 2) continue;
        const int n = s->getNumRegions();
        for (int j = 1; j + 1 < n; j++) {
            // These are references into s->regions, and gap is read again after the sub-assembly,
            // so that vector must not be resized in between.
            const ChordRegion& gap = s->regions[size_t(j)];
            if (gap.scaffoldId == INTNULL || gap.chordId != INTNULL) continue;
            const ChordRegion& P = s->regions[size_t(j - 1)];
            const ChordRegion& N = s->regions[size_t(j + 1)];
            if (P.chordId == INTNULL || N.chordId == INTNULL) continue;
            // An unflipped chord before the gap faces it with end 1 and one after it with end 0; a
            // flipped chord swaps its ends.
            const ChordEnd prevEnd(P.chordId, P.flipFlag ? 0 : 1);
            const ChordEnd nextEnd(N.chordId, N.flipFlag ? 1 : 0);
            // Looks the chords up by id on each call, because the sub-assembly between the two
            // calls may remove or change them.
            auto bothFree = [&]() {
                Chord* pc = chordMatrix->getChord(prevEnd.first);
                Chord* nc = chordMatrix->getChord(nextEnd.first);
                return pc != nullptr && nc != nullptr && pc->getNumEdges(prevEnd.second) == 0 &&
                       nc->getNumEdges(nextEnd.second) == 0;
            };
            if (!bothFree()) continue;
            const std::vector<UnalignedRead>& seqIds = gatherGapReads(s, j);
            // With two reads or fewer the sub-assembly is skipped, yet the gap can still be queued
            // below.
            if (int(seqIds.size()) > MIN_GAP_READS) {
                gapMates.clear();
                for (size_t x = 0; x < seqIds.size(); x++) {
                    if (!seqCache->hasSeqBases(seqIds[x].otherId))
                        safeAssert("seqCache->hasSeqBases(seqIds[x].otherId)", __FILE__, __LINE__,
                                   __PRETTY_FUNCTION__);
                    gapMates.insert(seqIds[x].otherId);
                }
                aligner->asmSubassembly(gapMates, prevEnd, nextEnd, subLog);
                // An end that gained an edge, or a chord that is gone, means the joining has
                // nothing left to do here.
                if (!bothFree()) continue;
            }
            if (gap.endCol < SHORT_GAP) scaffoldGapEnds.push_back(std::make_pair(prevEnd, nextEnd));
        }
    }
    // The aligner was given the stats pointer, so it goes first.
    delete aligner;
    delete stats;
    delete subLog;
}
