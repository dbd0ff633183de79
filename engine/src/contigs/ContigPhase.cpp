/*
 * Sets up the working objects of the contig phase, releases its chain nodes, and defines the sort
 * orders used on its lists. The constructor takes the sequence cache from the chord matrix and
 * sizes the per-read words to it, so later lookups can index by read id.
 */
#include "contigs/ContigPhase.h"


#include "chords/ChordMatrix.h"
#include "consensus/Alignment.h"
#include "consensus/Threshold.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "util/Failure.h"
#include "util/FileWrite.h"
#include "util/Logger.h"

ContigPhase::ContigPhase(Context* ctx, ChordMatrix* matrix, PairwiseStats* stats)
    : context(ctx), chordMatrix(matrix), seqCache(matrix->getSeqCache()), scaffoldList(nullptr),
      threshold(nullptr), alignment(nullptr), pairwiseStats(stats), scafLog(new Logger()) {
    scaffoldList = new ScaffoldList();
    threshold = new Threshold();
    alignment = new Alignment();
    scaffoldList->seqInfo.assign(size_t(seqCache->getNumSequences()), ScaffoldList::ScafSeqInfo());
    if (!context->npsFlag) {
        const std::string path = context->typeDir + "/scaffolding.log";
        if (!scafLog->add(path, 0, "w")) FileWrite::failOpen(path, ("Error:  Cannot open file:  " + path + "\n").c_str(), errno);
    }
}

ContigPhase::~ContigPhase() {
    for (chain_node* head : chainsFrom) {
        while (head != nullptr) {
            // The link is read before the node is freed; afterwards it would be gone.
            chain_node* next = head->nextFrom;
            safeFree(head);
            head = next;
        }
    }
    // Unused nodes hang on a separate list linked through nextTo, so the walk above over nextFrom
    // does not reach them.
    while (freeChainNodes != nullptr) {
        chain_node* next = freeChainNodes->nextTo;
        safeFree(freeChainNodes);
        freeChainNodes = next;
    }
    delete alignment;
    delete scafLog;
}

// A library set in the read's first word wins over the cache; INTNULL there means none was set.
int ContigPhase::getLibraryId(int readId) const {
    const int lib = scaffoldList->seqInfo.at(size_t(readId)).w[0];
    return lib != INTNULL ? lib : seqCache->getLibraryId(readId);
}

bool sortByRefStats(RefStats a, RefStats b) {
    return a.numUnique != b.numUnique ? a.numUnique > b.numUnique : a.refIdx < b.refIdx;
}

// Brings the halves of a pair together, with the half whose own id is the pair id first.
bool pairHalfSortFn(const PAIR_HALF& a, const PAIR_HALF& b) {
    if (a.pairId != b.pairId) return a.pairId < b.pairId;
    return a.seqId == a.pairId && b.seqId != b.pairId;
}

bool scafIdxSortFn(std::pair<int, int> a, std::pair<int, int> b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
}

bool chainLenSortFn(ChainStruct a, ChainStruct b) { return a.chainLength > b.chainLength; }

bool scafLenSortFn(std::pair<int, int> a, std::pair<int, int> b) { return a.second > b.second; }
