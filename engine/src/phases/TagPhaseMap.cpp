/*
 * Runs the mapping of tags from start to end. mapTags counts the eligible reads, _mapTags stores
 * and indexes their bases, has them searched for, adds the hits to the chords and reports
 * statistics, and the pair counts come last. The number k ties it together: it is a tag's place in
 * tagInfos, its key in tagSeqs and its id in the index, so the three must be filled in step.
 */
#include "phases/TagPhase.h"

#include <algorithm>
#include <cstring>

#include "chords/ChordMatrix.h"
#include "overlap/TagOverlapper.h"
#include "project/Context.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"
#include "stats/PairwiseStats.h"
#include "util/Logger.h"
#include "util/Util.h"

// The range is half open: a read of exactly shortReadLength bases is not a tag. Both loops over
// the reads use this test, so the count matches the reads collected.
bool TagPhase::_isTag(int seqId) const {
    const int len = seqCache->getSeqLength(seqId);
    return len >= seqCache->minReadLength && len < seqCache->shortReadLength && !seqCache->isSeqComplete(seqId);
}

void TagPhase::mapTags() {
    const int numSeqs = seqCache->getNumSequences();
    if (seqCache->useShortReads) {
        // The tags: reads in the short-read range not yet complete.
        int64_t tagCount = 0;
        int maxTagLength = 0;
        for (int id = 0; id < numSeqs; id++) {
            if (!_isTag(id)) continue;
            tagCount++;
            maxTagLength = std::max(maxTagLength, seqCache->getSeqLength(id));
        }
        if (tagCount > 0) _mapTags(tagCount, maxTagLength);
    }
    // Runs even when no tag was mapped, and after the mapping so that new placements are included.
    countPairStatus();
}

void TagPhase::_mapTags(int64_t tagCount, int maxTagLength) {
    Logger* log = context->logger;
    auto say = [log](const char* text) {
        if (log != nullptr) log->print("%s", text);
    };
    say(context->phasebFlag ? "Setting up tags overlapping detection...\n"
                            : "Setting up short read alignment detection...\n");
    millisleep(100);

    TagOverlapper* index = new TagOverlapper(context->largeGenome);
    tagInfos.reserve(size_t(tagCount));
    int64_t step = 100000, count = 0;
    stringbuffer bases(128);
    const int numSeqs = seqCache->getNumSequences();
    for (int id = 0; id < numSeqs; id++) {
        if (!_isTag(id)) continue;
        // Drops a repeat mark from before; addTagsToChords sets it again where this search finds
        // one.
        seqCache->scmList[size_t(id)].clearFlags(SeqCacheMetadata::REPEAT);
        if (seqCache->hasSeqBases(id)) {
            seqCache->getSeqBases(id, bases);
        } else {
            Sequence* seq = seqCache->getSequence(id, true, false, false, false);
            bases.clear();
            seq->getSubstring(bases, 1, seq->getLength());
            // Once a read has to be fetched as a Sequence, progress is printed every 10000 tags
            // instead of every 100000.
            if (step > 10000) step = 10000;
        }
        const int k = int(tagInfos.size());
        tagSeqs.put(k, bases.c_str(), bases.getLen());
        tagInfos.push_back(SeqInfo{id, 0, 0, false, nullptr});
        index->addSeeds(k, bases);
        count++;
        if (count % step == 0 && log != nullptr)
            log->print("\r  -> %lld of %lld...", (long long)count, (long long)tagCount);
    }
    if (log != nullptr) log->print("\r  -> %lld of %lld...\n", (long long)tagCount, (long long)tagCount);
    index->buildTree();
    // Pruning has to wait for the built tree, and is left out when mapping to a reference.
    if (!matrix->isMapping() && context->largeGenome) index->pruneTree();

    if (context->phasebFlag)
        say("Mapping tags to consensi...\n");
    else
        say(matrix->isMapping() ? "Mapping short reads to reference...\n" : "Mapping short reads to consensi...\n");
    millisleep(100);
    doPairedMapping(index, maxTagLength, log);

    say(context->phasebFlag ? "Adding mapped tags to alignments...\n" : "Adding mapped short reads to alignments...\n");
    addTagsToChords(log);
    stateChanged = true;

    for (size_t k = 0; k < tagInfos.size(); k++) {
        const SeqInfo& info = tagInfos[k];
        // Every tag is marked, placed or not, so _isTag turns it down from now on.
        seqCache->setSeqComplete(info.seqId);
        int aligned = 0;
        // Sums the bases over all nodes the read has in the matrix, since a junction tag can have
        // two; a tag without a chain keeps 0.
        if (info.mn != nullptr)
            for (ChordNodePtr n = matrix->getSeqList(info.seqId); !n.isNull(); n = n->getSeqNext())
                aligned += n->getSeqLength();
        const int textLen = int(strlen(tagSeqs.get(int(k))));
        stats->addShortReadToStats(info.seqId, textLen, aligned, info.numident,
                                   seqCache->isRepeatSeq(info.seqId));
    }
    // The chains hang on the chords' lists by now and are freed there, so the mn pointers in
    // tagInfos must not be followed after this.
    removeTags();
    delete index;
}
