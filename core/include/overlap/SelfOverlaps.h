#pragma once
#include <mutex>
#include <vector>

#include "util/ThreadMutex.h"

class DiffAlign;
class DiffAlignBuffer;
class Logger;

/// What both assembly finders do with the self-alignments of a query: false-overlap ranges
/// (a stretch of the query explained by a repeat of its own), the repeat cycles of the best
/// self-alignment that spans the read, and the process-wide self log.
class SelfOverlaps {
public:
    /// A query range (start <= end) inside which overlaps with diffs or more differences are
    /// explained by the query's own repeat.
    struct FalseOverlap {
        int start;
        int end;
        int diffs;
    };

    /// One process-wide self log: created once, by the first finder that needs it, with the
    /// file `fileName` in the working directory when that finder's log has a file. Writes are
    /// serialised.
    class SelfLog {
    public:
        explicit SelfLog(const char* fileName) : fileName(fileName) {}
        ~SelfLog();
        SelfLog(const SelfLog&) = delete;
        SelfLog& operator=(const SelfLog&) = delete;

        /// The logger with a file, or null when the log writes nowhere; created on first use.
        Logger* open(Logger* finderLog);

        const char* fileName;
        Logger* logger = nullptr;
        bool hasFile = false;
        int lastQueryId = -2;
        ThreadMutex mutex;  ///< held while a self-alignment is written

    private:
        std::once_flag created;
    };

    /// The query's state: emptied at the start of every query.
    std::vector<FalseOverlap> falseOverlapList;
    std::vector<DiffAlign*> selfCycles;  ///< pool records, one per repeat cycle, in query order
    int bestSelfScore = 0;

    void reset() {
        falseOverlapList.clear();
        selfCycles.clear();
        bestSelfScore = 0;
    }

    /// Handles one self-alignment (score set, queryId = subjId = the query) of a query of
    /// queryLength bases: logs it, adds its false-overlap range and, for the best spanning
    /// one with a unit above 30 bases, cuts it into cycles (records from pool).
    void addSelfOverlap(DiffAlign* a, int queryLength, Logger* finderLog, SelfLog& selfLog, DiffAlignBuffer& pool);

    /// Adds start..end unless an entry covers it with no more differences; removes the entries
    /// it covers with no fewer. The stored threshold is diffs - 2, at least 2 for ranges of
    /// 101 bases or more and at least 0 below.
    static void addToNewFalseList(std::vector<FalseOverlap>& list, int start, int end, int diffs);
    /// The earlier form: the difference count stored unchanged.
    static void addToFalseList(std::vector<FalseOverlap>& list, int start, int end, int diffs);
    /// An overlap with query range lo..hi (either order) and origdiff differences lies within
    /// 4 bases of a range whose threshold it reaches.
    static bool isFalseOverlap(const std::vector<FalseOverlap>& list, int queryStart, int queryEnd, int origdiff);

private:
    void _cutCycles(DiffAlign* a, int qs, int qe, int ss, Logger* log, DiffAlignBuffer& pool);
};
