#pragma once
#include <cstdint>
#include <string>
#include <vector>

/// One SCF chromatogram: the base calls with their peak indices and the four base
/// probabilities. Samples are written as zeros.
struct ScfTrace {
    int version = 3;               ///< 1, 2 or 3
    std::string bases;             ///< called bases, as stored
    std::vector<uint32_t> peaks;   ///< one per base
    std::vector<uint8_t> probA, probC, probG, probT;  ///< one per base each
    uint32_t numSamples = 0;
};

/// Writes SCF trace files (versions 1, 2 and 3; big-endian) for tests of trace readers.
class ScfWriter {
public:
    /// A trace of the bases: peak 10 + 12 * i, probability 30 + i % 10 for the called base
    /// (upper or lower case) and 2 for the others, samples up to the last peak + 10.
    static ScfTrace simple(const std::string& bases, int version);
    /// The file's bytes: 128-byte header, samples, bases section, no comments.
    static std::string bytes(const ScfTrace& t);
    /// Writes bytes(t) to path; false when the file cannot be written.
    static bool write(const std::string& path, const ScfTrace& t);
    /// The probability of the called base i (0 for other letters), as a reader reports it.
    static int quality(const ScfTrace& t, size_t i);
};
