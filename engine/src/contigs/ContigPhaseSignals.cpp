#include "contigs/ContigPhase.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "consensus/Alignment.h"
#include "consensus/Threshold.h"
#include "contigs/ScaffoldIter.h"
#include "contigs/ScaffoldIterJob.h"
#include "project/Context.h"
#include "reads/SeqFile.h"
#include "readstore/SeqCache.h"
#include "readstore/SeqCacheMetadata.h"
#include "scaffold/ScaffoldList.h"
#include "util/Logger.h"
#include "util/Prefetch.h"

int64_t ContigPhase::signalProgressStep(int64_t total) {
    if (total <= 10000000) return 10000;
    if (total <= 100000000) return 100000;
    return 1000000;
}

void ContigPhase::newComputeSignals() {
    threshold->reset();
    if (context->qoFlag || context->sqoFlag) {
        threshold->computeDistribution();
        return;
    }
    int64_t total = 0;
    for (Scaffold* s : scaffoldList->scaffolds)
        if (s != nullptr)
            for (const ChordRegion& r : s->regions) total += r.endCol - r.startCol;
    const int64_t step = signalProgressStep(total);
    const bool mapping = context->isMapping();
    const int minDepth = mapping ? 5 : 4;
    Logger* log = context->logger;
    auto progress = [&](const char* fmt, int64_t shown) {
        if (log != nullptr) log->print(fmt, (unsigned long long)shown, (unsigned long long)total);
    };

    std::unique_ptr<ScaffoldIterJob> job(new ScaffoldIterJob());
    std::unique_ptr<ScaffoldIter> iter(new ScaffoldIter(
        chordMatrix, scaffoldList, true, context->useSerialIO ? ScaffoldIter::ReadSequential : ScaffoldIter::ReadRandom));
    int64_t mark = 0, done = 0;
    int prints = 0, sectionNum = 0;
    while (iter->hasMoreReadSections()) {
        const int64_t shown = std::min(mark, total);
        context->checkForVelHalt();
        progress("\r  -> %llu of %llu...Reading flowgrams...", shown);
        iter->nextReadSection();
        progress("\r  -> %llu of %llu...                    ", shown);
        progress("\r  -> %llu of %llu...", shown);
        context->checkForVelHalt();

        while (iter->nextSection(job.get())) {
            job->jobNum = ++sectionNum;
            // Mapping sections outside every extended target contig add no signals: no alignment.
            bool compute = !mapping;
            if (mapping)
                for (const ChordRegion& r : job->regions) compute = compute || r.inContig != 0;
            if (compute) {
                // Context groups are laid out but not called: only the section's signals count,
                // and only rows reaching into the section get read states.
                alignment->set(chordMatrix, job->regions, true, 1, job->sectionStartCol, job->sectionEndCol);
                alignment->computeConsensusSignals(job->sectionStartCol, job->sectionEndCol);
                const int endCol = std::min(job->sectionEndCol, alignment->getNumCols());
                for (int col = 0; col < endCol;) {
                    if (col >= job->sectionStartCol && alignment->getDepth(col) >= minDepth)
                        threshold->addSignal(alignment->getSignal(col));
                    col = std::max(col + 1, alignment->getNextNmerCol(col));
                }
            }
            while (mark < done) {
                progress("\r  -> %llu of %llu...", std::min(mark, total));
                mark += step;
                if (++prints % 21 == 0) context->checkForVelHalt();
            }
            done += job->sectionEndCol - job->sectionStartCol;
        }
    }
    progress("\r  -> %llu of %llu...\n", total);
    threshold->computeDistribution();
}

void ContigPhase::setAsmReadStats() {
    for (int f = 0; f < seqCache->getSeqFileCnt(); f++) {
        SeqFile* sf = seqCache->sfmList[size_t(f)];
        sf->numMappedReads = 0;
        sf->numMappedBases = 0;
        sf->numMappingErrors = 0;
        sf->numRepeatReads = 0;
        sf->numRepeatBases = 0;
    }
    const int n = seqCache->getNumSequences();
    if (seqCache->errorCounts.size() < size_t(n)) seqCache->errorCounts.resize(size_t(n), 0);
    const int numChords = chordMatrix->getNumChords();
    // Per chord, a byte: 0 in no contig (or no chord), 1 in a contig, 2 in a contig placed in a
    // scaffold; a read's nodes then find it without touching the chord's record.
    std::vector<uint8_t> place(size_t(std::max(0, numChords)), 0);
    for (int cid = 0; cid < numChords; cid++) {
        const Chord* c = chordMatrix->getChord(cid);
        if (c == nullptr || c->contigId == INTNULL) continue;
        place[size_t(cid)] = size_t(cid) < chordScaffolds.size() && chordScaffolds[size_t(cid)] != nullptr ? 2 : 1;
    }
    const int listed = int(chordMatrix->seqList.size());
    // Reads' nodes lie anywhere in memory: a read's first node is asked for 16 reads ahead, its
    // second when the first is in, 8 reads ahead.
    auto prefetch = [&](int id) {
        if (id + 16 < listed)
            if (const ChordNodePtr p = chordMatrix->seqList[size_t(id + 16)]; p != nullptr)
                prefetchLine(p.getNode());
        if (id + 8 < listed)
            if (const ChordNodePtr p = chordMatrix->seqList[size_t(id + 8)]; p != nullptr)
                if (const ChordNodePtr q = p->getSeqNext(); q != nullptr) prefetchLine(q.getNode());
    };
    for (int id = 0; id < n; id++) {
        prefetch(id);
        const int len = seqCache->getSeqLength(id);
        if (len < seqCache->shortReadLength && len < seqCache->minReadLength) continue;
        int64_t outside = 0, inContig = 0;
        int diffs = 0;
        bool adjacentRepeat = false, distantRepeat = false;
        const ChordNodePtr first = id < listed ? chordMatrix->getSeqList(id) : ChordNodePtr();
        for (ChordNodePtr cn = first; cn != nullptr; cn = cn->getSeqNext()) {
            const int cid = cn->getChordId();
            const uint8_t at = cid >= 0 && cid < numChords ? place[size_t(cid)] : 0;
            if (at == 0) {
                outside += cn->getSeqLength();
                continue;
            }
            inContig += cn->getSeqLength();
            diffs += cn->getNumDiffs();
            if (at == 1) continue;
            for (ChordNodePtr later = cn->getSeqNext(); later != nullptr; later = later->getSeqNext()) {
                if (later->getChordId() != cid) continue;
                if (later == cn->getSeqNext()) adjacentRepeat = true;
                else distantRepeat = true;
            }
        }
        const bool hasNodes = first != nullptr;
        bool count;
        if (seqCache->isRepeatSeq(id)) {
            count = hasNodes;
        } else if (seqCache->isOutlierSeq(id) || seqCache->scmList[size_t(id)].hasFlag(0x80)) {
            count = false;
        } else if (outside > 29 || adjacentRepeat || (distantRepeat && inContig < outside)) {
            seqCache->setSeqRepeat(id, true);
            count = true;
        } else {
            count = inContig != 0 || outside != 0;
        }
        if (!count) continue;
        SeqFile* sf = seqCache->getSeqFile(id);
        sf->numMappedReads++;
        sf->numMappedBases += uint64_t(inContig);
        sf->numMappingErrors += diffs;
        seqCache->errorCounts[size_t(id)] = uint8_t(diffs & 0xff);
    }
}
