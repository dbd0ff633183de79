#pragma once
#include <string>

#include "ChordGraphChecker.h"
#include "HandChordGraph.h"
#include "LogCapture.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "detangle/DetanglePhase.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "util/Logger.h"

// Shared by the detangle tests: a hand-built assembly graph with a detangle phase on it whose
// log is captured.
struct DetangleFixture {
    using P = HandChordGraph::Piece;
    HandChordGraph h;
    LogCapture log;
    DetanglePhase phase{h.g.ctx.get(), h.g.matrix};

    DetangleFixture() { phase.logger->add(log.file); }
    ChordMatrix& matrix() { return *h.g.matrix; }
    Chord* chord(const std::string& cols) { return h.chord(cols); }
    Chord* chord(int id) { return h.g.matrix->getChord(id); }
    int read(const std::vector<P>& pieces) { return h.read(pieces); }
    int reads(int n, const std::vector<P>& pieces) { return h.reads(n, pieces); }
    std::string check() { return checkChordGraph(*h.g.matrix); }
    int liveChords() { return int(HandChordGraph::liveChords(*h.g.matrix).size()); }
    bool isOutlier(int id) { return h.g.store->isOutlierSeq(id); }
    /// The node of the read in the chord (the first one), or a null handle.
    ChordNodePtr nodeIn(int seqId, const Chord* c) {
        for (ChordNodePtr n = h.g.matrix->getSeqList(seqId); n != nullptr; n = n->getSeqNext())
            if (n->getChordId() == c->getId()) return n;
        return ChordNodePtr();
    }
    int numNodes(int seqId) {
        int n = 0;
        for (ChordNodePtr cn = h.g.matrix->getSeqList(seqId); cn != nullptr; cn = cn->getSeqNext()) n++;
        return n;
    }
};
