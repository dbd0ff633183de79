#include "phases/AlignPhase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "AlignProject.h"
#include "TempDir.h"
#include "util/Logger.h"
#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "stats/PairwiseStats.h"
#include "util/IntNull.h"

namespace {

struct AsmResult {
    std::vector<bool> complete, inChords;
    std::vector<int> lengths;
    int numChords = 0;
    bool locksFree = true;
    double coverage = 0, worst = 0;
    int numWorse = 0;
};

/// The engine's two passes (long overlaps, then the main pass) over a fresh import.
AsmResult runAssembly(const AlignProject& p, int cpu, bool noqueue = false) {
    AsmResult r;
    std::unique_ptr<AlignProject::Run> run = p.open(cpu);
    run->ctx->useSeqQueue = !noqueue;
    PairwiseStats stats(run->store);
    stats.resetReadFileList();
    bool firstResult = false, firstChanged = false;
    {
        AlignPhase phase(run->ctx.get(), run->matrix, &stats, true);
        firstResult = phase.alignReads(false, false);
        firstChanged = phase.alignmentsChanged;
    }
    {
        AlignPhase phase(run->ctx.get(), run->matrix, &stats, false);
        EXPECT_TRUE(phase.alignReads(firstChanged, firstResult));
        EXPECT_TRUE(phase.alignmentsChanged);
        for (int v : phase.lockSeqGroupIds)
            if (v != INTNULL) r.locksFree = false;
    }
    ChordCache* cache = run->matrix->getChordCache();
    for (int id = 0; id < cache->getNumChords(); id++) {
        if (cache->getLockHolder(id) != INTNULL) r.locksFree = false;
        if (run->matrix->getChord(id) != nullptr) r.numChords++;
    }
    r.coverage = AlignProject::consensusCoverage(run->matrix, p.genome, 0.99, 50, r.numWorse, r.worst);
    for (int id = 0; id < run->store->getNumSequences(); id++) {
        r.complete.push_back(run->store->isSeqComplete(id));
        r.inChords.push_back(run->matrix->getSeqList(id).val != uint32_t(INTNULL));
        r.lengths.push_back(run->store->getSeqLength(id));
    }
    return r;
}

void expectAssembled(const AsmResult& r) {
    int full = 0, placed = 0;
    for (size_t i = 0; i < r.lengths.size(); i++) {
        if (r.lengths[i] < 50) {
            EXPECT_FALSE(r.complete[i]) << i;  // never a query
            EXPECT_FALSE(r.inChords[i]) << i;
            continue;
        }
        full++;
        EXPECT_TRUE(r.complete[i]) << i;
        if (r.inChords[i]) placed++;
    }
    EXPECT_EQ(placed, full);
    EXPECT_GT(r.numChords, 0);
    EXPECT_TRUE(r.locksFree);
    // The chord consensi cover the genome and match it.
    EXPECT_GE(r.coverage, 0.99);
    EXPECT_EQ(r.numWorse, 0) << "worst identity " << r.worst;
}

// Every read of 50 bases or more ends complete and in chords; no lock is left, whatever the
// thread count.
TEST(AlignPhaseAsm, ReadsAreAssembledWithOneAndFourThreads) {
    AlignProject p(false, 7, 20000, 1200, AlignProject::readOptions(250));
    for (int cpu : {1, 4}) {
        SCOPED_TRACE(cpu);
        expectAssembled(runAssembly(p, cpu));
    }
}

// Without the read scheduler every read comes from the seeding order, and the pass still ends.
TEST(AlignPhaseAsm, PassEndsWithoutTheScheduler) {
    AlignProject p(false, 8, 8000, 400, AlignProject::readOptions(250));
    for (int cpu : {1, 4}) {
        SCOPED_TRACE(cpu);
        expectAssembled(runAssembly(p, cpu, true));
    }
}

}  // namespace

namespace {

std::string fileText(const std::string& path) {
    std::string out;
    FILE* f = fopen(path.c_str(), "r");
    if (f == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}

// Subassembly between two chord ends: the anchors are seeded and run even for an empty set,
// a read of the set that stays unaligned gets its repeat flag back, and a second call (with its
// own job) works like the first.
TEST(AlignPhaseAsm, SubassemblyBetweenTwoChordEnds) {
    AlignProject p(false, 9, 6000, 360, AlignProject::readOptions(250));
    // One read from elsewhere: it overlaps nothing.
    SimRead stray = p.sim.sequence("stray", p.sim.randomSequence(200));
    p.reads.push_back(stray);
    ASSERT_TRUE(FlowSim::writeSff(p.sffPath, p.reads, p.sim.options()));
    std::unique_ptr<AlignProject::Run> run = p.open(1);
    PairwiseStats stats(run->store);
    stats.resetReadFileList();
    {
        AlignPhase phase(run->ctx.get(), run->matrix, &stats, false);
        ASSERT_TRUE(phase.alignReads(false, false));
    }
    const int strayId = run->store->getNumSequences() - 1;
    ASSERT_EQ(run->matrix->getSeqList(strayId).val, uint32_t(INTNULL));
    int first = INTNULL, second = INTNULL;
    for (int id = 0; id < run->matrix->getNumChords(); id++) {
        Chord* c = run->matrix->getChord(id);
        if (c == nullptr || c->getNumNodes() < 2) continue;
        if (first == INTNULL)
            first = id;
        else if (second == INTNULL)
            second = id;
    }
    ASSERT_NE(second, INTNULL);

    TempDir dir("subasm");
    const std::string path = dir.file("detangle.log");
    Logger log;
    ASSERT_TRUE(log.add(path, 0, "w"));
    AlignPhase phase(run->ctx.get(), run->matrix, &stats, false);
    phase.asmSubassembly({}, ChordEnd(first, 1), ChordEnd(second, 0), &log);
    run->store->setSeqRepeat(strayId, true);
    phase.asmSubassembly({strayId}, ChordEnd(first, 1), ChordEnd(second, 0), &log);
    log.close();
    const std::string text = fileText(path);
    size_t prevAt = text.find("    Prev Chord Seq Id:  ");
    size_t nextAt = text.find("    Next Chord Seq Id:  ");
    ASSERT_NE(prevAt, std::string::npos) << text;
    ASSERT_NE(nextAt, std::string::npos) << text;
    const int prevId = atoi(text.c_str() + prevAt + 24), nextId = atoi(text.c_str() + nextAt + 24);
    const std::string done =
        "Updates completed to link " + std::to_string(prevId) + " and " + std::to_string(nextId) + ".\n";
    EXPECT_NE(text.find(done), std::string::npos) << text;
    EXPECT_NE(text.find(done), text.rfind(done));  // once per call
    EXPECT_EQ(phase.setupSeqIdList.size(), 3u);     // the set's read and the two anchors
    EXPECT_TRUE(run->store->isRepeatSeq(strayId));  // still unaligned: flag restored
    EXPECT_EQ(run->matrix->getSeqList(strayId).val, uint32_t(INTNULL));
}

}  // namespace
