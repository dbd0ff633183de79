#pragma once
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "PhredTableBase.h"

/// One quality lookup table loaded from a table file: its rules, the bins they define and the
/// compacted grid of quality values (one byte per combination of bins).
class PhredTableReader : public PhredTableBase {
public:
    /// Per predictor and bin: the first rule whose bound is not smaller than the bin's value (-1: none).
    std::vector<std::vector<int>> firstLine;
    /// Per predictor and bin: every such rule, ascending.
    std::vector<std::vector<std::vector<int>>> binLines;
    std::vector<uint8_t> compacted;  ///< quality value of every grid cell
    std::vector<float> maxValues;    ///< per predictor: its largest bound
    mutable uint64_t clampCount = 0; ///< predictor values lowered to maxValues by lookups

    // Rules visited and bound comparisons made by SlowLookup and FastLookup.
    static uint64_t outerLookupCounter, innerLookupCounter;
    static uint64_t outerFLookupCounter, innerFLookupCounter;

    /// Loads a table file; throws the int -1 when it cannot be opened. A malformed file or a short
    /// compacted block ends the process with "Error:  could not read compacted table." (status -1).
    /// The handler stays the caller's.
    PhredTableReader(const std::string& path, bool verbose, PredictorParameterHandler* handler);
    /// The rules and bins of base; the grid stays empty until Compact.
    explicit PhredTableReader(const PhredTableBase& base);
    ~PhredTableReader() override;

    int npredictors() const override { return m_table.empty() ? -1 : int(m_table[0].size()) - 2; }

    void Init(bool verbose);

    // Lookups: one value per predictor. Each first lowers values above a predictor's largest
    // bound to that bound, in the caller's vector.
    int CompactLookup(std::vector<float>& values) const;  ///< one grid cell; the run-time lookup
    int FastLookup(std::vector<float>& values) const;     ///< first matching rule, from the first that can match
    int SlowLookup(std::vector<float>& values) const;     ///< first matching rule, from rule 0
    int VeryFastLookup(std::vector<float>& values) const;

    void FindNextLines(std::vector<int>& lines, const std::vector<std::vector<std::vector<int>>>& binLines,
                       const std::vector<unsigned>& bins) const;

    /// Fills the grid from the rules (FastLookup on every cell's bin values).
    void Compact();
    /// Writes the grid: one byte (value + 48) per cell, then a line feed.
    void WriteCompacted(std::ostream& out) const;
    /// Reads the grid that follows the rules.
    void ReadCompacted(std::istream& in);

    static bool AllEqual(const std::vector<int>& v);

private:
    void clamp(std::vector<float>& values) const;
    int scanRules(const std::vector<float>& values, size_t start, uint64_t& outer, uint64_t& inner) const;
    uint64_t gridSize() const;
};
