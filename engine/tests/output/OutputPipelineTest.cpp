// The whole output phase over a real mapping run, once per worker count: every file it writes
// is byte-identical whatever the number of workers, and each section is written once.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AlignProject.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Alignment.h"
#include "consensus/Threshold.h"
#include "contigs/ContigPhase.h"
#include "contigs/ScaffoldIter.h"
#include "contigs/ScaffoldIterJob.h"
#include "output/OutputPhase.h"
#include "phases/AlignPhase.h"
#include "project/Context.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "stats/PairwiseStats.h"

namespace {

/// A mapping run through the contig phase, ready for the output phase.
struct MappedRun {
    AlignProject project;
    std::unique_ptr<AlignProject::Run> run;
    std::unique_ptr<PairwiseStats> stats;
    std::unique_ptr<ScaffoldList> list;
    std::unique_ptr<Threshold> threshold;

    MappedRun(uint64_t seed, int genomeLength, int numReads)
        : project(true, seed, genomeLength, numReads, AlignProject::readOptions(250)) {
        run = project.open(2);
        stats.reset(new PairwiseStats(run->store));
        stats->resetReadFileList();
        {
            AlignPhase phase(run->ctx.get(), run->matrix, stats.get(), false);
            EXPECT_TRUE(phase.alignReads(false, false));
        }
        ContigPhase contigs(run->ctx.get(), run->matrix, stats.get());
        contigs.buildQuickMapScaffolds();
        contigs.newComputeSignals();
        list.reset(contigs.scaffoldList);
        threshold.reset(contigs.threshold);
    }
};

/// Every regular file of a directory (not below it), by name.
std::map<std::string, std::string> filesOf(const std::string& dir) {
    std::map<std::string, std::string> out;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return out;
    while (dirent* e = readdir(d)) {
        const std::string path = dir + "/" + e->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) out[e->d_name] = readFileBytes(path);
    }
    closedir(d);
    return out;
}

int64_t phase0Total(MappedRun& m) {
    OutputPhase phase(m.run->ctx.get(), m.run->matrix, m.list.get(), m.threshold.get(), nullptr);
    return phase.progressTotal();
}

/// The ColumnID field (the last one) of every position row of a depth table, in file order.
std::vector<long> columnIds(const std::string& table) {
    std::vector<long> ids;
    size_t at = table.find('\n') + 1;  // past the header
    while (at < table.size()) {
        const size_t end = table.find('\n', at);
        if (table[at] != '>') ids.push_back(atol(table.c_str() + table.rfind('\t', end) + 1));
        at = end + 1;
    }
    return ids;
}

/// Runs the output phase with 1, 2 and 8 workers; every file it writes must be the same.
void expectSameFilesForAnyWorkerCount(MappedRun& m) {
    // Workers wait at random around each build, so that sections finish out of order.
    setenv("VEL_TEST_OUTPUT_DELAY_US", "300", 0);
    Context* ctx = m.run->ctx.get();
    ctx->bamFlag = true;
    ctx->sqoFlag = false;
    ctx->npoFlag = false;  // the depth table's ColumnID column
    // Each run starts the column ids where a fresh process would after the contig phase.
    const int32_t idStart = Alignment::uniqueIdCounter;
    const std::string dir = m.project.fx.typeDir();
    const std::map<std::string, std::string> before = filesOf(dir);

    std::map<std::string, std::string> first;
    for (int cpu : {1, 2, 8}) {
        SCOPED_TRACE("cpu " + std::to_string(cpu));
        ctx->numCPU = cpu;
        Alignment::uniqueIdCounter = idStart;
        LogCapture cap;
        ctx->logger = &cap.log;
        {
            OutputPhase phase(ctx, m.run->matrix, m.list.get(), m.threshold.get(), nullptr);
            phase.generateContigsAndDiffs();
            phase.commitResultFiles();
        }
        ctx->logger = nullptr;
        const std::string log = cap.text();
        // The last line shows the total twice: every section was counted.
        const std::string last = log.substr(log.rfind('\r'));
        const std::string total = std::to_string(phase0Total(m));
        EXPECT_EQ(last, "\r  -> " + total + " of " + total + "...\n") << log;

        std::map<std::string, std::string> now = filesOf(dir);
        for (const auto& e : before) now.erase(e.first);  // the project's own files
        ASSERT_FALSE(now.empty());
        EXPECT_TRUE(now.count("JovAlignmentInfo.tsv") == 1 && now.count(".GuiMetadata") == 1);
        // Sections take their ids in section order; a section without reads keeps 0.
        long lastId = -1;
        for (long id : columnIds(now["JovAlignmentInfo.tsv"])) {
            if (id == 0) continue;
            ASSERT_GT(id, lastId);
            lastId = id;
        }
        EXPECT_GT(lastId, 0);
        if (first.empty()) {
            first = now;
            continue;
        }
        ASSERT_EQ(now.size(), first.size());
        for (const auto& e : first) {
            SCOPED_TRACE(e.first);
            ASSERT_EQ(now.count(e.first), 1u);
            const std::string& got = now[e.first];
            size_t at = 0;
            while (at < got.size() && at < e.second.size() && got[at] == e.second[at]) at++;
            EXPECT_TRUE(got == e.second) << "sizes " << e.second.size() << " and " << got.size()
                                         << ", first difference at byte " << at << ": "
                                         << e.second.substr(at > 80 ? at - 80 : 0, 200) << "\n----\n"
                                         << got.substr(at > 80 ? at - 80 : 0, 200);
        }
    }
}

}  // namespace

TEST(OutputPipeline, MappingFilesIdenticalForAnyWorkerCount) {
    MappedRun m(31, 40000, 1600);
    m.run->ctx->alignInfoMode = Context::ALIGN_INFO_TRUE;
    expectSameFilesForAnyWorkerCount(m);
}

// Sparse reads leave sections without reads, which the table shows with infoall.
TEST(OutputPipeline, MappingFilesWithReadlessSectionsIdenticalForAnyWorkerCount) {
    MappedRun m(31, 40000, 60);
    m.run->ctx->alignInfoMode = Context::ALIGN_INFO_ALL;
    expectSameFilesForAnyWorkerCount(m);
}

// Adjacent sections share reads, and the workers build them at once: what a worker's read
// access would fill lazily is filled on the main thread before the job is handed out, and
// building a section then leaves every read record as it was.
TEST(OutputPipeline, SectionBuildOnlyReadsSharedReads) {
    MappedRun m(31, 40000, 1600);
    Context* ctx = m.run->ctx.get();
    ChordMatrix* matrix = m.run->matrix;
    SeqCache* cache = matrix->getSeqCache();
    OutputPhase phase(ctx, matrix, m.list.get(), m.threshold.get(), nullptr);
    ScaffoldIter iter(matrix, m.list.get(), true, ScaffoldIter::ReadRandom);
    ScaffoldIterJob job;
    std::vector<std::pair<Sequence*, std::pair<int, int>>> reads;
    int sections = 0, unfilled = 0, changed = 0;
    while (iter.hasMoreReadSections()) {
        iter.nextReadSection();
        while (iter.nextSection(&job)) {
            sections++;
            phase.prepareSectionReads(&job);
            reads.clear();
            for (const ChordRegion& r : job.regions) {
                if (r.chordId == INTNULL) continue;
                for (ChordNodePtr cn = matrix->getChord(r.chordId)->getNodeList(); cn != nullptr;
                     cn = cn->getChordNext()) {
                    if (cache->isRefSeq(cn->getSeqId())) continue;
                    Sequence* seq = cache->getSequence(cn->getSeqId(), true, true, true, false);
                    ASSERT_NE(seq, nullptr);
                    if (seq->length > 0 && seq->firstRunLength == 0) unfilled++;
                    reads.push_back({seq, {seq->firstRunLength, seq->lastRunStart}});
                }
            }
            phase.setupAlignmentObject(&job);
            for (const auto& e : reads)
                if (std::make_pair(e.first->firstRunLength, e.first->lastRunStart) != e.second) changed++;
        }
    }
    EXPECT_GT(sections, 1);
    EXPECT_EQ(unfilled, 0);
    EXPECT_EQ(changed, 0);
}
