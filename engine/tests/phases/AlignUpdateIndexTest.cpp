#include <gtest/gtest.h>

#include <functional>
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

// Rows with one-sided columns at the ends and gap records (lower case, no position) on both
// sides: the texts are the plain walk's rows shifted, the coordinates those of the first and last
// records the walk keeps.
TEST(AlignUpdateMapText, RowsAndEndsAsAPlainWalk) {
    IndexFixture f;
    uint32_t x = 11;
    auto rnd = [&x](int n) {
        x = x * 1103515245u + 12345u;
        return int((x >> 8) % unsigned(n));
    };
    for (int round = 0; round < 2000; round++) {
        std::string qRow, sRow;
        const int len = 1 + rnd(round < 1000 ? 10 : 200);
        for (int k = 0; k < len; k++) {
            auto cell = [&]() {
                const int kind = rnd(8);  // gap, gap record, base
                const char b = "ACGT"[rnd(4)];
                return kind == 0 ? '-' : kind == 1 ? char(tolower(b)) : b;
            };
            qRow += cell();
            sRow += cell();
        }
        std::string q, s;
        for (char c : qRow)
            if (c != '-') q += c;
        for (char c : sRow)
            if (c != '-') s += c;
        const auto qr = records(q), sr = records(s);
        const auto qi = index(qRow), si = index(sRow);
        // The plain walk.
        const int n = len;
        int first = 0, last = n - 1;
        while (first < n && !(qi[size_t(first)] != -1 && si[size_t(first)] != -1)) first++;
        while (last >= first && qi[size_t(last)] == -1) last--;
        int qs = INTNULL, qe = INTNULL, ss = INTNULL, se = INTNULL;
        std::string wq, ws;
        for (int k = first; k <= last && k < n; k++) {
            const int a = qi[size_t(k)], b = si[size_t(k)];
            const bool sHas = b != -1 && sr[size_t(b)].pos != -1;
            if (a == -1 && !sHas) continue;
            wq += a == -1 ? '-' : qr[size_t(a)].c;
            ws += sHas ? sr[size_t(b)].c : '-';
            if (a != -1) {
                if (qs == INTNULL) qs = qr[size_t(a)].pos;
                qe = qr[size_t(a)].pos;
            }
            if (sHas) {
                if (ss == INTNULL) ss = sr[size_t(b)].pos;
                se = sr[size_t(b)].pos;
            }
        }
        for (int reversed : {0, 1}) {
            SCOPED_TRACE(qRow + " / " + sRow + (reversed ? " reversed" : ""));
            DiffAlign a;
            a.clear();
            f.u.mapCharAlignToString(qr, qi, sr, si, reversed, a);
            std::string sq = wq, sd = ws;
            shiftByWholePasses(sq, sd, reversed);
            ASSERT_EQ(a.qalignBuf.c_str(), sq);
            ASSERT_EQ(a.salignBuf.c_str(), sd);
            ASSERT_EQ(a.queryStart, qs);
            ASSERT_EQ(a.queryEnd, qe);
            ASSERT_EQ(a.subjStart, ss);
            ASSERT_EQ(a.subjEnd, se);
        }
    }
}

namespace {

// An index alignment over the records of both sides.
struct IndexAlignment {
    std::vector<CHAR> q, s;
    std::vector<int> qi, si;
};

// Shared pieces of the whole-pass shifts below.
struct WholePassView {
    IndexAlignment& a;
    int n() const { return int(a.qi.size()); }
    bool base(int k) const {
        return (a.qi[size_t(k)] != -1 && a.q[size_t(a.qi[size_t(k)])].pos != -1) ||
               (a.si[size_t(k)] != -1 && a.s[size_t(a.si[size_t(k)])].pos != -1);
    }
    int nextBase(int k) const {
        for (k++; k < n(); k++)
            if (base(k)) return k;
        return -1;
    }
    int prevBase(int k) const {
        for (k--; k >= 0; k--)
            if (base(k)) return k;
        return -1;
    }
    const CHAR& qr(int k) const { return a.q[size_t(a.qi[size_t(k)])]; }
    const CHAR& sr(int k) const { return a.s[size_t(a.si[size_t(k)])]; }
    bool both(int k) const { return a.qi[size_t(k)] != -1 && a.si[size_t(k)] != -1; }
    void anchoredBetween(int lo, int hi, bool& q, bool& s) const {
        q = s = false;
        for (int k = lo + 1; k < hi; k++) {
            if (a.qi[size_t(k)] != -1 && qr(k).chord) q = true;
            if (a.si[size_t(k)] != -1 && sr(k).chord) s = true;
        }
    }
    static bool sameColumn(const CHAR& x, const CHAR& y) {
        return x.chord != nullptr && x.chord == y.chord && x.col == y.col;
    }
};

// Gaps moved forward in whole passes over every pair of neighbouring bases, repeated until one
// moves nothing; returns the passes made.
int shiftForwardByWholePasses(IndexAlignment& a) {
    const WholePassView v{a};
    auto& qi = a.qi;
    auto& si = a.si;
    int passes = 0;
    for (bool changed = true; changed;) {
        changed = false;
        passes++;
        for (int i = v.nextBase(-1); i != -1;) {
            const int j = v.nextBase(i);
            if (j == -1) break;
            bool qAnch, sAnch;
            v.anchoredBetween(i, j, qAnch, sAnch);
            if (qi[size_t(i)] == -1 && !qAnch && v.both(j) && si[size_t(i)] != -1 &&
                v.qr(j).c == v.sr(j).c && v.sr(j).c == v.sr(i).c) {
                if (!v.sameColumn(v.qr(j), v.sr(j))) {
                    qi[size_t(i)] = qi[size_t(j)];
                    qi[size_t(j)] = -1;
                    changed = true;
                }
            } else if (si[size_t(i)] == -1 && !sAnch && v.both(j) && qi[size_t(i)] != -1 &&
                       v.sr(j).c == v.qr(j).c && v.qr(j).c == v.qr(i).c) {
                if (!v.sameColumn(v.qr(j), v.sr(j))) {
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

// The same backward: a gap moves only along a run that a complemented chord record holds.
int shiftBackwardByWholePasses(IndexAlignment& al) {
    const WholePassView v{al};
    auto& qi = al.qi;
    auto& si = al.si;
    auto anchComp = [](const CHAR& r) { return r.chord != nullptr && r.mark; };
    int passes = 0;
    for (bool changed = true; changed;) {
        changed = false;
        passes++;
        for (int a = v.prevBase(v.n()); a != -1;) {
            const int i = v.prevBase(a);
            if (i == -1) break;
            bool qAnch, sAnch;
            v.anchoredBetween(i, a, qAnch, sAnch);
            if (qi[size_t(a)] == -1 && !qAnch && v.both(i) && si[size_t(a)] != -1 &&
                v.qr(i).c == v.sr(i).c && v.sr(i).c == v.sr(a).c &&
                (anchComp(v.qr(i)) || (anchComp(v.sr(a)) && v.sr(a).node == v.sr(i).node))) {
                if (!v.sameColumn(v.qr(i), v.sr(i))) {
                    qi[size_t(a)] = qi[size_t(i)];
                    qi[size_t(i)] = -1;
                    changed = true;
                }
            } else if (si[size_t(a)] == -1 && !sAnch && v.both(i) && qi[size_t(a)] != -1 &&
                       v.sr(i).c == v.qr(i).c && v.qr(i).c == v.qr(a).c &&
                       (anchComp(v.sr(i)) || (anchComp(v.qr(a)) && v.qr(a).node == v.qr(i).node))) {
                if (!v.sameColumn(v.qr(i), v.sr(i))) {
                    si[size_t(a)] = si[size_t(i)];
                    si[size_t(i)] = -1;
                    changed = true;
                }
            }
            a = i;
        }
    }
    return passes;
}

void keepColumns(IndexAlignment& a, size_t from, size_t to) {
    a.qi = std::vector<int>(a.qi.begin() + long(from), a.qi.begin() + long(to));
    a.si = std::vector<int>(a.si.begin() + long(from), a.si.begin() + long(to));
}

void dropQueryGapEnds(IndexAlignment& a) {
    size_t f = 0, l = a.qi.size();
    while (f < l && a.qi[f] == -1) f++;
    while (l > f && a.qi[l - 1] == -1) l--;
    keepColumns(a, f, l);
}

// Random index alignments of letter runs with gap runs on either side (at the ends too), gap
// records without a position, empty columns and records in chords, some complemented, some
// facing on one column. Both ends are a base on both sides when bothEnds is set.
IndexAlignment randomIndexAlignment(const std::function<int(int)>& rnd, int round, Chord* const chords[2],
                                    bool bothEnds) {
    IndexAlignment al;
    auto add = [&](std::vector<CHAR>& side, std::vector<int>& idx, char c, int col, bool base) {
        CHAR r{};
        r.c = c;
        r.pos = base || rnd(8) != 0 ? int(side.size()) + 1 : -1;
        const int ch = rnd(round % 2 == 0 ? 6 : 40);
        r.chord = ch < 2 ? chords[ch] : nullptr;
        r.node = 1 + rnd(2);
        r.mark = uint8_t(rnd(2));
        r.col = uint16_t(col);
        idx.push_back(int(side.size()));
        side.push_back(r);
    };
    const int len = 2 + rnd(round < 1000 ? 16 : 200);
    if (bothEnds) {
        add(al.q, al.qi, 'A', 0, true);
        add(al.s, al.si, 'A', 1, true);
    }
    while (int(al.qi.size()) < len) {
        const char b = "ACGT"[rnd(round % 3 == 0 ? 2 : 4)];
        for (int k = 1 + rnd(6); k > 0; k--) {
            const int col = int(al.qi.size()) + rnd(2);
            const int kind = rnd(12);  // gap run in q, gap run in s, empty, mismatch, match
            const int run = kind < 2 ? 1 + rnd(4) : 1;
            for (int g = 0; g < run; g++) {
                if (kind == 0 || kind == 2)
                    al.qi.push_back(-1);
                else
                    add(al.q, al.qi, kind == 3 ? "ACGT"[rnd(4)] : b, col, false);
                if (kind == 1 || kind == 2)
                    al.si.push_back(-1);
                else
                    add(al.s, al.si, b, col + (rnd(4) == 0), false);
            }
        }
    }
    if (bothEnds) {
        add(al.q, al.qi, 'C', int(al.qi.size()), true);
        add(al.s, al.si, 'G', int(al.si.size()) + 1, true);
    }
    return al;
}

struct ShiftRounds {
    IndexFixture f;
    Chord* chords[2] = {f.g.addChord("ACGT"), f.g.addChord("ACGT")};
    uint32_t x = 11;
    std::function<int(int)> rnd = [this](int n) {
        x = x * 1103515245u + 12345u;
        return int((x >> 8) % unsigned(n));
    };
};

}  // namespace

// The gap ends only path shifts as whole passes repeated until nothing moves would.
TEST(AlignUpdateTrimIndex, ForwardShiftAsWholePasses) {
    ShiftRounds r;
    auto& f = r.f;
    int multiPass = 0;
    for (int round = 0; round < 3000; round++) {
        IndexAlignment al = randomIndexAlignment(r.rnd, round, r.chords, false), want = al;
        dropQueryGapEnds(want);
        if (shiftForwardByWholePasses(want) > 2) multiPass++;
        dropQueryGapEnds(want);
        f.u.trimIndex(al.q, al.qi, al.s, al.si, false, false, true);
        ASSERT_EQ(al.qi, want.qi) << "round " << round;
        ASSERT_EQ(al.si, want.si) << "round " << round;
    }
    // The rounds hold gaps that move along a run over several passes.
    EXPECT_GT(multiPass, 100);
}

// The full path (no end columns to drop: both are bases on both sides) shifts forward then
// backward as whole passes would, then cuts the ends outside the query.
TEST(AlignUpdateTrimIndex, BackwardShiftAsWholePasses) {
    ShiftRounds r;
    auto& f = r.f;
    int multiPass = 0;
    for (int round = 0; round < 3000; round++) {
        IndexAlignment al = randomIndexAlignment(r.rnd, round, r.chords, true), want = al;
        shiftForwardByWholePasses(want);
        if (shiftBackwardByWholePasses(want) > 2) multiPass++;
        const size_t n = want.qi.size();
        size_t first = 0, l = n - 1;
        while (first < n && want.qi[first] == -1) first++;
        while (l > first && want.qi[l] == -1) l--;
        for (size_t k = l; k > first; k--)
            if (want.si[k] != -1) {
                l = k;
                break;
            }
        keepColumns(want, first, first == n ? n : l + 1);
        f.u.trimIndex(al.q, al.qi, al.s, al.si, false, round % 2 == 0, false);
        ASSERT_EQ(al.qi, want.qi) << "round " << round;
        ASSERT_EQ(al.si, want.si) << "round " << round;
    }
    EXPECT_GT(multiPass, 100);
}
