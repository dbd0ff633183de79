#pragma once
// Header only: it drives the engine's output phase, so it is compiled into the engine's tests
// (which link the engine library), not into the test support library.
#include <algorithm>
#include <memory>
#include <string>

#include "consensus/Alignment.h"
#include "contigs/ScaffoldIter.h"
#include "contigs/ScaffoldIterJob.h"
#include "output/BamProxy.h"
#include "output/OutputPhase.h"
#include "output/OutputRead.h"
#include "util/stringbuffer.h"

/// The output phase's section loop as the tests need it: a ScaffoldIter over the phase's
/// scaffold list, the alignment set-up of every job (what a worker does), then the writers,
/// called by fn(job) on this thread, strictly in section order.
struct SectionWalk {
    /// Walks every section; returns how many there were.
    template <class F>
    static int run(OutputPhase& phase, bool loadReads, F&& fn) {
        ScaffoldIter it(phase.chordMatrix, phase.scaffoldList, loadReads, ScaffoldIter::ReadRandom);
        std::unique_ptr<ScaffoldIterJob> job(new ScaffoldIterJob());
        int n = 0;
        while (it.hasMoreReadSections()) {
            it.nextReadSection();
            while (it.nextSection(job.get())) {
                job->jobNum = ++n;
                phase.setupAlignmentObject(job.get());
                fn(*job);
            }
        }
        return n;
    }

    /// Writes one BAM record per read row and section: the row's piece within the section's
    /// own columns (context excluded), so that the pieces of a read never overlap and the
    /// records' depth is the alignment's. Mapping: against the reference row, at reference
    /// positions. De novo: against the consensus, at contig positions counted from
    /// contigOffset (the contig's bases before this section). Returns the records written.
    static int writeBamPieces(OutputPhase& phase, const ScaffoldIterJob& job, bool mapping = true,
                              int contigNum = 0, int contigOffset = 0) {
        const Alignment* a = job.alignment;
        if (phase.bamProxy == nullptr || a == nullptr || !job.fullAlignment) return 0;
        phase.bamProxy->assignRefId(mapping ? a->getRefSeqId() : contigNum, false);
        auto refChar = [&](int c) { return mapping ? a->getReference(c) : a->getConsensus(c); };
        OutputRead r;
        int n = 0;
        for (int row = mapping ? 1 : 0; row < a->getNumRows(); row++) {
            const int b = std::max(job.alignStartCol, a->getPaddedStartPos(row));
            const int e = std::min(job.alignEndCol, a->getPaddedEndPos(row));  // exclusive
            if (b < 0 || e <= b) continue;
            r.clear();
            r.seqId = a->getRowSeqId(row);
            int first = -1, last = -1;
            for (int c = b; c < e; c++) {
                const char ch = a->getChar(row, c);
                r.alignedSeq.push_back(ch == '-' ? '*' : ch);
                const char rc = refChar(c);
                r.refText.push_back(rc == '-' ? '*' : rc);
                if (ch != '-') {
                    if (first < 0) first = a->getSeqPos(row, c, 0);
                    last = a->getSeqPos(row, c, 0);
                }
            }
            if (first < 0) continue;
            r.alignStart = first;
            r.alignEnd = last;
            r.complemented = a->getSeqStart(row) > a->getSeqEnd(row);
            int pos;
            if (mapping) {
                pos = a->getReferencePos(b);
            } else {
                pos = contigOffset + 1;
                for (int c = job.alignStartCol; c < b; c++) pos += a->getConsensus(c) != '-';
            }
            phase.bamProxy->assignRefCol(r.seqId, 0);
            phase.bamProxy->assignRefPos(r.seqId, pos);
            phase.writeBamEntry(&r);
            n++;
        }
        return n;
    }
};
