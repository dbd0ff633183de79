#include "align/DiffUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "align/DiffAlign.h"
#include "reads/SeqUtil.h"

namespace {

std::string randomBases(std::mt19937& rng, int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += "ACGT"[rng() % 4];
    return s;
}

std::string bases(const std::string& row) {
    std::string out;
    for (char c : row)
        if (c != '-') out += c;
    return out;
}

/// seq[lo..hi] (1-based, inclusive), reverse-complemented when read backward.
std::string span(const std::string& seq, int lo, int hi, bool backward) {
    if (lo < 1 || hi > (int)seq.size() || lo > hi + 1) return "<out of range>";
    std::string s = seq.substr((size_t)lo - 1, (size_t)(hi - lo + 1));
    return backward ? SeqUtil::reverseComplement(s) : s;
}

int editDistance(const std::string& a, const std::string& b) {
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

/// The string storage of the older kernels: both forms valid, rows of equal length, the
/// indel form without mismatch columns, and the counts of the substitution form (`del` =
/// query-side gaps, `diff` counting a substitution twice).
void expectOldStorage(const DiffAlign& a) {
    EXPECT_TRUE(a.oldStorageFlag);
    EXPECT_FALSE(a.newStorageFlag);
    ASSERT_EQ(a.origQalign.size(), a.origSalign.size());
    ASSERT_EQ(a.qalign.size(), a.salign.size());
    int ident = 0, qGaps = 0, sGaps = 0, subs = 0;
    for (size_t c = 0; c < a.origQalign.size(); c++) {
        char q = a.origQalign[c], s = a.origSalign[c];
        if (q == s)
            ident++;
        else if (q == '-')
            qGaps++;
        else if (s == '-')
            sGaps++;
        else
            subs++;
    }
    EXPECT_EQ(a.ident, ident);
    EXPECT_EQ(a.del, qGaps);
    EXPECT_EQ(a.sub, subs);
    EXPECT_EQ(a.diff, qGaps + sGaps + 2 * subs);
    EXPECT_EQ(a.origdiff, qGaps + sGaps + subs);
    EXPECT_EQ(a.qalign.size(), a.origQalign.size() + (size_t)subs);
    for (size_t c = 0; c < a.qalign.size(); c++)
        EXPECT_TRUE(a.qalign[c] == a.salign[c] || a.qalign[c] == '-' || a.salign[c] == '-')
            << "column " << c;
    EXPECT_EQ(bases(a.qalign), bases(a.origQalign));
    EXPECT_EQ(bases(a.salign), bases(a.origSalign));
}

const char kSubj[] = "GATTACACCGTAGGCTAACTGCATGGACCTAGTCAGGTACCATGACTTGCA";  // 51 bases

/// kSubj with a T added after base 10 and base 41 of the result changed to A.
std::string knownQuery() {
    std::string q = kSubj;
    q.insert(10, "T");
    q[41] = 'A';
    return q;
}

// ---------------------------------------------------------------------------------------------
// findAlignDiffOld

TEST(DiffUtilFindAlignDiffOld, IdenticalSequencesFromAMiddleSeed) {
    std::mt19937 rng(21);
    const std::string s = randomBases(rng, 100);
    DiffAlign a;
    a.ins = 42;
    ASSERT_TRUE(DiffUtil::findAlignDiffOld(s.c_str(), 100, 50, s.c_str(), 100, 50, 40, true, &a, 0,
                                           0, 0));
    EXPECT_EQ(a.queryStart, 1);
    EXPECT_EQ(a.queryEnd, 100);
    EXPECT_EQ(a.subjStart, 1);
    EXPECT_EQ(a.subjEnd, 100);
    EXPECT_EQ(a.origQalign, s);  // the seed column once
    EXPECT_EQ(a.origSalign, s);
    EXPECT_EQ(a.qalign, s);
    EXPECT_EQ(a.ident, 100);
    EXPECT_EQ(a.diff, 0);
    EXPECT_EQ(a.origdiff, 0);
    EXPECT_EQ(a.ins, 42);  // not written
    expectOldStorage(a);

    // A record in compact storage is switched to string storage.
    DiffAlign b;
    ASSERT_TRUE(DiffUtil::findAlignDiff(s.c_str(), 100, 1, 0, s.c_str(), 100, 1, 0, 40, true,
                                        false, &b, 0, 0, 0, 29));
    ASSERT_TRUE(b.newStorageFlag);
    ASSERT_TRUE(DiffUtil::findAlignDiffOld(s.c_str(), 100, 30, s.c_str(), 100, 30, 40, false, &b,
                                           0, 0, 0));
    EXPECT_EQ(b.origQalign, s);
    expectOldStorage(b);
}

TEST(DiffUtilFindAlignDiffOld, KnownSubstitutionAndInsertion) {
    const std::string q = knownQuery(), s = kSubj;
    DiffAlign a;
    ASSERT_TRUE(DiffUtil::findAlignDiffOld(q.c_str(), (int)q.size(), 26, s.c_str(), (int)s.size(),
                                           25, 20, true, &a, 0, 0, 0));
    EXPECT_EQ(a.queryStart, 1);
    EXPECT_EQ(a.queryEnd, 52);
    EXPECT_EQ(a.subjStart, 1);
    EXPECT_EQ(a.subjEnd, 51);
    EXPECT_EQ(a.origQalign, "GATTACACCGTTAGGCTAACTGCATGGACCTAGTCAGGTACAATGACTTGCA");
    EXPECT_EQ(a.origSalign, "GATTACACCG-TAGGCTAACTGCATGGACCTAGTCAGGTACCATGACTTGCA");
    // The mismatch A/C: the previous query base is C, the next subject base A: query first.
    EXPECT_EQ(a.qalign, "GATTACACCGTTAGGCTAACTGCATGGACCTAGTCAGGTAC-AATGACTTGCA");
    EXPECT_EQ(a.salign, "GATTACACCG-TAGGCTAACTGCATGGACCTAGTCAGGTACC-ATGACTTGCA");
    EXPECT_EQ(a.ident, 50);
    EXPECT_EQ(a.sub, 1);
    EXPECT_EQ(a.del, 0);  // the only gap is on the subject side
    EXPECT_EQ(a.diff, 3);
    EXPECT_EQ(a.origdiff, 2);
    expectOldStorage(a);
}

TEST(DiffUtilFindAlignDiffOld, AtMostFourteenDifferencesPerDirection) {
    // A substitution every 6 bases around a seed at 200; free differences keep both
    // extensions going until their cap.
    std::string q(400, 'A'), s(400, 'A');
    for (int i = 5; i < 400; i += 6) s[(size_t)i] = 'C';
    DiffAlign a;
    ASSERT_TRUE(DiffUtil::findAlignDiffOld(q.c_str(), 400, 200, s.c_str(), 400, 200, 40, true, &a,
                                           1, 0, 0));
    EXPECT_EQ(a.origdiff, 28);
    EXPECT_GT(a.queryStart, 100);
    EXPECT_LT(a.queryEnd, 300);
    EXPECT_EQ(bases(a.origQalign), span(q, a.queryStart, a.queryEnd, false));
    EXPECT_EQ(bases(a.origSalign), span(s, a.subjStart, a.subjEnd, false));
    expectOldStorage(a);
}

TEST(DiffUtilFindAlignDiffOld, MinimumLengthAndDensityRejections) {
    std::mt19937 rng(22);
    const std::string s = randomBases(rng, 60);
    DiffAlign a;
    a.queryStart = 77;
    // Reaches of 31 forward and 30 backward (the seed in both): enough for 61, not for 62.
    EXPECT_FALSE(DiffUtil::findAlignDiffOld(s.c_str(), 60, 30, s.c_str(), 60, 30, 62, true, &a, 0,
                                            0, 0));
    EXPECT_EQ(a.queryStart, 77);
    EXPECT_FALSE(a.oldStorageFlag);
    EXPECT_FALSE(a.newStorageFlag);
    ASSERT_TRUE(DiffUtil::findAlignDiffOld(s.c_str(), 60, 30, s.c_str(), 60, 30, 61, true, &a, 0,
                                           0, 0));
    EXPECT_EQ(a.queryEnd, 60);

    // Local mode: 7 substitutions on 60 aligned bases fail 10 x differences; 4 pass.
    auto mutate = [&](std::string t, std::vector<int> at) {
        for (int p : at) t[(size_t)p - 1] = t[(size_t)p - 1] == 'A' ? 'C' : 'A';
        return t;
    };
    const std::string q = s.substr(0, 59);
    const std::string dense = mutate(q, {25, 19, 13, 7, 35, 42, 49});
    const std::string sparse = mutate(q, {25, 13, 35, 49});
    DiffAlign b;
    EXPECT_FALSE(DiffUtil::findAlignDiffOld(q.c_str(), 59, 30, dense.c_str(), 59, 30, 40, false,
                                            &b, 0, 0, 0));
    ASSERT_TRUE(DiffUtil::findAlignDiffOld(q.c_str(), 59, 30, sparse.c_str(), 59, 30, 40, false,
                                           &b, 0, 0, 0));
    EXPECT_EQ(b.sub, 4);
    expectOldStorage(b);
}

TEST(DiffUtilFindAlignDiffOld, IdentityTrimmingCutsTheNoisyTail) {
    std::mt19937 rng(23);
    const std::string core = randomBases(rng, 80);
    const std::string q = core + std::string(20, 'A'), s = core + std::string(20, 'C');
    DiffAlign a;
    ASSERT_TRUE(DiffUtil::findAlignDiffOld(q.c_str(), 100, 40, s.c_str(), 100, 40, 40, false, &a,
                                           1, 0, 90.0f));
    EXPECT_EQ(a.queryStart, 1);
    EXPECT_EQ(a.queryEnd, 80);
    EXPECT_EQ(a.subjEnd, 80);
    EXPECT_EQ(a.origQalign, core);
    expectOldStorage(a);
}

TEST(DiffUtilFindAlignDiffOld, RowsLongerThanTenThousandColumns) {
    std::mt19937 rng(24);
    const std::string s = randomBases(rng, 15000);
    std::string t = s;
    t[9000] = t[9000] == 'A' ? 'C' : 'A';
    DiffAlign a;
    ASSERT_TRUE(DiffUtil::findAlignDiffOld(s.c_str(), 15000, 7000, t.c_str(), 15000, 7000, 40,
                                           true, &a, 0, 0, 0));
    EXPECT_EQ(a.queryStart, 1);
    EXPECT_EQ(a.queryEnd, 15000);
    EXPECT_EQ(a.origQalign, s);
    EXPECT_EQ(a.origSalign, t);
    EXPECT_EQ(a.sub, 1);
}

TEST(DiffUtilFindAlignDiffOldDeathTest, SeedAndRowChecks) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::mt19937 rng(25);
    const std::string s = randomBases(rng, 100);
    std::string t = s;
    t[49] = t[49] == 'A' ? 'C' : 'A';
    DiffAlign a;
    EXPECT_EXIT(DiffUtil::findAlignDiffOld(s.c_str(), 100, 50, t.c_str(), 100, 50, 40, true, &a, 0,
                                           0, 0),
                ::testing::ExitedWithCode(255),
                "Assertion:  querystr\\[queryPos-1\\] == subjstr\\[subjPos-1\\]");
    // A seed outside the sequence has no base to agree.
    EXPECT_EXIT(DiffUtil::findAlignDiffOld(s.c_str(), 100, 101, s.c_str(), 100, 50, 40, true, &a,
                                           0, 0, 0),
                ::testing::ExitedWithCode(255), "Assertion:  querystr\\[queryPos-1\\]");

    // A character that is neither a letter nor a gap in either half of the rows.
    struct RowCase {
        size_t at;
        const char* text;
    };
    const RowCase cases[] = {{30, "Assertion:  \\(isalpha\\(rqalign\\[i\\]\\)"},
                             {70, "Assertion:  \\(isalpha\\(fqalign\\[i\\]\\)"}};
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.at);
        std::string u = s;
        u[c.at] = '1';
        EXPECT_EXIT(DiffUtil::findAlignDiffOld(u.c_str(), 100, 50, u.c_str(), 100, 50, 40, true,
                                               &a, 0, 0, 0),
                    ::testing::ExitedWithCode(255), c.text);
    }
}

// ---------------------------------------------------------------------------------------------
// findDiffRegion

TEST(DiffUtilFindDiffRegion, CoordinatesAndRows) {
    const std::string q = knownQuery(), s = kSubj;
    stringbuffer Q(q.c_str()), S(s.c_str());

    // Counts only: the anchor column was counted by both runs.
    DiffAlign a;
    ASSERT_TRUE(DiffUtil::findDiffRegion(Q, 26, 0, S, 25, 0, 20, 5, false, true, a));
    EXPECT_EQ(a.queryStart, 1);
    EXPECT_EQ(a.queryEnd, 52);
    EXPECT_EQ(a.subjStart, 1);
    EXPECT_EQ(a.subjEnd, 51);
    EXPECT_EQ(a.diff, 2);
    EXPECT_EQ(a.ident, 50);
    EXPECT_FALSE(a.oldStorageFlag || a.newStorageFlag);

    // With rows: the indel form of both runs, joined through the anchor.
    DiffAlign b;
    b.ins = 42;
    ASSERT_TRUE(DiffUtil::findDiffRegion(Q, 26, 0, S, 25, 0, 20, 5, true, true, b));
    EXPECT_EQ(b.queryStart, 1);
    EXPECT_EQ(b.queryEnd, 52);
    EXPECT_EQ(b.subjStart, 1);
    EXPECT_EQ(b.subjEnd, 51);
    EXPECT_EQ(b.origQalign, "GATTACACCGTTAGGCTAACTGCATGGACCTAGTCAGGTAC-AATGACTTGCA");
    EXPECT_EQ(b.origSalign, "GATTACACCG-TAGGCTAACTGCATGGACCTAGTCAGGTACC-ATGACTTGCA");
    EXPECT_EQ(b.qalign, b.origQalign);
    EXPECT_EQ(b.ident, 50);
    EXPECT_EQ(b.del, 1);
    EXPECT_EQ(b.sub, 0);
    EXPECT_EQ(b.diff, 3);
    EXPECT_EQ(b.origdiff, 3);
    EXPECT_EQ(b.ins, 42);
    expectOldStorage(b);
}

TEST(DiffUtilFindDiffRegion, EndColumnsThatDoNotMatchAreTrimmed) {
    std::mt19937 rng(26);
    const std::string core = randomBases(rng, 40);
    // The last query base mismatches: the forward run ends on a substitution.
    const std::string q = core + "G", s = core + "C";
    stringbuffer Q(q.c_str()), S(s.c_str());
    DiffAlign a;
    ASSERT_TRUE(DiffUtil::findDiffRegion(Q, 20, 0, S, 20, 0, 20, 3, true, true, a));
    EXPECT_EQ(a.queryStart, 1);
    EXPECT_EQ(a.queryEnd, 40);
    EXPECT_EQ(a.subjEnd, 40);
    EXPECT_EQ(a.origQalign, core);
    EXPECT_EQ(a.origSalign, core);

    // The same query read backward against its reverse complement: its rows begin at the
    // mismatching base, so the end coordinate moves in.
    std::string t = SeqUtil::reverseComplement(q);
    t[0] = 'A';  // against the complement C of the query's last base
    stringbuffer T(t.c_str());
    DiffAlign b;
    ASSERT_TRUE(DiffUtil::findDiffRegion(Q, 20, 1, T, 22, 0, 20, 3, true, true, b));
    EXPECT_EQ(b.queryStart, 1);
    EXPECT_EQ(b.queryEnd, 40);
    EXPECT_EQ(b.subjStart, 2);
    EXPECT_EQ(b.subjEnd, 41);
    EXPECT_EQ(b.origQalign, SeqUtil::reverseComplement(core));
    EXPECT_EQ(b.origSalign, t.substr(1));
    expectOldStorage(b);
}

TEST(DiffUtilFindDiffRegion, MinimumLengthRejection) {
    std::mt19937 rng(27);
    const std::string s = randomBases(rng, 30);
    stringbuffer S(s.c_str());
    DiffAlign a;
    a.queryStart = 77;
    // Anchor 10 of 30: 21 columns forward and 10 backward, 31 together.
    EXPECT_FALSE(DiffUtil::findDiffRegion(S, 10, 0, S, 10, 0, 31, 3, true, true, a));
    EXPECT_EQ(a.queryStart, 77);
    EXPECT_FALSE(a.oldStorageFlag || a.newStorageFlag);
    EXPECT_FALSE(DiffUtil::findDiffRegion(S, 0, 0, S, 10, 0, 0, 3, true, true, a));
    EXPECT_FALSE(DiffUtil::findDiffRegion(S, 10, 0, S, 31, 0, 0, 3, true, true, a));
    EXPECT_EQ(a.queryStart, 77);
    ASSERT_TRUE(DiffUtil::findDiffRegion(S, 10, 0, S, 10, 0, 30, 3, true, true, a));
    EXPECT_EQ(a.queryStart, 1);
    EXPECT_EQ(a.queryEnd, 30);
    EXPECT_EQ(a.origQalign, s);
    EXPECT_EQ(a.ident, 30);
}

TEST(DiffUtilFindDiffRegion, DifferentAnchorBasesAppearOnce) {
    std::mt19937 rng(28);
    const std::string s = randomBases(rng, 50);
    std::string q = s;
    q[24] = s[24] == 'A' ? 'C' : 'A';
    stringbuffer Q(q.c_str()), S(s.c_str());
    DiffAlign a;
    ASSERT_TRUE(DiffUtil::findDiffRegion(Q, 25, 0, S, 25, 0, 20, 3, false, true, a));
    EXPECT_EQ(a.diff, 1);  // one substitution, counted by both runs
    EXPECT_EQ(a.ident, 49);
    ASSERT_TRUE(DiffUtil::findDiffRegion(Q, 25, 0, S, 25, 0, 20, 3, true, true, a));
    EXPECT_EQ(a.queryStart, 1);
    EXPECT_EQ(a.queryEnd, 50);
    EXPECT_EQ(a.subjEnd, 50);
    EXPECT_EQ(bases(a.origQalign), q);
    EXPECT_EQ(bases(a.origSalign), s);
    EXPECT_EQ(a.ident, 49);
    EXPECT_EQ(a.diff, 2);
    expectOldStorage(a);
}

// Randomized: pairs with substitutions and homopolymer indels, every direction pair. The rows
// spell exactly the coordinate ranges, begin and end on matches (findDiffRegion), and never
// report fewer differences than the edit distance of what they align.
TEST(DiffUtilOlderKernels, RandomPairsWithKnownEdits) {
    std::mt19937 rng(29);
    for (int trial = 0; trial < 120; trial++) {
        SCOPED_TRACE(trial);
        const std::string ref = randomBases(rng, 200);
        std::string q;
        int qa = 0;  // where ref's base 101, never edited, lands in q
        for (size_t i = 0; i < ref.size(); i++) {
            const int r = (int)(rng() % 60);
            if (i == 100) qa = (int)q.size() + 1;
            if (i == 100 || r > 2)
                q += ref[i];
            else if (r == 0)
                q += ref[i] == 'A' ? 'G' : 'A';
            else if (r == 1)
                q += std::string(2, ref[i]);
        }

        DiffAlign o;
        ASSERT_TRUE(DiffUtil::findAlignDiffOld(q.c_str(), (int)q.size(), qa, ref.c_str(), 200, 101,
                                               40, true, &o, 0, 0, 0));
        EXPECT_EQ(bases(o.origQalign), span(q, o.queryStart, o.queryEnd, false));
        EXPECT_EQ(bases(o.origSalign), span(ref, o.subjStart, o.subjEnd, false));
        EXPECT_GE(o.origdiff, editDistance(bases(o.origQalign), bases(o.origSalign)));
        expectOldStorage(o);

        // The same pair on any strands: a backward side gets the reverse complement and the
        // mirrored anchor, so the same bases are compared.
        const int qd = trial % 2, sd = (trial / 2) % 2;
        const std::string qs = qd ? SeqUtil::reverseComplement(q) : q;
        const std::string ss = sd ? SeqUtil::reverseComplement(ref) : ref;
        const int qAnchor = qd ? (int)q.size() - qa + 1 : qa, sAnchor = sd ? 100 : 101;
        stringbuffer Q(qs.c_str()), S(ss.c_str());
        DiffAlign a;
        ASSERT_TRUE(DiffUtil::findDiffRegion(Q, qAnchor, qd, S, sAnchor, sd, 40, 29, true,
                                             trial % 3 != 0, a));
        ASSERT_LE(a.queryStart, a.queryEnd);
        ASSERT_LE(a.subjStart, a.subjEnd);
        EXPECT_EQ(bases(a.origQalign), span(qs, a.queryStart, a.queryEnd, qd == 1));
        EXPECT_EQ(bases(a.origSalign), span(ss, a.subjStart, a.subjEnd, sd == 1));
        ASSERT_FALSE(a.origQalign.empty());
        EXPECT_EQ(a.origQalign.front(), a.origSalign.front());
        EXPECT_EQ(a.origQalign.back(), a.origSalign.back());
        EXPECT_GE(a.origdiff, editDistance(bases(a.origQalign), bases(a.origSalign)));
        expectOldStorage(a);
    }
}

}  // namespace
