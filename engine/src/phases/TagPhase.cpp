/*
 * Sets up and tears down the state for mapping tags, counts how read pairs ended up, and supplies
 * helpers for chains of tag nodes. A node can sit on two lists at once: seqNext links the pieces
 * of one tag, chordNext the nodes lying on one chord. removeTags frees nodes through the chord
 * lists and freeChain through the tag's own chain, so a given chain may go through just one of
 * them.
 */
#include "phases/TagPhase.h"

#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "chords/ChordMatrix.h"
#include "chords/TagChordNode.h"
#include "phases/AlignUpdate.h"
#include "reads/SeqFile.h"
#include "readstore/SeqCache.h"
#include "util/IntNull.h"
#include "util/Logger.h"

TagPhase::TagPhase(Context* context, ChordMatrix* matrix, PairwiseStats* stats)
    : context(context), matrix(matrix), seqCache(matrix->getSeqCache()), alignUpdate(nullptr), stats(stats) {
    logger = new Logger();
    // The logger has to exist before this line, since AlignUpdate receives the pointer; the
    // destructor deletes the two in the opposite order.
    alignUpdate = new AlignUpdate(matrix, logger);
}

TagPhase::~TagPhase() {
    delete alignUpdate;
    delete logger;
}

void TagPhase::removeTags() {
    ChordCache* cache = matrix->getChordCache();
    const int n = cache->getNumChords();
    for (int c = 0; c < n; c++) {
        Chord* chord = cache->getChord(c);
        if (chord == nullptr) continue;
        for (TagChordNode* t = chord->tagList; t != nullptr;) {
            TagChordNode* next = t->chordNext;
            delete t;
            t = next;
        }
        // Without this reset the chord would go on pointing at freed nodes.
        chord->tagList = nullptr;
    }
}

void TagPhase::countPairStatus() {
    const int numFiles = seqCache->getSeqFileCnt();
    for (int f = 0; f < numFiles; f++) {
        SeqFile* file = seqCache->sfmList[size_t(f)];
        file->numWithBothUnmapped = file->numWithOneUnmapped = 0;
        file->numWithMultiplyMapped = file->numberWithBothMapped = 0;
    }
    // Gives 2 for a repeat, 1 for a read with a node in the matrix and 0 otherwise; a repeat is
    // reported as 2 even if it has no node.
    auto status = [this](int id) {
        if (seqCache->isRepeatSeq(id)) return 2;
        return matrix->getSeqList(id).isNull() ? 0 : 1;
    };
    const int numSeqs = seqCache->getNumSequences();
    for (int i = 0; i < numSeqs; i++) {
        if (!seqCache->isPairedRead(i)) continue;
        const int m = seqCache->getPairOtherId(i);
        // Counting from the left read alone makes each pair count once.
        if (m == INTNULL || !seqCache->scmList[size_t(i)].hasFlag(SeqCacheMetadata::PAIR_LEFT)) continue;
        const int si = status(i), sm = status(m);
        auto add = [&](SeqFile* file) {
            // The unmapped tests come first, so states 2 and 0 count as one unmapped, while 2 and
            // 1 count as multiply mapped.
            if (si == 0 && sm == 0)
                file->numWithBothUnmapped++;
            else if (si == 0 || sm == 0)
                file->numWithOneUnmapped++;
            else if (si == 2 || sm == 2)
                file->numWithMultiplyMapped++;
            else
                file->numberWithBothMapped++;
        };
        SeqFile* fi = seqCache->getSeqFile(i);
        SeqFile* fm = seqCache->getSeqFile(m);
        add(fi);
        // A pair split over two files is counted in both.
        if (fm != fi) add(fm);
    }
}

// Null equals nothing, not even another null; pairCheckForMatches relies on this when it compares
// a tie with a record that has no chain.
bool TagPhase::equalNodes(const TagChordNode* a, const TagChordNode* b) {
    if (a == nullptr || b == nullptr) return false;
    if (a->seqId != b->seqId) return false;
    const TagChordNode* a2 = a->seqNext;
    const TagChordNode* b2 = b->seqNext;
    if ((a2 == nullptr) != (b2 == nullptr)) return false;
    auto sameCols = [](const TagChordNode* x, const TagChordNode* y) {
        return x->chordId == y->chordId && x->start == y->start && x->end == y->end;
    };
    if (a2 == nullptr) return a->seqStart == b->seqStart && a->seqEnd == b->seqEnd && sameCols(a, b);
    if (a->chordId == b->chordId && a2->chordId == b2->chordId)
        return sameCols(a, b) && sameCols(a2, b2) && a->seqStart == b->seqStart && a2->seqEnd == b2->seqEnd;
    if (a->chordId == b2->chordId && a2->chordId == b->chordId)
        return sameCols(a, b2) && sameCols(a2, b) && a->seqStart == b2->seqEnd && a2->seqEnd == b->seqStart;
    return false;
}

void TagPhase::freeChain(TagChordNode* chain) {
    while (chain != nullptr) {
        TagChordNode* next = chain->seqNext;
        delete chain;
        chain = next;
    }
}

int TagPhase::chainLength(const TagChordNode* chain) {
    int n = 0;
    for (; chain != nullptr; chain = chain->seqNext) n++;
    return n;
}
