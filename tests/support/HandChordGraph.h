#pragma once
#include <string>
#include <vector>

#include "ChordGraphSetup.h"

class Chord;
class ChordMatrix;

/// Hand-built assembly graphs: chords of given columns and reads laid through them piece by
/// piece, so that the edges between chord ends come from the reads as in a real graph.
struct HandChordGraph {
    /// One stretch of a read in one chord: columns [from, from + n) read forward, or read as
    /// their reverse complement (the read then enters the chord at its 3' side).
    struct Piece {
        Chord* chord;
        int from;
        int n;
        bool reverse = false;
    };

    ChordGraphSetup g{true};

    /// Columns without runs: "ACGT" repeated from the given phase.
    static std::string cycle(int n, int phase = 0);
    /// Pseudo-random bases from a seed (the same for every platform).
    static std::string randomBases(int n, unsigned seed);
    /// A chord of the given columns in the chord table.
    Chord* chord(const std::string& cols);
    /// A read whose consecutive positions pass through the pieces in order (no unaligned
    /// bases between them); returns its id. Pieces of one chord must not touch.
    int read(const std::vector<Piece>& pieces);
    /// The same read laid `copies` times; returns the first id.
    int reads(int copies, const std::vector<Piece>& pieces);
    /// The chords of the table, by id.
    static std::vector<Chord*> liveChords(ChordMatrix& matrix);
    /// The chord's column characters.
    static std::string cols(const Chord* c);
    /// Marks the chord as held by another job (holder id), or frees it (INTNULL).
    void holdByOtherJob(int chordId, int holder = 99);
};
