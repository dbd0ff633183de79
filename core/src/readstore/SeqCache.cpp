#include "readstore/SeqCache.h"

#include <algorithm>
#include <cstdio>

#include "annotation/AnnotatedRegion.h"
#include "project/Context.h"
#include "readstore/PairedEndInfo.h"
#include "reads/SeqFile.h"
#include "reads/SeqUtil.h"
#include "reads/Sequence.h"
#include "annotation/SequenceAnnotator.h"
#include "util/stringbuffer.h"

SeqCache::SeqCache(Context* ctx, bool keepAllReads) : context(ctx), keepAll(keepAllReads) {
    minReadLength = context->minimumReadLength;
    CompressedDNASet::initCompressedDNASet();
    cacheLimit = keepAll ? -1 : DEFAULT_CACHE_LIMIT;
    pairInfo = new PairedEndInfo();
    importBufSize = IMPORT_BUFFER_SIZE;
    importBases = static_cast<char*>(safeMalloc(size_t(importBufSize)));
    importQuals = static_cast<unsigned char*>(safeMalloc(size_t(importBufSize)));
    importFlows = static_cast<int*>(safeMalloc(sizeof(int) * size_t(importBufSize)));
    importFlowIdx = static_cast<int*>(safeMalloc(sizeof(int) * size_t(importBufSize)));
    // Each switch set means that kind of debug output is off.
    debugOutput = !(context->npFlag && context->npaFlag && context->npvFlag && context->npdFlag &&
                    context->npsFlag && context->npoFlag);
}

SeqCache::~SeqCache() {
    delete pairInfo;
    for (SeqFile* f : sfmList) delete f;
    for (CACHE_STRUCT* node = freeList; node;) {
        CACHE_STRUCT* next = node->next;
        delete node->seq;
        delete node;
        node = next;
    }
    for (CACHE_STRUCT* node : theCache)
        if (node) {
            delete node->seq;
            delete node;
        }
    for (CompressedSimpleDNA* r : refSeqs) delete r;
    safeFree(importBases);
    safeFree(importQuals);
    safeFree(importFlows);
    safeFree(importFlowIdx);
    for (auto* masks : refMaskLists) delete masks;
}

// ---------------------------------------------------------------------------------------------
// Counts.

uint64_t SeqCache::getNumBases() const {
    uint64_t n = 0;
    for (const SeqFile* f : sfmList)
        if (f->numPairedReads == 0) n += f->numBases;
    return n;
}

int SeqCache::getNumFullReads() const {
    int n = 0;
    for (const SeqFile* f : sfmList)
        if (f->numPairedReads == 0) n += f->numReads;
    return n;
}

int SeqCache::getNumPairs() const {
    int n = 0;
    for (const SeqFile* f : sfmList) n += f->numPairedReads;
    return n;
}

int SeqCache::getMaxSeqLength() const {
    int n = 0;
    for (const SeqFile* f : sfmList) n = std::max(n, f->maxReadLength);
    return n;
}

uint64_t SeqCache::getNumRefSeqBases() const {
    uint64_t n = 0;
    for (int i = 0; i < numRefSeqs && i < int(scmList.size()); ++i) n += uint64_t(int64_t(scmList[size_t(i)].length));
    return n;
}

// ---------------------------------------------------------------------------------------------
// Per-read metadata.

void SeqCache::setSeqComplete(int seqId) {
    SeqCacheMetadata& e = entry(seqId);
    if (e.hasFlag(SeqCacheMetadata::COMPLETE)) return;
    e.setFlags(SeqCacheMetadata::COMPLETE);
    ++numCompleteSeqs;
}

int SeqCache::getSeqFileIdx(int seqId) const {
    SAFE_ASSERT(seqId < (int)scmList.size());
    const int fileIdx = entry(seqId).fileIdx();
    SAFE_ASSERT(fileIdx < (int)sfmList.size());
    return fileIdx;
}

// ---------------------------------------------------------------------------------------------
// Pairs and libraries.

int SeqCache::getPairOtherId(int seqId) const {
    const SeqCacheMetadata& e = entry(seqId);
    if (!e.hasFlag(SeqCacheMetadata::PAIR_LEFT | SeqCacheMetadata::PAIR_RIGHT)) return INTNULL;
    if (e.hasFlag(SeqCacheMetadata::MATE_RECORDED)) return pairInfo->getPairOtherId(seqId);
    // Halves of a split read: left first.
    return e.hasFlag(SeqCacheMetadata::PAIR_LEFT) ? seqId + 1 : seqId - 1;
}

int SeqCache::getLibraryId(int seqId) const {
    SAFE_ASSERT(isPairedRead(seqId));
    const SeqCacheMetadata& e = entry(seqId);
    const SeqFile* file = getSeqFile(seqId);
    if (e.hasFlag(SeqCacheMetadata::PAIR_RIGHT) && !e.hasFlag(SeqCacheMetadata::PAIR_LEFT) &&
        file->fileType != InputFile::SFF_FILE) {
        // A reverse mate takes its forward mate's library. That mate has the left mark, so
        // this recursion ends; it also covers mates whose files carry no library.
        const int otherId = getPairOtherId(seqId);
        SAFE_ASSERT(otherId != INTNULL);
        const int otherLibId = getLibraryId(otherId);
        SAFE_ASSERT(otherLibId != INTNULL);
        return otherLibId;
    }
    if (file->libraryId != INTNULL) return file->libraryId;
    return pairInfo->getLibraryId(seqId);
}

PairedEndLogLibrary& SeqCache::logLibrary(int seqId) {
    SAFE_ASSERT(isPairedRead(seqId));
    const int libId = getLibraryId(seqId);
    SAFE_ASSERT(libId >= 0 && libId < (int)pairInfo->logLibraries.size());
    return pairInfo->logLibraries[size_t(libId)];
}

int SeqCache::getMinTruePairLogThresh(int seqId) {
    PairedEndLogLibrary& lib = logLibrary(seqId);
    if (!lib.calculated) lib.calculateAll();
    return lib.minTruePairDist;
}

int SeqCache::getMaxTruePairLogThresh(int seqId) {
    PairedEndLogLibrary& lib = logLibrary(seqId);
    if (!lib.calculated) lib.calculateAll();
    return lib.maxTruePairDist;
}

int SeqCache::getMaxPairThreshold() const {
    int maxThresh = 0;
    for (const PairedEndInfo::PairedEndLibrary& lib : pairInfo->libraries) {
        if (lib.userSet) {
            maxThresh = std::max(maxThresh, lib.userMaxDist);
            continue;
        }
        const int t = std::max(15, std::min(lib.numPairs / 10, 1000));
        if (lib.numPairsUsed > t) maxThresh = std::max(maxThresh, lib.maxDist);
    }
    return maxThresh;
}

void SeqCache::addLogPairDistance(int seqId, int distance) { logLibrary(seqId).addPairDistance(distance); }

// ---------------------------------------------------------------------------------------------
// Packed bases.

void SeqCache::getSeqBases(int seqId, stringbuffer& out) const {
    SAFE_ASSERT(hasSeqBases(seqId));
    out.clear();
    packedReads.getSequence(seqId, out, 0, packedReads.length(seqId));
}

void SeqCache::getSeqBasesSubstring(int seqId, stringbuffer& out, int start, int end) const {
    SAFE_ASSERT(hasSeqBases(seqId));
    const int last = std::min(end, packedReads.length(seqId));
    if (start >= 1 && last >= start) packedReads.getSequence(seqId, out, start - 1, last - start + 1);
}

void SeqCache::getRefBasesSubstring(int seqId, stringbuffer& out, int start, int end) const {
    SAFE_ASSERT(hasRefBases(seqId));
    const CompressedSimpleDNA* ref = refSeqs[size_t(seqId)];
    const int last = std::min(end, ref->seqlen);
    if (start >= 1 && last >= start) ref->getSequence(out, start - 1, last - start + 1);
}

void SeqCache::getRefBases(int seqId, stringbuffer& out) const {
    SAFE_ASSERT(hasRefBases(seqId));
    out.clear();
    const CompressedSimpleDNA* ref = refSeqs[size_t(seqId)];
    ref->getSequence(out, 0, ref->seqlen);
}

char SeqCache::getSeqBasesChar(int seqId, int pos, bool complement) const {
    SAFE_ASSERT(hasSeqBases(seqId));
    const char c = packedReads.at(seqId, pos - 1);
    return complement ? SeqUtil::revcomp[(unsigned char)c] : c;
}

int SeqCache::getSeqBasesScore(int seqId, int pos) const {
    SAFE_ASSERT(hasSeqBases(seqId));
    return packedReads.getScore(seqId, pos);
}

void SeqCache::getSeqBasesScores(int seqId, unsigned char* scores) const {
    SAFE_ASSERT(hasSeqBases(seqId));
    packedReads.getScores(seqId, scores, 0, packedReads.length(seqId));
}

void SeqCache::velGenomeBases(int refId, int length, const char* bases, bool compact) {
    while (refId >= int(refSeqs.size())) refSeqs.push_back(nullptr);
    CompressedSimpleDNA*& ref = refSeqs[size_t(refId)];
    if (!ref) ref = new CompressedSimpleDNA();
    ref->setSequence(length, bases, compact);
}

void SeqCache::createGeneAnnotations(SequenceAnnotator* annotator) {
    int type = AnnotatedRegion::OTHER_REGION;
    if (context->referenceMode == Context::REFERENCE_CDNA)
        type = AnnotatedRegion::MRNA_REGION;
    else if (context->referenceMode == Context::REFERENCE_GENOME)
        type = AnnotatedRegion::GENE_REGION;
    for (const auto& g : refGeneNames) annotator->setGeneName(g.first, getSeqLength(g.first), type, g.second);
}

// ---------------------------------------------------------------------------------------------
// Accessions.

const char* SeqCache::getAccno(int seqId) const {
    const char* accno = seqId < accnos.size() ? accnos.get(seqId) : _getAccno(seqId);
    if (accno && entry(seqId).hasFlag(SeqCacheMetadata::REF_SEQ) && !renameMap.empty()) {
        const auto it = renameMap.find(accno);
        if (it != renameMap.end()) return it->second.newName.c_str();
    }
    return accno;
}

const char* SeqCache::_getAccno(int seqId) const {
    static char built[32];
    const SeqCacheMetadata& e = entry(seqId);
    if (e.hasFlag(SeqCacheMetadata::PAIR_LEFT))
        snprintf(built, sizeof built, "SID%d_left", seqId);
    else if (e.hasFlag(SeqCacheMetadata::PAIR_RIGHT))
        snprintf(built, sizeof built, "SID%d_right", seqId - 1);  // named after the left half
    else
        snprintf(built, sizeof built, "SID%d", seqId);
    return built;
}

// ---------------------------------------------------------------------------------------------
// Serial I/O lists.

void SeqCache::addToSequentialOutputList(int scaffoldIdx, int readId) {
    SAFE_ASSERT(scaffoldIdx >= 0);
    // Scaffolds without written reads make no calls: their lists stay empty, so that list s
    // always belongs to scaffold s.
    if (scaffoldIdx >= int(sequentialOutputLists.size())) sequentialOutputLists.resize(size_t(scaffoldIdx) + 1);
    sequentialOutputLists[size_t(scaffoldIdx)].push_back(readId);
}
