/*
 * Decides which of a query's overlaps stay in use by clearing or setting their used flags; the
 * filters here leave the list's entries and order alone. filterOverlaps runs
 * filterOverlapsOriginal and then, if there is one, the classifier. The former works in numbered
 * steps on repeats, covered range, end shape and middle regions, and finally calls
 * filterDiffOverlaps, which judges the base differences. The steps build on one another, so their
 * order matters. Working lists are kept per thread and reused.
 */
#include "phases/AlignFilter.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "align/DiffAlign.h"
#include "chords/ChordMatrix.h"
#include "overlap/OverlapClassifier.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "util/Failure.h"
#include "util/Logger.h"
#include "util/stringbuffer.h"
#include "util/threadstatic.h"

namespace {

typedef std::pair<int, int> Range;

/// Per-thread working lists of filterOverlapsOriginal and filterDiffOverlaps.
struct FilterScratch {
    stringbuffer querybasesbuf{128};
    std::vector<Range> microrepsbuf;
    std::vector<Range> midRegionsBuf;
    std::vector<Range> finalMidRegionsBuf;
    std::vector<char> absorbedBuf;  ///< per middle candidate: merged into an earlier one
    std::vector<int> matchdepthsbuf;
    stringbuffer qalignbuf{128}, salignbuf{128};
};

// Both filters get the same object on a thread, and filterDiffOverlaps runs while
// filterOverlapsOriginal still holds references into it, so the two must not use the same member
// for data that is still needed.
FilterScratch& filterScratch() {
    static threadstatic<FilterScratch> holder;
    FilterScratch& s = *holder;
    if (s.microrepsbuf.capacity() < 100) s.microrepsbuf.reserve(100);
    if (s.midRegionsBuf.capacity() < 100) s.midRegionsBuf.reserve(100);
    if (s.finalMidRegionsBuf.capacity() < 100) s.finalMidRegionsBuf.reserve(100);
    if (s.absorbedBuf.capacity() < 100) s.absorbedBuf.reserve(100);
    if (s.matchdepthsbuf.capacity() < 1000) s.matchdepthsbuf.reserve(1000);
    return s;
}

/// Whether a log line would reach any target (formatting is skipped otherwise).
bool logs(Logger* logger) { return logger != nullptr && !logger->targets.empty(); }

int countUsed(const std::vector<DiffAlign*>& overlaps) {
    int n = 0;
    for (const DiffAlign* a : overlaps) n += a->used ? 1 : 0;
    return n;
}

/// End flags and overhangs of one overlap against the query and its covered range.
struct Ends {
    int qlo, qhi, qlen, subjLen;
    bool QL, QR, SL, SR;
    int leftOverhang, rightOverhang;
    float fq, fs;
};

// pL and pR are the subject positions aligned with the query's low and high end, whichever way
// either read runs. With a 200 base subject, query 10..80 on subject 150..80 gives pL 150 and pR
// 80, so 50 subject bases hang over on the left and 79 on the right. An end counts as reached
// within 3 bases; for the query this means the ends of the covered range, not of the read.
Ends ends(const DiffAlign* a, int queryLen, int subjLen, int minLeft, int maxRight) {
    Ends e;
    e.qlo = std::min(a->queryStart, a->queryEnd);
    e.qhi = std::max(a->queryStart, a->queryEnd);
    e.qlen = e.qhi - e.qlo + 1;
    e.subjLen = subjLen;
    e.QL = e.qlo <= minLeft + 3;
    e.QR = e.qhi >= maxRight - 3;
    const bool queryFwd = a->queryStart < a->queryEnd;
    const int pL = queryFwd ? a->subjStart : a->subjEnd;
    const int pR = queryFwd ? a->subjEnd : a->subjStart;
    if ((a->subjStart < a->subjEnd) == queryFwd) {
        e.SL = pL <= 3;
        e.leftOverhang = pL - 1;
        e.SR = pR >= subjLen - 3;
        e.rightOverhang = subjLen - pR;
    } else {
        e.SL = pL >= subjLen - 3;
        e.leftOverhang = subjLen - pL;
        e.SR = pR <= 3;
        e.rightOverhang = pR - 1;
    }
    e.fq = float(e.qlen) / float(queryLen);
    e.fs = float(std::abs(a->subjEnd - a->subjStart) + 1) / float(subjLen);
    return e;
}

int numFlags(const Ends& e) { return int(e.QL) + int(e.QR) + int(e.SL) + int(e.SR); }

/// Walks the substitution-form columns of a along the query (forward positions), calling
/// f(p, queryChar, subjChar) at every column with a query base.
template <class F>
void walkQueryColumns(const DiffAlign* a, stringbuffer& q, stringbuffer& s, F f) {
    q.clear();
    s.clear();
    a->getAlign(q, s);
    const int n = std::min(q.getLen(), s.getLen());
    const int step = a->queryStart < a->queryEnd ? 1 : -1;
    int p = a->queryStart;
    for (int c = 0; c < n; c++) {
        if (q[c] == '-') continue;
        f(p, q[c], s[c]);
        p += step;
    }
}

}  // namespace

AlignFilter::AlignFilter(ChordMatrix* cm, bool /*longMode*/)
    : chordMatrix(cm), seqCache(cm->getSeqCache()), context(cm->getSeqCache()->getContext()), clusterLog(nullptr) {}

AlignFilter::~AlignFilter() {}

// The outcome lies in the used flags; the return value is false on every path.
bool AlignFilter::filterOverlaps(Logger* logger, int queryId, std::vector<DiffAlign*>& overlaps,
                                 std::vector<DiffAlign*>& selfOverlaps, Overlapper* overlapper,
                                 OverlapClassifier* classifier) {
    if (overlaps.empty()) return false;
    filterOverlapsOriginal(logger, queryId, overlaps, selfOverlaps, overlapper);
    if (classifier != nullptr) classifier->processOverlapList(queryId, overlaps, logger);
    return false;
}

bool AlignFilter::filterOverlapsOriginal(Logger* logger, int queryId, std::vector<DiffAlign*>& overlaps,
                                         std::vector<DiffAlign*>& selfOverlaps, Overlapper* /*overlapper*/) {
    FilterScratch& sc = filterScratch();
    const bool log = logs(logger);
    const int minLen = context->overlapMinMatchLength;

    // 1-2. Reset and count; the query's length.
    for (DiffAlign* a : overlaps) a->isStoQOverlap = false;
    const int numInit = countUsed(overlaps);
    const int queryLen = seqCache->getSeqLength(queryId);

    // 3. Micro-repeats: stretches of 13 or more bases repeating with a period of 2 to 6.
    if (!seqCache->hasSeqBases(queryId)) {
        safeAssert("seqCache->hasSeqBases(queryId)", "velmor/src/AlignFilter", __LINE__, __PRETTY_FUNCTION__);
        return false;
    }
    seqCache->getSeqBases(queryId, sc.querybasesbuf);
    std::vector<Range>& reps = sc.microrepsbuf;
    reps.clear();
    {
        // ring[t] holds the last k = t + 2 bases, so the entry about to be replaced is the base k
        // positions back. A match lengthens the stretch of period k; a mismatch restarts it at k,
        // as any k bases trivially have that period. ACACACACACACA therefore reaches a run of 13
        // at its last base for k = 2. A run of one repeated base counts as well.
        char ring[5][6] = {};
        int ringIdx[5] = {}, runCount[5] = {};
        bool open = false;
        Range cur(0, 0);
        const char* bases = sc.querybasesbuf.c_str();
        const int baseLen = std::min(queryLen, sc.querybasesbuf.getLen());
        for (int pos = 1; pos <= baseLen; pos++) {
            const char c = bases[pos - 1];
            int run = 0;
            for (int t = 0; t < 5; t++) {
                const int k = t + 2;
                if (ring[t][ringIdx[t]] == c) {
                    runCount[t]++;
                } else {
                    runCount[t] = k;
                    ring[t][ringIdx[t]] = c;
                }
                if (++ringIdx[t] == k) ringIdx[t] = 0;
                if (runCount[t] > k && runCount[t] > run) run = runCount[t];
            }
            if (run > 12) {
                // The stretch starts at pos - run + 1, and one that starts up to 7 positions after
                // the open range ends is joined to it: after an end at 40, a start at 47 joins and
                // one at 48 opens a new range.
                if (open && pos - run - 6 <= cur.second) {
                    cur.second = pos;
                } else {
                    if (open) reps.push_back(cur);
                    cur = Range(pos - run + 1, pos);
                    open = true;
                }
            }
        }
        if (open) reps.push_back(cur);
        // Widen by 8; a widened region starting inside the previous one joins it.
        size_t w = 0;
        for (size_t i = 0; i < reps.size(); i++) {
            Range r(std::max(1, reps[i].first - 8), std::min(queryLen, reps[i].second + 8));
            if (w > 0 && r.first < reps[w - 1].second) {
                reps[w - 1].second = r.second;
            } else {
                reps[w++] = r;
            }
        }
        reps.resize(w);
        // Away from the read's ends, 15 bases are the shortest stretch that survives: 50..64
        // widens to 42..72, a difference of 30, while 50..63 reaches only 29.
        reps.erase(std::remove_if(reps.begin(), reps.end(), [](const Range& r) { return r.second - r.first <= 29; }),
                   reps.end());
    }
    if (!reps.empty()) {
        int dropped = 0;
        for (DiffAlign* a : overlaps) {
            if (!a->used) continue;
            const int qlo = std::min(a->queryStart, a->queryEnd), qhi = std::max(a->queryStart, a->queryEnd);
            // Only an overlap lying wholly inside one region is dropped; a single base outside is
            // enough to keep it.
            for (const Range& r : reps)
                if (r.first <= qlo && qhi <= r.second) {
                    a->used = false;
                    dropped++;
                    break;
                }
        }
        if (dropped > 0 && log) logger->print("%d overlaps filtered because of micro repeats.\n", dropped);
    }

    // 4. Reads with internal repeats keep only their longer overlaps.
    if (!selfOverlaps.empty()) {
        // With a 250 base query the limit is 150, so an overlap of 149 bases goes and one of 150
        // stays.
        const int limit = (queryLen * 6) / 10;
        int dropped = 0;
        for (DiffAlign* a : overlaps) {
            if (!a->used) continue;
            if (std::abs(a->queryEnd - a->queryStart) + 1 < limit) {
                a->used = false;
                dropped++;
            }
        }
        if (dropped > 0 && log) logger->print("%d shorter overlaps filtered because of self-overlaps.\n", dropped);
    }

    // 5. Covered range of the query.
    int minLeft = -1, maxRight = -1;
    // Taken from the overlaps that survived so far and not updated later, so the end flags in
    // steps 6, 7 and 10 all refer to the same range.
    for (const DiffAlign* a : overlaps) {
        if (!a->used) continue;
        const int qlo = std::min(a->queryStart, a->queryEnd), qhi = std::max(a->queryStart, a->queryEnd);
        if (minLeft == -1 || qlo < minLeft) minLeft = qlo;
        if (maxRight == -1 || qhi > maxRight) maxRight = qhi;
    }

    // 6. End classification.
    std::vector<Range>& mids = sc.midRegionsBuf;
    mids.clear();
    int shortLeft = 0, shortRight = 0, maxLeftOverhang = 0, maxRightOverhang = 0;
    int minright = queryLen + 1, maxleft = 0;
    for (DiffAlign* a : overlaps) {
        if (!a->used) continue;
        const Ends e = ends(a, queryLen, seqCache->getSeqLength(a->subjId), minLeft, maxRight);
        const bool isShort = e.qlen < minLen;
        // A short overlap is of use only at an end of the covered range; elsewhere it goes at
        // once.
        if (isShort && !e.QL && !e.QR) {
            a->used = false;
            continue;
        }
        if (e.QL) {
            if (isShort) shortLeft++;
            else maxLeftOverhang = std::max(maxLeftOverhang, e.leftOverhang);
        }
        if (e.QR) {
            if (isShort) shortRight++;
            else maxRightOverhang = std::max(maxRightOverhang, e.rightOverhang);
        }
        // minright and maxleft serve only the report. minright is the lowest query start among
        // overlaps whose subject begins there and runs on past the right end; maxleft is the
        // mirror image.
        if (e.QR && e.SL && !e.SR) minright = std::min(minright, e.qlo);
        if (e.QL && e.SR && !e.SL) maxleft = std::max(maxleft, e.qhi);
        // Candidates for step 9 reach at most one of the four ends and cover under three quarters
        // of both reads.
        if (numFlags(e) <= 1 && e.fq < 0.75f && e.fs < 0.75f) mids.push_back(Range(e.qlo, e.qhi));
    }
    const int numEnd = countUsed(overlaps);

    // 7. Short end overlaps contradicted by long overhanging ones.
    const bool dropLeft = shortLeft > 0 && maxLeftOverhang > 10;
    const bool dropRight = shortRight > 0 && maxRightOverhang > 10;
    int numShort = 0, dropped = 0;
    for (DiffAlign* a : overlaps) {
        if (!a->used) continue;
        const int qlo = std::min(a->queryStart, a->queryEnd), qhi = std::max(a->queryStart, a->queryEnd);
        if (qhi - qlo + 1 >= minLen) continue;
        numShort++;
        const bool QL = qlo <= minLeft + 3, QR = qhi >= maxRight - 3;
        if ((QL && !QR && dropLeft) || (QR && !QL && dropRight)) {
            a->used = false;
            dropped++;
        }
    }
    const int numDrop = countUsed(overlaps);

    // 8. Whole subjects aligned with at most one difference come back.
    for (DiffAlign* a : overlaps) {
        // Must follow steps 3 to 7, whose drops it undoes. Step 10 spares overlaps that reach both
        // subject ends, but the difference filter can still drop them again.
        if (a->used || a->diff > 1) continue;
        const int subjLen = seqCache->getSeqLength(a->subjId);
        if ((a->subjStart < a->subjEnd && a->subjStart == 1 && a->subjEnd == subjLen) ||
            (a->subjStart >= a->subjEnd && a->subjStart == subjLen && a->subjEnd == 1))
            a->used = true;
    }

    // 9. Middle regions: overlapping candidates merged in one forward pass.
    std::vector<Range>& finalMids = sc.finalMidRegionsBuf;
    finalMids.clear();
    if (mids.size() >= 3) {
        std::vector<char>& absorbed = sc.absorbedBuf;
        absorbed.assign(mids.size(), 0);
        // With 10..50, 100..140 and 45..105, the first absorbs the third and becomes 10..105; the
        // second was passed before that growth and is not looked at again. Only regions that
        // absorbed something are kept, which leaves just 10..105.
        for (size_t i = 0; i < mids.size(); i++) {
            if (absorbed[i]) continue;
            Range cur = mids[i];
            bool grew = false;
            for (size_t j = i + 1; j < mids.size(); j++) {
                if (absorbed[j]) continue;
                if (mids[j].first <= cur.second && mids[j].second >= cur.first) {
                    cur.first = std::min(cur.first, mids[j].first);
                    cur.second = std::max(cur.second, mids[j].second);
                    absorbed[j] = 1;
                    grew = true;
                }
            }
            if (grew) finalMids.push_back(cur);
        }
    }
    const bool hasMid = !finalMids.empty();

    // 10. Report, and drop overlaps confined to a middle region.
    if (log) {
        logger->print("Matches for seq %d, %d bp   (maxleft=%d, minright=%d):\n", queryId, queryLen, maxleft, minright);
        if (numShort > 0) logger->print("    Num Short:  %d  (%d dropped)\n", numShort, dropped);
        for (const Range& r : finalMids) logger->print("    Mid region %d..%d\n", r.first, r.second);
    }
    if (hasMid || log) {
        // Without a log the loop runs just for the drops; with one it also prints overlaps that
        // were dropped earlier.
        for (DiffAlign* a : overlaps) {
            const int subjLen = seqCache->getSeqLength(a->subjId);
            const Ends e = ends(a, queryLen, subjLen, minLeft, maxRight);
            const bool oneFlag = numFlags(e) <= 1;
            const bool mid = hasMid && oneFlag && e.fq < 0.66f && e.fs < 0.66f;
            bool tested = false, midDrop = false;
            if (hasMid && e.fq < 0.75f && !(e.SL && e.SR)) {
                // An overlap that spans the covered range is left alone. One at a single query
                // end, whose subject reaches its own end on the other side, is tested only below
                // 0.6 of the query: at 0.65 it stays, at 0.55 it may go.
                if (e.QL && e.QR) tested = false;
                else if (e.QL) tested = !e.SR || e.fq < 0.6f;
                else if (e.QR) tested = !e.SL || e.fq < 0.6f;
                else tested = true;
                if (tested) {
                    // The region is widened by 5 on either side, so 35..165 still counts as inside
                    // 40..160.
                    for (const Range& r : finalMids)
                        if (e.qlo >= r.first - 5 && e.qhi <= r.second + 5) {
                            a->used = false;
                            midDrop = true;
                            break;
                        }
                }
            }
            if (log)
                logger->print("   %d..%d \t %d:%d..%d (%d)  \t %d, %d, %d  \t %s %s %s %s \t %s\t %s %s \t%s%s\n",
                              a->queryStart, a->queryEnd, a->subjId, a->subjStart, a->subjEnd, subjLen, a->score,
                              a->ident, a->diff, e.QL ? "QL" : "  ", e.QR ? "QR" : "  ", e.SL ? "SL" : "  ",
                              e.SR ? "SR" : "  ", mid ? "  (mid)" : "", tested ? "  (newmidtest)" : "",
                              midDrop ? "  (newmid)" : "", e.qlen < minLen ? "  (short)  " : "",
                              a->used ? "" : "  (skip)");
        }
    }
    if (log) logger->print("\n");
    const int numMid = countUsed(overlaps);
    const int numShift = countUsed(overlaps);

    // 11. Differences.
    filterDiffOverlaps(logger, queryId, overlaps);
    const int numFinal = countUsed(overlaps);
    if (log)
        logger->print("Filtering:  %d init, %d end, %d drop, %d mid, %d shift, %d final\n", numInit, numEnd, numDrop,
                      numMid, numShift, numFinal);
    return false;
}

void AlignFilter::filterDiffOverlaps(Logger* logger, int queryId, std::vector<DiffAlign*>& overlaps) {
    FilterScratch& sc = filterScratch();
    const bool log = logs(logger);
    const int queryLen = seqCache->getSeqLength(queryId);
    std::vector<int>& matchDepth = sc.matchdepthsbuf;
    // Indexed by query position from 1, so slot 0 stays unused.
    matchDepth.assign(size_t(queryLen) + 1, 0);
    auto inRange = [queryLen](int p) { return p >= 1 && p <= queryLen; };

    // 1-2. How many overlaps agree with the query at each position.
    for (size_t i = 0; i < overlaps.size(); i++) {
        const DiffAlign* a = overlaps[i];
        if (!a->used) continue;
        if (a->getQueryId() != queryId) {
            safeAssert("overlaps[i]->getQueryId() == queryId", "velmor/src/AlignFilter", __LINE__, __PRETTY_FUNCTION__);
            return;
        }
        walkQueryColumns(a, sc.qalignbuf, sc.salignbuf, [&](int p, char qc, char scc) {
            if (scc != '-' && scc == qc && inRange(p)) matchDepth[size_t(p)]++;
        });
    }

    // 3. More than one mismatch where more than four overlaps match the query.
    int n = 0;
    // The depths stay as counted while overlaps are dropped, so the list order has no effect here.
    // If five overlaps agree with the query at positions 30 and 60, an overlap with other bases at
    // both has k = 2 and goes; one with a single such mismatch stays. Gaps are not counted.
    for (DiffAlign* a : overlaps) {
        if (!a->used) continue;
        int k = 0;
        walkQueryColumns(a, sc.qalignbuf, sc.salignbuf, [&](int p, char qc, char scc) {
            if (scc != '-' && scc != qc && inRange(p) && matchDepth[size_t(p)] > 4) k++;
        });
        if (k > 1) {
            a->used = false;
            n++;
        }
    }
    if (n > 0 && log) logger->print("%d overlaps filtered because of matchdepth.\n", n);

    // 4. Short overlaps.
    int additional = 0, overhang = 0;
    for (DiffAlign* a : overlaps) {
        if (!a->used) continue;
        const int qlen = std::abs(a->queryEnd - a->queryStart) + 1;
        if (qlen > 69) continue;
        const int qLen = seqCache->getSeqLength(a->queryId);
        // Once step 3 has dropped anything, every overlap of up to 69 query bases goes too, if the
        // query is longer than 100.
        if (qLen > 100 && n > 0) {
            a->used = false;
            additional++;
            continue;
        }
        const int sLen = seqCache->getSeqLength(a->subjId);
        const bool qRev = a->queryStart >= a->queryEnd, sRev = a->subjStart >= a->subjEnd;
        // Unaligned bases before and after the overlap, in alignment direction. The shorter of the
        // two tails on a side is the part where both reads have bases that did not align: query
        // 31..80 of 100 on subject 26..75 of 200 gives min(30, 25) + min(20, 125) = 45, over 40,
        // so the overlap goes.
        const int qB = qRev ? qLen - a->queryStart : a->queryStart - 1;
        const int qA = qRev ? a->queryEnd - 1 : qLen - a->queryEnd;
        const int sB = sRev ? sLen - a->subjStart : a->subjStart - 1;
        const int sA = sRev ? a->subjEnd - 1 : sLen - a->subjEnd;
        if (std::min(qB, sB) + std::min(qA, sA) > 40) {
            a->used = false;
            overhang++;
        }
    }
    if (log) {
        if (additional > 0) logger->print("   %d additional short overlaps filtered.\n", additional);
        if (overhang > 0) logger->print("   %d short overlaps with long overhangs filtered.\n", overhang);
    }

    // 5. A tail of overlaps with at least twice the differences of the best ones.
    const int u = countUsed(overlaps);
    // The first used overlaps set the measure, so the list is taken to have its best ones in
    // front. Six are sampled, or half of those used if that is more.
    const int limit = std::max(6, u / 2);
    int taken = 0, sum = 0;
    for (const DiffAlign* a : overlaps) {
        if (taken == limit) break;
        if (!a->used) continue;
        sum += a->diff;
        taken++;
    }
    if (taken == 0) return;
    // The floor of 2 keeps the bound at 4 or more, even if the sampled overlaps have no
    // differences.
    const int bound = 2 * std::max(2, sum / taken);
    // The scan from the back stops at the first used overlap below the bound. With a bound of 10
    // and differences 4, 12, 9, 11, 10 the last two go, and 12 stays because 9 ended the scan.
    for (size_t i = overlaps.size(); i-- > 0;) {
        DiffAlign* a = overlaps[i];
        if (!a->used) continue;
        if (a->diff < bound) break;
        a->used = false;
    }
}

bool AlignFilter::clusterOverlaps(Logger* /*logger*/, int /*queryId*/, std::vector<DiffAlign*>& /*overlaps*/,
                                  Overlapper* /*overlapper*/) {
    return false;
}

bool AlignFilter::ovStartSortFn(OVINFO a, OVINFO b) {
    if (a.f2 != b.f2) return a.f2 < b.f2;
    if (a.f3 != b.f3) return a.f3 < b.f3;
    return a.f4 < b.f4;
}

// Higher second first, ties by lower first: (3, 50), (7, 50), (1, 20).
bool AlignFilter::scoresSortFn(std::pair<int, int> a, std::pair<int, int> b) {
    return a.second > b.second || (a.second == b.second && a.first < b.first);
}
