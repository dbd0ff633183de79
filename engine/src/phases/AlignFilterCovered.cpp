/*
 * Judges overlaps against the chords the reads already have and against read depth, and turns
 * alignments into lists of differences. filterCoveredOverlaps drops overlaps whose reads already
 * share their chords and marks those that fill gaps in the query; filterDippedOverlaps, active
 * only with dipFlag set, drops by depth and reports to cluster.log. Both give their result in the
 * flags of the overlaps and work in per-thread lists. fillDiffList records one alignment in a
 * DiffList, and printDiffList prints such a list.
 */
#include "phases/AlignFilter.h"

#include <algorithm>
#include <string>
#include <vector>

#include "align/DiffAlign.h"
#include "align/DiffList.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "consensus/ChordPrint.h"
#include "project/Context.h"
#include "reads/SeqFile.h"
#include "reads/SeqUtil.h"
#include "readstore/SeqCache.h"
#include "util/Failure.h"
#include "util/FileWrite.h"
#include "util/IntNull.h"
#include "util/Logger.h"
#include "util/ThreadLock.h"
#include "util/stringbuffer.h"
#include "util/threadstatic.h"

namespace {

/// Per-thread working lists of filterCoveredOverlaps and filterDippedOverlaps.
struct CoveredScratch {
    std::vector<int> queryGapsBuf;  ///< chord id per query position, INTNULL where none
    std::vector<int> qChordIdsBuf, sChordIdsBuf;
    stringbuffer qalignbuf{128}, salignbuf{128};
    std::vector<int> depthBuf;      ///< dip filter depth per query position
    std::string clusterText;        ///< dip filter report, written in one piece
};

CoveredScratch& coveredScratch() {
    static threadstatic<CoveredScratch> holder;
    return *holder;
}

bool logs(Logger* logger) { return logger != nullptr && !logger->targets.empty(); }

// Slot 0 of the map is unused, so positions run from 1 to n, and each run of INTNULL prints as one
// range.
void logGaps(Logger* logger, const std::vector<int>& gaps) {
    const int n = int(gaps.size()) - 1;
    for (int p = 1; p <= n; p++) {
        if (gaps[size_t(p)] != INTNULL) continue;
        const int first = p;
        while (p < n && gaps[size_t(p + 1)] == INTNULL) p++;
        logger->print("  %d..%d", first, p);
    }
}

/// Collects the chord ids of the contiguous node run of a read over [lo, hi]; true when the run
/// holds all of lo..hi.
bool chainCovered(ChordNodePtr node, int lo, int hi, std::vector<int>& ids) {
    // The nodes must come in rising position order. With nodes 1..20, 21..50 and 60..90, the range
    // 10..40 gives the first two ids and true, while 10..70 fails at the break after 50. On false,
    // ids may hold a partial list.
    ids.clear();
    bool open = false;
    int runStart = 0, runEnd = 0;
    for (; !node.isNull(); node = node->getSeqNext()) {
        const int s = node->getSeqAbsStart(), e = node->getSeqAbsEnd();
        if (e < lo) continue;
        if (s > hi) break;
        if (!open) {
            open = true;
            runStart = s;
            runEnd = e;
        } else if (s == runEnd + 1) {
            runEnd = e;
        } else {
            return false;
        }
        ids.push_back(node->getChordId());
    }
    return open && runStart <= lo && runEnd >= hi;
}

void appendf(std::string& out, const char* fmt, int a, int b, int c) {
    char line[96];
    const int n = snprintf(line, sizeof line, fmt, a, b, c);
    // snprintf returns the length it wanted to write, so a line that was cut is appended only up
    // to what the buffer holds.
    if (n > 0) out.append(line, size_t(std::min(n, int(sizeof line) - 1)));
}

void appendProfile(std::string& out, const std::vector<int>& depth, int queryLen) {
    for (int p = 1; p <= queryLen; p++) {
        const int d = depth[size_t(p)];
        if (d <= 0) continue;
        const int first = p;
        while (p < queryLen && depth[size_t(p + 1)] == d) p++;
        appendf(out, "   %d..%d:  %d\n", first, p, d);
    }
}

}  // namespace

// The gap map ties the overlaps together: it starts with the query's own chords and takes in those
// of each overlap that fills gaps, so a later overlap is judged as if the earlier ones were
// applied. With the query chorded on 1..60, the first overlap to bring chords for 61..100 is
// marked, and a second one bringing the same chords is dropped. The result thus depends on the
// list order.
void AlignFilter::filterCoveredOverlaps(Logger* logger, int queryId, std::vector<DiffAlign*>& overlaps) {
    CoveredScratch& sc = coveredScratch();
    const bool log = logs(logger);
    const int queryLen = seqCache->getSeqLength(queryId);
    const ChordNodePtr queryHead = chordMatrix->getSeqList(queryId);

    // 1. Gap map of the query.
    std::vector<int>& gaps = sc.queryGapsBuf;
    gaps.assign(size_t(queryLen) + 1, INTNULL);
    for (ChordNodePtr n = queryHead; !n.isNull(); n = n->getSeqNext()) {
        const int s = std::max(1, n->getSeqAbsStart()), e = std::min(queryLen, n->getSeqAbsEnd());
        for (int p = s; p <= e; p++) gaps[size_t(p)] = n->getChordId();
    }
    if (log) {
        logger->print("Query Gaps for seq %d:  ", queryId);
        logGaps(logger, gaps);
        logger->print("\n");
    }

    for (DiffAlign* a : overlaps) {
        if (!a->used) continue;
        const ChordNodePtr subjHead = chordMatrix->getSeqList(a->subjId);
        // Without nodes the subject has no chords to compare or to offer, so the overlap stays as
        // it is.
        if (subjHead.isNull()) continue;
        const bool queryRev = a->queryStart >= a->queryEnd, subjRev = a->subjStart >= a->subjEnd;
        const int qlo = std::min(a->queryStart, a->queryEnd), qhi = std::max(a->queryStart, a->queryEnd);
        const int slo = std::min(a->subjStart, a->subjEnd), shi = std::max(a->subjStart, a->subjEnd);

        // 1. Both stretches in one contiguous node run each, over the same chords.
        std::vector<int>& qIds = sc.qChordIdsBuf;
        std::vector<int>& sIds = sc.sChordIdsBuf;
        const bool qCov = chainCovered(queryHead, qlo, qhi, qIds);
        const bool sCov = qCov && chainCovered(subjHead, slo, shi, sIds);
        // Opposite directions meet the chords in reverse, so query ids 4, 5, 6 match subject ids
        // 6, 5, 4.
        if (qCov && sCov && qIds.size() == sIds.size() &&
            (queryRev == subjRev ? std::equal(qIds.begin(), qIds.end(), sIds.begin())
                                 : std::equal(qIds.begin(), qIds.end(), sIds.rbegin()))) {
            if (log)
                logger->print("Covered overlap found:  %d:%d..%d and %d:%d..%d\n", a->queryId, a->queryStart,
                              a->queryEnd, a->subjId, a->subjStart, a->subjEnd);
            a->used = false;
            continue;
        }

        // 2. Column walk from the subject's low end.
        stringbuffer& qa = sc.qalignbuf;
        stringbuffer& sa = sc.salignbuf;
        qa.clear();
        sa.clear();
        a->getAlign(qa, sa);
        const int n = std::min(qa.getLen(), sa.getLen());
        // The node pointer can only move forward along the subject, so i must never fall. A
        // reversed subject is therefore read from the last column back: for query 10..60 on
        // subject 90..40 the walk starts at p = 60 and i = 40, and p falls.
        const int pFrom = subjRev ? a->queryEnd : a->queryStart;
        const int pTo = subjRev ? a->queryStart : a->queryEnd;
        const int pStep = pTo >= pFrom ? 1 : -1;
        int p = pFrom, i = slo;
        ChordNodePtr node = subjHead;
        bool allCovered = true, walkedAll = true;
        int filled = 0, conflicts = 0;
        for (int k = 0; k < n; k++) {
            const int c = subjRev ? n - 1 - k : k;
            while (!node.isNull() && node->getSeqAbsEnd() < i) node = node->getSeqNext();
            // The subject's nodes ended before the alignment did, so it cannot count as covered;
            // gaps filled up to here still count.
            if (node.isNull()) {
                walkedAll = false;
                break;
            }
            const bool inNode = node->getSeqAbsStart() <= i && i <= node->getSeqAbsEnd();
            if (qa[c] != '-') {
                const bool inMap = p >= 1 && p <= queryLen;
                // A position without a chord rules out full cover even if it is filled here, so
                // every fill leads to the branch that marks the overlap.
                if (inMap && gaps[size_t(p)] == INTNULL) {
                    allCovered = false;
                    if (inNode) {
                        gaps[size_t(p)] = node->getChordId();
                        filled++;
                    }
                } else if (inMap && inNode && gaps[size_t(p)] != node->getChordId()) {
                    conflicts++;
                }
                if (p != pTo) p += pStep;
            }
            if (sa[c] != '-') {
                if (!inNode) allCovered = false;
                if (i < shi) i++;
            }
        }

        // Up to 5 query positions where both reads have a chord, but not the same one, are
        // tolerated.
        if (walkedAll && allCovered && conflicts <= 5) {
            // 3. Everything already shares chords.
            if (log)
                logger->print("Covered overlap found:  %d:%d..%d and %d:%d..%d\n", a->queryId, a->queryStart,
                              a->queryEnd, a->subjId, a->subjStart, a->subjEnd);
            a->used = false;
        } else if (filled > 0) {
            // 4. The subject's chords fill query gaps: applied first.
            if (log) {
                logger->print("StoQ overlap found:  %d:%d..%d and %d:%d..%d\n", a->queryId, a->queryStart,
                              a->queryEnd, a->subjId, a->subjStart, a->subjEnd);
                FILE* fp = logger->getFP();
                printSeqOneLine("Query: ", chordMatrix, queryId, fp, false);
                printSeqOneLine("Subj:  ", chordMatrix, a->subjId, fp, false);
            }
            a->isStoQOverlap = true;
            if (log) {
                logger->print("        New query gaps:  ");
                logGaps(logger, gaps);
                logger->print("\n");
            }
        }
    }

    if (log) {
        logger->print("Final Gaps for seq %d:  ", queryId);
        logGaps(logger, gaps);
        logger->print("\n");
    }
}

bool AlignFilter::isRegionCovered(int seqId, int a, int b) {
    const int lo = std::min(a, b), hi = std::max(a, b);
    int prevEnd = 0;
    // Looks at the gap in front of each node, from prevEnd + 1 to s - 1. For nodes 1..30 and
    // 41..80 the region 20..60 fails on the gap 31..40, while 1..25 is confirmed by the first
    // node. A read without nodes, or whose nodes end short of hi, is not covered.
    for (ChordNodePtr n = chordMatrix->getSeqList(seqId); !n.isNull(); n = n->getSeqNext()) {
        const int s = n->getSeqAbsStart();
        if (s > prevEnd + 1 && prevEnd + 1 <= hi && s - 1 > lo) return false;
        if (n->getSeqAbsEnd() >= hi) return true;
        prevEnd = n->getSeqAbsEnd();
    }
    return false;
}

void AlignFilter::filterDippedOverlaps(int queryId, std::vector<DiffAlign*>& overlaps) {
    if (!context->dipFlag) return;
    {
        // The file opens at first use and stays open, because opening it with "w" again would
        // empty it; the lock keeps two threads from both doing so.
        ThreadLock lock(clusterLogMutex);
        if (clusterLog == nullptr) {
            clusterLog = FileWrite::open("cluster.log", "w");
            if (clusterLog == nullptr) {
                FileWrite::failOpen("cluster.log", "Error:  Cannot open cluster.log\n", errno);
                return;
            }
        }
    }
    CoveredScratch& sc = coveredScratch();
    const int queryLen = seqCache->getSeqLength(queryId);
    auto paired = [this](const DiffAlign* a) { return seqCache->getSeqFile(a->subjId)->numPairedReads > 0; };
    std::vector<int>& depth = sc.depthBuf;
    auto fillDepth = [&](bool usedOnly) {
        depth.assign(size_t(queryLen) + 1, 0);
        for (const DiffAlign* a : overlaps) {
            if ((usedOnly && !a->used) || !paired(a)) continue;
            const int lo = std::max(1, std::min(a->queryStart, a->queryEnd));
            const int hi = std::min(queryLen, std::max(a->queryStart, a->queryEnd));
            for (int p = lo; p <= hi; p++) depth[size_t(p)]++;
        }
    };
    // Counts dropped overlaps too. A query with no position at depth 10 or more is left untouched
    // and unreported.
    fillDepth(false);
    bool deep = false;
    for (int p = 1; p <= queryLen && !deep; p++) deep = depth[size_t(p)] > 9;
    if (!deep) return;

    std::string& out = sc.clusterText;
    out.clear();
    out += "Seq " + std::to_string(queryId) + " [" + seqCache->getAccno(queryId) + "], " + std::to_string(queryLen) +
           " bp, results:\n";
    out += "\nOrig Depth:\n";
    appendProfile(out, depth, queryLen);
    out += "\n";

    for (DiffAlign* a : overlaps) {
        if (!a->used || !paired(a)) continue;
        const int lo = std::max(1, std::min(a->queryStart, a->queryEnd));
        const int hi = std::min(queryLen, std::max(a->queryStart, a->queryEnd));
        int firstDeep = INTNULL, lastDeep = INTNULL;
        for (int p = lo; p <= hi; p++)
            if (depth[size_t(p)] > 9) {
                if (firstDeep == INTNULL) firstDeep = p;
                lastDeep = p;
            }
        // left and right are the shallow stretches outside the first and last deep position, dips
        // the shallow positions between them. In an overlap over 1..100, deep positions from 4 to
        // 97 give 3 and 3, and it goes; from 11 to 90 they give 10 and 10, and it stays if its
        // differences allow.
        int left = 0, right = 0, dips = 0;
        if (firstDeep != INTNULL) {
            left = firstDeep - lo;
            right = hi - lastDeep;
            for (int p = firstDeep; p <= lastDeep; p++) dips += depth[size_t(p)] < 10 ? 1 : 0;
        }
        if ((left < 6 && right < 6 && dips < 4) || a->diff > 4 || a->sub > 1) a->used = false;
    }

    // Refilled only now, so the tests above all used the original depths, whatever the list order.
    fillDepth(true);
    out += "\nNew Depth:\n";
    appendProfile(out, depth, queryLen);
    out += "\n---------------------------------------\n";
    // The text is built without the lock and written in one call, so reports of different threads
    // do not mix.
    ThreadLock lock(clusterLogMutex);
    fwrite(out.data(), 1, out.size(), clusterLog);
    fflush(clusterLog);
}

void AlignFilter::fillDiffList(DiffAlign* overlap, stringbuffer& qbuf, stringbuffer& sbuf, DiffList& list) {
    qbuf.clear();
    sbuf.clear();
    overlap->getAlign(qbuf, sbuf);
    int qs = overlap->queryStart, qe = overlap->queryEnd, ss = overlap->subjStart, se = overlap->subjEnd;
    // Turns the query forward, because q counts upwards below. Query 80..10 on subject 5..75
    // becomes 10..80 on 75..5, so the subject now runs backwards.
    if (qs > qe) {
        SeqUtil::revcomplement(qbuf);
        SeqUtil::revcomplement(sbuf);
        std::swap(qs, qe);
        std::swap(ss, se);
    }
    const bool subjBack = ss > se;
    const int queryLen = seqCache->getSeqLength(overlap->queryId);
    const int subjLen = seqCache->getSeqLength(overlap->subjId);
    const int n = std::min(qbuf.getLen(), sbuf.getLen());

    // Gaps move to the right end of runs of equal bases.
    for (bool changed = true; changed;) {
        changed = false;
        // C-AAG against CAAAG becomes CAA-G, which gives reads with the same extra base the same
        // position. Passes repeat because in a longer gap only the last column can move at first;
        // each swap moves a gap to the right, so they come to an end.
        for (int c = 1; c < n; c++) {
            const bool qGap = qbuf[c - 1] == '-' && qbuf[c] != '-' && qbuf[c] == sbuf[c] && qbuf[c] == sbuf[c - 1];
            const bool sGap = sbuf[c - 1] == '-' && sbuf[c] != '-' && sbuf[c] == qbuf[c] && sbuf[c] == qbuf[c - 1];
            if (qGap || sGap) {
                std::swap(qbuf[c - 1], qbuf[c]);
                std::swap(sbuf[c - 1], sbuf[c]);
                changed = true;
            }
        }
    }

    list.setRange(qs, qe);
    // A start or end difference needs unaligned bases in both reads beyond that end. With the
    // query starting at 20, a forward subject starting at 30 gets one; one starting at 3 does not,
    // as the subject merely begins there.
    if (qs > 5 && (subjBack ? subjLen - ss : ss) > 5) list.add(qs, STARTDIFF, nullptr);
    if (queryLen - qe > 5 && (subjBack ? se : subjLen - se) > 5) list.add(qe, ENDDIFF, nullptr);

    int q = qs;
    std::string text;
    for (int c = 0; c < n; c++) {
        bool queryBase = qbuf[c] != '-';
        if (qbuf[c] != sbuf[c]) {
            text.clear();
            if (sbuf[c] == '-') {
                list.add(q, DELDIFF, nullptr);
            } else if (qbuf[c] == '-') {
                // A whole run of inserted bases makes one entry, placed at the next query base and
                // cut at 29 characters: for CAA-G against CAAAG from position 10, the entry is A
                // at 13, the position of G. A deletion gets one entry per base instead.
                for (; c < n && qbuf[c] == '-'; c++)
                    if (text.size() < 29 && sbuf[c] != '-') text += sbuf[c];
                c--;  // the last consumed column
                list.add(q, INSDIFF, text.c_str());
                queryBase = false;
            } else {
                text += sbuf[c];
                list.add(q, SUBDIFF, text.c_str());
            }
        }
        if (queryBase) q++;
    }
}

void AlignFilter::printDiffList(FILE* fp, DiffList& list, int mode) {
    if (fp == nullptr) return;
    if (list.depthList.empty()) return;
    fprintf(fp, "      Range:  %d..%d,  %d reads\n", list.depthList.front().first, list.depthList.back().first,
            list.numAligns);
    for (const DiffStruct& d : list.diffs) {
        // Mode -1 prints differences held by more than half of the depth, 4 of 7 but not 4 of 8; a
        // mode of 0 or more is a least count, and INTNULL picks the marked ones.
        const int c = d.count, depth = list.getDepthAtPos(d.pos);
        if ((mode == -1 && c > depth - c) || (mode >= 0 && c >= mode) || (mode == INTNULL && d.marked))
            fprintf(fp, "        %d:  %s  %s  (%d, %d)\n", d.pos, DiffList::typeLabel(d.type), d.bases, c, depth - c);
    }
}
