// Subject-window filling and pair read order of the read store.
#include <algorithm>
#include <climits>

#include "chords/ChordMatrix.h"
#include "overlap/SeqRegions.h"
#include "reads/Sequence.h"
#include "readstore/PairedEndInfo.h"
#include "readstore/SeqCache.h"

// Serves chunks from bases already held in memory. A chunk with neither read nor reference bases
// keeps its bounds and stays unfilled, so fillSeqRegionsFromSeqObj can still take it. Returns the
// number filled by this call.
int SeqCache::fillSeqRegionsFromSeqBases(SeqRegions& regions) const {
    int filled = 0;
    for (SeqChunk& chunk : regions.chunks) {
        if (chunk.filled || chunk.subjId == INT_MAX) continue;
        // Clips the window to the sequence, 1-based and inclusive: -20..500 on a length of 300
        // becomes 1..300.
        const int lo = std::max(chunk.lBound, 1);
        const int hi = std::min(chunk.uBound, getSeqLength(chunk.subjId));
        if (hasSeqBases(chunk.subjId)) {
            stringbuffer* buf = regions.fillBuffer(chunk);
            getSeqBasesSubstring(chunk.subjId, *buf, lo, hi);
        } else if (hasRefBases(chunk.subjId)) {
            stringbuffer* buf = regions.fillBuffer(chunk);
            getRefBasesSubstring(chunk.subjId, *buf, lo, hi);
        } else {
            continue;
        }
        // The clipped bounds are written back so that they match the bases in the buffer.
        chunk.lBound = lo;
        chunk.uBound = hi;
        chunk.filled = true;
        filled++;
    }
    return filled;
}

int SeqCache::fillSeqRegionsFromSeqObj(SeqRegions& regions) {
    int filled = 0;
    for (SeqChunk& chunk : regions.chunks) {
        if (chunk.filled || chunk.subjId == INT_MAX) continue;
        const int lo = std::max(chunk.lBound, 1);
        const int hi = std::min(chunk.uBound, getSeqLength(chunk.subjId));
        stringbuffer* buf = regions.fillBuffer(chunk);
        // Fetches the whole sequence object; each successful fetch is paired with the release
        // below, after the bases are copied.
        Sequence* seq = getSequence(chunk.subjId, true, false, false, true);
        if (seq != nullptr) {
            // A window beyond the end has hi below lo, such as 400..300, and copies nothing.
            if (hi >= lo) seq->getSubstring(*buf, lo, hi);
            releaseSequence(chunk.subjId);
        }
        chunk.lBound = lo;
        chunk.uBound = hi;
        chunk.filled = true;
        filled++;
    }
    return filled;
}

// Moves the best-scoring read of each template side to the front. Returns the number of templates,
// not of swaps.
int SeqCache::adjustPairSeqs(ChordMatrix* matrix) {
    for (auto& t : pairInfo->templates) {
        for (std::vector<int32_t>* side : {&t.forwardIds, &t.reverseIds}) {
            if (side->size() < 2) continue;
            size_t best = 0;
            int bestScore = matrix->getSeqDiffScore((*side)[0]);
            for (size_t i = 1; i < side->size(); i++) {
                const int score = matrix->getSeqDiffScore((*side)[i]);
                // The strict comparison lets the earliest win a tie: scores 5, 9, 9 swap index 1
                // with index 0.
                if (score > bestScore) {
                    bestScore = score;
                    best = i;
                }
            }
            std::swap((*side)[0], (*side)[best]);
        }
    }
    return int(pairInfo->templates.size());
}
