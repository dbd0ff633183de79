// The mapping ACE writer on a real run: simulated flowgram reads aligned to a random reference,
// the contig phase's scaffolds, then the section walk handing every section to the writer as
// the section dispatch does. The file is read back whole: counts, texts and every read.
#include <gtest/gtest.h>
#include <unistd.h>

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
#include "phases/AlignPhase.h"
#include "project/Context.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "stats/PairwiseStats.h"
#include "util/IntNull.h"
#include "util/stringbuffer.h"

namespace {

const char kSamtools[] = "/usr/bin/samtools";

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
        const std::string metrics = project.fx.temp().file("metrics");
        run->ctx->metricsFile = fopen(metrics.c_str(), "w");
        {
            AlignPhase phase(run->ctx.get(), run->matrix, stats.get(), false);
            EXPECT_TRUE(phase.alignReads(false, false));
        }
        ContigPhase contigs(run->ctx.get(), run->matrix, stats.get());
        contigs.buildQuickMapScaffolds();
        contigs.newComputeSignals();
        list.reset(contigs.scaffoldList);
        threshold.reset(contigs.threshold);
        fclose(run->ctx->metricsFile);
        run->ctx->metricsFile = nullptr;
    }
};

std::string revcomp(const std::string& s) {
    std::string out(s.rbegin(), s.rend());
    for (char& c : out) {
        switch (c) {
            case 'A': c = 'T'; break;
            case 'C': c = 'G'; break;
            case 'G': c = 'C'; break;
            case 'T': c = 'A'; break;
            default: break;
        }
    }
    return out;
}

/// The text lines from `at` up to the next empty line, joined; `at` moves past the empty
/// lines that follow (a text of a multiple of 50 characters is followed by two).
std::string block(const std::vector<std::string>& lines, size_t& at) {
    std::string s;
    for (; at < lines.size() && !lines[at].empty(); at++) s += lines[at];
    while (at < lines.size() && lines[at].empty()) at++;
    return s;
}

}  // namespace

TEST(OutputPhaseAceWalk, MappingFileHoldsEveryReadWhole) {
    MappedRun m(31, 20000, 700);
    Context* ctx = m.run->ctx.get();
    SeqCache* store = m.run->store;
    ctx->aceMode = Context::ACE_FILE_MODE;
    ctx->bamFlag = access(kSamtools, X_OK) == 0;
    OutputPhase phase(ctx, m.run->matrix, m.list.get(), m.threshold.get(), m.stats.get());
    phase.initRefOffsets();
    phase.openACEFiles();
    phase.openBamFile();
    SectionWalk::run(phase, true, [&](ScaffoldIterJob& j) {
        if (j.alignEndCol == 0) return;
        phase.addChordRegionsToACE(j.scaffoldId, j.extTargetRegion, j.sectionInContig, j.contigEnds,
                                   j.sectionContigNum, j.alignment, j.alignStartCol, j.alignEndCol, j.jobNum);
    });
    phase.addChordRegionsToACE(m.list->numScaffolds, nullptr, false, false, INTNULL, nullptr, 0, 0, 0);
    phase.closeACEFiles();
    phase.closeBamFile();
    phase.commitResultFiles();

    std::map<std::string, int> ids;  // accession -> read id
    for (int id = store->getNumRefSeq(); id < store->getNumSequences(); id++) ids[store->getAccno(id)] = id;

    std::vector<std::string> lines;
    {
        std::istringstream in(readFileBytes(ctx->typeDir + "/JovContigs.ace"));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
    }
    ASSERT_FALSE(lines.empty());
    int asContigs = 0, asReads = 0;
    ASSERT_EQ(sscanf(lines[0].c_str(), "AS %d %d", &asContigs, &asReads), 2);
    int contigs = 0, rds = 0, readRecords = 0, reversed = 0;
    std::map<std::string, char> strand;  // AF name -> 'U' or 'C'
    for (size_t at = 1; at < lines.size(); at++) {
        const std::string& l = lines[at];
        if (l.compare(0, 3, "CO ") == 0) {
            contigs++;
            char name[256];
            int len = 0, rows = 0, segs = 0;
            ASSERT_EQ(sscanf(l.c_str(), "CO %255s %d %d %d U", name, &len, &rows, &segs), 4) << l;
            EXPECT_EQ(segs, 1);
            at++;
            const std::string cons = block(lines, at);
            EXPECT_EQ(int(cons.size()), len);
            ASSERT_EQ(lines[at], "BQ");
            at++;
            std::istringstream q(block(lines, at));
            int n = 0;
            for (int v; q >> v; n++) EXPECT_EQ(v, 30);
            int unpadded = 0;
            for (char c : cons) unpadded += c != '*';
            EXPECT_EQ(n, unpadded);
            continue;
        }
        if (l.compare(0, 3, "AF ") == 0) {
            char name[256], dir = 0;
            int pos = 0;
            ASSERT_EQ(sscanf(l.c_str(), "AF %255s %c %d", name, &dir, &pos), 3) << l;
            strand[name] = dir;
            continue;
        }
        if (l.compare(0, 3, "RD ") != 0) continue;
        rds++;
        char name[256];
        int len = 0;
        ASSERT_EQ(sscanf(l.c_str(), "RD %255s %d 0 0", name, &len), 2) << l;
        at++;
        const std::string bases = block(lines, at);
        ASSERT_EQ(int(bases.size()), len) << name;
        int q1 = 0, q2 = 0, a1 = 0, a2 = 0;
        ASSERT_EQ(sscanf(lines[at].c_str(), "QA %d %d %d %d", &q1, &q2, &a1, &a2), 4) << lines[at];
        EXPECT_TRUE(q1 >= 1 && q1 <= q2 + 1 && q2 <= len && q1 == a1 && q2 == a2) << lines[at];
        // A read shows its whole raw bases (a partial placement adds ".start-end").
        std::string acc = name;
        auto it = ids.find(acc);
        if (it == ids.end()) {
            const size_t dot = acc.rfind('.');
            if (dot != std::string::npos) it = ids.find(acc.substr(0, dot));
        }
        if (it == ids.end()) continue;  // the reference row or a contig's pseudo-read
        readRecords++;
        std::string unpadded;
        for (char c : bases)
            if (c != '*') unpadded += c;
        const Sequence* s = store->getSequence(it->second, true, false, false, false);
        ASSERT_NE(s, nullptr);
        stringbuffer raw;
        s->bases.getSequence(raw, 0, s->bases.seqlen);
        const bool comp = strand[name] == 'C';
        reversed += comp;
        EXPECT_EQ(unpadded, comp ? revcomp(raw.c_str()) : std::string(raw.c_str())) << name;
    }
    EXPECT_EQ(contigs, asContigs);
    EXPECT_EQ(rds, asReads);
    EXPECT_GT(readRecords, 600);
    EXPECT_GT(reversed, 100);
    if (!ctx->bamFlag) return;
    // Every read record was completed once: one BAM record each.
    EXPECT_EQ(runProgram(kSamtools, {"quickcheck", ctx->bamPath}).status, 0);
    const ChildResult view = runProgram(kSamtools, {"view", "-c", ctx->bamPath});
    EXPECT_EQ(atoi(view.out.c_str()), readRecords) << view.err;
}
