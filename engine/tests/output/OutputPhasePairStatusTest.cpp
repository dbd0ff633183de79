#include "output/OutputPhase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ChordGraphSetup.h"
#include "FlowSim.h"
#include "HandChordGraph.h"
#include "SeqCacheSetup.h"
#include "TempDir.h"
#include "annotation/DepthMap.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Alignment.h"
#include "consensus/Threshold.h"
#include "project/Context.h"
#include "project/ProjectFiles.h"
#include "reads/SeqFile.h"
#include "readstore/PairedEndInfo.h"
#include "readstore/SeqCache.h"
#include "readstore/SeqCacheMetadata.h"
#include "scaffold/ScaffoldList.h"
#include "structvar/SVfalsePairMgr.h"
#include "structvar/SVmgr.h"
#include "util/stringbuffer.h"

namespace {

using Placement = OutputPhase::PairPlacement;

/// A project with read pairs "t<k>/1", "t<k>/2" in one library, and (mapping) references
/// ref0 of 20000 and ref1 of 15000 bases. The placements are set by hand, as the sections
/// would leave them.
struct PairFixture {
    std::unique_ptr<ChordGraphSetup> g;
    ScaffoldList list;
    Threshold thr;
    std::unique_ptr<OutputPhase> phase;
    int firstRead = 0;
    PairedEndInfo::PairedEndLibrary* lib = nullptr;
    int libId = 0;

    /// refBases: ref0 gets these bases and its chords instead; readBases: the reads' bases
    /// (left, right, ...) instead of random ones.
    PairFixture(bool mapping, int numPairs, const std::string& refBases = "",
                const std::vector<std::string>& readBases = {})
        : g(new ChordGraphSetup(!mapping)) {
        mkdir(g->ctx->typeDir.c_str(), 0777);
        if (mapping && refBases.empty()) {
            addTestReference(*g->store, "ref0", 20000);
            addTestReference(*g->store, "ref1", 15000);
        } else if (mapping) {
            g->addReference(refBases);
        }
        std::vector<std::pair<std::string, std::string>> reads;
        for (int k = 1; k <= numPairs; k++) {
            for (int half = 1; half <= 2; half++) {
                const size_t i = reads.size();
                reads.push_back({"t" + std::to_string(k) + "/" + std::to_string(half),
                                 i < readBases.size() ? readBases[i] : HandChordGraph::randomBases(40, unsigned(i + 1))});
            }
        }
        firstRead = addTestReads(*g->store, g->dir.file("reads.fna"), reads, SeqCacheMetadata::PAIR_LEFT);
        for (int k = 0; k < numPairs; k++) {
            SeqCacheMetadata& e = g->store->scmList[size_t(right(k))];
            e.clearFlags(SeqCacheMetadata::PAIR_LEFT);
            e.setFlags(SeqCacheMetadata::PAIR_RIGHT);
        }
        g->matrix->constructorPart2();
        PairedEndInfo& pi = *g->store->pairInfo;
        libId = pi.addLibrary("lib", PairedEndInfo::DEFAULT_LIBRARY);
        SeqFile* f = g->store->getSeqFile(firstRead);
        f->libraryId = libId;
        f->numPairedReads = numPairs;
        lib = &pi.libraries[size_t(libId)];
    }
    int left(int k) const { return firstRead + 2 * k; }
    int right(int k) const { return firstRead + 2 * k + 1; }
    OutputPhase& start() {
        phase.reset(new OutputPhase(g->ctx.get(), g->matrix, &list, &thr, nullptr));
        phase->pairOutput = true;
        phase->openPairFiles();
        return *phase;
    }
    /// Places pair k: (match id, position, reverse) of each end; a match id of -1 leaves the
    /// end unplaced.
    void place(int k, int lm, int lp, bool lr, int rm, int rp, bool rr) {
        Placement& p = phase->pairPlacements.at(left(k));
        if (lm >= 0) p.leftMatchId = lm, p.leftPos = lp, p.leftReverse = lr, p.leftStatus = 1;
        if (rm >= 0) p.rightMatchId = rm, p.rightPos = rp, p.rightReverse = rr, p.rightStatus = 1;
    }
    std::string close() {
        phase->closePairFiles();
        phase->commitResultFiles();
        return readFileBytes(g->ctx->typeDir + "/" + pairStatusBasename);
    }
    /// Distances around 3000 in the library's log statistics: true pairs lie near 3000.
    void trainLibrary() {
        for (int i = 0; i < 200; i++) g->store->addLogPairDistance(left(0), 2600 + 4 * i);
    }
};

const std::string MAP_HEADER =
    "Template\tStatus\tDistance\tLeft Accno\tLeft Pos\tLeft Dir\tRight Accno\tRight Pos\tRight Dir\t"
    "Left Distance\tRight Distance\n";
const std::string DENOVO_HEADER =
    "Template\tStatus\tDistance\tLeft Contig\tLeft Pos\tLeft Dir\tRight Contig\tRight Pos\tRight Dir\t"
    "Left Distance\tRightDistance\n";

}  // namespace

TEST(OutputPhasePairStatus, OpenBuildsOneEntryPerPairWithItsTemplate) {
    PairFixture f(true, 2);
    f.g->store->setSeqRepeat(f.right(1), true);
    OutputPhase& p = f.start();
    ASSERT_EQ(p.pairPlacements.size(), 2u);
    const Placement& a = p.pairPlacements.at(f.left(0));
    EXPECT_EQ(a.templateName, "t1");
    EXPECT_EQ(a.leftSeqId, f.left(0));
    EXPECT_EQ(a.rightSeqId, f.right(0));
    EXPECT_EQ(a.leftStatus, 0);
    EXPECT_EQ(p.pairPlacements.at(f.left(1)).rightStatus, 2);  // a repeat not placed
}

// The mapping classes, each row with what it hands to the structural-variant analysis.
TEST(OutputPhasePairStatus, MappingClassesAndTheirStructuralVariantEvidence) {
    PairFixture f(true, 8);
    f.trainLibrary();
    OutputPhase& p = f.start();
    ASSERT_TRUE(p.svEnabled);
    f.place(0, 0, 1000, false, 0, 4000, true);    // facing, 3000: true pair
    f.place(1, 0, 1000, false, 0, 11000, true);   // facing, 10000: false pair
    f.place(2, 0, 1000, false, 1, 500, true);     // two references
    f.place(3, 0, 1000, false, 0, 4000, false);   // both forward: not facing
    f.place(4, 0, 1000, false, -1, 0, false);     // one end unplaced
    f.place(5, -1, 0, false, -1, 0, false);       // neither placed
    f.place(6, 0, 4000, true, 0, 1000, false);    // facing with the left read reverse
    f.place(7, 0, 1000, false, 0, 4000, true);
    p.pairPlacements.at(f.left(7)).rightStatus = 2;  // a repeat
    Placement lone;
    lone.leftSeqId = 999;  // its mate never seen: no row
    p.pairPlacements[999] = lone;

    const std::string text = f.close();
    EXPECT_EQ(text, MAP_HEADER +
                        "t1\tTruePair\t3000\tref0\t1000\t+\tref0\t4000\t-\t\t\n"
                        "t2\tFalsePair\t10000\tref0\t1000\t+\tref0\t11000\t-\t\t\n"
                        "t3\tFalsePair\t-\tref0\t1000\t+\tref1\t500\t-\t19000\t500\n"
                        "t4\tFalsePair\t-\tref0\t1000\t+\tref0\t4000\t+\t\t\n"
                        "t5\tOneUnmapped\t-\tref0\t1000\t+\tUnmapped\t\t\t\t\n"
                        "t6\tBothUnmapped\t-\tUnmapped\t\t\tUnmapped\t\t\t\t\n"
                        "t7\tTruePair\t3000\tref0\t4000\t-\tref0\t1000\t+\t\t\n"
                        "t8\tMultiplyMapped\t-\tref0\t1000\t+\tRepeat\t\t\t\t\n");

    // True pairs became depth intervals, false pairs discordant pairs (side 1 the lower end).
    EXPECT_EQ(p.svMgr->depthMap.depthEntries.size(), 2u);
    const std::vector<SVfalsePair>& fp = p.svMgr->pairMgr.pairs;
    ASSERT_EQ(fp.size(), 3u);
    EXPECT_EQ(fp[0].pos1, 1000);
    EXPECT_EQ(fp[0].pos2, 11000);
    EXPECT_TRUE(fp[0].forward1);
    EXPECT_FALSE(fp[0].forward2);
    EXPECT_STREQ(fp[0].accno.c_str(), "t2");
    EXPECT_EQ(fp[1].refId2, 1);
    EXPECT_TRUE(fp[2].forward2);  // both forward

    // Facing pairs on one reference were counted in the library's distances.
    EXPECT_EQ(f.lib->numPairsUsed, 3);
}

TEST(OutputPhasePairStatus, DipLeavesOutPairsWithNeitherReadPlaced) {
    PairFixture f(true, 2);
    f.g->ctx->dipFlag = true;
    f.start();
    f.place(0, -1, 0, false, 0, 700, true);
    EXPECT_EQ(f.close(), MAP_HEADER + "t1\tOneUnmapped\t-\tUnmapped\t\t\tref0\t700\t-\t\t\n");
}

TEST(OutputPhasePairStatus, NoStructuralVariantEvidenceWithoutTheSwitch) {
    PairFixture f(true, 1);
    f.g->ctx->nosvFlag = true;
    f.trainLibrary();
    OutputPhase& p = f.start();
    EXPECT_FALSE(p.svEnabled);
    f.place(0, 0, 1000, false, 0, 4000, true);
    f.close();
    EXPECT_TRUE(p.svMgr->depthMap.depthEntries.empty());
}

TEST(OutputPhasePairStatus, DenovoLinksAndThresholds) {
    struct Case {
        const char* what;
        bool preset;
        int numPairsUsed;
        const char* row;
    };
    const Case cases[] = {
        {"ends near two contigs' ends: a link", true, 0,
         "t1\tLink\t800\tcontig00001\t700\t+\tcontig00002\t500\t-\t300\t500\n"},
        {"a library with too few used pairs", false, 15,
         "t1\tNoThreshold\t800\tcontig00001\t700\t+\tcontig00002\t500\t-\t300\t500\n"},
        {"measured on enough pairs, beyond the maximum", false, 16,
         "t1\tFalsePair\t-\tcontig00001\t700\t+\tcontig00002\t500\t-\t300\t500\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PairFixture f(false, 1);
        f.lib->userSet = c.preset;
        f.lib->userMaxDist = 8000;
        f.lib->numPairsUsed = c.numPairsUsed;
        f.lib->maxDist = 700;
        OutputPhase& p = f.start();
        p.contigLengths[1] = 1000;
        p.contigLengths[2] = 2000;
        f.place(0, 1, 700, false, 2, 500, true);
        EXPECT_EQ(f.close(), DENOVO_HEADER + c.row);
    }
}

TEST(OutputPhasePairStatus, DenovoSameContig) {
    struct Case {
        const char* what;
        int rightPos;
        const char* row;
    };
    const Case cases[] = {
        {"within the maximum", 1500, "t1\tSameContig\t1000\tcontig00003\t500\t+\tcontig00003\t1500\t-\t\t\n"},
        {"beyond it", 9000, "t1\tFalsePair\t8500\tcontig00003\t500\t+\tcontig00003\t9000\t-\t\t\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PairFixture f(false, 1);
        f.lib->userSet = true;
        f.lib->userMaxDist = 8000;
        f.start();
        // A contig missing from the length map counts as length 0.
        f.place(0, 3, 500, false, 3, c.rightPos, true);
        EXPECT_EQ(f.close(), DENOVO_HEADER + c.row);
    }
}

// The sections record each read from the row that carries its first chord node, at the
// read's start in its own direction.
TEST(OutputPhasePairStatus, SectionsRecordReadStarts) {
    const std::string genome = HandChordGraph::randomBases(300, 9);
    // Read ends off homopolymer runs, whose bases the alignment shifts to the run's start.
    int from = 10, to = 239;
    while (genome[size_t(from - 1)] == genome[size_t(from)]) from++;
    while (genome[size_t(to + 1)] == genome[size_t(to)]) to--;
    PairFixture f(true, 1, genome,
                  {genome.substr(size_t(from), 40), FlowSim::reverseComplement(genome.substr(size_t(to - 39), 40))});
    ChordGraphSetup& g = *f.g;
    const int ref = 0;
    Chord* chord = g.matrix->getChord(g.matrix->getSeqList(ref)->getChordId());
    auto lay = [&](int id, int first, int n, bool reverse) {
        stringbuffer text;
        chord->getColChars(text, first, n);
        ASSERT_TRUE(reverse ? g.matrix->addSeqToChord(chord, first, n, id, n, 0, text)
                            : g.matrix->addSeqToChord(chord, first, n, id, 1, n + 1, text));
    };
    lay(f.left(0), from, 40, false);
    lay(f.right(0), to - 39, 40, true);
    OutputPhase& p = f.start();
    Alignment a;
    a.set(g.matrix, chord, false, 0);
    std::vector<int> positions;
    for (int c = 0; c < a.getNumCols(); c++) positions.push_back(c + 1);

    // A section that holds neither read's start records nothing.
    p.outputPairSection(true, 0, 0, &a, from + 1, to, ref, positions);
    EXPECT_EQ(p.pairPlacements.at(f.left(0)).leftStatus, 0);
    EXPECT_EQ(p.pairPlacements.at(f.left(0)).rightStatus, 0);

    p.outputPairSection(true, 0, 0, &a, 0, a.getNumCols(), ref, positions);
    const Placement& q = p.pairPlacements.at(f.left(0));
    EXPECT_EQ(q.leftStatus, 1);
    EXPECT_EQ(q.leftMatchId, ref);
    EXPECT_EQ(q.leftPos, from + 1);
    EXPECT_EQ(q.leftReverse, 0);
    EXPECT_EQ(q.rightStatus, 1);
    EXPECT_EQ(q.rightPos, to + 1);  // its last column: where a reverse read starts
    EXPECT_EQ(q.rightReverse, 1);
}

TEST(OutputPhasePairStatus, NothingWithoutPairOutput) {
    PairFixture f(true, 1);
    OutputPhase p(f.g->ctx.get(), f.g->matrix, &f.list, &f.thr, nullptr);
    p.openPairFiles();
    EXPECT_TRUE(p.pairPlacements.empty());
    p.closePairFiles();
    EXPECT_EQ(p.results.size(), 0u);
}
