#pragma once
#include <cstdint>

/// The features of one overlap in the classifier's training table.
struct TrainingSetElement {
    double comparativeScore = 0.0;  ///< signed log2 score of the mapping evidence
    uint8_t coveragePct = 0;
    uint8_t mismatchPct = 0;
    uint8_t overhangPct = 0;
    uint8_t kmerQ1Pct = 0;   ///< low-frequency k-mers
    uint8_t kmerQ23Pct = 0;  ///< k-mers within two standard deviations of the mean
    uint8_t kmerQ4Pct = 0;   ///< high-frequency k-mers
    uint8_t label = 2;       ///< 1 true, 0 false, 2 undecided
};
