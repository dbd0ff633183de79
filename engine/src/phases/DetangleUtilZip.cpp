#include "phases/DetangleUtil.h"

#include <algorithm>
#include <string>

#include "align/DiffAlign.h"
#include "align/DiffUtil.h"
#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "util/Failure.h"
#include "util/Logger.h"
#include "util/stringbuffer.h"
#include "util/threadstatic.h"

namespace {

/// Largest dead end, in columns; a dead end that matches nothing is removed up to this size.
constexpr int DEAD_END_MAX_LEN = 8;
constexpr int DEAD_END_REMOVE_LEN = 3;

/// One operation's per-thread buffers: the two column strings and the alignment.
struct ZipScratch {
    stringbuffer s1Buf{128};
    stringbuffer s2Buf{128};
    DiffAlign alignBuf;
};

threadstatic<ZipScratch> zipChordEndBuf;
threadstatic<ZipScratch> zipDeadEndBuf;

/// A chord's columns as read away from the fork it touches with `end`.
struct Oriented {
    int pos;
    int dir;
};

Oriented orient(const Chord* c, int end) { return end == 0 ? Oriented{1, 0} : Oriented{c->getLength(), 1}; }

/// Aligns the first chord's oriented columns with the second's, bounded by the shorter one.
bool alignOriented(ZipScratch& z, Chord* first, int firstEnd, Chord* second, int secondEnd) {
    z.s1Buf.clear();
    z.s2Buf.clear();
    first->getColChars(z.s1Buf, 0, first->getLength());
    second->getColChars(z.s2Buf, 0, second->getLength());
    const Oriented a = orient(first, firstEnd), b = orient(second, secondEnd);
    const int limit = std::min(first->getLength(), second->getLength());
    z.alignBuf.clear();
    return DiffUtil::findAlignDiff(z.s1Buf.c_str(), first->getLength(), a.pos, a.dir, z.s2Buf.c_str(),
                                   second->getLength(), b.pos, b.dir, limit, false, false, &z.alignBuf, -1, -1, -1.0f,
                                   1000);
}

/// The aligned range (start column, column count) of a chord read from the end it touches the
/// fork with, given the 1-based end position the alignment reached.
void alignedRange(const Chord* c, int end, int endPos, int& start, int& count) {
    if (end == 0) {
        start = 0;
        count = endPos;
    } else {
        start = endPos - 1;
        count = c->getLength() - start;
    }
}

}  // namespace

bool DetangleUtil::zipChordEnd(ChordMatrix* matrix, Chord* chord, int end, Logger* logger) {
    if (end != 0 && end != 1) {
        safeAssert("end == 0 || end == 1", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return false;
    }
    if (chord->getNumEdges(end) != 2) return false;
    const ChordEnd me(chord->getId(), end);
    ChordEdgePtr e0 = chord->edges[end];
    ChordEdgePtr e1 = nextEdgeAt(e0, me);
    const ChordEnd aEnd = e0->getOtherEnd(me), bEnd = e1->getOtherEnd(me);
    if (aEnd.first == chord->getId() || bEnd.first == chord->getId() || aEnd.first == bEnd.first) return false;
    ChordCache* cache = matrix->getChordCache();
    if (!cache->canModify(aEnd.first) || !cache->canModify(bEnd.first)) return false;
    Chord* a = matrix->getChord(aEnd.first);
    Chord* b = matrix->getChord(bEnd.first);

    ZipScratch& z = *zipChordEndBuf;
    if (!alignOriented(z, a, aEnd.second, b, bEnd.second)) return false;
    z.alignBuf.computeStats();
    const int shorter = std::min(a->getLength(), b->getLength());
    if (z.alignBuf.diff > shorter / 6) return false;

    if (logger != nullptr) {
        logger->print("zipChordEnd found, chord %d-%s:\n", chord->getId(), endLabel(end));
        logSummary(matrix, a, logger, false);
        logSummary(matrix, b, logger, false);
    }
    int aStart, aCount, bStart, bCount;
    alignedRange(a, aEnd.second, z.alignBuf.queryEnd, aStart, aCount);
    alignedRange(b, bEnd.second, z.alignBuf.subjEnd, bStart, bCount);
    Chord* merged = matrix->mergeChords(a, aStart, aCount, b, bStart, bCount, aEnd.second != bEnd.second, false, false,
                                        false, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (logger != nullptr) {
        if (merged == nullptr) {
            logger->print("Results:\n   Merge chords returned null.\n");
        } else {
            logger->print("Results:\n");
            logSummary(matrix, merged, logger, false);
        }
    }
    // Even a refused merge may have split the branches: the graph counts as changed.
    return true;
}

bool DetangleUtil::zipDeadEnd(ChordMatrix* matrix, Chord* chord, Logger* logger) {
    ChordCache* cache = matrix->getChordCache();
    if (!cache->canModify(chord->getId())) return false;
    if (chord->getLength() > DEAD_END_MAX_LEN) return false;
    const int fivepCnt = chord->getNumEdges(0), threepCnt = chord->getNumEdges(1);
    if (fivepCnt + threepCnt != 1) return false;
    if (!((fivepCnt == 1 && threepCnt == 0) || (fivepCnt == 0 && threepCnt == 1)))
        safeAssert("(fivepCnt == 1 && threepCnt == 0) || (fivepCnt == 0 && threepCnt == 1)", __FILE__, __LINE__,
                   __PRETTY_FUNCTION__);
    const int e = fivepCnt == 1 ? 0 : 1;
    const ChordEnd me(chord->getId(), e);
    ChordEdgePtr own = chord->edges[e];
    const ChordEnd nEnd = own->getOtherEnd(me);
    Chord* n = matrix->getChord(nEnd.first);
    const int nEdges = n->getNumEdges(nEnd.second);
    // Tiny and thin beside its neighbour: a dead end that matches nothing is dropped.
    auto removable = [&]() {
        return chord->getLength() <= DEAD_END_REMOVE_LEN && chord->getNumNodes() * 10 < n->getNumNodes();
    };

    if (nEdges == 1) return false;
    if (nEdges > 2) {
        if (!removable()) return false;
        matrix->removeChord(chord);
        return true;
    }

    // Both branches must leave the neighbour at its boundary column.
    const int boundary = nEnd.second == 0 ? 0 : n->getLength() - 1;
    ChordEdgePtr third;
    for (ChordEdgePtr x = n->edges[nEnd.second]; x != nullptr; x = nextEdgeAt(x, nEnd)) {
        if (x->getEndColumn(nEnd, ChordNodePtr(), n->getLength()) != boundary) return false;
        if (x != own) third = x;
    }
    if (third == nullptr) return false;
    const ChordEnd tEnd = third->getOtherEnd(nEnd);
    if (tEnd.first == chord->getId()) {
        safeAssert("thirdEnd.first != end.first", __FILE__, __LINE__, __PRETTY_FUNCTION__);
        return false;
    }
    if (!cache->canModify(tEnd.first)) return false;
    Chord* t = matrix->getChord(tEnd.first);

    ZipScratch& z = *zipDeadEndBuf;
    if (!alignOriented(z, chord, e, t, tEnd.second)) {
        if (!removable()) return false;
        matrix->removeChord(chord);
        return true;
    }
    if (logger != nullptr) {
        logger->print("zipDeadEnd found, chord %d:\n", chord->getId());
        logSummary(matrix, n, logger, false);
        logSummary(matrix, t, logger, false);
        logSummary(matrix, chord, logger, false);
    }
    int tStart, tCount, cStart, cCount;
    alignedRange(t, tEnd.second, z.alignBuf.subjEnd, tStart, tCount);
    alignedRange(chord, e, z.alignBuf.queryEnd, cStart, cCount);
    Chord* merged = matrix->mergeChords(t, tStart, tCount, chord, cStart, cCount, e != tEnd.second, false, false, false,
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    if (merged == nullptr) {
        if (logger != nullptr) logger->print("Results:\n   Merge chords returned null.\n");
        return true;
    }
    if (logger != nullptr) {
        logger->print("Results:\n");
        logSummary(matrix, merged, logger, false);
    }

    // Triangle correction: the merged piece joined back onto its single neighbour away from N.
    if (n->getNumEdges(nEnd.second) == 1) return true;
    const int x = 1 - tEnd.second;
    if (merged->getNumEdges(x) != 1) return true;
    const ChordEnd mEnd(merged->getId(), x);
    const ChordEnd yEnd = merged->edges[x]->getOtherEnd(mEnd);
    Chord* y = matrix->getChord(yEnd.first);
    Chord* joined = nullptr;
    // A neighbour another job holds is not joined: the merge stays, the join counts as failed.
    if (cache->canModify(y->getId()))
        joined = x == 1 ? matrix->concatChords(merged, 0, y, 0, false) : matrix->concatChords(y, 0, merged, 0, false);
    if (logger != nullptr) {
        if (joined != nullptr) {
            logger->print("Corrected triangle:\n");
            logSummary(matrix, n, logger, false);
            logSummary(matrix, joined, logger, false);
        } else {
            logger->print("Corrected triangle operation failed.\n");
        }
    }
    return true;
}
