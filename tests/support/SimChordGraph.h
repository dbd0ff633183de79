#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "ChordLayout.h"

/// Simulated reads of a random 3000-base genome laid into 300-column chords along it: the
/// reads that align within the band, with their ids and bases (read orientation).
struct SimChordGraph {
    std::string genome;
    std::unique_ptr<ChordLayout> layout;
    std::vector<int> ids;
    std::vector<std::string> bases;

    /// False when a read could not be laid.
    bool build(ChordGraphSetup& g, uint64_t seed, int numReads);
};
