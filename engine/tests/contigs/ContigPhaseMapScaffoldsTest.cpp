#include "contigs/ContigPhase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "annotation/AnnotatedRegion.h"
#include "annotation/SequenceAnnotator.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "consensus/Alignment.h"
#include "consensus/Threshold.h"
#include "phases/AlignPhase.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "stats/PairwiseStats.h"
#include "util/Logger.h"
#include "util/stringbuffer.h"
#include "AlignProject.h"
#include "ChordGraphChecker.h"
#include "ChordGraphSetup.h"
#include "HandChordGraph.h"
#include "SeqCacheSetup.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

const char* kTextHeader =
    "Reference\tNum Unique\tPct of All\tPct of\tPct Coverage\n"
    "Accession\tMatching Reads\tUnique Matches\tAll Reads\tof Reference\tDescription\n";
const char* kMetaHeader =
    "Reference Accession\tNum Unique Matching Reads\tPct of All Unique Matches\tPct of All Reads\t"
    "Pct Coverageof Reference\tDescription\n";

// A mapping graph: references first (chords of 800 columns), then reads laid on their chords.
// Runs with quick output (no read files behind the hand-made reads). The bases have no runs,
// so that a read starting inside a homopolymer does not deepen the columns before it.
struct MapGraph {
    ChordGraphSetup g{false};
    std::ostringstream console;
    Logger log{&console};
    std::unique_ptr<ContigPhase> p;
    std::vector<std::vector<Chord*>> refChords;

    MapGraph() {
        g.ctx->logger = &log;
        g.ctx->qoFlag = true;
        mkdir(g.ctx->typeDir.c_str(), 0755);
    }
    ~MapGraph() {
        g.ctx->logger = nullptr;
        if (p) {
            delete p->scaffoldList;
            delete p->threshold;
        }
    }
    /// The references (length, phase of their run-free bases), in one FASTA file: "refN" with
    /// the description "dN".
    void references(const std::vector<std::pair<int, unsigned>>& refs) {
        const std::string path = g.dir.file("refs.fna");
        std::vector<std::string> bases;
        {
            std::ofstream out(path);
            for (size_t i = 0; i < refs.size(); i++) {
                bases.push_back(HandChordGraph::cycle(refs[i].first, int(refs[i].second % 4)));
                out << ">ref" << i << " d" << i << "\n" << bases.back() << "\n";
            }
        }
        addTestFile(*g.store, new InputFile(path, InputFile::FASTA_FILE, true));
        for (size_t i = 0; i < refs.size(); i++) {
            g.store->scmList[i].length = refs[i].first;
            stringbuffer sb(bases[i].c_str());
            g.matrix->addRefSeq(int(i), &sb);
            std::vector<Chord*> chords;
            for (ChordNodePtr cn = g.matrix->getSeqList(int(i)); cn != nullptr; cn = cn->getSeqNext())
                chords.push_back(g.matrix->getChord(cn->getChordId()));
            refChords.push_back(chords);
        }
    }
    /// Reads covering reference positions [from, from + n) (1-based), matching the reference;
    /// a stretch over a chord boundary is laid in two pieces.
    void reads(int ref, int copies, int from, int n) {
        for (int k = 0; k < copies; k++) {
            const int id = g.addRead(n);
            int pos = 1, at = from - 1, left = n;
            while (left > 0) {
                Chord* c = refChords[size_t(ref)][size_t(at / ChordMatrix::REF_PIECE)];
                const int col = at % ChordMatrix::REF_PIECE;
                const int len = std::min(left, c->getLength() - col);
                ASSERT_GT(len, 0) << "read beyond the reference";
                stringbuffer text;
                c->getColChars(text, col, len);
                EXPECT_TRUE(g.matrix->addSeqToChord(c, col, len, id, pos, pos + len, text));
                pos += len;
                at += len;
                left -= len;
            }
        }
    }
    void target(int ref, unsigned start, unsigned end) {
        if (g.ctx->annotator == nullptr) g.ctx->annotator = new SequenceAnnotator(g.store);
        g.ctx->annotator->seqList.at(size_t(ref))->targetedList.add(
            new AnnotatedRegion(ref, start, end, 0, 0, AnnotatedRegion::TARGET_REGION, "t", "", "", "", "", ""));
    }
    ScaffoldList& build() {
        EXPECT_EQ(checkChordGraph(*g.matrix), "");
        p.reset(new ContigPhase(g.ctx.get(), g.matrix, nullptr));
        p->buildMapScaffolds();
        return *p->scaffoldList;
    }
    std::string text() const { return slurp(g.ctx->refStatusPath); }
    std::string meta() const { return slurp(g.ctx->refStatusMetadataPath); }
};

struct RegionWant {
    int chordIdx, startCol, endCol, refStart, refEnd, contigNum, inContig;
};

void expectRegions(const MapGraph& m, const Scaffold* s, int ref, const std::vector<RegionWant>& want) {
    ASSERT_EQ(s->regions.size(), want.size());
    ASSERT_EQ(s->secondRegions.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        const ChordRegion& r = s->regions[i];
        const RegionWant& w = want[i];
        EXPECT_EQ(r.chordId, m.refChords[size_t(ref)][size_t(w.chordIdx)]->getId()) << i;
        EXPECT_EQ(r.startCol, w.startCol) << i;
        EXPECT_EQ(r.endCol, w.endCol) << i;
        EXPECT_EQ(r.refStart, w.refStart) << i;
        EXPECT_EQ(r.refEnd, w.refEnd) << i;
        EXPECT_EQ(r.contigNum, w.contigNum) << i;
        EXPECT_EQ(r.inContig, w.inContig) << i;
        EXPECT_EQ(r.scaffoldId, s->id) << i;
        EXPECT_EQ(s->secondRegions[i].chordId, INTNULL) << i;
    }
}

}  // namespace

TEST(ContigPhaseMapScaffoldsTest, ProgressStepsOfLargeReferences) {
    EXPECT_EQ(ContigPhase::mapProgressStep(2000000), 10000);
    EXPECT_EQ(ContigPhase::mapProgressStep(50000000), 100000);
}

TEST(ContigPhaseMapScaffoldsTest, BatchReadLimit) {
    struct Case {
        int reads, limit;
    };
    for (const Case& c : {Case{0, 100000}, Case{699999, 100000}, Case{700000, 200000}, Case{1299999, 200000},
                          Case{1300000, 300000}})
        EXPECT_EQ(ContigPhase::mapBatchReadLimit(c.reads), c.limit) << c.reads;
}

// The reference with more unique reads comes first; a reference without reads gets a scaffold
// and regions but no line.
TEST(ContigPhaseMapScaffoldsTest, RefStatusOfTwoReferences) {
    MapGraph m;
    m.references({{1000, 1}, {1000, 2}, {500, 3}});
    m.reads(0, 10, 101, 200);
    m.reads(1, 30, 301, 400);
    ScaffoldList& list = m.build();
    ASSERT_EQ(list.numScaffolds, 3);
    for (int i = 0; i < 3; i++) EXPECT_EQ(list.getScaffold(i)->refSeqId, i);
    EXPECT_EQ(list.getScaffold(0)->numReads, 11);
    EXPECT_EQ(list.getScaffold(1)->numReads, 31);
    EXPECT_EQ(list.getScaffold(2)->numReads, 0);
    expectRegions(m, list.getScaffold(2), 2, {{0, 0, 500, 1, 500, INTNULL, 0}});
    EXPECT_EQ(m.text(), std::string(kTextHeader) +
                            "ref1\t30\t75.0%\t75.0%\t40.00%\td1\n"
                            "ref0\t10\t25.0%\t25.0%\t20.00%\td0\n");
    EXPECT_EQ(m.meta(), std::string(kMetaHeader) +
                            "ref1\t30\t75.0\t75.0\t40.00\td1\t1\n"
                            "ref0\t10\t25.0\t25.0\t20.00\td0\t0\n");
    EXPECT_EQ(m.console.str(), "\r  -> 0 of 2500...\r  -> 2500 of 2500\n");
}

// Equal counts keep reference order, whatever the order of the records.
TEST(ContigPhaseMapScaffoldsTest, TiesByReference) {
    MapGraph m;
    m.references({{900, 1}});
    m.p.reset(new ContigPhase(m.g.ctx.get(), m.g.matrix, nullptr));
    for (int i = 0; i < 3; i++) m.g.addRead(100);
    std::vector<RefStats> stats(3);
    const int ids[] = {2, 0, 1};
    const int counts[] = {1, 1, 2};
    for (int i = 0; i < 3; i++) {
        stats[size_t(i)].refIdx = ids[i];
        stats[size_t(i)].accno = "r" + std::to_string(ids[i]);
        stats[size_t(i)].numUnique = counts[i];
        stats[size_t(i)].coveragePct = 12.345f;
        stats[size_t(i)].description = "d";
    }
    m.p->writeRefStatusFiles(stats);
    EXPECT_EQ(m.text(), std::string(kTextHeader) +
                            "r1\t2\t50.0%\t66.7%\t12.35%\td\n"
                            "r0\t1\t25.0%\t33.3%\t12.35%\td\n"
                            "r2\t1\t25.0%\t33.3%\t12.35%\td\n");
}

// Covered stretches become numbered mapping contigs; one with fewer uppercase consensus bases
// than allContigThresh keeps its regions but gives its number to the next, also at the end of a
// reference; numbers run on across references; a contig over a chord boundary keeps one number.
TEST(ContigPhaseMapScaffoldsTest, UppercaseRuleAndNumberReuse) {
    MapGraph m;
    m.references({{2000, 5}, {1000, 6}});
    m.reads(0, 1, 101, 50);     // too short: dropped
    m.reads(0, 2, 501, 300);    // contig 1
    m.reads(0, 1, 1201, 200);   // contig 2
    m.reads(0, 1, 1551, 150);   // contig 3, over the boundary at 1600
    m.reads(0, 1, 1951, 50);    // dropped at the reference's end
    m.reads(1, 1, 201, 100);    // exactly allContigThresh: contig 4
    ScaffoldList& list = m.build();
    expectRegions(m, list.getScaffold(0), 0,
                  {{0, 0, 100, 1, 100, INTNULL, 0},
                   {0, 100, 150, 101, 150, INTNULL, 1},
                   {0, 150, 500, 151, 500, INTNULL, 0},
                   {0, 500, 800, 501, 800, 1, 1},
                   {1, 0, 400, 801, 1200, INTNULL, 0},
                   {1, 400, 600, 1201, 1400, 2, 1},
                   {1, 600, 750, 1401, 1550, INTNULL, 0},
                   {1, 750, 800, 1551, 1600, 3, 1},
                   {2, 0, 100, 1601, 1700, 3, 1},
                   {2, 100, 350, 1701, 1950, INTNULL, 0},
                   {2, 350, 400, 1951, 2000, INTNULL, 1}});
    expectRegions(m, list.getScaffold(1), 1,
                  {{0, 0, 200, 1, 200, INTNULL, 0}, {0, 200, 300, 201, 300, 4, 1}, {0, 300, 800, 301, 800, INTNULL, 0},
                   {1, 0, 200, 801, 1000, INTNULL, 0}});
}

// A depth threshold above the reads' depth leaves every column uncovered.
TEST(ContigPhaseMapScaffoldsTest, MinContigDepth) {
    MapGraph m;
    m.g.ctx->mapMinContigDepth = 2;
    m.references({{800, 7}});
    m.reads(0, 1, 101, 200);
    m.reads(0, 2, 501, 200);
    ScaffoldList& list = m.build();
    expectRegions(m, list.getScaffold(0), 0,
                  {{0, 0, 500, 1, 500, INTNULL, 0}, {0, 500, 700, 501, 700, 1, 1}, {0, 700, 800, 701, 800, INTNULL, 0}});
    // Coverage counts depth above 1 whatever the threshold: 400 of 800 columns.
    EXPECT_EQ(m.text(), std::string(kTextHeader) + "ref0\t3\t100.0%\t100.0%\t50.00%\td0\n");
}

// With targeted regions: coverage over the targeted columns, the extended target contigs
// number the regions, and the reads counted are those in targeted regions only.
TEST(ContigPhaseMapScaffoldsTest, TargetedRegions) {
    MapGraph m;
    m.references({{2000, 9}, {1000, 10}});
    m.reads(0, 4, 501, 300);
    m.reads(0, 3, 1201, 200);
    m.reads(1, 2, 101, 200);  // no target on this reference
    m.target(0, 401, 1000);
    ScaffoldList& list = m.build();
    const Scaffold* s = list.getScaffold(0);
    ASSERT_EQ(s->regions.size(), 8u);
    const std::vector<int> inTarget = {0, 1, 1, 1, 0, 0, 0, 0};
    const std::vector<int> contig = {INTNULL, INTNULL, 0, INTNULL, INTNULL, INTNULL, INTNULL, INTNULL};
    const std::vector<int> ext = {INTNULL, 0, 0, 0, INTNULL, INTNULL, INTNULL, INTNULL};
    const std::vector<int> starts = {1, 401, 501, 801, 1001, 1201, 1401, 1601};
    for (size_t i = 0; i < 8; i++) {
        EXPECT_EQ(s->regions[i].inTargetRegion, inTarget[i]) << i;
        EXPECT_EQ(s->regions[i].contigNum, contig[i]) << i;
        EXPECT_EQ(s->regions[i].extTgtRegionIdx, ext[i]) << i;
        EXPECT_EQ(s->regions[i].refStart, starts[i]) << i;
        EXPECT_EQ(s->regions[i].targetRegionIdx, inTarget[i] ? 0 : INTNULL) << i;
    }
    std::vector<AnnotatedRegion*> got;
    m.g.ctx->annotator->getExtendedTargetRegions(0, got);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]->start, 401u);
    EXPECT_EQ(got[0]->end, 1000u);
    // 4 of the 9 reads lie in the target; 300 of its 600 columns are covered.
    EXPECT_EQ(m.text(), std::string(kTextHeader) + "ref0\t4\t100.0%\t44.4%\t50.00%\td0\n");
}

// A reference of 2,000,000 bases shows its progress in steps of 10000.
TEST(ContigPhaseMapScaffoldsTest, ProgressOfALongReference) {
    MapGraph m;
    m.references({{2000000, 0}});
    m.reads(0, 2, 1000001, 300);
    m.build();
    const std::string out = m.console.str();
    const std::string start = "\r  -> 0 of 2000000...\r  -> 10000 of 2000000...\r  -> 20000 of 2000000...";
    EXPECT_EQ(out.substr(0, start.size()), start);
    const std::string end = "\r  -> 1990000 of 2000000...\r  -> 2000000 of 2000000\n";
    ASSERT_GE(out.size(), end.size());
    EXPECT_EQ(out.substr(out.size() - end.size()), end);
    size_t lines = 0;
    for (size_t at = out.find("...\r"); at != std::string::npos; at = out.find("...\r", at + 1)) lines++;
    EXPECT_EQ(lines, 200u);
    EXPECT_EQ(m.text(), std::string(kTextHeader) + "ref0\t2\t100.0%\t100.0%\t0.01%\td0\n");
}

// With serial input the window alignments carry no signals: the distribution is left to the
// later pass, and the progress keeps its line open.
TEST(ContigPhaseMapScaffoldsTest, SerialInputLeavesTheSignals) {
    MapGraph m;
    m.g.ctx->qoFlag = false;
    m.g.ctx->useSerialIO = true;
    m.references({{1000, 1}});
    m.reads(0, 6, 101, 300);
    ScaffoldList& list = m.build();
    EXPECT_EQ(m.console.str(), "\r  -> 0 of 1000...");
    EXPECT_TRUE(m.p->threshold->peaks.empty());
    expectRegions(m, list.getScaffold(0), 0,
                  {{0, 0, 100, 1, 100, INTNULL, 0}, {0, 100, 400, 101, 400, 1, 1}, {0, 400, 800, 401, 800, INTNULL, 0},
                   {1, 0, 200, 801, 1000, INTNULL, 0}});
    EXPECT_EQ(m.text(), std::string(kTextHeader) + "ref0\t6\t100.0%\t100.0%\t30.00%\td0\n");
}

// Quick output of the mapping scaffolds writes neither status file.
TEST(ContigPhaseMapScaffoldsTest, SuperQuickWritesNoFiles) {
    MapGraph m;
    m.g.ctx->sqoFlag = true;
    m.references({{1000, 1}});
    m.reads(0, 3, 101, 200);
    ScaffoldList& list = m.build();
    EXPECT_EQ(list.numScaffolds, 1);
    EXPECT_FALSE(exists(m.g.ctx->refStatusPath));
    EXPECT_FALSE(exists(m.g.ctx->refStatusMetadataPath));
}

// An unwritable directory ends the run with the open error.
TEST(ContigPhaseMapScaffoldsTest, UnwritableStatusFileDies) {
    MapGraph m;
    m.references({{800, 1}});
    m.g.ctx->refStatusPath = m.g.ctx->typeDir + "/missing/JovRefStatus.txt";
    EXPECT_EXIT(m.build(), testing::ExitedWithCode(255), "Error:  Unable to open file:  .*missing/JovRefStatus.txt");
}

namespace {

struct StatusLine {
    std::string accno;
    int numUnique = 0;
    double pctUnique = 0, pctAll = 0, coverage = 0;
};

std::map<std::string, StatusLine> statusLines(const std::string& text) {
    std::map<std::string, StatusLine> out;
    std::istringstream in(text);
    std::string line;
    for (int n = 0; std::getline(in, line); n++) {
        if (n < 2) continue;
        char acc[64];
        StatusLine s;
        if (sscanf(line.c_str(), "%63[^\t]\t%d\t%lf%%\t%lf%%\t%lf%%", acc, &s.numUnique, &s.pctUnique, &s.pctAll,
                   &s.coverage) != 5)
            ADD_FAILURE() << line;
        s.accno = acc;
        out[s.accno] = s;
    }
    return out;
}

// Targets (1-based, inclusive) of the two references of the simulated project.
const int kHalf = 6000;
const int kTargetStart[2] = {501, 1001}, kTargetEnd[2] = {2500, 3000};

// Aligns the project's reads with cpu threads and builds the mapping scaffolds; returns the two
// status files' texts.
std::pair<std::string, std::string> mapTargeted(const AlignProject& p, int cpu) {
    std::unique_ptr<AlignProject::Run> run = p.open(cpu);
    Context* ctx = run->ctx.get();
    EXPECT_EQ(run->store->getNumRefSeq(), 2);
    ctx->annotator = new SequenceAnnotator(run->store);
    for (int r = 0; r < 2; r++)
        ctx->annotator->seqList.at(size_t(r))->targetedList.add(
            new AnnotatedRegion(r, unsigned(kTargetStart[r]), unsigned(kTargetEnd[r]), 0, 0,
                                AnnotatedRegion::TARGET_REGION, "t", "", "", "", "", ""));
    PairwiseStats stats(run->store);
    stats.resetReadFileList();
    ctx->metricsFile = fopen(const_cast<AlignProject&>(p).fx.temp().file("metrics").c_str(), "w");
    {
        AlignPhase align(ctx, run->matrix, &stats, false);
        EXPECT_TRUE(align.alignReads(false, false));
    }
    fclose(ctx->metricsFile);
    ctx->metricsFile = nullptr;

    ContigPhase phase(ctx, run->matrix, &stats);
    std::unique_ptr<ScaffoldList> list(phase.scaffoldList);
    std::unique_ptr<Threshold> thr(phase.threshold);
    phase.buildMapScaffolds();
    EXPECT_EQ(list->numScaffolds, 2);
    EXPECT_GT(thr->peaks.size(), 1u);  // signals were gathered
    return {slurp(ctx->refStatusPath), slurp(ctx->refStatusMetadataPath)};
}

}  // namespace

// Simulated reads over a genome given as two references, each with a targeted region, aligned
// and scaffolded: every reference is covered within its target, and the unique reads counted
// are the reads whose true origin lies on the target (give or take the reads at its ends). The
// files are the same for one thread and four.
TEST(ContigPhaseMapScaffoldsTest, SimulatedReadsOnTwoTargetedReferences) {
    AlignProject p(true, 21, 2 * kHalf, 720, AlignProject::readOptions(250));
    {
        std::ofstream out(p.refPath);
        out << ">left first half\n" << p.genome.substr(0, kHalf) << "\n>right second half\n"
            << p.genome.substr(kHalf) << "\n";
    }
    const std::pair<std::string, std::string> one = mapTargeted(p, 1);
    EXPECT_EQ(mapTargeted(p, 4), one);

    // Reads by their true origin: surely on the target (well inside it, long enough to map),
    // or possibly (overlapping it by any amount).
    int sure[2] = {0, 0}, maybe[2] = {0, 0};
    for (const SimRead& sr : p.reads) {
        const int from = sr.origin.start, to = sr.origin.start + sr.origin.length;  // genome [from, to)
        for (int r = 0; r < 2; r++) {
            const int lo = r * kHalf + kTargetStart[r] - 1, hi = r * kHalf + kTargetEnd[r];  // genome [lo, hi)
            if (from < hi + 15 && to > lo - 15) maybe[r]++;
            if (from >= lo + 15 && to <= hi - 15 && int(sr.clippedBases().size()) >= 60) sure[r]++;
        }
    }
    const std::map<std::string, StatusLine> lines = statusLines(one.first);
    ASSERT_EQ(lines.size(), 2u);
    const char* names[2] = {"left", "right"};
    for (int r = 0; r < 2; r++) {
        SCOPED_TRACE(names[r]);
        ASSERT_EQ(lines.count(names[r]), 1u);
        const StatusLine& s = lines.at(names[r]);
        EXPECT_GT(sure[r], 20);
        EXPECT_GE(s.numUnique, sure[r]);
        EXPECT_LE(s.numUnique, maybe[r]);
        EXPECT_GT(s.coverage, 95.0);
        EXPECT_NEAR(s.pctAll, 100.0 * s.numUnique / double(p.reads.size()), 0.051);
    }
    EXPECT_NEAR(lines.at("left").pctUnique + lines.at("right").pctUnique, 100.0, 0.11);
    EXPECT_NE(one.second.find("\tfirst half\t0\n"), std::string::npos);
    EXPECT_NE(one.second.find("\tsecond half\t1\n"), std::string::npos);
}

namespace {

struct MapResult {
    std::vector<std::vector<int>> regions;  // per scaffold: startCol, endCol, refStart, refEnd, contigNum, inContig
    std::vector<int32_t> histogram;
    std::vector<float> peaks, thresholds;
    std::string status;
    int64_t farDrops = 0, farRetries = 0;
    std::vector<size_t> reads;  // per read after the walk: bases, scores, flows
};

MapResult mapAll(const AlignProject& p, bool keepAll) {
    std::unique_ptr<AlignProject::Run> run = p.open(1, keepAll);
    Context* ctx = run->ctx.get();
    PairwiseStats stats(run->store);
    stats.resetReadFileList();
    {
        AlignPhase align(ctx, run->matrix, &stats, false);
        EXPECT_TRUE(align.alignReads(false, false));
    }
    ContigPhase phase(ctx, run->matrix, &stats);
    std::unique_ptr<ScaffoldList> list(phase.scaffoldList);
    std::unique_ptr<Threshold> thr(phase.threshold);
    phase.buildMapScaffolds();
    MapResult m;
    for (const Scaffold* s : list->scaffolds) {
        m.regions.emplace_back();
        for (const ChordRegion& r : s->regions)
            m.regions.back().insert(m.regions.back().end(),
                                    {r.startCol, r.endCol, r.refStart, r.refEnd, r.contigNum, int(r.inContig)});
    }
    m.histogram = thr->histogram;
    m.peaks = thr->peaks;
    m.thresholds = thr->thresholds;
    m.status = slurp(ctx->refStatusPath);
    m.farDrops = phase.alignment->numFarDrops;
    m.farRetries = phase.alignment->numFarRetries;
    for (int id = run->store->getNumRefSeq(); id < run->store->getNumSequences(); id++) {
        const Sequence* seq = run->store->getSequence(id, true, true, true, false);
        m.reads.insert(m.reads.end(), {size_t(seq->length), size_t(seq->numQualityScores), seq->flowgram.size()});
    }
    return m;
}

}  // namespace

// Reads decoded window by window from the read files give the same regions, signals and status
// as reads all held in memory.
TEST(ContigPhaseMapScaffoldsTest, WindowReadsMatchReadsInMemory) {
    AlignProject p(true, 31, 20000, 1300, AlignProject::readOptions(220));
    const MapResult inMemory = mapAll(p, true);
    const MapResult fromFiles = mapAll(p, false);
    ASSERT_EQ(inMemory.regions.size(), 1u);
    EXPECT_GT(inMemory.regions[0].size(), 6u * 20);  // many windows' worth of runs
    EXPECT_GT(inMemory.peaks.size(), 1u);
    EXPECT_EQ(fromFiles.regions, inMemory.regions);
    EXPECT_EQ(fromFiles.histogram, inMemory.histogram);
    EXPECT_EQ(fromFiles.peaks, inMemory.peaks);
    EXPECT_EQ(fromFiles.thresholds, inMemory.thresholds);
    EXPECT_EQ(fromFiles.status, inMemory.status);
    // The walk decodes its reads only up to their clips: none is handed out so after it.
    EXPECT_EQ(fromFiles.reads, inMemory.reads);
}

// Windows whose alignment leaves out the rows far from the columns they use give the regions,
// signals and status of alignments holding every row of the window, also when most such
// layouts cannot show it and are laid out again.
TEST(ContigPhaseMapScaffoldsTest, FarRowsLeftOutChangeNothing) {
    AlignProject p(true, 37, 60000, 3900, AlignProject::readOptions(220));
    const int farCols = Alignment::farCols;
    Alignment::farCols = 1 << 24;  // nothing is far
    const MapResult all = mapAll(p, false);
    Alignment::farCols = farCols;
    const MapResult near = mapAll(p, false);
    Alignment::farCols = 1;
    const MapResult narrow = mapAll(p, false);
    Alignment::farCols = farCols;
    EXPECT_EQ(all.farDrops, 0);
    EXPECT_GT(near.farDrops, 30);
    EXPECT_GT(narrow.farRetries, 0);
    EXPECT_GT(all.peaks.size(), 1u);
    for (const MapResult* m : {&near, &narrow}) {
        EXPECT_EQ(m->regions, all.regions);
        EXPECT_EQ(m->histogram, all.histogram);
        EXPECT_EQ(m->peaks, all.peaks);
        EXPECT_EQ(m->thresholds, all.thresholds);
        EXPECT_EQ(m->status, all.status);
    }
}

// Mapping windows (whole chords along a reference, reads with flows and qualities) set for a
// used range read back as the whole window's alignment there: depths, consensus and signals
// after the calls, and the cells of the groups touching the range but for what only difference
// listing reads. Also with few columns kept around the range, where most layouts are redone.
TEST(ContigPhaseMapScaffoldsTest, UsedRangeWindowsReadAsWholeAlignments) {
    AlignProject p(true, 41, 30000, 1800, AlignProject::readOptions(220));
    std::unique_ptr<AlignProject::Run> run = p.open(1, true);
    PairwiseStats stats(run->store);
    stats.resetReadFileList();
    {
        AlignPhase align(run->ctx.get(), run->matrix, &stats, false);
        ASSERT_TRUE(align.alignReads(false, false));
    }
    ChordMatrix* matrix = run->matrix;
    std::vector<ChordRegion> chords;
    for (ChordNodePtr n = matrix->getSeqList(0); n != nullptr; n = n->getSeqNext()) {
        ChordRegion r;
        r.chordId = n->getChordId();
        r.startCol = 0;
        r.endCol = matrix->getChord(r.chordId)->getLength();
        chords.push_back(r);
    }
    ASSERT_GT(chords.size(), 20u);
    std::mt19937 rng(5);
    Alignment whole, part;
    const int farCols = Alignment::farCols;
    int64_t cellsSeen = 0, signalsSeen = 0;
    for (int round = 0; round < 60; round++) {
        Alignment::farCols = round < 40 ? farCols : 1 + round % 4;
        const size_t first = rng() % (chords.size() - 4), count = 2 + rng() % 3;
        const std::vector<ChordRegion> win(chords.begin() + long(first), chords.begin() + long(first + count));
        whole.set(matrix, win, true, 1);
        const int n = whole.numCols;
        const int s = int(rng() % unsigned(n)), e = s + 1 + int(rng() % unsigned(n - s));
        part.set(matrix, win, true, 1, s, e);
        ASSERT_EQ(part.numCols, n);
        const int groupFrom = whole.cols[size_t(s)].nmerStartCol, groupTo = whole.cols[size_t(e - 1)].nmerEndCol + 1;
        // Cells before the calls change them: the rows reaching into the range by read and
        // order, over the groups read.
        for (int r = 0, q = 0; r < whole.numRows; r++) {
            const AlignRow& w = whole.rows[size_t(r)];
            if (w.endCol <= s || w.startCol >= e) continue;
            auto reaches = [&](const AlignRow& row) { return row.seqId == w.seqId && row.endCol > s && row.startCol < e; };
            while (q < part.numRows && !reaches(part.rows[size_t(q)])) q++;
            ASSERT_LT(q, part.numRows) << round << " " << r;
            const AlignRow& pr = part.rows[size_t(q)];
            ASSERT_EQ(std::max(pr.startCol, groupFrom), std::max(w.startCol, groupFrom)) << round << " " << r;
            ASSERT_EQ(std::min(pr.endCol, groupTo), std::min(w.endCol, groupTo)) << round << " " << r;
            for (int c = std::max(w.startCol, groupFrom); c < std::min(w.endCol, groupTo); c++, cellsSeen++) {
                AlignCell x = part.cells[q][c], y = whole.cells[r][c];
                x.snpModeVsRef = y.snpModeVsRef = 0;
                x.cafieScore = y.cafieScore = 0;
                ASSERT_EQ(memcmp(&x, &y, sizeof(AlignCell)), 0) << round << " " << r << " " << c;
            }
            q++;
        }
        whole.computeConsensusSignals();
        part.computeConsensusSignals(groupFrom, e);
        for (int c = s; c < e; c++) {
            ASSERT_EQ(part.getDepth(c), whole.getDepth(c)) << round << " " << c;
            ASSERT_EQ(part.getConsensus(c), whole.getConsensus(c)) << round << " " << c;
            ASSERT_EQ(part.getReferencePos(c), whole.getReferencePos(c)) << round << " " << c;
            ASSERT_EQ(part.getNumSignal(c), whole.getNumSignal(c)) << round << " " << c;
            ASSERT_EQ(part.getSignal(c), whole.getSignal(c)) << round << " " << c;
            signalsSeen += whole.getNumSignal(c) > 0;
        }
    }
    Alignment::farCols = farCols;
    EXPECT_GT(part.numFarDrops, 20);
    EXPECT_GT(part.numFarRetries, 0);
    EXPECT_GT(signalsSeen, 1000);
    EXPECT_GT(cellsSeen, 50000);
}
