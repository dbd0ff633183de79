#include "phases/AlignUpdate.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "align/DiffAlign.h"
#include "project/Context.h"
#include "util/IntNull.h"
#include "util/threadstatic.h"

namespace {

// One index alignment under edit: the two record arrays and their index vectors.
struct IndexView {
    const std::vector<CHAR>& q;
    const std::vector<CHAR>& s;
    std::vector<int>& qi;
    std::vector<int>& si;

    int n() const { return int(qi.size()); }
    bool qBase(int k) const { return qi[size_t(k)] != -1 && q[size_t(qi[size_t(k)])].pos != -1; }
    bool sBase(int k) const { return si[size_t(k)] != -1 && s[size_t(si[size_t(k)])].pos != -1; }
    bool base(int k) const { return qBase(k) || sBase(k); }
    const CHAR& qr(int k) const { return q[size_t(qi[size_t(k)])]; }
    const CHAR& sr(int k) const { return s[size_t(si[size_t(k)])]; }
    bool both(int k) const { return qi[size_t(k)] != -1 && si[size_t(k)] != -1; }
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
    // Indices are -1 or not negative, so the sign of qi ^ si tells a column with a record on
    // one side alone; four columns are tested at once.
    bool oneSide(int k) const { return (qi[size_t(k)] ^ si[size_t(k)]) < 0; }
    bool oneSide4(int k) const {
        const int* a = qi.data() + k;
        const int* b = si.data() + k;
        return ((a[0] ^ b[0]) | (a[1] ^ b[1]) | (a[2] ^ b[2]) | (a[3] ^ b[3])) < 0;
    }
    /// The first base column from k on with a record on one side alone; n() when none.
    int oneSidedBaseFrom(int k) const {
        for (const int e = n();; k++) {
            while (k + 4 <= e && !oneSide4(k)) k += 4;
            if (k == e) return e;
            if (oneSide(k) && base(k)) return k;
        }
    }
    /// The last base column up to k with a record on one side alone; -1 when none.
    int oneSidedBaseTo(int k) const {
        for (;; k--) {
            while (k >= 3 && !oneSide4(k - 3)) k -= 4;
            if (k < 0) return -1;
            if (oneSide(k) && base(k)) return k;
        }
    }
    /// Whether a query record, and a subject record, of the columns strictly between lo and hi
    /// lies in a chord.
    void anchoredBetween(int lo, int hi, bool& q, bool& s) const {
        q = s = false;
        for (int k = lo + 1; k < hi; k++) {
            if (qi[size_t(k)] != -1 && qr(k).chord) q = true;
            if (si[size_t(k)] != -1 && sr(k).chord) s = true;
        }
    }
    bool mismatch(int k) const { return !both(k) || qr(k).c != sr(k).c; }
    /// Columns [from, to) are removed from both vectors.
    void erase(int from, int to) {
        if (to <= from) return;
        qi.erase(qi.begin() + from, qi.begin() + to);
        si.erase(si.begin() + from, si.begin() + to);
    }
};

bool sameColumn(const CHAR& a, const CHAR& b) {
    return a.chord != nullptr && a.chord == b.chord && a.col == b.col;
}

void dropQueryGapEnds(IndexView& v) {
    int f = 0;
    while (f < v.n() && v.qi[size_t(f)] == -1) f++;
    v.erase(0, f);
    int l = v.n();
    while (l > 0 && v.qi[size_t(l - 1)] == -1) l--;
    v.erase(l, v.n());
}

// Moves a gap of one side at base column i to the next base column j when j matches i's
// letter on both sides; true when it moved.
bool shiftPair(IndexView& v, int i, int j) {
    bool qAnch, sAnch;
    v.anchoredBetween(i, j, qAnch, sAnch);
    if (v.qi[size_t(i)] == -1 && !qAnch && v.both(j) && v.si[size_t(i)] != -1 &&
        v.qr(j).c == v.sr(j).c && v.sr(j).c == v.sr(i).c) {
        if (!sameColumn(v.qr(j), v.sr(j))) {
            v.qi[size_t(i)] = v.qi[size_t(j)];
            v.qi[size_t(j)] = -1;
            return true;
        }
    } else if (v.si[size_t(i)] == -1 && !sAnch && v.both(j) && v.qi[size_t(i)] != -1 &&
               v.sr(j).c == v.qr(j).c && v.qr(j).c == v.qr(i).c) {
        if (!sameColumn(v.qr(j), v.sr(j))) {
            v.si[size_t(i)] = v.si[size_t(j)];
            v.si[size_t(j)] = -1;
            return true;
        }
    }
    return false;
}

// Passes over the pairs of neighbouring base columns, left to right, until one moves nothing.
// A pass visits the bases it starts with: a move at (i, j) edits columns i and j only, and j
// is visited next even when it lost its base. Only a column with a record on one side alone
// can move, so the others are passed over. The next pass starts at prevBase(i) of this pass's
// first move at (i, j): the pairs before it read only columns before i, which no move of this
// pass edited, so they stay still again; i itself keeps its base.
void shiftForward(IndexView& v) {
    for (int from = v.nextBase(-1); from != -1;) {
        int firstMove = -1;
        int i = from;
        bool carried = false;  // i is the j of a move just made
        for (;;) {
            if (!carried) {
                i = v.oneSidedBaseFrom(i);
                if (i == v.n()) break;
            }
            const int j = v.nextBase(i);
            if (j == -1) break;
            carried = shiftPair(v, i, j);
            if (carried && firstMove < 0) firstMove = i;
            i = j;
        }
        if (firstMove < 0) break;
        const int h = v.prevBase(firstMove);
        from = h == -1 ? firstMove : h;
    }
}

// Moves a gap of one side at base column a to the previous base column i when i matches a's
// letter on both sides and a chord's complemented record holds the run; true when it moved.
bool shiftPairBack(IndexView& v, int i, int a) {
    auto anchComp = [](const CHAR& r) { return r.chord != nullptr && r.mark; };
    bool qAnch, sAnch;
    v.anchoredBetween(i, a, qAnch, sAnch);
    if (v.qi[size_t(a)] == -1 && !qAnch && v.both(i) && v.si[size_t(a)] != -1 &&
        v.qr(i).c == v.sr(i).c && v.sr(i).c == v.sr(a).c &&
        (anchComp(v.qr(i)) || (anchComp(v.sr(a)) && v.sr(a).node == v.sr(i).node))) {
        if (!sameColumn(v.qr(i), v.sr(i))) {
            v.qi[size_t(a)] = v.qi[size_t(i)];
            v.qi[size_t(i)] = -1;
            return true;
        }
    } else if (v.si[size_t(a)] == -1 && !sAnch && v.both(i) && v.qi[size_t(a)] != -1 &&
               v.sr(i).c == v.qr(i).c && v.qr(i).c == v.qr(a).c &&
               (anchComp(v.sr(i)) || (anchComp(v.qr(a)) && v.qr(a).node == v.qr(i).node))) {
        if (!sameColumn(v.qr(i), v.sr(i))) {
            v.si[size_t(a)] = v.si[size_t(i)];
            v.si[size_t(i)] = -1;
            return true;
        }
    }
    return false;
}

// shiftForward mirrored: passes run right to left, and the next pass starts at nextBase(a) of
// its predecessor's first move at (i, a).
void shiftBackward(IndexView& v) {
    for (int from = v.prevBase(v.n()); from != -1;) {
        int firstMove = -1;
        int a = from;
        bool carried = false;  // a is the i of a move just made
        for (;;) {
            if (!carried) {
                a = v.oneSidedBaseTo(a);
                if (a < 0) break;
            }
            const int i = v.prevBase(a);
            if (i == -1) break;
            carried = shiftPairBack(v, i, a);
            if (carried && firstMove < 0) firstMove = a;
            a = i;
        }
        if (firstMove < 0) break;
        const int h = v.nextBase(firstMove);
        from = h == -1 ? firstMove : h;
    }
}

}  // namespace

void AlignUpdate::trimIndex(const std::vector<CHAR>& qchars, std::vector<int>& qidx,
                            const std::vector<CHAR>& schars, std::vector<int>& sidx, bool trimEnds,
                            bool dropLeadingGaps, bool queryGapEndsOnly) {
    IndexView v{qchars, schars, qidx, sidx};
    if (v.n() == 0) return;
    if (queryGapEndsOnly) {
        dropQueryGapEnds(v);
        shiftForward(v);
        dropQueryGapEnds(v);
        return;
    }
    // Leading columns.
    const bool dropAll = dropLeadingGaps || (trimEnds && isAssembly());
    int f = 0;
    while (f < v.n()) {
        if (v.both(f)) break;
        const bool other = v.qi[size_t(f)] == -1 ? (v.si[size_t(f)] != -1 && v.sr(f).chord)
                                                  : (v.qi[size_t(f)] != -1 && v.qr(f).chord);
        if (!dropAll && !other) break;
        f++;
    }
    v.erase(0, f);
    // Trailing columns.
    int l = v.n();
    while (l > 0) {
        const int k = l - 1;
        if (v.both(k)) break;
        const bool other = v.qi[size_t(k)] == -1 ? (v.si[size_t(k)] != -1 && v.sr(k).chord)
                                                  : (v.qi[size_t(k)] != -1 && v.qr(k).chord);
        if (!other) break;
        l--;
    }
    v.erase(l, v.n());
    shiftForward(v);
    shiftBackward(v);
    // Ends.
    if (v.n() == 0) return;
    f = 0;
    l = v.n() - 1;
    if (trimEnds) {
        if (l <= 30) return;
        static const int stages[5][2] = {{13, 5}, {8, 3}, {5, 2}, {3, 1}, {1, 0}};
        for (const auto& st : stages) {
            const int W = st[0], M = st[1];
            auto windowOk = [&](int from, int dir) {
                int seen = 0, bad = 0;
                for (int k = from; seen < W && (dir > 0 ? k < l : k > f); k += dir) {
                    if (!v.base(k)) continue;
                    seen++;
                    if (v.mismatch(k)) bad++;
                }
                return bad <= M;
            };
            while (f + 30 < l && !(v.both(f) && windowOk(f, 1))) f++;
            while (f + 30 < l && !v.base(f)) f++;
            while (f + 30 < l && !(v.both(l) && windowOk(l, -1))) l--;
            while (f + 30 < l && !v.base(l)) l--;
        }
    } else {
        while (f < v.n() && v.qi[size_t(f)] == -1) f++;
        if (f == v.n()) {
            v.erase(0, v.n());
            return;
        }
        while (l > f && v.qi[size_t(l)] == -1) l--;
        for (int k = l; k > f; k--)
            if (v.si[size_t(k)] != -1) {
                l = k;
                break;
            }
    }
    v.erase(l + 1, v.n());
    v.erase(0, f);
}

// ---------------------------------------------------------------------------------------------

namespace {

struct MapTextBufs {
    stringbuffer origqalign, origsalign;  ///< the rows while their crossed gaps collapse
    std::vector<char> qrow, srow;  ///< the rows as first laid out, before they become texts
};
threadstatic<MapTextBufs> mapTextBufs;

char letterAt(const stringbuffer& q, const stringbuffer& s, int k) { return q[k] != '-' ? q[k] : s[k]; }

/// Whether either row holds a '-' in the eight bytes from p.
inline bool dashIn8(const char* q, const char* s, int p) {
    constexpr uint64_t ones = 0x0101010101010101ull, dashes = ones * '-';
    uint64_t a, b;
    memcpy(&a, q + p, sizeof a);
    memcpy(&b, s + p, sizeof b);
    a ^= dashes;
    b ^= dashes;
    return (((a - ones) & ~a) | ((b - ones) & ~b)) & (ones << 7);
}

// Removes the gap pair across columns a and b of the two rows (a gap of q at a facing a gap of s
// at b, or the other way round); false when there is none.
bool eraseCrossedGaps(stringbuffer& q, stringbuffer& s, int a, int b) {
    if (q[a] == '-' && s[b] == '-') {
        q.erase(a);
        s.erase(b);
    } else if (q[b] == '-' && s[a] == '-') {
        q.erase(b);
        s.erase(a);
    } else {
        return false;
    }
    return true;
}

// Collapses indel pairs between neighbouring runs of equal letters into mismatches.
void collapseForward(stringbuffer& q, stringbuffer& s) {
    int pos = 0;
    bool hasPartner = false;
    int pLast = -1;
    char pLetter = 0;
    while (pos < q.getLen()) {
        const char letter = letterAt(q, s, pos);
        int e = pos + 1;
        while (e < q.getLen() && letterAt(q, s, e) == letter) e++;
        int b = e - 1;
        if (hasPartner) {
            int a = pLast;
            const int pRecorded = pLast;
            while (eraseCrossedGaps(q, s, a, b)) {
                if (b - 1 > pRecorded) {
                    b--;
                } else {
                    b = -1;
                    break;
                }
                if (a - 1 >= 0 && letterAt(q, s, a - 1) == pLetter)
                    a--;
                else
                    break;
            }
        }
        hasPartner = b != -1;
        pLast = b;
        pLetter = letter;
        pos = e;
    }
}

void collapseReverse(stringbuffer& q, stringbuffer& s) {
    int pos = q.getLen() - 1;
    bool hasPartner = false;
    int pFirst = -1;
    char pLetter = 0;
    while (pos >= 0) {
        if (pos >= q.getLen()) pos = q.getLen() - 1;
        if (pos < 0) break;
        const char letter = letterAt(q, s, pos);
        int st = pos;
        while (st - 1 >= 0 && letterAt(q, s, st - 1) == letter) st--;
        const int b = st;
        if (hasPartner) {
            const int a = pFirst;
            while (a < q.getLen() && eraseCrossedGaps(q, s, a, b))
                if (!(a < q.getLen() && letterAt(q, s, a) == pLetter)) break;
        }
        hasPartner = true;
        pFirst = b;
        pLetter = letter;
        pos = st - 1;
    }
}

}  // namespace

int AlignUpdate::mapCharAlignToString(const std::vector<CHAR>& qchars, const std::vector<int>& qidx,
                                      const std::vector<CHAR>& schars, const std::vector<int>& sidx,
                                      int reversed, DiffAlign& align) {
    MapTextBufs& t = *mapTextBufs;
    const int n = int(qidx.size());
    int first = 0;
    while (first < n && !(qidx[size_t(first)] != -1 && sidx[size_t(first)] != -1)) first++;
    int last = n - 1;
    while (last >= first && qidx[size_t(last)] == -1) last--;
    int qs = INTNULL, qe = INTNULL, ss = INTNULL, se = INTNULL;
    if (t.qrow.size() < size_t(n)) {
        t.qrow.resize(size_t(n));
        t.srow.resize(size_t(n));
    }
    char* const qr = t.qrow.data();
    char* const sr = t.srow.data();
    int len = 0;
    const int* const qi = qidx.data();
    const int* const si = sidx.data();
    const CHAR* const qc = qchars.data();
    const CHAR* const sc = schars.data();
    const auto sHas = [si, sc](int k) { return si[k] != -1 && sc[si[k]].pos != -1; };
    for (int k = first; k <= last; k++) {
        const int a = qi[k], b = si[k];
        const bool sIn = b != -1 && sc[b].pos != -1;
        if (a == -1 && !sIn) continue;
        qr[len] = a == -1 ? '-' : qc[a].c;
        sr[len] = sIn ? sc[b].c : '-';
        len++;
    }
    // The range starts with both sides and ends with the query: its ends give the query's
    // positions; the subject's come from its first and last record with one.
    if (first <= last) {
        qs = qc[qi[first]].pos;
        qe = qc[qi[last]].pos;
        int k = first;
        while (k <= last && !sHas(k)) k++;
        if (k <= last) {
            ss = sc[si[k]].pos;
            for (k = last; !sHas(k); k--) {
            }
            se = sc[si[k]].pos;
        }
    }
    // Gaps move along runs of their letter until no pass moves one. A pass changes nothing
    // before (forward) or after (reverse) the neighbour of its first swap, so the next pass
    // starts there.
    for (int from = reversed == 0 ? 0 : len - 1;;) {
        int firstSwap = -1;
        if (reversed == 0) {
            for (int p = from; p + 1 < len; p++) {
                // A swap needs a '-' at p: eight positions without one are passed at once.
                while (p + 10 <= len && !dashIn8(qr, sr, p)) p += 8;
                if ((qr[p] == '-' && qr[p + 1] == sr[p + 1] && sr[p + 1] == sr[p]) ||
                    (sr[p] == '-' && sr[p + 1] == qr[p + 1] && qr[p + 1] == qr[p])) {
                    std::swap(qr[p], qr[p + 1]);
                    std::swap(sr[p], sr[p + 1]);
                    if (firstSwap < 0) firstSwap = p;
                }
            }
            if (firstSwap < 0) break;
            from = std::max(0, firstSwap - 1);
        } else {
            for (int p = from; p >= 1; p--) {
                while (p >= 9 && !dashIn8(qr, sr, p - 7)) p -= 8;
                if ((qr[p] == '-' && qr[p - 1] == sr[p - 1] && sr[p - 1] == sr[p]) ||
                    (sr[p] == '-' && sr[p - 1] == qr[p - 1] && qr[p - 1] == qr[p])) {
                    std::swap(qr[p], qr[p - 1]);
                    std::swap(sr[p], sr[p - 1]);
                    if (firstSwap < 0) firstSwap = p;
                }
            }
            if (firstSwap < 0) break;
            from = std::min(len - 1, firstSwap + 1);
        }
    }
    if (!align.newStorageFlag) align._startCompact();
    align.oldStorageFlag = false;
    align.newStorageFlag = true;
    align.qalignBuf.assign(qr, qr + len);
    align.salignBuf.assign(sr, sr + len);
    int ident = 0;
    for (int k = 0; k < len; k++) ident += qr[k] == sr[k];
    const int diff = len - ident;
    int origdiff = diff;
    // A crossed gap pair needs a '-' in each row: without one the collapse leaves the rows as
    // they are.
    if (len > 0 && memchr(qr, '-', size_t(len)) != nullptr && memchr(sr, '-', size_t(len)) != nullptr) {
        stringbuffer &oq = t.origqalign, &os = t.origsalign;
        oq.assign(qr, qr + len);
        os.assign(sr, sr + len);
        if (reversed == 0)
            collapseForward(oq, os);
        else
            collapseReverse(oq, os);
        align.origQalignBuf = oq;
        align.origSalignBuf = os;
        origdiff = 0;
        for (int k = 0; k < oq.getLen(); k++) origdiff += oq[k] != os[k];
    } else {
        align.origQalignBuf.assign(qr, qr + len);
        align.origSalignBuf.assign(sr, sr + len);
    }
    align.queryStart = qs;
    align.queryEnd = qe;
    align.subjStart = ss;
    align.subjEnd = se;
    align.origdiff = origdiff;
    align.ident = ident;
    align.diff = diff;
    align.dir = reversed;
    align.score = ident * context->overlapMatchIdentScore + diff * context->overlapMatchDiffScore;
    return align.score;
}
