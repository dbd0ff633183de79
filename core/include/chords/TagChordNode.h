#pragma once

/// One piece of a mapped tag inside one chord. The chord operations read and move the column
/// range, strand and links; the tag phase fills the tag fields.
class TagChordNode {
public:
    int chordId = -2;                    ///< INTNULL when emptied
    int start = 0;                       ///< start column
    int end = 0;                         ///< end column (exclusive for a forward tag)
    int strand = 0;                      ///< 0 forward, 1 reverse-complemented over the chord
    TagChordNode* chordNext = nullptr;   ///< next tag node of the chord's tag list
    TagChordNode* seqNext = nullptr;     ///< the tag's next piece; null at its last
    int seqId = -2;                      ///< the tag's read id
    int seqStart = 0;                    ///< first tag position of the whole placement (1-based)
    int seqEnd = 0;                      ///< last tag position of the whole placement (>= seqStart)
};
