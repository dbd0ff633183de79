#pragma once
#include "chords/Ptr.h"

class ChordNode;

/// The calling thread's front of the node pool, with its job mode.
class CNFreeList {
public:
    bool jobMode = false;                     ///< deleted nodes go to jobList
    Ptr<ChordNode> jobList = Ptr<ChordNode>(); ///< nodes deleted in job mode, last deleted first

    /// A cleared node from the pool.
    Ptr<ChordNode> newNode();
    /// In job mode: onto jobList with its contents; otherwise back to the pool.
    void deleteNode(Ptr<ChordNode> node);
    /// Releases every node of a job list (linked through chordNext) to the pool.
    void addToFreeList(Ptr<ChordNode> list);
};
