#pragma once

/// One piece of a mapped tag inside one chord, as the chord operations see it. The tag phase
/// owns these records and adds its own fields.
class TagChordNode {
public:
    int chordId = -2;                    ///< INTNULL when emptied
    int start = 0;                       ///< start column
    int end = 0;                         ///< end column (exclusive for a forward tag)
    int strand = 0;                      ///< 0 forward
    TagChordNode* chordNext = nullptr;   ///< next tag node of the chord's tag list
    TagChordNode* seqNext = nullptr;     ///< the tag's next piece; null at its last
};
