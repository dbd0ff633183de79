#pragma once
// The simulated instrument generations from which the default quality lookup tables are built,
// shared by the table builder and the calibration tests. Every simulator setting is spelled out
// here, so that the reads do not change when the simulator's defaults do.
#include <cstdint>
#include <string>
#include <vector>

#include "FlowSim.h"

/// One flow-count class of the rescoring interface and how its reads are simulated.
struct QualityTableClass {
    const char* name;       ///< alder, birch, cedar, dogwood
    const char* fileName;   ///< the default table's file name
    int numFlows;
    int meanLength, sdLength, minLength;  ///< insert length, bases
    double noiseBase, noisePerBase, noiseGrowth, emptyMean, emptySd;
    uint64_t trainSeed;     ///< seed of the reads a default table is built from
    /// Upper bounds of the bins of each predictor, ascending (the table's rule columns).
    std::vector<float> bounds[6];

    FlowSimOptions simOptions() const {
        FlowSimOptions o;
        o.numFlows = numFlows;
        o.flowOrder = "TACG";
        o.key = "TCAG";
        o.adapter = "CTGAGACTGCCAAGGCACACAGGGGATAGG";
        o.meanLength = meanLength;
        o.sdLength = sdLength;
        o.minLength = minLength;
        o.noiseBase = noiseBase;
        o.noisePerBase = noisePerBase;
        o.noiseGrowth = noiseGrowth;
        o.emptyMean = emptyMean;
        o.emptySd = emptySd;
        o.namePrefix = name;
        return o;
    }
};

/// The four classes, in the order alder (fewest flows) to dogwood.
inline const std::vector<QualityTableClass>& qualityTableClasses() {
    // Predictors: distance from base 35, largest flow-alignment value of the base and its
    // neighbours, separation of the read's signal classes, called length of the base's flow,
    // called length one cycle earlier, mean flow-alignment value over 21 bases.
    static const std::vector<QualityTableClass> classes = {
        {"alder", "qualityScoreLookup_alder.dat", 168, 100, 12, 40, 0.09, 0.06, 1.5, 0.05, 0.07, 1001,
         {{10, 35, 60, 85},
          {0.08, 0.15, 0.25, 0.35, 0.5},
          {-0.5, 1},
          {1, 2, 3, 4, 5},
          {0, 2},
          {0.08, 0.11, 0.14, 0.17, 0.2, 0.5}}},
        {"birch", "qualityScoreLookup_birch.dat", 400, 230, 25, 40, 0.08, 0.055, 1.5, 0.05, 0.065, 1002,
         {{10, 35, 80, 130, 180, 230},
          {0.08, 0.15, 0.25, 0.35, 0.5},
          {-0.5, 1},
          {1, 2, 3, 4, 5},
          {0, 2},
          {0.07, 0.09, 0.12, 0.15, 0.18, 0.21, 0.5}}},
        {"cedar", "qualityScoreLookup_cedar.dat", 800, 400, 40, 40, 0.07, 0.05, 1.5, 0.05, 0.06, 1003,
         {{10, 35, 100, 200, 300, 400, 500},
          {0.08, 0.15, 0.25, 0.35, 0.5},
          {-0.5, 1},
          {1, 2, 3, 4, 5},
          {0, 2},
          {0.06, 0.08, 0.1, 0.13, 0.16, 0.19, 0.5}}},
        {"dogwood", "qualityScoreLookup_dogwood.dat", 1600, 700, 70, 40, 0.065, 0.05, 1.5, 0.05, 0.055, 1004,
         {{10, 35, 150, 300, 450, 600, 750, 900, 1050},
          {0.08, 0.15, 0.25, 0.35, 0.5},
          {-0.5, 1},
          {1, 2, 3, 4, 5},
          {0, 2},
          {0.05, 0.07, 0.09, 0.12, 0.15, 0.18, 0.5}}},
    };
    return classes;
}

inline const QualityTableClass* findQualityTableClass(const std::string& name) {
    for (const QualityTableClass& c : qualityTableClasses())
        if (name == c.name) return &c;
    return nullptr;
}

/// A simulator for one class: its settings and a random reference of 2 Mb drawn from the seed.
inline FlowSim makeQualityTableSim(const QualityTableClass& c, uint64_t seed) {
    FlowSim sim(seed, c.simOptions());
    sim.addReference("sim", sim.randomSequence(size_t(1) << 21));
    return sim;
}

/// Per called base of a read: 1 when it is wrong. The k-th base called in a flow is wrong when
/// the flow's true homopolymer is shorter than k (the usual meaning of a flowgram base's quality).
inline void calledBaseErrors(const SimRead& r, std::vector<uint8_t>& wrong) {
    const std::vector<uint8_t>& inc = r.entry.flowIndexInc;
    wrong.assign(inc.size(), 0);
    int flow = 0, k = 0;
    for (size_t j = 0; j < inc.size(); ++j) {
        k = (j > 0 && inc[j] == 0) ? k + 1 : 1;
        flow += inc[j];
        const size_t f = size_t(flow - 1);
        const int truth = f < r.trueFlowLength.size() ? r.trueFlowLength[f] : 0;
        wrong[j] = k > truth ? 1 : 0;
    }
}
