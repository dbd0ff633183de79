/*
 * Builds a chord graph for tests from the bottom up: a Context on a temporary directory, a read
 * store on that, and a matrix over the store. Reads and references are entered in both store and
 * matrix, chords in the matrix's cache.
 */
#include "ChordGraphSetup.h"

#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "chords/ChordMatrix.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "SeqCacheSetup.h"
#include "util/IntNull.h"
#include "util/stringbuffer.h"

ChordGraphSetup::ChordGraphSetup(bool assembly) {
    ctx.reset(new Context(dir.path(), assembly ? "assembly" : "mapping", false));
    store = new SeqCache(ctx.get(), false);
    matrix = new ChordMatrix(new ChordCache(), store);
    matrix->constructorPart2();
}

// The body runs before the members are destroyed, so matrix and store go while the Context and its
// directory still exist.
ChordGraphSetup::~ChordGraphSetup() { delete matrix; }

int ChordGraphSetup::addRead(int length, int flags) {
    const int id = store->getNumSequences();
    store->scmList.push_back(SeqCacheMetadata(length, flags, 0, 1));
    store->errorCounts.push_back(0);
    const std::string name = "read" + std::to_string(id);
    store->accnos.put(id, name.data(), int(name.size()));
    // Run again after each read so that seqList gets an entry for the new id.
    matrix->constructorPart2();
    return id;
}

int ChordGraphSetup::addReference(const std::string& bases) {
    const int id = addTestReference(*store, "ref" + std::to_string(store->getNumSequences()), int(bases.size()));
    stringbuffer sb;
    sb.append(bases.c_str());
    matrix->addRefSeq(id, &sb);
    return id;
}

Chord* ChordGraphSetup::addChord(const std::string& cols, const std::vector<int>& spaces) {
    stringbuffer sb(cols.c_str());
    Chord* c = new Chord(INTNULL, int(cols.size()), sb, spaces, !matrix->isMapping());
    matrix->getChordCache()->addChord(c);
    c->recomputeColDepthDiff();
    return c;
}
