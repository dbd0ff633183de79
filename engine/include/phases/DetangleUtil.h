#pragma once
#include "chords/ChordConst.h"
#include "chords/ChordNode.h"
#include "chords/Ptr.h"

class Chord;
class ChordEdge;
class ChordMatrix;
class Logger;
typedef Ptr<ChordEdge> ChordEdgePtr;

/// One read crossing one edge at one end of a chord being divided.
struct EDGE_NODE {
    int dir;               ///< the chord end of that edge: 0 = 5', 1 = 3'
    ChordNodePtr cn;       ///< the read's node in the divided chord
    ChordNodePtr otherCn;  ///< the read's node on the far side of the edge
};

/// One through-path of a chord: the neighbour ends on its 5' and 3' sides, and its support.
struct Triple {
    ChordEnd fromEnd;
    ChordEnd toEnd;
    int count;  ///< nodes following the path
};

/// Whether the edge's reads reach the chord's end (`end` is the chord's own (id, end)).
bool isEdgeAtEnd(Chord* chord, ChordEnd end, ChordEdgePtr edge);
/// By node handle (unsigned), then by dir: the records of one node stand together, 5' first.
bool edgeNodeSortFn(const EDGE_NODE& a, const EDGE_NODE& b);
/// By fromEnd, then toEnd; count takes no part.
bool tripleSortFn(const Triple& a, const Triple& b);

/// Static clean-up operations on the chord graph: each leaves the graph unchanged or makes one
/// local edit (split, concatenation, merge, removal or division) through the ChordMatrix.
/// A job calling them holds the chords it passes; scratch buffers are per thread. Every log
/// line goes to the given logger only; a null logger writes nothing.
class DetangleUtil {
public:
    DetangleUtil() {}
    ~DetangleUtil() {}

    /// At most one split where a read of an edge at `end` enters or leaves away from the end;
    /// the new chord, or null when nothing was split.
    static Chord* splitChordByEdges(ChordMatrix* matrix, Chord* chord, int end, Logger* logger);
    /// Concatenates the chord with the chord across its single edge at `end` (pre-splitting
    /// that one when the pair is too long): the joined chord; the flipped chord when the pair
    /// became too long after a flip; null when nothing was concatenated.
    static Chord* newPackChord(ChordMatrix* matrix, Chord* chord, int end, Logger* logger, bool allowOpenFarEnd);
    /// One concatenation along the read's chords; true when one happened. An invalid read id
    /// throws std::out_of_range.
    static bool packSeqChords(ChordMatrix* matrix, int seqId, Logger* logger);

    /// Merges the two branch chords beyond `end` along their common stretch; true when a merge
    /// was made or attempted (the graph may have changed), false when the graph is unchanged.
    static bool zipChordEnd(ChordMatrix* matrix, Chord* chord, int end, Logger* logger);
    /// Merges a dead-end chord (at most 8 columns, one edge) into its sibling branch, or removes
    /// it when tiny and thin; true when it was merged or removed.
    static bool zipDeadEnd(ChordMatrix* matrix, Chord* chord, Logger* logger);

    /// Moves the reads of a dominant through-path into a chord of their own; true when divided.
    static bool divide(ChordMatrix* matrix, Chord* chord, Logger* logger);
    /// Always false; changes nothing.
    static bool divideBySeq(ChordMatrix* matrix, Chord* chord, Logger* logger);

    /// "5'" for end 0, "3'" for end 1, as log lines name chord ends.
    static const char* endLabel(int end) { return end == 1 ? "3'" : "5'"; }
    /// The edge after `edge` in the edge list of the chord end `at`.
    static ChordEdgePtr nextEdgeAt(ChordEdgePtr edge, ChordEnd at);
    /// Writes the chord's summary (brief or full) to the logger's file; nothing without a logger.
    static void logSummary(ChordMatrix* matrix, Chord* chord, Logger* logger, bool brief);
};
