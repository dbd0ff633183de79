// The output writers on a real mapping run: simulated flowgram reads aligned to a random
// reference, the contig phase's scaffolds, then the section walk; the files are checked with
// samtools.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AlignProject.h"
#include "ProgramRun.h"
#include "SectionWalk.h"
#include "TempDir.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "contigs/ContigPhase.h"
#include "output/OutputContig.h"
#include "phases/AlignPhase.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "stats/PairwiseStats.h"

namespace {

const char kSamtools[] = "/usr/bin/samtools";

/// A mapping run through the contig phase, ready for the output phase.
struct MappedRun {
    AlignProject project;
    std::unique_ptr<AlignProject::Run> run;
    std::unique_ptr<PairwiseStats> stats;
    ScaffoldList* list = nullptr;
    Threshold* threshold = nullptr;

    MappedRun(uint64_t seed, int genomeLength, int numReads)
        : project(true, seed, genomeLength, numReads, AlignProject::readOptions(250)) {
        run = project.open(2);
        stats.reset(new PairwiseStats(run->store));
        stats->resetReadFileList();
        const std::string metrics = project.fx.temp().file("metrics");
        run->ctx->metricsFile = fopen(metrics.c_str(), "w");
        {
            AlignPhase phase(run->ctx.get(), run->matrix, stats.get(), false);
            EXPECT_TRUE(phase.alignReads(false, false));
        }
        ContigPhase contigs(run->ctx.get(), run->matrix, stats.get());
        contigs.buildQuickMapScaffolds();
        contigs.newComputeSignals();
        list = contigs.scaffoldList;
        threshold = contigs.threshold;
        fclose(run->ctx->metricsFile);
        run->ctx->metricsFile = nullptr;
    }
    ~MappedRun() {
        delete list;
        delete threshold;
    }
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

}  // namespace

TEST(OutputWalk, MappingBamAndDepthAgreeWithSamtools) {
    if (access(kSamtools, X_OK) != 0) GTEST_SKIP() << "samtools is not installed";
    MappedRun m(21, 30000, 1200);
    Context* ctx = m.run->ctx.get();
    ctx->bamFlag = true;
    ctx->alignInfoMode = Context::ALIGN_INFO_TRUE;
    OutputPhase phase(ctx, m.run->matrix, m.list, m.threshold, m.stats.get());
    phase.initRefOffsets();
    phase.openDepthFile();
    phase.openBamFile();
    int records = 0, fullSections = 0, caseErrors = 0, upper = 0, lower = 0;
    const int sections = SectionWalk::run(phase, true, [&](ScaffoldIterJob& job) {
        if (job.alignment == nullptr || job.alignEndCol <= job.alignStartCol) return;
        fullSections += job.fullAlignment;
        phase.outputDepthSection(job.sectionInContig, job.contigEnds, !job.fullAlignment, phase.curContig,
                                 job.alignment, job.alignStartCol, job.alignEndCol, 0, job.gcContent);
        records += SectionWalk::writeBamPieces(phase, job);
        // The contig text: case by consensus quality, gap columns skipped. (The quick mapping
        // scaffolds mark no contigs: the whole reference is collected as one.)
        const size_t before = phase.curContig->open ? phase.curContig->consensus.size() : 0;
        phase.outputContigSection(true, false, 0, 1, job.alignment, job.alignStartCol, job.alignEndCol);
        if (!phase.curContig->open) return;
        const Alignment* a = job.alignment;
        for (int c = job.alignStartCol, k = int(before); c < job.alignEndCol; c++) {
            if (a->getConsensus(c) == '-') continue;
            const char b = phase.curContig->consensus[size_t(k++)];
            if ((a->getScore(c) >= 40) != bool(isupper(static_cast<unsigned char>(b))) && caseErrors++ < 3)
                ADD_FAILURE() << "column " << c << " score " << a->getScore(c) << " base " << b;
            (a->getScore(c) >= 40 ? upper : lower)++;
        }
    });
    EXPECT_EQ(caseErrors, 0);
    EXPECT_GT(upper, 1000);
    EXPECT_GT(lower, 0);
    phase.closeDepthFile();
    phase.closeBamFile();
    phase.commitResultFiles();
    EXPECT_GT(sections, 20);
    EXPECT_GT(fullSections, 20);
    ASSERT_GT(records, 1000);

    const std::string bam = ctx->bamPath;
    EXPECT_EQ(runProgram(kSamtools, {"quickcheck", bam}).status, 0);
    const ChildResult index = runProgram(kSamtools, {"index", bam});
    EXPECT_EQ(index.status, 0) << index.err;  // refused unless coordinate-sorted
    const ChildResult count = runProgram(kSamtools, {"view", "-c", bam});
    EXPECT_EQ(count.out, std::to_string(records) + "\n");

    // Align Depth of every reference position against samtools depth (duplicates kept).
    std::map<int, int> depth;
    int rows = 0, headers = 0;
    for (const std::string& l : lines(readFileBytes(ctx->alignmentInfoPath))) {
        if (l.empty() || l[0] == 'P') continue;
        if (l[0] == '>') {
            headers++;
            continue;
        }
        int pos = 0, q = 0, u = 0, align = 0;
        char ref = 0, cons = 0;
        ASSERT_EQ(sscanf(l.c_str(), "%d\t%c\t%c\t%d\t%d\t%d", &pos, &ref, &cons, &q, &u, &align), 6) << l;
        rows++;
        if (ref != '-') depth[pos] = align;
    }
    EXPECT_GT(rows, 20000);
    EXPECT_GE(headers, 1);
    const ChildResult sd = runProgram(kSamtools, {"depth", "-a", "-J", "-g", "0x400", bam});
    ASSERT_EQ(sd.status, 0) << sd.err;
    int compared = 0, differ = 0;
    for (const std::string& l : lines(sd.out)) {
        char name[256];
        int pos = 0, d = 0;
        if (sscanf(l.c_str(), "%255s\t%d\t%d", name, &pos, &d) != 3) continue;
        auto it = depth.find(pos);
        if (it == depth.end()) continue;
        compared++;
        if (it->second != d && differ++ < 5) ADD_FAILURE() << "position " << pos << ": table " << it->second << ", samtools " << d;
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(compared, 20000);
    // Histogram: every column of the walk counted once.
    int64_t cols = 0;
    for (int64_t h : phase.depthHistogram) cols += h;
    EXPECT_GE(cols, int64_t(depth.size()));
}

// Without the table the walk gathers the same statistics and writes no file.
TEST(OutputWalk, DepthStatisticsWithoutTheTable) {
    MappedRun m(22, 12000, 500);
    Context* ctx = m.run->ctx.get();
    ctx->bamFlag = false;
    struct Figures {
        std::vector<int64_t> histogram;
        int under, over, hcUnder, hcOver;
    };
    auto walk = [&](int mode) {
        ctx->alignInfoMode = mode;
        OutputPhase phase(ctx, m.run->matrix, m.list, m.threshold, m.stats.get());
        phase.openDepthFile();
        SectionWalk::run(phase, true, [&](ScaffoldIterJob& job) {
            if (job.alignment == nullptr || job.alignEndCol <= job.alignStartCol) return;
            phase.outputDepthSection(job.sectionInContig, job.contigEnds, !job.fullAlignment, phase.curContig,
                                     job.alignment, job.alignStartCol, job.alignEndCol, 0, job.gcContent);
        });
        phase.closeDepthFile();
        phase.commitResultFiles();
        return Figures{phase.depthHistogram, phase.alignedUndercalls, phase.alignedOvercalls,
                       phase.alignedHCUndercalls, phase.alignedHCOvercalls};
    };
    const Figures with = walk(Context::ALIGN_INFO_TRUE);
    ASSERT_EQ(access(ctx->alignmentInfoPath.c_str(), F_OK), 0);
    ASSERT_EQ(unlink(ctx->alignmentInfoPath.c_str()), 0);
    const Figures without = walk(Context::ALIGN_INFO_FALSE);
    EXPECT_NE(access(ctx->alignmentInfoPath.c_str(), F_OK), 0);
    EXPECT_EQ(with.histogram, without.histogram);
    EXPECT_EQ(with.under, without.under);
    EXPECT_EQ(with.over, without.over);
    EXPECT_EQ(with.hcUnder, without.hcUnder);
    EXPECT_EQ(with.hcOver, without.hcOver);
    int64_t cols = 0;
    for (int64_t h : with.histogram) cols += h;
    EXPECT_GT(cols, 12000);
}
