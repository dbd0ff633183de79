/*
 * Names reads by position, imports them through a FASTA file, then has the matrix catch up with
 * the store.
 */
#include "StoredReads.h"

#include <utility>

#include "ChordGraphSetup.h"
#include "SeqCacheSetup.h"
#include "chords/ChordMatrix.h"
#include "readstore/SeqCache.h"

int addStoredReads(ChordGraphSetup& g, const std::vector<std::string>& reads) {
    std::vector<std::pair<std::string, std::string>> named;
    for (size_t i = 0; i < reads.size(); i++) named.emplace_back("r" + std::to_string(i), reads[i]);
    // The sequence count varies the file name: reads0.fa, then reads3.fa after three reads.
    const int first = addTestReads(*g.store, g.dir.path() + "/reads" + std::to_string(g.store->getNumSequences()) + ".fa", named);
    g.matrix->constructorPart2();
    return first;
}
