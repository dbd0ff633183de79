/*
 * Runs the mapping phase over simulated projects and checks where reads land, how they are
 * flagged, and the statistics, metrics and debug logs left behind. The helpers open a fresh run of
 * a project, let a phase align its reads in an inner scope, and copy the results out before the
 * run is released. Several tests map the same project twice, with another thread count, with short
 * reads switched on or with a statistics thread, and compare the two outcomes. One test only
 * constructs the phase, since that alone opens the debug logs.
 */
#include "phases/AlignPhase.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "AlignProject.h"
#include "ChordGraphSetup.h"
#include "TempDir.h"
#include "align/DiffAlign.h"
#include "chords/ChordMatrix.h"
#include "project/Context.h"
#include "reads/SeqFile.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"
#include "readstore/SeqCacheMetadata.h"
#include "stats/PairwiseStats.h"
#include "util/IntNull.h"

namespace {

// A file that cannot be opened reads as an empty string, not as an error, so a caller that needs
// the file to exist must also check that the text is not empty.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The three vectors run in parallel, and entry i belongs to the read with id i plus the number of
// reference sequences.
struct MapResult {
    std::vector<AlignProject::Placement> places;  ///< by read index; refId -1 when unplaced
    std::vector<bool> complete;
    std::vector<int> lengths;
    int numFull = 0, numRepeat = 0, numUnmapped = 0, mapErrors = 0;
    uint64_t mapBases = 0;
    std::string metrics;
};

// Maps the project once with the given number of threads and returns copies of everything
// compared, so that the result outlives the run.
MapResult runMapping(const AlignProject& p, int cpu) {
    MapResult r;
    std::unique_ptr<AlignProject::Run> run = p.open(cpu);
    PairwiseStats stats(run->store);
    stats.resetReadFileList();
    // The thread count is part of the name, so the runs with 1 and 4 threads write separate
    // metrics files. The cast is needed because the project is passed as const.
    const std::string metricsPath = const_cast<AlignProject&>(p).fx.temp().file("metrics" + std::to_string(cpu));
    run->ctx->metricsFile = fopen(metricsPath.c_str(), "w");
    {
        // The phase lives in a scope of its own and is gone before the metrics file it was given
        // is closed.
        AlignPhase phase(run->ctx.get(), run->matrix, &stats, false);
        EXPECT_TRUE(phase.alignReads(false, false));
        EXPECT_TRUE(phase.alignmentsChanged);
    }
    fclose(run->ctx->metricsFile);
    // Clearing the pointer keeps the context from holding a closed file.
    run->ctx->metricsFile = nullptr;
    r.metrics = readFile(metricsPath);
    const int refs = run->store->getNumRefSeq();
    // The reference sequences have the lowest ids, so the reads start at the reference count.
    for (int id = refs; id < run->store->getNumSequences(); id++) {
        AlignProject::Placement pl;
        // A read without a placement gets refId -1, which the tests use as the mark for unplaced.
        if (!AlignProject::placement(run->matrix, id, pl)) pl.refId = -1;
        r.places.push_back(pl);
        r.complete.push_back(run->store->isSeqComplete(id));
        r.lengths.push_back(run->store->getSeqLength(id));
    }
    r.numFull = stats.getNumFull();
    r.numRepeat = stats.getNumRepeat();
    r.numUnmapped = stats.getNumUnmapped();
    r.mapErrors = stats.getMapErrors();
    r.mapBases = stats.getMapBases();
    return r;
}

// Reads over a random genome map to their true origin and strand, whatever the thread count,
// with the same placements and statistics.
TEST(AlignPhaseMap, ReadsMapToTheirOriginWithAnyThreadCount) {
    // The same project object serves both runs, so they see identical reads over the 20,000-base
    // genome.
    AlignProject p(true, 11, 20000, 900, AlignProject::readOptions(250));
    const MapResult one = runMapping(p, 1);
    const MapResult four = runMapping(p, 4);
    ASSERT_EQ(one.places.size(), p.reads.size());
    int checked = 0;
    for (size_t i = 0; i < p.reads.size(); i++) {
        const SimRead& sr = p.reads[i];
        SCOPED_TRACE(sr.entry.name);
        // Reads below 50 bases are neither completed nor placed, so the checks against the origin
        // do not apply to them.
        if (one.lengths[i] < 50) {
            EXPECT_FALSE(one.complete[i]);  // short reads map only with tags
            EXPECT_EQ(one.places[i].refId, -1);
            continue;
        }
        EXPECT_TRUE(one.complete[i]);
        const AlignProject::Placement& pl = one.places[i];
        ASSERT_EQ(pl.refId, 0);
        EXPECT_EQ(pl.reverse, sr.origin.reverse);
        // Within the true stretch (1-based), and covering most of the read.
        EXPECT_GE(pl.start, sr.origin.start + 1 - 12);
        // The origin is 0-based: a read of 250 bases from 1000 truly covers 1001..1250, so its
        // placement may start no earlier than 989 and end no later than 1262.
        EXPECT_LE(pl.end, sr.origin.start + sr.origin.length + 12);
        // The bounds above would accept a tiny placement, so a length is required too: for 250
        // bases at least 225.
        EXPECT_GE(pl.end - pl.start + 1, one.lengths[i] * 9 / 10);
        checked++;
    }
    // Makes sure that the loop did not skip most of the reads as too short.
    EXPECT_GT(checked, 800);
    EXPECT_EQ(one.complete, four.complete);
    for (size_t i = 0; i < one.places.size(); i++) EXPECT_TRUE(one.places[i] == four.places[i]) << i;
    EXPECT_EQ(one.numFull, four.numFull);
    EXPECT_EQ(one.numRepeat, four.numRepeat);
    EXPECT_EQ(one.numUnmapped, four.numUnmapped);
    EXPECT_EQ(one.mapErrors, four.mapErrors);
    EXPECT_EQ(one.mapBases, four.mapBases);
    EXPECT_NE(one.metrics.find("runMetrics\n{\n\tnumberOfReferenceSequences  = 1; \n"), std::string::npos);
    EXPECT_NE(one.metrics.find("\ttotalReferenceNumberOfBases = 20000; \n"), std::string::npos);
    EXPECT_NE(one.metrics.find("}\n\n"), std::string::npos);
    // The whole metrics text must agree, so it may hold nothing that depends on the thread count.
    EXPECT_EQ(one.metrics, four.metrics);
}

// A second run over a project whose reads are all complete aligns nothing but still writes
// its metrics; with no searches every ratio prints 0.00.
TEST(AlignPhaseMap, CompleteProjectWritesMetricsWithZeroRatios) {
    ChordGraphSetup g(false);
    g.addReference("ACGTACGTAC");
    const int r = g.addRead(80, SeqCacheMetadata::COMPLETE);
    // The read is put into the store already complete, so the store's count of complete sequences
    // is set by hand to agree with it.
    g.store->numCompleteSeqs = 1;
    g.ctx->pairAlignMode = Context::PAIR_ALIGN_NONE;
    (void)r;
    PairwiseStats stats(g.store);
    TempDir dir("metrics");
    const std::string path = dir.file("m.txt");
    g.ctx->metricsFile = fopen(path.c_str(), "w");
    {
        AlignPhase phase(g.ctx.get(), g.matrix, &stats, false);
        // Having nothing to align counts as success; only alignmentsChanged tells that no read was
        // aligned.
        EXPECT_TRUE(phase.alignReads(false, false));
        EXPECT_FALSE(phase.alignmentsChanged);
        EXPECT_EQ(phase.numFullSeqs, 1);
        EXPECT_EQ(phase.numFullComplete, 1);
        EXPECT_EQ(phase.numRefSeqs, 1);
    }
    fclose(g.ctx->metricsFile);
    g.ctx->metricsFile = nullptr;
    const std::string m = readFile(path);
    EXPECT_EQ(m,
              "/*\n**  Operation metrics.\n*/\n\nrunMetrics\n{\n"
              "\tnumberOfReferenceSequences  = 1; \n\ttotalReferenceNumberOfBases = 10; \n\n"
              "\tinputFileNumReads  = 0; \n\tinputFileNumBases  = 0; \n\n"
              "\ttotalNumberOfReads = 1; \n\ttotalNumberOfBases = 80; \n\n"
              "\tnumberSearches   = 0;\n\tseedHitsFound    = 0, 0.00;\n"
              "\toverlapsFound    = 0, 0.00, 0.00%;\n\toverlapsReported = 0, 0.00, 0.00%;\n"
              "\toverlapsUsed     = 0, 0.00, 0.00%;\n}\n\n");
}

}  // namespace

namespace {

/// Reads of known kinds over a genome with one exact 600-base duplication and 80 copies of a
/// 60-base unit, mapped with one thread.
struct KindsProject {
    // The 100-base genome and single read made here are placeholders. The constructor body
    // replaces both through setGenomeAndReads, using the same simulator.
    AlignProject p{true, 5, 100, 1, AlignProject::readOptions(250)};
    std::string genome, unit;

    KindsProject() {
        genome = p.sim.randomSequence(30000);
        // Bases 2000..2599 are copied over 12000..12599. The replacement has equal length, so the
        // genome stays at 30,000 bases and later offsets hold.
        genome.replace(12000, 600, genome.substr(2000, 600));
        unit = p.sim.randomSequence(60);
        // The copies start 120 bases apart, which leaves 60 random bases between them. The last
        // one starts at 29480 and ends before the genome does.
        for (int i = 0; i < 80; i++) genome.replace(size_t(20000 + 120 * i), 60, unit);
        // Each read's place decides its kind: "unique" avoids the duplication and the units,
        // "chimeric" joins two distant unique stretches, "repeat" lies within the duplicated 600
        // bases, "gaveUp" is four units in a row, and "tag" has 48 bases, just under the 50 needed
        // without tags.
        p.setGenomeAndReads(genome, {{"unique", genome.substr(5000, 250)},
                                     {"chimeric", genome.substr(1000, 150) + genome.substr(16000, 150)},
                                     {"repeat", genome.substr(2100, 250)},
                                     {"gaveUp", unit + unit + unit + unit},
                                     {"tag", genome.substr(8000, 48)}});
    }

    // chimeric is read from the store's outlier flag, and placed says whether the read has any
    // node in the matrix.
    struct Outcome {
        bool complete, repeat, chimeric, placed;
    };

    // Overwritten by each run, so a caller that compares two runs must save the first value.
    int searches = 0;

    // Each call opens a new run, so flags and placements from an earlier call do not carry over.
    // The outcomes are keyed by read name.
    std::map<std::string, Outcome> run(bool tags) {
        std::map<std::string, Outcome> out;
        std::unique_ptr<AlignProject::Run> r = p.open(1);
        if (tags) r->store->useShortReads = true;
        // The artifact question needs a terminal; without one (as here) the run goes on.
        r->ctx->artifactMode = true;
        PairwiseStats stats(r->store);
        stats.resetReadFileList();
        {
            AlignPhase phase(r->ctx.get(), r->matrix, &stats, false);
            EXPECT_TRUE(phase.alignReads(false, false));
            // The 48-base read is the only one that can count as a tag.
            EXPECT_EQ(phase.numTagSeqs, tags ? 1 : 0);
        }
        searches = stats.getOverlapNumSearches();
        for (int id = r->store->getNumRefSeq(); id < r->store->getNumSequences(); id++)
            out[r->store->getAccno(id)] = Outcome{r->store->isSeqComplete(id), r->store->isRepeatSeq(id),
                                                  r->store->isOutlierSeq(id),
                                                  r->matrix->getSeqList(id).val != uint32_t(INTNULL)};
        return out;
    }
};

TEST(AlignPhaseMap, ReadKinds) {
    KindsProject k;
    std::map<std::string, KindsProject::Outcome> o = k.run(false);
    struct Case {
        const char* name;
        bool complete, repeat, chimeric, placed;
    };
    const Case cases[] = {
        {"unique", true, false, false, true},
        {"chimeric", true, false, true, true},   // two unique groups, both applied
        {"repeat", true, true, false, false},    // nothing applied
        {"gaveUp", true, true, false, false},    // the finder gave up: a repeat, completed
        {"tag", false, false, false, false},     // short reads wait for tags
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stops the test if the name is missing; the lookup below would otherwise insert an empty
        // outcome and compare against that.
        ASSERT_EQ(o.count(c.name), 1u);
        const KindsProject::Outcome& x = o[c.name];
        EXPECT_EQ(x.complete, c.complete);
        EXPECT_EQ(x.repeat, c.repeat);
        EXPECT_EQ(x.chimeric, c.chimeric);
        EXPECT_EQ(x.placed, c.placed);
    }
    // With tags in the store a short read of at least the seed step plus length is searched.
    const int without = k.searches;
    o = k.run(true);
    // The other four reads are searched in both runs, so the one extra search is the 48-base
    // read's.
    EXPECT_EQ(k.searches, without + 1);
}

}  // namespace

namespace {

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// The debug logs the phase opens: the change log and, with one thread only, the alignment log,
// ".long" named in the long pass; a followed read beyond the store is dropped.
TEST(AlignPhaseMap, DebugLogsFollowTheOptionsAndThreadCount) {
    // The change log is expected when npa is set or a valid read is followed; the alignment log
    // needs npa and a single thread.
    struct Case {
        int cpu;
        bool npa, longMode;
        int printSeq;
        bool changeLog, alignLog;
    };
    const Case cases[] = {
        {1, true, false, INTNULL, true, true},
        {2, true, false, INTNULL, true, false},
        {1, true, true, INTNULL, true, true},
        {1, false, false, 5, true, false},       // a followed read alone opens the change log
        {1, false, false, 100000, false, false}, // beyond the reads: ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cpu) + (c.npa ? " npa" : "") + (c.longMode ? " long" : ""));
        // Twenty reads make id 5 a valid read to follow and put 100000 beyond the store.
        AlignProject p(true, 3, 3000, 20, AlignProject::readOptions(250));
        std::unique_ptr<AlignProject::Run> run = p.open(c.cpu);
        // The context flag works the other way round: the logs are opened when npaFlag is false.
        run->ctx->npaFlag = !c.npa;
        run->ctx->nonProductionPrintSeqId = c.printSeq;
        PairwiseStats stats(run->store);
        // Building the phase is enough, since the logs are opened by its constructor; no reads are
        // aligned here.
        AlignPhase phase(run->ctx.get(), run->matrix, &stats, c.longMode);
        const std::string dir = run->ctx->typeDir, sfx = c.longMode ? ".long" : "";
        EXPECT_EQ(exists(dir + "/alignchanges.log" + sfx), c.changeLog);
        // The directory depends on npa alone, so with two threads it exists without the
        // alignments.log checked next.
        EXPECT_EQ(exists(dir + "/alignlog" + sfx), c.npa);
        EXPECT_EQ(exists(dir + "/alignlog" + sfx + "/alignments.log"), c.alignLog);
        EXPECT_EQ(phase.nonProductionPrintSeqId, c.printSeq == 5 ? 5 : INTNULL);
    }
}

}  // namespace

namespace {

std::string reverseComplement(const std::string& s) {
    std::string r(s.rbegin(), s.rend());
    // The last branch turns everything except A, C and G into A, so the input has to be upper-case
    // bases.
    for (char& c : r) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
    return r;
}

/// What a mapping run leaves of its statistics and pair-align lines.
struct StatsOutputs {
    // Keyed by path, plus the two entries "error counts" and "in memory" that are not files. Two
    // runs can be compared only if they use the same keys, and hence the same paths.
    std::map<std::string, std::string> files;
    int chimeric = 0, repeats = 0, unique = 0;
};

// Maps with one thread in the given pair-align mode and gathers all output as text. The files are
// read before returning, so a later run under the same paths cannot disturb the result.
StatsOutputs mapWithStats(const AlignProject& p, int mode, bool statsThread) {
    StatsOutputs out;
    std::unique_ptr<AlignProject::Run> run = p.open(1);
    Context* ctx = run->ctx.get();
    ctx->pairAlignMode = mode;
    ctx->dotalignFlag = mode == Context::PAIR_ALIGN_TEXT;
    ctx->pairAlignPath = ctx->typeDir + "/JovPairAlign.txt";
    PairwiseStats stats(run->store);
    stats.resetReadFileList();
    {
        AlignPhase phase(ctx, run->matrix, &stats, false);
        // Set between construction and alignReads, so that it is in force when mapping starts.
        phase.mapStatsThreadAlways = statsThread;
        EXPECT_TRUE(phase.alignReads(false, false));
    }
    // Written only after the phase is gone, when its updates to the statistics are over.
    stats.write(ctx->statsPath);
    for (const std::string* path :
         {&ctx->statsPath, &ctx->repeatRegionMetadataPath, &ctx->chimericMetadataPath, &ctx->pairAlignPath})
        out.files[*path] = readFile(*path);
    // The counts are packed into a string so that they are compared in the same loop as the files.
    out.files["error counts"] = std::string(run->store->errorCounts.begin(), run->store->errorCounts.end());
    // Accumulators kept only in memory, for the output phase's reports.
    std::ostringstream mem;
    for (const auto& row : stats.posQualCounts)
        for (int32_t v : row) mem << v << ' ';
    for (uint32_t v : stats.flowBaseCounts) mem << v << ' ';
    for (int32_t v : stats.flowErrorCounts) mem << v << ' ';
    for (const auto& row : stats.nmerSignalCounts)
        for (int32_t v : row) mem << v << ' ';
    mem << stats.last100Bases << ' ' << stats.last100Errors << ' ' << stats.last50Bases << ' ' << stats.last50Errors
        << ' ' << stats.last20Bases << ' ' << stats.last20Errors;
    for (const SeqFile* f : run->store->sfmList)
        mem << ' ' << f->numMappedReads << ' ' << f->numMappedBases << ' ' << f->numMappingErrors << ' '
            << f->numRepeatReads << ' ' << f->numRepeatBases << ' ' << f->numOnTargetReads << ' '
            << f->numOffTargetReads;
    out.files["in memory"] = mem.str();
    out.chimeric = stats.getNumChimeric();
    out.repeats = stats.getNumRepeat();
    out.unique = stats.getNumFull();
    return out;
}

// The statistics and pair-align lines run behind the updates on a thread of their own come out
// as when run in line, byte for byte: unique reads on both strands, chimeric and repeat reads,
// reads the finder gave up on, in both forms of the pair-align file.
TEST(AlignPhaseMap, StatisticsOnTheirThreadAsInLine) {
    AlignProject p(true, 21, 100, 1, AlignProject::readOptions(250));
    std::string genome = p.sim.randomSequence(40000);
    genome.replace(30000, 700, genome.substr(3000, 700));
    const std::string unit = p.sim.randomSequence(60);
    // Forty copies cover 20000 to 24739, clear of the duplication at 3000 and its copy at 30000.
    for (int i = 0; i < 40; i++) genome.replace(size_t(20000 + 120 * i), 60, unit);
    std::vector<std::pair<std::string, std::string>> inserts;
    std::mt19937 rng(5);
    // Of each ten reads one is chimeric, one a repeat and one made of units. That leaves 210 of
    // the 300 as ordinary stretches, which is why more than 200 unique reads can be asked for
    // below.
    for (int i = 0; i < 300; i++) {
        const int len = 150 + int(rng() % 200);
        // Taking the remainder by genome size less read length keeps the stretch inside the
        // genome.
        const size_t pos = rng() % (genome.size() - size_t(len));
        std::string s;
        switch (i % 10) {
        case 5: s = genome.substr(rng() % 15000, 140) + genome.substr(22000 + rng() % 15000, 140); break;
        // Starts run from 3000 to 3299, so all 250 bases stay within the duplicated 3000..3699.
        case 6: s = genome.substr(3000 + rng() % 300, 250); break;
        case 7: s = unit + unit + unit + unit; break;
        default: s = genome.substr(pos, size_t(len));
        }
        // Odd numbers are reversed, which takes in all the chimeric and unit reads, none of the
        // repeats and three in seven of the ordinary ones.
        if (i % 2 == 1) s = reverseComplement(s);
        inserts.emplace_back("r" + std::to_string(i), s);
    }
    p.setGenomeAndReads(genome, inserts);
    for (int mode : {int(Context::PAIR_ALIGN_TAB), int(Context::PAIR_ALIGN_TEXT)}) {
        SCOPED_TRACE(mode);
        const StatsOutputs inLine = mapWithStats(p, mode, false);
        const StatsOutputs threaded = mapWithStats(p, mode, true);
        // Without these counts the comparison could pass on a run that never produced the kinds of
        // read it is about.
        EXPECT_GT(inLine.chimeric, 0);
        EXPECT_GT(inLine.repeats, 0);
        EXPECT_GT(inLine.unique, 200);
        for (const auto& f : inLine.files) {
            SCOPED_TRACE(f.first);
            // Two missing files would both read as empty and compare equal, so each output must
            // have content.
            EXPECT_GT(f.second.size(), 0u);
            // Comparing inside EXPECT_TRUE keeps the two long texts out of a failure message; the
            // trace names the output that differs.
            EXPECT_TRUE(f.second == threaded.files.at(f.first));
        }
    }
}

}  // namespace
