#include "align/DiffUtil.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "align/DiffAlign.h"
#include "align/DiffAlignBuffer.h"
#include "util/Failure.h"
#include "reads/SeqUtil.h"

namespace {

inline char comp(char c) { return SeqUtil::revcomp[(unsigned char)c]; }

// ---------------------------------------------------------------------------------------------
// Difference finder scratch: one per thread, reused by every call.

const int kDiffRows = 30;  // differences 0..29
const int kDiag0 = 30;     // cell index of diagonal 0

struct DiffCell {
    int reach;   ///< positions advanced along the diagonal
    int run;     ///< matches after the entering difference
    int origin;  ///< -1 from k-1, 0 from k, 1 from k+1, -2 start
    int cost;    ///< +1 per gap, +2 per substitution
};

struct DiffScratch {
    DiffCell m[kDiffRows][62];
    std::string rq, rs;  ///< rows while traced back (last column first)
    std::string xq, xs;  ///< indel-form rewrite
};

DiffScratch& diffScratch() {
    thread_local DiffScratch s;
    return s;
}

/// A sequence read from a 1-based anchor: forward, or backward with complemented characters.
struct AnchoredSeq {
    const char* s;
    int anchor;  ///< 1-based
    int step;    ///< +1 or -1
    bool rc;
    int avail;   ///< positions in range from the anchor on
    AnchoredSeq(const char* str, int len, int a, int dir)
        : s(str), anchor(a), step(dir == 0 ? 1 : -1), rc(dir != 0) {
        if (dir == 0)
            avail = (a >= 1 && a <= len) ? len - a + 1 : 0;
        else
            avail = (a >= 1 && a <= len) ? a : 0;
    }
    int posAt(int t) const { return anchor + step * t; }
    char at(int t) const {
        char c = s[anchor - 1 + step * t];
        return rc ? comp(c) : c;
    }
};

// ---------------------------------------------------------------------------------------------
// Seeded banded extension.

struct ExtCell {
    int reach;    ///< positions advanced along diagonal k
    int run;      ///< matches after the entering difference
    int origin;   ///< -1 from k-1, 0 from k, 1 from k+1, -2 start
    int numdiff;  ///< +1 per gap, +2 per substitution
    int score;
};

/// Characters of one sequence read away from the seed: offset t is the t-th base after the
/// seed (t = 0 is the seed itself) in the extension's direction.
struct Strand {
    const char* s;
    int pos0;   ///< 0-based index of the seed base
    int step;   ///< +1 or -1 in the stored sequence
    bool rc;    ///< characters are complemented
    int avail;  ///< offsets 0..avail-1 are in range
    void set(const char* str, int len, int seedPos, int s0, bool complemented) {
        s = str;
        pos0 = seedPos - 1;
        step = s0;
        rc = complemented;
        if (pos0 < 0 || pos0 >= len)
            avail = 0;
        else
            avail = step > 0 ? len - pos0 : pos0 + 1;
    }
    char at(int t) const {
        char c = s[pos0 + step * t];
        return rc ? comp(c) : c;
    }
};

/// The state of one extension direction.
struct ExtDir {
    Strand q, s;
    ExtCell m[kDiffRows][62];
    bool ended = false;
    bool active = false;  ///< computed at all (the backward one only with bothDirFlag)
    int bestD = 0, bestK = 0;
    int endD = -1, endK = 0;  ///< endD -1: no cell reached an end yet
    int maxReach = 0;
    int lastRow = 0;

    ExtCell& cell(int d, int k) { return m[d][k + kDiag0]; }
    static int qadv(const ExtCell& c, int k) { return c.reach + (k > 0 ? k : 0); }
    static int sadv(const ExtCell& c, int k) { return c.reach + (k < 0 ? -k : 0); }

    /// Extends the run of matches of cell (d, k); true when a sequence ran out.
    bool extend(ExtCell& c, int k, int match) {
        int qt = qadv(c, k), st = sadv(c, k);
        const int qa = q.avail, sa = s.avail;
        while (qt < qa && st < sa && q.at(qt) == s.at(st)) {
            qt++;
            st++;
            c.reach++;
            c.run++;
            c.score += match;
        }
        return !(qt < qa && st < sa);
    }

    /// Keeps the best cell overall and the best end-reaching cell. The full variant breaks
    /// score ties by the larger query advance; the scores-only variant keeps the first.
    void track(int d, int k, bool reachedEnd, bool tieByAdvance) {
        const ExtCell& c = cell(d, k);
        if (c.reach > maxReach) maxReach = c.reach;
        auto better = [&](int bd, int bk) {
            const ExtCell& b = cell(bd, bk);
            if (c.score != b.score) return c.score > b.score;
            return tieByAdvance && qadv(c, k) > qadv(b, bk);
        };
        if (better(bestD, bestK)) {
            bestD = d;
            bestK = k;
        }
        if (reachedEnd && (endD < 0 || better(endD, endK))) {
            endD = d;
            endK = k;
        }
    }

    void start(int match) {
        ExtCell& c = cell(0, 0);
        c.reach = c.run = 0;
        c.origin = -2;
        c.numdiff = 0;
        c.score = 0;
        bestD = bestK = 0;
        endD = -1;
        maxReach = 0;
        lastRow = 0;
        ended = extend(c, 0, match);
        if (ended) {
            endD = 0;
            endK = 0;
        }
        maxReach = c.reach;
    }

    void row(int d, int match, int gap, int mismatch, bool tieByAdvance) {
        bool rowEnded = false;
        for (int k = -d; k <= d; k++) {
            int r1 = (k - 1 >= -(d - 1)) ? cell(d - 1, k - 1).reach + (k <= 0 ? 1 : 0) : -1000;
            int r0 = (k >= -(d - 1) && k <= d - 1) ? cell(d - 1, k).reach + 1 : -1000;
            int r2 = (k + 1 <= d - 1) ? cell(d - 1, k + 1).reach + (k >= 0 ? 1 : 0) : -1000;
            int origin = 0, reach = r0;
            if (r2 > reach) {
                origin = 1;
                reach = r2;
            }
            if (r1 > reach) {
                origin = -1;
                reach = r1;
            }
            const ExtCell& src = cell(d - 1, k + origin);
            ExtCell& c = cell(d, k);
            c.reach = reach;
            c.run = 0;
            c.origin = origin;
            c.numdiff = src.numdiff + (origin == 0 ? 2 : 1);
            c.score = src.score + (origin == 0 ? mismatch : gap);
            bool e = extend(c, k, match);
            rowEnded |= e;
            track(d, k, e, tieByAdvance);
        }
        lastRow = d;
        if (rowEnded) ended = true;
    }

    /// Emits the columns of the path ending at cell (d, k), from its far end towards the seed.
    template <class Put>
    void trace(int d, int k, Put put) {
        int qt = qadv(cell(d, k), k) - 1, st = sadv(cell(d, k), k) - 1;
        for (;;) {
            const ExtCell& c = cell(d, k);
            // A run's columns matched in extend: the query's character stands for both.
            for (int r = 0; r < c.run; r++, qt--, st--) {
                const char b = q.at(qt);
                put(b, b, true);
            }
            if (d == 0) break;
            if (c.origin == -1) {
                put(q.at(qt--), '-', false);
            } else if (c.origin == 0) {
                put(q.at(qt--), s.at(st--), false);
            } else {
                put('-', s.at(st--), false);
            }
            k += c.origin;
            d--;
        }
    }

    void dump(const char* title) {
        printf("%s\n", title);
        for (int d = 0; d <= lastRow; d++)
            for (int k = -d; k <= d; k++) {
                const ExtCell& c = cell(d, k);
                printf("   %d,%d:  dist=%d, thisdist=%d, origin=%d, numdiff=%d, score=%d\n", d, k,
                       c.reach, c.run, c.origin, c.numdiff, c.score);
            }
        int ed = endD < 0 ? 0 : endD, ek = endD < 0 ? 0 : endK;
        const ExtCell& b = cell(bestD, bestK);
        const ExtCell& e = cell(ed, ek);
        printf("   maxi=%d,maxdiffs=%d,maxscore=%d,maxqdist=%d   endi=%d,enddiffs=%d,endscore=%d,"
               "endqdist=%d\n",
               bestK, bestD, b.score, qadv(b, bestK), endD < 0 ? 0 : endK, endD, endD < 0 ? 0 : e.score,
               endD < 0 ? 0 : qadv(e, ek));
    }
};

struct ExtRows {
    std::string q, s;             ///< joined rows
    std::vector<int> pm, pq, pg;  ///< prefix counts of matches, query bases, gap columns
    std::vector<int> starts, ends;
};

ExtRows& extRows() {
    thread_local ExtRows r;
    return r;
}

/// Scores and rules of one seeded extension.
struct ExtConfig {
    int match = 2, gap = -3, mismatch = -3;
    int minLength = 0;
    int maxDiffs = kDiffRows - 1;  ///< per direction
    bool preferEnds = false, bothDirFlag = false;
    /// findAlignDiff's rules: best-cell ties go to the larger query advance, and an end cell
    /// is taken when its advance is within 6 of the best cell's. Otherwise the first best
    /// cell is kept and an end cell is taken unless it falls 6 short of the largest reach.
    bool byAdvance = false;

    ExtConfig() = default;
    ExtConfig(int minLen, int maxDiffsPerDir, bool ends, bool bothDirs)
        : minLength(minLen), maxDiffs(maxDiffsPerDir), preferEnds(ends), bothDirFlag(bothDirs) {}

    /// Default scores by mode (local mode's gap and mismatch given); matchScore > 0 replaces
    /// them, diffScore then scoring gaps and mismatches.
    void setScores(int matchScore, int diffScore, int localGap, int localMismatch) {
        if (matchScore > 0) {
            match = matchScore;
            gap = mismatch = diffScore;
        } else if (preferEnds) {
            match = 2;
            gap = mismatch = -3;
        } else {
            match = 2;
            gap = localGap;
            mismatch = localMismatch;
        }
    }
};

/// Both extensions of one seed and the end cells and coordinates chosen from them.
struct SeedExt {
    ExtConfig cfg;
    ExtDir F, B;
    int qstep = 1, sstep = 1;
    int fd = 0, fk = 0, bd = 0, bk = 0;  ///< chosen forward and backward cells
    int qStart = 0, qEnd = 0, sStart = 0, sEnd = 0;
    int reachSum = 0;

    explicit SeedExt(const ExtConfig& c) : cfg(c) {}

    /// Runs both directions and chooses the end cells; the seed bases were checked by the
    /// caller. False when the extension is too short, or too divergent in local mode.
    bool search(const char* querystr, int queryLen, int queryPos, int queryDir,
                const char* subjstr, int subjLen, int subjPos, int subjDir) {
        qstep = queryDir == 0 ? 1 : -1;
        sstep = subjDir == 0 ? 1 : -1;
        F.q.set(querystr, queryLen, queryPos, qstep, queryDir != 0);
        F.s.set(subjstr, subjLen, subjPos, sstep, subjDir != 0);
        F.active = true;
        F.start(cfg.match);
        if (cfg.bothDirFlag) {
            B.q.set(querystr, queryLen, queryPos, -qstep, queryDir != 0);
            B.s.set(subjstr, subjLen, subjPos, -sstep, subjDir != 0);
            B.active = true;
            B.start(cfg.match);
        } else {
            B.ended = true;
            ExtCell& c = B.cell(0, 0);
            c.reach = c.run = c.numdiff = c.score = 0;
            c.origin = -2;
        }

        const int limit = cfg.maxDiffs < kDiffRows - 1 ? cfg.maxDiffs : kDiffRows - 1;
        for (int d = 1; d <= limit; d++) {
            if (F.ended && B.ended) break;
            if (F.maxReach + B.maxReach < 20 * (d - 1) && F.bestD + 3 < d && B.bestD + 3 < d)
                break;
            if (!F.ended) F.row(d, cfg.match, cfg.gap, cfg.mismatch, cfg.byAdvance);
            if (!B.ended) B.row(d, cfg.match, cfg.gap, cfg.mismatch, cfg.byAdvance);
        }

        if (F.maxReach + B.maxReach < cfg.minLength) return false;

        choose(F, cfg.preferEnds, fd, fk);
        bd = bk = 0;
        if (cfg.bothDirFlag) choose(B, cfg.preferEnds, bd, bk);
        const ExtCell& fc = F.cell(fd, fk);
        const ExtCell& bc = B.cell(bd, bk);
        reachSum = fc.reach + bc.reach;
        if (reachSum < cfg.minLength) return false;
        if (cfg.bothDirFlag && !cfg.preferEnds && reachSum < 10 * (fd + bd)) return false;

        qStart = queryPos;
        sStart = subjPos;
        if (cfg.bothDirFlag) {
            qStart = queryPos - qstep * (ExtDir::qadv(bc, bk) - 1);
            sStart = subjPos - sstep * (ExtDir::sadv(bc, bk) - 1);
        }
        qEnd = queryPos + qstep * (ExtDir::qadv(fc, fk) - 1);
        sEnd = subjPos + sstep * (ExtDir::sadv(fc, fk) - 1);
        return true;
    }

    /// The end cell of one direction: the best cell overall, or the best end-reaching one
    /// when the end is allowed and near enough.
    void choose(ExtDir& D, bool allowEnd, int& cd, int& ck) const {
        cd = D.bestD;
        ck = D.bestK;
        if (!allowEnd || D.endD < 0) return;
        const ExtCell& e = D.cell(D.endD, D.endK);
        if (cfg.byAdvance) {
            int ea = ExtDir::qadv(e, D.endK);
            int ba = ExtDir::qadv(D.cell(D.bestD, D.bestK), D.bestK);
            if (ea > 0 && ea <= ba + 6) {
                cd = D.endD;
                ck = D.endK;
            }
        } else if (!(e.reach + 6 <= D.maxReach)) {
            cd = D.endD;
            ck = D.endK;
        }
    }

    /// Traces the chosen cells into R's rows in reading order: the backward half (ending
    /// with the seed column), then the forward half (starting with its own seed column).
    /// Returns the index where the forward half begins.
    size_t traceRows(ExtRows& R) {
        // A path has at most as many columns as the bases it consumes on both sides.
        const ExtCell& fc = F.cell(fd, fk);
        size_t most = (size_t)ExtDir::qadv(fc, fk) + (size_t)ExtDir::sadv(fc, fk);
        if (cfg.bothDirFlag) {
            const ExtCell& bc = B.cell(bd, bk);
            most += (size_t)ExtDir::qadv(bc, bk) + (size_t)ExtDir::sadv(bc, bk);
        }
        R.q.resize(most);
        R.s.resize(most);
        char* rq = &R.q[0];
        char* rs = &R.s[0];
        size_t n = 0;
        auto put = [rq, rs, &n](char a, char b, bool) {
            rq[n] = a;
            rs[n] = b;
            n++;
        };
        if (cfg.bothDirFlag) B.trace(bd, bk, put);
        const size_t half = n;
        F.trace(fd, fk, put);
        std::reverse(rq + half, rq + n);
        std::reverse(rs + half, rs + n);
        R.q.resize(n);
        R.s.resize(n);
        return half;
    }

    /// The chosen query and subject ranges into the alignment.
    void putCoords(DiffAlign& a) const {
        a.queryStart = qStart;
        a.queryEnd = qEnd;
        a.subjStart = sStart;
        a.subjEnd = sEnd;
    }

    /// Joins the halves: the seed column is kept once, in the backward half.
    void dropForwardSeed(ExtRows& R, size_t half) const {
        if (cfg.bothDirFlag && R.q.size() > half) {
            R.q.erase(half, 1);
            R.s.erase(half, 1);
        }
    }

    /// The debug dump of both matrices and halves; stops at a prompt.
    void dump(const ExtRows& R, size_t half) {
        const std::string& rq = R.q;
        const std::string& rs = R.s;
        if (cfg.bothDirFlag) {
            B.dump("Reverse matrix:");
            printf("Reverse alignment:\n   %s\n   %s\n\n", rq.substr(0, half).c_str(),
                   rs.substr(0, half).c_str());
        }
        F.dump("Forward matrix:");
        std::string fq = SeqUtil::reverseComplement(rq.substr(half));
        std::string fs = SeqUtil::reverseComplement(rs.substr(half));
        printf("Forward alignment:\n   %s\n   %s\n", fq.c_str(), fs.c_str());
        fflush(stdout);
        ask(stdout);
    }

    /// When the rows are longer than the minimum length in query bases and less identical
    /// than minIdentity percent, cuts them to the best-scoring window between match runs that
    /// is long and identical enough; the coordinates move inwards by the bases cut.
    void trimToIdentity(ExtRows& R, float minIdentity) {
        std::string& rq = R.q;
        std::string& rs = R.s;
        const int n = (int)rq.size();
        if (!(minIdentity > 0) || n == 0) return;
        // Most rows are identical enough: their totals decide before any prefix count.
        int matches = 0, queryBases = 0;
        for (int c = 0; c < n; c++) {
            matches += rq[c] == rs[c];
            queryBases += rq[c] != '-';
        }
        if (!(queryBases > cfg.minLength && (float)(matches * 100 / n) < minIdentity)) return;
        std::vector<int>& pm = R.pm;
        std::vector<int>& pq = R.pq;
        std::vector<int>& pg = R.pg;
        pm.resize((size_t)n + 1);
        pq.resize((size_t)n + 1);
        pg.resize((size_t)n + 1);
        pm[0] = pq[0] = pg[0] = 0;
        for (int c = 0; c < n; c++) {
            pm[c + 1] = pm[c] + (rq[c] == rs[c] ? 1 : 0);
            pq[c + 1] = pq[c] + (rq[c] != '-' ? 1 : 0);
            pg[c + 1] = pg[c] + ((rq[c] == '-' || rs[c] == '-') ? 1 : 0);
        }

        std::vector<int>& st = R.starts;
        std::vector<int>& en = R.ends;
        st.clear();
        en.clear();
        st.push_back(0);
        for (int c = 1; c < n; c++)
            if (rq[c] == rs[c] && rq[c - 1] != rs[c - 1]) st.push_back(c);
        for (int c = 0; c < n; c++)
            if (rq[c] == rs[c] && (c + 1 == n || rq[c + 1] != rs[c + 1])) en.push_back(c + 1);
        en.push_back(n);
        int bestA = -1, bestB = -1, bestScore = 0;
        for (int a : st)
            for (int b : en) {
                if (b <= a) continue;
                int len = b - a, m = pm[b] - pm[a], g = pg[b] - pg[a];
                if (pq[b] - pq[a] < cfg.minLength) continue;
                if ((float)(m * 100 / len) < minIdentity) continue;
                int sc = m * cfg.match + g * cfg.gap + (len - m - g) * cfg.mismatch;
                if (bestA < 0 || sc > bestScore) {
                    bestA = a;
                    bestB = b;
                    bestScore = sc;
                }
            }
        if (bestA < 0) return;
        auto bases = [](const std::string& row, int from, int to) {
            int k = 0;
            for (int c = from; c < to; c++) k += row[c] != '-';
            return k;
        };
        qStart += qstep * bases(rq, 0, bestA);
        sStart += sstep * bases(rs, 0, bestA);
        qEnd -= qstep * bases(rq, bestB, n);
        sEnd -= sstep * bases(rs, bestB, n);
        rq.erase((size_t)bestB);
        rs.erase((size_t)bestB);
        rq.erase(0, (size_t)bestA);
        rs.erase(0, (size_t)bestA);
    }
};

/// Writes rows into the string storage of the older kernels: the substitution form as
/// given, the indel form by the record's order rule, and counts in their convention (`del`
/// counts query-side gaps; `ins` is not written).
void writeOldStorage(DiffAlign& a, const std::string& q, const std::string& s) {
    a.initOldStorage();
    a.origQalign.assign(q);
    a.origSalign.assign(s);
    a.makeAlignFromOrig();
    int matches = 0, qGaps = 0, sGaps = 0, subs = 0;
    const size_t n = std::min(q.size(), s.size());
    for (size_t c = 0; c < n; c++) {
        if (q[c] == s[c])
            matches++;
        else if (q[c] == '-')
            qGaps++;
        else if (s[c] == '-')
            sGaps++;
        else
            subs++;
    }
    a.ident = matches;
    a.del = qGaps;
    a.sub = subs;
    a.diff = qGaps + sGaps + 2 * subs;
    a.origdiff = qGaps + sGaps + subs;
}

/// Checks that every character of columns [from, to) is a letter or a gap.
bool rowsAreText(const std::string& q, const std::string& s, size_t from, size_t to) {
    for (size_t i = from; i < to; i++) {
        unsigned char a = (unsigned char)q[i], b = (unsigned char)s[i];
        if (!((isalpha(a) || a == '-') && (isalpha(b) || b == '-'))) return false;
    }
    return true;
}

/// Per-thread records and rows of findDiffRegion.
struct RegionScratch {
    DiffAlign fwd, bwd;
    std::string q, s;
};

RegionScratch& regionScratch() {
    thread_local RegionScratch r;
    return r;
}

const int kBad = -10000;

}  // namespace

// =============================================================================================

DiffUtil::DiffUtil()
    : matrixRows(nullptr), rowCount(0), colCount(0), traceBand(0), selfQueryRow(128),
      selfSubjRow(128), realignBuf1(128), realignBuf2(128) {}

DiffUtil::~DiffUtil() {
    for (int r = 0; r < rowCount; r++) safeFree(matrixRows[r]);
    safeFree(matrixRows);
}

void DiffUtil::expand(int rows, int cols) {
    int newRows = rowCount, newCols = colCount;
    while (newRows <= rows) newRows += 100;
    while (newCols <= cols) newCols += 100;
    if (newCols != colCount)
        for (int r = 0; r < rowCount; r++)
            matrixRows[r] = (Cell*)safeRealloc(matrixRows[r], sizeof(Cell) * (size_t)newCols);
    if (newRows != rowCount) {
        matrixRows = (Cell**)safeRealloc(matrixRows, sizeof(Cell*) * (size_t)newRows);
        for (int r = rowCount; r < newRows; r++)
            matrixRows[r] = (Cell*)safeMalloc(sizeof(Cell) * (size_t)newCols);
    }
    rowCount = newRows;
    colCount = newCols;
}

void DiffUtil::_fill(const char* A, int n, const char* B, int m, bool freeEndGaps,
                     bool caseWeight, int mismatch, int mind, int maxd) {
    expand(n, m);
    // Compared characters (upper case with case weighting) and per-column gap terms.
    fillA.assign(A, (size_t)n);
    fillB.assign(B, (size_t)m);
    if (caseWeight) {
        for (char& c : fillA) c = (char)toupper((unsigned char)c);
        for (char& c : fillB) c = (char)toupper((unsigned char)c);
    }
    const char* a1 = fillA.data();
    const char* b1 = fillB.data();
    colUp.resize((size_t)m + 1);
    colNoRun.resize((size_t)m + 1);
    colNext.resize((size_t)m + 1);
    colLower.resize((size_t)m + 1);
    for (int j = 0; j <= m; j++) {
        // A gap opposite s1's base: free at s2's ends, dearer inside a run of equal s2 bases.
        const bool run = j > 0 && j < m && b1[j] == b1[j - 1];
        colNoRun[(size_t)j] = (j > 0 && !run) ? 1 : 0;
        colNext[(size_t)j] = j < m ? b1[j] : (char)127;  // 127: never sorts before a base
        colUp[(size_t)j] = ((freeEndGaps && (j == 0 || j == m)) ? 0 : -4) - (run ? 2 : 0);
        colLower[(size_t)j] = (caseWeight && j > 0 && islower((unsigned char)B[j - 1])) ? 2 : 0;
    }

    Cell** M = matrixRows;
    M[0][0].score = 0;
    M[0][0].direction = 255;
    for (int i = 0; i <= n; i++) {
        int lo = 0, hi = m;
        if (mind != 0) {
            lo = std::max(i + mind + 1, 0);
            hi = std::min(i + maxd - 1, m);
            for (int e : {i + mind, i + maxd})
                if (e >= 0 && e <= m) {
                    M[i][e].score = kBad;
                    M[i][e].direction = 254;
                }
        }
        if (traceBand) printf("  %d:  %d..%d\n", i, lo, hi);
        const bool hasA = i > 0, hasAn = i < n;
        const char a = hasA ? a1[i - 1] : 0, an = hasAn ? a1[i] : 0;
        // A gap opposite s2's base: free at s1's ends, dearer inside a run of equal s1 bases.
        const bool aRun = hasA && hasAn && an == a;
        const int leftBase = ((freeEndGaps && (i == 0 || i == n)) ? 0 : -4) - (aRun ? 2 : 0);
        const int lowA = (caseWeight && hasA && islower((unsigned char)A[i - 1])) ? 2 : 0;
        Cell* cur = M[i];
        const Cell* prev = hasA ? M[i - 1] : nullptr;
        int j = lo;
        if (j == 0) {
            if (hasA) {
                int v = prev[0].score + colUp[0];
                cur[0].score = v > kBad ? v : kBad;
                cur[0].direction = v > kBad ? 1 : 255;
            }
            j = 1;
        }
        if (!hasA) {
            for (; j <= hi; j++) {
                const int v = cur[j - 1].score + leftBase;
                cur[j].score = v > kBad ? v : kBad;
                cur[j].direction = v > kBad ? 3 : 255;
            }
            continue;
        }
        // Branch-free maximum: the characters are random, so comparisons do not predict.
        // Strict comparisons keep the diagonal on ties, then the move from the left.
        // The left and diagonal scores stay in registers along the row; conditions are
        // evaluated without branches (the characters are random, so branches mispredict).
        const int notARun = aRun ? 0 : 1;
        const char anOr = hasAn ? an : (char)127;  // 127: never sorts before a base
        const int* cu = colUp.data();
        const uint8_t* cnr = colNoRun.data();
        const char* cn = colNext.data();
        const uint8_t* cl = colLower.data();
        const int matchBase = caseWeight ? 8 - lowA : 4;
        int left = cur[j - 1].score, diag = prev[j - 1].score;
        for (; j <= hi; j++) {
            const char b = b1[j - 1];
            const int up = prev[j].score;
            const int ds = a == b ? matchBase - (caseWeight ? cl[j] : 0) : mismatch;
            int best = diag + ds;
            int dir = 2;
            if (best <= kBad) {
                best = kBad;
                dir = 255;
            }
            const int vl = left + leftBase - (notARun & (int)(cn[j] < a));
            dir = vl > best ? 3 : dir;
            best = vl > best ? vl : best;
            const int vu = up + cu[j] - (cnr[j] & (int)(anOr < b));
            dir = vu > best ? 1 : dir;
            best = vu > best ? vu : best;
            cur[j].score = best;
            cur[j].direction = (uint8_t)dir;
            left = best;
            diag = up;
        }
    }
}

bool DiffUtil::_traceback(const char* A, int n, const char* B, int m, stringbuffer& out1,
                          stringbuffer& out2, int& cols, int& i, int& j) {
    Cell** M = matrixRows;
    cols = 0;
    i = n;
    j = m;
    while (i > 0 || j > 0) {
        const int d = M[i][j].direction;
        if (d == 1 && i > 0) {
            out1.append(A[i - 1]);
            out2.append('-');
            i--;
        } else if (d == 2 && i > 0 && j > 0) {
            out1.append(A[i - 1]);
            out2.append(B[j - 1]);
            i--;
            j--;
        } else if (d == 3 && j > 0) {
            out1.append('-');
            out2.append(B[j - 1]);
            j--;
        } else {
            return false;
        }
        cols++;
    }
    return true;
}

int DiffUtil::align2(const stringbuffer& s1, const stringbuffer& s2, stringbuffer& out1,
                     stringbuffer& out2, bool freeEndGaps, int mind, int maxd) {
    out1.clear();
    out2.clear();
    const int n = s1.getLen(), m = s2.getLen();
    _fill(s1.c_str(), n, s2.c_str(), m, freeEndGaps, false, kBad, mind, maxd);
    if (traceBand) {
        fflush(stdout);
        ask(stdout);
    }
    int cols, i, j;
    if (!_traceback(s1.c_str(), n, s2.c_str(), m, out1, out2, cols, i, j)) {
        printf("Invalid direction found at [%d][%d] mind=%d  maxd=%d s1.length()=%d/%d  "
               "s2.length=%d/%d:   %d\n   %s\n   %s\n",
               i, j, mind, maxd, n, s1.getLen(), m, s2.getLen(), matrixRows[i][j].direction,
               out1.c_str(), out2.c_str());
        fflush(stdout);
        // Show the band once; a second failure of the traced run goes straight on.
        if (!traceBand) {
            traceBand = 1;
            stringbuffer t1, t2;
            align2(s1, s2, t1, t2, freeEndGaps, mind, maxd);
        }
        fatal("Error:  DiffUtil::align2 - Invalid alignment state.\n");
    }
    std::reverse(out1.data(), out1.data() + out1.getLen());
    std::reverse(out2.data(), out2.data() + out2.getLen());
    return cols;
}

int DiffUtil::realign(const stringbuffer& row1, const stringbuffer& row2, stringbuffer& out1,
                      stringbuffer& out2) {
    realignBuf1.clear();
    realignBuf2.clear();
    int d = 0, lo = 0, hi = 0;
    const int n = std::min(row1.getLen(), row2.getLen());
    for (int c = 0; c < n; c++) {
        char a = row1[c], b = row2[c];
        if (a != '-') realignBuf1.append(a);
        if (b != '-') realignBuf2.append(b);
        if (a == '-' && b != '-')
            d++;
        else if (b == '-' && a != '-')
            d--;
        lo = std::min(lo, d);
        hi = std::max(hi, d);
    }
    return align2(realignBuf1, realignBuf2, out1, out2, true, lo - 6, hi + 6);
}

// ---------------------------------------------------------------------------------------------

int DiffUtil::selfAlign(const stringbuffer& seq, DiffAlignBuffer& pool,
                        std::vector<DiffAlign*>& out) {
    const int n = seq.getLen();
    _selfPass(seq.c_str(), n, false, pool, out);
    selfRev.assign(seq.c_str(), (size_t)n);
    std::reverse(selfRev.begin(), selfRev.end());
    _selfPass(selfRev.data(), n, true, pool, out);
    return (int)out.size();
}

void DiffUtil::_selfPass(const char* s, int n, bool reversed, DiffAlignBuffer& pool,
                         std::vector<DiffAlign*>& out) {
    selfCandidates.clear();
    if (n <= 0) return;
    if ((int)selfRowFirst.size() < n + 1) {
        selfRowFirst.resize((size_t)n + 1);
        selfRowOff.resize((size_t)n + 1);
    }
    // Only the band of each row is stored: rows 0..6 whole, later rows from the diagonal to
    // the right edge, plus one spare cell for the border the next row may read.
    int left = 1, right = n;
    size_t used = 0;
    for (int i = 0; i <= n; i++) {
        const int first = std::max(i + 1, left), last = std::min(right, n);
        if (first > last) break;
        selfRowFirst[i] = first;
        selfRowOff[i] = (int)used;
        used += (size_t)(last - first + 2);
        if (selfCells.size() < used) selfCells.resize(std::max(used, selfCells.size() * 2));
        for (int j = first; j <= last; j++) {
            SelfCell c{0, 0, 0, 0, 0};
            if (j > first) {
                const SelfCell& l = _self(i, j - 1);
                if (l.direction > 3)
                    safeAssert("matrix2[i][j-1].direction >= 0 && matrix2[i][j-1].direction <= 3",
                               __FILE__, __LINE__, __PRETTY_FUNCTION__);
                if (l.score - 5 > c.score) c = SelfCell{l.score - 5, l.cols + 1, l.diffs + 1, 3, 0};
            }
            if (i > 0) {
                const SelfCell& u = _self(i - 1, j);
                if (u.direction > 3)
                    safeAssert("matrix2[i-1][j].direction >= 0 && matrix2[i-1][j].direction <= 3",
                               __FILE__, __LINE__, __PRETTY_FUNCTION__);
                if (u.score - 5 > c.score) c = SelfCell{u.score - 5, u.cols + 1, u.diffs + 1, 1, 0};
            }
            if (i > 0 && j > first) {
                const SelfCell& g = _self(i - 1, j - 1);
                if (g.direction > 3)
                    safeAssert("matrix2[i-1][j-1].direction >= 0 && matrix2[i-1][j-1].direction <= 3",
                               __FILE__, __LINE__, __PRETTY_FUNCTION__);
                bool eq = s[i - 1] == s[j - 1];
                int v = g.score + (eq ? 2 : -5);
                if (v > c.score) c = SelfCell{v, g.cols + 1, g.diffs + (eq ? 0 : 1), 2, 0};
            }
            if (i > 6) {
                // New paths start only in the first seven rows.
                if (c.score == 0) {
                    c.score = kBad;
                    if (j == first) left++;
                } else {
                    right = j + 1;
                }
            }
            if (c.cols > 39 && c.diffs < c.cols / 10)
                selfCandidates.push_back(std::make_pair(std::make_pair(i, j), c.score));
            _self(i, j) = c;
        }
        if (right <= left) break;
        const int nextLast = std::min(right, n);
        if (nextLast > last) _self(i, nextLast) = SelfCell{kBad, 0, 0, 0, 0};
    }

    // Equal scores keep fill order (rows, then columns, ascending), so the result does not
    // depend on the sort; the full order needs no temporary buffer.
    std::sort(selfCandidates.begin(), selfCandidates.end(),
              [](const std::pair<std::pair<int, int>, int>& a, const std::pair<std::pair<int, int>, int>& b) {
                  if (selfSortFn(a, b)) return true;
                  if (selfSortFn(b, a)) return false;
                  return a.first < b.first;
              });

    for (const auto& cand : selfCandidates) {
        int i = cand.first.first, j = cand.first.second;
        selfQueryRow.clear();
        selfSubjRow.clear();
        int iLo = n + 1, iHi = 0, jLo = n + 1, jHi = 0;
        bool dropped = false;
        while (!(i == 0 && j == 0)) {
            SelfCell& c = _self(i, j);
            if (c.direction == 0) break;
            if (c.visited) {
                dropped = true;
                break;
            }
            c.visited = 1;
            char ci = 0, cj = 0;
            if (c.direction == 1) {
                ci = s[i - 1];
                cj = '-';
            } else if (c.direction == 2) {
                ci = s[i - 1];
                cj = s[j - 1];
            } else if (c.direction == 3) {
                ci = '-';
                cj = s[j - 1];
            } else {
                SAFE_ASSERT(false);
                dropped = true;
                break;
            }
            if (ci != '-') {
                iLo = std::min(iLo, i);
                iHi = std::max(iHi, i);
            }
            if (cj != '-') {
                jLo = std::min(jLo, j);
                jHi = std::max(jHi, j);
            }
            // Pass 2 runs on the reversed sequence: its j side is the earlier copy.
            selfQueryRow.append(reversed ? cj : ci);
            selfSubjRow.append(reversed ? ci : cj);
            if (c.direction != 3) i--;
            if (c.direction != 1) j--;
        }
        if (dropped || iHi == 0 || jHi == 0) continue;
        int qs, qe, ss, se;
        if (!reversed) {
            std::reverse(selfQueryRow.data(), selfQueryRow.data() + selfQueryRow.getLen());
            std::reverse(selfSubjRow.data(), selfSubjRow.data() + selfSubjRow.getLen());
            qs = iLo;
            qe = iHi;
            ss = jLo;
            se = jHi;
        } else {
            qs = n - jHi + 1;
            qe = n - jLo + 1;
            ss = n - iHi + 1;
            se = n - iLo + 1;
            bool dup = false;
            for (DiffAlign* a : out)
                if (a->queryStart == qs && a->queryEnd == qe && a->subjStart == ss &&
                    a->subjEnd == se) {
                    dup = true;
                    break;
                }
            if (dup) continue;
        }
        DiffAlign* a = pool.newDiffAlign();
        a->_startCompact();
        a->origQalignBuf.append(selfQueryRow.c_str());
        a->origSalignBuf.append(selfSubjRow.c_str());
        a->queryStart = qs;
        a->queryEnd = qe;
        a->subjStart = ss;
        a->subjEnd = se;
        a->computeStats();
        out.push_back(a);
    }
}

// ---------------------------------------------------------------------------------------------

int DiffUtil::diff(const stringbuffer& query, int queryAnchor, int queryDir,
                   const stringbuffer& subj, int subjAnchor, int subjDir, int maxDiffs,
                   bool buildRows, bool keepSubs, DiffAlign& a, bool reportAmbiguity) {
    DiffScratch& X = diffScratch();
    const AnchoredSeq Q(query.c_str(), query.getLen(), queryAnchor, queryDir);
    const AnchoredSeq S(subj.c_str(), subj.getLen(), subjAnchor, subjDir);
    auto cell = [&X](int d, int k) -> DiffCell& { return X.m[d][k + kDiag0]; };

    // Extends the matches of cell (d, k); true when a position ran out of range.
    auto extend = [&](DiffCell& c, int k) {
        int qt = c.reach + (k > 0 ? k : 0), st = c.reach + (k < 0 ? -k : 0);
        while (qt < Q.avail && st < S.avail && Q.at(qt) == S.at(st)) {
            qt++;
            st++;
            c.reach++;
            c.run++;
        }
        return !(qt < Q.avail && st < S.avail);
    };

    DiffCell& c0 = cell(0, 0);
    c0 = DiffCell{0, 0, -2, 0};
    bool ended = extend(c0, 0);
    const int limit = std::min(maxDiffs, kDiffRows - 1);
    int dFinal = 0;
    for (int d = 1; !ended && d <= limit; d++) {
        for (int k = -d; k <= d; k++) {
            int reach = 0, origin = 0, cost = 0;
            bool have = false;
            if (k >= 2 - d) {
                const DiffCell& p = cell(d - 1, k - 1);
                reach = p.reach + (k <= 0 ? 1 : 0);
                origin = -1;
                cost = p.cost + 1;
                have = true;
            }
            if (k >= 1 - d && k <= d - 1) {
                const DiffCell& p = cell(d - 1, k);
                if (!have || p.reach + 1 > reach) {
                    reach = p.reach + 1;
                    origin = 0;
                    cost = p.cost + 2;
                    have = true;
                }
            }
            if (k <= d - 2) {
                const DiffCell& p = cell(d - 1, k + 1);
                int r = p.reach + (k >= 0 ? 1 : 0);
                if (!have || r > reach) {
                    reach = r;
                    origin = 1;
                    cost = p.cost + 1;
                }
            }
            DiffCell& c = cell(d, k);
            c = DiffCell{reach, 0, origin, cost};
            if (extend(c, k)) ended = true;
        }
        dFinal = d;
    }

    int bk = 0;
    for (int k = -dFinal; k <= dFinal; k++) {
        const DiffCell& c = cell(dFinal, k);
        const DiffCell& b = cell(dFinal, bk);
        if (k == -dFinal || c.reach > b.reach || (c.reach == b.reach && c.cost < b.cost)) bk = k;
    }
    const DiffCell& best = cell(dFinal, bk);
    if (reportAmbiguity)
        for (int k = -dFinal; k <= dFinal; k++)
            if (k != bk && cell(dFinal, k).reach == best.reach)
                printf("Ambiguous match %d on diagonals %d (%d diff) and %d (%d diff)\n", best.reach,
                       bk, best.cost, k, cell(dFinal, k).cost);

    const int qadv = best.reach + (bk > 0 ? bk : 0);
    const int sadv = best.reach + (bk < 0 ? -bk : 0);
    a.diff = dFinal;
    a.queryEnd = queryAnchor + Q.step * (qadv - 1);
    a.subjEnd = subjAnchor + S.step * (sadv - 1);

    // Trace back from the end, last column first.
    std::string& rq = X.rq;
    std::string& rs = X.rs;
    rq.clear();
    rs.clear();
    int qt = qadv - 1, st = sadv - 1, k = bk;
    int matches = 0, subs = 0, qGaps = 0, sGaps = 0;
    for (int d = dFinal; d >= 0; d--) {
        const DiffCell& c = cell(d, k);
        for (int r = 0; r < c.run; r++, qt--, st--) {
            if (buildRows) {
                rq.push_back(Q.at(qt));
                rs.push_back(S.at(st));
            }
            a.queryStart = Q.posAt(qt);
            a.subjStart = S.posAt(st);
            matches++;
        }
        if (d == 0) break;
        char qc = '-', sc = '-';
        if (c.origin != 1) {
            qc = Q.at(qt);
            a.queryStart = Q.posAt(qt);
            qt--;
        }
        if (c.origin != -1) {
            sc = S.at(st);
            a.subjStart = S.posAt(st);
            st--;
        }
        if (c.origin == -1)
            sGaps++;
        else if (c.origin == 1)
            qGaps++;
        else
            subs++;
        if (buildRows) {
            rq.push_back(qc);
            rs.push_back(sc);
        }
        k += c.origin;
    }

    int cols = matches + subs + qGaps + sGaps;
    if (buildRows) {
        std::reverse(rq.begin(), rq.end());
        std::reverse(rs.begin(), rs.end());
        const std::string* oq = &rq;
        const std::string* os = &rs;
        if (!keepSubs) {
            X.xq.clear();
            X.xs.clear();
            DiffAlign::expandMismatches(rq.data(), rs.data(), (int)rq.size(), [&X](char q, char s) {
                X.xq.push_back(q);
                X.xs.push_back(s);
            });
            cols += subs;
            oq = &X.xq;
            os = &X.xs;
        }
        a._startCompact();
        a.origQalignBuf.append(oq->c_str());
        a.origSalignBuf.append(os->c_str());
    }
    a.ident = matches;
    a.del = qGaps;
    a.sub = subs;
    a.diff = sGaps + qGaps + subs * (keepSubs ? 1 : 2);
    return cols;
}

bool DiffUtil::findAlignDiff(const char* querystr, int queryLen, int queryPos, int queryDir,
                             const char* subjstr, int subjLen, int subjPos, int subjDir,
                             int minLength, bool preferEnds, bool bothDirFlag, DiffAlign* align,
                             int matchScore, int diffScore, float minIdentity, int maxDiffs) {
    const bool debug = minLength == -20;
    ExtConfig cfg(debug ? 40 : minLength, maxDiffs, preferEnds, bothDirFlag);
    cfg.byAdvance = true;
    cfg.setScores(matchScore, diffScore, -5, -7);

    // With bothDirFlag the two seed bases must be in range and agree.
    if (bothDirFlag) {
        if (queryPos < 1 || queryPos > queryLen || subjPos < 1 || subjPos > subjLen) return false;
        char qc = querystr[queryPos - 1], sc = subjstr[subjPos - 1];
        if ((queryDir == 0 ? qc : comp(qc)) != (subjDir == 0 ? sc : comp(sc))) return false;
    }

    SeedExt X(cfg);
    if (!X.search(querystr, queryLen, queryPos, queryDir, subjstr, subjLen, subjPos, subjDir))
        return false;
    ExtRows& R = extRows();
    const size_t half = X.traceRows(R);
    X.dropForwardSeed(R, half);
    if (debug) X.dump(R, half);
    X.trimToIdentity(R, minIdentity);

    X.putCoords(*align);
    align->_startCompact();
    align->origQalignBuf.append(R.q.c_str());
    align->origSalignBuf.append(R.s.c_str());
    align->computeStats();
    return true;
}

bool DiffUtil::findAlignDiffScores(const char* querystr, int queryLen, int queryPos,
                                   int queryDir, const char* subjstr, int subjLen, int subjPos,
                                   int subjDir, int minLength, bool preferEnds, bool bothDirFlag,
                                   DiffAlign* align, int matchScore, int diffScore,
                                   float /*minIdentity*/, int maxDiffs) {
    ExtConfig cfg(minLength, maxDiffs, preferEnds, bothDirFlag);
    cfg.setScores(matchScore, diffScore, -4, -8);

    if (bothDirFlag) {
        bool agree = false;
        if (queryPos >= 1 && queryPos <= queryLen && subjPos >= 1 && subjPos <= subjLen) {
            char qc = querystr[queryPos - 1], sc = subjstr[subjPos - 1];
            agree = (queryDir == 0 ? qc : comp(qc)) == (subjDir == 0 ? sc : comp(sc));
        }
        if (!agree) {
            safeAssert("!bothDirFlag || (queryDir == 0 ? querystr[queryPos-1] : revcomp[(int) "
                       "querystr[queryPos-1]]) == (subjDir == 0 ? subjstr[subjPos-1] : "
                       "revcomp[(int) subjstr[subjPos-1]])",
                       __FILE__, __LINE__, __PRETTY_FUNCTION__);
            return false;
        }
    }

    SeedExt X(cfg);
    if (!X.search(querystr, queryLen, queryPos, queryDir, subjstr, subjLen, subjPos, subjDir))
        return false;
    X.putCoords(*align);
    align->origdiff = X.fd + X.bd;
    align->ident = X.reachSum - align->origdiff - (bothDirFlag ? 1 : 0);
    return true;
}

bool DiffUtil::findAlignDiffOld(const char* querystr, int queryLen, int queryPos,
                                const char* subjstr, int subjLen, int subjPos, int minLength,
                                bool preferEnds, DiffAlign* align, int matchScore, int diffScore,
                                float minIdentity) {
    const bool debug = minLength == -20;
    ExtConfig cfg(debug ? 40 : minLength, 14, preferEnds, true);
    cfg.setScores(matchScore, diffScore, -4, -8);

    // Both strands forward; the seed bases must be in range and equal.
    if (queryPos < 1 || queryPos > queryLen || subjPos < 1 || subjPos > subjLen ||
        querystr[queryPos - 1] != subjstr[subjPos - 1]) {
        safeAssert("querystr[queryPos-1] == subjstr[subjPos-1]", __FILE__, __LINE__,
                   __PRETTY_FUNCTION__);
        return false;
    }

    SeedExt X(cfg);
    if (!X.search(querystr, queryLen, queryPos, 0, subjstr, subjLen, subjPos, 0)) return false;
    ExtRows& R = extRows();
    const size_t half = X.traceRows(R);
    if (!rowsAreText(R.q, R.s, 0, half)) {
        safeAssert("(isalpha(rqalign[i]) || rqalign[i] == '-') && (isalpha(rsalign[i]) || "
                   "rsalign[i] == '-')",
                   __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return false;
    }
    if (!rowsAreText(R.q, R.s, half, R.q.size())) {
        safeAssert("(isalpha(fqalign[i]) || fqalign[i] == '-') && (isalpha(fsalign[i]) || "
                   "fsalign[i] == '-')",
                   __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return false;
    }
    X.dropForwardSeed(R, half);
    if (debug) X.dump(R, half);
    X.trimToIdentity(R, minIdentity);

    X.putCoords(*align);
    writeOldStorage(*align, R.q, R.s);
    return true;
}

bool DiffUtil::findDiffRegion(const stringbuffer& query, int queryAnchor, int queryDir,
                              const stringbuffer& subj, int subjAnchor, int subjDir,
                              int minLength, int maxDiffs, bool buildRows, bool keepSubs,
                              DiffAlign& align) {
    if (queryAnchor < 1 || queryAnchor > query.getLen() || subjAnchor < 1 ||
        subjAnchor > subj.getLen())
        return false;
    const char qa = query[queryAnchor - 1], sa = subj[subjAnchor - 1];
    const bool anchorsDiffer = (queryDir == 0 ? qa : comp(qa)) != (subjDir == 0 ? sa : comp(sa));
    const int queryBack = queryDir == 0 ? 1 : 0, subjBack = subjDir == 0 ? 1 : 0;

    // Both runs start at the anchors: forward in the given directions, backward in the others.
    RegionScratch& X = regionScratch();
    DiffAlign& F = X.fwd;
    DiffAlign& B = X.bwd;
    F.clear();
    B.clear();
    const int fcols = diff(query, queryAnchor, queryDir, subj, subjAnchor, subjDir, maxDiffs,
                           buildRows, keepSubs, F, false);
    const int bcols = diff(query, queryAnchor, queryBack, subj, subjAnchor, subjBack, maxDiffs,
                           buildRows, keepSubs, B, false);
    if (fcols + bcols <= minLength) return false;

    // Coordinates ascend on both sides, whatever the directions.
    int qs = queryDir == 0 ? B.queryEnd : F.queryEnd;
    int qe = queryDir == 0 ? F.queryEnd : B.queryEnd;
    int ss = subjDir == 0 ? B.subjEnd : F.subjEnd;
    int se = subjDir == 0 ? F.subjEnd : B.subjEnd;
    align.queryStart = qs;
    align.queryEnd = qe;
    align.subjStart = ss;
    align.subjEnd = se;
    // The anchor column was counted by both runs.
    align.diff = F.diff + B.diff - (anchorsDiffer ? 1 : 0);
    align.ident = F.ident + B.ident - (anchorsDiffer ? 0 : 1);
    if (!buildRows) return true;

    // The backward run's indel rows turned into reading order of the forward run, then the
    // forward run's rows without the two anchor bases, which the backward half already holds.
    // With equal anchors that drops exactly the first (match) column.
    std::string& rq = X.q;
    std::string& rs = X.s;
    rq.assign(B.getQalign());
    rs.assign(B.getSalign());
    SeqUtil::revcompString(rq);
    SeqUtil::revcompString(rs);
    const std::string& fq = F.getQalign();
    const std::string& fs = F.getSalign();
    bool qAnchor = false, sAnchor = false;
    for (size_t c = 0; c < fq.size() && c < fs.size(); c++) {
        char a = fq[c], b = fs[c];
        if (a != '-' && !qAnchor) {
            qAnchor = true;
            a = '-';
        }
        if (b != '-' && !sAnchor) {
            sAnchor = true;
            b = '-';
        }
        if (a == '-' && b == '-') continue;
        rq.push_back(a);
        rs.push_back(b);
    }

    // Trim non-match columns from both ends. The rows run from the start coordinate upwards
    // on a side read forward, and from the end coordinate downwards on a side read backward.
    int& qLead = queryDir == 0 ? qs : qe;
    int& qTrail = queryDir == 0 ? qe : qs;
    int& sLead = subjDir == 0 ? ss : se;
    int& sTrail = subjDir == 0 ? se : ss;
    const int qIn = queryDir == 0 ? 1 : -1, sIn = subjDir == 0 ? 1 : -1;
    size_t lo = 0, hi = rq.size();
    for (; lo < hi && rq[lo] != rs[lo]; lo++) {
        if (rq[lo] != '-') qLead += qIn;
        if (rs[lo] != '-') sLead += sIn;
    }
    for (; hi > lo && rq[hi - 1] != rs[hi - 1]; hi--) {
        if (rq[hi - 1] != '-') qTrail -= qIn;
        if (rs[hi - 1] != '-') sTrail -= sIn;
    }
    rq.erase(hi);
    rs.erase(hi);
    rq.erase(0, lo);
    rs.erase(0, lo);

    align.queryStart = qs;
    align.queryEnd = qe;
    align.subjStart = ss;
    align.subjEnd = se;
    writeOldStorage(align, rq, rs);
    return true;
}
