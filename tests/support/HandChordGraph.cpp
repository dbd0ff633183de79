/*
 * Builds small assembly graphs for tests. read() gets an id for the summed length, then lays each
 * piece onto its chord at the next read positions; reads() repeats this, and the other helpers
 * make bases or inspect and lock chords.
 */
#include "HandChordGraph.h"

#include <gtest/gtest.h>

#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "chords/ChordMatrix.h"
#include "util/stringbuffer.h"

std::string HandChordGraph::cycle(int n, int phase) {
    std::string s;
    for (int i = 0; i < n; i++) s += "ACGT"[(i + phase) % 4];
    return s;
}

std::string HandChordGraph::randomBases(int n, unsigned seed) {
    std::string s;
    for (int i = 0; i < n; i++) {
        // Unsigned arithmetic wraps without undefined behaviour; the base comes from bits 16 and
        // 17, as the low bits of such a generator repeat quickly.
        seed = seed * 1103515245u + 12345u;
        s += "ACGT"[(seed >> 16) & 3];
    }
    return s;
}

Chord* HandChordGraph::chord(const std::string& c) { return g.addChord(c); }

int HandChordGraph::read(const std::vector<Piece>& pieces) {
    int total = 0;
    for (const Piece& p : pieces) total += p.n;
    const int id = g.addRead(total);
    // Read positions are 1-based: a forward piece of 10 passes 1 and 11, and a reverse piece of 5
    // after it passes 15 and 10.
    int pos = 1;
    for (const Piece& p : pieces) {
        stringbuffer text;
        p.chord->getColChars(text, p.from, p.n);
        // A reverse stretch covers read positions pos..pos+n-1 from the chord's 3' side.
        const bool ok = p.reverse ? g.matrix->addSeqToChord(p.chord, p.from, p.n, id, pos + p.n - 1, pos - 1, text)
                                  : g.matrix->addSeqToChord(p.chord, p.from, p.n, id, pos, pos + p.n, text);
        EXPECT_TRUE(ok) << "read " << id << " piece at chord " << p.chord->getId();
        pos += p.n;
    }
    return id;
}

int HandChordGraph::reads(int copies, const std::vector<Piece>& pieces) {
    // Stays -1 when copies is zero.
    int first = -1;
    for (int i = 0; i < copies; i++) {
        const int id = read(pieces);
        if (first < 0) first = id;
    }
    return first;
}

std::vector<Chord*> HandChordGraph::liveChords(ChordMatrix& matrix) {
    std::vector<Chord*> v;
    // Ids for which the matrix returns null are skipped.
    for (int id = 0; id < matrix.getNumChords(); id++)
        if (Chord* c = matrix.getChord(id)) v.push_back(c);
    return v;
}

std::string HandChordGraph::cols(const Chord* c) {
    stringbuffer t;
    c->getColChars(t, 0, c->getLength());
    return t.c_str();
}

void HandChordGraph::holdByOtherJob(int chordId, int holder) {
    ChordCache* cache = g.matrix->getChordCache();
    cache->lockPages[chordId / ChordCache::pageSize][chordId % ChordCache::pageSize].store(holder);
}
