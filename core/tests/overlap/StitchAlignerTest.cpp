/*
 * Builds pairs of alignment records of a read against a subject and checks how StitchAligner joins
 * them across a gap. isSplit orders the two halves, measures the gaps between them and keeps
 * pointers to them; trim then cuts an overlap away, and stitch writes the joined record, so the
 * calls depend on that order and on the halves staying alive. A gap on the subject is filled from
 * subject windows or the read store, a gap on the read from the read itself. The last test runs
 * the same path on random pairs and compares the rows with the sequences.
 */
#include "overlap/StitchAligner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "align/DiffAlign.h"
#include "overlap/SeqRegions.h"
#include "project/Context.h"
#include "reads/SeqUtil.h"
#include "readstore/SeqCache.h"
#include "TempDir.h"

namespace {

const int READ = 1;
const int SUBJ = 2;

/// A random subject; positions 97..102 hold a run of A for the homopolymer cases.
std::string makeRef(int n) {
    std::string s;
    unsigned x = 12345;
    for (int i = 0; i < n; i++) {
        // Unsigned arithmetic wraps by definition, so the subject is the same on each run. The
        // base comes from bits 16 and 17, because the low bits of such a generator repeat after a
        // few steps.
        x = x * 1103515245u + 12345u;
        s += "ACGT"[(x >> 16) & 3];
    }
    for (int p = 97; p <= 102 && p <= n; p++) s[(size_t)p - 1] = 'A';
    return s;
}

const std::string REF = makeRef(400);

/// Subject positions l..u (1-based, inclusive).
std::string ref(int l, int u) { return REF.substr((size_t)l - 1, (size_t)(u - l + 1)); }

std::string revcomp(std::string s) {
    SeqUtil::revcompString(s);
    return s;
}

/// Coordinates only: enough for the classification.
void setCoords(DiffAlign& a, int dir, int qs, int qe, int ss, int se) {
    // Clearing first lets a test reuse one record for many cases. Subject coordinates ascend on
    // both strands, while a reverse record (dir 1) has queryStart above queryEnd. The ids are set
    // here as well, so a case with other ids must overwrite them after this call.
    a.clear();
    a.dir = dir;
    a.queryId = READ;
    a.subjId = SUBJ;
    a.queryStart = qs;
    a.queryEnd = qe;
    a.subjStart = ss;
    a.subjEnd = se;
}

/// A record holding the substitution-form rows q and s in compact storage, as the alignment
/// kernels leave it.
void setRecord(DiffAlign& a, int dir, int qs, int qe, int ss, int se, const std::string& q,
               const std::string& s) {
    // The order matters: setCoords clears the record, so it precedes the rows, and computeStats
    // must have counted ident and diff before the score is formed. For a reverse record the caller
    // passes q already reverse-complemented, since rows run along the subject.
    setCoords(a, dir, qs, qe, ss, se);
    a._startCompact();
    a.origQalignBuf.append(q.c_str());
    a.origSalignBuf.append(s.c_str());
    a.computeStats();
    a.score = 2 * a.ident - 3 * a.diff;
}

/// An exact record of read positions qs..qe against subject positions ss..se.
void setExact(DiffAlign& a, const std::string& read, int dir, int qs, int qe, int ss, int se) {
    std::string q = dir == 0 ? read.substr((size_t)qs - 1, (size_t)(qe - qs + 1))
                             : revcomp(read.substr((size_t)qe - 1, (size_t)(qs - qe + 1)));
    // A failed ASSERT leaves just this helper, not the calling test. For dir 1 the read is cut
    // from qe to qs, the lower end first, and then reverse-complemented: 203..104 takes 100 bases
    // from index 103.
    ASSERT_EQ(q, ref(ss, se));
    setRecord(a, dir, qs, qe, ss, se, q, q);
}

/// The whole subject as one filled window.
void fillRegions(SeqRegions& r, int l = 1, int u = (int)REF.size()) {
    r.addWindow(SUBJ, l, u);
    r.fillBuffer(r.chunks.back())->append(ref(l, u).c_str());
    r.chunks.back().filled = true;
}

/// A read store holding the subject's bases (or none).
struct Store {
    // Members are built in this order and destroyed in reverse, so the store goes before the
    // context it was given, and the context before its directory.
    TempDir dir{"stitch"};
    std::unique_ptr<Context> ctx{new Context(dir.path(), "mapping", false)};
    std::unique_ptr<SeqCache> store{new SeqCache(ctx.get(), false)};
    explicit Store(bool withBases = true) {
        if (withBases) store->velGenomeBases(SUBJ, (int)REF.size(), REF.c_str(), true);
    }
};

struct Snapshot {
    int qs, qe, ss, se;
    std::string q, s, oq, os;
};

Snapshot snap(DiffAlign& a) {
    stringbuffer q, s, oq, os;
    a.getIndelAlign(q, s);
    a.getAlign(oq, os);
    return {a.queryStart, a.queryEnd, a.subjStart, a.subjEnd, q.c_str(), s.c_str(), oq.c_str(),
            os.c_str()};
}

void expectSame(const Snapshot& x, const Snapshot& y) {
    EXPECT_EQ(x.qs, y.qs);
    EXPECT_EQ(x.qe, y.qe);
    EXPECT_EQ(x.ss, y.ss);
    EXPECT_EQ(x.se, y.se);
    EXPECT_EQ(x.q, y.q);
    EXPECT_EQ(x.s, y.s);
    EXPECT_EQ(x.oq, y.oq);
    EXPECT_EQ(x.os, y.os);
}

class StitchAlignerDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

TEST(StitchAligner, DetectionTable) {
    struct Case {
        int subjGap, queryGap;
        bool split, overlapping;
    };
    const Case cases[] = {
        {0, 0, true, true},      {0, 1, true, true},      {0, 100, true, true},
        {0, 101, false, false},  {1, 0, true, true},      {1, 1, true, false},
        {1, 100, true, false},   {1, 101, false, false},  {100, 0, true, true},
        {100, 1, true, false},   {100, 100, false, false}, {100, 101, false, false},
        {101, 0, false, false},  {101, 1, false, false},  {101, 100, false, false},
        {101, 101, false, false}, {2, 2, false, false},   {-30, -5, true, true},
        {-5, 100, true, true},   {100, -7, true, true},
    };
    // The expected results follow two rules. One gap must be at most 1, so that the halves meet or
    // overlap on that side, and neither may exceed 100: (1, 100) is a split, (2, 2) and (1, 101)
    // are not. A split is overlapping when at least one gap is 0 or less, which means a shared
    // position.
    StitchAligner st(0, 0.0);
    for (const Case& c : cases) {
        for (int dir = 0; dir < 2; dir++) {
            for (int swap = 0; swap < 2; swap++) {
                SCOPED_TRACE(testing::Message() << "subjGap " << c.subjGap << " queryGap "
                                                << c.queryGap << " dir " << dir << " swap "
                                                << swap);
                DiffAlign a, b;
                // A gap is the distance from the first half's end to the second half's start, so 1
                // means directly adjacent: subjGap 1 puts the second start at 1101. On the reverse
                // strand the read runs down, so queryGap 1 puts it at 300, just below 301.
                const int bss = 1100 + c.subjGap;
                if (dir == 0) {
                    setCoords(a, 0, 1, 100, 1001, 1100);
                    const int bqs = 100 + c.queryGap;
                    setCoords(b, 0, bqs, bqs + 99, bss, bss + 99);
                } else {
                    setCoords(a, 1, 400, 301, 1001, 1100);
                    const int bqs = 301 - c.queryGap;
                    setCoords(b, 1, bqs, bqs - 99, bss, bss + 99);
                }
                // Whichever record is passed first, the one with the lower subject start must
                // become firstAlign. The halves and gaps are set even where no split is reported,
                // so they are checked outside the condition below.
                const bool got = swap ? st.isSplit(b, a) : st.isSplit(a, b);
                EXPECT_EQ(got, c.split);
                EXPECT_EQ(st.firstAlign, &a);
                EXPECT_EQ(st.secondAlign, &b);
                EXPECT_EQ(st.subjGap, c.subjGap);
                EXPECT_EQ(st.queryGap, c.queryGap);
                EXPECT_EQ(st.gapOnQuery, c.queryGap > c.subjGap);
                if (got) {
                    EXPECT_EQ(st.overlapping, c.overlapping);
                    EXPECT_EQ(st.pairSubjId, SUBJ);
                    EXPECT_EQ(st.pairQueryId, READ);
                    // The anchor side is the other one than the gap side.
                    EXPECT_EQ(st.firstAnchorStart, st.gapOnQuery ? a.subjStart : a.queryStart);
                    EXPECT_EQ(st.secondGapEnd, st.gapOnQuery ? b.queryEnd : b.subjEnd);
                }
            }
        }
    }
}

TEST(StitchAligner, PairsThatAreNoSplit) {
    StitchAligner st(0, 0.0);
    DiffAlign a, b;
    setCoords(a, 0, 1, 100, 1001, 1100);
    setCoords(b, 0, 101, 200, 1001, 1100);
    EXPECT_FALSE(st.isSplit(a, b));  // equal subject starts: no pair
    EXPECT_EQ(st.firstAlign, nullptr);
    EXPECT_TRUE(st.isIntersectButNotSplit(a, b));

    struct Case {
        const char* what;
        int bdir, bQueryId, bSubjId, bqs, bqe, bss, bse;
    };
    // A second half at read 101..200 and subject 1101..1200 on the same strand would be a split,
    // and the rows break one condition at a time. In the fourth both halves end at subject 1100:
    // the second must reach strictly further.
    const Case cases[] = {
        {"other strand", 1, READ, SUBJ, 200, 101, 1101, 1200},
        {"other read", 0, 9, SUBJ, 101, 200, 1101, 1200},
        {"other subject", 0, READ, 9, 101, 200, 1101, 1200},
        {"second ends first on the subject", 0, READ, SUBJ, 101, 200, 1050, 1100},
        {"second comes first on the read", 0, READ, SUBJ, 1, 99, 1101, 1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setCoords(b, c.bdir, c.bqs, c.bqe, c.bss, c.bse);
        b.queryId = c.bQueryId;
        b.subjId = c.bSubjId;
        EXPECT_FALSE(st.isSplit(a, b));
    }
    // A reverse pair whose second half starts higher on the read.
    setCoords(a, 1, 100, 1, 1001, 1100);
    setCoords(b, 1, 200, 101, 1101, 1200);
    EXPECT_FALSE(st.isSplit(a, b));
    // Apart, or intersecting on the read or on the subject, but no split.
    setCoords(a, 0, 1, 100, 1001, 1100);
    setCoords(b, 0, 250, 300, 1250, 1500);
    EXPECT_FALSE(st.isSplit(a, b));
    EXPECT_FALSE(st.isIntersectButNotSplit(a, b));
    // The read stretches share 50..100, but the subject gap of 1250 - 1100 = 150 exceeds the
    // limit. The last pair is the mirror case: the subject stretches share 1050..1100 and the read
    // gap is 150.
    setCoords(b, 0, 50, 300, 1250, 1500);
    EXPECT_FALSE(st.isSplit(a, b));
    EXPECT_TRUE(st.isIntersectButNotSplit(a, b));
    setCoords(b, 0, 250, 300, 1050, 1400);
    EXPECT_FALSE(st.isSplit(a, b));
    EXPECT_TRUE(st.isIntersectButNotSplit(a, b));
}

TEST(StitchAligner, RepeatsCoverTheSameStretch) {
    struct Case {
        const char* what;
        int aqs, aqe, ass, ase, bqs, bqe, bss, bse;
        bool repeat;
    };
    const Case cases[] = {
        {"same start on the read", 1, 100, 1001, 1100, 8, 300, 5001, 5293, true},
        {"same end on the subject", 1, 100, 1001, 1100, 200, 290, 1010, 1100, true},
        {"inside with margins", 1, 100, 1001, 1100, 20, 80, 3001, 3061, true},
        {"disjoint", 1, 100, 1001, 1100, 150, 300, 3001, 3151, false},
    };
    // Agreement on one side, read or subject, is enough for a repeat: starts 1 and 8 on the read
    // are close enough although the subject stretches lie thousands of bases apart. Equal ends
    // count too, and so does a stretch well inside the other, as 20..80 in 1..100.
    StitchAligner st(0, 0.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiffAlign a, b;
        setCoords(a, 0, c.aqs, c.aqe, c.ass, c.ase);
        setCoords(b, 0, c.bqs, c.bqe, c.bss, c.bse);
        EXPECT_EQ(st.isRepeat(a, b), c.repeat);
    }
    DiffAlign a, b;
    setCoords(a, 0, 1, 100, 1001, 1100);
    setCoords(b, 1, 300, 201, 1001, 1100);
    st.getStartEndPoints(a, b, false);  // each record by its own strand, low end first
    EXPECT_EQ(st.secondLow, 201);
    EXPECT_EQ(st.secondHigh, 300);
}

TEST(StitchAligner, DeletionFromTheReadTakesSubjectBasesFromEitherSource) {
    // The read lacks subject positions 101..150.
    const std::string read = ref(1, 100) + ref(151, 250);
    for (int source = 0; source < 2; source++) {
        SCOPED_TRACE(source ? "read store" : "subject windows");
        Store store;
        SeqRegions regions;
        if (source == 0) fillRegions(regions);
        StitchAligner st(0, 0.0);
        DiffAlign a, b, out;
        // The read side is adjacent, 101 - 100 = 1, and the subject gap is 151 - 100 = 51, so the
        // 50 subject bases 101..150 have to be filled in. With the read store as source, regions
        // stays empty and the join must still succeed.
        setExact(a, read, 0, 1, 100, 1, 100);
        setExact(b, read, 0, 101, 200, 151, 250);
        ASSERT_TRUE(st.isSplit(b, a));
        EXPECT_FALSE(st.gapOnQuery);
        ASSERT_TRUE(st.stitch(out, regions, source == 1, store.store.get(), read));
        EXPECT_TRUE(out.isStitched);
        EXPECT_EQ(out.dir, 0);
        EXPECT_EQ(out.queryId, READ);
        EXPECT_EQ(out.subjId, SUBJ);
        EXPECT_EQ(out.queryStart, 1);
        EXPECT_EQ(out.queryEnd, 200);
        EXPECT_EQ(out.subjStart, 1);
        EXPECT_EQ(out.subjEnd, 250);
        EXPECT_EQ(out.getQalign(), ref(1, 100) + std::string(50, '-') + ref(151, 250));
        EXPECT_EQ(out.getSalign(), ref(1, 250));
        EXPECT_EQ(out.getOrigQalign(), out.getQalign());
        EXPECT_EQ(out.getOrigSalign(), out.getSalign());
        EXPECT_EQ(out.ident, 200);
        EXPECT_EQ(out.diff, 50);  // the query-line gaps count in diff only
        EXPECT_EQ(out.del, 0);
        EXPECT_EQ(out.origdiff, 50);
        EXPECT_EQ(out.sub, 0);
        EXPECT_EQ(out.score, 2 * 200 - 3 * 50);
        // The halves are left as they were.
        EXPECT_EQ(a.subjEnd, 100);
        EXPECT_EQ(b.subjStart, 151);
        EXPECT_TRUE(a.newStorageFlag);
    }
}

TEST(StitchAligner, InsertionInTheReadOnBothStrands) {
    const std::string ins = "GTC";
    const std::string fwd = ref(1, 100) + ins + ref(101, 200);
    const std::string rev = revcomp(fwd);
    SeqRegions none;
    for (int dir = 0; dir < 2; dir++) {
        SCOPED_TRACE(dir);
        StitchAligner st(0, 0.0);
        DiffAlign a, b, out;
        // Forward, the insertion sits at read 101..103. The read has 203 bases, so position p
        // becomes 204 - p on the other strand: 1..100 turns into 203..104 and 104..203 into
        // 100..1. The gap is 104 - 100 = 4 both ways, one more than the bases to insert. Those
        // come from the read, so no windows and no store are needed.
        if (dir == 0) {
            setExact(a, fwd, 0, 1, 100, 1, 100);
            setExact(b, fwd, 0, 104, 203, 101, 200);
        } else {
            setExact(a, rev, 1, 203, 104, 1, 100);
            setExact(b, rev, 1, 100, 1, 101, 200);
        }
        ASSERT_TRUE(st.isSplit(a, b));
        EXPECT_TRUE(st.gapOnQuery);
        EXPECT_EQ(st.queryGap, 4);
        ASSERT_TRUE(st.stitch(out, none, false, nullptr, dir == 0 ? fwd : rev));
        EXPECT_EQ(out.dir, dir);
        EXPECT_EQ(out.queryStart, dir == 0 ? 1 : 203);
        EXPECT_EQ(out.queryEnd, dir == 0 ? 203 : 1);
        EXPECT_EQ(out.getQalign(), fwd);  // the reverse pair's fill is the reverse complement
        EXPECT_EQ(out.getSalign(), ref(1, 100) + "---" + ref(101, 200));
        EXPECT_EQ(out.del, 3);
        EXPECT_EQ(out.diff, 3);
        EXPECT_EQ(out.ident, 200);
        EXPECT_EQ(out.score, 400 - 9);
    }
}

TEST(StitchAligner, ReversePairWithAGapOnTheSubject) {
    const std::string rev = revcomp(ref(1, 100) + ref(151, 250));
    Store store;
    SeqRegions none;
    StitchAligner st(0, 0.0);
    DiffAlign a, b, out;
    // Rows run along the subject, so the subject bases 101..150 go in as stored even for a reverse
    // pair; a fill taken from the read is the one that gets reverse-complemented.
    setExact(a, rev, 1, 200, 101, 1, 100);
    setExact(b, rev, 1, 100, 1, 151, 250);
    ASSERT_TRUE(st.isSplit(a, b));
    ASSERT_TRUE(st.stitch(out, none, true, store.store.get(), rev));
    EXPECT_EQ(out.dir, 1);
    EXPECT_EQ(out.getSalign(), ref(1, 250));
    EXPECT_EQ(out.getQalign(), ref(1, 100) + std::string(50, '-') + ref(151, 250));
}

TEST(StitchAligner, GapLimitIsOneHundredBases) {
    // Deletions (subject side) and insertions (query side) of 100 and 101 bases. Such gaps are
    // no split on their own; a trim can leave them.
    struct Case {
        bool onQuery;
        int gapLen;
        bool joined;
    };
    // A missing stretch of 100 bases is a gap value of 101, one over what isSplit accepts, while
    // stitch itself takes up to 100 bases. stitch still finds the pair, because isSplit keeps the
    // halves when it rejects them for distance.
    const Case cases[] = {{false, 100, true}, {false, 101, false}, {true, 100, true},
                          {true, 101, false}};
    Store store;
    SeqRegions none;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.onQuery ? "insertion " : "deletion ") << c.gapLen);
        std::string read;
        StitchAligner st(0, 0.0);
        DiffAlign a, b, out;
        if (c.onQuery) {
            read = ref(1, 100) + ref(1, c.gapLen) + ref(101, 200);
            setExact(a, read, 0, 1, 100, 1, 100);
            setExact(b, read, 0, 101 + c.gapLen, 200 + c.gapLen, 101, 200);
        } else {
            read = ref(1, 100) + ref(101 + c.gapLen, 200 + c.gapLen);
            setExact(a, read, 0, 1, 100, 1, 100);
            setExact(b, read, 0, 101, 200, 101 + c.gapLen, 200 + c.gapLen);
        }
        EXPECT_FALSE(st.isSplit(a, b));
        EXPECT_EQ(st.stitch(out, none, true, store.store.get(), read), c.joined);
        EXPECT_EQ(out.queryEnd, b.queryEnd);  // the header is written either way
        if (c.joined) {
            EXPECT_EQ(out.getQalign().size(), (size_t)(200 + c.gapLen));
            EXPECT_EQ(c.onQuery ? out.ins + out.del : out.diff, c.gapLen);
        } else {
            EXPECT_TRUE(out.qalign.empty());
        }
    }
}

TEST(StitchAligner, HalvesMeetingOnBothSidesConcatenate) {
    const std::string read = ref(1, 200);
    SeqRegions none;  // nothing is looked up for an empty gap
    StitchAligner st(0, 0.0);
    DiffAlign a, b, out;
    setExact(a, read, 0, 1, 120, 1, 120);
    setExact(b, read, 0, 121, 200, 121, 200);
    ASSERT_TRUE(st.isSplit(a, b));
    EXPECT_FALSE(st.overlapping);
    // Both gaps are 1, and gapOnQuery needs a strictly larger query gap, so the tie leaves it
    // false.
    EXPECT_FALSE(st.gapOnQuery);
    ASSERT_TRUE(st.stitch(out, none, false, nullptr, read));
    EXPECT_EQ(out.getQalign(), read);
    EXPECT_EQ(out.getSalign(), read);
    EXPECT_EQ(out.score, 400);
}

TEST(StitchAligner, StitchRefusesWhatItCannotJoinConsistently) {
    const std::string read = ref(1, 100) + ref(151, 250);
    Store store;
    Store emptyStore(false);
    struct Case {
        const char* what;
        int windowFrom, windowTo;  // 0: no window
        bool filled;
        bool useSeqBases;
        SeqCache* readStore;
    };
    // The gap is subject 101..150. A window must be filled and cover it whole: 1..120 lacks the
    // end and 120..400 the start. A missing or unfilled window makes stitch return false, not end
    // the program as getSeq would.
    const Case cases[] = {
        {"no window", 0, 0, false, false, nullptr},
        {"window never filled", 1, 400, false, false, nullptr},
        {"window ends inside the gap", 1, 120, true, false, nullptr},
        {"window starts inside the gap", 120, 400, true, false, nullptr},
        {"no read store", 0, 0, false, true, nullptr},
        {"read store without the subject's bases", 0, 0, false, true, emptyStore.store.get()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeqRegions regions;
        if (c.windowFrom) {
            if (c.filled) {
                fillRegions(regions, c.windowFrom, c.windowTo);
            } else {
                regions.addWindow(SUBJ, c.windowFrom, c.windowTo);
            }
        }
        StitchAligner st(0, 0.0);
        DiffAlign a, b, out;
        setExact(a, read, 0, 1, 100, 1, 100);
        setExact(b, read, 0, 101, 200, 151, 250);
        ASSERT_TRUE(st.isSplit(a, b));
        EXPECT_FALSE(st.stitch(out, regions, c.useSeqBases, c.readStore, read));
    }

    // Halves on different strands leave no pair to join.
    StitchAligner st(0, 0.0);
    DiffAlign a, b, out;
    setExact(a, read, 0, 1, 100, 1, 100);
    setCoords(b, 1, 200, 101, 151, 250);
    // With different strands isSplit leaves no pair, so stitch must fail even though the store
    // could supply the gap.
    EXPECT_FALSE(st.isSplit(a, b));
    SeqRegions regions;
    EXPECT_FALSE(st.stitch(out, regions, true, store.store.get(), read));
}

TEST(StitchAligner, TrimThenStitchADuplication) {
    // Subject positions 91..100 occur twice in the read.
    const std::string read = ref(1, 100) + ref(91, 190);
    StitchAligner st(0, 0.0);
    DiffAlign a, b, out;
    setExact(a, read, 0, 1, 100, 1, 100);
    setExact(b, read, 0, 101, 200, 91, 190);
    ASSERT_TRUE(st.isSplit(a, b));
    EXPECT_TRUE(st.overlapping);
    EXPECT_TRUE(st.gapOnQuery);  // the overlap is on the subject
    SeqRegions none;
    DiffAlign early;
    EXPECT_FALSE(st.stitch(early, none, false, nullptr, read));  // still overlapping

    // No cut within the overlap meets a gap column, so the smallest is taken: 91 is the first
    // subject position kept by the second half. The first half loses ten columns from both rows,
    // while the second, which starts at 91 already, loses none. Read bases 91..100 now belong to
    // neither half, and stitch adds them as an insertion.
    ASSERT_TRUE(st.trim());
    EXPECT_EQ(st.trimCut, 91);
    EXPECT_EQ(a.queryStart, 1);
    EXPECT_EQ(a.queryEnd, 90);
    EXPECT_EQ(a.subjEnd, 90);
    EXPECT_EQ(a.getQalign(), ref(1, 90));
    EXPECT_EQ(a.getOrigSalign(), ref(1, 90));
    EXPECT_EQ(b.queryStart, 101);
    EXPECT_EQ(b.subjStart, 91);
    EXPECT_EQ(b.getSalign(), ref(91, 190));
    EXPECT_FALSE(st.overlapping);

    ASSERT_TRUE(st.stitch(out, none, false, nullptr, read));
    EXPECT_EQ(out.getQalign(), read);
    EXPECT_EQ(out.getSalign(), ref(1, 90) + std::string(10, '-') + ref(91, 190));
    EXPECT_EQ(out.del, 10);
    EXPECT_EQ(out.subjEnd, 190);
}

TEST(StitchAligner, OneSharedPositionGoesToTheSecondHalf) {
    const std::string read = ref(1, 100) + ref(100, 199);
    StitchAligner st(0, 0.0);
    DiffAlign a, b;
    setExact(a, read, 0, 1, 100, 1, 100);
    setExact(b, read, 0, 101, 200, 100, 199);
    ASSERT_TRUE(st.isSplit(a, b));
    EXPECT_EQ(st.subjGap, 0);
    // A gap of 0 is an overlap of one position, subject 100. The first half gives it up together
    // with read base 100, which then lies between the halves as a one-base insertion.
    ASSERT_TRUE(st.trim());
    EXPECT_EQ(a.subjEnd, 99);
    EXPECT_EQ(a.queryEnd, 99);
    EXPECT_EQ(b.subjStart, 100);
    EXPECT_EQ(b.queryStart, 101);
    EXPECT_EQ(b.getQalign(), ref(100, 199));
}

TEST(StitchAligner, TieBetweenCutsTakesTheSmallestAndDropsTheInsertion) {
    // The second half holds an extra read base between subject positions 98 and 99, inside
    // the overlap 97..100. Cuts 2 and 3 both leave no gap column inside the overlap; 2 wins.
    const std::string tail = ref(97, 98) + "C" + ref(99, 196);
    const std::string read = ref(1, 100) + tail;
    StitchAligner st(0, 0.0);
    DiffAlign a, b, out;
    setExact(a, read, 0, 1, 100, 1, 100);
    setRecord(b, 0, 101, 201, 97, 196, tail, ref(97, 98) + "-" + ref(99, 196));
    ASSERT_TRUE(st.isSplit(a, b));
    ASSERT_TRUE(st.trim());
    // In subject numbering the cut is 97 + 2 = 99. The second half drops subject 97 and 98 and the
    // extra base, three read bases, so it starts at 101 + 3 = 104. Read positions 99..103 are left
    // over, which are the five gap columns in the joined subject row.
    EXPECT_EQ(st.trimCut, 99);
    EXPECT_EQ(a.subjEnd, 98);
    EXPECT_EQ(a.queryEnd, 98);
    EXPECT_EQ(b.subjStart, 99);
    EXPECT_EQ(b.queryStart, 104);
    EXPECT_EQ(b.getQalign(), ref(99, 196));
    EXPECT_EQ(b.getOrigSalign(), ref(99, 196));
    SeqRegions none;
    ASSERT_TRUE(st.stitch(out, none, false, nullptr, read));
    EXPECT_EQ(out.getQalign(), read);
    EXPECT_EQ(out.getSalign(), ref(1, 98) + "-----" + ref(99, 196));
}

TEST(StitchAligner, ReversePairTrimmedOnTheRead) {
    // A two-base deletion inside the run of A at subject 97..102: both halves claim read bases
    // of the run. The overlap is on the read of a reverse pair.
    const std::string fwd = ref(1, 100) + ref(103, 198);
    const std::string rev = revcomp(fwd);
    Store store;
    StitchAligner st(0, 0.0);
    DiffAlign a, b, out;
    setExact(a, rev, 1, 196, 97, 1, 100);
    setExact(b, rev, 1, 100, 1, 99, 198);
    ASSERT_TRUE(st.isSplit(a, b));
    EXPECT_TRUE(st.overlapping);
    EXPECT_FALSE(st.gapOnQuery);
    // Read 97..100 is claimed by both halves, a gap of 97 - 100 = -3 against -1 on the subject, so
    // the cut falls on the read and trimCut is a read position. The second half keeps 100..1 and
    // the first ends at 101, its subject end moving back by four from 100 to 96. That leaves
    // subject 97 and 98 as the two deleted bases.
    ASSERT_TRUE(st.trim());
    EXPECT_EQ(st.trimCut, 100);
    EXPECT_EQ(a.queryEnd, 101);
    EXPECT_EQ(a.subjEnd, 96);
    EXPECT_EQ(b.queryStart, 100);
    SeqRegions none;
    ASSERT_TRUE(st.stitch(out, none, true, store.store.get(), rev));
    EXPECT_EQ(out.queryStart, 196);
    EXPECT_EQ(out.queryEnd, 1);
    EXPECT_EQ(out.getSalign(), ref(1, 198));
    EXPECT_EQ(out.getQalign(), ref(1, 96) + "--" + ref(99, 198));
}

TEST(StitchAligner, CutThroughAMismatchKeepsBothFormsOnTheSameBases) {
    // Subject positions p..100 occur twice in the read; in the first copy, read position p
    // repeats the base before it. The indel form writes that mismatch query base first, so the
    // cut before subject position p keeps the read base: the substitution form must too.
    int p = 88;
    while (REF[(size_t)p - 2] == REF[(size_t)p - 1]) p++;
    std::string read = ref(1, 100) + ref(p, p + 99);
    // The loop above has moved p to a base unlike the one before it; with equal bases this
    // assignment would create no mismatch.
    read[(size_t)p - 1] = REF[(size_t)p - 2];
    StitchAligner st(0, 0.0);
    DiffAlign a, b, out;
    setRecord(a, 0, 1, 100, 1, 100, read.substr(0, 100), ref(1, 100));
    setExact(b, read, 0, 101, 200, p, p + 99);
    ASSERT_TRUE(st.isSplit(a, b));
    ASSERT_TRUE(st.trim());
    // With p = 88 the first half would end at subject 87 but read 88, since it keeps the
    // mismatched read base over a gap. Read 89..100 then fills the join, so the joined subject row
    // has 1 + 12 = 101 - 88 = 13 gap columns.
    EXPECT_EQ(a.subjEnd, p - 1);
    EXPECT_EQ(a.queryEnd, p);
    EXPECT_EQ(a.getOrigQalign(), read.substr(0, (size_t)p));
    EXPECT_EQ(a.getOrigSalign(), ref(1, p - 1) + "-");
    SeqRegions none;
    ASSERT_TRUE(st.stitch(out, none, false, nullptr, read));
    EXPECT_EQ(out.getOrigQalign(), read);
    EXPECT_EQ(out.getOrigSalign(), ref(1, p - 1) + std::string((size_t)(101 - p), '-') +
                                       ref(p, p + 99));
}

TEST(StitchAligner, TrimRefusedByTheThresholdsChangesNothing) {
    // Duplication as above; the first half keeps 90 columns. In the second set it carries a
    // substitution at read position 10, so it keeps 91 indel columns, 89 of them identical.
    std::string mutated = ref(1, 100) + ref(91, 190);
    mutated[9] = mutated[9] == 'A' ? 'C' : 'A';
    struct Case {
        bool mismatch;
        int minLength;
        double minPctIdent;
        bool trimmed;
    };
    // The limits are inclusive: 90 kept columns pass a minimum of 90 and fail 91. With the
    // substitution the length limit counts both columns of the mismatch, and the identity is 89 /
    // 91, about 97.8 percent, which passes 97 and fails 98.
    const Case cases[] = {
        {false, 90, 0.0, true},  {false, 91, 0.0, false}, {false, 0, 100.0, true},
        {true, 91, 0.0, true},   {true, 92, 0.0, false},  {true, 0, 97.0, true},
        {true, 0, 98.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mismatch " << c.mismatch << " minLength "
                                        << c.minLength << " minPctIdent " << c.minPctIdent);
        const std::string read = c.mismatch ? mutated : ref(1, 100) + ref(91, 190);
        StitchAligner st(c.minLength, c.minPctIdent);
        DiffAlign a, b;
        setRecord(a, 0, 1, 100, 1, 100, read.substr(0, 100), ref(1, 100));
        setExact(b, read, 0, 101, 200, 91, 190);
        ASSERT_TRUE(st.isSplit(a, b));
        // Both halves are recorded, since a refusal must be decided before either of them is cut.
        const Snapshot a0 = snap(a), b0 = snap(b);
        EXPECT_EQ(st.trim(), c.trimmed);
        if (!c.trimmed) {
            expectSame(snap(a), a0);
            expectSame(snap(b), b0);
            // The pair still overlaps: no record is built from it.
            SeqRegions none;
            DiffAlign out;
            EXPECT_FALSE(st.stitch(out, none, false, nullptr, read));
            EXPECT_FALSE(out.isStitched);
        }
    }
}

TEST(StitchAligner, CountsOfAJoinedRecordWithOneSubstitution) {
    StitchAligner st(0, 0.0);
    DiffAlign rec;
    rec.initOldStorage();
    rec.origQalign = "AAGTT";
    rec.origSalign = "AACTT";
    rec.qalign = "AA-GTT";
    rec.salign = "AAC-TT";
    rec.queryStart = rec.subjStart = 1;
    rec.queryEnd = rec.subjEnd = 5;
    rec.ins = 7;  // left as it was
    // The substitution form has one unequal column and no gap, so sub is 1 and origdiff 0. The
    // indel form splits that mismatch into two gap columns: both count in diff, and the one on the
    // subject row in del as well. The score is 2 * 4 - 3 * 2 = 2.
    st.countAlignStats(rec);
    EXPECT_EQ(rec.sub, 1);
    EXPECT_EQ(rec.errors, 1);
    EXPECT_EQ(rec.origdiff, 0);
    EXPECT_EQ(rec.ident, 4);
    EXPECT_EQ(rec.del, 1);
    EXPECT_EQ(rec.diff, 2);
    EXPECT_EQ(rec.score, 2 * 4 - 6);
    EXPECT_EQ(rec.ins, 7);
}

TEST_F(StitchAlignerDeathTest, InvalidRecordIsAnInternalError) {
    StitchAligner st(0, 0.0);
    DiffAlign rec;
    rec.initOldStorage();
    rec.origQalign = rec.qalign = "ACGT";
    rec.origSalign = rec.salign = "ACGT";
    rec.queryStart = rec.subjStart = 1;
    rec.queryEnd = 5;
    rec.subjEnd = 4;
    EXPECT_EXIT(st.isValid(rec), ::testing::ExitedWithCode(255), "countBases\\(qa\\)");
    // The first case claimed five read bases for a row of four. The end is put right here, or that
    // base count could fail again before the row lengths are compared.
    rec.queryEnd = 4;
    rec.salign = "ACG";
    EXPECT_EXIT(st.isValid(rec), ::testing::ExitedWithCode(255), "qa.size\\(\\) == sa.size\\(\\)");
}

namespace {

/// The bases of a line.
std::string strip(const stringbuffer& line) {
    std::string out;
    for (int i = 0; i < line.getLen(); i++)
        if (line[i] != '-') out += line[i];
    return out;
}

/// Both forms of rec hold exactly the read and subject bases its coordinates name.
::testing::AssertionResult holdsItsBases(DiffAlign& rec, const std::string& read,
                                         const std::string& subject) {
    const int qlo = std::min(rec.queryStart, rec.queryEnd);
    const int qhi = std::max(rec.queryStart, rec.queryEnd);
    if (qlo < 1 || qhi > (int)read.size() || rec.subjStart < 1 ||
        rec.subjEnd > (int)subject.size() || rec.subjStart > rec.subjEnd)
        return ::testing::AssertionFailure() << "coordinates out of range";
    std::string q = read.substr((size_t)qlo - 1, (size_t)(qhi - qlo + 1));
    if (rec.queryStart > rec.queryEnd) q = revcomp(q);
    const std::string s = subject.substr((size_t)rec.subjStart - 1,
                                         (size_t)(rec.subjEnd - rec.subjStart + 1));
    for (int form = 0; form < 2; form++) {
        stringbuffer lq, ls;
        if (form == 0)
            rec.getIndelAlign(lq, ls);
        else
            rec.getAlign(lq, ls);
        const char* name = form == 0 ? "indel form" : "substitution form";
        // Stripping removes the gaps, so rows of unequal length could still pass both base checks;
        // the length is therefore tested on its own.
        if (lq.getLen() != ls.getLen())
            return ::testing::AssertionFailure() << name << ": lines of different length";
        if (strip(lq) != q) return ::testing::AssertionFailure() << name << ": query bases";
        if (strip(ls) != s) return ::testing::AssertionFailure() << name << ": subject bases";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(StitchAligner, RandomSplitsTrimAndJoinIntoConsistentRecords) {
    std::mt19937 rng(2024);
    auto pick = [&rng](int lo, int hi) { return lo + (int)(rng() % (unsigned)(hi - lo + 1)); };
    std::string subject;
    for (int i = 0; i < 20000; i++) subject += "ACGT"[rng() % 4];
    TempDir dir("stitch");
    Context ctx(dir.path(), "mapping", false);
    SeqCache store(&ctx, false);
    store.velGenomeBases(SUBJ, (int)subject.size(), subject.c_str(), true);
    SeqRegions regions;
    regions.addWindow(SUBJ, 1, (int)subject.size());
    regions.fillBuffer(regions.chunks.back())->append(subject.c_str());
    regions.chunks.back().filled = true;

    // Columns of a mutated copy of subject positions from..to: substitutions, insertions and
    // deletions, never at either end.
    auto mutate = [&](int from, int to, std::string& q, std::string& s) {
        // Inside the stretch, 3 in 100 draws give a deletion, 3 an insertion and 6 a substitution.
        // At the two ends any r below 12 gives a substitution, so the rows start and end with a
        // base in both lines and the coordinates stay exact.
        for (int p = from; p <= to; p++) {
            const char b = subject[(size_t)p - 1];
            const int r = pick(0, 99), inner = p > from && p < to;
            if (inner && r < 3) {
                q += '-';
                s += b;
            } else if (inner && r < 6) {
                q += "ACGT"[rng() % 4];
                s += '-';
                // An inserted base uses up no subject position, so the loop has to visit p again.
                p--;
            } else if (r < 12) {
                q += b == 'A' ? 'C' : 'A';
                s += b;
            } else {
                q += b;
                s += b;
            }
        }
    };
    auto bases = [](const std::string& line) {
        int n = 0;
        for (char c : line) n += c != '-';
        return n;
    };

    int splits = 0, trims = 0, joined = 0;
    for (int trial = 0; trial < 3000; trial++) {
        SCOPED_TRACE(trial);
        const int s1 = pick(1000, 18000), e1 = s1 + pick(40, 150);
        // The shift of -20..40 goes from 20 shared subject positions to 40 missing ones. The
        // highest end is 18000 + 150 + 1 + 40 + 150 = 18341, well within the 20000 bases.
        const int s2 = e1 + 1 + pick(-20, 40), e2 = s2 + pick(40, 150);
        std::string qa, sa, qb, sb;
        mutate(s1, e1, qa, sa);
        mutate(s2, e2, qb, sb);
        std::string ins;
        // The comparison is 1 in about a third of the draws and 0 otherwise, which leaves the
        // other trials without inserted bases. The overlap loops below use the same device with
        // about one half.
        for (int k = pick(0, 40) * (pick(0, 2) == 0); k > 0; k--) ins += "ACGT"[rng() % 4];
        std::string read = std::string(20, 'T') + strip(qa.c_str()) + ins + strip(qb.c_str()) +
                           std::string(20, 'G');
        // Read positions follow from the layout: 20 flanking bases, the first half from 21, the
        // insertion, the second half. bases() leaves gaps out, because a gap column uses no read
        // position.
        int aqs = 21, aqe = aqs + bases(qa) - 1, bqs = aqe + (int)ins.size() + 1,
            bqe = bqs + bases(qb) - 1, ase = e1, bss = s2;
        // Overlaps: A reaches on into the read and subject bases after it, B back before it.
        for (int w = pick(0, 12) * (pick(0, 1) == 0); w > 0; w--) {
            // aqe is 1-based, so used as an index it names the next base: with aqe 60, read[60] is
            // position 61. In the loop below, index bqs - 2 is likewise the base just before bqs.
            // These added columns pair bases that need not match.
            qa += read[(size_t)aqe];
            sa += subject[(size_t)ase];
            aqe++;
            ase++;
        }
        for (int w = pick(0, 12) * (pick(0, 1) == 0); w > 0; w--) {
            qb.insert(qb.begin(), read[(size_t)bqs - 2]);
            sb.insert(sb.begin(), subject[(size_t)bss - 2]);
            bqs--;
            bss--;
        }
        const int dir = pick(0, 1);
        if (dir == 1) {  // the same alignments of the reverse-complemented read
            read = revcomp(read);
            const int n = (int)read.size();
            // In the reversed read of n bases, position p is found at n + 1 - p. The rows stay as
            // they are, because they run along the subject.
            aqs = n + 1 - aqs;
            aqe = n + 1 - aqe;
            bqs = n + 1 - bqs;
            bqe = n + 1 - bqe;
        }
        DiffAlign a, b, out;
        setRecord(a, dir, aqs, aqe, s1, ase, qa, sa);
        setRecord(b, dir, bqs, bqe, bss, e2, qb, sb);
        ASSERT_TRUE(holdsItsBases(a, read, subject));
        ASSERT_TRUE(holdsItsBases(b, read, subject));

        StitchAligner st(pick(0, 1) ? 0 : pick(10, 60), pick(0, 1) ? 0.0 : pick(50, 95));
        if (!(pick(0, 1) ? st.isSplit(a, b) : st.isSplit(b, a))) continue;
        splits++;
        if (st.overlapping) {
            const bool trimmed = st.trim();
            // The halves must match the sequences whether the trim was made or refused; a refused
            // pair still overlaps and must not be joined.
            ASSERT_TRUE(holdsItsBases(a, read, subject));
            ASSERT_TRUE(holdsItsBases(b, read, subject));
            if (!trimmed) {
                EXPECT_FALSE(st.stitch(out, regions, pick(0, 1), &store, read));
                continue;
            }
            trims++;
            // trim has moved the ends, so detection measures the gaps again. A smaller gap of
            // exactly 1 says that the halves now touch on one side and overlap on neither.
            st.detection();
            ASSERT_EQ(std::min(st.subjGap, st.queryGap), 1);
        }
        // Gap values are one more than the bases between the halves, so subjGap 41 means 40 bases.
        // An untrimmed split has at most 99; a trim can push the other side past 100, and then
        // stitch must refuse.
        const int gapLen = std::max(st.subjGap, st.queryGap) - 1;
        const bool ok = st.stitch(out, regions, pick(0, 1), &store, read);
        ASSERT_EQ(ok, gapLen <= 100);
        if (!ok) continue;
        joined++;
        EXPECT_TRUE(holdsItsBases(out, read, subject));
        // On the subject the second half starts at least 21 - 12 = 9 positions after s1, so a is
        // the first half in every trial and the joined record starts where a does.
        EXPECT_EQ(out.queryStart, a.queryStart);
        EXPECT_EQ(out.subjEnd, b.subjEnd);
    }
    // Trials that leave the loop early check less, so these floors keep the test from passing on
    // few real joins.
    EXPECT_GT(splits, 1000);
    EXPECT_GT(trims, 300);
    EXPECT_GT(joined, 1000);
}
