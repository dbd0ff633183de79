/*
 * Takes pairs of alignments whose query or subject ranges overlap and cuts them back until each
 * base is claimed once. needsTrim must run first: it stores the pair, the shared length and the
 * side each piece would lose, and trim reads that state. trim picks a split at an annotated
 * boundary or where the fewest differences remain, tests both pieces with checkTrimmed, then cuts
 * with newTruncate. checkForExonCorrection is a separate entry that sets the same state itself and
 * shifts columns between two pieces on one subject. Throughout, side 0 is the start of a row, side
 * 1 its end, and coordinates are inclusive.
 */
#include "overlap/ChimeraMgr.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "align/DiffAlign.h"
#include "annotation/AnnotatedRegion.h"
#include "annotation/SequenceAnnotator.h"
#include "overlap/StitchAligner.h"
#include "project/Context.h"
#include "reads/SeqUtil.h"
#include "util/Failure.h"
#include "util/IntNull.h"

namespace {

const int MIN_PIECE_COLUMNS = 10;  ///< columns a trimmed piece keeps at least
const int EXON_WINDOW_SLACK = 10;  ///< bases looked at beyond the stretch a trim may cut

/// Column k of a row walked from its start (side 0) or from its end (side 1).
inline int at(int side, int n, int k) { return side == 1 ? n - 1 - k : k; }

inline bool hasGap(const stringbuffer& q, const stringbuffer& s, int c) {
    return q[c] == '-' || s[c] == '-';
}

/// Columns walked from the side end of the rows until `bases` characters of `counted` are
/// passed, then past every column with a gap in either row. `other`, when given, receives the
/// non-gap characters of otherRow in the columns walked.
int walkRows(int side, const stringbuffer& countedRow, const stringbuffer& otherRow,
             const stringbuffer& q, const stringbuffer& s, int bases, int* other) {
    const int n = std::min(q.getLen(), s.getLen());
    int c = 0, passed = 0, seen = 0;
    for (; c < n && passed < bases; c++) {
        const int k = at(side, n, c);
        if (countedRow[k] != '-') passed++;
        if (otherRow[k] != '-') seen++;
    }
    // Going on past gap columns makes the remaining piece begin on a column with a base in both
    // rows. With bases 2, counted row AC-G and other row ACTG, two columns pass the bases, the
    // third is skipped as a gap, and both the result and `other` are 3.
    for (; c < n; c++) {
        const int k = at(side, n, c);
        if (!hasGap(q, s, k)) break;
        if (otherRow[k] != '-') seen++;
    }
    if (other) *other = seen;
    return c;
}

}  // namespace

// minIdentity is a percentage. Until they are set, a null annotator makes lookupExon find nothing,
// a null context makes countAlignStats use its built-in scores, and queryOverlapOnly keeps
// needsTrim from looking for subject overlaps.
ChimeraMgr::ChimeraMgr(int minLength, double minIdentity)
    : minLength(minLength), minIdentity(minIdentity), d1(nullptr), d2(nullptr), side1(0),
      side2(0), identical(false), contained(false), sharedBases(0), trimBases1(0),
      trimBases2(0), subjOverlap(false), queryOverlap(false), queryOverlapOnly(true),
      splitBase(-1), queryRange{0, 0, 0, 0}, subjRange{0, 0, 0, 0}, const1(false),
      const2(false), exonCorrection(false), annotator(nullptr), context(nullptr) {}

ChimeraMgr::~ChimeraMgr() {}

// Returns true only when there is something to cut. Identical and contained pairs return false
// with their flag set, because cutting the shared stretch would use up one piece entirely. Query
// ends are ordered with min and max since a query may run downwards; subject ends are used as they
// stand, so subjStart must not exceed subjEnd.
bool ChimeraMgr::needsTrim(DiffAlign* a1, DiffAlign* a2) {
    d1 = a1;
    d2 = a2;
    queryOverlap = subjOverlap = identical = contained = false;
    sharedBases = trimBases1 = trimBases2 = 0;

    const int a = std::min(a1->queryStart, a1->queryEnd), b = std::max(a1->queryStart, a1->queryEnd);
    const int c = std::min(a2->queryStart, a2->queryEnd), e = std::max(a2->queryStart, a2->queryEnd);
    queryRange[0] = a;
    queryRange[1] = b;
    queryRange[2] = c;
    queryRange[3] = e;

    const bool sameSubject = a1->subjId == a2->subjId;
    const int o = a1->subjStart, t = a1->subjEnd, r = a2->subjStart, u = a2->subjEnd;
    if (sameSubject) {
        subjRange[0] = o;
        subjRange[1] = t;
        subjRange[2] = r;
        subjRange[3] = u;
        if (a == c && b == e && o == r && t == u) {
            identical = true;
            return false;
        }
    }
    if ((a <= c && e <= b) || (c <= a && b <= e)) {
        contained = true;
        return false;
    }
    const bool onSubject = !queryOverlapOnly && sameSubject;
    if (onSubject && ((o <= r && u <= t) || (r <= o && t <= u))) {
        contained = true;
        return false;
    }

    // The shared stretch lies at the high query end of one piece and the low end of the other, and
    // the direction decides which row end that is. For 1..100 and 91..200, l is 10, d1 would lose
    // its end (side 1) and d2 its start (side 0). If d2 ran 200..91 instead, its low end would be
    // queryEnd, hence side 1.
    const bool fwd1 = a1->queryStart < a1->queryEnd, fwd2 = a2->queryStart < a2->queryEnd;
    int l = 0, qSide1 = 0, qSide2 = 0;
    if (a <= c && c <= b) {
        l = b - c + 1;
        qSide1 = fwd1 ? 1 : 0;
        qSide2 = fwd2 ? 0 : 1;
    } else if (a <= e && e <= b) {
        l = e - a + 1;
        qSide1 = fwd1 ? 0 : 1;
        qSide2 = fwd2 ? 1 : 0;
    }
    int f = 0, sSide1 = 0, sSide2 = 0;
    if (onSubject) {
        if (o <= r && r <= t) {
            f = t - r + 1;
            sSide1 = 1;
            sSide2 = 0;
        } else if (r <= o && o <= u) {
            f = u - o + 1;
            sSide1 = 0;
            sSide2 = 1;
        }
    }
    // Only one overlap is handled per call, the longer one, and a tie goes to the query. The two
    // flags are therefore never both set here, which GA, NGA and alterCoords depend on to tell the
    // sequences apart.
    if (f > l) {
        subjOverlap = true;
        sharedBases = f;
        side1 = sSide1;
        side2 = sSide2;
    } else {
        queryOverlap = l > 0;
        sharedBases = l;
        side1 = qSide1;
        side2 = qSide2;
    }
    return queryOverlap || subjOverlap;
}

// Builds running totals inward from the cut side: entry i of realvec is the differences met up to
// the i-th base of the overlapped row, and entry i of cols the columns to remove to cut i bases.
// Gap columns after a base are added to that base's cols entry. For overlapped A-CG against ATCC
// from side 0 with three shared bases, realvec is 0,0,1,2 and cols is 0,2,3,4.
void ChimeraMgr::_profile(DiffAlign* /*d*/, int side, const stringbuffer& q,
                          const stringbuffer& s, std::vector<int>& realvec,
                          std::vector<int>& cols) {
    realvec.clear();
    cols.clear();
    realvec.push_back(0);
    cols.push_back(0);
    const stringbuffer& overlapped = queryOverlap ? q : s;
    const int n = std::min(q.getLen(), s.getLen());
    int walked = 0, diffs = 0;
    for (int k = 0; k < n; k++) {
        const int c = at(side, n, k);
        const bool base = overlapped[c] != '-';
        // Stops at the base after the last shared one rather than on it, so that gap columns
        // directly behind the last shared base still count into its entry.
        if (base && (int)realvec.size() == sharedBases + 1) break;
        walked++;
        if (q[c] != s[c]) diffs++;
        if (base) {
            realvec.push_back(diffs);
            cols.push_back(walked);
        } else {
            cols.back() = walked;
        }
    }
}

// At most one piece may be held fixed, since the overlap has to come off somewhere. With neither
// fixed, an annotated boundary is tried first and the difference profile serves when no split base
// comes from it.
bool ChimeraMgr::trim(bool keep1, bool keep2) {
    const1 = keep1;
    const2 = keep2;
    if (keep1 && keep2) {
        safeAssert("!(const1 && const2)", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return false;
    }
    q1.clear();
    s1.clear();
    q2.clear();
    s2.clear();
    d1->getAlign(q1, s1);
    d2->getAlign(q2, s2);

    if (!keep1 && !keep2 && exonCorrection && queryOverlap && d1->dir == d2->dir) {
        const int boundary = lookupExon(0);
        if (boundary != -1) {
            int cols1 = 0, cols2 = 0;
            splitBase = getSplitBaseFromExonBoundary(boundary, cols1, cols2, q1, s1, q2, s2);
            if (splitBase != -1) {
                // Both pieces are tested before either is cut, so a refusal here leaves the two
                // alignments whole.
                if (!checkTrimmed(d1, cols1, side1, q1, s1) ||
                    !checkTrimmed(d2, cols2, side2, q2, s2))
                    return false;
                newTruncate(d1, side1, cols1, q1, s1);
                newTruncate(d2, side2, cols2, q2, s2);
                isValid(d1);
                isValid(d2);
                return true;
            }
        }
    }

    _profile(d1, side1, q1, s1, realvec1, colvec1);
    // The vector comes out short when the row holds fewer bases than the shared length. The loop
    // below indexes up to sharedBases in both vectors, so such a pair must stop here.
    if ((int)realvec1.size() != sharedBases + 1) {
        safeAssert("(int) realvec1.size() == sharedBases + 1", __FILE__, __LINE__,
                   __PRETTY_FUNCTION__);
        return false;
    }
    _profile(d2, side2, q2, s2, realvec2, colvec2);
    if ((int)realvec2.size() != sharedBases + 1) {
        safeAssert("(int) realvec2.size() == sharedBases + 1", __FILE__, __LINE__,
                   __PRETTY_FUNCTION__);
        return false;
    }
    const int M1 = realvec1.back(), M2 = realvec2.back();
    // Ties go to the split that cuts more from d2 when d1's cut end lies lower on the subject.
    const int cut1 = side1 == 1 ? d1->subjEnd : d1->subjStart;
    const int cut2 = side2 == 1 ? d2->subjEnd : d2->subjStart;
    const bool laterWinsTie = cut1 < cut2;
    int mincol1 = -1, mincol2 = -1, best = 0;
    // i bases come off d2 and j off d1, always adding up to the shared length; a fixed piece
    // narrows the loop to the one split that leaves it alone. `kept` is the differences still left
    // in the shared stretch. With three shared bases, realvec1 0,1,1,1 and realvec2 0,0,0,2, i of
    // 0, 1 and 2 leave two differences and i of 3 leaves one, so all three bases come off d2.
    for (int i = keep1 ? sharedBases : 0; i <= (keep2 ? 0 : sharedBases); i++) {
        const int j = sharedBases - i;
        const int kept = (M1 - realvec1[(size_t)j]) + (M2 - realvec2[(size_t)i]);
        if (mincol1 == -1 || kept < best || (kept == best && laterWinsTie)) {
            best = kept;
            mincol1 = colvec1[(size_t)j];
            mincol2 = colvec2[(size_t)i];
        }
    }
    if (mincol1 == -1) {
        safeAssert("mincol1 != -1", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return false;
    }

    const bool ok1 = checkTrimmed(d1, mincol1, side1, q1, s1);
    const bool ok2 = ok1 && checkTrimmed(d2, mincol2, side2, q2, s2);
    if (ok1 && ok2) {
        newTruncate(d1, side1, mincol1, q1, s1);
        newTruncate(d2, side2, mincol2, q2, s2);
        isValid(d1);
        isValid(d2);
        // Removing a query overlap can still leave the pair overlapping on the subject when
        // queryOverlapOnly is off. The pair is measured again from its new coordinates, and
        // another round runs with the same fixed piece.
        if (needsTrim(d1, d2)) return trim(keep1, keep2);
        return true;
    }
    // When a piece would become too short or too poor, one more attempt holds that piece fixed and
    // takes the whole overlap from the other. The attempt has a keep flag set, so a second failure
    // ends here and the recursion cannot loop.
    if (keep1 || keep2) return false;
    return ok1 ? trim(false, true) : trim(true, false);
}

// Judges the piece that would remain after removing `cols` columns at `side`, without changing
// anything. Gap columns count in the length but not as matches: 50 columns less 30 leaves 20, and
// 18 equal ones give 90 percent. The minimum length test comes first and also keeps the division
// away from zero.
bool ChimeraMgr::checkTrimmed(DiffAlign* /*d*/, int cols, int side, const stringbuffer& rowA,
                              const stringbuffer& rowB) {
    const int len = std::min(rowA.getLen(), rowB.getLen());
    const int kept = rowA.getLen() - cols;
    if (kept < MIN_PIECE_COLUMNS) return false;
    const int from = side == 1 ? 0 : cols;
    const int to = std::min(from + kept, len);
    int same = 0;
    for (int c = std::max(from, 0); c < to; c++)
        if (rowA[c] != '-' && rowA[c] == rowB[c]) same++;
    const float identity = (float)same / (float)kept * 100.0f;
    return identity >= minIdentity;
}

// Replaces the stored rows of an alignment. The indel rows are always emptied, because they would
// no longer agree with the new rows, and are refilled only when both are supplied.
void ChimeraMgr::_store(DiffAlign* d, const stringbuffer& q, const stringbuffer& s,
                        const stringbuffer* iq, const stringbuffer* is) {
    if (!d->newStorageFlag || d->oldStorageFlag) d->_startCompact();
    d->origQalignBuf.assign(q.c_str(), q.c_str() + q.getLen());
    d->origSalignBuf.assign(s.c_str(), s.c_str() + s.getLen());
    d->qalignBuf.clear();
    d->salignBuf.clear();
    if (iq && is) {
        d->qalignBuf.append(iq->c_str());
        d->salignBuf.append(is->c_str());
    }
}

// Removes columns from one end and moves that end's coordinates by the non-gap characters removed.
// Cutting five columns, one with a query gap, from the end of query 1..100 gives queryEnd 96. The
// caller's rows are shortened too. With nothing to cut, the trimmed flag is still set and the
// statistics recomputed.
bool ChimeraMgr::newTruncate(DiffAlign* d, int side, int cols, stringbuffer& q, stringbuffer& s) {
    const int n = std::min(q.getLen(), s.getLen());
    cols = std::min(cols, n);
    if (cols > 0) {
        if (side != 0) {
            // The step is fixed before the loop because it comes from comparing the two ends, one
            // of which the loop changes.
            const int qStep = d->queryStart < d->queryEnd ? -1 : 1;
            const int sStep = d->subjStart < d->subjEnd ? -1 : 1;
            for (int c = n - cols; c < n; c++) {
                if (q[c] != '-') d->queryEnd += qStep;
                if (s[c] != '-') d->subjEnd += sStep;
            }
            q.erase(q.getLen() - cols, q.getLen());
            s.erase(s.getLen() - cols, s.getLen());
        } else {
            const int qStep = d->queryStart < d->queryEnd ? 1 : -1;
            const int sStep = d->subjStart < d->subjEnd ? 1 : -1;
            for (int c = 0; c < cols; c++) {
                if (q[c] != '-') d->queryStart += qStep;
                if (s[c] != '-') d->subjStart += sStep;
            }
            q.erase(0, cols);
            s.erase(0, cols);
        }
        _store(d, q, s, nullptr, nullptr);
    }
    if (side == 1)
        d->isRightTrimmed = true;
    else
        d->isLeftTrimmed = true;
    d->computeStats();
    return true;
}

// Checks that the bases in the rows match the inclusive coordinates: query 100..81 must hold 20
// bases. The query difference is taken as an absolute value because it may run down, the subject
// one is not. It also leaves the indel rows in vq and vs and the plain rows in voq and vos, which
// countAlignStats reads.
bool ChimeraMgr::isValid(DiffAlign* d) {
    vq.clear();
    vs.clear();
    voq.clear();
    vos.clear();
    d->getIndelAlign(vq, vs);
    d->getAlign(voq, vos);
    if (vq.getLen() != vs.getLen() || voq.getLen() != vos.getLen()) {
        safeAssert("false", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return false;
    }
    // The row's base count disagrees with the coordinates: both lines, then the internal error.
    auto fail = [&](const char* row, int count, const char* endName, int endValue,
                    const char* startName, int startValue) {
        printf("ERROR: Accno = %s, QueryId = %d, %s has %d bases, but %s = %d, and %s = %d\n",
               accno.c_str(), d->queryId, row, count, endName, endValue, startName, startValue);
        printf("d1 has subjId %d, d2 has subjId %d\n", d1 ? d1->subjId : INTNULL,
               d2 ? d2->subjId : INTNULL);
        fflush(stdout);
        safeAssert("false", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return false;
    };
    const int nq = SeqUtil::countBases(vq);
    if (nq != abs(d->queryStart - d->queryEnd) + 1)
        return fail("Qalign", nq, "queryEnd", d->queryEnd, "queryStart", d->queryStart);
    const int ns = SeqUtil::countBases(vs);
    if (ns != d->subjEnd - d->subjStart + 1)
        return fail("Salign", ns, "subjEnd", d->subjEnd, "subjStart", d->subjStart);
    return true;
}

// Moves a coordinate of the overlapped sequence n bases along the row. Query coordinates fall
// along the row when dir is 1, while subject coordinates always rise; NGA applies the same rule to
// the other sequence.
int ChimeraMgr::GA(DiffAlign* d, int x, int n) const {
    return queryOverlap && d->dir == 1 ? x - n : x + n;
}

int ChimeraMgr::NGA(DiffAlign* d, int x, int n) const {
    return subjOverlap && d->dir == 1 ? x - n : x + n;
}

int ChimeraMgr::getSplitSideAnchor(DiffAlign* d, int side, bool onOverlapped) const {
    const bool onQuery = onOverlapped ? !subjOverlap : subjOverlap;
    if (side == 1) return onQuery ? d->queryEnd : d->subjEnd;
    return onQuery ? d->queryStart : d->subjStart;
}

// Works out the ends on the cut side again from the opposite ends, which must still be right, and
// the base counts of the rows. The extra step of one is for inclusive ends: a query start of 100
// with dir 1 and 20 bases goes to 80, then back to 81.
void ChimeraMgr::alterCoords(DiffAlign* d, int side, const stringbuffer& overlappedRow,
                             const stringbuffer& otherRow) {
    const int nA = SeqUtil::countBases(overlappedRow);
    const int nB = SeqUtil::countBases(otherRow);
    int& oStart = subjOverlap ? d->subjStart : d->queryStart;
    int& oEnd = subjOverlap ? d->subjEnd : d->queryEnd;
    int& nStart = subjOverlap ? d->queryStart : d->subjStart;
    int& nEnd = subjOverlap ? d->queryEnd : d->subjEnd;
    if (side == 1) {
        oEnd = GA(d, GA(d, oStart, nA), -1);
        nEnd = NGA(d, NGA(d, nStart, nB), -1);
    } else {
        oStart = GA(d, GA(d, oEnd, -nA), 1);
        nStart = NGA(d, NGA(d, nEnd, -nB), 1);
    }
}

// Looks for a region edge near the cut end of d2, on the sequence that is not overlapped, and
// returns the first found or -1. The window reaches mainly into the piece: side 0, anchor 500, 12
// shared bases and no extra give 500..522. Within a region the start is preferred to the end.
int ChimeraMgr::lookupExon(int extra) {
    if (annotator == nullptr || d2 == nullptr) return -1;
    const int ref = d2->subjId;
    const long long anchor = getSplitSideAnchor(d2, side2, false);
    long long lo, hi;
    if (side2 == 1) {
        lo = anchor - sharedBases - EXON_WINDOW_SLACK;
        hi = anchor + extra;
    } else {
        lo = anchor - extra;
        hi = anchor + sharedBases + EXON_WINDOW_SLACK;
    }
    SequenceAnnotator::AnnotatedSeq* seq = annotator->getAnnotatedSequence(ref);
    if (seq == nullptr || seq->transcriptList.empty()) return -1;
    // Positions compare as unsigned 32-bit values: a window reaching below 0 meets no region.
    if (lo < 0 || hi > (long long)UINT32_MAX) return -1;
    regions.clear();
    seq->transcriptList.findOverlaps(ref, (unsigned)lo, (unsigned)hi, regions);
    for (const AnnotatedRegion* r : regions) {
        if (r->seqId != ref) continue;
        if (r->start >= lo && r->start <= hi) return (int)r->start;
        if (r->end >= lo && r->end <= hi) return (int)r->end;
    }
    return -1;
}

// Turns a subject position inside d2 into column counts for both pieces. d2 is cut back to the
// boundary base itself: subjEnd 200 and boundary 195 remove five subject bases.
int ChimeraMgr::getSplitBaseFromExonBoundary(int boundary, int& cols1, int& cols2,
                                             const stringbuffer& r1q, const stringbuffer& r1s,
                                             const stringbuffer& r2q, const stringbuffer& r2s) {
    if (boundary < d2->subjStart || boundary > d2->subjEnd) return -1;
    const int cutSubj = side2 == 1 ? d2->subjEnd : d2->subjStart;
    trimBases2 = abs(cutSubj - boundary);
    int n = 0;
    cols2 = walkRows(side2, r2s, r2q, r2q, r2s, trimBases2, &n);

    const int Q = side2 == 1 ? d2->queryEnd : d2->queryStart;
    int split = -1;
    if (d2->dir == side2)
        split = Q + n;
    else if (d2->dir == 1 - side1)
        split = Q - n;

    // d1 gives up whatever part of the query overlap d2's cut did not already remove, and nothing
    // if d2 lost more than the shared length.
    trimBases1 = std::max(sharedBases - n, 0);
    cols1 = walkRows(side1, r1q, r1s, r1q, r1s, trimBases1, nullptr);
    return split;
}

// Moves the junction of two pieces on one subject to a nearby region edge. Work is done on copies
// of the rows, and nothing is stored until the shortened a2 passes checkTrimmed, so a false return
// leaves both alignments as they were.
bool ChimeraMgr::checkForExonCorrection(DiffAlign* a1, DiffAlign* a2) {
    d1 = a1;
    d2 = a2;
    if (a1 == nullptr || a2 == nullptr || a1->dir != a2->dir || a1->subjId != a2->subjId)
        return false;
    queryRange[0] = a1->queryStart;
    queryRange[1] = a1->queryEnd;
    queryRange[2] = a2->queryStart;
    queryRange[3] = a2->queryEnd;
    // No bases are shared here, so lookupExon searches just the slack of ten bases inward from
    // d2's cut end. queryOverlap is set by hand so that the lookup and alterCoords treat the
    // subject as the other sequence.
    sharedBases = 0;
    if (a1->subjEnd < a2->subjStart) {
        side1 = 1;
        side2 = 0;
    } else {
        side1 = 0;
        side2 = 1;
    }
    queryOverlap = true;
    subjOverlap = false;

    const int boundary = lookupExon(0);
    if (boundary == -1) return false;

    q1.clear(); s1.clear(); iq1.clear(); is1.clear();
    q2.clear(); s2.clear(); iq2.clear(); is2.clear();
    a1->getAlign(q1, s1);
    a1->getIndelAlign(iq1, is1);
    a2->getAlign(q2, s2);
    a2->getIndelAlign(iq2, is2);

    // The pieces abut on the query where d2's cut end meets d1's facing end.
    const bool abut = side2 == 1 ? abs(queryRange[0] - queryRange[3]) == 1
                                 : abs(queryRange[1] - queryRange[2]) == 1;
    int m = 0;
    if (side2 == 1 && boundary < a2->subjEnd) {
        const int limit = a2->subjEnd - boundary;
        while (m < limit) {
            const int n = iq2.getLen();
            // Two gap-free columns are required so that, after one is removed, a2 still ends on an
            // aligned pair. Each round therefore takes exactly one subject base: subjEnd 200 and
            // boundary 196 allow four rounds, fewer if a gap comes first.
            if (n < 2 || hasGap(iq2, is2, n - 1) || hasGap(iq2, is2, n - 2)) break;
            if (q2.getLen() < 1 || s2.getLen() < 1) break;
            const char c = iq2[n - 1];
            q2.erase(q2.getLen() - 1);
            s2.erase(s2.getLen() - 1);
            iq2.erase(n - 1);
            is2.erase(n - 1);
            // a1 grows only when the pieces touch on the query, so the base a2 gives up stays
            // covered. Otherwise a2 alone gets shorter.
            if (abut) {
                q1.insert(0, c);
                s1.insert(0, c);
                iq1.insert(0, c);
                is1.insert(0, c);
            }
            m++;
        }
    } else if (side2 == 0 && boundary > a2->subjStart) {
        const int limit = boundary - a2->subjStart;
        while (m < limit) {
            if (iq2.getLen() < 2 || hasGap(iq2, is2, 0) || hasGap(iq2, is2, 1)) break;
            if (q2.getLen() < 1 || s2.getLen() < 1) break;
            const char c = iq2[0];
            q2.erase(0);
            s2.erase(0);
            iq2.erase(0);
            is2.erase(0);
            if (abut) {
                q1.append(c);
                s1.append(c);
                iq1.append(c);
                is1.append(c);
            }
            m++;
        }
    } else {
        return false;
    }
    if (!checkTrimmed(a2, 0, side2, iq2, is2)) return false;
    if (m == 0) return false;

    _store(a1, q1, s1, &iq1, &is1);
    _store(a2, q2, s2, &iq2, &is2);
    alterCoords(a1, side1, iq1, is1);
    alterCoords(a2, side2, iq2, is2);
    isValid(a1);
    isValid(a2);
    return true;
}

// Gives the position n bases inward from the cut end on the overlapped sequence, measured on d2,
// or on d1 when d2 was held fixed. A forward query ending at 100 and cut at its end with n of 5
// gives 95.
int ChimeraMgr::getSplitBase(int n) const {
    DiffAlign* d = const2 ? d1 : d2;
    const int side = const2 ? side1 : side2;
    return GA(d, getSplitSideAnchor(d, side, true), side == 1 ? -n : n);
}

void ChimeraMgr::chop(stringbuffer& b, int side, int n) {
    n = std::min(n, b.getLen());
    if (n <= 0) return;
    if (side == 0)
        b.erase(0, n);
    else
        b.erase(b.getLen() - n, b.getLen());
}

// Walks n bases in from one side, then over the gaps that follow, and returns columns or gaps. For
// A--CG from side 0 with n of 2, that is four columns or two gaps. gapCounts gets, per base, the
// gaps passed before it (here 0,2), but stays empty when columns are wanted.
int ChimeraMgr::scan(int side, const stringbuffer& row, bool wantColumns, int n,
                     std::vector<int>* gapCounts) {
    if (gapCounts) gapCounts->clear();
    const int len = row.getLen();
    int c = 0, bases = 0, gaps = 0;
    for (; c < len && bases < n; c++) {
        if (row[at(side, len, c)] == '-') {
            gaps++;
        } else {
            bases++;
            if (gapCounts && !wantColumns) gapCounts->push_back(gaps);
        }
    }
    for (; c < len && row[at(side, len, c)] == '-'; c++) gaps++;
    return wantColumns ? c : gaps;
}

void ChimeraMgr::countAlignStats(DiffAlign* d) {
    isValid(d);  // leaves both forms in the workspace
    StitchAligner::countRows(vq, vs, voq, vos, *d);
    const int identScore = context ? context->overlapMatchIdentScore : 2;
    const int diffScore = context ? context->overlapMatchDiffScore : -3;
    d->score = d->ident * identScore + d->diff * diffScore;
}
