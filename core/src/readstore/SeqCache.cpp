/*
 * Answers questions about reads and references by id and hands out decoded Sequence objects
 * through a cache. An id indexes scmList for its metadata and theCache for its node; getSequence
 * decodes on demand and keeps recently used nodes in a ring headed by lruHead. In list mode the
 * ring is unused: a caller resets the list, adds ids and decodes them together with
 * readOutputSeqList, after which getSequence just looks them up. Nodes given up in either mode go
 * to freeNodes for reuse. With keepAll set, the cache limit does not apply and resetting a list
 * does nothing.
 */
#include "readstore/SeqCache.h"

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "annotation/AnnotatedRegion.h"
#include "project/Context.h"
#include "readstore/PairedEndInfo.h"
#include "readstore/SeqTrim.h"
#include "reads/SeqFile.h"
#include "reads/SeqUtil.h"
#include "reads/Sequence.h"
#include "annotation/SequenceAnnotator.h"
#include "util/FileWrite.h"
#include "util/stringbuffer.h"

SeqCache::SeqCache(Context* ctx, bool keepAllReads) : context(ctx), keepAll(keepAllReads) {
    minReadLength = context->minimumReadLength;
    CompressedDNASet::initCompressedDNASet();
    // newCacheNode reads -1 as no limit.
    cacheLimit = keepAll ? -1 : DEFAULT_CACHE_LIMIT;
    pairInfo = new PairedEndInfo();
    seqTrim = new SeqTrim(context);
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
    delete seqTrim;
    delete pairInfo;
    for (SeqFile* f : sfmList) delete f;
    // A node is either in freeNodes or in a slot of theCache, never in both, so the two loops
    // delete each node and its Sequence once.
    for (CACHE_STRUCT* node : freeNodes) {
        delete node->seq;
        delete node;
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
    if (sioFile) fclose(sioFile);
    delete packedBases;
}

// ---------------------------------------------------------------------------------------------
// Counts.

uint64_t SeqCache::getNumBases() const {
    // Files that hold paired reads are left out of this sum, as they are in getNumFullReads.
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
    // The sum runs over the first numRefSeqs entries, so references must hold the lowest ids.
    for (int i = 0; i < numRefSeqs && i < int(scmList.size()); ++i) n += uint64_t(int64_t(scmList[size_t(i)].length));
    return n;
}

// ---------------------------------------------------------------------------------------------
// Per-read metadata.

void SeqCache::setSeqComplete(int seqId) {
    SeqCacheMetadata& e = entry(seqId);
    // A read already complete returns before any flag is written. The result of setFlags is then
    // tested for the bit having been clear beforehand, so that setting the same read again does
    // not raise numCompleteSeqs twice.
    if (e.hasFlag(SeqCacheMetadata::COMPLETE)) return;
    if ((e.setFlags(SeqCacheMetadata::COMPLETE) & SeqCacheMetadata::COMPLETE) == 0)
        __atomic_fetch_add(&numCompleteSeqs, 1, __ATOMIC_RELAXED);
}

void SeqCache::clearSeqComplete(int seqId) {
    SeqCacheMetadata& e = entry(seqId);
    // The mirror of setSeqComplete: the counter drops only if the bit was set, so clearing a read
    // that is not complete leaves the count alone.
    if ((e.clearFlags(SeqCacheMetadata::COMPLETE) & SeqCacheMetadata::COMPLETE) != 0)
        __atomic_fetch_sub(&numCompleteSeqs, 1, __ATOMIC_RELAXED);
}

void SeqCache::setSeqRepeat(int seqId, bool on) {
    if (on) entry(seqId).setFlags(SeqCacheMetadata::REPEAT);
    else entry(seqId).clearFlags(SeqCacheMetadata::REPEAT);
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
    // Unpaired reads give INTNULL, which callers have to test for. A recorded mate can have any id
    // and is asked of pairInfo; without a record the two halves are neighbours, so left half 10
    // gives 11 and right half 11 gives 10.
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
    // A library set for the whole file wins over the one pairInfo holds for the single read.
    if (file->libraryId != INTNULL) return file->libraryId;
    return pairInfo->getLibraryId(seqId);
}

PairedEndLogLibrary& SeqCache::logLibrary(int seqId) {
    SAFE_ASSERT(isPairedRead(seqId));
    const int libId = getLibraryId(seqId);
    SAFE_ASSERT(libId >= 0 && libId < (int)pairInfo->logLibraries.size());
    return pairInfo->logLibraries[size_t(libId)];
}

void SeqCache::getPairTemplate(int seqId, stringbuffer& out) const {
    out.clear();
    const char* accno = getAccno(seqId);
    const size_t n = accno != nullptr ? strlen(accno) : 0;
    // Both halves of a split read must give the same template. _getAccno names the right half
    // after the left one's id, so SID7_left and SID7_right both become SID7. An SFF accession
    // without either suffix leaves out empty.
    if (getSeqFile(seqId)->fileType == InputFile::SFF_FILE) {
        if (n >= 5 && strcmp(accno + n - 5, "_left") == 0) out.assign(accno, accno + n - 5);
        else if (n >= 6 && strcmp(accno + n - 6, "_right") == 0) out.assign(accno, accno + n - 6);
        return;
    }
    if (pairInfo->getPairTemplate(seqId, out)) return;
    if (n == 0) return;
    // Used when pairInfo has no template for the read: r8/1 and r8/2 both give r8, while any other
    // ending is kept whole.
    const bool slashDigit = n >= 2 && accno[n - 2] == '/' && (accno[n - 1] == '1' || accno[n - 1] == '2');
    out.assign(accno, accno + (slashDigit ? n - 2 : n));
}

int SeqCache::getMinTruePairLogThresh(int seqId) {
    PairedEndLogLibrary& lib = logLibrary(seqId);
    // Distances added since the last calculation have cleared the calculated flag, so the first
    // query after them pays for a new sort and estimate. Despite the method's name the value
    // returned is a distance in bases, since calculateAll has already exponentiated it.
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
        // A limit set by the user counts whether or not the library is reliable; an estimated one
        // counts only if it is. With no such library the result is 0.
        if (lib.userSet) maxThresh = std::max(maxThresh, lib.userMaxDist);
        else if (lib.isReliable()) maxThresh = std::max(maxThresh, lib.maxDist);
    }
    return maxThresh;
}

void SeqCache::addPairDistance(int seqId, int distance) {
    SAFE_ASSERT(isPairedRead(seqId));
    pairInfo->addPairDistance(seqId, getLibraryId(seqId), distance);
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
    // Positions are 1-based and inclusive, and an end past the read is cut back to it: start 3 and
    // end 6 copy 4 bases from offset 2. An empty range, or a start below 1, leaves out untouched,
    // so a caller that reuses the buffer still sees its old content.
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
    // The cast keeps a char with its high bit set from becoming a negative table index.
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
    // ref is a reference to the table's slot, so the object created below is stored in refSeqs by
    // the assignment itself. A second call for the same id reuses that object and replaces its
    // bases.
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
    // The region type is the same for every gene and follows from the reference mode; any mode
    // other than cDNA or genome leaves it as OTHER_REGION.
    for (const auto& g : refGeneNames) annotator->setGeneName(g.first, getSeqLength(g.first), type, g.second);
}

// ---------------------------------------------------------------------------------------------
// Accessions.

const char* SeqCache::getAccno(int seqId) const {
    // Ids beyond the accession pool get a name built from the id. Renaming applies to references
    // alone and is looked up under the original name; the pointer returned then belongs to
    // renameMap.
    const char* accno = seqId < accnos.size() ? accnos.get(seqId) : _getAccno(seqId);
    if (accno && entry(seqId).hasFlag(SeqCacheMetadata::REF_SEQ) && !renameMap.empty()) {
        const auto it = renameMap.find(accno);
        if (it != renameMap.end()) return it->second.newName.c_str();
    }
    return accno;
}

const char* SeqCache::_getAccno(int seqId) const {
    // One static buffer serves all built names, so a returned pointer shows the newest name built:
    // copy it before asking for another. The longest name for a non-negative int,
    // SID2147483647_right, takes 19 characters and fits.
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

void SeqCache::printSequentialIdList() {
    const std::string path = context->typeDir + "/seqIdList";
    FILE* f = FileWrite::open(path, "w");
    if (!f) return FileWrite::failOpen(path, ("Error:  Cannot write file:  " + path + "\n").c_str(), errno);
    for (size_t i = 0; i < sequentialOutputLists.size(); ++i) {
        // An empty list still prints its heading, so that the iteration number stays equal to the
        // scaffold index.
        fprintf(f, "Iteration %d\n", int(i));
        for (int id : sequentialOutputLists[i]) fprintf(f, "\t%d\n", id);
    }
    FileWrite::close(f, path, ("Error:  Cannot write file:  " + path + "\n").c_str());
}

// ---------------------------------------------------------------------------------------------
// Decoded-read cache.

void SeqCache::unlinkFromRing(CACHE_STRUCT* node) {
    // A null prev is the mark of being outside the ring, since a linked node has a neighbour on
    // both sides and a lone one points to itself. Code that takes a node out or hands it on must
    // therefore null prev, or a later unlink would follow stale neighbours.
    if (!node->prev) return;  // not in the ring
    if (node->next == node) {
        lruHead = nullptr;
    } else {
        node->prev->next = node->next;
        node->next->prev = node->prev;
        // The next node is the most recently used of those that remain.
        if (lruHead == node) lruHead = node->next;
    }
    node->prev = node->next = nullptr;
}

void SeqCache::growSlots(int seqId) {
    // Every id at once: the table then moves only when imports add reads, never while other
    // threads look up slots.
    theCache.resize(std::max(size_t(seqId) + 1, scmList.size()), nullptr);
}

// Puts a node into an empty slot, trying a free node first, then a new one, then the tail of the
// ring. The node is neither decoded nor linked here: getSequence decodes it and touchSequence
// links it. An occupied slot is left as it is.
void SeqCache::newCacheNode(int seqId) {
    if (seqId >= (int)theCache.size()) growSlots(seqId);
    if (theCache[size_t(seqId)]) return;
    CACHE_STRUCT* node = nullptr;
    if (!freeNodes.empty()) {
        node = freeNodes.back();
        freeNodes.pop_back();
        ++numCached;
    } else if (keepAll || cacheLimit == -1 || numCached < cacheLimit || !lruHead || lruHead->prev->pinCount >= 1) {
        // Under the limit, or the least recently used read is pinned: grow rather than search.
        node = makeNode();
        ++numCached;
    } else {
        // lruHead->prev is the tail, the least recently used read. The old id must be taken from
        // the Sequence while it still describes that read, because it is the way back to the slot
        // to empty. One read leaves as another enters, so numCached stays the same.
        node = lruHead->prev;
        unlinkFromRing(node);
        const int oldId = node->seq->getId();
        SAFE_ASSERT(oldId >= 0 && oldId < (int)theCache.size() && theCache[size_t(oldId)] == node);
        theCache[size_t(oldId)] = nullptr;
    }
    node->prev = node->next = nullptr;
    node->pinCount = 0;
    node->listKept = false;
    theCache[size_t(seqId)] = node;
}

void SeqCache::touchSequence(int seqId) {
    if (seqId < 0 || seqId >= (int)theCache.size()) return;
    CACHE_STRUCT* node = theCache[size_t(seqId)];
    // With keepAll or an output list nothing is evicted by age, so no order is kept.
    if (!node || keepAll || useOutputSeqList || node == lruHead) return;
    unlinkFromRing(node);
    if (!lruHead) {
        node->prev = node->next = node;
    } else {
        // The node goes between tail and head, and lruHead->prev must be overwritten last because
        // both lines before it still need the old tail. With order A, B, C, touching C first
        // leaves A, B; then C gets next A and prev B, and the order becomes C, A, B.
        node->next = lruHead;
        node->prev = lruHead->prev;
        lruHead->prev->next = node;
        lruHead->prev = node;
    }
    lruHead = node;
}

// Empties the slot but keeps the node and its Sequence for reuse. Pins are not looked at, so no
// caller may still hold the read's pointer.
void SeqCache::deleteCacheNode(int seqId) {
    if (seqId < 0 || seqId >= (int)theCache.size()) return;
    CACHE_STRUCT* node = theCache[size_t(seqId)];
    if (!node) return;
    unlinkFromRing(node);
    freeNodes.push_back(node);
    theCache[size_t(seqId)] = nullptr;
    --numCached;
}

void SeqCache::decodeRead(Sequence* seq, int seqId, bool bases, bool quals, bool flows, unsigned char* buf,
                          bool bufHasQual, bool writeBackClip) {
    // The null span entry makes _decode look up the read by id instead of by a given offset and
    // size.
    _decode(seq, seqId, getSeqFile(seqId), nullptr, bases, quals, flows, buf, bufHasQual, writeBackClip);
}

void SeqCache::_decode(Sequence* seq, int seqId, SeqFile* file, const SpanEntry* at, bool bases, bool quals,
                       bool flows, unsigned char* buf, bool bufHasQual, bool writeBackClip) {
    SeqCacheMetadata& e = entry(seqId);
    // An SFF decode writes the flow arrays it is asked for whole: they keep their size meanwhile.
    const bool sff = file->fileType == InputFile::SFF_FILE;
    seq->clearKeepingFlows(sff && flows, sff && (flows || bases));
    uint16_t clip = uint16_t(e.clipOffset());
    const uint16_t before = clip;
    const bool left = e.hasFlag(SeqCacheMetadata::PAIR_LEFT), right = e.hasFlag(SeqCacheMetadata::PAIR_RIGHT);
    // A stored clip offset is 1-based, and 0 means that none has been found yet. Trimming is asked
    // for only in that case and never while mapping, so a clip settled earlier is not worked out
    // anew.
    const bool trim = !context->isMapping() && before == 0;
    // The clip setClipPoints gives a stored one ends at its last base; the file's clip is known
    // to the decoder.
    if (clippedListFlows && sff)
        SeqFile::setClippedFlowsOnly(true, e.length <= 2000 && before != 0 ? int(before) + e.length - 1 : 0);
    // A span's text entry has no quality file part.
    if (at != nullptr)
        file->readSequence(seq, at->offset, at->size, 0, 0, e.length, clip, left, right, bases, quals, flows, trim,
                           true, buf, false);
    else
        file->readSequence(seq, seqId, e.length, clip, left, right, bases, quals, flows, trim, true, buf, bufHasQual);
    // This comes before setClipPoints, which reads the entry to decide whether a clip exists.
    // Passing false for writeBackClip withholds this assignment only: setClipPoints can still
    // store a first clip for a read of up to 2000 bases.
    if (writeBackClip && clip != before) e.setClipOffset(clip);
    seq->id = seqId;
    if (bases) setClipPoints(seq, seqId);
    // The clipped list's reader looks up every read's end runs: found while its bases are at hand.
    if (clippedListFlows && sff && bases && flows) seq->getEndNmerBases();
}

// Returns the cached Sequence, decoding it first if it is absent or lacks a requested part. The
// cache keeps ownership: without a pin, a later request may evict the read and reuse its object,
// so whoever needs it longer passes pin and calls releaseSequence afterwards. Asking for no part
// at all gives null, except that keepAll loads every part of a read that is not a reference.
Sequence* SeqCache::getSequence(int seqId, bool bases, bool quals, bool flows, bool pin) {
    SAFE_ASSERT(seqId >= 0 && seqId < (int)scmList.size());
    if (keepAll && !isRefSeq(seqId)) {
        bases = quals = flows = true;
    } else if (!bases && !quals && !flows) {
        return nullptr;
    }

    if (useOutputSeqList && !keepAll) {
        CACHE_STRUCT* node = seqId < (int)theCache.size() ? theCache[size_t(seqId)] : nullptr;
        // Once the list has been read, a hit returns as it stands, without a check for missing
        // parts: the list must have been read with the parts its users need. While the list is
        // being filled, its nodes may still hold earlier reads, so the request goes on to the
        // checks below.
        if (!resettingOutputSeqList && node) {
            SAFE_ASSERT(theCache[seqId]->seq->getId() == seqId);
            if (pin) ++node->pinCount;
            return node->seq;
        }
        ++numMisses;
        // Misses 1 to 9 each print the first message, the tenth prints the second, and later ones
        // are silent.
        if (numMisses < 10)
            warn("        Warning:  Requested sequence is not in the cache. Fetching it from the file system...\n");
        else if (numMisses == 10)
            warn("        Warning:  Input contains many reads which are not in the cache. The file I/O might slow "
                 "down the computation\n");
    }

    if (seqId >= (int)theCache.size()) growSlots(seqId);
    CACHE_STRUCT* node = theCache[size_t(seqId)];
    bool decode = node == nullptr;
    if (node) {
        // A node handed out by the output list holds its previous read until decoded. The
        // read's file is looked at only when a part is absent: a hit is pointer work.
        const Sequence* s = node->seq;
        decode = s->getId() != seqId || (bases && s->length == 0);
        // Missing scores or flows lead to a decode only if the file can supply them. Otherwise a
        // read from a file without qualities would be decoded again at every request that asks for
        // them.
        if (!decode && quals && s->numQualityScores == 0) decode = getSeqFile(seqId)->hasQual();
        if (!decode && flows && (s->flowIndex.empty() || s->flowgram.empty()))
            decode = getSeqFile(seqId)->fileType == InputFile::SFF_FILE;
    }
    if (decode) {
        doFileReadAdvise(seqId, true);
        if (!node) {
            newCacheNode(seqId);
            node = theCache[size_t(seqId)];
            // List mode keeps no ring: the list's reset must still find this node.
            if (useOutputSeqList) outputSeqIds.push_back(seqId);
        }
        decodeRead(node->seq, seqId, bases, quals, flows, nullptr, false, true);
        releaseReadAdvice(seqId);
        ++numFetched;
    }
    SAFE_ASSERT(theCache[seqId]->seq->getId() == seqId);
    // Linking follows the decode, so a newly filled node enters the ring here for the first time.
    // From then on it can be evicted unless it is pinned.
    touchSequence(seqId);
    if (pin) ++node->pinCount;

    Sequence* seq = node->seq;
    // This also runs for a cached reference, so a rename added after the decode shows at the next
    // request that gets this far.
    if (!renameMap.empty() && isRefSeq(seqId)) {
        // The pool's own accession, not the renamed one getAccno gives.
        const char* accno = seqId < accnos.size() ? accnos.get(seqId) : _getAccno(seqId);
        const auto it = accno ? renameMap.find(accno) : renameMap.end();
        if (it != renameMap.end()) {
            seq->accno.clear();
            seq->accno.append(it->second.newName.c_str());
            if (seq->annot) seq->annot->description = it->second.description;
        }
    }
    return seq;
}

void SeqCache::releaseSequence(int seqId) {
    // With keepAll no read is evicted, so pins need no balancing. Otherwise each release must
    // match one pinned request; a missing node or a count already at zero is a fatal error.
    if (keepAll) return;
    CACHE_STRUCT* node = seqId >= 0 && seqId < (int)theCache.size() ? theCache[size_t(seqId)] : nullptr;
    if (!node) return fatal("Error:  SeqCache::releaseSequence - read %d is not in the cache.\n", seqId);
    if (node->pinCount < 1)
        return fatal("Error:  SeqCache::releaseSequence - read %d is released more often than pinned.\n", seqId);
    --node->pinCount;
}

void SeqCache::releaseSequences(const std::vector<int>& seqIds) {
    for (int id : seqIds) releaseSequence(id);
}

void SeqCache::getSequences(std::map<int, Sequence*>& seqs) {
    // The pin is needed within this very loop: fetching a later id could otherwise evict an
    // earlier one whose pointer is already in the map. The caller gives the pins back with
    // releaseSequence or releaseSequences. Flows are not requested.
    for (auto& kv : seqs) kv.second = getSequence(kv.first, true, true, false, true);
}

void SeqCache::setClipPoints(Sequence* seq, int seqId) {
    SeqCacheMetadata& e = entry(seqId);
    if (e.length > 2000) return;  // long reads keep the clip their reader gave them
    // The first decode of a read settles its clip. The Sequence counts from 0 and the entry from
    // 1, so offset 4 with length 50 is stored as 5 and 50; a later decode turns that back into
    // bases 5 to 54.
    if (e.clipOffset() == 0) {
        e.setClipOffset(seq->clipOffset + 1);
        e.length = seq->length;
        return;
    }
    int start = e.clipOffset(), end = start + e.length - 1;
    const int raw = seq->bases.seqlen;
    // A stored range that does not fit the raw bases shrinks to the first base: with 40 raw bases,
    // 5 to 54 becomes 1 to 1.
    if (end < 1 || end < start || start > raw || end > raw) start = end = 1;
    seq->setClipPoints(start, end);
}

// Sets a new clip in all the places that hold one: the entry, the decoded copy if it is cached,
// and the packed bases if there are any. left and right are 1-based and inclusive, so 5 and 54
// give length 50. bases and scores must start at the read's first raw base, since copying begins
// left - 1 values in.
void SeqCache::resetTrimmedSeq(int seqId, const char* bases, const unsigned char* scores, int left, int right) {
    SeqCacheMetadata& e = entry(seqId);
    e.setClipOffset(left);
    e.length = right - left + 1;
    if (seqId < (int)theCache.size() && theCache[size_t(seqId)]) theCache[size_t(seqId)]->seq->setClipPoints(left, right);
    if (hasSeqBases(seqId)) packedReads.setSequence(seqId, right - left + 1, bases + left - 1, scores + left - 1);
}

void SeqCache::getUntrimmedSequence(int seqId, stringbuffer& out) {
    out.clear();
    // The read is fetched without a pin, so seq may be used only until the next request to the
    // cache.
    const Sequence* seq = getSequence(seqId, true, true, true, false);
    seq->bases.getSequence(out, 0, seq->bases.seqlen);
    // out holds all raw bases at this point, including those outside the clip. The cut that
    // doPrimerTrimming returns shortens it; a cut at or past the end leaves it whole.
    const int cut = seqTrim->doPrimerTrimming(out.c_str(), seq->clipOffset + 1, out.getLen());
    if (cut < out.getLen()) out.erase(cut, out.getLen());
}

void SeqCache::resetSeqClipToRaw(int seqId) {
    Sequence* seq = getSequence(seqId, true, true, true, false);
    const int offset = seq->clipOffset, length = seq->length;
    // The clip grows by 40 bases at its end, and only if that many raw bases follow it. With 200
    // raw bases, offset 10 and length 150, exactly 40 remain and the clip becomes 11 to 200; with
    // 199 raw bases nothing changes.
    if (seq->bases.seqlen - offset - length < 40) return;
    // Entry and decoded copy must grow together, or the next decode would bring back the shorter
    // clip from the entry.
    entry(seqId).length += 40;
    seq->setClipPoints(offset + 1, offset + length + 40);
}

void SeqCache::doFileReadAdvise(int seqId, bool on) { sfmList[size_t(getSeqFileIdx(seqId))]->doFileReadAdvise(seqId, on); }

bool SeqCache::holdsWholePage(uint64_t offset, uint64_t size, uint64_t pageSize) {
    if (pageSize == 0) return size > 0;
    // The offset is rounded up to a page start, and that page must end within the range. For pages
    // of 4096, offset 5000 rounds up to 8192 and the page ends at 12288: a size of 8000 reaches
    // 13000 and holds it, a size of 7000 reaches 12000 and does not.
    return size > 0 && (offset + pageSize - 1) / pageSize * pageSize + pageSize <= offset + size;
}

void SeqCache::releaseReadAdvice(int seqId) { releaseReadAdvice(seqId, getSeqFile(seqId)); }

void SeqCache::releaseReadAdvice(int seqId, SeqFile* f) {
    // sysconf returns -1 on failure, which becomes 0 here; holdsWholePage then accepts any range
    // that is not empty.
    static const uint64_t page = uint64_t(std::max(0L, sysconf(_SC_PAGESIZE)));
    // A range shorter than a page holds none: its offset is not looked up.
    const uint64_t size = f->getFileByteSize(seqId), qualSize = f->getQualByteSize(seqId);
    // The file and quality ranges are tested separately, and one whole page in either is enough.
    // Reads that merely share pages with their neighbours make no call.
    if ((size >= page && holdsWholePage(f->getFileByteOffset(seqId), size, page)) ||
        (qualSize >= page && holdsWholePage(f->getQualByteOffset(seqId), qualSize, page)))
        f->doFileReadAdvise(seqId, false);
}

void SeqCache::adviseFillFromDisk(const std::set<int>& seqIds) {
    for (int id : seqIds) doFileReadAdvise(id, true);
}

void SeqCache::setFileReadMode(bool on) {
    for (SeqFile* f : sfmList) f->setFileReadMode(on);
}

// ---------------------------------------------------------------------------------------------
// Output read lists.

void SeqCache::resetOutputSeqList(bool use) {
    if (keepAll) return;
    // Passing true starts a new list: ids may be added until readOutputSeqList clears
    // resettingOutputSeqList. Passing false returns to the ring. Either way the nodes go back to
    // freeNodes first, so pointers from the earlier mode must no longer be used.
    releaseListNodes(false);
    useOutputSeqList = resettingOutputSeqList = use;
}

// Like resetOutputSeqList(true), but the given reads stay decoded. They also stay listed, so
// adding them again changes nothing, and readOutputSeqList skips them if it is asked for the same
// parts. Ids that are out of range or not cached are ignored.
void SeqCache::resetOutputSeqListKeeping(const int* ids, size_t n) {
    if (keepAll) return;
    // Only a list that was read holds decoded reads.
    if (useOutputSeqList && !resettingOutputSeqList) {
        for (size_t k = 0; k < n; k++) {
            const int id = ids[k];
            if (id < 0 || size_t(id) >= theCache.size()) continue;
            CACHE_STRUCT* node = theCache[size_t(id)];
            // The slot alone proves nothing, as a node that was never decoded still carries
            // another read's id.
            if (node && node->seq->getId() == id) node->listKept = true;
        }
    }
    releaseListNodes(true);
    useOutputSeqList = resettingOutputSeqList = true;
}

void SeqCache::releaseListNodes(bool keepMarked) {
    // Every occupied slot is in the ring or was given by the list since the last reset; a kept
    // read is a listed one, never in the ring.
    while (lruHead) {
        CACHE_STRUCT* node = lruHead;
        unlinkFromRing(node);
        node->listKept = false;
        theCache[size_t(node->seq->getId())] = nullptr;
        freeNodes.push_back(node);
    }
    // outputSeqIds is compacted in place: kept never passes the reading position, so no id is
    // overwritten before it is read. With ids 3, 7 and 9 and only 7 marked, the list becomes just
    // 7 and numCached becomes 1.
    size_t kept = 0;
    for (const int id : outputSeqIds) {
        CACHE_STRUCT* node = theCache[size_t(id)];
        // The slot may have been emptied already by releaseOutputSeq, which leaves the id in the
        // list.
        if (!node) continue;
        if (keepMarked && node->listKept) {
            // Pins do not outlive a reset, even for a read that is kept.
            node->pinCount = 0;
            outputSeqIds[kept++] = id;
            continue;
        }
        theCache[size_t(id)] = nullptr;
        node->prev = nullptr;
        node->listKept = false;
        freeNodes.push_back(node);
    }
    outputSeqIds.resize(kept);
    numCached = int(kept);
}

void SeqCache::addToOutputSeqList(int seqId) {
    if (keepAll) return;
    // Ids may be added only between a reset and the read of the list. Adding one twice does no
    // harm, because takeListSlot leaves an occupied slot alone.
    SAFE_ASSERT(useOutputSeqList && resettingOutputSeqList);
    SAFE_ASSERT(seqId >= 0 && seqId < (int)scmList.size());
    if (seqId >= (int)theCache.size()) growSlots(seqId);
    takeListSlot(seqId);
}

SeqCache::CACHE_STRUCT* SeqCache::makeNode() {
    CACHE_STRUCT* node = new CACHE_STRUCT();
    node->seq = new Sequence();
    ++numNodes;
    // freeNodes always has room for every node ever made, so giving one back never allocates.
    // Making the fifth node with room for four reserves ten.
    if (freeNodes.capacity() < numNodes) freeNodes.reserve(2 * numNodes);
    return node;
}

void SeqCache::takeListSlot(int seqId) {
    if (theCache[size_t(seqId)]) return;
    CACHE_STRUCT* node;
    if (const size_t n = freeNodes.size()) {
        node = freeNodes[n - 1];
        freeNodes.pop_back();
        // After the pop the last index is n - 2, so index n - 9 is reached eight calls later; the
        // test on n keeps it from going below zero.
        if (n > 8) __builtin_prefetch(freeNodes[n - 9], 1);  // a node taken a few calls on
    } else {
        node = makeNode();
    }
    node->prev = node->next = nullptr;
    node->pinCount = 0;
    node->listKept = false;
    theCache[size_t(seqId)] = node;
    ++numCached;
    outputSeqIds.push_back(seqId);
}

void SeqCache::readOutputSeqList(bool bases, bool quals, bool flows, bool fromFiles, bool clippedFlowsOnly) {
    if (keepAll) return;
    // Id order is file order within each read file.
    std::sort(outputSeqIds.begin(), outputSeqIds.end());
    // Reads kept from the last list hold its parts: asked for others, they are decoded again.
    const int parts = listPartsOf(bases, quals, flows, fromFiles, clippedFlowsOnly);
    // Clearing the mark is enough to have a kept read decoded again, as the decode loops skip a
    // node only while it is marked.
    if (parts != listParts)
        for (int id : outputSeqIds)
            if (CACHE_STRUCT* node = theCache[size_t(id)]) node->listKept = false;
    listParts = parts;
    if (fromFiles) {
        SAFE_ASSERT(useOutputSeqList && resettingOutputSeqList);
        setFileReadMode(true);
        // The list in decode order: each SFF decode asks for an entry ahead.
        SeqFile::setDecodeOrder(outputSeqIds.data(), outputSeqIds.size());
        clippedListFlows = clippedFlowsOnly;
        decodeListedReads(0, bases, quals, flows);
        // These switches are shared by all decodes, so they must be reset here: otherwise a later
        // getSequence would still be limited to clipped flows.
        clippedListFlows = false;
        SeqFile::setClippedFlowsOnly(false);
        // The decode order was handed over as a pointer into outputSeqIds, so it is withdrawn
        // before the list can change again.
        SeqFile::setDecodeOrder(nullptr, 0);
    } else {
        if (!packedBases) packedBases = new stringbuffer(1000);
        for (int id : outputSeqIds) {
            CACHE_STRUCT* node = theCache[size_t(id)];
            if (!node) continue;
            if (node->listKept) {
                // The mark serves for one reading of the list; the next reset has to set it again.
                node->listKept = false;
                continue;
            }
            Sequence* seq = node->seq;
            seq->clear();
            const char* accno = getAccno(id);
            // The name is copied at once, since getAccno may have returned the buffer that the
            // next built name overwrites.
            if (accno) seq->accno.append(accno);
            if (isRefSeq(id)) continue;  // a reference gets its name only
            SAFE_ASSERT(hasSeqBases(id));
            const int len = entry(id).length;
            packedBases->clear();
            packedReads.getSequence(id, *packedBases, 0, len);
            if (packedScores.size() < size_t(len)) packedScores.resize(size_t(len));
            packedReads.getScores(id, packedScores.data(), 0, len);
            seq->setSequence(len, packedBases->c_str());
            seq->setQualityScores(len, packedScores.data());
            // Packed reads hold the clipped bases alone, as resetTrimmedSeq stores them, so the
            // clip covers the whole read from 1. A read of length 0 gets the range 1 to 1.
            seq->setClipPoints(1, std::max(len, 1));
            seq->id = id;
        }
    }
    // From here on getSequence hands out the listed nodes as they are.
    resettingOutputSeqList = false;
}

// Decodes the listed reads from index first onward, either singly or as spans of neighbouring
// entries fetched by one read call. Every node must already be in its slot, and the ids should
// ascend, because a span ends at the first entry that lies before the previous one's end.
void SeqCache::decodeListedReads(size_t first, bool bases, bool quals, bool flows) {
    const size_t n = outputSeqIds.size();
    // Slots, entries, offsets and reads lie anywhere in memory: each step ahead asks for what the
    // step after it reads, so that decoding a read waits on none of them.
    auto prefetch = [&](size_t k) {
        if (k + 16 < n) {
            const size_t id = size_t(outputSeqIds[k + 16]);
            prefetchLine(&theCache[id]);
            prefetchLine(&scmList[id]);
        }
        if (k + 8 < n) {
            const int id = outputSeqIds[k + 8];
            prefetchLine(theCache[size_t(id)]);
            const size_t fileIdx = size_t(scmList[size_t(id)].fileIdx());
            if (fileIdx < sfmList.size()) {
                const SeqFile* f = sfmList[fileIdx];
                // An id below the file's first one turns into a huge index, which the two size
                // tests below reject.
                const size_t i = size_t(id - f->firstSeqId);
                if (i < f->fileOffsets32.size()) prefetchLine(&f->fileOffsets32[i]);
                if (i < f->fileSizes.size()) prefetchLine(&f->fileSizes[i]);
            }
        }
        if (k + 4 < n)
            if (const CACHE_STRUCT* q = theCache[size_t(outputSeqIds[k + 4])]) {
                prefetchLines(q->seq, q->seq + 1);
            }
        if (k + 2 < n)
            if (const CACHE_STRUCT* q = theCache[size_t(outputSeqIds[k + 2])]) {
                prefetchLine(q->seq->accno.c_str());
                // The buffers the decode writes, as far as the node's last read filled them:
                // their stores need not wait on their lines.
                const Sequence* s = q->seq;
                const char* words = reinterpret_cast<const char*>(s->bases.words);
                // Five bases are counted as one two-byte word, matching the capacity sum in
                // sizeListedNode: 1000 bases cover 400 bytes.
                prefetchLines(words, words + size_t(std::max(0, s->bases.seqlen)) / 5 * 2);
                prefetchLines(s->quals, s->quals + std::max(0, s->numQualityScores));
                prefetchLines(s->flowIndex.data(), s->flowIndex.data() + s->flowIndex.size());
                prefetchLines(s->flowgram.data(), s->flowgram.data() + s->flowgram.size());
            }
    };
    static const uint64_t page = uint64_t(std::max(0L, sysconf(_SC_PAGESIZE)));
    for (size_t i = first; i < n;) {
        prefetch(i);
        const int id = outputSeqIds[i];
        CACHE_STRUCT* node = theCache[size_t(id)];
        if (!node || node->listKept) {
            if (node) node->listKept = false;  // decoded for the last list
            i++;
            continue;
        }
        const bool ref = isRefSeq(id);
        SeqFile* file = getSeqFile(id);
        const size_t last = ref ? i : spanEnd(i, bases, file);
        if (spanEntries.empty()) {
            // A read's decode reads its entry's bytes at once, which brings in every page a
            // will-need advice would; a reference decodes no part and keeps its advice.
            if (ref) doFileReadAdvise(id, true);
            sizeListedNode(node->seq);
            _decode(node->seq, id, file, nullptr, bases && !ref, quals && !ref, flows && !ref, nullptr, false, true);
            noteListedSizes(node->seq);
            releaseReadAdvice(id, file);
            i++;
            continue;
        }
        // Text entries in one file: one positional read for all (no will-need advice, as
        // above), each decoded from it.
        const uint64_t from = spanEntries.front().offset;
        // Entries at 1000 with 300 bytes and at 1310 with 290 make one read of 600 bytes, gap
        // included; the second entry then starts at byte 310 of the buffer.
        const uint64_t to = spanEntries.back().offset + spanEntries.back().size;
        // Sized once for the longest span, so that no later decode grows it.
        if (spanBuf.size() < to - from) spanBuf.resize(size_t(std::max<uint64_t>(to - from, kSpanLimit)));
        FILE* fp = file->getFileFP();  // null only while the process is exiting: each decodes alone
        const bool whole =
            fp != nullptr && pread(fileno(fp), spanBuf.data(), size_t(to - from), off_t(from)) == ssize_t(to - from);
        // A short or failed read leaves whole false, and each entry is then fetched from the file
        // by its own decodeRead, so the span affects speed and not the result.
        for (size_t k = i; k <= last; k++) {
            if (k > i) prefetch(k);
            const int r = outputSeqIds[k];
            const SpanEntry& at = spanEntries[k - i];
            Sequence* seq = theCache[size_t(r)]->seq;
            sizeListedNode(seq);
            if (whole) _decode(seq, r, file, &at, bases, quals, flows, spanBuf.data() + (at.offset - from), false, true);
            else decodeRead(seq, r, bases, quals, flows, nullptr, false, true);
            noteListedSizes(seq);
            // A text entry has no quality file part: the advice of releaseReadAdvice.
            if (holdsWholePage(at.offset, at.size, page)) doFileReadAdvise(r, false);
        }
        // last is inclusive, and for a span it is at least i, so the loop always moves on.
        i = last + 1;
    }
}

void SeqCache::openOutputSeqList() {
    if (keepAll) return;
    // Opens an empty list that is ready for readOutputSeqs. The reset sets both mode flags, so
    // resettingOutputSeqList has to be cleared after it, as readOutputSeqs asserts.
    resetOutputSeqList(true);
    // A slot for every id now: later decoding never moves the table other threads read.
    if (theCache.size() < scmList.size()) theCache.resize(scmList.size(), nullptr);
    setFileReadMode(true);
    resettingOutputSeqList = false;
}

void SeqCache::readOutputSeqs(const int* seqIds, size_t n) {
    if (keepAll || n == 0) return;
    SAFE_ASSERT(useOutputSeqList && !resettingOutputSeqList);
    // Only the reads added by this call are decoded; those before this index belong to earlier
    // calls. The ids must be strictly ascending, and one that already has a slot is neither listed
    // nor decoded again.
    const size_t from = outputSeqIds.size();
    for (size_t k = 0; k < n; k++) {
        const int id = seqIds[k];
        SAFE_ASSERT(id >= 0 && id < (int)theCache.size() && (k == 0 || seqIds[k - 1] < id));
        if (k + 8 < n) prefetchSlot(seqIds[k + 8]);
        takeListSlot(id);
    }
    decodeListedReads(from, true, true, true);
}

void SeqCache::noteListedSizes(const Sequence* seq) {
    // These marks only rise. sizeListedNode uses them to give a node room for the largest read met
    // so far, not just for its own.
    maxListBases = std::max(maxListBases, seq->bases.seqlen);
    maxListQuals = std::max(maxListQuals, seq->numQualityScores);
    maxListFlowIdx = std::max(maxListFlowIdx, seq->flowIndex.size());
    maxListFlows = std::max(maxListFlows, seq->flowgram.size());
}

namespace {
// Node buffers are sized ahead for reads up to this long; longer ones grow on demand.
constexpr size_t kListSizeCap = 4096;
// Room beyond the longest read met that every sized node holds.
constexpr size_t kListHeadroom = 100;

// What a node short of room for `met` values (and the headroom) grows to: a quarter more, so that
// the longest read creeping up does not grow it again; 0 when it has the room or nothing was met.
size_t listRoom(size_t have, size_t met) {
    if (met == 0) return 0;
    // If 1000 values were met, the need is 1100: a buffer of 900 grows to 1375, one of 1100 stays.
    // Anything met beyond the cap counts as 4096, so 10000 gives a need of 4196 and growth to
    // 5245.
    const size_t need = std::min(met, kListSizeCap) + kListHeadroom;
    return have < need ? need + need / 4 : 0;
}
}  // namespace

void SeqCache::sizeListedNode(Sequence* seq) const {
    // The capacity counts words of five bases each, so it is multiplied to compare bases with
    // bases.
    const size_t bases = listRoom(size_t(seq->bases.capacity) * 5, size_t(maxListBases));
    const size_t quals = listRoom(size_t(seq->qualCapacity), size_t(maxListQuals));
    const size_t flowIdx = listRoom(seq->flowIndex.capacity(), maxListFlowIdx);
    const size_t flows = listRoom(seq->flowgram.capacity(), maxListFlows);
    // A part that has room passes 0, and reserve is called only if at least one part is short.
    if ((bases | quals | flowIdx | flows) != 0) seq->reserve(int(bases), int(quals), flowIdx, flows);
}

void SeqCache::noteListedLength(int length) {
    maxListBases = std::max(maxListBases, length);
    maxListQuals = std::max(maxListQuals, length);
    // The flow index mark is raised along with bases and scores, while the mark for the flow
    // values is left to noteListedSizes. A negative length must become 0 before the cast, or it
    // would turn into a huge size.
    maxListFlowIdx = std::max(maxListFlowIdx, size_t(std::max(0, length)));
}

void SeqCache::reserveListSlots(size_t n) {
    if (keepAll) return;
    if (maxListBases > sizedListBases || maxListQuals > sizedListQuals || maxListFlowIdx > sizedListFlowIdx ||
        maxListFlows > sizedListFlows) {
        // A longer read than at the last call: idle nodes short of room for it grow once.
        for (CACHE_STRUCT* node : freeNodes) sizeListedNode(node->seq);
        // Remembering the marks saves the walk over all free nodes until a longer read turns up.
        // Nodes in use are not in freeNodes; they are sized when they are next decoded.
        sizedListBases = maxListBases;
        sizedListQuals = maxListQuals;
        sizedListFlowIdx = maxListFlowIdx;
        sizedListFlows = maxListFlows;
    }
    // n is compared with all nodes ever made, those in use included, not with the number that are
    // free.
    while (numNodes < n) {
        CACHE_STRUCT* node = makeNode();
        sizeListedNode(node->seq);
        freeNodes.push_back(node);
    }
}

void SeqCache::releaseOutputSeq(int seqId) {
    if (keepAll || seqId < 0 || seqId >= (int)theCache.size()) return;
    CACHE_STRUCT* node = theCache[size_t(seqId)];
    if (!node || node->pinCount > 0) return;  // a pinned read stays until the list's reset
    // The id stays in outputSeqIds, since searching for it would cost time; releaseListNodes
    // passes over the empty slot.
    theCache[size_t(seqId)] = nullptr;
    node->prev = nullptr;
    freeNodes.push_back(node);
    --numCached;
}

// Collects the entries that one read call can fetch, beginning at list index first, and returns
// the index of the last one. spanEntries[k - first] then describes outputSeqIds[k]. If the first
// entry does not qualify, spanEntries stays empty and the caller decodes that read alone.
size_t SeqCache::spanEnd(size_t first, bool bases, const SeqFile* file) {
    spanEntries.clear();
    if (spanEntries.capacity() < kSpanReads) spanEntries.reserve(kSpanReads);
    const int id = outputSeqIds[first];
    // Text entries read from a buffer as from the file: FASTQ, and FASTA bases without a
    // quality file. Entries of other sizes keep their own read (and its checks).
    const bool text = file->fileType == InputFile::FASTQ_FILE ||
                      (file->fileType == InputFile::FASTA_FILE && bases && !file->hasQual());
    if (!text) return first;
    auto fits = [&](uint64_t size) { return size >= 1 && size <= kSpanEntryLimit; };
    const uint64_t from = file->getFileByteOffset(id);
    uint64_t end = from + file->getFileByteSize(id);
    if (!fits(end - from)) return first;
    spanEntries.push_back(SpanEntry{from, end - from});
    const int fileIdx = getSeqFileIdx(id);
    size_t last = first;
    for (size_t k = first + 1; k < outputSeqIds.size() && spanEntries.size() < kSpanReads; k++) {
        const int next = outputSeqIds[k];
        // A span has no holes in the list, so it must stop at a read that is not to be decoded
        // rather than step over it.
        if (theCache[size_t(next)] == nullptr || theCache[size_t(next)]->listKept) break;
        const SeqCacheMetadata& e = entry(next);
        if (e.hasFlag(SeqCacheMetadata::REF_SEQ) || e.fileIdx() != fileIdx) break;
        const uint64_t at = file->getFileByteOffset(next), size = file->getFileByteSize(next);
        // The order test comes first because the offsets are unsigned: with end 1300 and at 1290,
        // at - end would wrap to a huge number. The last test limits the whole stretch from the
        // first entry, gaps included.
        if (at < end || at - end > kSpanGapLimit || !fits(size) || at + size - from > kSpanLimit) break;
        spanEntries.push_back(SpanEntry{at, size});
        end = at + size;
        last = k;
    }
    return last;
}

// Reads entries one after another from the current position, so seqIds must be in the order in
// which the file was written. A FASTA entry is followed directly by its quality part, and a
// reference takes 100 bytes. Each id needs a node in the cache beforehand.
void SeqCache::readSequentialEntries(FILE* f, uint64_t fileSize, const std::vector<int>& seqIds,
                                     bool writeBackClip) {
    if (sioBuf.size() < 100000) sioBuf.assign(100000, 0);
    for (int id : seqIds) {
        SeqFile* file = getSeqFile(id);
        const bool withQual = file->fileType == InputFile::FASTA_FILE && file->hasQual();
        uint64_t size = isRefSeq(id) ? 100 : file->getFileByteSize(id);
        if (withQual) size += file->getQualByteSize(id);
        // A size from the store must fit in what the file still holds before it sizes a buffer.
        const off_t at = ftello(f);
        // Checking the position first keeps the subtraction from wrapping. With 1000 bytes in the
        // file and the position at 900, an entry of 100 passes and one of 101 stops the run.
        if (at < 0 || uint64_t(at) > fileSize || size > fileSize - uint64_t(at))
            return die("Error:  Unable to read from SIO temporary file.\n");
        // At least 100 bytes beyond the entry stay in the buffer.
        if (size + 100 >= sioBuf.size()) sioBuf.assign(size_t(size) + 100000, 0);
        if (size > 0 && fread(sioBuf.data(), 1, size_t(size), f) != size_t(size))
            return die("Error:  Unable to read from SIO temporary file.\n");
        CACHE_STRUCT* node = id < (int)theCache.size() ? theCache[size_t(id)] : nullptr;
        Sequence* seq = node ? node->seq : nullptr;
        SAFE_ASSERT(seq != __null);
        decodeRead(seq, id, true, true, true, sioBuf.data(), withQual, writeBackClip);
        // The used bytes are zeroed again, so that a shorter entry read next is followed by zeros
        // and not by the rest of this one.
        memset(sioBuf.data(), 0, size_t(size));
    }
}

void SeqCache::readOutputSeqListSequential(int listIdx) {
    const std::string& path = context->sequentialReadsPath;
    if (!sioFile) {
        sioFile = fopen(path.c_str(), "r");
        if (!sioFile) return die("Error: could not open %s\n", path.c_str());
        struct stat st;
        // If fstat fails the size is 0, and readSequentialEntries then refuses any entry that has
        // bytes.
        sioFileSize = fstat(fileno(sioFile), &st) == 0 ? uint64_t(st.st_size) : 0;
    } else if (ftello(sioFile) >= off_t(sioFileSize)) {
        // The file stays open between calls and each call goes on where the last one stopped, so
        // the lists must be read in the order they were written. Once the end is reached, the next
        // call starts over from the beginning.
        rewind(sioFile);
    }
    SAFE_ASSERT(listIdx >= 0 && listIdx < (int)sequentialOutputLists.size());
    readSequentialEntries(sioFile, sioFileSize, sequentialOutputLists[size_t(listIdx)], true);
    resettingOutputSeqList = false;
}

void SeqCache::readOutputSeqListSequential(int, const std::string& path, const std::vector<int>& seqIds) {
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return fatal("Error:  Unable to read SIO temporary file:  %s\n", path.c_str());
    struct stat st;
    const uint64_t size = fstat(fileno(f), &st) == 0 ? uint64_t(st.st_size) : 0;
    // This variant opens and closes its own file and leaves sioFile and the list flags alone. It
    // passes false for writeBackClip, so a clip changed by the reader is not copied straight into
    // the shared entry.
    readSequentialEntries(f, size, seqIds, false);
    fclose(f);
}
