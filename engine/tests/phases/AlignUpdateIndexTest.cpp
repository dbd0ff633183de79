#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "align/DiffAlign.h"
#include "chords/Chord.h"
#include "phases/AlignUpdate.h"
#include "util/IntNull.h"

namespace {

// Records of one side from a text: upper case = a base (positions from 1), lower case = a
// gap record (no position); anchored records sit in `chord` at consecutive columns.
std::vector<CHAR> records(const std::string& text, Chord* chord = nullptr, bool comp = false, int node = 1) {
    std::vector<CHAR> out;
    int pos = 1;
    for (size_t k = 0; k < text.size(); k++) {
        CHAR r{};
        const char c = text[k];
        r.chord = chord;
        r.node = chord ? node : INTNULL;
        r.c = char(toupper((unsigned char)c));
        r.base = isupper((unsigned char)c) ? r.c : '-';
        r.col = uint16_t(k);
        r.mark = comp ? 1 : 0;
        r.pos = isupper((unsigned char)c) ? pos++ : -1;
        out.push_back(r);
    }
    return out;
}

// Index vectors from an alignment picture: '-' is a gap, any other letter takes the next record.
std::vector<int> index(const std::string& row) {
    std::vector<int> out;
    int k = 0;
    for (char c : row) out.push_back(c == '-' ? -1 : k++);
    return out;
}

struct IndexFixture {
    ChordGraphSetup g{true};
    AlignUpdate u{g.matrix, nullptr};
};

}  // namespace

TEST(AlignUpdateTrimIndex, ForwardShiftMovesQueryGapAfterRun) {
    IndexFixture f;
    const auto q = records("CAG"), s = records("CAAG");
    auto qi = index("C-AG"), si = index("CAAG");
    f.u.trimIndex(q, qi, s, si, false, false, false);
    EXPECT_EQ(qi, std::vector<int>({0, 1, -1, 2}));
    EXPECT_EQ(si, std::vector<int>({0, 1, 2, 3}));
}

TEST(AlignUpdateTrimIndex, BackwardShiftInComplementedRun) {
    // The subject's run lies complemented in a chord: the gap ends before the run.
    IndexFixture f;
    Chord* c = f.g.addChord("CAAG");
    const auto q = records("CAG"), s = records("CAAG", c, true);
    auto qi = index("CA-G"), si = index("CAAG");
    f.u.trimIndex(q, qi, s, si, false, false, false);
    EXPECT_EQ(qi, std::vector<int>({0, -1, 1, 2}));
}

TEST(AlignUpdateTrimIndex, EndsAndWindows) {
    IndexFixture f;
    // 31 columns: no poor end is cut even with six leading mismatches.
    {
        const std::string a = "TTTTTT" + std::string(25, 'A'), b = "GGGGGG" + std::string(25, 'A');
        const auto q = records(a), s = records(b);
        auto qi = index(a), si = index(b);
        f.u.trimIndex(q, qi, s, si, true, true, false);
        EXPECT_EQ(qi.size(), 31u);
    }
    // 40 columns: 6 mismatches in the first 13 move the start past them.
    {
        const std::string a = "TTTTTT" + std::string(34, 'A'), b = "GGGGGG" + std::string(34, 'A');
        const auto q = records(a), s = records(b);
        auto qi = index(a), si = index(b);
        f.u.trimIndex(q, qi, s, si, true, true, false);
        EXPECT_EQ(qi.size(), 34u);
        EXPECT_EQ(qi.front(), 6);
    }
    // A lone match before six mismatches goes with them.
    {
        const std::string a = "CTTTTTT" + std::string(33, 'A'), b = "CGGGGGG" + std::string(33, 'A');
        const auto q = records(a), s = records(b);
        auto qi = index(a), si = index(b);
        f.u.trimIndex(q, qi, s, si, true, true, false);
        EXPECT_EQ(qi.size(), 33u);
        EXPECT_EQ(qi.front(), 7);
    }
}

TEST(AlignUpdateTrimIndex, QueryGapEndsOnly) {
    IndexFixture f;
    const auto q = records("ACGTA"), s = records("GGACGTAC");
    auto qi = index("--ACGTA-"), si = index("GGACGTAC");
    f.u.trimIndex(q, qi, s, si, false, false, true);
    EXPECT_EQ(qi, std::vector<int>({0, 1, 2, 3, 4}));
    EXPECT_EQ(si, std::vector<int>({2, 3, 4, 5, 6}));
    // A subject gap at either end stays.
    const auto q2 = records("TACGTAT"), s2 = records("ACGTA");
    auto qi2 = index("TACGTAT"), si2 = index("-ACGTA-");
    f.u.trimIndex(q2, qi2, s2, si2, false, false, true);
    EXPECT_EQ(qi2.size(), 7u);
    EXPECT_EQ(si2.front(), -1);
    EXPECT_EQ(si2.back(), -1);
}

TEST(AlignUpdateTrimIndex, WithoutQueryGapEndsOnlyBasesAfterLastSubjectColumnAreCut) {
    IndexFixture f;
    const auto q = records("ACGTAT"), s = records("ACGT");
    auto qi = index("ACGTAT"), si = index("ACGT--");
    f.u.trimIndex(q, qi, s, si, false, false, false);
    EXPECT_EQ(qi, std::vector<int>({0, 1, 2, 3}));
    EXPECT_EQ(si, std::vector<int>({0, 1, 2, 3}));
}

TEST(AlignUpdateTrimIndex, EmptyVectors) {
    IndexFixture f;
    std::vector<CHAR> q, s;
    std::vector<int> qi, si;
    f.u.trimIndex(q, qi, s, si, true, true, false);
    EXPECT_TRUE(qi.empty());
}

TEST(AlignUpdateMapText, EmptyInput) {
    IndexFixture f;
    std::vector<CHAR> q, s;
    std::vector<int> qi, si;
    DiffAlign a;
    a.clear();
    EXPECT_EQ(f.u.mapCharAlignToString(q, qi, s, si, 0, a), 0);
    EXPECT_EQ(a.queryStart, INTNULL);
    EXPECT_EQ(a.subjEnd, INTNULL);
    EXPECT_STREQ(a.origQalignBuf.c_str(), "");
    EXPECT_EQ(a.ident + a.diff, 0);
}

TEST(AlignUpdateMapText, GapsCollapseAndScore) {
    IndexFixture f;
    struct Case {
        const char* what;
        const char* q;
        const char* s;
        const char* qRow;
        const char* sRow;
        const char* wantQ;  ///< indel form after shifting
        const char* wantOrigQ;
        const char* wantOrigS;
        int ident, diff, origdiff;
    };
    const Case cases[] = {
        {"gap before a run moves after it", "CAG", "CAAG", "C-AG", "CAAG", "CA-G", "CA-G", "CAAG", 3, 1, 1},
        {"two gaps of neighbouring runs become a mismatch", "AC", "AG", "A-C", "AG-", "A-C", "AC", "AG", 1, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto q = records(c.q), s = records(c.s);
        DiffAlign a;
        a.clear();
        const int score = f.u.mapCharAlignToString(q, index(c.qRow), s, index(c.sRow), 0, a);
        EXPECT_STREQ(a.qalignBuf.c_str(), c.wantQ);
        EXPECT_STREQ(a.origQalignBuf.c_str(), c.wantOrigQ);
        EXPECT_STREQ(a.origSalignBuf.c_str(), c.wantOrigS);
        EXPECT_EQ(a.ident, c.ident);
        EXPECT_EQ(a.diff, c.diff);
        EXPECT_EQ(a.origdiff, c.origdiff);
        EXPECT_EQ(score, 2 * c.ident - 3 * c.diff);
        EXPECT_EQ(a.queryStart, 1);
        EXPECT_EQ(a.subjStart, 1);
        EXPECT_EQ(a.queryEnd, int(std::string(c.q).size()));
    }
}

namespace {

// Gap shifting by whole passes until one moves nothing.
void shiftByWholePasses(std::string& q, std::string& s, int reversed) {
    const int len = int(q.size());
    for (bool changed = true; changed;) {
        changed = false;
        for (int k = 0; k + 1 < len; k++) {
            const int p = reversed == 0 ? k : len - 1 - k, o = reversed == 0 ? p + 1 : p - 1;
            if ((q[size_t(p)] == '-' && q[size_t(o)] == s[size_t(o)] && s[size_t(o)] == s[size_t(p)]) ||
                (s[size_t(p)] == '-' && s[size_t(o)] == q[size_t(o)] && q[size_t(o)] == q[size_t(p)])) {
                std::swap(q[size_t(p)], q[size_t(o)]);
                std::swap(s[size_t(p)], s[size_t(o)]);
                changed = true;
            }
        }
    }
}

}  // namespace

// Random rows with runs, gaps on both sides and mismatches, dense or as rare as in reads (long
// stretches without a gap): the shifted texts are those of whole passes repeated until nothing
// moves, in both directions.
TEST(AlignUpdateMapText, GapShiftsAsWholePasses) {
    IndexFixture f;
    uint32_t x = 5;
    auto rnd = [&x](int n) {
        x = x * 1103515245u + 12345u;
        return int((x >> 8) % unsigned(n));
    };
    for (int round = 0; round < 800; round++) {
        const int kinds = round < 400 ? 10 : 120;
        std::string qRow, sRow;
        const int len = 2 + rnd(round < 100 ? 12 : 300);
        while (int(qRow.size()) < len) {
            const char b = "ACGT"[rnd(round % 3 == 0 ? 2 : 4)];
            for (int k = 1 + rnd(5); k > 0; k--) {
                const int kind = rnd(kinds);  // gap in q, gap in s, mismatch, match
                qRow += kind == 0 ? '-' : kind == 2 ? "ACGT"[rnd(4)] : b;
                sRow += kind == 1 ? '-' : b;
            }
        }
        qRow[0] = sRow[0] = 'A';
        if (qRow.back() == '-') qRow.back() = 'C';
        std::string q, s;
        for (char c : qRow)
            if (c != '-') q += c;
        for (char c : sRow)
            if (c != '-') s += c;
        for (int reversed : {0, 1}) {
            SCOPED_TRACE(qRow + " / " + sRow + (reversed ? " reversed" : ""));
            DiffAlign a;
            a.clear();
            f.u.mapCharAlignToString(records(q), index(qRow), records(s), index(sRow), reversed, a);
            std::string wq = qRow, ws = sRow;
            shiftByWholePasses(wq, ws, reversed);
            ASSERT_EQ(a.qalignBuf.c_str(), wq);
            ASSERT_EQ(a.salignBuf.c_str(), ws);
        }
    }
}

namespace {

// Gap shifting as whole passes over every pair of neighbouring bases, repeated until one moves
// nothing; returns the passes made.
int shiftForwardByWholePasses(const std::vector<CHAR>& q, const std::vector<CHAR>& s,
                              std::vector<int>& qi, std::vector<int>& si) {
    const int n = int(qi.size());
    auto base = [&](int k) {
        return (qi[size_t(k)] != -1 && q[size_t(qi[size_t(k)])].pos != -1) ||
               (si[size_t(k)] != -1 && s[size_t(si[size_t(k)])].pos != -1);
    };
    auto nextBase = [&](int k) {
        for (k++; k < n; k++)
            if (base(k)) return k;
        return -1;
    };
    auto qr = [&](int k) -> const CHAR& { return q[size_t(qi[size_t(k)])]; };
    auto sr = [&](int k) -> const CHAR& { return s[size_t(si[size_t(k)])]; };
    auto both = [&](int k) { return qi[size_t(k)] != -1 && si[size_t(k)] != -1; };
    auto sameColumn = [](const CHAR& a, const CHAR& b) {
        return a.chord != nullptr && a.chord == b.chord && a.col == b.col;
    };
    int passes = 0;
    for (bool changed = true; changed;) {
        changed = false;
        passes++;
        for (int i = nextBase(-1); i != -1;) {
            const int j = nextBase(i);
            if (j == -1) break;
            bool qAnch = false, sAnch = false;
            for (int k = i + 1; k < j; k++) {
                if (qi[size_t(k)] != -1 && qr(k).chord) qAnch = true;
                if (si[size_t(k)] != -1 && sr(k).chord) sAnch = true;
            }
            if (qi[size_t(i)] == -1 && !qAnch && both(j) && si[size_t(i)] != -1 &&
                qr(j).c == sr(j).c && sr(j).c == sr(i).c) {
                if (!sameColumn(qr(j), sr(j))) {
                    qi[size_t(i)] = qi[size_t(j)];
                    qi[size_t(j)] = -1;
                    changed = true;
                }
            } else if (si[size_t(i)] == -1 && !sAnch && both(j) && qi[size_t(i)] != -1 &&
                       sr(j).c == qr(j).c && qr(j).c == qr(i).c) {
                if (!sameColumn(qr(j), sr(j))) {
                    si[size_t(i)] = si[size_t(j)];
                    si[size_t(j)] = -1;
                    changed = true;
                }
            }
            i = j;
        }
    }
    return passes;
}

void dropQueryGapEndsOf(std::vector<int>& qi, std::vector<int>& si) {
    size_t f = 0;
    while (f < qi.size() && qi[f] == -1) f++;
    qi.erase(qi.begin(), qi.begin() + long(f));
    si.erase(si.begin(), si.begin() + long(f));
    size_t l = qi.size();
    while (l > 0 && qi[l - 1] == -1) l--;
    qi.resize(l);
    si.resize(l);
}

}  // namespace

// Random index alignments of letter runs with gap runs on either side (at the ends too), gap
// records without a position, empty columns and records in chords (some facing on one column):
// the gap ends only path shifts as whole passes repeated until nothing moves would.
TEST(AlignUpdateTrimIndex, ForwardShiftAsWholePasses) {
    IndexFixture f;
    Chord* chords[2] = {f.g.addChord("ACGT"), f.g.addChord("ACGT")};
    uint32_t x = 11;
    auto rnd = [&x](int n) {
        x = x * 1103515245u + 12345u;
        return int((x >> 8) % unsigned(n));
    };
    int multiPass = 0;
    for (int round = 0; round < 3000; round++) {
        std::vector<CHAR> q, s;
        std::vector<int> qi, si;
        auto add = [&](std::vector<CHAR>& side, std::vector<int>& idx, char c, int col) {
            CHAR r{};
            r.c = c;
            r.pos = rnd(8) == 0 ? -1 : int(side.size()) + 1;
            const int ch = rnd(round % 2 == 0 ? 6 : 40);
            r.chord = ch < 2 ? chords[ch] : nullptr;
            r.col = uint16_t(col);
            idx.push_back(int(side.size()));
            side.push_back(r);
        };
        const int len = 2 + rnd(round < 1000 ? 16 : 200);
        while (int(qi.size()) < len) {
            const char b = "ACGT"[rnd(round % 3 == 0 ? 2 : 4)];
            for (int k = 1 + rnd(6); k > 0; k--) {
                const int col = int(qi.size()) + rnd(2);
                const int kind = rnd(12);  // gap run in q, gap run in s, empty, mismatch, match
                const int run = kind < 2 ? 1 + rnd(4) : 1;
                for (int g = 0; g < run; g++) {
                    if (kind == 0 || kind == 2) {
                        qi.push_back(-1);
                    } else {
                        add(q, qi, kind == 3 ? "ACGT"[rnd(4)] : b, col);
                    }
                    if (kind == 1 || kind == 2) {
                        si.push_back(-1);
                    } else {
                        add(s, si, b, col + (rnd(4) == 0));
                    }
                }
            }
        }
        auto wantQ = qi, wantS = si;
        dropQueryGapEndsOf(wantQ, wantS);
        if (shiftForwardByWholePasses(q, s, wantQ, wantS) > 2) multiPass++;
        dropQueryGapEndsOf(wantQ, wantS);
        f.u.trimIndex(q, qi, s, si, false, false, true);
        ASSERT_EQ(qi, wantQ) << "round " << round;
        ASSERT_EQ(si, wantS) << "round " << round;
    }
    // The rounds hold gaps that move along a run over several passes.
    EXPECT_GT(multiPass, 100);
}
