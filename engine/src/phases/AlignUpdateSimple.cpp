/*
 * Aligns one stretch of a read directly with a column range of an existing chord and, if the
 * outcome is acceptable, adds the read there. Both sides become CHAR records, the read's bases in
 * chord orientation and the chord's column characters with their marks, and the aligner pairs them
 * through two parallel index lists in which -1 is a gap. After trimming, the lists are written out
 * as two gapped strings of equal length. Gaps in the chord string are columns to add, and the read
 * string is what gets stored. The working buffers belong to the thread and are reused, so each is
 * emptied or overwritten before it is read.
 */
#include "phases/AlignUpdate.h"

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/ChordPrint.h"
#include "reads/SeqUtil.h"
#include "readstore/SeqCache.h"
#include "util/Failure.h"
#include "util/IntNull.h"
#include "util/Logger.h"
#include "util/threadstatic.h"

namespace {

// The buffers keep their capacity from call to call. A nested call on the same thread would
// overwrite them.
struct SimpleScratch {
    std::vector<CHAR> qcharsbuf, scharsbuf;
    std::vector<int> qidxbuf, sidxbuf;
    std::vector<char> m1, m2, m20;
    stringbuffer subjSeqBuf, qbufbuf, sbufbuf, addbufbuf;
};
threadstatic<SimpleScratch> simpleScratchBuf;

// Codes 0 to 3 give a single bit, so code 2 gives 4. Other codes give 15, which has all four bits
// set.
uint8_t maskOf(char c) {
    const int code = SeqUtil::charToThreeBits(c);
    return code < 4 ? uint8_t(1 << code) : uint8_t(15);
}

}  // namespace

// Read positions are 1-based and `end` is inclusive, while colEnd is exclusive. `end` must lie at
// or beyond `start` in the walking direction, upward for dir 0 and downward otherwise, because the
// walk stops on equality alone. Both early false returns come before _insertGapRuns and
// _addToChord.
bool AlignUpdate::simpleUpdateChords(int seqId, int start, int end, int dir, int chordId,
                                     int colStart, int colEnd,
                                     std::vector<std::pair<int, int>>& added, const char* text,
                                     bool queryGapEndsOnly) {
    SimpleScratch& w = *simpleScratchBuf;
    if (logger)
        logger->print("Simple updateChords of %d:%d..%d to %d:%d..%d\n", seqId, start, end, chordId,
                      colStart, colEnd);
    const int readLen = seqCache->getSeqLength(seqId);
    // A supplied text is indexed by absolute read position and taken to be readLen long, so it has
    // to cover the whole read and not just start..end.
    const char* bases = text;
    if (bases == nullptr) {
        w.subjSeqBuf.clear();
        if (seqCache->hasSeqBases(seqId))
            seqCache->packedReads.getSequence(seqId, w.subjSeqBuf, 0, seqCache->packedReads.length(seqId));
        else
            matrix->getSeqSubstring(seqId, 1, readLen, w.subjSeqBuf, true);
        bases = w.subjSeqBuf.c_str();
    }
    const int baseLen = text ? readLen : w.subjSeqBuf.getLen();

    std::vector<CHAR>& qchars = w.qcharsbuf;
    std::vector<CHAR>& schars = w.scharsbuf;
    std::vector<int>& qidx = w.qidxbuf;
    std::vector<int>& sidx = w.sidxbuf;
    qchars.clear();
    schars.clear();
    qidx.clear();
    sidx.clear();
    if (qchars.capacity() < 300) qchars.reserve(300);
    if (schars.capacity() < 300) schars.reserve(300);
    if (qidx.capacity() < 1000) qidx.reserve(1000);
    if (sidx.capacity() < 1000) sidx.reserve(1000);

    // Query records, in chord orientation.
    const int step = dir == 0 ? 1 : -1;
    int run = 0;
    char prev = 0;
    // Positions off the read are stepped over without a record. With dir 0, start -1 and end 3,
    // records exist for 1, 2 and 3.
    for (int p = start;; p += step) {
        if (p >= 1 && p <= baseLen) {
            char b = bases[p - 1];
            // The table complements single bases; the downward walk supplies the reversal. The
            // unsigned cast keeps the index from going negative.
            if (dir == 1) b = SeqUtil::revcomp[(unsigned char)b];
            if (b != prev) run++;
            prev = b;
            CHAR& r = qchars.emplace_back();
            r.chord = nullptr;
            r.node = INTNULL;
            r.c = r.base = b;
            r.marks1 = maskOf(b);
            r.marks2 = r.marks20 = r.marks1 == 15 ? 0 : r.marks1;
            // Equal neighbours share a run number: AACCC gets 1, 1, 2, 2, 2.
            r.run = uint16_t(run);
            r.pos = p;
        }
        if (p == end) break;
    }

    Chord* chord = matrix->getChord(chordId);
    // Moves the exclusive end past a run of equal characters so that the range does not cut it. If
    // columns 10 to 13 hold AAAC, a colEnd of 11 becomes 13.
    while (colEnd > 0 && colEnd < chord->getLength() &&
           chord->getColChar(colEnd) == chord->getColChar(colEnd - 1))
        colEnd++;
    // The mark arrays are indexed by chord column, not by distance from colStart, hence the full
    // chord length.
    if (w.m1.size() < size_t(MAX_CHORD_LEN)) {
        w.m1.resize(MAX_CHORD_LEN);
        w.m2.resize(MAX_CHORD_LEN);
        w.m20.resize(MAX_CHORD_LEN);
    }
    chord->markColAllCharPcts(colStart, colEnd, w.m1, w.m2, w.m20);
    run = 0;
    prev = 0;
    for (int c = colStart; c < colEnd; c++) {
        CHAR& r = schars.emplace_back();
        r.chord = chord;
        r.node = INTNULL;
        r.c = r.base = chord->getColChar(c);
        r.marks1 = uint8_t(w.m1[size_t(c)]);
        r.marks2 = uint8_t(w.m2[size_t(c)]);
        r.marks20 = uint8_t(w.m20[size_t(c)]);
        r.col = uint16_t(c);
        r.strong = chord->isColConsensus(c) ? 1 : 0;
        // A column outside the consensus has no position of its own and does not advance the run
        // count.
        r.pos = r.strong ? c : -1;
        if (r.strong) {
            if (r.c != prev) run++;
            prev = r.c;
            r.run = uint16_t(run);
        }
    }

    alignUtil->doAsmAlignment(qchars, 0, int(qchars.size()), schars, 0, int(schars.size()), qidx,
                              sidx, false, 0, 0);
    trimIndex(qchars, qidx, schars, sidx, false, false, queryGapEndsOnly);
    FILE* fp = logger ? logger->getFP() : nullptr;
    alignUtil->printCharAlign(qchars, qidx, schars, sidx, fp, -1, -1);

    stringbuffer& qbuf = w.qbufbuf;
    stringbuffer& sbuf = w.sbufbuf;
    qbuf.clear();
    sbuf.clear();
    int firstPos = INTNULL, lastPos = INTNULL, firstCol = INTNULL;
    for (size_t k = 0; k < qidx.size(); k++) {
        const int a = qidx[k], b = sidx[k];
        qbuf.append(a == -1 ? '-' : qchars[size_t(a)].c);
        sbuf.append(b == -1 ? '-' : schars[size_t(b)].c);
        if (a != -1) {
            if (firstPos == INTNULL) firstPos = qchars[size_t(a)].pos;
            lastPos = qchars[size_t(a)].pos;
        }
        if (b != -1 && firstCol == INTNULL) firstCol = schars[size_t(b)].col;
    }
    if (firstPos < 1 || firstPos > readLen || lastPos < 1 || lastPos > readLen) return false;
    // An alignment without any chord character is a pure insertion and goes in at colStart.
    int place = colStart;
    if (firstCol == INTNULL) {
        for (int k = 0; k < sbuf.getLen(); k++) SAFE_ASSERT(sbuf[k] == '-');
    } else {
        place = firstCol;
    }
    // One column is needed for each gap in the chord string, so AC--G needs two. The chord is
    // asked for room before anything is inserted.
    int newCols = 0;
    for (int k = 0; k < sbuf.getLen(); k++)
        if (sbuf[k] == '-') newCols++;
    if (!matrix->checkAddChordColumn(chord, newCols)) return false;

    _insertGapRuns(chord, place, sbuf, qbuf, false, w.addbufbuf, added);
    const int L = sbuf.getLen();
    // The end position is exclusive in walking direction: a downward walk from 20 to 11 passes 20
    // and 10. The last argument tells whether inserted columns touch either edge of the alignment.
    const bool ok = _addToChord(chord, place, qbuf.getLen(), seqId, firstPos,
                                dir == 0 ? lastPos + 1 : lastPos - 1, qbuf,
                                L > 0 && (sbuf[0] == '-' || sbuf[L - 1] == '-'));
    if (ok) {
        if (L >= 2 && sbuf[0] == '-' && sbuf[1] == '-') {
            if (logger) {
                logger->print("SimpleIssue\n");
                printChordAndAlign(matrix, chord, logger->getFP(), true, true, 0, chord->getLength());
            }
        }
    }
    return ok;
}
