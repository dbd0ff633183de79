#pragma once
#include <vector>

/// The log view of one paired-end library's pair distances: the natural logarithm of every
/// measured distance, from which a trimmed mean, a kernel-density mode, an "AB" range around
/// the mode and the bounds of a true pair distance are derived on demand.
class PairedEndLogLibrary {
public:
    std::vector<float> logDists;  ///< ln(distance); sorted by the first calculation after new values
    float trimMean = 0, trimStdDev = 0;
    float modeLogDist = 0;        ///< log distance of highest kernel density
    int trimStart = 0, trimEnd = 0;  ///< trimmed index range [trimStart, trimEnd)
    int abStart = 0, abEnd = 0;      ///< AB index range [abStart, abEnd)
    float abMean = 0, abStdDev = 0;
    int minTruePairDist = 0, maxTruePairDist = 0;  ///< bases; exp(abMean -/+ 2 abStdDev), truncated
    bool calculated = true;       ///< the derived fields match logDists (an empty record counts as such)

    /// Appends ln(distance) and marks the record stale.
    void addPairDistance(int distance);
    /// setTrimPoints, setABPoints; the record is then calculated. Needs at least one distance.
    void calculateAll();
    /// exp(abMean) truncated, calculating first when stale.
    int getMeanABBaseDist();
    void setTrimPoints();
    void setABPoints();
};
