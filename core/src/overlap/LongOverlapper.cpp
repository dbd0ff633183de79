/*
 * Finds overlaps between one query and the sequences in a seed table. findOverlaps must come
 * first: it stores the query and its sorted hits, which doExtensions then extends into alignments.
 * doExtensions aligns the query with itself before that, because addToOverlaps checks candidates
 * against the false overlap list held in `self`. At most one alignment per subject survives, the
 * best scoring one.
 */
#include "overlap/LongOverlapper.h"

#include <algorithm>

#include "align/DiffAlign.h"
#include "overlap/LongSeedTable.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "util/Failure.h"
#include "util/Logger.h"

SelfOverlaps::SelfLog LongOverlapper::selflog("selflog.long.txt");

// Ends on the address of the hit (the order the table gave) so that the order is total.
bool sortHitsFn(const LongHit* a, const LongHit* b) {
    if (a->subjId != b->subjId) return a->subjId < b->subjId;
    if (a->diagKey != b->diagKey) return a->diagKey < b->diagKey;
    if (a->queryPos != b->queryPos) return a->queryPos < b->queryPos;
    return a < b;
}

// Without a store there is no context to read, and the identity threshold falls back to 90
// percent.
LongOverlapper::LongOverlapper(LongSeedTable* table, SeqCache* store)
    : seedTable(table), seqCache(store), logger(table->logger) {
    regions.reserve(1000);
    hits.reserve(200);
    alignBuffer.freeList.reserve(200);
    const Context* ctx = store != nullptr ? store->getContext() : nullptr;
    minIdentity = ctx != nullptr ? float(ctx->overlapMinMatchIdentity) : 90.0f;
}

// addHits is handed the array and its capacity, but the array belongs to this object and is
// released here.
LongOverlapper::~LongOverlapper() { delete[] hitArray; }

// The bases are copied but the name is kept as a pointer, so it must stay valid until doExtensions
// has logged it. A null name is logged as empty.
void LongOverlapper::findOverlaps(int qid, const stringbuffer& query, const char* name) {
    queryId = qid;
    queryName = name;
    querySeq.clear();
    querySeq.append(query.c_str());
    if (querySeq.getLen() <= 0) safeAssert("querySeq.size() > 0", __FILE__, __LINE__, __PRETTY_FUNCTION__);
    hits.clear();
    regions.clear();
    seedTable->findHits(querySeq, queryId, regions);
    seedTable->addHits(queryId, regions, hits, hitArray, hitCapacity);
    std::sort(hits.begin(), hits.end(), static_cast<bool (*)(const LongHit*, const LongHit*)>(sortHitsFn));
}

void LongOverlapper::doExtensions(std::vector<DiffAlign*>& overlaps, int from, int to) {
    self.reset();
    selfScratch.clear();
    diffUtil.selfAlign(querySeq, alignBuffer, selfScratch);
    const int L = querySeq.getLen();
    for (DiffAlign* a : selfScratch) {
        a->queryId = a->subjId = queryId;
        // Same weights as in addToOverlaps: 500 identities, 3 gaps and 2 substitutions score 1000
        // - 12 - 16 = 972.
        a->score = 2 * a->ident - 4 * (a->ins + a->del) - 8 * a->sub;
        addToSelfOverlaps(a, L);
    }
    overlaps.clear();
    int fetched = -2;  // hits come grouped by subject: its bases are read once
    for (const LongHit* h : hits) {
        if (h->subjId == queryId) continue;
        if (h->subjId != fetched) {
            if (!seqCache->hasSeqBases(h->subjId))
                safeAssert("hasSeqBases(seqId)", __FILE__, __LINE__, __PRETTY_FUNCTION__);
            seqCache->getSeqBases(h->subjId, subjSeq);
            fetched = h->subjId;
        }
        DiffAlign* a = alignBuffer.newDiffAlign();
        if (!DiffUtil::findAlignDiff(querySeq.c_str(), L, h->queryPos, 0, subjSeq.c_str(), subjSeq.getLen(), h->subjPos,
                                     h->isReverse, seedTable->hashLen, false, true, a, -1, -1, -1.0f, 1000)) {
            _recycle(a);
            continue;
        }
        // With a positive `from`, alignments lying wholly within from..to on the query are
        // dropped; those reaching outside it stay. A `from` of zero turns the filter off.
        if (from > 0 && a->queryStart >= from && a->queryEnd <= to) {
            _recycle(a);
            continue;
        }
        a->queryId = queryId;
        a->subjId = h->subjId;
        a->isTrueOverlap = true;
        addToOverlaps(overlaps, a);
    }
    if (logger != nullptr)
        logger->print(">Query seq %d [%s]  (%d hits, %d overlaps):\n", queryId, queryName != nullptr ? queryName : "",
                      int(hits.size()), int(overlaps.size()));
}

// Takes over the alignment: it ends up in the list or is recycled, so the caller must not use it
// afterwards. An identity equal to the threshold passes, as 180 of 200 does at 90.
void LongOverlapper::addToOverlaps(std::vector<DiffAlign*>& overlaps, DiffAlign* a) {
    const float pct = float(a->ident) * 100.0f / float(a->getAlignLength());
    if (pct < minIdentity) {
        _recycle(a);
        return;
    }
    a->score = 2 * a->ident - 4 * (a->ins + a->del) - 8 * a->sub;
    a->isTrueOverlap = true;
    if (SelfOverlaps::isFalseOverlap(self.falseOverlapList, a->queryStart, a->queryEnd, a->origdiff)) {
        _recycle(a);
        return;
    }
    // Looking at the last entry alone is enough because hits arrive sorted by subject. On equal
    // scores the earlier alignment stays.
    if (!overlaps.empty() && overlaps.back()->subjId == a->subjId) {
        if (overlaps.back()->score < a->score) {
            _recycle(overlaps.back());
            overlaps.back() = a;
        } else {
            _recycle(a);
        }
        return;
    }
    overlaps.push_back(a);
}

void LongOverlapper::addToSelfOverlaps(DiffAlign* a, int) {
    self.addSelfOverlap(a, querySeq.getLen(), logger, selflog, alignBuffer);
}
