#pragma once
#include "chords/Chord.h"
#include "chords/ChordNodeDiffIter.h"

/// Visits, in increasing order, the columns of a node's span at which it reads '-': its '-'
/// differences and the space columns where it has no difference. Columns are chord columns.
class ChordCNSpaceIter {
public:
    const Chord* chord;
    ChordNodePtr cn;
    int startCol;
    int col;
    int endCol;
    ChordNodeDiffIter diffIter;

    ChordCNSpaceIter(const Chord* c, ChordNodePtr node)
        : chord(c), cn(node), startCol(node->getChordOffset()), col(node->getChordOffset()),
          endCol(node->getChordEndOffset()), diffIter(node) {
        _advance();
    }
    ChordCNSpaceIter& operator++() {
        SAFE_ASSERT(col < endCol);
        if (!diffIter.atEnd() && startCol + diffIter.col == col) ++diffIter;
        col++;
        _advance();
        return *this;
    }
    bool atEnd() const { return col >= endCol; }

private:
    void _advance() {
        for (; col < endCol; col++) {
            if (!diffIter.atEnd() && startCol + diffIter.col == col) {
                if (diffIter.base == '-') return;
                ++diffIter;
                continue;
            }
            if (chord->isNonDiffGapCol(col)) return;
        }
    }
};
