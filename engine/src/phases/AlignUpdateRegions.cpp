/*
 * Splits a pairwise alignment of a query and a subject into typed regions that say, stretch by
 * stretch, how the two sides relate to the chords they already belong to. Control starts in
 * getRegions: cut divides the columns, short or poorly matching differences are flagged as
 * skipped, removalWalk looks for old memberships that block a join, and foldOnce then settles the
 * gap regions. A successful removal walk or a poor match returns before any folding, so the caller
 * can receive a list whose gaps are still as cut. cutRegions runs the first step alone, and
 * logRegions prints a list in whatever state it is in. Regions use inclusive alignment columns
 * (apos to aend), while their chord column offsets are half-open.
 */
#include "phases/AlignUpdate.h"

#include <algorithm>

#include "chords/Chord.h"
#include "util/Failure.h"
#include "util/IntNull.h"
#include "util/Logger.h"

namespace {

typedef AlignUpdate::AlignRegion Region;

// Column view over both sides: qi and si give, for an alignment column, the index of its record in
// q or s, with -1 for a gap. It holds references, so the four vectors must outlive it.
struct Cols {
    const std::vector<CHAR>& q;
    const std::vector<int>& qi;
    const std::vector<CHAR>& s;
    const std::vector<int>& si;
    const CHAR* qr(int k) const { return qi[size_t(k)] == -1 ? nullptr : &q[size_t(qi[size_t(k)])]; }
    const CHAR* sr(int k) const { return si[size_t(k)] == -1 ? nullptr : &s[size_t(si[size_t(k)])]; }
    // Letter shown at a column, taken from the query first and from the subject only when the
    // query has a gap. In a mismatched column this is therefore the query's letter. foldOnce
    // compares these letters at region borders.
    char letter(int k) const {
        const CHAR* r = qr(k);
        if (r) return r->c;
        r = sr(k);
        return r ? r->c : '-';
    }
};

bool inChord(const CHAR* r) { return r != nullptr && r->chord != nullptr; }

// Turns two inclusive columns, given in either order, into a half-open range. Walking from column
// 9 down to 4 gives lo 4 and hi 10, the same as walking from 4 up to 9.
void setRange(int a, int b, int& lo, int& hi) {
    lo = std::min(a, b);
    hi = std::max(a, b) + 1;
}

bool hasQ(const Region& r) { return r.queryCn != nullptr; }
bool hasS(const Region& r) { return r.subjCn != nullptr; }
bool isDiff(const Region& r) { return r.type == AlignUpdate::QdiffS || r.type == AlignUpdate::QshiftS; }

// Phase 1: cuts the columns into regions. Base counts run along each region's walk and are
// taken at its last column.
void cut(const Cols& v, std::vector<Region>& regions) {
    const int n = int(v.qi.size());
    const int* qi = v.qi.data();
    const int* si = v.si.data();
    const CHAR* qc = v.q.data();
    const CHAR* sc = v.s.data();
    auto hasPos = [](const int* ix, const CHAR* recs, int k) { return ix[k] != -1 && recs[ix[k]].pos != -1; };
    int c = 0;
    while (c < n) {
        Region g;
        g.apos = c;
        // A side without a chord node in this region keeps the default pointer; hasQ and hasS test
        // for that later, and QnewS leaves both this way.
        g.queryCn = ChordNodePtr();
        g.subjCn = ChordNodePtr();
        const CHAR* q = v.qr(c);
        const CHAR* s = v.sr(c);
        int k = c;
        // A gap on at least one side. When both sides are empty, r is null, the node is INTNULL,
        // and the column goes down the QgapS path with zero bases.
        if (q == nullptr || s == nullptr) {
            const bool subjSide = q == nullptr;
            const CHAR* r = subjSide ? s : q;
            const int node = r ? r->node : INTNULL;
            int lastCol = r ? r->col : 0;
            // a: the gap side, b: the side with the bases.
            const int* ai = subjSide ? qi : si;
            const int* bi = subjSide ? si : qi;
            const CHAR* bc = subjSide ? sc : qc;
            int bases = r && r->pos != -1 ? 1 : 0;
            while (k + 1 < n) {
                const int xa = ai[k + 1], xb = bi[k + 1];
                // The region ends when the gap side gets a record, when the other side runs out,
                // or when the bases move to another node. One long gap whose bases lie in two
                // nodes thus becomes two regions, so each region names a single node.
                if (xa != -1 || xb == -1 || bc[xb].node != node) break;
                k++;
                lastCol = bc[xb].col;
                if (bc[xb].pos != -1) bases++;
            }
            g.aend = k;
            const ChordNodePtr cn{uint32_t(node)};
            if (subjSide) {
                g.type = AlignUpdate::QgapS;
                g.subjCn = cn;
                g.subjComp = node != INTNULL && r ? r->mark : 0;
                g.queryBases = 0;
                g.subjBases = bases;
                setRange(r ? r->col : 0, lastCol, g.ssoffset, g.seoffset);
            } else {
                g.type = AlignUpdate::SgapQ;
                g.queryCn = cn;
                g.queryComp = node != INTNULL && r ? r->mark : 0;
                g.queryBases = bases;
                g.subjBases = 0;
                setRange(r ? r->col : 0, lastCol, g.qsoffset, g.qeoffset);
            }
        } else if (!inChord(q) && !inChord(s)) {
            g.type = AlignUpdate::QnewS;
            int qn = q->pos != -1 ? 1 : 0, sn = s->pos != -1 ? 1 : 0;
            int lastBoth = c, qAt = qn, sAt = sn;
            while (k + 1 < n) {
                const int xq = qi[k + 1], xs = si[k + 1];
                if ((xq != -1 && qc[xq].chord != nullptr) || (xs != -1 && sc[xs].chord != nullptr)) break;
                k++;
                if (xq != -1 && qc[xq].pos != -1) qn++;
                if (xs != -1 && sc[xs].pos != -1) sn++;
                // Snapshot of the counts at the last column with records on both sides. With two
                // paired columns followed by a query-only one, qn reaches 3 but the region ends at
                // the second column with counts 2 and 2; the third column opens the next region as
                // a gap.
                if (xq != -1 && xs != -1) {
                    lastBoth = k;
                    qAt = qn;
                    sAt = sn;
                }
            }
            g.aend = lastBoth;
            g.queryBases = qAt;
            g.subjBases = sAt;
        } else if (!inChord(q) || !inChord(s)) {
            // QtoS: the query outside, the subject in one node; StoQ the mirror.
            const bool toS = !inChord(q);
            const CHAR* anchor = toS ? s : q;
            // a: the side outside chords, b: the anchored side.
            const int* ai = toS ? qi : si;
            const int* bi = toS ? si : qi;
            const CHAR* ac = toS ? qc : sc;
            const CHAR* bc = toS ? sc : qc;
            // The anchored side must stay in this node. The run also stops as soon as the outside
            // side enters a chord, because the region would then no longer be a plain addition.
            const int node = anchor->node;
            int lastRec = c, lastCol = anchor->col;
            int an = hasPos(ai, ac, c) ? 1 : 0, bn = anchor->pos != -1 ? 1 : 0;
            int aAt = an, bAt = bn;
            while (k + 1 < n) {
                const int xa = ai[k + 1], xb = bi[k + 1];
                if ((xa != -1 && ac[xa].chord != nullptr) || (xb != -1 && bc[xb].node != node)) break;
                k++;
                if (xa != -1 && ac[xa].pos != -1) an++;
                // The region may only end on a record of the anchored side, so that its last
                // column has a known place in the chord. Trailing columns where just the outside
                // side has bases are handed back to the next region. removalWalk relies on both
                // ends having an anchored record.
                if (xb != -1) {
                    if (bc[xb].pos != -1) bn++;
                    lastRec = k;
                    lastCol = bc[xb].col;
                    aAt = an;
                    bAt = bn;
                }
            }
            g.aend = lastRec;
            g.queryBases = toS ? aAt : bAt;
            g.subjBases = toS ? bAt : aAt;
            if (toS) {
                g.type = AlignUpdate::QtoS;
                g.subjCn = ChordNodePtr(uint32_t(s->node));
                g.subjComp = s->mark;
                setRange(s->col, lastCol, g.ssoffset, g.seoffset);
            } else {
                g.type = AlignUpdate::StoQ;
                g.queryCn = ChordNodePtr(uint32_t(q->node));
                g.queryComp = q->mark;
                setRange(q->col, lastCol, g.qsoffset, g.qeoffset);
            }
        } else {
            const int qn = q->node, sn = s->node;
            int qLastCol = q->col, sLastCol = s->col;
            // The sides sit in different chords. Gaps on either side do not end this region, not
            // even at its tail; a record in another node does.
            if (q->chord != s->chord) {
                g.type = AlignUpdate::QdiffS;
                while (k + 1 < n) {
                    const CHAR* a = v.qr(k + 1);
                    const CHAR* b = v.sr(k + 1);
                    if ((a && a->node != qn) || (b && b->node != sn)) break;
                    k++;
                }
                // Same chord and same chord column: the sides already agree. This kind accepts no
                // gaps, so one empty cell or one differing column closes it.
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
                    // Once both sides meet in the same column again the shift is over, and the
                    // next region starts there as QeqS. The end is also pulled back to the last
                    // two-sided column, which leaves trailing one-sided columns to become gap
                    // regions.
                    if (a && b && a->col == b->col) break;
                    k++;
                    if (a && b) lastBoth = k;
                }
                g.aend = lastBoth;
            }
            // Second pass over the final extent, needed because the end may have been pulled back
            // from k. Only records with a position count as bases, and the last of them fixes the
            // end of the chord column range.
            for (int x = c; x <= g.aend; x++) {
                const CHAR* a = v.qr(x);
                const CHAR* b = v.sr(x);
                if (a && a->pos != -1) {
                    qLastCol = a->col;
                    g.queryBases++;
                }
                if (b && b->pos != -1) {
                    sLastCol = b->col;
                    g.subjBases++;
                }
            }
            g.queryCn = ChordNodePtr(uint32_t(qn));
            g.subjCn = ChordNodePtr(uint32_t(sn));
            g.queryComp = q->mark;
            g.subjComp = s->mark;
            setRange(q->col, qLastCol, g.qsoffset, g.qeoffset);
            setRange(s->col, sLastCol, g.ssoffset, g.seoffset);
        }
        regions.push_back(g);
        // Resumes after the region's end rather than after the last column looked at, so columns
        // given back by a trimmed region are classified again. As a result the cut regions cover
        // the columns in order, without holes or overlaps.
        c = g.aend + 1;
    }
}

// One walk of the removal test from region i; true when the alignment needs the removals.
bool removalWalk(const Cols& v, std::vector<Region>& regions, int i, int dir) {
    const Region& ri = regions[size_t(i)];
    const bool toS = ri.type == AlignUpdate::QtoS;
    const int n = int(regions.size());
    const int gapKind = toS ? AlignUpdate::SgapQ : AlignUpdate::QgapS;
    int baseSum = 0, evidence = 0;
    bool marked = false;
    int k = i + dir;
    for (; k >= 0 && k < n; k += dir) {
        Region& w = regions[size_t(k)];
        // The neighbour must still involve the chord side being joined, or be a gap opposite bases
        // of the side being added.
        const bool nodeOk = toS ? (hasS(w) || w.type == AlignUpdate::SgapQ)
                                : (hasQ(w) || w.type == AlignUpdate::QgapS);
        bool kindOk;
        // A difference next to a QtoS region qualifies up to six columns: apos 10 and aend 15 give
        // 5 and pass, aend 16 does not.
        if (toS)
            kindOk = w.type == AlignUpdate::QgapS || w.type == AlignUpdate::SgapQ ||
                     (isDiff(w) && w.aend - w.apos <= 5);
        else if (dir < 0)
            kindOk = w.type == AlignUpdate::QgapS || w.type == AlignUpdate::SgapQ || isDiff(w);
        else
            kindOk = w.type == AlignUpdate::QgapS || w.type == AlignUpdate::SgapQ ||
                     w.type == AlignUpdate::QshiftS;
        if (!nodeOk || !kindOk) break;
        // Nothing to remove here because the side being added has no node in this region. The walk
        // carries on past it instead of stopping.
        if (toS ? !hasQ(w) : !hasS(w)) continue;
        if (toS)
            w.qremove = 1;
        else
            w.sremove = 1;
        marked = true;
        baseSum += toS ? w.queryBases : w.subjBases;
        // A difference region is evidence by itself, since both sides hold conflicting places
        // there. A gap region needs the overlap test below.
        if (isDiff(w)) {
            evidence++;
        } else if (w.type == gapKind) {
            // Region i's nearest column with a record of the other side.
            int p;
            // Picks the end of region i that faces the walk. cut starts and ends these regions on
            // an anchored record, so the search stops at once; the assertion guards that rule
            // before p is used.
            if (dir < 0) {
                p = ri.apos;
                while (p <= ri.aend && (toS ? v.sr(p) : v.qr(p)) == nullptr) p++;
                SAFE_ASSERT(p <= regions[i].aend);
            } else {
                p = ri.aend;
                while (p >= ri.apos && (toS ? v.sr(p) : v.qr(p)) == nullptr) p--;
                SAFE_ASSERT(p >= regions[i].apos);
            }
            const CHAR* rec = toS ? v.sr(p) : v.qr(p);
            int f = w.apos;
            while (f <= w.aend && (toS ? v.qr(f) : v.sr(f)) == nullptr) f++;
            const CHAR* wr = f <= w.aend ? (toS ? v.qr(f) : v.sr(f)) : nullptr;
            const int lo = toS ? w.qsoffset : w.ssoffset, hi = toS ? w.qeoffset : w.seoffset;
            // The gap's bases conflict when they are in the same chord as the anchored record and
            // their column range covers that record's column. With a range of 4 to 10, a record in
            // column 9 counts and one in column 10 does not, as the upper bound is exclusive.
            if (wr && rec->chord != nullptr && rec->chord == wr->chord && rec->col >= lo &&
                rec->col <= hi - 1)
                evidence++;
        }
    }
    // All three are needed: a mark, at least one real base to remove, and one piece of evidence.
    // Two marked gaps with 3 and 2 bases, one of them overlapping, give a sum of 5 and evidence 1,
    // so the result is true.
    if (marked && baseSum != 0 && evidence != 0) return true;
    // Takes the marks back so that a later walk or the log does not see them. k stands one step
    // beyond the last accepted region: with i 5, dir 1 and a stop at k 8, regions 7 and 6 are
    // cleared.
    if (marked)
        for (int x = k - dir; x != i; x -= dir) {
            if (toS)
                regions[size_t(x)].qremove = 0;
            else
                regions[size_t(x)].sremove = 0;
        }
    return false;
}

// Phase 3: one change to a gap region; false when the scan found none.
bool foldOnce(const Cols& v, std::vector<Region>& r) {
    const int n = int(r.size());
    for (int i = 0; i < n; i++) {
        const int t = r[size_t(i)].type;
        if (t != AlignUpdate::SgapQ && t != AlignUpdate::QgapS) continue;
        const bool sg = t == AlignUpdate::SgapQ;
        // own: the side holding the bases; far: the side with the gap.
        auto own = [&](int k) { return sg ? hasQ(r[size_t(k)]) : hasS(r[size_t(k)]); };
        auto far = [&](int k) { return sg ? hasS(r[size_t(k)]) : hasQ(r[size_t(k)]); };
        const int toKind = sg ? AlignUpdate::QtoS : AlignUpdate::StoQ;
        const int prevKind = sg ? AlignUpdate::SgapPrev : AlignUpdate::QgapPrev;
        const int nextKind = sg ? AlignUpdate::SgapNext : AlignUpdate::QgapNext;
        const bool hasPrev = i > 0, hasNext = i + 1 < n;
        // Folding extends just the neighbour's column range. Its base counts and chord offsets
        // remain those computed by cut, and references into the vector are invalid after the
        // erase.
        auto foldPrev = [&]() {
            r[size_t(i - 1)].aend = r[size_t(i)].aend;
            r.erase(r.begin() + i);
        };
        auto foldNext = [&]() {
            r[size_t(i + 1)].apos = r[size_t(i)].apos;
            r.erase(r.begin() + i);
        };
        const bool noOwn = !own(i);
        // Bases without a node beside a QnewS stretch are unaligned like it, so they join it. The
        // previous neighbour is tried first.
        if (noOwn && hasPrev && r[size_t(i - 1)].type == AlignUpdate::QnewS) {
            foldPrev();
            return true;
        }
        if (noOwn && hasNext && r[size_t(i + 1)].type == AlignUpdate::QnewS) {
            foldNext();
            return true;
        }
        // The gap's bases already have a node, and so does that side in every existing neighbour,
        // so there is nothing to add. The region is dropped without widening a neighbour, which
        // means the list may no longer cover all columns from here on.
        if (!noOwn && (!hasPrev || own(i - 1)) && (!hasNext || own(i + 1))) {
            r.erase(r.begin() + i);
            return true;
        }
        // Attached bases beside a neighbour where that side has no node stay as a gap region.
        if (!noOwn) continue;
        if (hasPrev && hasNext && far(i - 1) && far(i + 1)) {
            // With a chord on both sides of the gap, the letters at its two borders decide: c1 and
            // c2 meet at the left border, c3 and c4 at the right.
            const char c1 = v.letter(r[size_t(i - 1)].aend), c2 = v.letter(r[size_t(i)].apos);
            const char c3 = v.letter(r[size_t(i)].aend), c4 = v.letter(r[size_t(i + 1)].apos);
            const bool sameQ = sg || r[size_t(i - 1)].queryCn == r[size_t(i + 1)].queryCn;
            const bool prevEqTo = r[size_t(i - 1)].type == AlignUpdate::QeqS || r[size_t(i - 1)].type == toKind;
            const bool nextEqTo = r[size_t(i + 1)].type == AlignUpdate::QeqS || r[size_t(i + 1)].type == toKind;
            // The left neighbour wins if its border letters match or the right ones do not. For A,
            // gap CG, then G, the left differs and the right matches, so this is passed over and
            // the gap can fold into a right neighbour of kind toKind.
            if (r[size_t(i - 1)].type == toKind && (c2 == c1 || c3 != c4) && sameQ) {
                foldPrev();
                return true;
            }
            if (r[size_t(i + 1)].type == toKind && !(c3 != c4 && c2 == c1) && sameQ) {
                foldNext();
                return true;
            }
            // No fold was possible, so the gap keeps its own region and is told which neighbour's
            // chord to use. A matching border comes first; if neither matches, the previous
            // neighbour is preferred. Neighbours that are differences leave kind at -1 and fall
            // through to the plainer rules below.
            int kind = -1;
            if (prevEqTo && c2 == c1)
                kind = prevKind;
            else if (nextEqTo && c3 == c4)
                kind = nextKind;
            else if (prevEqTo)
                kind = prevKind;
            else if (nextEqTo)
                kind = nextKind;
            if (kind != -1) {
                r[size_t(i)].type = kind;
                return true;
            }
        }
        if (hasPrev && far(i - 1) && r[size_t(i - 1)].type == toKind) {
            foldPrev();
            return true;
        }
        if (hasNext && far(i + 1) && r[size_t(i + 1)].type == toKind) {
            foldNext();
            return true;
        }
        // Last resort: any neighbour with a node on the gap side will do, the previous one before
        // the next.
        if (hasPrev && far(i - 1)) {
            r[size_t(i)].type = prevKind;
            return true;
        }
        if (hasNext && far(i + 1)) {
            r[size_t(i)].type = nextKind;
            return true;
        }
    }
    return false;
}

}  // namespace

// Appends the raw regions without skip flags, removal marks or folding; regions already in the
// list are kept.
void AlignUpdate::cutRegions(const std::vector<CHAR>& qchars, const std::vector<int>& qidx,
                             const std::vector<CHAR>& schars, const std::vector<int>& sidx,
                             std::vector<AlignRegion>& regions) {
    cut(Cols{qchars, qidx, schars, sidx}, regions);
}

// Returns true when old memberships must be removed first; the affected regions then carry qremove
// or sremove and the gaps are not folded yet. False means there are no removals to make, which
// includes the poor match case where every region is skipped.
bool AlignUpdate::getRegions(const std::vector<CHAR>& qchars, const std::vector<int>& qidx,
                             const std::vector<CHAR>& schars, const std::vector<int>& sidx,
                             std::vector<AlignRegion>& regions) {
    Cols v{qchars, qidx, schars, sidx};
    const size_t base = regions.size();
    cut(v, regions);
    const int n = int(regions.size());
    int d = 0;
    for (int i = int(base); i < n; i++)
        if (isDiff(regions[size_t(i)])) d++;
    // Short difference regions at the ends.
    for (int i : {int(base), n - 1}) {
        if (i < int(base) || i >= n) continue;
        Region& g = regions[size_t(i)];
        if ((g.type == QshiftS && g.aend - g.apos <= 9) || (g.type == QdiffS && g.aend - g.apos <= 5))
            g.skip = 1;
    }
    // With four or more differences no removals are tried. Shifts and differences of up to ten
    // columns are skipped, and the longer ones must show that the sequences really match.
    if (d >= 4) {
        for (int i = int(base); i < n; i++) {
            Region& g = regions[size_t(i)];
            if ((g.type == QdiffS && g.aend - g.apos < 10) || g.type == QshiftS) g.skip = 1;
        }
        for (int i = int(base); i < n; i++) {
            Region& g = regions[size_t(i)];
            if (g.type != QdiffS || g.aend - g.apos < 10) continue;
            int k = 0, m = 0;
            for (int x = g.apos; x <= g.aend; x++) {
                k++;
                const CHAR* a = v.qr(x);
                const CHAR* b = v.sr(x);
                if (a && b && a->c == b->c) m++;
            }
            // Columns with a gap count as mismatches, and the limit is rounded down. For 11
            // columns it is 77 / 10 = 7, so 8 matches pass and 7 reject the whole alignment.
            if (m <= (7 * k) / 10) {
                if (logger) logger->print("***PoorMatchSkip***\n");
                for (int x = int(base); x < n; x++) regions[size_t(x)].skip = 1;
                return false;
            }
        }
    } else {
        for (int i = int(base); i < n; i++) {
            const int t = regions[size_t(i)].type;
            if (t != QtoS && t != StoQ) continue;
            // Stops at the first walk that succeeds, so the marks in the list belong to one side
            // of one region. A failed walk has already withdrawn its own.
            if (removalWalk(v, regions, i, -1)) return true;
            if (removalWalk(v, regions, i, 1)) return true;
        }
    }
    while (foldOnce(v, regions)) {
    }
    return false;
}

// Writes one line per region and does nothing without a file. A missing chord node is printed as
// chord -1.
void AlignUpdate::logRegions(FILE* file, std::vector<AlignRegion>& regions, int qid, int sid,
                             bool stoqOnly) {
    if (file == nullptr) return;
    if (stoqOnly) fprintf(file, "   *** StoQ Only ***\n");
    auto chordOf = [](ChordNodePtr cn) { return cn == nullptr ? -1 : cn->getChordId(); };
    for (AlignRegion& g : regions) {
        const char* qr = g.qremove ? "(qremove)" : "";
        const char* sr = g.sremove ? "(sremove)" : "";
        switch (g.type) {
        case QtoS:
            fprintf(file, "%d..%d:  Add query %d to subject %d chord %d   %s\n", g.apos, g.aend, qid,
                    sid, chordOf(g.subjCn), g.skip ? "(skipped)" : "");
            break;
        case StoQ:
            fprintf(file, "%d..%d:  Add subject %d to query %d chord %d\n", g.apos, g.aend, sid, qid,
                    chordOf(g.queryCn));
            break;
        case QgapS:
            fprintf(file, "%d..%d:  Query %d gap, subject %d chord %d   %s%s\n", g.apos, g.aend, qid,
                    sid, chordOf(g.subjCn), qr, sr);
            break;
        case SgapQ:
            fprintf(file, "%d..%d:  Subject %d gap, query %d chord %d   %s%s\n", g.apos, g.aend, sid,
                    qid, chordOf(g.queryCn), qr, sr);
            break;
        case QeqS:
            fprintf(file, "%d..%d:  Query %d and subject %d aligned in same chord %d\n", g.apos,
                    g.aend, qid, sid, chordOf(g.subjCn));
            break;
        case QdiffS:
            fprintf(file, "%d..%d:  Query %d and subject %d in different chords %d and %d   %s%s %s\n",
                    g.apos, g.aend, qid, sid, chordOf(g.queryCn), chordOf(g.subjCn), qr, sr,
                    g.skip ? "(skipping)" : "");
            break;
        case QshiftS:
            fprintf(file, "%d..%d:  Query and subject in same chord %d, but different alignment   %s%s %s\n",
                    g.apos, g.aend, chordOf(g.subjCn), qr, sr, g.skip ? "(skipping)" : "");
            break;
        case QnewS:
            fprintf(file, "%d..%d:  Query %d and subject %d both unaligned\n", g.apos, g.aend, qid, sid);
            break;
        // These kinds come from foldOnce. The line names no chord, because the target belongs to
        // the neighbouring region and not to this one.
        case SgapPrev:
        case SgapNext:
            fprintf(file, "%d..%d:  Subject %d gap, forcing into %s subject chord.\n", g.apos, g.aend,
                    sid, g.type == SgapPrev ? "previous" : "next");
            break;
        case QgapPrev:
        case QgapNext:
            fprintf(file, "%d..%d:  Query %d gap, forcing into %s query chord.\n", g.apos, g.aend, qid,
                    g.type == QgapPrev ? "previous" : "next");
            break;
        // Neither cut nor foldOnce assigns this kind, so a region has it only after being changed
        // outside them.
        case QsplitS:
            fprintf(file, "%d..%d:  Query %d and subject %d marked as split, chords %d and %d\n", g.apos,
                    g.aend, qid, sid, chordOf(g.queryCn), chordOf(g.subjCn));
            break;
        default:
            break;
        }
    }
}
