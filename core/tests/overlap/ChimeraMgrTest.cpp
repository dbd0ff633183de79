/*
 * Checks how an overlapping pair of partial alignments is classified and cut so that shared query
 * bases, and where asked shared subject bases, stay in one piece only, and how cuts shift to
 * nearby exon boundaries. setExact() makes the records from a fixed reference. needsTrim()
 * classifies the pair and leaves its pointers, cut sides and shared length in the ChimeraMgr;
 * trim() works from that state and edits both records in place, so it has to come second.
 * checkForExonCorrection() takes its pair as arguments and is called without that step.
 */
#include "overlap/ChimeraMgr.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "align/DiffAlign.h"
#include "annotation/AnnotatedRegion.h"
#include "annotation/SequenceAnnotator.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "SeqCacheSetup.h"
#include "TempDir.h"

namespace {

const int SUBJ_A = 0;
const int SUBJ_B = 1;

std::string makeRef(int n) {
    std::string s;
    unsigned x = 777;
    for (int i = 0; i < n; i++) {
        // Unsigned wrap-around is well defined, so the sequence is the same on each run. Bits 16
        // and 17 choose the base because the low bits of such a generator repeat after a few
        // steps.
        x = x * 1103515245u + 12345u;
        s += "ACGT"[(x >> 16) & 3];
    }
    return s;
}

const std::string REF = makeRef(5000);

/// A record of query qs..qe against subject ss..se whose rows are the subject bases, with the
/// query row's base changed at each column of `mismatches` (0-based columns).
void setExact(DiffAlign& a, int subjId, int qs, int qe, int ss, int se,
              const std::vector<int>& mismatches = {}) {
    a.clear();
    a.dir = qs <= qe ? 0 : 1;
    a.queryId = 7;
    a.subjId = subjId;
    a.queryStart = qs;
    a.queryEnd = qe;
    a.subjStart = ss;
    a.subjEnd = se;
    // Positions are 1-based and inclusive: 101 to 160 becomes offset 100, length 60. The query
    // range must span as many bases, since this string serves as both rows and nothing here checks
    // it.
    std::string s = REF.substr((size_t)ss - 1, (size_t)(se - ss + 1));
    std::string q = s;
    for (int c : mismatches) q[(size_t)c] = q[(size_t)c] == 'A' ? 'C' : 'A';
    a._startCompact();
    a.origQalignBuf.append(q.c_str());
    a.origSalignBuf.append(s.c_str());
    a.computeStats();
    a.score = 2 * a.ident - 3 * a.diff;
}

struct Coords {
    int qs, qe, ss, se;
};

void expectCoords(const DiffAlign& a, Coords c) {
    EXPECT_EQ(a.queryStart, c.qs);
    EXPECT_EQ(a.queryEnd, c.qe);
    EXPECT_EQ(a.subjStart, c.ss);
    EXPECT_EQ(a.subjEnd, c.se);
}

std::string subst(const DiffAlign& a) {
    stringbuffer q, s;
    a.getAlign(q, s);
    return std::string(q.c_str()) + "/" + s.c_str();
}

TEST(ChimeraMgr, ClassifiesPairs) {
    struct Case {
        const char* name;
        Coords a, b;
        int subjB;
        bool queryOnly;
        bool needs, identical, contained, queryOv, subjOv;
        // A side is the end of the rows that is cut: 0 the first columns, 1 the last. On a reverse
        // query the low query end is the last column, so 110 to 51 against 1 to 60 gives side 1
        // for both.
        int shared, side1, side2;
    };
    // The longer overlap decides which axis is cut: query 51 to 60 and subject 1051 to 1060 tie at
    // 10 and the query wins, while a subject start of 1050 makes it 11 against 10 and the subject
    // wins. With queryOverlapOnly, subject overlap and subject containment are both left out.
    const Case cases[] = {
        {"identical", {1, 60, 101, 160}, {1, 60, 101, 160}, SUBJ_A, true, false, true, false, false, false, 0, 0, 0},
        {"same query, other subject place", {1, 60, 101, 160}, {1, 60, 301, 360}, SUBJ_A, true, false, false, true, false, false, 0, 0, 0},
        {"query inside, ends coincide", {1, 60, 101, 160}, {1, 40, 301, 340}, SUBJ_B, true, false, false, true, false, false, 0, 0, 0},
        {"subject inside, checked on one subject", {1, 60, 101, 160}, {51, 100, 111, 160}, SUBJ_A, false, false, false, true, false, false, 0, 0, 0},
        {"subject inside ignored for query only", {1, 60, 101, 160}, {51, 100, 111, 160}, SUBJ_A, true, true, false, false, true, false, 10, 1, 0},
        {"disjoint", {1, 60, 101, 160}, {61, 100, 301, 340}, SUBJ_B, false, false, false, false, false, false, 0, 1, 0},
        {"d2 first on the query", {51, 100, 101, 150}, {1, 60, 301, 360}, SUBJ_B, true, true, false, false, true, false, 10, 0, 1},
        {"reverse d1", {110, 51, 1001, 1060}, {1, 60, 501, 560}, SUBJ_B, true, true, false, false, true, false, 10, 1, 1},
        {"query/subject tie goes to the query", {1, 60, 1001, 1060}, {51, 110, 1051, 1110}, SUBJ_A, false, true, false, false, true, false, 10, 1, 0},
        {"longer subject overlap", {1, 60, 1001, 1060}, {51, 110, 1050, 1109}, SUBJ_A, false, true, false, false, false, true, 11, 1, 0},
        {"subject overlap ignored for query only", {1, 60, 1001, 1060}, {51, 110, 1050, 1109}, SUBJ_A, true, true, false, false, true, false, 10, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiffAlign a, b;
        setExact(a, SUBJ_A, c.a.qs, c.a.qe, c.a.ss, c.a.se);
        setExact(b, c.subjB, c.b.qs, c.b.qe, c.b.ss, c.b.se);
        ChimeraMgr m(0, 0.0);
        m.queryOverlapOnly = c.queryOnly;
        EXPECT_EQ(m.needsTrim(&a, &b), c.needs);
        EXPECT_EQ(m.identical, c.identical);
        EXPECT_EQ(m.contained, c.contained);
        EXPECT_EQ(m.queryOverlap, c.queryOv);
        EXPECT_EQ(m.subjOverlap, c.subjOv);
        if (c.needs) {
            EXPECT_EQ(m.sharedBases, c.shared);
            EXPECT_EQ(m.side1, c.side1);
            EXPECT_EQ(m.side2, c.side2);
        }
    }
}

TEST(ChimeraMgr, PieceCheckCountsColumns) {
    ChimeraMgr m(0, 90.0);
    DiffAlign d;
    // 10 columns, one of them a gap: 90.0 exactly.
    stringbuffer a("ACGTACGTAC"), b("ACGTACGTA-");
    EXPECT_TRUE(m.checkTrimmed(&d, 0, 1, a, b));
    m.minIdentity = 90.5;
    EXPECT_FALSE(m.checkTrimmed(&d, 0, 1, a, b));
    m.minIdentity = 0.0;
    // 9 identical columns fail whatever the identity; which end is cut decides the piece.
    stringbuffer c("ACGTACGTACG"), e("ACGTACGTACG");
    // The minimum is ten columns left, not ten identical ones: the pair above passes with nine
    // identical. Of these eleven, cutting one leaves ten and cutting two leaves nine.
    EXPECT_TRUE(m.checkTrimmed(&d, 1, 0, c, e));
    EXPECT_FALSE(m.checkTrimmed(&d, 2, 0, c, e));
    stringbuffer f("TTTTTACGTACGTAC"), g("GGGGGACGTACGTAC");
    m.minIdentity = 100.0;
    // Both calls leave ten columns. Cutting side 0 drops the five T/G mismatches and gives 100
    // percent; cutting side 1 keeps them and gives 5 of 10.
    EXPECT_TRUE(m.checkTrimmed(&d, 5, 0, f, g));
    EXPECT_FALSE(m.checkTrimmed(&d, 5, 1, f, g));
}

TEST(ChimeraMgr, EqualDifferencesFollowTheSubjectOrder) {
    struct Case {
        const char* name;
        Coords a, b;
        std::vector<int> mismatchesA;
        Coords wantA, wantB;
        bool rightA, leftB;
    };
    const Case cases[] = {
        // d1 cut end 1060 below d2's 2051: the split that cuts more from d2 wins.
        {"d1 lower", {1, 60, 1001, 1060}, {51, 100, 2051, 2100}, {},
         {1, 60, 1001, 1060}, {61, 100, 2061, 2100}, true, true},
        // d2's cut end 551 lies lower: the split that cuts more from d1 wins.
        {"d2 lower", {1, 60, 1001, 1060}, {51, 100, 551, 600}, {},
         {1, 50, 1001, 1050}, {51, 100, 551, 600}, true, true},
        // Mismatches at query 55 and 57 of d1: every split cutting at least 6 from d1 keeps 0;
        // among those the one cutting most from d2 wins.
        {"mismatches in d1", {1, 60, 1001, 1060}, {51, 100, 2051, 2100}, {54, 56},
         {1, 54, 1001, 1054}, {55, 100, 2055, 2100}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiffAlign a, b;
        setExact(a, SUBJ_A, c.a.qs, c.a.qe, c.a.ss, c.a.se, c.mismatchesA);
        setExact(b, SUBJ_B, c.b.qs, c.b.qe, c.b.ss, c.b.se);
        ChimeraMgr m(0, 90.0);
        ASSERT_TRUE(m.needsTrim(&a, &b));
        // The two cuts add up to the ten shared bases, so the pieces abut: in the last case 6 from
        // d1 and 4 from d2 leave 1 to 54 and 55 to 100.
        EXPECT_TRUE(m.trim(false, false));
        expectCoords(a, c.wantA);
        expectCoords(b, c.wantB);
        EXPECT_EQ(a.isRightTrimmed, c.rightA);
        EXPECT_EQ(b.isLeftTrimmed, c.leftB);
        EXPECT_EQ(a.getAlignLength(), c.wantA.qe - c.wantA.qs + 1);
        EXPECT_EQ(b.getAlignLength(), c.wantB.qe - c.wantB.qs + 1);
    }
}

TEST(ChimeraMgr, GapColumnsGoWithTheBaseBeforeThem) {
    // d1 skips subject 1056 (a query-side gap after query 55): the split that leaves the gap
    // in the shared stretch cuts it with the base next to it.
    DiffAlign a, b;
    setExact(a, SUBJ_A, 1, 60, 1001, 1061);
    // Column 55, counted from 0, is subject 1056. A gap in place of its query base brings the
    // query row to 60 bases, as the range 1 to 60 requires; the counts made by setExact() are then
    // out of date.
    a.origQalignBuf.erase(55);
    a.origQalignBuf.insert(55, '-');
    a.computeStats();
    setExact(b, SUBJ_B, 51, 100, 2051, 2100);
    ChimeraMgr m(0, 90.0);
    ASSERT_TRUE(m.needsTrim(&a, &b));
    EXPECT_EQ(m.sharedBases, 10);
    EXPECT_TRUE(m.trim(false, false));
    expectCoords(a, {1, 54, 1001, 1054});
    expectCoords(b, {55, 100, 2055, 2100});
    EXPECT_EQ(a.getAlignLength(), 54);
}

TEST(ChimeraMgr, ReverseQueryCoordinatesMoveInward) {
    DiffAlign a, b;
    setExact(a, SUBJ_A, 110, 51, 1001, 1060);
    setExact(b, SUBJ_B, 1, 60, 501, 560);
    ChimeraMgr m(0, 90.0);
    ASSERT_TRUE(m.needsTrim(&a, &b));
    EXPECT_TRUE(m.trim(false, false));
    // d1's last ten columns hold query 60 down to 51, so cutting them raises queryEnd to 61 while
    // subjEnd falls to 1050. d1 takes the whole cut because the differences tie and d2's cut end,
    // subject 560, lies lower than 1060.
    expectCoords(a, {110, 61, 1001, 1050});
    expectCoords(b, {1, 60, 501, 560});
    EXPECT_TRUE(a.isRightTrimmed);
    EXPECT_TRUE(b.isRightTrimmed);  // cut by zero columns
    EXPECT_EQ(subst(a), REF.substr(1000, 50) + "/" + REF.substr(1000, 50));
}

TEST(ChimeraMgr, ShortPiecesAreKeptWholeOrRefused) {
    // The best split leaves d1 with 5 columns: d1 is kept whole and d2 takes the whole cut.
    DiffAlign a, b;
    setExact(a, SUBJ_A, 1, 15, 3001, 3015);
    setExact(b, SUBJ_B, 6, 100, 2006, 2100);
    ChimeraMgr m(0, 90.0);
    ASSERT_TRUE(m.needsTrim(&a, &b));
    EXPECT_TRUE(m.trim(false, false));
    expectCoords(a, {1, 15, 3001, 3015});
    expectCoords(b, {16, 100, 2016, 2100});
    EXPECT_TRUE(a.isRightTrimmed);

    // Both pieces too short: nothing is cut.
    setExact(a, SUBJ_A, 1, 15, 3001, 3015);
    setExact(b, SUBJ_B, 6, 20, 2006, 2020);
    ASSERT_TRUE(m.needsTrim(&a, &b));
    // A split of five and five would leave ten columns on each piece, yet the answer is false, so
    // false must not be read as proof that no split is long enough.
    EXPECT_FALSE(m.trim(false, false));
    expectCoords(a, {1, 15, 3001, 3015});
    expectCoords(b, {6, 20, 2006, 2020});
    EXPECT_EQ(a.getAlignLength(), 15);
}

TEST(ChimeraMgr, SubjectOverlapLeftByTheQueryCutIsTrimmedNext) {
    DiffAlign a, b;
    // Query 51 to 60 and subject 1001 to 1010 both overlap by ten, so the query is cut first, from
    // d1 alone. Subject 1001 to 1010 is then still in both pieces, at d1's start and d2's end, and
    // the second cut takes it from d2.
    setExact(a, SUBJ_A, 1, 60, 1001, 1060);
    setExact(b, SUBJ_A, 51, 110, 951, 1010);
    ChimeraMgr m(0, 90.0);
    m.queryOverlapOnly = false;
    ASSERT_TRUE(m.needsTrim(&a, &b));
    EXPECT_TRUE(m.queryOverlap);
    EXPECT_TRUE(m.trim(false, false));
    expectCoords(a, {1, 50, 1001, 1050});
    expectCoords(b, {51, 100, 951, 1000});

    setExact(a, SUBJ_A, 1, 60, 1001, 1060);
    setExact(b, SUBJ_A, 51, 110, 951, 1010);
    m.queryOverlapOnly = true;
    ASSERT_TRUE(m.needsTrim(&a, &b));
    EXPECT_TRUE(m.trim(false, false));
    expectCoords(a, {1, 50, 1001, 1050});
    expectCoords(b, {51, 110, 951, 1010});
}

TEST(ChimeraMgr, SmallOperations) {
    ChimeraMgr m(0, 0.0);
    stringbuffer row("--AC-G--T-");
    std::vector<int> gaps;
    EXPECT_EQ(m.scan(0, row, true, 2, &gaps), 5);  // "--AC" then the gap after C
    EXPECT_TRUE(gaps.empty());
    // The list holds a running count of gap columns up to each base: two before A, still two at C,
    // three at G.
    EXPECT_EQ(m.scan(0, row, false, 3, &gaps), 5);
    EXPECT_EQ(gaps, (std::vector<int>{2, 2, 3}));
    EXPECT_EQ(m.scan(1, row, true, 1, nullptr), 4);  // "-T" and the gaps before it
    // The row has four bases; asking for nine stops at its full length.
    EXPECT_EQ(m.scan(1, row, true, 9, nullptr), 10);
    m.chop(row, 0, 3);
    EXPECT_STREQ(row.c_str(), "C-G--T-");
    m.chop(row, 1, 2);
    EXPECT_STREQ(row.c_str(), "C-G--");

    DiffAlign a, b;
    setExact(a, SUBJ_A, 110, 51, 1001, 1060, {3});
    setExact(b, SUBJ_B, 1, 60, 501, 560);
    ASSERT_TRUE(m.needsTrim(&a, &b));
    m.const2 = false;
    EXPECT_EQ(m.getSplitBase(4), 56);  // d2's end 60 moved 4 inward
    m.const2 = true;
    EXPECT_EQ(m.getSplitBase(4), 55);  // d1's end 51 moved 4 inward on the reverse query
    a.score = 0;
    m.countAlignStats(&a);
    EXPECT_EQ(a.ident, 59);
    EXPECT_EQ(a.sub, 1);
    EXPECT_EQ(a.diff, 2);
    EXPECT_EQ(a.score, 59 * 2 - 2 * 3);
}

class ChimeraMgrDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ChimeraMgrDeathTest, BrokenStateIsAnInternalError) {
    DiffAlign a, b;
    setExact(a, SUBJ_A, 1, 60, 1001, 1060);
    setExact(b, SUBJ_B, 51, 100, 2051, 2100);
    ChimeraMgr m(0, 90.0);
    ASSERT_TRUE(m.needsTrim(&a, &b));
    EXPECT_EXIT(m.trim(true, true), ::testing::ExitedWithCode(255), "!\\(const1 && const2\\)");
    // The rows keep 60 columns, so a query range of 61 bases no longer fits them. The exit above
    // happened in a child process, so the pair is still intact here.
    a.queryEnd = 61;
    m.accno = "r1";
    EXPECT_EXIT(m.isValid(&a), ::testing::ExitedWithCode(255), "Assertion:  false");
}

/// Two references with an annotator; exon regions are added per test.
class ChimeraMgrExon : public ::testing::Test {
protected:
    // Context, store and annotator are each built from the member before, and the manager holds
    // bare pointers to two of them. Members are destroyed in reverse order, so this order has to
    // stay.
    TempDir dir{"chimera"};
    std::unique_ptr<Context> ctx;
    std::unique_ptr<SeqCache> store;
    std::unique_ptr<SequenceAnnotator> annot;
    ChimeraMgr mgr{0, 90.0};

    void SetUp() override {
        ctx.reset(new Context(dir.path(), "mapping", false));
        store.reset(new SeqCache(ctx.get(), false));
        addTestReference(*store, "chrA", 5000);
        addTestReference(*store, "chrB", 5000);
        annot.reset(new SequenceAnnotator(store.get()));
        mgr.context = ctx.get();
        mgr.annotator = annot.get();
        mgr.exonCorrection = true;
    }
    void addExon(int seqId, unsigned start, unsigned end) {
        AnnotRegionList& l = annot->getAnnotatedSequence(seqId)->transcriptList;
        l.add(new AnnotatedRegion(seqId, start, end, 0, 0, AnnotatedRegion::EXON_REGION, "G1",
                                  "", "", "", "", ""));
        l.setupList();
    }
};

TEST_F(ChimeraMgrExon, TrimPutsTheSplitOnAnExonStart) {
    // Without the exon the tie rule would cut all ten shared bases from d2.
    addExon(SUBJ_A, 2006, 2500);
    DiffAlign a, b;
    setExact(a, SUBJ_A, 1, 60, 1001, 1060);
    setExact(b, SUBJ_A, 51, 110, 2001, 2060);
    ASSERT_TRUE(mgr.needsTrim(&a, &b));
    EXPECT_TRUE(mgr.trim(false, false));
    // Subject 2006 is d2's sixth base, query 51 + 5 = 56. Cutting d2 up to it costs five bases,
    // and d1 gives the remaining five of the ten shared.
    EXPECT_EQ(mgr.splitBase, 56);
    EXPECT_EQ(mgr.trimBases2, 5);
    EXPECT_EQ(mgr.trimBases1, 5);
    expectCoords(a, {1, 55, 1001, 1055});
    expectCoords(b, {56, 110, 2006, 2060});

    // A reverse pair: d2's low query end is its last column.
    addExon(SUBJ_B, 500, 1055);
    setExact(a, SUBJ_B, 60, 1, 2001, 2060);
    setExact(b, SUBJ_B, 110, 51, 1001, 1060);
    ASSERT_TRUE(mgr.needsTrim(&a, &b));
    EXPECT_EQ(mgr.side2, 1);
    EXPECT_TRUE(mgr.trim(false, false));
    // Here an exon end sets the split: d2 reaches subject 1055 at query 110 - 54 = 56, which
    // becomes its last base, and d1 starts at 55.
    EXPECT_EQ(mgr.splitBase, 56);
    expectCoords(a, {55, 1, 2006, 2060});
    expectCoords(b, {110, 56, 1001, 1055});

    // d2's cut end is its high query end: no split base, the least-mismatch split is used.
    setExact(a, SUBJ_A, 51, 110, 3001, 3060);
    setExact(b, SUBJ_A, 1, 60, 2001, 2060);
    addExon(SUBJ_A, 2000, 2055);
    ASSERT_TRUE(mgr.needsTrim(&a, &b));
    EXPECT_EQ(mgr.side2, 1);
    EXPECT_TRUE(mgr.trim(false, false));
    // The exon end 2055 lies within the shared stretch but is not used. d1 then takes the whole
    // cut because d2's end, subject 2060, lies lower than 3001.
    EXPECT_EQ(mgr.splitBase, -1);
    expectCoords(a, {61, 110, 3011, 3060});
    expectCoords(b, {1, 60, 2001, 2060});
}

TEST_F(ChimeraMgrExon, ExonCorrectionMovesColumns) {
    addExon(SUBJ_A, 2004, 2500);
    addExon(SUBJ_A, 500, 1047);
    struct Case {
        const char* name;
        Coords a, b;
        // True also where d2 merely loses columns: between non-abutting pieces the three are
        // dropped, not handed to d1.
        bool moved;
        Coords wantA, wantB;
    };
    // Exon start 2004 and exon end 1047 are the boundaries to reach. In the first case d2's query
    // bases 61 to 63 go to d1, whose subject range grows from its own end, 1060 to 1063, and not
    // by d2's positions.
    const Case cases[] = {
        // d1 ends where d2 starts on the query: three columns move from d2's start to d1.
        {"abutting, d2 after d1", {1, 60, 1001, 1060}, {61, 110, 2001, 2050}, true,
         {1, 63, 1001, 1063}, {64, 110, 2004, 2050}},
        // d2 before d1 on the subject: d2's last three columns move to d1's front.
        {"abutting, d2 before d1", {51, 100, 2001, 2050}, {1, 50, 1001, 1050}, true,
         {48, 100, 1998, 2050}, {1, 47, 1001, 1047}},
        {"non-abutting pieces", {1, 60, 1001, 1060}, {66, 115, 2001, 2050}, true,
         {1, 60, 1001, 1060}, {69, 115, 2004, 2050}},
        // The boundary is d2's cut end: nothing to move.
        {"boundary at the cut end", {1, 60, 1001, 1060}, {61, 110, 2004, 2053}, false,
         {1, 60, 1001, 1060}, {61, 110, 2004, 2053}},
        // Nine columns would remain of d2.
        {"remaining piece too short", {1, 60, 1001, 1060}, {61, 72, 2001, 2012}, false,
         {1, 60, 1001, 1060}, {61, 72, 2001, 2012}},
        {"no boundary near", {1, 60, 3001, 3060}, {61, 110, 3101, 3150}, false,
         {1, 60, 3001, 3060}, {61, 110, 3101, 3150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiffAlign a, b;
        setExact(a, SUBJ_A, c.a.qs, c.a.qe, c.a.ss, c.a.se);
        setExact(b, SUBJ_A, c.b.qs, c.b.qe, c.b.ss, c.b.se);
        const std::string before = subst(a);
        EXPECT_EQ(mgr.checkForExonCorrection(&a, &b), c.moved);
        expectCoords(a, c.wantA);
        expectCoords(b, c.wantB);
        stringbuffer q, s;
        a.getIndelAlign(q, s);
        EXPECT_EQ((int)q.getLen(), c.wantA.qe - c.wantA.qs + 1);
        if (!c.moved) {
            EXPECT_EQ(subst(a), before);
        }
    }
}

TEST_F(ChimeraMgrExon, ExonCorrectionNeedsOneSubjectAndStrand) {
    addExon(SUBJ_A, 2004, 2500);
    DiffAlign a, b;
    // Same coordinates as the first case of the test above, which is corrected, so the different
    // subject alone must stop it. The opposite strand and a missing d1 follow.
    setExact(a, SUBJ_B, 1, 60, 1001, 1060);
    setExact(b, SUBJ_A, 61, 110, 2001, 2050);
    EXPECT_FALSE(mgr.checkForExonCorrection(&a, &b));
    setExact(a, SUBJ_A, 60, 1, 1001, 1060);
    EXPECT_FALSE(mgr.checkForExonCorrection(&a, &b));
    EXPECT_FALSE(mgr.checkForExonCorrection(nullptr, &b));
    expectCoords(b, {61, 110, 2001, 2050});
}

TEST_F(ChimeraMgrExon, WindowBelowZeroFindsNothing) {
    addExon(SUBJ_A, 5, 100);
    DiffAlign a, b;
    setExact(a, SUBJ_A, 20, 60, 20, 60);
    setExact(b, SUBJ_A, 1, 8, 1, 8);
    // The state needsTrim() would leave is set by hand. The exon start 5 lies in the first window
    // too, but that window begins below zero, so the lookup gives up.
    mgr.d2 = &b;
    mgr.side2 = 1;
    mgr.sharedBases = 0;
    mgr.queryOverlap = true;
    EXPECT_EQ(mgr.lookupExon(0), -1);  // window [-2, 8]
    // Rewrites the record mgr.d2 already points to. Query and subject positions are equal here, so
    // 5 is the exon start on both.
    setExact(b, SUBJ_A, 1, 12, 1, 12);
    EXPECT_EQ(mgr.lookupExon(0), 5);  // window [2, 12]
}

}  // namespace
