#pragma once
// The simulated SFF read set of the read-store benchmarks.
#include <algorithm>
#include <string>

#include "FlowSim.h"
#include "SffWriter.h"

namespace benchreads {

/// Writes numReads flowgram reads (420 flows, mean insert meanLength, s.d. 30) of a random
/// genome of genomeLength bases to path, streamed in batches of 1000.
inline void writeSimulatedSff(const std::string& path, int genomeLength, int meanLength, int numReads) {
    FlowSimOptions opt;
    opt.numFlows = 420;
    opt.meanLength = meanLength;
    opt.sdLength = 30;
    FlowSim sim(16, opt);
    sim.addReference("genome", sim.randomSequence(size_t(genomeLength)));
    SffWriter w(opt.numFlows, opt.flowOrder, opt.key);
    w.open(path);
    for (int done = 0; done < numReads; done += 1000)
        for (const SimRead& r : sim.reads(std::min(1000, numReads - done))) w.add(r.entry);
    w.finish();
}

}  // namespace benchreads
