#pragma once
#include "chords/ChordNode.h"
#include "chords/Ptr.h"

class ChordEdge;

/// One read crossing of an edge: two consecutive nodes of one read on either side of it.
/// The read's later node holds the crossing's handle. Pooled; a ring member of its edge.
class ChordEdgeNode {
public:
    Ptr<ChordEdge> edge;
    Ptr<ChordEdgeNode> prev;
    Ptr<ChordEdgeNode> next;
    ChordNodePtr nodes[2];              ///< entry i: the node in the chord of the edge's ends[i]
    ChordNodePtr previousChordNode;     ///< the earlier node along the read; null outside a ring

    Ptr<ChordEdge> getEdge() const { return edge; }
    ChordNodePtr getNode(int i) const { return nodes[i]; }
    ChordNodePtr getPreviousChordNode() const { return previousChordNode; }
};
