/*
 * Moves bases across neighbouring gaps so that the nodes of a chord line up better with its
 * columns. Column percentages and consensus characters are put into per-thread buffers once per
 * call and then used by up to three passes: single bases, shifts to the left, shifts to the right.
 * A pass that moves something ends the call with true, because those figures are then out of date,
 * and the caller can call again. A call that moves nothing clears the modified flag of the chord,
 * which makes further calls return at once.
 */
#include "chords/ChordMatrix.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "project/Context.h"
#include "reads/SeqUtil.h"
#include "util/Failure.h"
#include "util/IntNull.h"
#include "util/threadstatic.h"

// Reports a fixed text instead of the expression, with the place of the call. The test is made in
// every build.
#define REALIGN_CHECK(expr, text) \
    ((expr) ? static_cast<void>(0) : safeAssert(text, __FILE__, __LINE__, __PRETTY_FUNCTION__))

namespace {

threadstatic<stringbuffer> nodeseqbuf;
threadstatic<std::vector<std::vector<int>>> realignAllPctsBuf;
threadstatic<stringbuffer> realignColCharsBuf;
threadstatic<std::vector<int>> leftShiftPosListBuf;
threadstatic<std::vector<std::pair<int, int>>> rightShiftPosListBuf;

// Capital letters only; gaps, N and lower case do not count as bases and are not matched against
// columns.
bool isBase(char c) { return c == 'A' || c == 'C' || c == 'G' || c == 'T'; }

/// The node sequence buffer, padded with blanks to the chord length limit on first use.
stringbuffer& nodeSeq() {
    // Indexed by chord column, not by position in the node. The buffer is shared by the passes, so
    // the next fillNodeSequence overwrites what a caller has in it.
    stringbuffer& s = *nodeseqbuf;
    if (s.getLen() < MAX_CHORD_LEN) {
        s.clear();
        s.append(MAX_CHORD_LEN, ' ');
    }
    return s;
}

std::vector<std::vector<int>>& pctRows() {
    // One row a column and one entry for each value of a three-bit base code. Rows keep the
    // figures of the last chord until they are filled again.
    std::vector<std::vector<int>>& p = *realignAllPctsBuf;
    while (p.size() < size_t(MAX_CHORD_LEN)) p.emplace_back(8, 0);
    return p;
}

template <class T>
void refill(std::vector<T>& v, const T& value, int len) {
    // The vector never shrinks and always covers MAX_CHORD_LEN columns, so any column of a chord
    // can be used as an index.
    const size_t n = std::max(size_t(len), std::max(v.size(), size_t(MAX_CHORD_LEN)));
    v.assign(n, value);
}

}  // namespace

// Expects the percentages and column characters to be filled for this chord. They are not updated
// as bases move, so all decisions rest on the state before the pass. Each entry in moves is a read
// id with the old and new column, and the result is the number of nodes changed.
int ChordMatrix::_realignSingleBases(Chord* chord, std::vector<std::pair<int, std::pair<int, int>>>& moves) {
    std::vector<std::vector<int>>& pct = pctRows();
    const stringbuffer& cc = *realignColCharsBuf;
    stringbuffer& s = nodeSeq();
    int movedNodes = 0;
    for (ChordNodePtr node = chord->getNodeList(); node != nullptr; node = node->getChordNext()) {
        const int off = node->getChordOffset();
        const int end = node->getChordEndOffset();
        chord->fillNodeSequence(node, s);
        int round = 0;
        for (int f = off; f < end; f++) {
            const char c = s[f];
            const int b = SeqUtil::charToThreeBits(c);
            const std::vector<int>* P = pct.data();
            auto pc = [&](int col) { return P[col][size_t(b)]; };
            bool better = false;
            // A base that already matches its column is reconsidered only if a column in the gap
            // to its left matches too and has a higher percentage for it.
            if (off < f - 1 && s[f - 1] == '-') {
                for (int j = f - 1; j > off && s[j] == '-'; j--)
                    if (cc[j] == c && pc(j) > pc(f)) {
                        better = true;
                        break;
                    }
            }
            if (!(isBase(c) && (cc[f] != c || better))) continue;
            int bestL = f, bestR = f;
            bool foundL = false, foundR = false;
            if (off < f && s[f - 1] == '-') {
                for (int j = f - 1; j >= off && s[j] == '-'; j--) {
                    // The first matching column beats the columns seen so far, whatever their
                    // percentages; after it, only matching columns with a higher percentage count.
                    // For a G at 5 with gaps at 3 and 4, column 4 holding T with 10 percent G and
                    // column 3 holding G, bestL becomes 3.
                    if (!foundL && cc[j] == c) {
                        bestL = j;
                        foundL = true;
                    } else if ((!foundL || cc[j] == c) && pc(bestL) < pc(j)) {
                        bestL = j;
                    }
                }
            }
            if (f + 1 < end && s[f + 1] == '-') {
                for (int j = f + 1; j < end && s[j] == '-'; j++) {
                    if (!foundR && cc[j] == c) {
                        bestR = j;
                        foundR = true;
                    } else if ((!foundR || cc[j] == c) && pc(bestR) < pc(j)) {
                        bestR = j;
                    }
                }
            }
            if (bestL == f && bestR == f) continue;
            int target;
            // A side with a match wins over a side without one. Otherwise the higher percentage
            // decides, and a tie goes left.
            if (foundL != foundR)
                target = foundL ? bestL : bestR;
            else
                target = pc(bestL) < pc(bestR) ? bestR : bestL;
            if (target == f) continue;
            // Done once, before the first move, while the node still has the ends its edges were
            // made with.
            if (round == 0) removeFromEdges(node);
            moves.emplace_back(node->getSeqId(), std::make_pair(f, target));
            std::swap(s[f], s[target]);
            round++;
            if (!chord->resetNodeSequence(node, s, true, INTNULL)) {
                printf("ChordNode error, shift %d to %d, round %d:\n", f, target, round);
                printf("    New nodeseq:  ");
                for (int k = off; k < end; k++) putchar(s[k]);
                printf("\n");
                ask(stdout);
            }
        }
        if (round > 0) {
            // A first or last base that moved inward leaves a gap at the end of the node, so the
            // node is trimmed before it goes back on the edges.
            chord->trimNode(node);
            addToEdges(node, true);
            movedNodes++;
        }
    }
    return movedNodes;
}

bool ChordMatrix::realignChord(Chord* chord, std::vector<std::pair<int, std::pair<int, int>>>& moves) {
    if (!chord->modified) return false;
    SAFE_ASSERT(chordCache->canModify(chord->getId()));
    const int len = chord->getLength();
    std::vector<std::vector<int>>& pct = pctRows();
    chord->fillColAllCharPcts(pct);
    stringbuffer& cc = *realignColCharsBuf;
    cc.clear();
    chord->getColChars(cc, 0, len);

    if (_realignSingleBases(chord, moves) > 0) return true;

    stringbuffer& s = nodeSeq();
    auto pc = [&pct](int col, int b) { return pct[size_t(col)][size_t(b)]; };

    // Left run shifts.
    std::vector<int>& left = *leftShiftPosListBuf;
    // For each column, the leftmost gap column that every node with a base there can reach, or the
    // column itself if some node has a base directly before it. Gaps from 4 in one node and from 5
    // in another give max(4, 5) = 5 for column 6. A node starting at the column has nothing in the
    // way and is not asked.
    refill(left, INTNULL, len);
    for (ChordNodePtr node = chord->getNodeList(); node != nullptr; node = node->getChordNext()) {
        const int off = node->getChordOffset(), end = node->getChordEndOffset();
        chord->fillNodeSequence(node, s);
        int g = INTNULL;
        for (int i = off + 1; i < end; i++) {
            if (s[i] == '-') {
                if (g == INTNULL) g = i;
                continue;
            }
            if (g == INTNULL)
                left[size_t(i)] = i;
            else
                left[size_t(i)] = left[size_t(i)] == INTNULL ? g : std::max(left[size_t(i)], g);
            g = INTNULL;
        }
    }
    int minCol = INTNULL, maxCol = INTNULL;
    for (int c = 0; c < len; c++) {
        const int t = left[size_t(c)];
        if (t == INTNULL || t == c) continue;
        // The lowest target and the highest source column bound the region, and nodes outside it
        // are skipped below.
        if (minCol == INTNULL || t < minCol) minCol = t;
        maxCol = c;
    }
    REALIGN_CHECK(!((minCol == INTNULL) ^ (maxCol == INTNULL)), "!(minCol == INTNULL xor maxCol == INTNULL)");
    bool any = false;
    if (minCol != INTNULL) {
        for (ChordNodePtr node = chord->getNodeList(); node != nullptr; node = node->getChordNext()) {
            const int off = node->getChordOffset(), end = node->getChordEndOffset();
            if (!(minCol < end && off <= maxCol)) continue;
            chord->fillNodeSequence(node, s);
            int newFirst = INTNULL;
            bool moved = false;
            for (int i = off; i < end; i++) {
                int t = left[size_t(i)];
                if (t == INTNULL || t == i || s[i] == '-') continue;
                const char ch = s[i];
                // A gap wider than one column leaves a choice. The base then moves only to a
                // column whose character it equals and where its percentage is not below that at
                // i. With t at 4, i at 7 and the only match at 5, 60 percent there against 30 at 7
                // moves it to 5.
                if (isBase(ch) && i - t > 1) {
                    const int b = SeqUtil::charToThreeBits(ch);
                    int m = INTNULL;
                    for (int j = t; j < i; j++) {
                        if (cc[j] != ch) continue;
                        if (m == INTNULL || pc(i, b) < pc(m, b)) m = j;
                    }
                    if (m == INTNULL || pc(i, b) > pc(m, b)) continue;
                    // Stored back, so nodes later in the list start from the narrowed target.
                    left[size_t(i)] = m;
                    t = m;
                }
                REALIGN_CHECK(s[t] == '-' || t < off, "nodeseq[shiftCol] == '-' || shiftCol < offset");
                if (i > off) {
                    std::swap(s[i], s[t]);
                } else {
                    // The first base moves out to the left of the node, so the node grows: the
                    // columns it passes become gaps, and resetNodeSequence gets the new first
                    // column.
                    s[t] = s[i];
                    for (int k = t + 1; k <= i; k++) s[k] = '-';
                    newFirst = t;
                }
                moves.emplace_back(node->getSeqId(), std::make_pair(i, t));
                moved = true;
            }
            if (moved) {
                const bool status = chord->resetNodeSequence(node, s, true, newFirst);
                SAFE_ASSERT(status);
                any = true;
            }
        }
    }
    if (any) {
        _finishRunShift(chord);
        return true;
    }

    // Right run shifts.
    std::vector<std::pair<int, int>>& right = *rightShiftPosListBuf;
    refill(right, std::make_pair(INTNULL, INTNULL), len);
    for (ChordNodePtr node = chord->getNodeList(); node != nullptr; node = node->getChordNext()) {
        const int off = node->getChordOffset(), end = node->getChordEndOffset();
        chord->fillNodeSequence(node, s);
        int g = INTNULL;
        for (int w = end - 2; w >= off; w--) {
            if (s[w] == '-') {
                if (g == INTNULL) g = w;
                continue;
            }
            // The mirror of the left pass: the nearest of the rightmost gap columns, hence the
            // minimum. Once r equals w, a node without a gap there has blocked the column for
            // good.
            int& r = right[size_t(w)].first;
            if (r != w) {
                if (g != INTNULL) {
                    if (r == INTNULL || r > g) r = g;
                } else {
                    r = w;
                }
            }
            g = INTNULL;
        }
    }
    minCol = maxCol = INTNULL;
    for (int c = 0; c < len; c++) {
        const int t = right[size_t(c)].first;
        if (t == INTNULL || t == c) continue;
        if (minCol == INTNULL) minCol = c;
        if (maxCol == INTNULL || t > maxCol) maxCol = t;
    }
    REALIGN_CHECK(!((minCol == INTNULL) ^ (maxCol == INTNULL)), "!(minCol == INTNULL xor maxCol == INTNULL)");
    if (minCol != INTNULL) {
        for (ChordNodePtr node = chord->getNodeList(); node != nullptr; node = node->getChordNext()) {
            const int off = node->getChordOffset(), end = node->getChordEndOffset();
            if (!(minCol < end && off <= maxCol)) continue;
            chord->fillNodeSequence(node, s);
            bool moved = false;
            for (int i = end - 1; i >= off; i--) {
                int t = right[size_t(i)].first;
                if (t == INTNULL || t == i || s[i] == '-') continue;
                REALIGN_CHECK(s[t] == '-' || t >= end, "nodeseq[shiftCol] == '-' || shiftCol >= endOffset");
                const char ch = s[i];
                if (isBase(ch) && t - i > 1) {
                    const int b = SeqUtil::charToThreeBits(ch);
                    int m = INTNULL;
                    for (int j = t; j > i; j--) {
                        if (cc[j] != ch) continue;
                        if (m == INTNULL || pc(i, b) < pc(m, b)) m = j;
                    }
                    if (m == INTNULL || pc(m, b) < pc(i, b)) continue;
                    right[size_t(i)].first = m;
                    t = m;
                }
                if (i < end - 1) {
                    std::swap(s[i], s[t]);
                } else {
                    // The last base moves out to the right, so the node grows and its length must
                    // be set before the sequence is reset. Going from 9 to 11 adds one to the
                    // depth of columns 10 and 11; column 9 already counted this node.
                    const int length = t - off + 1;
                    REALIGN_CHECK(length >= 0 && length < MAX_CHORD_LEN, "length >= 0 && length < MAX_CHORD_LEN");
                    node->setChordLength(length);
                    chord->changes++;
                    s[t] = s[i];
                    chord->asmChangeColDepth(t, 1);
                    for (int k = i; k < t; k++) {
                        s[k] = '-';
                        if (k > i) chord->asmChangeColDepth(k, 1);
                    }
                }
                moves.emplace_back(node->getSeqId(), std::make_pair(i, t));
                moved = true;
            }
            if (moved) {
                const bool status = chord->resetNodeSequence(node, s, true, INTNULL);
                SAFE_ASSERT(status);
                any = true;
            }
        }
    }
    if (!any) {
        chord->modified = false;
        return false;
    }
    _finishRunShift(chord);
    return true;
}

// Depth is counted after both trims, because they can change the columns it is counted over. The
// run shifts do not take nodes off their edges first, so the edges are marked dirty instead.
void ChordMatrix::_finishRunShift(Chord* chord) {
    chord->trimGaps();
    chord->trim();
    chord->recomputeColDepthDiff();
    chord->markEdgesDirty();
}

// Runs the single-base pass alone, since shifting runs is not done while mapping. As in
// realignChord, true leaves the modified flag set for another call.
bool ChordMatrix::mapRealignChord(Chord* chord, std::vector<std::pair<int, std::pair<int, int>>>& moves) {
    SAFE_ASSERT(context->isMapping());
    if (!chord->modified) return false;
    SAFE_ASSERT(chordCache->canModify(chord->getId()));
    chord->fillColAllCharPcts(pctRows());
    stringbuffer& cc = *realignColCharsBuf;
    cc.clear();
    chord->getColChars(cc, 0, chord->getLength());
    if (_realignSingleBases(chord, moves) > 0) return true;
    chord->modified = false;
    return false;
}
