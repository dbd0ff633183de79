/*
 * These tests drive an Overlapper against small tables built from fixed random sequences and
 * compare its lists, windows and counters with values worked out from how each sequence was put
 * together. A query passes through two steps: findOverlaps collects hits and groups them into
 * windows, then DoExtensions or asmDoExtensions aligns the windows and fills the output lists. The
 * second step works on the state the first leaves in the finder, so the two run in that order for
 * each query. Each test that runs an extension step to its end first attaches the finder to its
 * setup. Some tests enter halfway and fill the hit list or hand over an alignment themselves.
 */
#include "overlap/Overlapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "OverlapTestUtil.h"
#include "overlap/ChimeraGraph.h"
#include "overlap/ChimeraMgr.h"
#include "overlap/StitchAligner.h"
#include "reads/SeqUtil.h"
#include "util/Logger.h"

using overlaptest::FinderSetup;
using overlaptest::exactRecord;

namespace {

// The text depends on the seed and length alone, so a test can plant a piece in a genome and rely
// on the same genome in every run. Different seeds keep the pieces of one test unrelated to each
// other.
std::string randomSeq(uint64_t seed, size_t n) {
    FlowSim sim(seed);
    return sim.randomSequence(n);
}

/// Runs the two-step search of one query; returns the output lists.
Overlapper::OverlapLists search(Overlapper& f, int queryId, const std::string& q, bool compressed) {
    // The pool supplies the alignment records the lists point to, so it is reset before a query is
    // searched, not after. The callers finish checking one result before they search again.
    f.diffAlignPool.reset();
    // The pair 0, 1 names counter slot 0 of one slot, and the second pair 0, 0 sets no start or
    // end, so the whole query is searched.
    f.findOverlaps(queryId, stringbuffer(q.c_str()), nullptr, "q", 0, 1, 0, 0, compressed);
    Overlapper::OverlapLists out;
    SeqRegions regions;
    f.DoExtensions(regions, out, false);
    return out;
}

}  // namespace

TEST(OverlapperThresholds, ProjectValuesSpecialModesAndFirstTableWins) {
    FinderSetup s(ProjectFixture::MAPPING);
    // The 60 is a percentage here, not a number of bases. The stitch aligner and the chimera
    // manager are therefore expected at 40 and not at 60, while the identity of 85 reaches the
    // chimera manager unchanged.
    s.open([](Context& c) {
        c.overlapMinMatchLength = 60;
        c.overlapMinMatchLengthIsPercent = true;
        c.overlapMinMatchIdentity = 85;
    });
    s.build({randomSeq(1, 2000)});
    Overlapper f(s.table.get());
    ASSERT_NE(f.stitchAligner, nullptr);
    ASSERT_NE(f.chimeraMgr, nullptr);
    ASSERT_NE(f.chimeraGraph, nullptr);
    f.setThresholds(s.table.get());
    EXPECT_EQ(f.minMatchLength, 60);
    EXPECT_TRUE(f.minMatchLengthIsPercent);
    EXPECT_DOUBLE_EQ(f.minMatchIdentity, 85.0);
    EXPECT_EQ(f.stitchAligner->minLength, 40);
    EXPECT_EQ(f.chimeraMgr->minLength, 40);
    EXPECT_DOUBLE_EQ(f.chimeraMgr->minIdentity, 85.0);
    EXPECT_TRUE(f.chimeraGraph->initialised);
    EXPECT_TRUE(f.isMapping);
    EXPECT_FALSE(f.isVectorTrim);

    // A second table after the first changes nothing.
    FinderSetup other(ProjectFixture::ASSEMBLY);
    other.open([](Context& c) { c.overlapMinMatchLength = 25; });
    other.build({randomSeq(2, 500)});
    // This table differs in both project type and minimum length, so a second take-over would show
    // as 25 or as a cleared mapping flag.
    f.setThresholds(other.table.get());
    EXPECT_EQ(f.minMatchLength, 60);
    EXPECT_TRUE(f.isMapping);

    // Special modes, whatever the project holds; the mapping flag is forced.
    struct Mode {
        int mode, seedLength, seedStep, minLen;
        double ident;
    };
    // Each mode brings its own seed length, step, minimum length and identity. The project below
    // asks for 70 percent and cDNA mode, so a project value leaking into a special mode fails one
    // of the checks.
    for (const Mode m : {Mode{1, 14, 8, 30, 95.0}, Mode{2, 10, 1, 14, 90.0}, Mode{3, 10, 1, 12, 80.0}}) {
        FinderSetup a(ProjectFixture::ASSEMBLY);
        a.open([](Context& c) {
            c.overlapMinMatchLength = 70;
            c.overlapMinMatchLengthIsPercent = true;
            c.cDNAMode = true;
        });
        a.build({randomSeq(3, 300)}, m.mode);
        // A new finder is needed for each mode because setThresholds keeps the values of the first
        // table it is given.
        Overlapper g(a.table.get());
        g.setThresholds(a.table.get());
        EXPECT_TRUE(g.isVectorTrim);
        EXPECT_TRUE(g.isMapping);
        EXPECT_EQ(g.seedLength, m.seedLength);
        EXPECT_EQ(g.seedStep, m.seedStep);
        EXPECT_EQ(g.minMatchLength, m.minLen);
        EXPECT_DOUBLE_EQ(g.minMatchIdentity, m.ident);
        EXPECT_FALSE(g.minMatchLengthIsPercent);
        EXPECT_FALSE(g.isCdnaMode);
    }
}

// Counterpart of the mapping case above: without a mapping project the three helper pointers stay
// null, so code that uses them has to allow for that. The large genome flag comes from the
// project.
TEST(OverlapperThresholds, AssemblyFinderHasNoChimeraObjects) {
    FinderSetup s(ProjectFixture::ASSEMBLY);
    s.open([](Context& c) { c.largeGenome = true; });
    s.build({randomSeq(4, 300)});
    Overlapper f(s.table.get());
    f.setThresholds(s.table.get());
    EXPECT_EQ(f.stitchAligner, nullptr);
    EXPECT_EQ(f.chimeraMgr, nullptr);
    EXPECT_EQ(f.chimeraGraph, nullptr);
    EXPECT_FALSE(f.isMapping);
    EXPECT_TRUE(f.isLargeGenome);
}

namespace {

/// A finder whose forward hit list holds the given (subject, queryPos, subjPos) hits in that
/// order, windows made on strand 0.
struct WindowCase {
    bool mapping;
    int minSeedCount;
    bool largeGenome;
    std::vector<std::array<int, 3>> hits;
    std::vector<int> windowSizes;  ///< numHits of the windows made, in list order
};

}  // namespace

TEST(OverlapperWindows, DiagonalRuleSeedCountAndSingleHits) {
    // A hit's key is subjPos - queryPos + 2000. The first case has keys 2100 and 2110 and makes
    // one window, the second 2100 and 2111 and makes two. In the third, subject 0 returns with key
    // 2104, close enough to 2100, yet gets a new window because subject 1 came between: only
    // neighbours in the list are joined. The last two cases hold the same hits and differ in the
    // large genome flag alone.
    const std::vector<WindowCase> cases = {
        {true, 1, false, {{0, 1, 101}, {0, 1, 111}}, {2}},               // keys 10 apart: one window
        {true, 1, false, {{0, 1, 101}, {0, 1, 112}}, {1, 1}},            // 11 apart: two
        {true, 1, false, {{0, 1, 101}, {1, 1, 101}, {0, 1, 105}}, {1, 1, 1}},  // another subject between
        {true, 2, false, {{0, 1, 101}, {0, 20, 120}, {0, 5, 900}}, {2}},  // a single-hit window dropped
        {false, 1, true, {{5, 1, 101}, {5, 20, 120}, {6, 5, 900}}, {2}},  // large genome: singles dropped
        {false, 1, false, {{5, 1, 101}, {5, 20, 120}, {6, 5, 900}}, {2, 1}},
    };
    for (const WindowCase& c : cases) {
        FinderSetup s(c.mapping ? ProjectFixture::MAPPING : ProjectFixture::ASSEMBLY);
        s.open([&](Context& ctx) { ctx.largeGenome = c.largeGenome; });
        s.build({randomSeq(5, 400)});
        Overlapper f(s.table.get());
        f.setThresholds(s.table.get());
        // Set after setThresholds, so that the case's own value is the one in force when the
        // windows are made.
        f.minSeedCount = c.minSeedCount;
        // No case uses subject 99, so none of the hits lies on the query itself.
        f.queryId = 99;
        std::vector<Hit> records;
        records.reserve(c.hits.size());
        // The added 2000 keeps the unsigned key from wrapping for diagonals down to -2000, where a
        // hit lies further along the query than along the subject.
        for (const auto& h : c.hits)
            records.push_back({h[0], h[1], h[2], uint64_t(h[2] - h[1] + 2000)});
        f.fwdHits->clear();
        // The list holds pointers into records, so that vector must stay alive and unmoved until
        // the windows have been read.
        for (Hit& h : records) f.fwdHits->push_back(&h);
        f.MakeWindows(0);
        std::vector<int> sizes;
        for (const HitWindow& w : *f.fwdWindows) sizes.push_back(w.numHits);
        EXPECT_EQ(sizes, c.windowSizes);
    }
}

TEST(OverlapperWindows, RepeatCutoffDropsWindowsAtAndBelowIt) {
    // One read-sized element in six copies, the rest unique: with a position limit of 5, the
    // copies' windows (all with one hit count) set the cutoff and go.
    const std::string element = randomSeq(6, 120);
    std::string genome;
    // Each round adds 500 unique bases and then the 120-base element, so the copies start at 501,
    // 1121, 1741 and so on, far apart on separate diagonals.
    for (int k = 0; k < 6; k++) genome += randomSeq(10 + uint64_t(k), 500) + element;
    FinderSetup s(ProjectFixture::MAPPING);
    s.open();
    s.build({genome});
    Overlapper f(s.table.get());
    s.attach(f);
    f.setThresholds(s.table.get());
    // Six copies are one more than this limit, which is what makes the finder work out a cutoff.
    f.hitPositionLimit = 5;
    f.findOverlaps(1, stringbuffer(element.c_str()), nullptr, "q", 0, 1, 0, 0, false);
    EXPECT_GE(f.repeatCutoff, 1);
    EXPECT_TRUE(f.fwdWindows->empty());
    Overlapper::OverlapLists out;
    SeqRegions regions;
    // A false return tells a repeat apart from a query that simply found nothing, for which
    // DoExtensions returns true with an empty list. The repeat is counted in the total and in the
    // slot given to findOverlaps.
    EXPECT_FALSE(f.DoExtensions(regions, out, false));  // judged a repeat
    EXPECT_EQ(f.totalHitPosLimit, 1);
    EXPECT_EQ(f.numHitPosLimit[0], 1);
}

TEST(OverlapperWindows, ForwardOnlyRangesAndBounds) {
    const std::string genome = randomSeq(7, 3000);
    FinderSetup s(ProjectFixture::MAPPING);
    s.open();
    s.build({genome});
    Overlapper f(s.table.get());
    f.forwardOnly = true;
    // Taking the reverse complement leaves the query's only planted match on the strand that
    // forwardOnly skips, so every list must stay empty.
    const std::string q = SeqUtil::reverseComplement(genome.substr(1000, 100));
    f.findOverlaps(1, stringbuffer(q.c_str()), nullptr, "q", 0, 1, 0, 0, false);
    EXPECT_TRUE(f.revHits->empty());
    EXPECT_TRUE(f.revWindows->empty());
    EXPECT_TRUE(f.fwdWindows->empty());  // the query lies on the other strand

    // start 5, end 80 on a 100-base query: the reverse strand's windows lie within 21..96.
    Overlapper g(s.table.get());
    // On a 100-base query, position p becomes 101 - p on the other strand: 5 turns into 96 and 80
    // into 21, so the two bounds also change places.
    g.findOverlaps(1, stringbuffer(q.c_str()), nullptr, "q", 0, 1, 5, 80, false);
    ASSERT_FALSE(g.revHitRegions.empty());
    for (const HitRegion& r : g.revHitRegions) {
        EXPECT_GE(r.queryPos, 21);
        // queryPos is the first base of the seed, so its last base, seedLength - 1 further on, is
        // the one held against the upper bound.
        EXPECT_LE(r.queryPos + g.seedLength - 1, 96);
    }
    for (const HitRegion& r : g.fwdHitRegions) EXPECT_GE(r.queryPos, 5);

    // Bounds of a hit: never below 1; upper capped at 2050 beyond the diagonal except in
    // special mode.
    const Hit h{0, 10, 30, 2020};
    EXPECT_EQ(g.GetLowerBound(&h), 1);
    // The query must be long for the cap to show: uncapped, the bound is 20 + 3000 + 50 = 3070,
    // capped it is 2070.
    g.queryBases = stringbuffer(std::string(3000, 'A').c_str());
    EXPECT_EQ(g.GetUpperBound(&h), 20 + 2050);
    g.isVectorTrim = true;
    EXPECT_EQ(g.GetUpperBound(&h), 20 + 3000 + 50);
}

TEST(OverlapperExtension, AssemblyShortOverlapRule) {
    FinderSetup s(ProjectFixture::ASSEMBLY);
    s.open();
    s.build({randomSeq(8, 300)});
    Overlapper f(s.table.get());
    f.setThresholds(s.table.get());
    f.queryId = 100;
    // A 60-base query with a minimum of 40: 30 bases are kept (>= 25 and >= 15), 24 are not.
    struct Case {
        int span;
        bool cdna, large, percent;
        bool kept;
    };
    // The 40-base span meets the normal minimum and needs no exception. The last three cases
    // repeat the accepted 30-base span with one flag set each, and any one of the flags is enough
    // to switch the exception off.
    for (const Case c : {Case{30, false, false, false, true}, Case{24, false, false, false, false},
                         Case{40, false, false, false, true}, Case{30, true, false, false, false},
                         Case{30, false, true, false, false}, Case{30, false, false, true, false}}) {
        // The list keeps what earlier cases added, so it is emptied before each one; otherwise the
        // expected size of 0 or 1 would not hold.
        f.overlapList.clear();
        f.isCdnaMode = c.cdna;
        f.isLargeGenome = c.large;
        f.minMatchLengthIsPercent = c.percent;
        DiffAlign* a = exactRecord(f.diffAlignPool, 100, 3, 1, c.span, 1, c.span, 0);
        f.addToOverlaps(a, 60, false);
        EXPECT_EQ(f.overlapList.size(), c.kept ? 1u : 0u) << c.span;
    }
}

TEST(OverlapperExtension, MappingCoordinatesOnBothStrands) {
    const std::string genome = randomSeq(9, 5000);
    FinderSetup s(ProjectFixture::MAPPING);
    s.open();
    s.build({genome});
    Overlapper f(s.table.get());
    s.attach(f);
    // Forward: query = genome 2001..2150.
    auto out = search(f, 1, genome.substr(2000, 150), false);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0][0]->queryStart, 1);
    EXPECT_EQ(out[0][0]->queryEnd, 150);
    EXPECT_EQ(out[0][0]->subjStart, 2001);
    EXPECT_EQ(out[0][0]->subjEnd, 2150);
    EXPECT_EQ(out[0][0]->subjId, 0);
    EXPECT_EQ(out[0][0]->queryId, 1);
    // Reverse: the reverse strand's 1..100 is the query's 100..1.
    out = search(f, 1, SeqUtil::reverseComplement(genome.substr(3000, 100)), false);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0][0]->dir, 1);
    EXPECT_EQ(out[0][0]->queryStart, 100);
    EXPECT_EQ(out[0][0]->queryEnd, 1);
    EXPECT_EQ(out[0][0]->subjStart, 3001);
    EXPECT_EQ(out[0][0]->subjEnd, 3100);
    // The counters add up over searches: resetting the alignment pool between queries leaves them
    // alone.
    EXPECT_EQ(f.totalSearches, 2);
    EXPECT_EQ(f.numSearches[0], 2);
    EXPECT_EQ(f.numReported[0], 2);
}

TEST(OverlapperExtension, MappingStopsOnceAFullLengthAlignmentSettlesIt) {
    // A second copy of the read's region with a substitution every 15 bases has too few hits
    // to matter once the exact copy aligned over the whole read.
    const std::string region = randomSeq(11, 200);
    std::string copy = region;
    // Changes fall at offsets 7, 22 and so on up to 187, thirteen in all, leaving no unchanged run
    // longer than 14 bases. The replacement always differs from the old base: A becomes C,
    // anything else becomes A.
    for (size_t k = 7; k < copy.size(); k += 15) copy[k] = copy[k] == 'A' ? 'C' : 'A';
    const std::string genome = randomSeq(12, 1000) + region + randomSeq(13, 1000) + copy + randomSeq(14, 1000);
    FinderSetup s(ProjectFixture::MAPPING);
    s.open();
    s.build({genome});
    Overlapper f(s.table.get());
    s.attach(f);
    auto out = search(f, 1, region, false);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0][0]->subjStart, 1001);
    // A found count of 1 shows that the second copy was never taken up, rather than aligned and
    // dropped afterwards.
    EXPECT_EQ(f.totalFound, 1);
}

TEST(OverlapperExtension, PercentCoverageEmptiesShortLists) {
    const std::string genome = randomSeq(15, 4000);
    FinderSetup s(ProjectFixture::MAPPING);
    s.open([](Context& c) {
        c.overlapMinMatchLength = 50;
        c.overlapMinMatchLengthIsPercent = true;
    });
    s.build({genome});
    Overlapper f(s.table.get());
    s.attach(f);
    // 44 of 100 bases from the genome: below 50 percent, nothing is reported.
    auto out = search(f, 1, genome.substr(1000, 44) + randomSeq(16, 56), false);
    EXPECT_TRUE(out.empty());
    // The 44-base alignment is counted as found although the list comes back empty: the coverage
    // test acts after the counting. With 60 of 100 bases the next query passes it.
    EXPECT_EQ(f.totalFound, 1);
    out = search(f, 1, genome.substr(1000, 60) + randomSeq(16, 40), false);
    EXPECT_EQ(out.size(), 1u);
}

TEST(OverlapperExtension, AssemblyBestPerSubjectAndOwnDiagonal) {
    // Read 1 holds X and the reverse complement of Y; the query X + Y matches it on both
    // strands; the longer X wins. The query is in the table itself and never overlaps itself.
    const std::string X = randomSeq(17, 120), Y = randomSeq(18, 60);
    const std::string q = X + Y;
    // Read 1 is 120 + 50 + 60 bases long. X matches on strand 0 over 120 bases, Y on strand 1 over
    // 60, and one record per subject may remain.
    const std::string r1 = X + randomSeq(19, 50) + SeqUtil::reverseComplement(Y);
    FinderSetup s(ProjectFixture::ASSEMBLY);
    s.open();
    s.build({q, r1, randomSeq(20, 200)});
    Overlapper f(s.table.get());
    s.attach(f);
    // Query number 0 is also q's place in the table, which is how the finder knows its own entry.
    auto out = search(f, 0, q, true);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0][0]->subjId, 1);
    EXPECT_EQ(out[0][0]->dir, 0);
    EXPECT_EQ(out[0][0]->queryStart, 1);
    // The end is only bounded from below, because an alignment may run past base 120 where the
    // unrelated bases that follow happen to agree.
    EXPECT_GE(out[0][0]->queryEnd, 118);
    // The score is two per identical base, less four per inserted or deleted base and eight per
    // substitution; 120 identical bases alone give 240.
    EXPECT_EQ(out[0][0]->score, 2 * out[0][0]->ident - 4 * (out[0][0]->ins + out[0][0]->del) - 8 * out[0][0]->sub);
}

TEST(OverlapperExtension, TandemRepeatReadReportsItsCyclesAndDropsOverlapsInsideTheRepeat) {
    // Query: four copies of a 50-base unit; read 1 holds about two copies with two
    // substitutions in every unit, an overlap the repeat explains as well.
    const std::string unit = randomSeq(21, 50);
    const std::string q = unit + unit + unit + unit;
    FinderSetup s(ProjectFixture::ASSEMBLY);
    s.open();
    std::string inner = unit + unit.substr(0, 45);
    // The offsets 60 and 80 are 10 and 30 in the second unit, so both units carry the same two
    // changes. The 95-base piece therefore matches every shift of the query's repeat equally well.
    for (int k : {10, 30, 60, 80}) inner[size_t(k)] = inner[size_t(k)] == 'A' ? 'C' : 'A';
    s.build({q, randomSeq(22, 30) + inner + randomSeq(23, 30)});
    Overlapper f(s.table.get());
    s.attach(f);
    f.diffAlignPool.reset();
    // The last argument must be true here: asmDoExtensions asserts on it, as the death test below
    // shows.
    f.findOverlaps(0, stringbuffer(q.c_str()), nullptr, "q", 0, 1, 0, 0, true);
    std::vector<DiffAlign*> ovl, cycles;
    f.asmDoExtensions(ovl, cycles);
    EXPECT_FALSE(f.falseOverlapList().empty());
    // Four copies form three neighbouring pairs, and each cycle record is the query against itself
    // shifted by one unit of 50 bases.
    EXPECT_EQ(cycles.size(), 3u);
    for (const DiffAlign* c : cycles) EXPECT_EQ(c->subjStart - c->queryStart, 50);
    EXPECT_TRUE(ovl.empty());
}

TEST(OverlapperDeath, AssertionsOfTheSteps) {
    // In this style the child runs the test program afresh up to the death statement, instead of
    // going on from a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FinderSetup s(ProjectFixture::ASSEMBLY);
    s.open();
    s.build({randomSeq(24, 300)});
    EXPECT_DEATH(
        {
            Overlapper f(s.table.get());
            f.findOverlaps(1, stringbuffer(""), nullptr, "q", 0, 1, 0, 0, false);
        },
        "sQuery.size\\(\\) > 0");
    // The search itself passes with the flag false; it is the assembly extension that refuses it.
    // The two vectors are declared separately since a comma between them would split the macro's
    // argument.
    EXPECT_DEATH(
        {
            Overlapper f(s.table.get());
            f.findOverlaps(1, stringbuffer("ACGTACGTACGTACGTACGTAC"), nullptr, "q", 0, 1, 0, 0, false);
            std::vector<DiffAlign*> a;
            std::vector<DiffAlign*> b;
            f.asmDoExtensions(a, b);
        },
        "useSeqBasesFlag");
    // Pushing the same table again makes two entries, which is enough: the assertion counts
    // entries and does not compare them.
    EXPECT_DEATH(
        {
            Overlapper f(s.table.get());
            f.seedTableList.push_back(s.table.get());
            f.findOverlaps(1, stringbuffer("ACGTACGTACGTACGTACGTAC"), nullptr, "q", 0, 1, 0, 0, false);
        },
        "seedTableList.size\\(\\) == 1");
}

TEST(OverlapperSearch, QueryBelowSeedLengthAndCounters) {
    FinderSetup s(ProjectFixture::MAPPING);
    s.open();
    s.build({randomSeq(25, 1000)});
    Overlapper f(s.table.get());
    s.attach(f);
    f.diffAlignPool.reset();
    // Seven bases can't hold one seed, yet this is a normal outcome with a true return, unlike the
    // empty query, which asserts. Slot 1 of 3 is used so that the sizing of the counters and the
    // choice of slot are both checked.
    EXPECT_TRUE(f.findOverlaps(1, stringbuffer("ACGTACG"), nullptr, "short", 1, 3, 0, 0, false));
    EXPECT_EQ(f.queryHits, 0);
    EXPECT_EQ(f.queryWindows, 0);
    ASSERT_EQ(f.numSearches.size(), 3u);
    Overlapper::OverlapLists out;
    SeqRegions regions;
    EXPECT_TRUE(f.DoExtensions(regions, out, false));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(f.numSearches[1], 1);
    EXPECT_EQ(f.numSeedHits[1], 0u);
}

TEST(OverlapperSearch, StepOneLogLine) {
    FinderSetup s(ProjectFixture::MAPPING);
    s.open();
    const std::string genome = randomSeq(26, 2000);
    s.build({genome});
    Overlapper f(s.table.get());
    const std::string path = s.proj.temp().path() + "/log.txt";
    Logger log;
    ASSERT_TRUE(log.add(path, 0, "w"));
    f.logger = &log;
    const std::string q = genome.substr(100, 100);
    f.findOverlaps(3, stringbuffer(q.c_str()), nullptr, "read3", 0, 1, 0, 0, false);
    // A null name is allowed and leaves the brackets empty. The query is the same as before, so
    // the counts read from the finder afterwards hold for both lines.
    f.findOverlaps(4, stringbuffer(q.c_str()), nullptr, nullptr, 0, 1, 0, 0, false);
    // Closing comes before reading so that no text is still held back in the writer's buffer.
    log.close();
    FILE* fp = fopen(path.c_str(), "r");
    ASSERT_NE(fp, nullptr);
    char buf[512];
    std::string text;
    while (fgets(buf, sizeof buf, fp)) text += buf;
    fclose(fp);
    const std::string hits = std::to_string(f.queryHits), windows = std::to_string(f.queryWindows);
    // Found and reported stay 0 because the line is written by the first step, before anything has
    // been aligned.
    EXPECT_EQ(text, ">Query seq 3 [read3] (" + hits + " hits, " + windows + " windows, 0 found, 0 reported):\n" +
                        ">Query seq 4 [] (" + hits + " hits, " + windows + " windows, 0 found, 0 reported):\n");
    EXPECT_EQ(f.queryWindows, 1);
}
