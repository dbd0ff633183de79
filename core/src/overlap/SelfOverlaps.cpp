/*
 * Turns alignments of a query against itself into two results: ranges where later overlaps are to
 * be rejected, and the best end-to-end tandem repeat cut into single cycles. Each self-alignment
 * passes geometry checks, may add a false range, and must then beat the best score so far before
 * its rows are sliced into pooled alignments. The range lists are plain vectors that
 * isFalseOverlap later scans with a small tolerance. The self log is shared between threads, so
 * writes to it happen under its mutex.
 */
#include "overlap/SelfOverlaps.h"

#include <algorithm>
#include <cstdlib>

#include "align/DiffAlign.h"
#include "align/DiffAlignBuffer.h"
#include "util/Failure.h"
#include "util/Logger.h"
#include "util/ThreadLock.h"

SelfOverlaps::SelfLog::~SelfLog() { delete logger; }

// Only the first call's finderLog decides whether a file is attached; later calls, from whichever
// thread, get that same outcome.
Logger* SelfOverlaps::SelfLog::open(Logger* finderLog) {
    std::call_once(created, [&] {
        logger = new Logger();
        if (finderLog != nullptr && finderLog->getFP() != nullptr) hasFile = logger->add(fileName, 0, "w");
    });
    return hasFile ? logger : nullptr;
}

void SelfOverlaps::addSelfOverlap(DiffAlign* a, int queryLength, Logger* finderLog, SelfLog& selfLog,
                                  DiffAlignBuffer& pool) {
    Logger* slog = selfLog.open(finderLog);
    if (slog != nullptr) {
        ThreadLock lock(selfLog.mutex);
        if (selfLog.lastQueryId != a->queryId) {
            slog->print("\n=========================\n\nSelf-alignment with query %d, length %d:\n\n", a->queryId,
                        queryLength);
            selfLog.lastQueryId = a->queryId;
        }
        // The same pair can also come mirrored, so only the form with the query copy first is
        // printed.
        if (a->queryStart < a->subjStart) {
            a->print(slog->getFP());
            slog->print("\n");
        }
    }
    const int qs = a->queryStart, qe = a->queryEnd, ss = a->subjStart, se = a->subjEnd;
    // Keeps only a copy shifted to the right that reaches back to the first one (ss <= qe), as a
    // tandem repeat does.
    if (a->queryId != a->subjId || !(qs < qe) || !(ss < se) || !(qs < ss) || !(ss <= qe)) return;
    if (finderLog != nullptr)
        finderLog->print("Found self overlap:  %d..%d and %d..%d, %d diffs, score %d\n", qs, qe, ss, se, a->origdiff,
                         a->score);
    if (ss < qe) {
        if (finderLog != nullptr)
            finderLog->print("Skip overlaps from %d..%d with %d diffs or more\n", qs, se, a->origdiff);
        addToNewFalseList(falseOverlapList, qs, se, a->origdiff);
    }
    // Ties lose, so the first of equal scores stays. The false range above is already recorded by
    // then.
    if (a->score <= bestSelfScore) {
        if (slog != nullptr) {
            ThreadLock lock(selfLog.mutex);
            slog->print("   -> Lower score.  Skipping...\n");
        }
        return;
    }
    // The repeat must span nearly the whole query: at length 1000, qs is at most 5, se at least
    // 995 and the shift at least 31.
    if (qs <= 5 && se > queryLength - 6 && ss > qs + 30) {
        selfCycles.clear();
        bestSelfScore = a->score;
        if (slog != nullptr) {
            ThreadLock lock(selfLog.mutex);
            _cutCycles(a, qs, qe, ss, slog, pool);
        } else {
            _cutCycles(a, qs, qe, ss, nullptr, pool);
        }
    }
}

void SelfOverlaps::_cutCycles(DiffAlign* a, int qs, int qe, int ss, Logger* log, DiffAlignBuffer& pool) {
    SAFE_ASSERT(a->newStorageFlag || a->oldStorageFlag);
    const char* qrow = a->newStorageFlag ? a->origQalignBuf.c_str() : a->origQalign.c_str();
    const char* srow = a->newStorageFlag ? a->origSalignBuf.c_str() : a->origSalign.c_str();
    const int rowLen = a->newStorageFlag ? a->origQalignBuf.getLen() : int(a->origQalign.size());
    int i = qs, k = ss, c = 0, previous = -2;
    while (i < qe) {
        const int qStart = i, sStart = k, c0 = c;
        int qEnd = i, sEnd = k;
        while (c < rowLen && i < sStart) {
            // Gaps consume a column but no position; the ends are inclusive.
            if (qrow[c] != '-') qEnd = i++;
            if (srow[c] != '-') sEnd = k++;
            c++;
        }
        if (log != nullptr) {
            log->print("    Align cycle %d..%d and %d..%d\n", qStart, qEnd, sStart, sEnd);
            log->print("      %.*s\n      %.*s\n", c - c0, qrow + c0, c - c0, srow + c0);
        }
        DiffAlign* r = pool.newDiffAlign();
        r->dir = 0;
        r->queryId = r->subjId = a->queryId;
        r->queryStart = qStart;
        r->queryEnd = qEnd;
        r->subjStart = sStart;
        r->subjEnd = sEnd;
        r->_startCompact();
        r->origQalignBuf.assign(qrow + c0, qrow + c);
        r->origSalignBuf.assign(srow + c0, srow + c);
        r->computeStats();
        r->isTrueOverlap = true;
        // No query progress since the last piece, for instance because the columns ran out before
        // qe. Stopping here prevents an endless loop, and the partial set is dropped.
        if (i == previous) {
            pool.release(r);
            selfCycles.clear();
            return;
        }
        previous = i;
        selfCycles.push_back(r);
    }
}

// A lower diffs threshold rejects more, so a wider entry with an equal or lower one makes a
// narrower one redundant.
void SelfOverlaps::addToNewFalseList(std::vector<FalseOverlap>& list, int start, int end, int diffs) {
    for (size_t k = 0; k < list.size();) {
        const FalseOverlap& f = list[k];
        if (f.start <= start && f.end >= end && f.diffs <= diffs) return;
        if (f.start >= start && f.end <= end && f.diffs >= diffs) {
            list.erase(list.begin() + long(k));
            continue;
        }
        k++;
    }
    // The stored threshold is two below the observed diffs: 3 diffs give 1 over a span of 80, but
    // 2 over 150 because of the floor.
    const int floor = end - start >= 101 ? 2 : 0;
    list.push_back({std::min(start, end), std::max(start, end), std::max(diffs - 2, floor)});
}

// Opposite preference to addToNewFalseList: the higher diffs value wins, and it is stored
// unchanged.
void SelfOverlaps::addToFalseList(std::vector<FalseOverlap>& list, int start, int end, int diffs) {
    for (size_t k = 0; k < list.size();) {
        const FalseOverlap& f = list[k];
        if (f.start <= start && f.end >= end && f.diffs >= diffs) return;
        if (f.start >= start && f.end <= end && f.diffs <= diffs) {
            // k stays put, since the next entry moves into this slot.
            list.erase(list.begin() + long(k));
            continue;
        }
        k++;
    }
    list.push_back({std::min(start, end), std::max(start, end), diffs});
}

// Ends may come in either order. An entry 100..300 with 2 diffs matches 96..304 with 2 or more,
// but not 95..304.
bool SelfOverlaps::isFalseOverlap(const std::vector<FalseOverlap>& list, int queryStart, int queryEnd, int origdiff) {
    const int lo = std::min(queryStart, queryEnd), hi = std::max(queryStart, queryEnd);
    for (const FalseOverlap& f : list)
        if (f.start - 4 <= lo && hi <= f.end + 4 && f.diffs <= origdiff) return true;
    return false;
}
