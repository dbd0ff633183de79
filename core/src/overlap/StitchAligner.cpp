/*
 * Decides whether two alignments of one query and subject are a single alignment broken in two,
 * and joins them. isSplit orders the pair by subject start and runs detection, which measures the
 * gap on each side and picks the wider as the gap side, the other as the anchor. If the halves
 * overlap, trim cuts them back until they meet; stitch then fills what is missing with bases from
 * the read, the read store or a subject window. The steps share the pair pointers, coordinates and
 * line buffers, so finish one pair before starting the next.
 */
#include "overlap/StitchAligner.h"

#include <algorithm>
#include <cstdlib>

#include "align/DiffAlign.h"
#include "overlap/SeqRegions.h"
#include "reads/SeqUtil.h"
#include "readstore/SeqCache.h"
#include "util/Failure.h"

namespace {

// Measured as start minus end, so detection accepts up to 99 missing bases: an end at 50 and a
// start at 150 give 100.
const int MAX_STITCH_GAP = 100;

void appendLine(std::string& out, const stringbuffer& line) {
    out.append(line.c_str(), (size_t)line.getLen());
}

}  // namespace

StitchAligner::StitchAligner(int minLength, double minPctIdent)
    : minLength(minLength), minPctIdent(minPctIdent), dir(0), firstAlign(nullptr),
      secondAlign(nullptr), gapOnQuery(false), overlapping(false), subjGap(0), queryGap(0),
      trimCut(0), firstAnchorStart(0), firstAnchorEnd(0), firstGapStart(0), firstGapEnd(0),
      secondAnchorStart(0), secondAnchorEnd(0), secondGapStart(0), secondGapEnd(0), firstLow(0),
      firstHigh(0), secondLow(0), secondHigh(0), pairSubjId(0), pairQueryId(0), scratch(128) {}

StitchAligner::~StitchAligner() {}

// In the substitution form a mismatch shares one column; in the indel form its two bases stand in
// separate columns, each against a gap.
void StitchAligner::_fetch(DiffAlign& rec, bool substitutionForm, stringbuffer& q,
                           stringbuffer& s) {
    q.clear();
    s.clear();
    if (substitutionForm)
        rec.getAlign(q, s);
    else
        rec.getIndelAlign(q, s);
}

// Keeps pointers to a and b, so both must outlive the calls that follow, and trim edits them in
// place. Opposite strands or equal subject starts leave both pointers null, which the other
// methods take as having no pair.
bool StitchAligner::isSplit(DiffAlign& a, DiffAlign& b) {
    firstAlign = secondAlign = nullptr;
    if (a.dir != b.dir) return false;
    dir = a.dir;
    if (a.subjStart < b.subjStart) {
        firstAlign = &a;
        secondAlign = &b;
    } else if (b.subjStart < a.subjStart) {
        firstAlign = &b;
        secondAlign = &a;
    } else {
        return false;
    }
    return detection();
}

// The second half must reach further than the first on the subject and, in the direction of the
// alignment, on the query. Reverse query coordinates fall, so 100-60 followed by 59-20 is in
// order. A half contained in the other fails.
bool StitchAligner::_ordered() const {
    if (firstAlign == nullptr || secondAlign == nullptr) return false;
    const DiffAlign& A = *firstAlign;
    const DiffAlign& B = *secondAlign;
    if (A.subjId != B.subjId || A.queryId != B.queryId) return false;
    if (!(A.subjEnd < B.subjEnd)) return false;
    if (dir == 0) return B.queryStart > A.queryStart && B.queryEnd > A.queryEnd;
    return B.queryStart < A.queryStart && B.queryEnd < A.queryEnd;
}

bool StitchAligner::detection() {
    overlapping = false;
    if (!_ordered()) return false;
    const DiffAlign& A = *firstAlign;
    const DiffAlign& B = *secondAlign;
    // Start minus end: 1 means the halves touch, 0 that they share one base, and 4 that three
    // bases are missing, as with 10-50 and 54-90.
    subjGap = B.subjStart - A.subjEnd;
    queryGap = dir == 0 ? B.queryStart - A.queryEnd : A.queryEnd - B.queryStart;
    // The side with the wider gap receives the fill; on a tie that is the subject.
    gapOnQuery = queryGap > subjGap;

    auto within = [](int g) { return g >= 1 && g <= MAX_STITCH_GAP; };
    bool split = false;
    // Accepted are a gap on one side while the other touches, or an overlap on at least one side.
    // Gaps above 1 on both sides are refused, since filling one side would still leave the other
    // open.
    if (within(subjGap) && queryGap == 1) {
        split = true;
    } else if (subjGap == 1 && queryGap >= 2 && queryGap <= MAX_STITCH_GAP) {
        split = true;
    } else if ((within(subjGap) && queryGap <= 0) || (subjGap <= 0 && within(queryGap)) ||
               (subjGap <= 0 && queryGap <= 0)) {
        split = true;
        overlapping = true;
    }
    if (!split) return false;
    initCoords();
    pairSubjId = A.subjId;
    pairQueryId = A.queryId;
    return true;
}

// Copies the coordinates by role, so trim and stitch need not ask which side is which. The copies
// go stale when a record or gapOnQuery changes and must then be taken again.
void StitchAligner::initCoords() {
    if (firstAlign == nullptr || secondAlign == nullptr) return;
    const DiffAlign& A = *firstAlign;
    const DiffAlign& B = *secondAlign;
    if (gapOnQuery) {
        firstAnchorStart = A.subjStart;
        firstAnchorEnd = A.subjEnd;
        firstGapStart = A.queryStart;
        firstGapEnd = A.queryEnd;
        secondAnchorStart = B.subjStart;
        secondAnchorEnd = B.subjEnd;
        secondGapStart = B.queryStart;
        secondGapEnd = B.queryEnd;
    } else {
        firstAnchorStart = A.queryStart;
        firstAnchorEnd = A.queryEnd;
        firstGapStart = A.subjStart;
        firstGapEnd = A.subjEnd;
        secondAnchorStart = B.queryStart;
        secondAnchorEnd = B.queryEnd;
        secondGapStart = B.subjStart;
        secondGapEnd = B.subjEnd;
    }
}

bool StitchAligner::isIntersectButNotSplit(DiffAlign& a, DiffAlign& b) {
    // isSplit is also needed for its side effects: it sets dir and the pair pointers read below.
    if (isSplit(a, b) || a.dir != b.dir) return false;
    if (firstAlign == nullptr) return true;  // equal subject starts
    if (firstAlign->subjEnd >= secondAlign->subjStart) return true;
    const int qGap = dir == 0 ? secondAlign->queryStart - firstAlign->queryEnd
                              : firstAlign->queryEnd - secondAlign->queryStart;
    return qGap <= 0;
}

// Reverse records hold queryStart above queryEnd; they are turned round here so that low does not
// exceed high and isRepeat can compare lengths.
void StitchAligner::getStartEndPoints(DiffAlign& a, DiffAlign& b, bool subjectSide) {
    auto interval = [subjectSide](const DiffAlign& r, int& lo, int& hi) {
        if (subjectSide) {
            lo = r.subjStart;
            hi = r.subjEnd;
        } else if (r.dir == 0) {
            lo = r.queryStart;
            hi = r.queryEnd;
        } else {
            lo = r.queryEnd;
            hi = r.queryStart;
        }
    };
    interval(a, firstLow, firstHigh);
    interval(b, secondLow, secondHigh);
}

// One side is enough, query or subject: starts within 10, ends within 10, or the shorter interval
// inside the longer with more than 10 to spare at each end. 100-300 and 150-250 match by the last
// rule; 100-300 and 200-400 match by none. gapOnQuery is reset, so run detection again before
// using ng or _anchorLine.
bool StitchAligner::isRepeat(DiffAlign& a, DiffAlign& b) {
    gapOnQuery = false;
    for (int side = 0; side < 2; side++) {
        getStartEndPoints(a, b, side == 1);
        const bool aLonger = firstHigh - firstLow >= secondHigh - secondLow;
        const int longLow = aLonger ? firstLow : secondLow;
        const int longHigh = aLonger ? firstHigh : secondHigh;
        const int shortLow = aLonger ? secondLow : firstLow;
        const int shortHigh = aLonger ? secondHigh : firstHigh;
        if (abs(firstLow - secondLow) <= 10 || abs(firstHigh - secondHigh) <= 10 ||
            (shortLow > longLow + 10 && shortHigh < longHigh - 10))
            return true;
    }
    return false;
}

// Both lines of each form must be equally long, and the indel lines must hold as many bases as the
// coordinates span. A mismatch is reported through safeAssert only; the return value is true in
// every case. The fetched lines stay in the valid buffers for countAlignStats.
bool StitchAligner::isValid(DiffAlign& aln) {
    _fetch(aln, true, validOrigQ, validOrigS);
    _fetch(aln, false, validQ, validS);
    const char* fn = __PRETTY_FUNCTION__;
    if (validQ.getLen() != validS.getLen())
        safeAssert("qa.size() == sa.size()", __FILE__, __LINE__, fn);
    if (validOrigQ.getLen() != validOrigS.getLen())
        safeAssert("origQa.size() == origSa.size()", __FILE__, __LINE__, fn);
    if (SeqUtil::countBases(validQ) != abs(aln.getQueryStart() - aln.getQueryEnd()) + 1)
        safeAssert("SeqUtil::countBases(qa) == abs(aln.getQueryStart()-aln.getQueryEnd()) +1",
                   __FILE__, __LINE__, fn);
    if (SeqUtil::countBases(validS) != aln.getSubjEnd() - aln.getSubjStart() + 1)
        safeAssert("SeqUtil::countBases(sa) == aln.getSubjEnd() - aln.getSubjStart()+1",
                   __FILE__, __LINE__, fn);
    return true;
}

void StitchAligner::countAlignStats(DiffAlign& aln) {
    isValid(aln);  // fetches both forms into the valid* buffers
    countRows(validQ, validS, validOrigQ, validOrigS, aln);
    // For example, 95 identities and 4 gap columns score 190 - 12 = 178.
    aln.score = 2 * aln.ident - 3 * aln.diff;
}

// Identities and gap columns come from the indel form, substitutions from the other one. ACGT
// against ACTT, written AC-GT over ACT-T, gives ident 3, diff 2 and del 1, while the substitution
// form gives sub 1 and origdiff 0. A mismatch therefore weighs twice in diff.
void StitchAligner::countRows(const stringbuffer& q, const stringbuffer& s,
                              const stringbuffer& origQ, const stringbuffer& origS,
                              DiffAlign& aln) {
    int ident = 0, del = 0, sub = 0, diff = 0, origdiff = 0;
    const int n = std::min(q.getLen(), s.getLen());
    for (int i = 0; i < n; i++) {
        const char qc = q[i], sc = s[i];
        if (qc == '-') diff++;
        if (sc == '-') {
            del++;
            diff++;
        } else if (qc == sc) {
            ident++;
        }
    }
    const int m = std::min(origQ.getLen(), origS.getLen());
    for (int i = 0; i < m; i++) {
        const char qc = origQ[i], sc = origS[i];
        if (qc == '-' || sc == '-')
            origdiff++;
        else if (qc != sc)
            sub++;
    }
    aln.ident = ident;
    aln.del = del;
    aln.sub = sub;
    aln.diff = diff;
    aln.origdiff = origdiff;
    aln.errors = sub;
}

// Which line this is depends on gapOnQuery, so a detection in between can make it return the other
// one.
std::string& StitchAligner::ng(DiffAlign* rec) {
    return gapOnQuery ? rec->getQalign() : rec->getSalign();
}

std::string& StitchAligner::_anchorLine(DiffAlign* rec) {
    return gapOnQuery ? rec->getSalign() : rec->getQalign();
}

bool StitchAligner::getMidChunk(int lBound, int len, bool substitutionForm, std::string& fill,
                                SeqRegions& regions, bool useSeqBases, SeqCache* readStore,
                                const std::string& readBases) {
    fill.clear();
    // An empty gap is a success with nothing to insert; a negative length means the halves still
    // overlap.
    if (len <= 0) return len == 0;
    if (firstAlign == nullptr || secondAlign == nullptr) return false;
    const DiffAlign& A = *firstAlign;
    const DiffAlign& B = *secondAlign;
    if (gapOnQuery) {
        // The read's own bases between the halves, in the alignment's orientation.
        const int from = dir == 0 ? A.queryEnd + 1 : B.queryStart + 1;
        // Positions count from 1, string offsets from 0. On the reverse strand the missing stretch
        // begins just above the second half's start: 100-60 and 50-10 leave 51-59, which is cut
        // out forward and then reverse complemented.
        if (from < 1 || (size_t)from - 1 + (size_t)len > readBases.size()) return false;
        fill.assign(readBases, (size_t)from - 1, (size_t)len);
        if (dir != 0) SeqUtil::revcompString(fill);
        return true;
    }

    _fetch(*firstAlign, substitutionForm, countQ, countS);
    const int firstBases = SeqUtil::countBases(countS);
    // Counted from the line, not taken from subjEnd: a start of 200 and 50 bases put the first
    // missing base at 250.
    const int from = lBound + firstBases;  // the subject position after the first half
    if (useSeqBases) {
        if (readStore == nullptr || !readStore->hasRefBases(pairSubjId) || from < 1) return false;
        scratch.clear();
        readStore->getRefBasesSubstring(pairSubjId, scratch, from, from + len - 1);
        // Fewer bases than len would leave the gap line shorter than the anchor line, so the join
        // is refused.
        if (scratch.getLen() < len) return false;
        fill.assign(scratch.c_str(), (size_t)len);
        return true;
    }
    SeqBounds bounds;
    // findSeq may return a window that starts elsewhere or only touches the range, so the offset
    // is taken from its real start and the whole stretch is checked against its end.
    const stringbuffer* window = regions.findSeq(pairSubjId, lBound, from + len, bounds);
    if (window == nullptr) return false;
    const int offset = from - bounds.lBound;
    if (offset < 0 || offset + len > window->getLen() || from + len - 1 > bounds.uBound)
        return false;
    fill.assign(window->c_str() + offset, (size_t)len);
    return true;
}

// Runs before countAlignStats, so that a join whose lines disagree with its coordinates ends in
// false and not in the asserts of isValid.
bool StitchAligner::_consistent(DiffAlign& out) const {
    const int qSpan = abs(out.queryStart - out.queryEnd) + 1;
    const int sSpan = out.subjEnd - out.subjStart + 1;
    return out.qalign.size() == out.salign.size() &&
           out.origQalign.size() == out.origSalign.size() &&
           SeqUtil::countBases(out.qalign) == qSpan && SeqUtil::countBases(out.salign) == sSpan &&
           SeqUtil::countBases(out.origQalign) == qSpan &&
           SeqUtil::countBases(out.origSalign) == sSpan;
}

// Needs a pair set by isSplit and, if that reported an overlap, a successful trim. out must be a
// separate record: its coordinates are written before A and B are read for the last time. After a
// false return out may be partly filled and must not be used.
bool StitchAligner::stitch(DiffAlign& out, SeqRegions& regions, bool useSeqBases,
                           SeqCache* readStore, const std::string& readBases) {
    // Called to refresh the gaps and gapOnQuery; its verdict is not used, because the check on the
    // two gaps below decides.
    detection();
    if (!_ordered()) return false;
    initCoords();
    // Only halves that meet exactly on one side, with nothing or a gap between them on the
    // other, join into a record whose lines agree with its coordinates: an overlap left by a
    // failed trim, or gaps on both sides, is refused.
    if (std::min(subjGap, queryGap) != 1) return false;

    DiffAlign& A = *firstAlign;
    DiffAlign& B = *secondAlign;
    // A trim may have widened the gap beyond what detection calls a split.
    pairSubjId = A.subjId;
    pairQueryId = A.queryId;
    out.queryId = B.queryId;
    out.subjId = B.subjId;
    out.queryStart = A.queryStart;
    out.queryEnd = B.queryEnd;
    out.subjStart = A.subjStart;
    out.subjEnd = B.subjEnd;
    out.dir = A.queryStart >= B.queryEnd ? 1 : 0;
    out.isStitched = true;

    // Distance on the gap side from the first half's start to the second half's end, turned round
    // for falling query coordinates. Subject 100-150 and 161-200 give 100; adding 1 and taking off
    // the 51 and 40 bases present leaves a fill of 10.
    const int span = (gapOnQuery && dir == 1) ? firstGapStart - secondGapEnd
                                              : secondGapEnd - firstGapStart;
    for (int form = 0; form < 2; form++) {
        const bool substitutionForm = form == 1;
        _fetch(A, substitutionForm, firstQ, firstS);
        _fetch(B, substitutionForm, secondQ, secondS);
        const stringbuffer& firstGapLine = gapOnQuery ? firstQ : firstS;
        const stringbuffer& secondGapLine = gapOnQuery ? secondQ : secondS;
        const int gapLen = span + 1 - SeqUtil::countBases(firstGapLine) -
                           SeqUtil::countBases(secondGapLine);
        if (gapLen > MAX_STITCH_GAP || gapLen < 0) return false;
        if (!getMidChunk(firstGapStart, gapLen, substitutionForm, gapFill, regions, useSeqBases,
                         readStore, readBases))
            return false;

        if (!substitutionForm) out.initOldStorage();
        std::string& q = substitutionForm ? out.origQalign : out.qalign;
        std::string& s = substitutionForm ? out.origSalign : out.salign;
        std::string& gapLine = gapOnQuery ? q : s;
        std::string& anchorLine = gapOnQuery ? s : q;
        q.clear();
        s.clear();
        appendLine(gapLine, firstGapLine);
        gapLine.append(gapFill);
        appendLine(gapLine, secondGapLine);
        appendLine(anchorLine, gapOnQuery ? firstS : firstQ);
        // The anchor side has no bases here, so gap columns keep the two lines equally long.
        anchorLine.append((size_t)gapLen, '-');
        appendLine(anchorLine, gapOnQuery ? secondS : secondQ);
    }
    if (!_consistent(out)) return false;
    countAlignStats(out);
    return true;
}

// Tests what would remain after cutting firstCut columns off the end of the first half and
// secondCut off the start of the second. Each rest must reach minLength columns and minPctIdent;
// gap columns count in the length, so 45 matches in 50 columns are 90 percent. The test for less
// than 1 keeps the division from meeting zero. Nothing is cut here.
bool StitchAligner::checkTrimmed(int firstCut, int secondCut) {
    if (firstAlign == nullptr || secondAlign == nullptr) return false;
    _fetch(*firstAlign, false, firstQ, firstS);
    _fetch(*secondAlign, false, secondQ, secondS);

    const int len2 = (gapOnQuery ? secondS : secondQ).getLen() - secondCut;
    if (len2 < minLength || len2 < 1) return false;
    int ident2 = 0;
    for (int c = std::max(secondCut, 0); c < std::min(secondQ.getLen(), secondS.getLen()); c++)
        if (secondQ[c] != '-' && secondQ[c] == secondS[c]) ident2++;
    if (100.0f * (float)ident2 / (float)len2 < minPctIdent) return false;

    const int len1 = (gapOnQuery ? firstS : firstQ).getLen() - firstCut;
    if (len1 < minLength || len1 < 1) return false;
    int ident1 = 0;
    for (int c = 0; c < std::min(len1, std::min(firstQ.getLen(), firstS.getLen())); c++)
        if (firstQ[c] != '-' && firstQ[c] == firstS[c]) ident1++;
    return 100.0f * (float)ident1 / (float)len1 >= minPctIdent;
}

// Shortens both lines to nq and ns bases, kept from the front, or from the back when suffix is
// set. Keeping 2 and 1 bases of ACG over ATG from the front gives AC over A-: the second column
// fits only its upper base, so that base is kept against a gap.
void StitchAligner::_keepBases(std::string& q, std::string& s, int nq, int ns, bool suffix) {
    const int len = (int)std::min(q.size(), s.size());
    int kq = 0, ks = 0, c = 0;
    // Whole columns, from the kept end, while both lines stay within their counts.
    for (; c < len; c++) {
        const int i = suffix ? len - 1 - c : c;
        const int dq = q[(size_t)i] != '-', ds = s[(size_t)i] != '-';
        if (kq + dq > nq || ks + ds > ns) break;
        kq += dq;
        ks += ds;
    }
    char splitQ = '-', splitS = '-';
    if (c < len) {
        const int i = suffix ? len - 1 - c : c;
        if (kq < nq && q[(size_t)i] != '-')
            splitQ = q[(size_t)i];
        else if (ks < ns && s[(size_t)i] != '-')
            splitS = s[(size_t)i];
    }
    const bool split = splitQ != '-' || splitS != '-';
    if (suffix) {
        q.erase(0, (size_t)(len - c));
        s.erase(0, (size_t)(len - c));
        if (split) {
            q.insert(q.begin(), splitQ);
            s.insert(s.begin(), splitS);
        }
    } else {
        q.resize((size_t)c);
        s.resize((size_t)c);
        if (split) {
            q += splitQ;
            s += splitS;
        }
    }
}

// Works on the coordinates left by detection and cuts the overlap on the anchor side. False can
// also come from the nested call for the other side, when the first cut has already been made;
// stitch then refuses the pair because an overlap remains.
bool StitchAligner::trim() {
    if (firstAlign == nullptr || secondAlign == nullptr) return false;
    DiffAlign& A = *firstAlign;
    DiffAlign& B = *secondAlign;
    const bool revAnchorQuery = dir == 1 && !gapOnQuery;
    const bool revGapQuery = dir == 1 && gapOnQuery;
    // Ends at 50 and starts at 46 share 5 bases. On a reversed query anchor the numbers run the
    // other way, with an end at 46 and a start at 50.
    const int overlapLen = revAnchorQuery ? secondAnchorStart - firstAnchorEnd + 1
                                          : firstAnchorEnd - secondAnchorStart + 1;
    if (overlapLen < 1) return false;

    // Gap columns after each of the first half's last overlap bases, and before each of the
    // second half's first ones, on the anchor side.
    _fetch(A, false, firstQ, firstS);
    _fetch(B, false, secondQ, secondS);
    const stringbuffer& L1 = gapOnQuery ? firstS : firstQ;
    const stringbuffer& L2 = gapOnQuery ? secondS : secondQ;
    firstGaps.clear();
    secondGaps.clear();
    int gaps = 0;
    // For an anchor line ending in C-G-T this collects 0, 1, 2: the gap columns to the right of T,
    // G and C.
    for (int c = L1.getLen() - 1; c >= 0 && (int)firstGaps.size() < overlapLen; c--) {
        if (L1[c] == '-')
            gaps++;
        else
            firstGaps.push_back(gaps);
    }
    gaps = 0;
    for (int c = 0; c < L2.getLen() && (int)secondGaps.size() < overlapLen; c++) {
        if (L2[c] == '-')
            gaps++;
        else
            secondGaps.push_back(gaps);
    }
    if ((int)firstGaps.size() < overlapLen || (int)secondGaps.size() < overlapLen) return false;

    // A cut at i gives the first i overlap positions to the first half and the rest to the
    // second; the fewest gap columns kept inside the overlap wins, the smallest i on a tie.
    const int T1 = firstGaps[overlapLen - 1];
    const int T2 = secondGaps[overlapLen - 1];
    int best = 10000, cut = 0;
    for (int i = 0; i < overlapLen; i++) {
        const int score = (T2 - secondGaps[i]) - (T1 - firstGaps[overlapLen - 1 - i]);
        if (score < best) {
            best = score;
            cut = i;
        }
    }
    // Cuts are in columns, bases plus the gap columns passed on the way. With an overlap of 5 and
    // a cut at 2, the first half loses 3 bases and the gaps after them, the second loses 2 bases
    // and the gaps before its third.
    const int firstCut = (overlapLen - cut) + firstGaps[overlapLen - 1 - cut];
    const int secondCut = cut + secondGaps[cut];
    // The second half's new start on the anchor side; the first half ends one base before it. A
    // start at 46 with a cut at 2 gives 48 and an end at 47, or, reversed, a start at 50 gives 48
    // and an end at 49.
    trimCut = revAnchorQuery ? secondAnchorStart - cut : secondAnchorStart + cut;
    // Must come before the first edit, so that a refusal leaves this side's records as they were.
    if (!checkTrimmed(firstCut, secondCut)) return false;

    // Indel form.
    const size_t keep1 = A.getQalign().size() - (size_t)firstCut;
    A.getQalign().resize(keep1);
    A.getSalign().resize(keep1);
    B.getQalign().erase(0, (size_t)secondCut);
    B.getSalign().erase(0, (size_t)secondCut);

    // Coordinates.
    int& firstAnchorEndRef = gapOnQuery ? A.subjEnd : A.queryEnd;
    int& secondAnchorStartRef = gapOnQuery ? B.subjStart : B.queryStart;
    int& firstGapEndRef = gapOnQuery ? A.queryEnd : A.subjEnd;
    int& secondGapStartRef = gapOnQuery ? B.queryStart : B.subjStart;
    secondAnchorStartRef = trimCut;
    firstAnchorEndRef = revAnchorQuery ? trimCut + 1 : trimCut - 1;
    // Counted after the cut and before the next detection, which may turn gapOnQuery round and
    // make ng return the other line.
    const int nB = SeqUtil::countBases(ng(&B));
    const int nA = SeqUtil::countBases(ng(&A));
    // The outer ends do not move, so the inner gap-side coordinates follow from the bases left: an
    // end at 200 with 40 bases gives a start at 161.
    secondGapStartRef = revGapQuery ? secondGapEnd + nB - 1 : secondGapEnd - nB + 1;
    firstGapEndRef = revGapQuery ? firstGapStart - nA + 1 : firstGapStart + nA - 1;

    // Substitution form: the first half gives up overlapLen - cut anchor bases, the second
    // cut anchor bases and the gap columns right after them. Each keeps exactly the bases its
    // indel form kept: where the indel form put the two bases of a mismatch on either side of
    // the cut, that column is split into a base and a gap column.
    _keepBases(A.getOrigQalign(), A.getOrigSalign(), SeqUtil::countBases(A.getQalign()),
               SeqUtil::countBases(A.getSalign()), false);
    _keepBases(B.getOrigQalign(), B.getOrigSalign(), SeqUtil::countBases(B.getQalign()),
               SeqUtil::countBases(B.getSalign()), true);

    // Both sides may have overlapped: trim the other one as well.
    if (!detection() || !overlapping || trim()) {
        isValid(A);
        isValid(B);
        return true;
    }
    return false;
}
