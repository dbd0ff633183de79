/*
 * Finds read pairs whose halves lie in different scaffolds and links those scaffolds, with each
 * half's distance to the end it points at. asmBuildPairs and setScaffoldPairs both run
 * setDistances, collect halves through addPairHalves, sort them and call linkPairHalves. They
 * share pairHalves_, which each call empties and refills. The sort has to come first, because
 * mates are matched as neighbours in the list. asmBuildPairs also gathers contig size counts and
 * insert distances, and expects unflipped regions.
 */
#include "contigs/ContigPhase.h"

#include <algorithm>
#include <cstdlib>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "project/Context.h"
#include "readstore/PairedEndInfo.h"
#include "readstore/SeqCache.h"
#include "readstore/SeqCacheMetadata.h"
#include "scaffold/ScaffoldList.h"
#include "util/Failure.h"

namespace {
constexpr size_t kHalvesReserve = 100000;
constexpr int kMaxLinkDist = 550000;  // farther halves of reliable libraries link nothing
}  // namespace

void ContigPhase::addPairHalves(Scaffold* s, const ChordRegion& r) {
    const Chord* chord = chordMatrix->getChord(r.chordId);
    const bool flipped = r.flipFlag != 0;
    for (ChordNodePtr n = chord->getNodeList(); n != nullptr; n = n->getChordNext()) {
        const int id = n->getSeqId();
        if (id == INTNULL || !seqCache->isPairedRead(id) || !chordMatrix->isMatchingPair(id)) continue;
        const int other = seqCache->getPairOtherId(id);
        // Takes just the head of the read's node list, so a read that spans several chords does
        // not yield a half for each of them.
        if (other == INTNULL || chordMatrix->getSeqList(id) != n) continue;
        PAIR_HALF h;
        h.seqId = id;
        // Both halves carry the left read's id, which gives them a common key; seqId == pairId
        // then tells the left half.
        h.pairId = seqCache->scmList.at(size_t(id)).hasFlag(SeqCacheMetadata::PAIR_LEFT) ? id : other;
        h.regionOffset = r.distFromStart;
        h.scaffold = s;
        const int p = n->getSeqStart();
        if (p < 0) {
            // The read's first base lies |p| - 1 columns right of the node's first column.
            h.dir = flipped ? 1 : 0;
            // Direction 0 measures to the scaffold start and 1 to its end, so a flip swaps both
            // dir and base. Unflipped, with distFromStart 500, offset 40 and p = -4, the distance
            // is 500 + 40 + 4 - 1 = 543.
            const int base = flipped ? r.distToEnd : r.distFromStart;
            h.endDist = base + n->getChordOffset() + std::abs(p) - 1;
        } else {
            h.dir = flipped ? 0 : 1;
            const int base = flipped ? r.distFromStart : r.distToEnd;
            // Counts the columns right of the read's first base. With chord length 300, offset 40,
            // node and sequence length 100 and p = 1, this adds 160 + 1 + 100 - 2 = 259, from
            // column 40 to column 299.
            h.endDist = base + (chord->getLength() - n->getChordOffset() - n->getChordLength()) + p +
                        n->getSeqLength() - 2;
        }
        pairHalves_.push_back(h);
    }
}

void ContigPhase::linkPairHalves() {
    for (size_t i = 0; i + 1 < pairHalves_.size(); i++) {
        const PAIR_HALF& a = pairHalves_[i];
        const PAIR_HALF& b = pairHalves_[i + 1];
        // The left half must be followed directly by its mate. A right half cannot start a match,
        // as its seqId differs from its pairId.
        if (a.seqId != a.pairId || b.pairId != a.pairId || a.scaffold == b.scaffold) continue;
        // One half beyond the limit is enough to drop the pair; libraries that libraryTrusted
        // rejects have no limit here.
        if (libraryTrusted(getLibraryId(a.pairId)) && (a.endDist > kMaxLinkDist || b.endDist > kMaxLinkDist))
            continue;
        a.scaffold->addPair(a.dir, a.seqId, a.endDist);
        b.scaffold->addPair(b.dir, b.seqId, b.endDist);
    }
}

void ContigPhase::asmBuildPairs() {
    seqCache->pairInfo->clearLibraryDistances();
    largeContigCount = largeContigBases = midContigCount = midContigBases = smallContigCount = smallContigBases = 0;
    if (pairHalves_.capacity() < kHalvesReserve) pairHalves_.reserve(kHalvesReserve);
    pairHalves_.clear();

    for (Scaffold* s : scaffoldList->scaffolds) {
        if (s == nullptr) continue;
        const int len = setDistances(s);
        // Thresholds are inclusive and the larger is tested first: with 500 and 100, lengths 500,
        // 499 and 99 count as large, mid and small.
        if (len >= context->largeContigThresh) {
            largeContigCount++;
            largeContigBases += len;
        } else if (len >= context->allContigThresh) {
            midContigCount++;
            midContigBases += len;
        } else {
            smallContigCount++;
            smallContigBases += len;
        }
        for (const ChordRegion& r : s->regions) {
            SAFE_ASSERT(!r.flipFlag);
            if (r.chordId != INTNULL) addPairHalves(s, r);
        }
    }
    std::sort(pairHalves_.begin(), pairHalves_.end(), pairHalfSortFn);

    // Insert sizes from pairs inside one contig, the 3'-pointing half in the earlier region.
    for (size_t i = 0; i < pairHalves_.size();) {
        const PAIR_HALF& a = pairHalves_[i];
        // A half without its mate next to it is passed singly, so the following one can still
        // start a pair.
        if (a.seqId != a.pairId || i + 1 >= pairHalves_.size() || pairHalves_[i + 1].pairId != a.pairId) {
            i++;
            continue;
        }
        const PAIR_HALF& b = pairHalves_[i + 1];
        // The halves must face each other: dir 1 at offset 1000 and dir 0 at 3500 add 2500,
        // measured between region starts. Equal offsets add nothing.
        if (a.scaffold == b.scaffold && a.dir != b.dir &&
            ((a.dir == 1 && a.regionOffset < b.regionOffset) || (a.dir == 0 && a.regionOffset > b.regionOffset)))
            seqCache->addPairDistance(a.pairId, std::abs(a.regionOffset - b.regionOffset));
        i += 2;
    }
    linkPairHalves();
}

void ContigPhase::setScaffoldPairs() {
    if (pairHalves_.capacity() < kHalvesReserve) pairHalves_.reserve(kHalvesReserve);
    pairHalves_.clear();
    for (Scaffold* s : scaffoldList->scaffolds) {
        if (s == nullptr) continue;
        // Earlier links go first, since linkPairHalves adds to what is there.
        s->clearPairs();
        setDistances(s);
    }
    for (Scaffold* s : scaffoldList->scaffolds) {
        if (s == nullptr) continue;
        for (size_t k = 0; k < s->regions.size(); k++) {
            // Both lists feed the halves, so a column with two chords can contribute twice.
            // secondRegions must be at least as long as regions, or at() throws.
            for (const ChordRegion* r : {&s->regions[k], &s->secondRegions.at(k)})
                if (r->chordId != INTNULL && r->otherId <= 0) addPairHalves(s, *r);
        }
    }
    std::sort(pairHalves_.begin(), pairHalves_.end(), pairHalfSortFn);
    linkPairHalves();
}
