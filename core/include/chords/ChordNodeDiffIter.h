#pragma once
#include "chords/ChordNode.h"

/// Walks a node's differences in column order; past the last it stands on the sentinel
/// (column chordLength, base '*'). Columns are relative to the node's chordOffset.
class ChordNodeDiffIter {
public:
    ChordNodePtr cn;
    int sp;      ///< index of the current difference
    int col;     ///< its column, relative
    char base;

    explicit ChordNodeDiffIter(ChordNodePtr node) : cn(node), sp(0), col(0), base('*') { _load(); }
    ChordNodeDiffIter& operator++() {
        SAFE_ASSERT(sp < cn->getNumDiffs());
        sp++;
        _load();
        return *this;
    }
    bool atEnd() const { return sp >= cn->getNumDiffs(); }

private:
    void _load() {
        if (sp < cn->getNumDiffs()) {
            col = cn->getDiffCol(sp);
            base = cn->getDiffChar(sp);
        } else {
            col = cn->getChordLength();
            base = '*';
        }
    }
};
