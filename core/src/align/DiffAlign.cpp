/*
 * Keeps one pairwise alignment of a query and a subject in one of two storages: strings
 * (oldStorageFlag) or stringbuffers (newStorageFlag). No method here leaves both flags set, and a
 * fresh or cleared record has neither. In either storage the orig rows, the substitution form, are
 * the source, and makeAlignFromOrig derives the indel form from them. The accessors that return
 * strings switch the record to string storage, while shiftGaps, assign and querySwitch leave it in
 * compact storage. Coordinates carry direction through their order, start above end meaning
 * reversed, so flip swaps them together with reverse-complementing the rows.
 */
#include "align/DiffAlign.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "util/Failure.h"
#include "reads/SeqUtil.h"

namespace {

const char* tf(bool b) { return b ? "true" : "false"; }

/// Per-column counts of a substitution-form pair of rows.
void countColumns(const char* q, const char* s, int n, DiffAlign& a) {
    for (int i = 0; i < n; i++) {
        // Example: ACG-T over ATGGT gives ident 3, sub 1 and ins 1, so origdiff is 2 but diff is
        // 3. A gap in the query row is an insertion, a gap in the subject row a deletion.
        if (q[i] == s[i]) {
            a.ident++;
        } else if (q[i] == '-') {
            a.ins++;
            a.origdiff++;
            a.diff++;
        } else if (s[i] == '-') {
            a.del++;
            a.origdiff++;
            a.diff++;
        } else {
            a.sub++;
            a.origdiff++;
            // A substitution weighs two here, as one base removed and one put in, so that diff
            // describes the indel form while origdiff describes the substitution form.
            a.diff += 2;
        }
    }
}

}  // namespace

// Neither storage flag is set, so the row accessors fail their assertion until assign,
// initOldStorage or a similar call chooses a storage.
DiffAlign::DiffAlign()
    : dir(0), ident(0), ins(0), del(0), sub(0), diff(0), origdiff(0), errors(0), score(0),
      queryId(0), subjId(0), queryStart(0), queryEnd(0), subjStart(0), subjEnd(0), alignId(-1),
      isBestPath(false), isTrueOverlap(false), isRepeatException(false), isStoQOverlap(false), used(false),
      isLeftTrimmed(false), isRightTrimmed(false), isStitched(false), newStorageFlag(false),
      oldStorageFlag(false),
      origQalignBuf(128), origSalignBuf(128), qalignBuf(128), salignBuf(128) {}

// Empties the strings but not the buffers. Their old text is ignored by computeStats and
// makeAlignFromOrig while both flags are false, and _startCompact removes it before the buffers
// are used again.
void DiffAlign::clear() {
    dir = 0;
    ident = ins = del = sub = diff = origdiff = errors = score = 0;
    queryId = subjId = 0;
    queryStart = queryEnd = subjStart = subjEnd = 0;
    alignId = -1;
    isBestPath = isTrueOverlap = isRepeatException = isStoQOverlap = used = false;
    isLeftTrimmed = isRightTrimmed = isStitched = false;
    newStorageFlag = oldStorageFlag = false;
    qalign.clear();
    salign.clear();
    origQalign.clear();
    origSalign.clear();
}

// Selects compact storage with four empty rows. The strings are left alone on purpose: shiftGaps
// calls this first and copies origQalign and origSalign afterwards.
void DiffAlign::_startCompact() {
    origQalignBuf.clear();
    origSalignBuf.clear();
    qalignBuf.clear();
    salignBuf.clear();
    newStorageFlag = true;
    oldStorageFlag = false;
}

void DiffAlign::assign(DiffAlign& other) {
    // Without this test clear() would wipe the source before it is copied.
    if (&other == this) return;
    clear();
    dir = other.dir;
    ident = other.ident;
    ins = other.ins;
    del = other.del;
    sub = other.sub;
    diff = other.diff;
    origdiff = other.origdiff;
    errors = other.errors;
    score = other.score;
    queryId = other.queryId;
    subjId = other.subjId;
    queryStart = other.queryStart;
    queryEnd = other.queryEnd;
    subjStart = other.subjStart;
    subjEnd = other.subjEnd;
    alignId = other.alignId;
    isBestPath = other.isBestPath;
    isTrueOverlap = other.isTrueOverlap;
    isRepeatException = other.isRepeatException;
    isStoQOverlap = other.isStoQOverlap;
    used = other.used;
    isLeftTrimmed = other.isLeftTrimmed;
    isRightTrimmed = other.isRightTrimmed;
    isStitched = other.isStitched;
    // The copy ends in compact storage whichever storage the source uses, and the source is not
    // converted. Only the substitution rows are taken over; the indel rows stay empty until
    // makeAlignFromOrig needs them. The counts were copied above, so they are not recomputed.
    _startCompact();
    if (other.newStorageFlag) {
        origQalignBuf.append(other.origQalignBuf);
        origSalignBuf.append(other.origSalignBuf);
    } else {
        origQalignBuf.append(other.origQalign);
        origSalignBuf.append(other.origSalign);
    }
}

// Recounts from the rows of the active storage, so it must run after the flags are set. Rows of
// unequal length are compared up to the shorter one. errors is only reset to zero, and score is
// not touched.
void DiffAlign::computeStats() {
    ident = ins = del = sub = diff = origdiff = errors = 0;
    if (newStorageFlag) {
        int n = origQalignBuf.getLen() < origSalignBuf.getLen() ? origQalignBuf.getLen()
                                                                 : origSalignBuf.getLen();
        countColumns(origQalignBuf.c_str(), origSalignBuf.c_str(), n, *this);
    } else if (oldStorageFlag) {
        size_t n = std::min(origQalign.size(), origSalign.size());
        countColumns(origQalign.data(), origSalign.data(), (int)n, *this);
        // String storage holds real indel rows that callers can edit through getQalign and
        // getSalign, so the weighted estimate is replaced by a count of the columns that differ in
        // them.
        diff = 0;
        size_t m = std::min(qalign.size(), salign.size());
        for (size_t i = 0; i < m; i++)
            if (qalign[i] != salign[i]) diff++;
    }
}

void DiffAlign::makeAlignFromOrig() {
    if (newStorageFlag) {
        // A non-empty qalignBuf is taken as up to date. Code that changes the compact orig rows
        // must therefore clear it, or the stale indel form would be returned.
        if (qalignBuf.getLen() != 0) return;
        salignBuf.clear();
        int n = std::min(origQalignBuf.getLen(), origSalignBuf.getLen());
        expandMismatches(origQalignBuf.c_str(), origSalignBuf.c_str(), n, [this](char q, char s) {
            qalignBuf.append(q);
            salignBuf.append(s);
        });
    } else if (oldStorageFlag) {
        // String storage has no such shortcut: each call rebuilds both rows and discards edits
        // made to them.
        qalign.clear();
        salign.clear();
        int n = (int)std::min(origQalign.size(), origSalign.size());
        expandMismatches(origQalign.data(), origSalign.data(), n, [this](char q, char s) {
            qalign.push_back(q);
            salign.push_back(s);
        });
    }
}

void DiffAlign::doConversionToOldStorage() {
    if (!newStorageFlag) return;
    // Must come before the flags change, because makeAlignFromOrig picks the rows it fills by
    // newStorageFlag.
    makeAlignFromOrig();
    origQalign.assign(origQalignBuf.c_str(), (size_t)origQalignBuf.getLen());
    origSalign.assign(origSalignBuf.c_str(), (size_t)origSalignBuf.getLen());
    qalign.assign(qalignBuf.c_str(), (size_t)qalignBuf.getLen());
    salign.assign(salignBuf.c_str(), (size_t)salignBuf.getLen());
    oldStorageFlag = true;
    newStorageFlag = false;
    computeStats();
}

// Carries over only the substitution rows. Edits made to the indel strings are lost, and the
// cleared indel buffers make the next makeAlignFromOrig rebuild that form.
void DiffAlign::doConversionToNewStorage() {
    if (!oldStorageFlag) return;
    origQalignBuf.clear();
    origSalignBuf.clear();
    origQalignBuf.append(origQalign);
    origSalignBuf.append(origSalign);
    qalignBuf.clear();
    salignBuf.clear();
    newStorageFlag = true;
    oldStorageFlag = false;
    computeStats();
}

// Starts string storage with empty rows instead of converting: compact rows are abandoned, and the
// counts keep their values until computeStats runs. On a record already in string storage it does
// nothing, so the rows survive.
void DiffAlign::initOldStorage() {
    if (oldStorageFlag) return;
    qalign.clear();
    salign.clear();
    origQalign.clear();
    origSalign.clear();
    oldStorageFlag = true;
    newStorageFlag = false;
}

// Moves gaps to the right in place, scanning columns from the right end. Swaps keep both row
// lengths and the order of bases within each row. The record ends in compact storage, and the
// counts are left for the caller to refresh, as flip does.
void DiffAlign::shiftGaps() {
    if (oldStorageFlag) {
        if (!newStorageFlag) _startCompact();
        oldStorageFlag = false;
        origQalignBuf.clear();
        origSalignBuf.clear();
        origQalignBuf.append(origQalign);
        origSalignBuf.append(origSalign);
    }
    // The indel form no longer matches once gaps move; it is rebuilt on demand.
    qalignBuf.clear();
    salignBuf.clear();
    char* Q = origQalignBuf.data();
    char* S = origSalignBuf.data();
    int n = std::min(origQalignBuf.getLen(), origSalignBuf.getLen());
    int i = n - 1;
    while (i >= 1) {
        if (Q[i] == '-' || S[i] == '-') {
            i--;
            continue;
        }
        // A gap just left of column i in row A moves right to the target column j, past a run
        // of matches of A's base, when that lands A's base on a match.
        auto target = [&](const char* A, const char* B) -> int {
            char b = A[i];
            // The gap moves by one column. With Q=A-CT over S=ACCT at i=2, S[1] is also C, so Q
            // becomes AC-T and C still faces a C.
            if (B[i] != b || B[i - 1] == b) return i;
            int j = i;
            while (j < n && A[j] == b && B[j] == b) j++;
            // The gap jumps over the whole run. With Q=-AA over S=GAC at i=1 the run of matches
            // stops at j=2, and Q becomes AA-. Columns i to j of A all hold b, so the swap leaves
            // A's sequence unchanged.
            if (j < n && A[j] == b && B[j] != b && B[j] != '-') return j;
            return -1;
        };
        bool swapped = false;
        if (Q[i - 1] == '-') {
            int j = target(Q, S);
            if (j >= 0) {
                std::swap(Q[i - 1], Q[j]);
                swapped = true;
            }
        } else if (S[i - 1] == '-') {
            int j = target(S, Q);
            if (j >= 0) {
                std::swap(S[i - 1], S[j]);
                swapped = true;
            }
        }
        // After a swap the scan steps back to the right, since the moved gap may be able to move
        // again from its new place. The bound keeps i + 1 a valid column.
        i = (swapped && i + 2 <= n) ? i + 1 : i - 1;
    }
}

// Turns the alignment to the other strand: 10..50 becomes 50..10 and the rows are
// reverse-complemented. Gaps are then shifted again, because reversing the rows turns
// right-shifted gaps into left-shifted ones.
void DiffAlign::flip() {
    std::swap(queryStart, queryEnd);
    std::swap(subjStart, subjEnd);
    if (oldStorageFlag) {
        int cq = std::max((int)origQalign.size() + 1, 128);
        int cs = std::max((int)origSalign.size() + 1, 128);
        // Works on temporary buffers through SeqUtil, because the member shiftGaps would move the
        // record to compact storage.
        stringbuffer tq(cq), ts(cs);
        tq.append(origQalign);
        ts.append(origSalign);
        SeqUtil::revcomplement(tq);
        SeqUtil::revcomplement(ts);
        SeqUtil::shiftGaps(tq, ts);
        origQalign.assign(tq.c_str(), (size_t)tq.getLen());
        origSalign.assign(ts.c_str(), (size_t)ts.getLen());
        makeAlignFromOrig();
    } else if (newStorageFlag) {
        SeqUtil::revcomplement(origQalignBuf);
        SeqUtil::revcomplement(origSalignBuf);
        qalignBuf.clear();
        salignBuf.clear();
        shiftGaps();
    }
    computeStats();
}

// Joins two alignments that share a query: this record's query is replaced by other's subject,
// while its own subject stays. Both rows are walked along the shared query's positions. The other
// record may change storage, but its alignment does not change.
void DiffAlign::querySwitch(DiffAlign& other) {
    if (!newStorageFlag) doConversionToNewStorage();
    if (!other.newStorageFlag) other.doConversionToNewStorage();
    bool otherRev = other.queryStart >= other.queryEnd;
    // Both walks must run the same way along the shared query, so this record is flipped when its
    // direction differs from other's. A one-base range counts as reversed on both sides of the
    // test.
    if (otherRev != (queryStart >= queryEnd)) flip();
    const int step = otherRev ? -1 : 1;
    auto before = [step](int a, int b) { return step > 0 ? a < b : a > b; };

    // A record without any storage contributes no columns (its buffers may hold old text).
    const char* qT = origQalignBuf.c_str();
    const char* sT = origSalignBuf.c_str();
    const char* qO = other.origQalignBuf.c_str();
    const char* sO = other.origSalignBuf.c_str();
    const int nT = newStorageFlag ? std::min(origQalignBuf.getLen(), origSalignBuf.getLen()) : 0;
    const int nO = other.newStorageFlag
                       ? std::min(other.origQalignBuf.getLen(), other.origSalignBuf.getLen())
                       : 0;

    // The indel buffers serve as scratch space. The sources qT and sT point into the orig buffers,
    // which therefore must not be written until the merge is finished.
    stringbuffer& N = qalignBuf;  // new query row: other's subject
    stringbuffer& T = salignBuf;  // new subject row: this record's subject
    N.clear();
    T.clear();
    auto emit = [&](char q, char s) {
        N.append(q);
        T.append(s);
    };

    int tqpos = queryStart, oqpos = other.queryStart;
    int iT = 0, iO = 0;
    // Passes the part of this record that lies before other's start. With starts 5 and 8, three
    // shared bases are walked, and the subject bases on the way face gaps. The next loop is the
    // mirror case, and at most one of the two does any work.
    while (iT < nT && before(tqpos, oqpos)) {
        if (sT[iT] != '-') emit('-', sT[iT]);
        if (qT[iT] != '-') tqpos += step;
        iT++;
    }
    while (iO < nO && before(oqpos, tqpos)) {
        if (sO[iO] != '-') emit(sO[iO], '-');
        if (qO[iO] != '-') oqpos += step;
        iO++;
    }
    while (iT < nT && iO < nO) {
        // Both cursors now stand on the same shared base, and each branch below advances both
        // positions or neither, which keeps them equal.
        SAFE_ASSERT(tqpos == oqpos);
        bool tGap = qT[iT] == '-', oGap = qO[iO] == '-';
        // Both subjects have an insertion between the same two shared bases, so the inserted bases
        // are paired. When only one has it, its base faces a gap.
        if (tGap && oGap) {
            emit(sO[iO++], sT[iT++]);
        } else if (oGap) {
            emit(sO[iO++], '-');
        } else if (tGap) {
            emit('-', sT[iT++]);
        } else {
            // A shared base missing from both subjects would give a column of two gaps, which
            // countColumns would count as ident, so it is dropped.
            if (sO[iO] != '-' || sT[iT] != '-') emit(sO[iO], sT[iT]);
            iO++;
            iT++;
            tqpos += step;
            oqpos += step;
        }
    }
    // The merge ended because one record ran out, so at most one of these two loops has columns
    // left.
    for (; iT < nT; iT++)
        if (sT[iT] != '-') emit('-', sT[iT]);
    for (; iO < nO; iO++)
        if (sO[iO] != '-') emit(sO[iO], '-');

    // Trim columns with a gap in either row from both ends.
    const int stepQ = other.subjEnd >= other.subjStart ? 1 : -1;
    const int stepS = subjEnd >= subjStart ? 1 : -1;
    int nqStart = other.subjStart, nqEnd = other.subjEnd;
    int nsStart = subjStart, nsEnd = subjEnd;
    int lo = 0, hi = N.getLen();
    // Coordinates follow the trimmed bases. Three leading columns with a gap over a subject base
    // move a subject start of 100 to 103, or to 97 when the subject runs downwards. If no column
    // pairs two bases, this loop consumes them all and the rows end up empty.
    while (lo < hi && (N[lo] == '-' || T[lo] == '-')) {
        if (N[lo] != '-') nqStart += stepQ;
        if (T[lo] != '-') nsStart += stepS;
        lo++;
    }
    while (hi > lo && (N[hi - 1] == '-' || T[hi - 1] == '-')) {
        if (N[hi - 1] != '-') nqEnd -= stepQ;
        if (T[hi - 1] != '-') nsEnd -= stepS;
        hi--;
    }
    origQalignBuf.assign(N.c_str() + lo, N.c_str() + hi);
    origSalignBuf.assign(T.c_str() + lo, T.c_str() + hi);
    // An empty qalignBuf makes makeAlignFromOrig build the indel form anew; left filled, the
    // scratch rows would be mistaken for it.
    N.clear();
    T.clear();
    queryId = other.subjId;
    queryStart = nqStart;
    queryEnd = nqEnd;
    subjStart = nsStart;
    subjEnd = nsEnd;
    newStorageFlag = true;
    oldStorageFlag = false;
    computeStats();
}

// Checks rows, coordinates and sequences against each other through assertions. The accessors
// convert the record to string storage as a side effect. With dir equal to 1 only the lengths and
// base counts are checked.
void DiffAlign::verify(const std::string& queryseq, int querylen, const stringbuffer* subjseq,
                       int subjlen, int offset) {
    SAFE_ASSERT(getQalign().size() == getSalign().size());
    SAFE_ASSERT(getOrigQalign().size() == getOrigSalign().size());
    // The query may run either way: 50..10 needs 41 bases. The subject check takes no absolute
    // value, so its start must not lie after its end.
    SAFE_ASSERT(SeqUtil::countBases(getQalign()) == abs(getQueryStart()-getQueryEnd()) +1);
    SAFE_ASSERT(SeqUtil::countBases(getSalign()) == getSubjEnd() - getSubjStart()+1);
    if (dir == 1) return;
    SAFE_ASSERT(getQueryStart() >= 1 && getQueryStart() <= querylen);
    SAFE_ASSERT(getQueryEnd() >= 1 && getQueryEnd() <= querylen);
    // Translates subject coordinates to 1-based positions in subjseq, whose first base has
    // coordinate offset: with offset 1001, coordinate 1001 becomes 1.
    int SubEffStart = subjStart - offset + 1;
    int SubEffEnd = subjEnd - offset + 1;
    SAFE_ASSERT(SubEffStart >= 1 && SubEffStart <= subjlen);
    SAFE_ASSERT(SubEffEnd >= 1 && SubEffEnd <= subjlen);

    // Each base of a query row must be the query base at its position.
    auto walkQuery = [&](const std::string& row, bool checkEnd) {
        int step = getQueryStart() >= getQueryEnd() ? -1 : 1;
        int pos = getQueryStart(), lastpos = -1;
        for (unsigned char ach : row) {
            SAFE_ASSERT(isalpha(ach) || ach == '-');
            if (ach == '-') continue;
            // The range is tested first because the comparison below would otherwise index outside
            // queryseq.
            if (pos < 1 || pos > (int)queryseq.size())
                safeAssert("ach == queryseq[pos-1]", __FILE__, __LINE__, __PRETTY_FUNCTION__);
            else
                SAFE_ASSERT(ach == queryseq[pos-1]);
            lastpos = pos;
            pos += step;
        }
        // lastpos is still -1 when the row held no base, so an empty row fails here too.
        if (checkEnd) SAFE_ASSERT(lastpos == getQueryEnd());
    };
    walkQuery(getQalign(), true);
    walkQuery(getOrigQalign(), true);

    auto walkSubj = [&](const std::string& row, bool checkEnd) {
        int step = SubEffStart <= SubEffEnd ? 1 : -1;
        int pos = SubEffStart, lastpos = -1;
        for (unsigned char ach : row) {
            SAFE_ASSERT(isalpha(ach) || ach == '-');
            if (ach == '-') continue;
            if (!subjseq || pos < 1 || pos > subjseq->getLen() || ach != (*subjseq)[pos - 1])
                safeAssert("ach == subjseq->at(pos-1)", __FILE__, __LINE__, __PRETTY_FUNCTION__);
            lastpos = pos;
            pos += step;
        }
        if (checkEnd) SAFE_ASSERT(lastpos == SubEffEnd);
    };
    walkSubj(getSalign(), true);
    walkSubj(getOrigSalign(), false);
}

// Leaves the storage as it is, though in compact storage it fills the indel buffers. alignlen
// counts indel columns in string storage but substitution columns in compact storage, so the same
// alignment can print different lengths.
void DiffAlign::print(FILE* fp) {
    if (!fp) return;
    int alignlen = oldStorageFlag ? (int)qalign.size() : origQalignBuf.getLen();
    fprintf(fp, "Alignment of %d:%d..%d and %d:%d..%d, alignlen=%d, score=%d\n", queryId,
            queryStart, queryEnd, subjId, subjStart, subjEnd, alignlen, score);
    fprintf(fp,
            "  ident=%d  ins=%d  del=%d  sub=%d  diff=%d  origdiff=%d  errors=%d alignId=%d "
            "isBestPath=%s\n",
            ident, ins, del, sub, diff, origdiff, errors, alignId, tf(isBestPath));
    if (oldStorageFlag) {
        fprintf(fp, "   OrigAlign:\n      %s\n      %s\n", origQalign.c_str(), origSalign.c_str());
        fprintf(fp, "   Align:\n      %s\n      %s\n", getQalign().c_str(), getSalign().c_str());
    } else {
        makeAlignFromOrig();
        fprintf(fp, "   OrigAlign:\n      %s\n      %s\n", origQalignBuf.c_str(),
                origSalignBuf.c_str());
        fprintf(fp, "   Align:\n      %s\n      %s\n", qalignBuf.c_str(), salignBuf.c_str());
    }
    fprintf(fp, "isLeftTrimmed=%s, isRightTrimmed=%s oldStorageFlag=%s newStorageFlag=%s\n",
            tf(isLeftTrimmed), tf(isRightTrimmed), tf(oldStorageFlag), tf(newStorageFlag));
}

// Appends the substitution rows to q and s without clearing them, and needs no conversion in
// either storage.
void DiffAlign::getAlign(stringbuffer& q, stringbuffer& s) const {
    SAFE_ASSERT(newStorageFlag || oldStorageFlag);
    if (newStorageFlag) {
        q.append(origQalignBuf);
        s.append(origSalignBuf);
    } else {
        q.append(origQalign);
        s.append(origSalign);
    }
}

// Appends the indel rows; not const, because compact storage may have to build them first.
void DiffAlign::getIndelAlign(stringbuffer& q, stringbuffer& s) {
    SAFE_ASSERT(newStorageFlag || oldStorageFlag);
    if (newStorageFlag) {
        makeAlignFromOrig();
        q.append(qalignBuf);
        s.append(salignBuf);
    } else {
        q.append(qalign);
        s.append(salign);
    }
}

int DiffAlign::getAlignLength() {
    SAFE_ASSERT(newStorageFlag || oldStorageFlag);
    return newStorageFlag ? origQalignBuf.getLen() : (int)origQalign.size();
}

// The reference gives direct access to the row, and the record stays in string storage afterwards.
// Edits reach the counts only through computeStats. A record without any storage cannot be
// converted and fails the assertion.
std::string& DiffAlign::getQalign() {
    if (!oldStorageFlag) doConversionToOldStorage();
    SAFE_ASSERT(oldStorageFlag);
    return qalign;
}

std::string& DiffAlign::getSalign() {
    if (!oldStorageFlag) doConversionToOldStorage();
    SAFE_ASSERT(oldStorageFlag);
    return salign;
}

// After editing the substitution rows, makeAlignFromOrig must run before the indel rows agree with
// them again.
std::string& DiffAlign::getOrigQalign() {
    if (!oldStorageFlag) doConversionToOldStorage();
    SAFE_ASSERT(oldStorageFlag);
    return origQalign;
}

std::string& DiffAlign::getOrigSalign() {
    if (!oldStorageFlag) doConversionToOldStorage();
    SAFE_ASSERT(oldStorageFlag);
    return origSalign;
}

// Does not convert: string storage must already be active. Growth adds NUL characters for the
// caller to overwrite, and salign needs the same length for verify to pass.
void DiffAlign::resizeQalign(size_t n) {
    SAFE_ASSERT(oldStorageFlag);
    qalign.resize(n);
}

void DiffAlign::resizeSalign(size_t n) {
    SAFE_ASSERT(oldStorageFlag);
    salign.resize(n);
}
