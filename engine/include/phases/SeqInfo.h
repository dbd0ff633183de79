#pragma once

class TagChordNode;

/// One tag's global record of the tag phase: its best placement so far.
struct SeqInfo {
    int seqId;            ///< the tag's read id
    int score;            ///< identical bases of the best placement; 0 = none
    int numident;         ///< differing columns of the best placement's alignment (error count)
    bool repeatFlag;      ///< two different placements share the best score
    TagChordNode* mn;     ///< chain of the best placement; null without one (or for a repeat)
};
