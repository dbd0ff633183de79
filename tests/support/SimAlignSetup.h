#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "ChordLayout.h"
#include "FlowSim.h"
#include "scaffold/ChordRegion.h"

/// Simulated flowgram reads over a random genome, stored in an SFF file that the read store
/// decodes (flows, qualities), and laid into chords cut along the genome at their true
/// positions. `regions` covers the whole genome, chord by chord.
struct SimAlignSetup {
    ChordGraphSetup g;
    FlowSim sim;
    std::string genome;
    ChordLayout layout;
    std::vector<ChordRegion> regions;
    std::vector<SimRead> reads;
    int numLaid = 0;

    /// depth: mean read depth over the genome. readLength: mean insert length.
    SimAlignSetup(uint64_t seed, int genomeLength, double depth, int readLength = 250, int basesPerChord = 500,
                  double noise = 1.0);

    static FlowSimOptions options(int readLength, double noise);
};
