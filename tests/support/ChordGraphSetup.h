#pragma once
#include <memory>
#include <string>
#include <vector>

#include "TempDir.h"

class Chord;
class ChordMatrix;
class Context;
class SeqCache;

/// A chord graph over an empty read store of a fresh project of either kind. Read entries
/// added here get the next id and a seqList entry.
struct ChordGraphSetup {
    TempDir dir{"chords"};
    std::unique_ptr<Context> ctx;
    SeqCache* store;       ///< owned by the matrix
    ChordMatrix* matrix;

    explicit ChordGraphSetup(bool assembly = true);
    ~ChordGraphSetup();
    ChordGraphSetup(const ChordGraphSetup&) = delete;
    ChordGraphSetup& operator=(const ChordGraphSetup&) = delete;

    /// A read entry of the given stored length and flag byte; returns its id.
    int addRead(int length, int flags = 0);
    /// A reference entry (before any read); returns its id. Its chords come from addRefSeq.
    int addReference(const std::string& bases);
    /// An empty chord of the given column characters and space columns, in the chord table
    /// (an assembly chord unless the project maps).
    Chord* addChord(const std::string& cols, const std::vector<int>& spaces = {});
};
