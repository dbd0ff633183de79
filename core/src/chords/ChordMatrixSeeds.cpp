// Seeds of the references (or of the reads), rebuilding missing reference bases from the chords.
#include <algorithm>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "overlap/SeedTable.h"
#include "reads/CompressedSimpleDNA.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"
#include "util/stringbuffer.h"

void ChordMatrix::generateSeeds(SeedTable* table, bool mapping) {
    SeqCache* sc = seqCache;
    if (!mapping) {
        stringbuffer bases;
        for (int id = 0; id < sc->getNumSequences(); id++) {
            // Outside mapping, only complete reads of at least shortReadLength bases get seeds.
            if (!sc->isSeqComplete(id) || sc->getSeqLength(id) < sc->shortReadLength) continue;
            Sequence* seq = sc->getSequence(id, true, false, false, false);
            if (seq == nullptr) continue;
            bases.clear();
            seq->getSubstring(bases, 1, seq->getLength());
            table->addSeeds(id, bases, 1, 0, false, nullptr);
        }
        return;
    }
    const int numRef = sc->getNumRefSeq();
    int maxLen = 0;
    for (int r = 0; r < numRef; r++) maxLen = std::max(maxLen, sc->getSeqLength(r));
    // Room for the longest reference and 1000 bases more, so 5000 bases give 6000; without
    // references it is 32.
    stringbuffer bases(std::max(32, maxLen + 1000));
    for (int r = 0; r < numRef; r++) {
        bases.clear();
        if (sc->hasRefBases(r)) {
            sc->getRefBases(r, bases);
        } else {
            // The bases are joined in the order of the read's nodes, since seed positions count
            // along the whole reference.
            for (ChordNodePtr cn = seqList[size_t(r)]; cn != nullptr; cn = cn->getSeqNext())
                getChord(cn->getChordId())->getNodeSequence(cn, bases, false);
            while (int(sc->refSeqs.size()) <= r) sc->refSeqs.push_back(nullptr);
            // The slot is bound by reference only after the list has grown, because push_back
            // could move its elements. The rebuilt bases are kept there in packed form.
            CompressedSimpleDNA*& packed = sc->refSeqs[size_t(r)];
            if (packed == nullptr) packed = new CompressedSimpleDNA();
            packed->setSequence(bases.getLen(), bases.c_str(), false);
        }
        // The list of masks can be shorter than the number of references, so its size is tested
        // before the entry.
        const bool masked = size_t(r) < sc->refMaskLists.size() && sc->refMaskLists[size_t(r)] != nullptr;
        table->addSeeds(r, bases, 1, 0, masked, nullptr);
    }
}
