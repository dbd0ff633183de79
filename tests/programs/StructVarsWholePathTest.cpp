// Structural variants on a real mapping run: simulated paired flowgram reads of a rearranged
// copy of two chromosomes aligned to the originals, mapping scaffolds, then the output phase's
// pair status and structural-variant writers over every section.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AlignProject.h"
#include "chords/ChordMatrix.h"
#include "consensus/Alignment.h"
#include "consensus/Threshold.h"
#include "contigs/ContigPhase.h"
#include "FlowSim.h"
#include "output/OutputPhase.h"
#include "phases/AlignPhase.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "SectionWalk.h"
#include "stats/PairwiseStats.h"
#include "structvar/SVmgr.h"
#include "TempDir.h"
#include "TextLines.h"

namespace {

const int kChr1 = 200000, kChr2 = 100000;
const int kFragmentSd = 300;

/// A planted event: its report title, its true sides (reference id, 1-based position) and
/// where it lands on another reference (refTo -1: nowhere else).
struct Truth {
    const char* title;
    int ref1, pos1;
    int ref2, pos2;
    int refTo, posTo;
    bool readPairs;  ///< read pairs show it; else only split reads do
};

// 0-based pieces of chr1 and chr2 moved in the copy; the truths are their edges, 1-based.
// Read pairs of 3 kb fragments name three of them. A 1.5 kb tandem copy gives no outward-facing
// pairs; the two junctions of a 2 kb moved segment lie within one pair window of each other on
// both references, so its pairs show a deletion, a fusion and an insertion. Split reads across
// the junctions name those two.
const Truth kEvents[] = {
    {"DELETION", 0, 30000, 0, 32001, -1, 0, true},
    {"INVERSION", 0, 70000, 0, 73000, -1, 0, true},
    {"DUPLICATION, TANDEM", 0, 110001, 0, 111500, -1, 0, false},
    {"INSERTION", 0, 150000, 0, 150001, -1, 0, true},
    {"TRANSLOCATION", 0, 180000, 0, 182001, 1, 50000, false},
};

/// The copy: a 2 kb deletion, a 3 kb inversion, a 1.5 kb tandem duplication, 1.2 kb of new
/// sequence inserted, and 2 kb of chr1 moved into chr2 at 50000.
void rearrange(FlowSim& sim, const std::string& r1, const std::string& r2, std::string& c1, std::string& c2) {
    auto cut = [&](int a, int b) { return r1.substr(size_t(a), size_t(b - a)); };
    c1 = cut(0, 30000) + cut(32000, 70000) + FlowSim::reverseComplement(cut(70000, 73000)) + cut(73000, 111500) +
         cut(110000, 111500) + cut(111500, 150000) + sim.randomSequence(1200) + cut(150000, 180000) +
         cut(182000, kChr1);
    c2 = r2.substr(0, 50000) + cut(180000, 182000) + r2.substr(50000);
}

/// The tab-separated fields of a line; a trailing tab gives a last, empty field.
std::vector<std::string> allFields(const std::string& line) {
    std::vector<std::string> v;
    std::string f;
    std::istringstream in(line);
    while (std::getline(in, f, '\t')) v.push_back(f);
    if (!line.empty() && line.back() == '\t') v.push_back("");
    return v;
}

/// The files of one run.
struct SvRun {
    std::string pairStatus, hcReport, hcMetadata, hcVars, allVars;
    int pairs = 0;
};

/// Reads of the (rearranged, or not) copy at 25x, 400 bases, a third paired with fragments of
/// 3000 +- 300, mapped to the two originals; then the writers over every section.
SvRun runMapping(bool rearranged, uint64_t seed) {
    FlowSimOptions opt;
    opt.meanLength = 400;
    opt.sdLength = 40;
    opt.numFlows = 1200;
    opt.fragmentMean = 3000;
    opt.fragmentSd = kFragmentSd;
    AlignProject p(true, seed, 1000, 0, opt);
    FlowSim sim(seed + 1, opt);
    const std::string r1 = sim.randomSequence(kChr1), r2 = sim.randomSequence(kChr2);
    std::string c1 = r1, c2 = r2;
    if (rearranged) rearrange(sim, r1, r2, c1, c2);
    p.refPath = p.fx.temp().write("genome.fna", ">chr1\n" + r1 + "\n>chr2\n" + r2 + "\n");
    FlowSim reads(seed + 2, opt);
    reads.addReference("chr1", c1);
    reads.addReference("chr2", c2);
    p.reads = reads.reads((kChr1 + kChr2) * 25 / 400, 1.0 / 3);
    if (!FlowSim::writeSff(p.sffPath, p.reads, opt)) abort();
    p.pairedEnd = true;

    std::unique_ptr<AlignProject::Run> run = p.open(4);
    Context* ctx = run->ctx.get();
    PairwiseStats stats(run->store);
    stats.resetReadFileList();
    ctx->metricsFile = fopen(p.fx.temp().file("metrics").c_str(), "w");
    {
        AlignPhase align(ctx, run->matrix, &stats, false);
        EXPECT_TRUE(align.alignReads(false, false));
    }
    fclose(ctx->metricsFile);
    ctx->metricsFile = nullptr;
    ContigPhase contigs(ctx, run->matrix, &stats);
    std::unique_ptr<ScaffoldList> list(contigs.scaffoldList);
    std::unique_ptr<Threshold> thr(contigs.threshold);
    contigs.buildMapScaffolds();

    SvRun out;
    {
        OutputPhase phase(ctx, run->matrix, list.get(), thr.get(), &stats);
        EXPECT_TRUE(phase.svEnabled);
        phase.initRefOffsets();
        phase.pairOutput = run->store->getNumPairs() > 0;
        out.pairs = run->store->getNumPairs();
        // The files as the opening of the structural-variant output leaves them.
        phase.structVarAllFile = phase.results.open(ctx->allStructVarsPath);
        phase.structVarHCFile = phase.results.open(ctx->hcStructVarsPath);
        phase.structVarMetadataFile = phase.results.open(ctx->hcStructVarsMetadataPath);
        phase.outputStructVarHeader(phase.structVarHCFile, true);
        phase.outputStructVarHeader(phase.structVarAllFile, true);
        phase.outputStructVarHeader(phase.structVarMetadataFile, false);
        phase.svMgr->splitPairMgr.makeClusters(nullptr);
        phase.svMgr->splitPairMgr.setEffectiveCoords();
        phase.svMgr->splitPairMgr.buildInfoIndex();
        phase.svMgr->pointMgr.makeClusters();
        phase.openPairFiles();
        std::vector<int> positions;
        SectionWalk::run(phase, true, [&](ScaffoldIterJob& job) {
            Alignment* a = job.alignment;
            if (a == nullptr || job.alignEndCol <= job.alignStartCol) return;
            positions.clear();
            for (int c = 0; c < a->getNumCols(); c++) positions.push_back(a->getReferencePos(c));
            const int refId = a->getRefSeqId();
            phase.outputPairSection(job.sectionInContig, 0, 0, a, job.alignStartCol, job.alignEndCol, refId,
                                    positions);
            phase.outputStructVarsSection(job.sectionInContig, 0, 0, a, job.alignStartCol, job.alignEndCol, refId,
                                          positions);
        });
        phase.closePairFiles();
        phase.closeStructVarsFile();
        phase.commitResultFiles();
    }
    out.pairStatus = readFileBytes(ctx->typeDir + "/JovPairStatus.txt");
    out.hcReport = readFileBytes(ctx->hcStructRearrangementsPath);
    out.hcMetadata = readFileBytes(ctx->hcStructRearrangementsMetadataPath);
    out.hcVars = readFileBytes(ctx->hcStructVarsPath);
    out.allVars = readFileBytes(ctx->allStructVarsPath);
    return out;
}

const char kMetadataHeader[] =
    "Type\tRefId1\tRefPos1\tRegionName1\tSupportingShotgunReads1\tNonSupportingShotgunReads1\tRefId2\tRefPos2\t"
    "RegionName2\tSupportingShotgunReads2\tNonSupportingShotgunReads2\tRefId3\tRefPos3\tRegionName3\t"
    "SupportingShotgunReads3\tNonSupportingShotgunReads3\tLength\tVarIDs";

}  // namespace

// Each planted event is reported once, with its title, its sides within three standard
// deviations of the library from the read pairs; nothing else is high-confidence.
TEST(StructVarsWholePath, MappingFindsEachPlantedEventOnce) {
    const SvRun r = runMapping(true, 35);
    ASSERT_GT(r.pairs, 1000);
    // The pair status file classifies every pair; most are true pairs.
    const std::vector<std::string> status = lines(r.pairStatus);
    ASSERT_GT(status.size(), 1u);
    int truePairs = 0, falsePairs = 0;
    for (size_t i = 1; i < status.size(); i++) {
        const std::vector<std::string> f = allFields(status[i]);
        ASSERT_EQ(f.size(), 11u) << status[i];
        truePairs += f[1] == "TruePair";
        falsePairs += f[1] == "FalsePair";
    }
    EXPECT_GT(truePairs, r.pairs / 2);
    EXPECT_GT(falsePairs, 50);

    const std::vector<std::string> meta = lines(r.hcMetadata);
    ASSERT_GE(meta.size(), 1u);
    EXPECT_EQ(meta[0], kMetadataHeader);
    const int tol = 3 * kFragmentSd;
    std::vector<int> found(sizeof kEvents / sizeof kEvents[0], 0);
    for (size_t i = 1; i < meta.size(); i++) {
        const std::vector<std::string> f = allFields(meta[i]);
        ASSERT_EQ(f.size(), 18u) << meta[i];
        const int ref1 = atoi(f[1].c_str()), pos1 = atoi(f[2].c_str());
        bool near = false;
        for (size_t e = 0; e < found.size(); e++) {
            const Truth& t = kEvents[e];
            if (ref1 == t.refTo && std::abs(pos1 - t.posTo) <= tol) near = true;
            if (ref1 != t.ref1 || pos1 < t.pos1 - tol || pos1 > t.pos2 + tol) continue;
            near = true;
            if (f[0] != t.title) continue;
            found[e]++;
            EXPECT_LE(std::abs(pos1 - t.pos1), tol) << meta[i];
        }
        EXPECT_TRUE(near) << "an event away from every planted one: " << meta[i];
    }
    for (size_t e = 0; e < found.size(); e++) {
        if (!kEvents[e].readPairs) continue;  // the split reads come with the output pipeline
        EXPECT_EQ(found[e], 1) << kEvents[e].title;
        EXPECT_NE(r.hcReport.find(std::string(kEvents[e].title) + "\n"), std::string::npos) << kEvents[e].title;
    }
}

// Reads of the unmutated reference: no high-confidence event.
TEST(StructVarsWholePath, UnmutatedCopyGivesEmptyReports) {
    const SvRun r = runMapping(false, 36);
    ASSERT_GT(r.pairs, 1000);
    EXPECT_EQ(r.hcReport, "");
    EXPECT_EQ(r.hcMetadata, std::string(kMetadataHeader) + "\n");
}
