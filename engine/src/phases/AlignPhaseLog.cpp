/*
 * Writes the alignment phase's text output: the pair alignment file, a job log per update and a
 * change log shared by the update threads. For each query, asmUpdateLogStart reports the overlaps
 * found and used, and asmUpdateLogEnd reports the resulting chord path. With
 * nonProductionPrintSeqId set, the change log follows that one read instead of summarizing each
 * query. Two recent log indexes, updated under one mutex, tell asmOpenThreadLog which job log to
 * keep before it reuses the name.
 */
#include "phases/AlignPhase.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "align/DiffAlign.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "consensus/ChordPrint.h"
#include "overlap/OverlapClassifier.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "util/Failure.h"
#include "util/FileWrite.h"
#include "util/IntNull.h"
#include "util/Logger.h"
#include "util/Thread.h"
#include "util/ThreadLock.h"
#include "util/ThreadMutex.h"
#include "util/stringbuffer.h"
#include "util/threadstatic.h"

namespace {

/// Guards the change log and the followed read's bookkeeping shared by the update threads.
ThreadMutex& changeLogMutex() {
    // A function-local static is built on first use, and the language makes that safe across
    // threads. There is one mutex per process, not one per AlignPhase.
    static ThreadMutex m;
    return m;
}

/// Per-thread scratch of the change logs.
struct LogScratch {
    // Query and subject ids of the used overlaps. Like strbuf, it carries over between calls on a
    // thread, so users clear it first.
    std::vector<std::pair<int, int>> ovids;
    stringbuffer strbuf{128};  ///< path signature of the followed read
};

LogScratch& logScratch() {
    static threadstatic<LogScratch> holder;
    return *holder;
}

// Null means there is no logger or it has no file, so callers use the result as the test for
// whether a log is on.
FILE* fileOf(Logger* logger) { return logger != nullptr ? logger->getFP() : nullptr; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Pair alignment file "JovPairAlign.txt".

// A failed write ends the run where it happens; the state files keep the last checkpoint.
void AlignPhase::failPairAlignWrite() {
    // A stream can be in error while errno is 0. EIO then stands in, so the message still names a
    // failure.
    die("Error:  Unable to write file %s:  %s\n", context->pairAlignPath.c_str(), strerror(errno != 0 ? errno : EIO));
}

// A fresh run truncates the file and, in tab mode, writes the column header. Otherwise records are
// appended and the header is not repeated.
void AlignPhase::openPairAlignFile(bool fresh) {
    const std::string& path = context->pairAlignPath;
    pairAlignFile = FileWrite::open(path, fresh ? "w" : "a");
    if (pairAlignFile == nullptr) {
        FileWrite::failOpen(path, ("Error:  Unable to open file: " + path + ".\n").c_str(), errno);
        // pairAlignFile is still null here, which the writing and closing methods take as nothing
        // to do.
        return;
    }
    const int mode = context->pairAlignMode;
    if (mode == Context::PAIR_ALIGN_TAB) {
        if (fresh)
            fprintf(pairAlignFile, "%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", "QueryAccno", "QueryStart",
                    "QueryEnd", "QueryLength", "SubjAccno", "SubjStart", "SubjEnd", "SubjLength", "NumIdent",
                    "AlignLength", "QueryAlign", "SubjAlign");
    } else if (mode != Context::PAIR_ALIGN_TEXT) {
        fatal("Error: AlignPhase::openPairAlignFile() invalid mode.\n");
    }
}

void AlignPhase::writePairAlignFileUniqueRead(SeqCache* cache, DiffAlign& align, bool uniqueRead) {
    // The classifier is fed before the file checks, so it gets unique reads even when no pair file
    // is written.
    if (overlapClassifier != nullptr && uniqueRead) overlapClassifier->writeOneSeqMapInfo(align, true, 1);
    if (pairAlignFile == nullptr || context->pairAlignMode == Context::PAIR_ALIGN_NONE) return;
    writePairAlignLine(cache->getAccno(align.queryId), cache->getSeqLength(align.queryId),
                       cache->getAccno(align.subjId), cache->getSeqLength(align.subjId), align);
}

namespace {

/// Appends v right-aligned in width (at most 8) characters, as printf's "%*d" does.
void appendIntWidth(stringbuffer& out, int v, int width) {
    // The number is appended first and then pushed right by blanks inserted at its start. For 42
    // in width 8, two characters are added and six blanks go in front.
    const int at = out.getLen();
    out.appendInt(v);
    out.insert(at, "        ", width - (out.getLen() - at));
}

}  // namespace

void AlignPhase::writePairAlignLine(const char* qacc, int qlen, const char* sacc, int slen, const DiffAlign& align) {
    const int mode = context->pairAlignMode;
    // Shared by every call: one writing thread at a time. A record goes out in one write.
    static stringbuffer qtext(128), stext(128), line(512);
    qtext.clear();
    stext.clear();
    line.clear();
    align.getAlign(qtext, stext);
    // This is the length of the query's alignment text, and it is what both formats print as the
    // alignment length.
    const int alignLength = qtext.getLen();
    // With dotalignFlag, subject characters equal to the query's become dots: query ACGT against
    // subject ACCT prints "..C.". The index check keeps a longer subject from reading past the
    // query text.
    auto putSubject = [&]() {
        if (!context->dotalignFlag) {
            line.append(stext);
            return;
        }
        for (int i = 0; i < stext.getLen(); i++) line.append(i < qtext.getLen() && stext[i] == qtext[i] ? '.' : stext[i]);
    };
    if (mode == Context::PAIR_ALIGN_TAB) {
        line.append(qacc).append('\t').appendInt(align.queryStart).append('\t').appendInt(align.queryEnd);
        line.append('\t').appendInt(qlen).append('\t').append(sacc).append('\t').appendInt(align.subjStart);
        line.append('\t').appendInt(align.subjEnd).append('\t').appendInt(slen).append('\t').appendInt(align.ident);
        line.append('\t').appendInt(alignLength).append('\t').append(qtext).append('\t');
        putSubject();
        line.append('\n');
    } else {
        line.append('>').append(qacc).append(", ").appendInt(align.queryStart).append("..").appendInt(align.queryEnd);
        line.append(" of ").appendInt(qlen).append(" and ").append(sacc).append(", ").appendInt(align.subjStart);
        line.append("..").appendInt(align.subjEnd).append(" of ").appendInt(slen).append("   (").appendInt(align.ident);
        line.append('/').appendInt(alignLength).append(" ident)\n  ");
        appendIntWidth(line, align.queryStart, 8);
        line.append(' ').append(qtext).append(' ').appendInt(align.queryEnd).append("\n  ");
        appendIntWidth(line, align.subjStart, 8);
        line.append(' ');
        putSubject();
        line.append(' ').appendInt(align.subjEnd).append('\n');
    }
    FILE* f = pairAlignFile;
    // Output is buffered, so a full disk may show up only on a later record or at closing. That is
    // why closePairAlignFile checks its result too.
    fwrite(line.c_str(), 1, (size_t)line.getLen(), f);
    if (ferror(f)) failPairAlignWrite();
}

void AlignPhase::writePairAlignFile(SeqCache*, const std::vector<DiffAlign*>& aligns) {
    if (pairAlignFile == nullptr) return;
    // Written now, or recorded for the statistics thread while a mapped read's record is open.
    for (DiffAlign* a : aligns)
        if (a->used) mapPairLine(*a, false, false);
}

int AlignPhase::closePairAlignFile() {
    if (pairAlignFile == nullptr) return 0;
    const int status = fclose(pairAlignFile);
    // The stream is gone after fclose even when it fails, so the pointer is cleared before the
    // status is examined.
    pairAlignFile = nullptr;
    if (status != 0) failPairAlignWrite();
    return status;
}

// ---------------------------------------------------------------------------------------------
// Job logs and the change log.

namespace {

/// The followed read's path changed since the last record: note it in both logs.
void logPathChange(AlignPhase& phase, Logger* jobLog, int queryId) {
    // Builds a signature from chord id, sign of the start and length, so chord 12 with start 5 and
    // length 300 gives "12+300". A start that moves but keeps its sign does not count as a change.
    const int followed = phase.nonProductionPrintSeqId;
    stringbuffer& sig = logScratch().strbuf;
    sig.clear();
    for (ChordNodePtr n = phase.chordMatrix->getSeqList(followed); !n.isNull(); n = n->getSeqNext()) {
        sig.appendInt(n->getChordId());
        sig.append(n->getSeqStart() >= 0 ? '+' : '-');
        sig.appendInt(n->getSeqLength());
    }
    // Comparing and storing printSeqPath happen under one lock, so two threads cannot both record
    // the same change.
    ThreadLock lock(changeLogMutex());
    FILE* cf = fileOf(phase.changeLog);
    // Without a change log file, the job log gets no PSChange line either.
    if (cf == nullptr || phase.printSeqPath == sig.c_str()) return;
    jobLog->print("PSChange, query %d\n", queryId);
    phase.changeLog->print("PSChange, file %d, thread %d, queryId %d:  ", phase.logFileIndex, Thread::currentNumber(),
                           queryId);
    printSeqOneLine("", phase.chordMatrix, followed, cf, false);
    phase.changeLog->print("\n");
    phase.printSeqPath = sig.c_str();
    // Keeps the two latest distinct indexes with events. With 5 current and 3 previous, an event
    // in 7 leaves 7 current and 5 previous. Repeated events in one file must not push out the
    // older index.
    if (phase.logFileIndex != phase.printSeqLogIndex) {
        phase.prevPrintSeqLogIndex = phase.printSeqLogIndex;
        phase.printSeqLogIndex = phase.logFileIndex;
    }
}

}  // namespace

void AlignPhase::asmUpdateLogStart(Logger* jobLog, int queryId, std::vector<DiffAlign*>& overlaps,
                                   std::vector<DiffAlign*>& selfOverlaps) {
    int numUsed = 0;
    for (const DiffAlign* a : overlaps) numUsed += a->used ? 1 : 0;
    const int numOverlaps = int(overlaps.size()), numSelf = int(selfOverlaps.size());

    // Comes before the job log check, so the followed read's counts reach the change log even when
    // this job has no log file.
    if (nonProductionPrintSeqId != INTNULL && queryId == nonProductionPrintSeqId) {
        ThreadLock lock(changeLogMutex());
        if (fileOf(changeLog) != nullptr) {
            changeLog->print("Query %d:  %d overlaps found, %d used.   (file %d)\n", queryId, numOverlaps, numUsed,
                             logFileIndex);
            if (logFileIndex != printSeqLogIndex) {
                prevPrintSeqLogIndex = printSeqLogIndex;
                printSeqLogIndex = logFileIndex;
            }
        }
    }
    if (fileOf(jobLog) == nullptr) return;
    jobLog->print("Alignments for %s (%d):\n", seqCache->getAccno(queryId), queryId);
    jobLog->print("   Complexity1:  %d overlaps found, %d used after filtering (%d self overlaps found).\n",
                  numOverlaps, numUsed, numSelf);
    // While a read is followed, the per-query summary below is left out of the change log.
    if (nonProductionPrintSeqId != INTNULL) return;

    std::vector<std::pair<int, int>>& ovids = logScratch().ovids;
    ovids.clear();
    for (const DiffAlign* a : overlaps)
        if (a->used) ovids.push_back(std::make_pair(a->queryId, a->subjId));
    std::sort(ovids.begin(), ovids.end());  // query, then subject ascending
    // Held to the end of the method, so the run list and the summary after it are written without
    // another thread's lines between them.
    ThreadLock lock(changeLogMutex());
    if (fileOf(changeLog) == nullptr) return;
    if (!ovids.empty()) {
        changeLog->print("    Start %d (%d):  ", queryId, logFileIndex);
        // Runs of consecutive subject ids: "3-5, 9, 11-12".
        size_t i = 0;
        while (i < ovids.size()) {
            // Extends j while the next subject id is exactly one higher. For 3, 4, 5, 9, j stops
            // at index 2, "3-5, " is printed and i moves to 3. A repeated id ends the run, so 4, 4
            // prints as "4, 4".
            size_t j = i;
            while (j + 1 < ovids.size() && ovids[j + 1].second == ovids[j].second + 1) j++;
            const bool last = j + 1 == ovids.size();
            if (j == i) changeLog->print(last ? "%d" : "%d, ", ovids[i].second);
            else changeLog->print(last ? "%d-%d" : "%d-%d, ", ovids[i].second, ovids[j].second);
            i = j + 1;
        }
        changeLog->print("\n");
    }
    // The line is left open on purpose: asmUpdateLogEnd adds the node count, the depth and the
    // newline.
    changeLog->print("File %d:  seq %d, %d of %d overlaps used (%d self), ", logFileIndex, queryId, numUsed,
                     numOverlaps, numSelf);
}

void AlignPhase::asmUpdateLogEnd(Logger* jobLog, int queryId) {
    FILE* fp = fileOf(jobLog);
    if (fp == nullptr) return;
    printSeqOneLine("EndChordList:   ", chordMatrix, queryId, fp, false);
    jobLog->print("EndDepth [%d]:   ", queryId);
    // Depth is summed per node of the read: two nodes in chords of 3 and 5 nodes give 2 and 8. A
    // chord that cannot be found counts as depth 0 but its node is still counted.
    int numNodes = 0, depthSum = 0;
    for (ChordNodePtr n = chordMatrix->getSeqList(queryId); !n.isNull(); n = n->getSeqNext()) {
        const Chord* chord = chordMatrix->getChord(n->getChordId());
        const int depth = chord != nullptr ? chord->getNumNodes() : 0;
        jobLog->print("chord %d (%d)%s", n->getChordId(), depth, n->getSeqNext().isNull() ? "" : ";       ");
        numNodes++;
        depthSum += depth;
    }
    jobLog->print("\n");
    // logPathChange takes the change log mutex itself, so it is called before this method locks
    // it.
    if (nonProductionPrintSeqId != INTNULL) logPathChange(*this, jobLog, queryId);
    fprintf(fp, "\n\n Finished aligning query %d...\n\n", queryId);
    for (ChordNodePtr n = chordMatrix->getSeqList(queryId); !n.isNull(); n = n->getSeqNext()) {
        Chord* chord = chordMatrix->getChord(n->getChordId());
        if (chord != nullptr) printChordAndAlign(chordMatrix, chord, fp, false, false, -1, -1);
    }
    jobLog->print("   Complexity2:  seq %d, %d chord nodes, %d summed depth\n", queryId, numNodes, depthSum);
    // No summary line was opened by asmUpdateLogStart in this mode, so there is none to finish.
    if (nonProductionPrintSeqId != INTNULL) return;
    ThreadLock lock(changeLogMutex());
    if (fileOf(changeLog) != nullptr) changeLog->print(" %d chord nodes, %d summed depth\n", numNodes, depthSum);
}

// Each thread reuses one file name, and opening it with "w" discards the previous contents. A file
// worth keeping must therefore be renamed first.
void AlignPhase::asmOpenThreadLog(UpdateBuf& buf) {
    buf.logger->reset();
    const std::string name = context->typeDir + "/alignlog" + longSuffix() + "/alignments." +
                             std::to_string(Thread::currentNumber());
    bool keep;
    {
        // The lock covers just the reading of the two shared indexes; the rename and open run
        // outside it.
        ThreadLock lock(changeLogMutex());
        keep = buf.logIndex == printSeqLogIndex || buf.logIndex == prevPrintSeqLogIndex;
    }
    if (keep) {
        // The followed read had events logged under that index: keep the file.
        const std::string kept = name + "." + std::to_string(buf.logIndex);
        rename(name.c_str(), kept.c_str());
    }
    FILE* f = FileWrite::open(name, "w");
    if (f == nullptr) {
        FileWrite::failOpen(name, ("Error:  Cannot open file:  " + name + "\n").c_str(), errno);
        return;
    }
    buf.logger->_add(f, 1, 0, 1);
    // Remembers which index this file belongs to, so the next call can decide whether to keep it.
    // It is set only once the file is open.
    buf.logIndex = logFileIndex;
}
