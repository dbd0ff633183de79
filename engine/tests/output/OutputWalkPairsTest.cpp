// BAM records of paired reads on a real mapping run over two references: samtools flagstat
// against the read flags and the mates' placements, and each mate position against the mate's
// own records.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "AlignProject.h"
#include "ProgramRun.h"
#include "SectionWalk.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "contigs/ContigPhase.h"
#include "phases/AlignPhase.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "stats/PairwiseStats.h"

namespace {

const char kSamtools[] = "/usr/bin/samtools";

/// "N + 0 <label>" of flagstat's output; -1 when the line is missing.
long flagstatCount(const std::string& out, const std::string& label) {
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
        long n = 0, qcFail = 0;
        char rest[256];
        if (sscanf(l.c_str(), "%ld + %ld %255[^\n]", &n, &qcFail, rest) != 3) continue;
        if (std::string(rest).compare(0, label.size(), label) == 0) return n;
    }
    return -1;
}

}  // namespace

TEST(OutputWalkPairs, FlagstatAndMatePositionsMatchTheReadsAndTheirMates) {
    if (access(kSamtools, X_OK) != 0) GTEST_SKIP() << "samtools is not installed";
    // A third of the reads paired (fragment 3000 +- 300) over a genome cut into two
    // references, so some pairs have their mates on the other one.
    AlignProject project(true, 57, 40000, 0, AlignProject::readOptions(250));
    project.reads = project.sim.reads(1800, 1.0 / 3);
    ASSERT_TRUE(FlowSim::writeSff(project.sffPath, project.reads, project.sim.options()));
    project.pairedEnd = true;
    const std::string& g = project.genome;
    {
        FILE* f = fopen(project.refPath.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fprintf(f, ">chrA\n%s\n>chrB\n%s\n", g.substr(0, 24000).c_str(), g.substr(24000).c_str());
        fclose(f);
    }
    std::unique_ptr<AlignProject::Run> run = project.open(2);
    Context* ctx = run->ctx.get();
    SeqCache* store = run->store;
    ASSERT_EQ(store->getNumRefSeq(), 2);
    ASSERT_GT(store->getNumPairs(), 100);
    PairwiseStats stats(store);
    stats.resetReadFileList();
    ctx->metricsFile = fopen(project.fx.temp().file("metrics").c_str(), "w");
    {
        AlignPhase phase(ctx, run->matrix, &stats, false);
        ASSERT_TRUE(phase.alignReads(false, false));
    }
    ContigPhase contigs(ctx, run->matrix, &stats);
    contigs.buildQuickMapScaffolds();
    contigs.newComputeSignals();
    std::unique_ptr<ScaffoldList> list(contigs.scaffoldList);
    std::unique_ptr<Threshold> threshold(contigs.threshold);
    fclose(ctx->metricsFile);
    ctx->metricsFile = nullptr;
    ctx->bamFlag = true;

    OutputPhase phase(ctx, run->matrix, list.get(), threshold.get(), &stats);
    phase.initRefOffsets();
    phase.openBamFile();
    // Every record the walk writes: its read and reference.
    std::vector<std::pair<int, int>> written;
    SectionWalk::run(phase, true, [&](ScaffoldIterJob& job) {
        if (job.alignment == nullptr || job.alignEndCol <= job.alignStartCol || !job.fullAlignment) return;
        const Alignment* a = job.alignment;
        const int n = SectionWalk::writeBamPieces(phase, job);
        if (n == 0) return;
        // writeBamPieces writes one record per row with bases inside the section.
        for (int row = 1, k = 0; row < a->getNumRows() && k < n; row++) {
            const int b = std::max(job.alignStartCol, a->getPaddedStartPos(row));
            const int e = std::min(job.alignEndCol, a->getPaddedEndPos(row));
            if (b < 0 || e <= b) continue;
            bool bases = false;
            for (int c = b; c < e && !bases; c++) bases = a->getChar(row, c) != '-';
            if (!bases) continue;
            written.emplace_back(a->getRowSeqId(row), a->getRefSeqId());
            k++;
        }
    });
    phase.closeBamFile();
    phase.commitResultFiles();

    // What the flags must say, from the read store and where each mate was placed.
    std::map<int, int> mateRef;  // read id -> reference of its first mapped segment
    std::vector<MappedSegment> segs;
    for (int id = store->getNumRefSeq(); id < store->getNumSequences(); id++) {
        segs.clear();
        if (phase.getSeqMappedSegments(id, segs)) mateRef[id] = segs[0].refIndex;
    }
    long paired = 0, bothMapped = 0, singletons = 0, otherRef = 0, duplicates = 0;
    for (const auto& w : written) {
        duplicates += store->isDuplicateSeq(w.first);
        if (!store->isPairedRead(w.first)) continue;
        paired++;
        auto m = mateRef.find(store->getPairOtherId(w.first));
        if (m == mateRef.end()) {
            singletons++;
            continue;
        }
        bothMapped++;
        otherRef += m->second != w.second;
    }
    ASSERT_GT(paired, 100);
    EXPECT_GT(otherRef, 0);
    EXPECT_GT(bothMapped, otherRef);

    const std::string bam = ctx->bamPath;
    ASSERT_EQ(runProgram(kSamtools, {"quickcheck", bam}).status, 0);
    const ChildResult fs = runProgram(kSamtools, {"flagstat", bam});
    ASSERT_EQ(fs.status, 0) << fs.err;
    EXPECT_EQ(flagstatCount(fs.out, "primary"), long(written.size())) << fs.out;
    EXPECT_EQ(flagstatCount(fs.out, "paired in sequencing"), paired) << fs.out;
    EXPECT_EQ(flagstatCount(fs.out, "with itself and mate mapped"), bothMapped) << fs.out;
    EXPECT_EQ(flagstatCount(fs.out, "singletons"), singletons) << fs.out;
    EXPECT_EQ(flagstatCount(fs.out, "with mate mapped to a different chr"), otherRef) << fs.out;
    EXPECT_EQ(flagstatCount(fs.out, "properly paired"), bothMapped - otherRef) << fs.out;
    EXPECT_EQ(flagstatCount(fs.out, "duplicates"), duplicates) << fs.out;

    // RNEXT/PNEXT name the mate's reference and its lowest position over its records there.
    const ChildResult sam = runProgram(kSamtools, {"view", bam});
    ASSERT_EQ(sam.status, 0) << sam.err;
    struct Rec {
        std::string name, ref, mateRef;
        long pos, matePos;
        int flag;
    };
    std::vector<Rec> recs;
    std::map<std::pair<std::string, std::string>, long> lowest;  // (read, reference) -> POS
    std::istringstream in(sam.out);
    for (std::string l; std::getline(in, l);) {
        char name[256], ref[256], rnext[256];
        Rec r;
        if (sscanf(l.c_str(), "%255s %d %255s %ld %*d %*s %255s %ld", name, &r.flag, ref, &r.pos, rnext, &r.matePos) !=
            6)
            continue;
        r.name = name;
        r.ref = ref;
        r.mateRef = std::string(rnext) == "=" ? r.ref : rnext;
        recs.push_back(r);
        auto key = std::make_pair(r.name, r.ref);
        auto it = lowest.find(key);
        if (it == lowest.end() || r.pos < it->second) lowest[key] = r.pos;
    }
    ASSERT_EQ(recs.size(), written.size());
    // Mates share their template name but for the end marks the import gives each half.
    auto templateOf = [](const std::string& n) {
        const size_t dot = n.find_last_of("._");
        return dot == std::string::npos ? n : n.substr(0, dot);
    };
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> halves;  // (template, ref) -> names
    for (const auto& e : lowest) halves[{templateOf(e.first.first), e.first.second}].push_back(e.first.first);
    int checked = 0, wrong = 0;
    for (const Rec& r : recs) {
        if (!(r.flag & 0x1) || (r.flag & 0x8)) continue;
        const auto h = halves.find({templateOf(r.name), r.mateRef});
        ASSERT_NE(h, halves.end()) << r.name << " mate on " << r.mateRef;
        long want = -1;
        for (const std::string& other : h->second)
            if (other != r.name) want = lowest[{other, r.mateRef}];
        if (want < 0) continue;  // both halves' names collapse to one: nothing to compare
        checked++;
        if (r.matePos != want && wrong++ < 5) ADD_FAILURE() << r.name << ": PNEXT " << r.matePos << ", mate's POS " << want;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(checked, 100);
}
