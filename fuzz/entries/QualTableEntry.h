#pragma once
// Fuzz entry of the quality lookup table: the table file is loaded as the engine loads it, then
// looked up with every predictor at each of its bins and beyond its ends; a table with a small
// grid is also compacted again from its rules and written out.
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <vector>

#include "FuzzScratch.h"
#include "PhredTableReader.h"

namespace fuzz {

inline void lookAllWays(const PhredTableReader& t, const std::vector<float>& values) {
    std::vector<float> v = values;
    t.CompactLookup(v);
    v = values;
    t.FastLookup(v);
    v = values;
    t.SlowLookup(v);
    v = values;
    t.VeryFastLookup(v);
}

inline void qualTableEntry(const uint8_t* data, size_t size) {
    ScratchFile file(".tbl", data, size);
    PhredTableBase::NullPredictorHandler handler;
    PhredTableReader table(file.path(), false, &handler);
    const int n = table.npredictors();
    if (n < 1 || !table.isInited()) return;

    // Each predictor through its bins (the others at their first), then all below, above and NaN.
    std::vector<float> values(size_t(n), 0.0f);
    for (int p = 0; p < n; ++p) values[size_t(p)] = table.binMaps[size_t(p)].values.front();
    for (int p = 0; p < n; ++p) {
        std::vector<float> v = values;
        for (float x : table.binMaps[size_t(p)].values) {
            v[size_t(p)] = x;
            lookAllWays(table, v);
        }
    }
    for (float x : {-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN()})
        lookAllWays(table, std::vector<float>(size_t(n), x));

    uint64_t cells = 1;
    for (uint32_t d : table.dimensions) {
        cells *= d;
        if (cells > 4096) return;
    }
    PhredTableReader again(static_cast<const PhredTableBase&>(table));
    again.Compact();
    std::ostringstream out;
    again.WriteCompacted(out);
    lookAllWays(again, values);
}

}  // namespace fuzz
