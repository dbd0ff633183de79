#include "align/DiffUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "align/DiffAlign.h"
#include "align/DiffAlignBuffer.h"
#include "reads/SeqUtil.h"

namespace {

std::string randomBases(std::mt19937& rng, int n) {
    static const char kBases[] = "ACGT";
    std::string s;
    for (int i = 0; i < n; i++) s += kBases[rng() % 4];
    return s;
}

std::string rowsOf(const DiffAlign& a, bool query) {
    stringbuffer q, s;
    a.getAlign(q, s);
    return query ? q.c_str() : s.c_str();
}

std::string bases(const std::string& row) {
    std::string out;
    for (char c : row)
        if (c != '-') out += c;
    return out;
}

/// The bases seq[from..to] (1-based, inclusive), reverse-complemented when from > to.
std::string range(const std::string& seq, int from, int to) {
    if (from <= to) return seq.substr((size_t)from - 1, (size_t)(to - from + 1));
    return SeqUtil::reverseComplement(seq.substr((size_t)to - 1, (size_t)(from - to + 1)));
}

/// The rows must spell exactly the aligned ranges of both sequences.
void expectRowsMatch(DiffAlign& a, const std::string& q, const std::string& s) {
    std::string qr = rowsOf(a, true), sr = rowsOf(a, false);
    ASSERT_EQ(qr.size(), sr.size());
    EXPECT_EQ(bases(qr), range(q, a.queryStart, a.queryEnd));
    EXPECT_EQ(bases(sr), range(s, a.subjStart, a.subjEnd));
}

int levenshtein(const std::string& a, const std::string& b) {
    std::vector<int> prev(b.size() + 1), cur(b.size() + 1);
    for (size_t j = 0; j <= b.size(); j++) prev[j] = (int)j;
    for (size_t i = 1; i <= a.size(); i++) {
        cur[0] = (int)i;
        for (size_t j = 1; j <= b.size(); j++)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] != b[j - 1])});
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

/// A copy of `ref` with edits at 0-based positions from..to, each at least minGap (plus up to
/// spread) bases after the previous edited base: substitutions and homopolymer indels (a run of
/// two or more equal bases made one base longer or one base shorter).
struct Edited {
    std::string seq;
    int edits = 0, indels = 0;
    std::vector<int> qpos;  ///< per base of ref: its position in seq; -1 if in an edit
};
Edited applyEdits(std::mt19937& rng, const std::string& ref, size_t from, size_t to, size_t minGap,
                  size_t spread) {
    Edited e;
    e.qpos.assign(ref.size(), -1);
    size_t i = 0, p = from;
    auto keep = [&](size_t n, bool mapped) {
        for (size_t k = 0; k < n; k++, i++) {
            if (mapped) e.qpos[i] = (int)e.seq.size();
            e.seq += ref[i];
        }
    };
    while (p < to) {
        size_t at = p, len = 1;
        const bool indel = rng() % 3 != 0;
        if (indel) {
            while (at + 1 < to && ref[at] != ref[at + 1]) at++;
            if (at + 1 >= to) break;
            while (at + len < ref.size() && ref[at + len] == ref[at]) len++;
        }
        keep(at - i, true);
        if (!indel) {
            char c = ref[i];
            while (c == ref[i]) c = "ACGT"[rng() % 4];
            e.seq += c;
            i++;
        } else if (rng() % 2 == 0) {
            keep(len, false);
            e.seq += ref[at];  // one base longer
        } else {
            keep(len - 1, false);
            i++;  // one base shorter
        }
        e.edits++;
        e.indels += indel;
        p = at + len + minGap + rng() % (spread + 1);
    }
    keep(ref.size() - i, true);
    return e;
}

// ---------------------------------------------------------------------------------------------
// diff

TEST(DiffUtilDiff, OneSubstitution) {
    stringbuffer q("ACGTACGT"), s("ACGAACGT");
    DiffAlign a;
    int cols = DiffUtil::diff(q, 1, 0, s, 1, 0, 2, true, true, a, false);
    EXPECT_EQ(cols, 8);
    EXPECT_EQ(a.diff, 1);
    EXPECT_EQ(a.sub, 1);
    EXPECT_EQ(a.del, 0);
    EXPECT_EQ(a.ident, 7);
    EXPECT_EQ(a.queryStart, 1);
    EXPECT_EQ(a.queryEnd, 8);
    EXPECT_EQ(a.subjEnd, 8);
    EXPECT_STREQ(a.origQalignBuf.c_str(), "ACGTACGT");
    EXPECT_STREQ(a.origSalignBuf.c_str(), "ACGAACGT");

    // Substitutions not kept: the mismatch becomes two gap columns and counts twice.
    DiffAlign b;
    cols = DiffUtil::diff(q, 1, 0, s, 1, 0, 2, true, false, b, false);
    EXPECT_EQ(cols, 9);
    EXPECT_EQ(b.diff, 2);
    EXPECT_STREQ(b.origQalignBuf.c_str(), "ACGT-ACGT");  // next subject base is also A
    EXPECT_STREQ(b.origSalignBuf.c_str(), "ACG-AACGT");
}

TEST(DiffUtilDiff, IdenticalAndLimits) {
    stringbuffer q("ACGTACGTAC"), s("ACGTACGT");
    DiffAlign a;
    EXPECT_EQ(DiffUtil::diff(q, 1, 0, s, 1, 0, 5, false, true, a, false), 8);
    EXPECT_EQ(a.diff, 0);
    EXPECT_EQ(a.ident, 8);

    // No difference allowed and the first bases differ: nothing.
    stringbuffer t("TCGT");
    DiffAlign b;
    EXPECT_EQ(DiffUtil::diff(q, 1, 0, t, 1, 0, 0, true, true, b, false), 0);

    // A limit of 40 acts as 29: 35 scattered substitutions stop after 29.
    std::string x(350, 'A'), y(350, 'A');
    for (int i = 5; i < 350; i += 10) y[(size_t)i] = 'C';
    stringbuffer xs(x.c_str()), ys(y.c_str());
    DiffAlign c, d;
    DiffUtil::diff(xs, 1, 0, ys, 1, 0, 40, false, true, c, false);
    DiffUtil::diff(xs, 1, 0, ys, 1, 0, 29, false, true, d, false);
    EXPECT_EQ(c.queryEnd, d.queryEnd);
    EXPECT_EQ(c.diff, d.diff);
    EXPECT_LT(c.queryEnd, 350);
}

TEST(DiffUtilDiff, ReverseDirectionsReadTheReverseComplement) {
    const std::string fwd = "ACGTTGCAAGGCT";
    const std::string rc = SeqUtil::reverseComplement(fwd);
    stringbuffer q(fwd.c_str()), s(rc.c_str());
    DiffAlign a;
    // Query read backward from its last base matches the subject read forward.
    int cols = DiffUtil::diff(q, (int)fwd.size(), 1, s, 1, 0, 3, true, true, a, false);
    EXPECT_EQ(cols, (int)fwd.size());
    EXPECT_EQ(a.diff, 0);
    EXPECT_EQ(a.queryStart, (int)fwd.size());
    EXPECT_EQ(a.queryEnd, 1);
    EXPECT_EQ(a.subjStart, 1);
    EXPECT_EQ(a.subjEnd, (int)rc.size());
    EXPECT_EQ(rowsOf(a, true), rc);

    // Both backward from their last bases, one difference allowed: four matches, one
    // substitution, then the next mismatch ends the search.
    stringbuffer u("TTACGG"), v("GGACGG");
    DiffAlign b;
    EXPECT_EQ(DiffUtil::diff(u, 6, 1, v, 6, 1, 1, true, true, b, false), 5);
    EXPECT_EQ(b.queryStart, 6);
    EXPECT_EQ(b.queryEnd, 2);
    EXPECT_EQ(b.subjEnd, 2);
    EXPECT_EQ(b.sub, 1);
    EXPECT_EQ(b.ident, 4);
    EXPECT_STREQ(b.origQalignBuf.c_str(), "CCGTA");
    EXPECT_STREQ(b.origSalignBuf.c_str(), "CCGTC");
}

TEST(DiffUtilDiff, AmbiguousEndsAreReported) {
    // One extra base in the subject can be a gap on either side of the run.
    stringbuffer q("ACGTTT"), s("ACGATTT");
    DiffAlign a;
    testing::internal::CaptureStdout();
    DiffUtil::diff(q, 1, 0, s, 1, 0, 1, false, true, a, true);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Ambiguous match"), std::string::npos) << out;
    EXPECT_EQ(a.diff, 1);
}

TEST(DiffUtilDiff, OutOfRangeAnchorsGiveNoColumns) {
    stringbuffer q("ACGT"), s("ACGT");
    DiffAlign a;
    EXPECT_EQ(DiffUtil::diff(q, 0, 0, s, 1, 0, 3, true, true, a, false), 0);
    EXPECT_EQ(DiffUtil::diff(q, 5, 1, s, 1, 0, 3, true, true, a, false), 0);
}

// ---------------------------------------------------------------------------------------------
// findAlignDiff

TEST(DiffUtilFindAlignDiff, IdenticalSequences) {
    std::mt19937 rng(1);
    std::string s = randomBases(rng, 100);
    DiffAlign a;
    ASSERT_TRUE(DiffUtil::findAlignDiff(s.c_str(), 100, 1, 0, s.c_str(), 100, 1, 0, 40, true,
                                        false, &a, 0, 0, 0, 29));
    EXPECT_EQ(a.ident, 100);
    EXPECT_EQ(a.diff, 0);
    EXPECT_EQ(a.queryEnd, 100);

    // From a middle seed in both directions: the seed column occurs once.
    DiffAlign b;
    ASSERT_TRUE(DiffUtil::findAlignDiff(s.c_str(), 100, 50, 0, s.c_str(), 100, 50, 0, 40, true,
                                        true, &b, 0, 0, 0, 29));
    EXPECT_EQ(b.queryStart, 1);
    EXPECT_EQ(b.queryEnd, 100);
    EXPECT_EQ(b.subjStart, 1);
    EXPECT_EQ(b.subjEnd, 100);
    EXPECT_EQ(b.getAlignLength(), 100);
    EXPECT_EQ(b.ident, 100);
    EXPECT_TRUE(b.newStorageFlag);
    EXPECT_EQ(b.qalignBuf.getLen(), 0);
}

TEST(DiffUtilFindAlignDiff, RejectionsLeaveTheRecordAlone) {
    std::mt19937 rng(2);
    std::string s = randomBases(rng, 100);
    std::string t = s;
    t[49] = s[49] == 'A' ? 'C' : 'A';
    DiffAlign a;
    a.queryStart = 77;
    // Seed bases differ.
    EXPECT_FALSE(DiffUtil::findAlignDiff(s.c_str(), 100, 50, 0, t.c_str(), 100, 50, 0, 40, true,
                                         true, &a, 0, 0, 0, 29));
    // Too short for the minimum length.
    EXPECT_FALSE(DiffUtil::findAlignDiff(s.c_str(), 30, 1, 0, s.c_str(), 30, 1, 0, 40, true, false,
                                         &a, 0, 0, 0, 29));
    EXPECT_EQ(a.queryStart, 77);
    EXPECT_FALSE(a.newStorageFlag);
}

TEST(DiffUtilFindAlignDiff, LocalModeDensityCheck) {
    // 59 bases, seed at 30: 30 bases each way, with 4 substitutions backward and 3 forward.
    std::mt19937 rng(3);
    std::string q = randomBases(rng, 59);
    auto mutate = [&](std::string s, std::vector<int> at) {
        for (int p : at) s[(size_t)p - 1] = s[(size_t)p - 1] == 'A' ? 'C' : 'A';
        return s;
    };
    std::string dense = mutate(q, {25, 19, 13, 7, 35, 42, 49});
    std::string sparse = mutate(q, {25, 13, 35, 49});
    DiffAlign a;
    // 60 < 10 x 7 differences: rejected; 60 >= 10 x 4: accepted.
    EXPECT_FALSE(DiffUtil::findAlignDiff(q.c_str(), 59, 30, 0, dense.c_str(), 59, 30, 0, 40, false,
                                         true, &a, 0, 0, 0, 29));
    ASSERT_TRUE(DiffUtil::findAlignDiff(q.c_str(), 59, 30, 0, sparse.c_str(), 59, 30, 0, 40, false,
                                        true, &a, 0, 0, 0, 29));
    EXPECT_EQ(a.sub, 4);
    expectRowsMatch(a, q, sparse);
}

TEST(DiffUtilFindAlignDiff, LocalModeStopsAtTheDifferenceLimit) {
    // A substitution every 6 bases: each direction stops after its allowed differences.
    std::string q(200, 'A'), s(200, 'A');
    for (int i = 5; i < 200; i += 6) s[(size_t)i] = 'C';
    q[0] = s[0] = 'G';
    for (int limit : {3, 10}) {
        SCOPED_TRACE(limit);
        DiffAlign a;
        ASSERT_TRUE(DiffUtil::findAlignDiff(q.c_str(), 200, 1, 0, s.c_str(), 200, 1, 0, 10, false,
                                            false, &a, 1, 0, 0, limit));
        EXPECT_EQ(a.origdiff, limit);
        EXPECT_LE(a.queryEnd, 6 * (limit + 1));
        expectRowsMatch(a, q, s);
    }
    // 1000 acts as 29.
    DiffAlign b, c;
    DiffUtil::findAlignDiff(q.c_str(), 200, 1, 0, s.c_str(), 200, 1, 0, 10, false, false, &b, 1, 0,
                            0, 1000);
    DiffUtil::findAlignDiff(q.c_str(), 200, 1, 0, s.c_str(), 200, 1, 0, 10, false, false, &c, 1, 0,
                            0, 29);
    EXPECT_EQ(b.queryEnd, c.queryEnd);
    EXPECT_EQ(b.origdiff, 29);
}

// The search stops before row d once both directions' largest reaches together are below
// 20 x (d - 1) while both best cells lie more than 3 differences back. Seed at prefix + 1
// (backSub: a substitution 8 bases back from the seed), then `run` equal bases, `noise`
// differences (A run against C run) and 100 equal bases: a search that goes on through the
// noise ends at the last base; one stopped early keeps the seed's run.
TEST(DiffUtilFindAlignDiff, SparseExtensionStopsEarly) {
    struct Case {
        int prefix;
        bool backSub;
        int run, noise;
        bool throughNoise;
    };
    const Case cases[] = {
        {0, false, 30, 3, true},   // row 3 still computed: 0 + 3 < 3 fails
        {0, false, 30, 4, false},  // before row 4: reach 33 < 60, 0 + 3 < 4
        {0, false, 70, 4, true},   // reach 73 >= 60
        {40, false, 30, 4, true},  // the backward reach of 41 counts as well
        {16, true, 30, 4, true},   // reaches 17 + 33 < 60, but the backward best cell is at 1
    };
    std::mt19937 rng(15);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.prefix << (c.backSub ? "s/" : "/") << c.run << "/" << c.noise);
        std::string head = randomBases(rng, c.prefix + c.run), tail = randomBases(rng, 100);
        std::string q = head + std::string((size_t)c.noise, 'A') + tail;
        std::string s = head + std::string((size_t)c.noise, 'C') + tail;
        if (c.backSub) {
            char& x = s[(size_t)c.prefix - 8];
            x = x == 'A' ? 'G' : 'A';
        }
        const int n = (int)q.size(), want = c.throughNoise ? n : c.prefix + c.run;
        DiffAlign a, b;
        ASSERT_TRUE(DiffUtil::findAlignDiff(q.c_str(), n, c.prefix + 1, 0, s.c_str(), n,
                                            c.prefix + 1, 0, 10, false, true, &a, 0, 0, 0, 29));
        EXPECT_EQ(a.queryStart, 1);
        EXPECT_EQ(a.queryEnd, want);
        EXPECT_EQ(a.subjEnd, want);
        EXPECT_EQ(a.sub, (c.throughNoise ? c.noise : 0) + c.backSub);
        ASSERT_TRUE(DiffUtil::findAlignDiffScores(q.c_str(), n, c.prefix + 1, 0, s.c_str(), n,
                                                  c.prefix + 1, 0, 10, false, true, &b, 0, 0, 0,
                                                  29));
        EXPECT_EQ(b.queryEnd, want);
    }
}

TEST(DiffUtilFindAlignDiff, ReverseStrandSubject) {
    std::mt19937 rng(4);
    std::string q = randomBases(rng, 80);
    std::string s = SeqUtil::reverseComplement(q);
    DiffAlign a;
    ASSERT_TRUE(DiffUtil::findAlignDiff(q.c_str(), 80, 40, 0, s.c_str(), 80, 41, 1, 40, true, true,
                                        &a, 0, 0, 0, 29));
    EXPECT_EQ(a.queryStart, 1);
    EXPECT_EQ(a.queryEnd, 80);
    EXPECT_EQ(a.subjStart, 80);
    EXPECT_EQ(a.subjEnd, 1);
    EXPECT_EQ(rowsOf(a, false), q);  // complemented subject characters
    expectRowsMatch(a, q, s);
}

TEST(DiffUtilFindAlignDiff, IdentityTrimmingCutsTheNoisyTail) {
    std::mt19937 rng(5);
    std::string core = randomBases(rng, 80);
    std::string q = core + std::string(20, 'A'), s = core + std::string(20, 'C');
    DiffAlign whole, trimmed;
    // Gaps and mismatches free: the extension runs through the noise to the end.
    ASSERT_TRUE(DiffUtil::findAlignDiff(q.c_str(), 100, 1, 0, s.c_str(), 100, 1, 0, 40, false,
                                        false, &whole, 1, 0, 0, 29));
    EXPECT_EQ(whole.queryEnd, 100);
    ASSERT_TRUE(DiffUtil::findAlignDiff(q.c_str(), 100, 1, 0, s.c_str(), 100, 1, 0, 40, false,
                                        false, &trimmed, 1, 0, 90.0f, 29));
    EXPECT_EQ(trimmed.queryEnd, 80);
    EXPECT_EQ(trimmed.subjEnd, 80);
    EXPECT_EQ(trimmed.ident, 80);
    expectRowsMatch(trimmed, q, s);
}

TEST(DiffUtilFindAlignDiff, ScoresVariantGivesCoordinatesOnly) {
    std::mt19937 rng(6);
    std::string s = randomBases(rng, 100);
    DiffAlign a;
    ASSERT_TRUE(DiffUtil::findAlignDiffScores(s.c_str(), 100, 50, 0, s.c_str(), 100, 50, 0, 40,
                                              true, true, &a, 0, 0, 0, 29));
    EXPECT_EQ(a.queryStart, 1);
    EXPECT_EQ(a.queryEnd, 100);
    EXPECT_EQ(a.origdiff, 0);
    EXPECT_EQ(a.ident, 100);
    EXPECT_FALSE(a.newStorageFlag);
}

TEST(DiffUtilFindAlignDiffDeathTest, ScoresVariantAssertsOnSeedMismatch) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string s = "ACGTACGTAC", t = "ACGTTCGTAC";
    DiffAlign a;
    EXPECT_EXIT(DiffUtil::findAlignDiffScores(s.c_str(), 10, 5, 0, t.c_str(), 10, 5, 0, 4, true,
                                              true, &a, 0, 0, 0, 29),
                ::testing::ExitedWithCode(255), "Assertion:  !bothDirFlag");
}

TEST(DiffUtilFindAlignDiff, RowsLongerThanTenThousandColumns) {
    std::mt19937 rng(13);
    std::string s = randomBases(rng, 15000);
    std::string t = s;
    t[7000] = t[7000] == 'A' ? 'C' : 'A';
    DiffAlign a;
    ASSERT_TRUE(DiffUtil::findAlignDiff(s.c_str(), 15000, 5000, 0, t.c_str(), 15000, 5000, 0, 40,
                                        true, true, &a, 0, 0, 0, 29));
    EXPECT_EQ(a.queryStart, 1);
    EXPECT_EQ(a.queryEnd, 15000);
    EXPECT_EQ(a.sub, 1);
    EXPECT_EQ(a.getAlignLength(), 15000);
}

TEST(DiffUtilDiff, CallsOnSeveralThreadsDoNotInterfere) {
    std::mt19937 rng(14);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int i = 0; i < 50; i++) {
        std::string r = randomBases(rng, 300);
        pairs.push_back({applyEdits(rng, r, 40, 260, 40, 20).seq, r});
    }
    auto runAll = [&](std::vector<std::string>& rows) {
        rows.clear();
        for (int rep = 0; rep < 20; rep++)
            for (const auto& p : pairs) {
                stringbuffer q(p.first.c_str()), s(p.second.c_str());
                DiffAlign a;
                DiffUtil::diff(q, 1, 0, s, 1, 0, 29, true, false, a, false);
                if (rep == 0) rows.push_back(rowsOf(a, true) + "/" + rowsOf(a, false));
            }
    };
    std::vector<std::string> want;
    runAll(want);
    std::vector<std::vector<std::string>> got(4);
    std::vector<std::thread> threads;
    for (auto& g : got) threads.emplace_back(runAll, std::ref(g));
    for (auto& t : threads) t.join();
    for (const auto& g : got) EXPECT_EQ(g, want);
}

// ---------------------------------------------------------------------------------------------
// Global alignment and realignment

std::pair<std::string, std::string> alignRows(DiffUtil& u, const char* a, const char* b,
                                              bool freeEnds, bool caseWeight, bool mism) {
    stringbuffer s1(a), s2(b), o1, o2;
    int n = u.align(s1, s2, o1, o2, freeEnds, caseWeight, mism);
    EXPECT_EQ(n, o1.getLen());
    return {o1.c_str(), o2.c_str()};
}

TEST(DiffUtilAlign, SmallCases) {
    DiffUtil u;
    EXPECT_EQ(alignRows(u, "", "", false, false, true), std::make_pair(std::string(), std::string()));
    EXPECT_EQ(alignRows(u, "ACGT", "ACGT", false, false, true),
              std::make_pair(std::string("ACGT"), std::string("ACGT")));
    EXPECT_EQ(u.matrixRows[4][4].score, 16);
    // Case weighting: lower-case matches score 6 (one lower) or 4 (both).
    alignRows(u, "acgt", "ACGT", false, true, true);
    EXPECT_EQ(u.matrixRows[4][4].score, 24);
    alignRows(u, "ACGT", "ACGT", false, true, true);
    EXPECT_EQ(u.matrixRows[4][4].score, 32);
    // Equal scores keep the diagonal, so the gap lands on the run's first base; free end
    // gaps cost nothing.
    EXPECT_EQ(alignRows(u, "ACGGT", "ACGT", false, false, true),
              std::make_pair(std::string("ACGGT"), std::string("AC-GT")));
    EXPECT_EQ(alignRows(u, "TTACGT", "ACGT", true, false, true),
              std::make_pair(std::string("TTACGT"), std::string("--ACGT")));
    EXPECT_EQ(u.matrixRows[6][4].score, 16);
}

TEST(DiffUtilAlign, OutputIsAppendedAfterExistingText) {
    DiffUtil u;
    stringbuffer s1("ACGT"), s2("AGT"), o1("x:"), o2("y:");
    u.align(s1, s2, o1, o2, false, false, true);
    EXPECT_STREQ(o1.c_str(), "x:ACGT");
    EXPECT_STREQ(o2.c_str(), "y:A-GT");
}

TEST(DiffUtilAlign, UnbandedAlign2MatchesAlignWithoutMismatches) {
    std::mt19937 rng(8);
    DiffUtil u;
    for (int t = 0; t < 20; t++) {
        std::string a = randomBases(rng, 30 + (int)(rng() % 30));
        std::string b = applyEdits(rng, a, 5, 28, 8, 4).seq;
        stringbuffer s1(a.c_str()), s2(b.c_str()), o1, o2, p1, p2;
        u.align(s1, s2, o1, o2, true, false, false);
        u.align2(s1, s2, p1, p2, true, 0, 0);
        EXPECT_STREQ(o1.c_str(), p1.c_str());
        EXPECT_STREQ(o2.c_str(), p2.c_str());
        // A band around the true diagonals gives the same rows.
        stringbuffer r1, r2;
        u.realign(o1, o2, r1, r2);
        EXPECT_STREQ(r1.c_str(), o1.c_str());
        EXPECT_STREQ(r2.c_str(), o2.c_str());
    }
}

TEST(DiffUtilAlign, RealignUsesTheRowsDiagonals) {
    DiffUtil u;
    stringbuffer r1("AC-GT"), r2("ACAGT"), o1, o2, b1("ACGT"), b2("ACAGT"), w1, w2;
    int n = u.realign(r1, r2, o1, o2);
    int m = u.align2(b1, b2, w1, w2, true, -6, 7);
    EXPECT_EQ(n, m);
    EXPECT_STREQ(o1.c_str(), w1.c_str());
    EXPECT_STREQ(o2.c_str(), w2.c_str());
    EXPECT_EQ(bases(o1.c_str()), "ACGT");
    EXPECT_EQ(bases(o2.c_str()), "ACAGT");
}

TEST(DiffUtilAlign, MatrixGrowsInStepsOfAHundred) {
    DiffUtil u;
    u.expand(0, 0);
    EXPECT_EQ(u.rowCount, 100);
    EXPECT_EQ(u.colCount, 100);
    u.expand(100, 250);
    EXPECT_EQ(u.rowCount, 200);
    EXPECT_EQ(u.colCount, 300);
    u.expand(5, 5);
    EXPECT_EQ(u.rowCount, 200);
}

// ---------------------------------------------------------------------------------------------
// Self-alignment

TEST(DiffUtilSelfAlign, FindsTheRepeatOfTheSequenceStart) {
    std::mt19937 rng(9);
    std::string b = randomBases(rng, 60), x = randomBases(rng, 20);
    stringbuffer seq((b + x + b).c_str());
    DiffUtil u;
    DiffAlignBuffer pool;
    std::vector<DiffAlign*> out;
    ASSERT_EQ(u.selfAlign(seq, pool, out), 1);
    DiffAlign& a = *out[0];
    EXPECT_EQ(a.queryStart, 1);
    EXPECT_EQ(a.queryEnd, 60);
    EXPECT_EQ(a.subjStart, 81);
    EXPECT_EQ(a.subjEnd, 140);
    EXPECT_EQ(a.ident, 60);
    EXPECT_EQ(rowsOf(a, true), b);
    EXPECT_EQ(rowsOf(a, false), b);
}

TEST(DiffUtilSelfAlign, FindsTheRepeatOfTheSequenceEnd) {
    std::mt19937 rng(10);
    std::string y = randomBases(rng, 10), b = randomBases(rng, 50), x = randomBases(rng, 20);
    stringbuffer seq((y + b + x + b).c_str());
    DiffUtil u;
    DiffAlignBuffer pool;
    std::vector<DiffAlign*> out;
    ASSERT_EQ(u.selfAlign(seq, pool, out), 1);
    EXPECT_EQ(out[0]->queryStart, 11);
    EXPECT_EQ(out[0]->queryEnd, 60);
    EXPECT_EQ(out[0]->subjStart, 81);
    EXPECT_EQ(out[0]->subjEnd, 130);
    EXPECT_EQ(rowsOf(*out[0], true), b);
}

TEST(DiffUtilSelfAlign, NoRepeatNoRecord) {
    std::mt19937 rng(11);
    DiffUtil u;
    DiffAlignBuffer pool;
    std::vector<DiffAlign*> out{nullptr};
    stringbuffer shortSeq(randomBases(rng, 30).c_str());
    EXPECT_EQ(u.selfAlign(shortSeq, pool, out), 1);
    // A copy starting at position 9 and another not at the end: new paths start only in the
    // first seven characters of either pass.
    std::string b = randomBases(rng, 60);
    stringbuffer inner((randomBases(rng, 8) + b + randomBases(rng, 20) + b + randomBases(rng, 10)).c_str());
    EXPECT_EQ(u.selfAlign(inner, pool, out), 1);
}

TEST(DiffUtilSelfAlign, CandidateNeedsFewerThanATenthDifferences) {
    // 50-column paths: 4 substitutions make a candidate, 5 do not.
    std::mt19937 rng(12);
    std::string b = randomBases(rng, 50), x = randomBases(rng, 30);
    for (int subs : {4, 5}) {
        SCOPED_TRACE(subs);
        std::string c = b;
        for (int k = 0; k < subs; k++) {
            size_t p = 8 + (size_t)k * 9;
            c[p] = c[p] == 'A' ? 'C' : 'A';
        }
        stringbuffer seq((b + x + c).c_str());
        DiffUtil u;
        DiffAlignBuffer pool;
        std::vector<DiffAlign*> out;
        u.selfAlign(seq, pool, out);
        bool full = false;
        for (DiffAlign* a : out)
            if (a->queryStart == 1 && a->queryEnd == 50 && a->subjEnd == 130) full = true;
        EXPECT_EQ(full, subs == 4);
    }
}

// ---------------------------------------------------------------------------------------------
// Randomized: 400-base pairs with known substitutions and homopolymer indels. A reported
// difference count is never below the true edit distance of the aligned ranges, and equals the
// number of edits when they are isolated (30 or more bases apart).

int countDiffColumns(const std::string& r1, const std::string& r2) {
    int n = 0;
    for (size_t c = 0; c < r1.size(); c++) n += r1[c] != r2[c];
    return n;
}

TEST(DiffUtilRandom, KnownEditsGiveTheEditDistance) {
    std::mt19937 rng(7);
    DiffUtil u;
    int indels = 0;
    for (int trial = 0; trial < 200; trial++) {
        SCOPED_TRACE(trial);
        const bool isolated = trial % 2 == 0;
        const std::string ref = randomBases(rng, 400);
        const Edited e = isolated ? applyEdits(rng, ref, 30, 370, 30, 10)
                                  : applyEdits(rng, ref, 1, 399, 1, 30);
        const std::string& q = e.seq;
        const int qn = (int)q.size(), rn = (int)ref.size();
        indels += e.indels;
        const int whole = levenshtein(q, ref);
        if (isolated) {
            ASSERT_EQ(whole, e.edits);
        }
        // Edit distance of the ranges from..to of both sequences (either order).
        auto truth = [&](int qa, int qb, int sa, int sb) {
            std::string x = range(q, std::min(qa, qb), std::max(qa, qb));
            std::string y = range(ref, std::min(sa, sb), std::max(sa, sb));
            return x == q && y == ref ? whole : levenshtein(x, y);
        };

        // diff: forward from the first bases, backward (complemented) from the last ones.
        stringbuffer qb(q.c_str()), rb(ref.c_str());
        for (int dir : {0, 1}) {
            SCOPED_TRACE(dir ? "diff backward" : "diff forward");
            DiffAlign d;
            DiffUtil::diff(qb, dir ? qn : 1, dir, rb, dir ? rn : 1, dir, 29, true, true, d, false);
            expectRowsMatch(d, q, ref);
            EXPECT_GE(d.diff, truth(d.queryStart, d.queryEnd, d.subjStart, d.subjEnd));
            if (isolated) {
                EXPECT_EQ(d.queryEnd, dir ? 1 : qn);
                EXPECT_EQ(d.subjEnd, dir ? 1 : rn);
                EXPECT_EQ(d.diff, e.edits);
            }
        }

        // findAlignDiff in both modes: forward from the first bases, and both ways from an
        // unedited middle base.
        int seed = 200;
        while (e.qpos[(size_t)seed] < 0) seed++;
        for (bool preferEnds : {true, false})
            for (bool both : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "findAlignDiff preferEnds " << preferEnds << " both " << both);
                const int qs = both ? e.qpos[(size_t)seed] + 1 : 1, ss = both ? seed + 1 : 1;
                DiffAlign a;
                bool ok = DiffUtil::findAlignDiff(q.c_str(), qn, qs, 0, ref.c_str(), rn, ss, 0, 40,
                                                  preferEnds, both, &a, 0, 0, 0, 29);
                if (isolated) {
                    ASSERT_TRUE(ok);
                }
                if (!ok) continue;
                expectRowsMatch(a, q, ref);
                EXPECT_GE(a.origdiff, truth(a.queryStart, a.queryEnd, a.subjStart, a.subjEnd));
                if (isolated) {
                    EXPECT_EQ(a.queryStart, 1);
                    EXPECT_EQ(a.subjStart, 1);
                    EXPECT_EQ(a.queryEnd, qn);
                    EXPECT_EQ(a.subjEnd, rn);
                    EXPECT_EQ(a.origdiff, e.edits);
                }
            }

        // Global alignment: rows spell both sequences whole.
        stringbuffer o1, o2;
        u.align(qb, rb, o1, o2, false, false, true);
        EXPECT_EQ(bases(o1.c_str()), q);
        EXPECT_EQ(bases(o2.c_str()), ref);
        const int globalDiffs = countDiffColumns(o1.c_str(), o2.c_str());
        EXPECT_GE(globalDiffs, whole);
        if (isolated) {
            EXPECT_EQ(globalDiffs, e.edits);
        }
    }
    EXPECT_GT(indels, 0);
}

}  // namespace
