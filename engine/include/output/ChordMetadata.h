#pragma once
#include "chords/ChordNode.h"
#include "util/IntNull.h"

/// Per chord: its reference node and where the chord lies on that reference.
struct chordMetadata {
    ChordNodePtr refNode;   ///< the reference's node in the chord; null when none
    int refIndex = INTNULL; ///< reference read id
    int refPos = INTNULL;   ///< reference position of the chord's first column
};
