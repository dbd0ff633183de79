// The built engine takes simulated reads of a random 200 kb genome with planted repeats to the
// contig stop; from the saved state the contig phase builds, flips and marks contigs, cuts them
// into sections, computes the signals, the read statistics and the metrics.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "AlignProject.h"
#include "ProgramRun.h"
#include "ProjectFixture.h"
#include "RepeatProject.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "consensus/Threshold.h"
#include "contigs/ContigPhase.h"
#include "contigs/ScaffoldIter.h"
#include "contigs/ScaffoldIterJob.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "reads/SeqFile.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"

namespace {

using namespace repeatproject;

const std::string kVelmor = std::string(VEL_BIN_DIR) + "/velmor";

ChildResult velmor(const std::vector<std::string>& args) { return runProgram(kVelmor, args, "", {}, 600000); }

}  // namespace

/// The engine's options for the run to the contig stop: 4 threads, and large genome.
class ContigPhaseWholePath : public ::testing::TestWithParam<std::vector<std::string>> {};

// Each vector is the leading part of one run's command line, so a further engine mode needs only
// another vector here. Both runs build their project from the same seed.
INSTANTIATE_TEST_SUITE_P(Runs, ContigPhaseWholePath,
                         ::testing::Values(std::vector<std::string>{"-cpu", "4"},
                                           std::vector<std::string>{"-cpu", "4", "-large"}));

TEST_P(ContigPhaseWholePath, ContigsSectionsSignalsStatsAndMetrics) {
    RepeatProject p(43);
    std::vector<std::string> args = GetParam();
    // GetParam returns a const reference, hence the copy. The project directory goes last, after
    // the options.
    args.insert(args.end(), {"-quiet", p.fx.dir()});
    const ChildResult r = velmor(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The engine ran as a separate process, so everything checked from here on comes from the
    // state it saved to disk.
    std::unique_ptr<AlignProject::Run> run = p.loadState();
    ChordMatrix* m = run->matrix;
    ContigPhase phase(run->ctx.get(), m, nullptr);
    // The test takes ownership of the phase's list and threshold. Both are declared after the
    // phase and so are destroyed before it.
    std::unique_ptr<ScaffoldList> list(phase.scaffoldList);
    std::unique_ptr<Threshold> threshold(phase.threshold);

    phase.asmBuildContigs();
    phase.doFinalFlip();
    phase.markContigs();
    const AlignProject::ChainFigures f = AlignProject::chainCoverage(m, p.genome, 0.999, 100);
    EXPECT_GE(f.coverage, 0.99);
    EXPECT_GE(f.identity, 0.999);
    EXPECT_EQ(f.misjoins, 0);
    int64_t columns = 0;
    for (Scaffold* s : list->scaffolds) {
        ASSERT_NE(s, nullptr);
        for (size_t j = 0; j < s->regions.size(); j++) {
            const ChordRegion& r = s->regions[j];
            EXPECT_EQ(r.flipFlag, 0);  // own placements read forward
            EXPECT_EQ(phase.chordScaffolds[size_t(r.chordId)], s);
            // The mark is the region's index within its scaffold, so a chord placed in two regions
            // would fail at one of them.
            EXPECT_EQ(phase.chordMarks[size_t(r.chordId)], int(j));
            EXPECT_EQ(m->getChord(r.chordId)->contigId, r.contigNum);
            // The end column is exclusive: a region from 10 to 25 adds 15. The total is what the
            // section pass below must reach.
            columns += r.endCol - r.startCol;
        }
    }

    // One pass of sections over every column.
    {
        ScaffoldIter it(m, list.get(), true, ScaffoldIter::ReadRandom);
        ScaffoldIterJob job;
        int64_t cut = 0;
        // The outer loop steps through read sections, the inner one drains the sections of each
        // into the same job. A column skipped or cut twice would shift the sum.
        while (it.hasMoreReadSections()) {
            it.nextReadSection();
            while (it.nextSection(&job)) cut += job.sectionEndCol - job.sectionStartCol;
        }
        EXPECT_EQ(cut, columns);
    }

    phase.newComputeSignals();
    // Fatal, because the next line reads index 1.
    ASSERT_GE(threshold->peaks.size(), 2u);
    EXPECT_NEAR(threshold->peaks[1], 1.0, 0.1);

    phase.setAsmReadStats();
    SeqCache* store = run->store;
    int inContigs = 0;
    for (int id = 0; id < store->getNumSequences(); id++) {
        const ChordNodePtr head = m->getSeqList(id);
        if (head == nullptr || (store->isOutlierSeq(id) && !store->isRepeatSeq(id))) continue;
        // A read is left out only when it is below both limits. With a minimum of 20, a read of 30
        // bases counts; with a minimum of 100, one of 60 still does.
        if (store->getSeqLength(id) < 50 && store->getSeqLength(id) < store->minReadLength) continue;
        inContigs++;
    }
    int counted = 0;
    for (SeqFile* sf : store->sfmList) counted += sf->numMappedReads;
    EXPECT_EQ(counted, inContigs);

    const std::string metricsPath = p.fx.typeFile("metrics.test");
    FILE* fp = fopen(metricsPath.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    run->ctx->metricsFile = fp;
    EXPECT_EQ(phase.writeMetrics(), 0);
    // Cleared before the close so that the context never holds a closed file.
    run->ctx->metricsFile = nullptr;
    fclose(fp);
    const std::string metrics = readFileBytes(metricsPath);
    EXPECT_EQ(metrics.compare(0, 22, "readAlignmentResults\n{"), 0) << metrics;
    // The trailing comma ends the number, so a count of 123 cannot match 1234.
    EXPECT_NE(metrics.find("numAlignedReads     = " + std::to_string(counted) + ","), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("consensusDistribution"), std::string::npos);
}
