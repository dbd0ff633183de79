/*
 * Simulates reads from a random genome and lays them into a chord matrix for alignment tests. The
 * reads pass through an SFF file into the store, then are aligned near their known origin.
 * Insertions are collected from the alignments before the chords are built, and only then are the
 * reads laid.
 */
#include "SimAlignSetup.h"

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "project/InputFile.h"
#include "readstore/SeqCache.h"
#include "SeqCacheSetup.h"
#include "SffWriter.h"

// Scales the simulation to the read length: 200 gives a deviation of 20, a minimum of 100 and 600
// flows. A noise of 1 keeps the default noise levels.
FlowSimOptions SimAlignSetup::options(int readLength, double noise) {
    FlowSimOptions o;
    o.meanLength = readLength;
    o.sdLength = readLength / 10;
    o.minLength = readLength / 2;
    o.numFlows = readLength * 3;
    o.noiseBase *= noise;
    o.noisePerBase *= noise;
    o.emptySd *= noise;
    return o;
}

SimAlignSetup::SimAlignSetup(uint64_t seed, int genomeLength, double depth, int readLength, int basesPerChord,
                             double noise)
    : g(true), sim(seed, options(readLength, noise)), genome(sim.randomSequence(size_t(genomeLength))),
      layout(genome, basesPerChord) {
    sim.addReference("genome", genome);
    // Adding 0.5 rounds to the nearest count: depth 5 over 1000 bases with reads of 300 gives 17.
    const int n = int(depth * genomeLength / readLength + 0.5);
    reads = sim.reads(n);
    SffWriter w(sim.options().numFlows, sim.options().flowOrder, sim.options().key);
    for (const SimRead& r : reads) w.add(r.entry);
    const std::string path = g.dir.write("reads.sff", w.bytes());
    const int firstId = g.store->getNumSequences();
    addTestFile(*g.store, new InputFile(path, path, "", "", false));
    for (int id = firstId; id < g.store->getNumSequences(); ++id) g.store->scmList[size_t(id)].setClipOffset(0);
    g.matrix->constructorPart2();

    std::vector<GenomeAlignment> aligns;
    for (size_t i = 0; i < reads.size(); i++) {
        const SimRead& r = reads[i];
        const std::string b = r.clippedBases();
        if (b.size() < 20) continue;
        GenomeAlignment a;
        if (!ChordLayout::align(genome, r.origin.start - 5, r.origin.start + r.origin.length + 20, b, r.origin.reverse,
                                24, a))
            continue;
        if (!layout.addInsertions(a)) continue;
        // Ids follow the position in reads, so skipped reads still use up theirs.
        a.seqId = firstId + int(i);
        aligns.push_back(a);
    }
    layout.buildChords(*g.matrix);
    for (const GenomeAlignment& a : aligns)
        if (layout.layRead(*g.matrix, a)) numLaid++;
    for (int id : layout.chordIds) {
        ChordRegion r;
        r.chordId = id;
        r.endCol = g.matrix->getChord(id)->getLength();
        regions.push_back(r);
    }
}
