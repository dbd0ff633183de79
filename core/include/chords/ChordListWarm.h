#pragma once

#include <algorithm>
#include <cstddef>

#include "chords/Chord.h"
#include "chords/ChordEdgeNode.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "util/Prefetch.h"

/// Chords whose node lists one warm-up walks side by side.
constexpr size_t kChordWarmLanes = 8;

/// Visits the nodes of the lists starting at at[0, n), one node of each list in turn, and asks
/// for a list's next node while the others are read: a walk over one list waits on every node in
/// turn, lists walked together overlap their misses. visit(lane, node) sees each list's nodes in
/// list order. at[] is used up.
template <class Visit>
inline void walkNodeListsSideBySide(ChordNodePtr* at, size_t n, Visit&& visit) {
    size_t live = 0;
    for (size_t l = 0; l < n; l++)
        if (at[l] != nullptr) live++;
    while (live > 0) {
        for (size_t l = 0; l < n; l++) {
            const ChordNodePtr cn = at[l];
            if (cn == nullptr) continue;
            const ChordNodePtr next = cn->getChordNext();
            if (next != nullptr) prefetchLine(next.getNode());
            else live--;
            at[l] = next;
            visit(l, cn);
        }
    }
}

/// Loads the nodes of chords[0, n) (n at most kChordWarmLanes; null chords skipped) side by side
/// and asks for each node's read slot and edge record. Reads only.
inline void warmChordNodeLists(const ChordMatrix* m, Chord* const* chords, size_t n) {
    ChordNodePtr at[kChordWarmLanes];
    for (size_t l = 0; l < n; l++) at[l] = chords[l] != nullptr ? chords[l]->getNodeList() : ChordNodePtr();
    walkNodeListsSideBySide(at, n, [m](size_t, ChordNodePtr cn) {
        const size_t id = size_t(cn->getSeqId());
        if (id < m->seqList.size()) prefetchLine(&m->seqList[id]);
        if (const ChordEdgeNodePtr e = cn->getEdgeNode(); e != nullptr) prefetchLine(e.getNode());
    });
}

/// Calls visit(i, chordAt(i)) for i in [0, n) in order, the chords' node lists warmed
/// kChordWarmLanes at a time before their visits.
template <class ChordAt, class Visit>
inline void visitChordsWarmed(const ChordMatrix* m, size_t n, ChordAt&& chordAt, Visit&& visit) {
    for (size_t k = 0; k < n; k += kChordWarmLanes) {
        const size_t w = std::min(kChordWarmLanes, n - k);
        Chord* lanes[kChordWarmLanes];
        for (size_t l = 0; l < w; l++) lanes[l] = chordAt(k + l);
        warmChordNodeLists(m, lanes, w);
        for (size_t l = 0; l < w; l++) visit(k + l, lanes[l]);
    }
}
