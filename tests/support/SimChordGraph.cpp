/*
 * Simulates reads, aligns each near its known origin, then lays the kept ones into chords in two
 * passes: the first collects their insertions, the second adds them to the graph and lays them.
 */
#include "SimChordGraph.h"

#include "FlowSim.h"

bool SimChordGraph::build(ChordGraphSetup& g, uint64_t seed, int numReads) {
    FlowSimOptions opt;
    opt.meanLength = 180;
    opt.sdLength = 30;
    opt.minLength = 80;
    opt.numFlows = 400;
    FlowSim sim(seed, opt);
    genome = sim.randomSequence(3000);
    sim.addReference("g", genome);
    std::vector<SimRead> reads = sim.reads(numReads);
    layout.reset(new ChordLayout(genome, 300));
    std::vector<GenomeAlignment> aligns;
    for (const SimRead& r : reads) {
        const std::string b = r.clippedBases();
        if (b.size() < 40) continue;
        GenomeAlignment a;
        if (!ChordLayout::align(genome, r.origin.start - 5, r.origin.start + r.origin.length + 20, b, r.origin.reverse,
                                24, a))
            continue;
        if (!layout->addInsertions(a)) continue;
        aligns.push_back(a);
        bases.push_back(b);
    }
    // Chords are built only after the loop above has gathered the insertions of each kept read.
    // Index i means the same read in aligns, bases and, for a build that starts empty, ids.
    layout->buildChords(*g.matrix);
    for (size_t i = 0; i < aligns.size(); i++) {
        aligns[i].seqId = g.addRead(int(bases[i].size()));
        if (!layout->layRead(*g.matrix, aligns[i])) return false;
        ids.push_back(aligns[i].seqId);
    }
    return true;
}
