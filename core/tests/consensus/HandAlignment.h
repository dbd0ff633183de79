#pragma once
// A hand-built Alignment for consensus and difference tests: rows from text, n-mer groups from
// a label string, read states set per group.
#include <cstring>
#include <string>
#include <vector>

#include "consensus/Alignment.h"
#include "reads/SeqUtil.h"
#include "util/Failure.h"
#include "util/IntNull.h"

/// Rows are texts of equal length, ' ' where the row has no cell. Groups: a new n-mer group
/// starts at every change of character in `groups` ("aabbbc": columns 0-1, 2-4, 5). With
/// `reference`, row 0 is the reference. Every read cell at a group's first column starts in
/// state 1 (state 2 without bases) with the signal 100 x its bases; qualities are 20.
struct HandAlignment {
    Alignment a;

    HandAlignment(const std::vector<std::string>& texts, const std::string& groups, bool reference = false,
                  int signalMode = 2) {
        const int nRows = int(texts.size()), nCols = int(groups.size());
        a.numRows = nRows;
        a.numCols = nCols;
        a.signalMode = signalMode;
        a.numTrueRows = nRows;
        a.trueCells = static_cast<AlignCell**>(safeMalloc(sizeof(AlignCell*) * size_t(nRows + 1)));
        a.cells = static_cast<AlignCell**>(safeMalloc(sizeof(AlignCell*) * size_t(nRows + 1)));
        a.trueCellCaps = static_cast<int32_t*>(safeMalloc(sizeof(int32_t) * size_t(nRows + 1)));
        a.rows.assign(size_t(nRows), AlignRow());
        for (int r = 0; r < nRows; r++) {
            a.trueCells[r] = static_cast<AlignCell*>(safeMalloc(sizeof(AlignCell) * size_t(nCols + 1)));
            std::memset(a.trueCells[r], 0, sizeof(AlignCell) * size_t(nCols + 1));
            a.cells[r] = a.trueCells[r];
            a.trueCellCaps[r] = nCols + 1;
            AlignRow& row = a.rows[size_t(r)];
            const std::string& t = texts[size_t(r)];
            size_t first = t.find_first_not_of(' '), last = t.find_last_not_of(' ');
            row.startCol = first == std::string::npos ? 0 : int(first);
            row.endCol = first == std::string::npos ? 0 : int(last) + 1;
            row.seqId = 100 + r;
            row.dupRow = r;
            row.dupCount = 1;
            row.isRef = reference && r == 0;
            int pos = 1;
            for (int c = 0; c < nCols; c++) {
                AlignCell& x = a.cells[r][c];
                x.base = c < int(t.size()) && t[size_t(c)] != ' ' ? t[size_t(c)] : '-';
                x.quality = x.quality2 = 20;
                x.assignedSignal = -2;
                x.seqPos = pos;
                if (x.base != '-' && c >= row.startCol && c < row.endCol) {
                    if (row.seqStart == INTNULL) row.seqStart = pos;
                    row.seqEnd = pos++;
                }
            }
        }
        a.cols.assign(size_t(nCols), AlignColumn());
        for (int c = 0; c < nCols; c++) {
            AlignColumn& k = a.cols[size_t(c)];
            std::memset(&k, 0, sizeof k);
            k.firstRow = k.endRow = INTNULL;
            k.uniqueColId = c;
            for (int r = 0; r < nRows; r++) {
                const AlignRow& row = a.rows[size_t(r)];
                if (c < row.startCol || c >= row.endCol) continue;
                k.depth++;
                k.baseCounts[SeqUtil::charToThreeBits(a.cells[r][c].base)]++;
                if (row.isRef) continue;
                if (k.firstRow == INTNULL) k.firstRow = r;
                k.endRow = r + 1;
            }
            int best = -1;
            for (int b = 0; b < 7; b++)
                if (k.baseCounts[b] > 0 && (best < 0 || k.baseCounts[b] > k.baseCounts[best])) best = b;
            k.consensus = best < 0 ? '-' : SeqUtil::threeBitsToChar(best);
            k.colBase = k.consensus;
        }
        // Groups and the default read states.
        for (int s = 0; s < nCols;) {
            int e = s;
            while (e + 1 < nCols && groups[size_t(e + 1)] == groups[size_t(s)]) e++;
            // A group's column base is its first base column's (for all-gap columns too).
            char base = 'N';
            for (int c = s; c <= e && base == 'N'; c++)
                if (a.cols[size_t(c)].consensus != '-') base = a.cols[size_t(c)].consensus;
            int consLen = 0, refLen = 0;
            for (int c = s; c <= e; c++) {
                AlignColumn& k = a.cols[size_t(c)];
                k.nmerStartCol = s;
                k.nmerEndCol = e;
                if (k.consensus == '-') k.colBase = base;
                if (k.consensus != '-') consLen++;
                if (reference && a.getChar(0, c) != '-') refLen++;
            }
            a.cols[size_t(s)].consNmerLen = consLen;
            a.cols[size_t(s)].refNmerLen = refLen;
            for (int r = 0; r < nRows; r++) {
                int n = 0;
                for (int c = s; c <= e; c++) n += a.getChar(r, c) != '-';
                AlignCell& x = a.cells[r][s];
                x.nmerLen = uint8_t(n);
                x.snpMode = n == 0 ? 2 : 1;
                x.snpModeVsRef = x.snpMode;
                x.signal = uint16_t(100 * n);
            }
            s = e + 1;
        }
    }

    AlignCell& cell(int r, int c) { return a.cells[r][c]; }
    /// The read state of a row in the group starting at column s; nmerLen, when given, is the
    /// read's base count there (else the count of its text).
    void state(int r, int s, int snpMode, int signal, int quality2 = 20, int nmerLen = -1) {
        AlignCell& x = a.cells[r][s];
        if (nmerLen >= 0) x.nmerLen = uint8_t(nmerLen);
        x.snpMode = uint8_t(snpMode);
        x.signal = uint16_t(signal);
        x.quality2 = uint8_t(quality2);
    }
    std::string consensus() const {
        std::string s;
        for (int c = 0; c < a.numCols; c++) s += a.getConsensus(c);
        return s;
    }
    std::vector<int> scores() const {
        std::vector<int> v;
        for (int c = 0; c < a.numCols; c++) v.push_back(a.getScore(c));
        return v;
    }
};
