#pragma once
// Header only: it drives the engine's output phase, so it is compiled into the engine's tests
// (which link the engine library), not into the test support library.
#include <memory>

#include "contigs/ScaffoldIter.h"
#include "contigs/ScaffoldIterJob.h"
#include "output/OutputPhase.h"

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
};
