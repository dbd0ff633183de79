/*
 * Compares AlignUpdate::cutRegions and AlignUpdate::walkSide with plain versions written out here,
 * on thousands of random alignments. RandomAlignment makes the records and index lists, plainCut
 * and plainWalk give the expected values, and expectSameRegions or SideValues::operator== compares
 * them field by field. The plain versions spell out the rules for region ends, base counts and
 * column ranges, so an intended change of rule in AlignUpdate has to be made here too. Fixed seeds
 * make case t the same in each run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "chords/Chord.h"
#include "phases/AlignUpdate.h"
#include "util/IntNull.h"
#include "util/stringbuffer.h"

// The region cut and the side walk against plain walks kept here as the reference: one pass per
// column and value, base counts taken by a second walk over each region.

namespace {

typedef AlignUpdate::AlignRegion Region;

// Holds references, so the four vectors must outlive it. qr and sr give null for a gap.
struct Cols {
    const std::vector<CHAR>& q;
    const std::vector<int>& qi;
    const std::vector<CHAR>& s;
    const std::vector<int>& si;
    const CHAR* qr(int k) const { return qi[size_t(k)] == -1 ? nullptr : &q[size_t(qi[size_t(k)])]; }
    const CHAR* sr(int k) const { return si[size_t(k)] == -1 ? nullptr : &s[size_t(si[size_t(k)])]; }
};

bool inChord(const CHAR* r) { return r != nullptr && r->chord != nullptr; }
// The exact opposite of inChord, so a gap counts as outside too.
bool outside(const CHAR* r) { return r == nullptr || r->chord == nullptr; }

// Turns two included columns, in either order, into a half-open range: 7 and 3 give 3 to 8, and 4
// and 4 give 4 to 5.
void setRange(int a, int b, int& lo, int& hi) {
    lo = std::min(a, b);
    hi = std::max(a, b) + 1;
}

void plainCut(const Cols& v, std::vector<Region>& regions) {
    const int n = int(v.qi.size());
    int c = 0;
    // Each branch sets aend to c or later and the next region starts at aend + 1, so the regions
    // cover all columns without hole or overlap. Columns that k passed beyond aend are cut again.
    while (c < n) {
        Region g;
        g.apos = c;
        const CHAR* q = v.qr(c);
        const CHAR* s = v.sr(c);
        int k = c;
        auto countBases = [&](int from, int to) {
            for (int x = from; x <= to; x++) {
                const CHAR* a = v.qr(x);
                const CHAR* b = v.sr(x);
                if (a && a->pos != -1) g.queryBases++;
                if (b && b->pos != -1) g.subjBases++;
            }
        };
        // With gaps on both sides the subject side is taken: r is null, node is INTNULL and the
        // column range becomes 0 to 1.
        if (q == nullptr || s == nullptr) {
            const bool subjSide = q == nullptr;
            const CHAR* r = subjSide ? s : q;
            const int node = r ? r->node : INTNULL;
            int lastCol = r ? r->col : 0;
            while (k + 1 < n) {
                const CHAR* a = subjSide ? v.qr(k + 1) : v.sr(k + 1);
                const CHAR* b = subjSide ? v.sr(k + 1) : v.qr(k + 1);
                // The run lasts while this side stays a gap and the other keeps one node. Bases
                // outside chords carry node INTNULL, so they form a run of their own.
                if (a != nullptr || b == nullptr || b->node != node) break;
                k++;
                lastCol = b->col;
            }
            g.aend = k;
            countBases(c, k);
            const ChordNodePtr cn{uint32_t(node)};
            if (subjSide) {
                g.type = AlignUpdate::QgapS;
                g.subjCn = cn;
                g.subjComp = node != INTNULL && r ? r->mark : 0;
                g.queryBases = 0;
                setRange(r ? r->col : 0, lastCol, g.ssoffset, g.seoffset);
            } else {
                g.type = AlignUpdate::SgapQ;
                g.queryCn = cn;
                g.queryComp = node != INTNULL && r ? r->mark : 0;
                g.subjBases = 0;
                setRange(r ? r->col : 0, lastCol, g.qsoffset, g.qeoffset);
            }
        } else if (!inChord(q) && !inChord(s)) {
            g.type = AlignUpdate::QnewS;
            int lastBoth = c;
            // One-sided columns may lie inside the region but not at its end. For base/base,
            // base/gap, base/base, gap/base the region is 0..2, and column 3 starts a gap region.
            while (k + 1 < n && outside(v.qr(k + 1)) && outside(v.sr(k + 1))) {
                k++;
                if (v.qr(k) && v.sr(k)) lastBoth = k;
            }
            g.aend = lastBoth;
            countBases(c, g.aend);
        } else if (!inChord(q) || !inChord(s)) {
            // The side in a chord is the anchor: the run lasts while it shows the same node or a
            // gap and the other side stays outside chords. It ends at the last anchor record, even
            // if the other side has a gap there.
            const bool toS = !inChord(q);
            const CHAR* anchor = toS ? s : q;
            int lastRec = c, lastCol = anchor->col;
            while (k + 1 < n) {
                const CHAR* a = toS ? v.qr(k + 1) : v.sr(k + 1);
                const CHAR* b = toS ? v.sr(k + 1) : v.qr(k + 1);
                if (!outside(a) || (b != nullptr && b->node != anchor->node)) break;
                k++;
                if (b) {
                    lastRec = k;
                    lastCol = b->col;
                }
            }
            g.aend = lastRec;
            countBases(c, g.aend);
            g.type = toS ? AlignUpdate::QtoS : AlignUpdate::StoQ;
            if (toS) {
                g.subjCn = ChordNodePtr(uint32_t(s->node));
                g.subjComp = s->mark;
                setRange(s->col, lastCol, g.ssoffset, g.seoffset);
            } else {
                g.queryCn = ChordNodePtr(uint32_t(q->node));
                g.queryComp = q->mark;
                setRange(q->col, lastCol, g.qsoffset, g.qeoffset);
            }
        } else {
            const int qn = q->node, sn = s->node;
            int qLastCol = q->col, sLastCol = s->col;
            if (q->chord != s->chord) {
                g.type = AlignUpdate::QdiffS;
                // Gaps do not end this run and stay in it even at its end, unlike in the shifted
                // case below, which falls back to the last column with both sides.
                while (k + 1 < n) {
                    const CHAR* a = v.qr(k + 1);
                    const CHAR* b = v.sr(k + 1);
                    if ((a && a->node != qn) || (b && b->node != sn)) break;
                    k++;
                }
                g.aend = k;
            } else if (q->col == s->col) {
                g.type = AlignUpdate::QeqS;
                while (k + 1 < n) {
                    const CHAR* a = v.qr(k + 1);
                    const CHAR* b = v.sr(k + 1);
                    if (!a || !b || a->node != qn || b->node != sn || a->col != b->col) break;
                    k++;
                }
                g.aend = k;
            } else {
                g.type = AlignUpdate::QshiftS;
                int lastBoth = c;
                while (k + 1 < n) {
                    const CHAR* a = v.qr(k + 1);
                    const CHAR* b = v.sr(k + 1);
                    if ((a && a->node != qn) || (b && b->node != sn)) break;
                    // Where the columns meet again, an equal region has to begin.
                    if (a && b && a->col == b->col) break;
                    k++;
                    if (a && b) lastBoth = k;
                }
                g.aend = lastBoth;
            }
            // Records without a read position do not move the end here, though they do in the
            // one-sided runs above. Query columns 4, 5 and 6 with pos -1 on the last give 4 to 6,
            // not 4 to 7.
            for (int x = c; x <= g.aend; x++) {
                const CHAR* a = v.qr(x);
                const CHAR* b = v.sr(x);
                if (a && a->pos != -1) qLastCol = a->col;
                if (b && b->pos != -1) sLastCol = b->col;
            }
            countBases(c, g.aend);
            g.queryCn = ChordNodePtr(uint32_t(qn));
            g.subjCn = ChordNodePtr(uint32_t(sn));
            g.queryComp = q->mark;
            g.subjComp = s->mark;
            setRange(q->col, qLastCol, g.qsoffset, g.qeoffset);
            setRange(s->col, sLastCol, g.ssoffset, g.seoffset);
        }
        regions.push_back(g);
        c = g.aend + 1;
    }
}

// The values of one side walk, with the walk's inputs comp and letters preset.
struct SideValues {
    // The presets act as marks: a value that one walk leaves alone and the other writes shows up
    // in the comparison. walk() starts from the same ones.
    std::string letters = "stale";
    int firstIdx = 7, lastIdx = 7, firstPos = 7, lastPos = 7, comp = 0, firstCol = 7, lastCol = 7;
    Chord* chord = nullptr;
    bool operator==(const SideValues& o) const {
        return letters == o.letters && firstIdx == o.firstIdx && lastIdx == o.lastIdx && firstPos == o.firstPos &&
               lastPos == o.lastPos && comp == o.comp && firstCol == o.firstCol && lastCol == o.lastCol &&
               chord == o.chord;
    }
};

void plainWalk(const std::vector<int>& idx, const std::vector<CHAR>& chars, int from, int to, SideValues& w) {
    w.letters.clear();
    // An empty range clears the letters and leaves the other values as the caller set them, so
    // walkSide must do the same.
    if (to < from) return;
    w.letters.assign(size_t(to - from + 1), '-');
    // cp starts from the caller's comp, so a range without a chord record hands it back unchanged,
    // while the chord columns become -1.
    int fi = -1, li = -1, fp = -1, lp = -1, fc = -1, lc = -1, cp = w.comp;
    Chord* ch = nullptr;
    for (int k = from; k <= to; k++) {
        const int x = idx[size_t(k)];
        if (x == -1) continue;
        const CHAR& r = chars[size_t(x)];
        w.letters[size_t(k - from)] = r.c;
        if (fi == -1) fi = x;
        li = x;
        if (r.pos != -1) {
            if (fp == -1) fp = r.pos;
            lp = r.pos;
        }
        if (r.chord != nullptr) {
            // Chord and comp come from the first record in a chord, but the last column comes from
            // the last such record, even one in another chord.
            if (ch == nullptr) {
                ch = r.chord;
                cp = r.mark ? 1 : 0;
            }
            if (fc == -1) fc = r.col;
            lc = r.col;
        }
    }
    w.firstIdx = fi;
    w.lastIdx = li;
    w.firstPos = fp;
    w.lastPos = lp;
    w.chord = ch;
    w.comp = cp;
    w.firstCol = fc;
    w.lastCol = lc;
}

SideValues walk(const std::vector<int>& idx, const std::vector<CHAR>& chars, int from, int to, int comp) {
    SideValues w;
    w.comp = comp;
    stringbuffer letters("stale");
    AlignUpdate::walkSide(idx, chars, from, to, letters, w.firstIdx, w.lastIdx, w.firstPos, w.lastPos, w.chord,
                          w.comp, w.firstCol, w.lastCol);
    w.letters = letters.c_str();
    return w;
}

// Random alignments built from runs of columns: each side in a run is a gap, bases outside chords
// or one of two nodes (in two chords, one shared by both sides) on rising columns; now and then a
// record without a read position, equal columns on both sides, or a lone column of another kind.
struct RandomAlignment {
    std::vector<CHAR> q, s;
    std::vector<int> qi, si;

    RandomAlignment(std::mt19937_64& rng, const std::vector<Chord*>& chords, int runs) {
        auto pick = [&](int n) { return int(rng() % uint64_t(n)); };
        int qcol = 0, scol = 0;
        for (int run = 0; run < runs; run++) {
            const int qkind = pick(4), skind = pick(4), len = 1 + pick(pick(3) == 0 ? 40 : 6);
            const bool same = pick(3) == 0;
            if (same) scol = qcol;
            for (int k = 0; k < len; k++) {
                const bool lone = pick(12) == 0;
                const int qk = lone ? pick(4) : qkind, sk = lone ? pick(4) : skind;
                if (add(rng, q, qi, qk, chords, 0, qcol)) qcol++;
                // The query may have stepped on already, so in a same run the subject takes qcol -
                // 1: with qcol 8 the query gets column 8, qcol becomes 9 and the subject gets 8
                // too. If that yields -1 at the start, add() raises it to 0.
                if (add(rng, s, si, sk, chords, 1, same ? qcol - 1 : scol)) scol++;
            }
            qcol += pick(3);
            scol += pick(3);
        }
    }
    // kind 0 gap, 1 outside chords, 2 the side's own chord, 3 the chord both sides share; true
    // when the record took chord column col.
    bool add(std::mt19937_64& rng, std::vector<CHAR>& v, std::vector<int>& idx, int kind,
             const std::vector<Chord*>& chords, int side, int col) {
        if (kind == 0) {
            idx.push_back(-1);
            return false;
        }
        CHAR r{};
        r.c = r.base = "ACGTN*"[rng() % 6];
        r.pos = rng() % 5 == 0 ? -1 : int(v.size()) + 1;
        r.node = INTNULL;
        if (kind > 1) {
            // Chord 0 is shared, while 1 and 2 belong to query and subject. Nodes differ by side
            // even in the shared chord (10 and 11), so one chord does not mean one node.
            r.chord = chords[kind == 3 ? 0 : size_t(1 + side)];
            r.node = kind == 3 ? 10 + side : 20 + side;
            r.col = uint16_t(std::max(col, 0));
            // The mark varies from record to record, which exposes a cut that takes comp from a
            // record other than the region's first.
            r.mark = uint8_t(rng() % 2);
        }
        idx.push_back(int(v.size()));
        v.push_back(r);
        return kind > 1;
    }
};

void expectSameRegions(const std::vector<Region>& got, const std::vector<Region>& want) {
    // The loop indexes both lists, so unequal sizes must stop it. ASSERT leaves this function but
    // not the test, hence the HasFailure() check in the caller.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) {
        SCOPED_TRACE(i);
        const Region &a = got[i], &b = want[i];
        EXPECT_EQ(a.type, b.type);
        EXPECT_EQ(a.apos, b.apos);
        EXPECT_EQ(a.aend, b.aend);
        EXPECT_EQ(a.queryComp, b.queryComp);
        EXPECT_EQ(a.subjComp, b.subjComp);
        EXPECT_EQ(a.queryBases, b.queryBases);
        EXPECT_EQ(a.subjBases, b.subjBases);
        EXPECT_TRUE(a.queryCn == b.queryCn);
        EXPECT_TRUE(a.subjCn == b.subjCn);
        EXPECT_EQ(a.qsoffset, b.qsoffset);
        EXPECT_EQ(a.qeoffset, b.qeoffset);
        EXPECT_EQ(a.ssoffset, b.ssoffset);
        EXPECT_EQ(a.seoffset, b.seoffset);
    }
}

struct WalkFixture {
    ChordGraphSetup g{true};
    std::vector<Chord*> chords;
    WalkFixture() {
        // At most 12 runs of 40 columns, each with a jump of up to 2, keep the columns below 12 *
        // 42 = 504, well inside 1000.
        for (int k = 0; k < 3; k++) chords.push_back(g.addChord(std::string(1000, 'A')));
    }
};

}  // namespace

TEST(AlignUpdateWalks, CutMatchesThePlainWalkOnRandomAlignments) {
    WalkFixture f;
    std::mt19937_64 rng(17);
    int kinds[AlignUpdate::QsplitS + 1] = {};
    for (int t = 0; t < 3000; t++) {
        SCOPED_TRACE(t);
        const RandomAlignment a(rng, f.chords, 1 + int(rng() % 12));
        std::vector<Region> got(1), want(1);  // appended after what is there
        AlignUpdate::cutRegions(a.q, a.qi, a.s, a.si, got);
        plainCut(Cols{a.q, a.qi, a.s, a.si}, want);
        expectSameRegions(got, want);
        if (::testing::Test::HasFailure()) return;
        for (const Region& g : want) kinds[g.type]++;
    }
    // The cases reach every kind of region the cut makes.
    for (int k : {AlignUpdate::QtoS, AlignUpdate::StoQ, AlignUpdate::QgapS, AlignUpdate::SgapQ, AlignUpdate::QeqS,
                  AlignUpdate::QdiffS, AlignUpdate::QshiftS, AlignUpdate::QnewS})
        EXPECT_GT(kinds[k], 20) << "kind " << k;
}

TEST(AlignUpdateWalks, SideWalkMatchesThePlainWalkOnRandomAlignments) {
    WalkFixture f;
    std::mt19937_64 rng(29);
    for (int t = 0; t < 3000; t++) {
        SCOPED_TRACE(t);
        const RandomAlignment a(rng, f.chords, 1 + int(rng() % 8));
        const int n = int(a.qi.size());
        // to ranges from from - 1, an empty walk, up to n - 1: with n = 10 and from = 4 it is 3 to
        // 9. n is at least 1, as an alignment has at least one run of one column.
        const int from = int(rng() % uint64_t(n)), to = from - 1 + int(rng() % uint64_t(n - from + 1));
        const int comp = int(rng() % 2);
        for (int side = 0; side < 2; side++) {
            const std::vector<int>& idx = side == 0 ? a.qi : a.si;
            const std::vector<CHAR>& chars = side == 0 ? a.q : a.s;
            SideValues want;
            want.comp = comp;
            plainWalk(idx, chars, from, to, want);
            const SideValues got = walk(idx, chars, from, to, comp);
            ASSERT_TRUE(got == want) << "side " << side << " columns " << from << ".." << to << ": letters "
                                     << got.letters << " / " << want.letters;
        }
    }
}
