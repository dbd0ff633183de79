/*
 * Reads the rule list of a quality table and turns predictor values into bin numbers.
 * ReadPhredTable fills m_table, InitBinMapper derives one sorted list of distinct bounds per
 * predictor from it, and ToBins searches those lists, so the three have to run in that order.
 * Errors in the text are reported only through the stream's state.
 */
#include "PhredTableBase.h"

#include <algorithm>
#include <limits>

PhredTableBase::~PhredTableBase() {}

void PhredTableBase::ReadPhredTable(std::istream& in, PredictorParameterHandler* /*handler*/) {
    long long numRules = 0, numPredictors = 0;
    std::string word;
    in >> numRules >> word >> numPredictors >> word;
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    m_table.clear();
    if (!in || numRules < 1 || numPredictors < 1 || numPredictors > std::numeric_limits<int>::max() - 2) {
        in.setstate(std::ios::failbit);
        return;
    }
    // Rules grow as numbers are actually read, so a header that claims more than the file holds
    // costs no memory.
    const long long perRule = numPredictors + 2;
    for (long long r = 0; r < numRules; ++r) {
        std::vector<float> rule;
        for (long long k = 0; k < perRule; ++k) {
            float x;
            // Rules read so far stay in m_table, so a caller has to test the stream as well as the
            // table.
            if (!(in >> x)) return;
            rule.push_back(x);
        }
        m_table.push_back(std::move(rule));
    }
    // Leaves the stream at the first byte after the last rule's line, where the compacted grid is
    // read from.
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
}

void PhredTableBase::InitBinMapper() {
    QV_ASSERT(!m_table.empty());
    binMaps.clear();
    const int n = npredictors();
    std::vector<float> column;
    for (int p = 0; p < n; ++p) {
        column.clear();
        for (const std::vector<float>& rule : m_table) column.push_back(rule[size_t(p)]);
        std::sort(column.begin(), column.end());
        column.erase(std::unique(column.begin(), column.end()), column.end());
        FloatMap m;
        m.values = column;
        m.maxIndex = int32_t(column.size()) - 1;
        binMaps.push_back(std::move(m));
    }
}

// A value belongs to the bin of the smallest bound not below it. With bounds 1, 3, 5, the value 2
// has one bound below it and gets bin 1; 9 would get 3 and is held at the last bin, 2.
void PhredTableBase::ToBins(const std::vector<float>& values, std::vector<unsigned>& bins) const {
    QV_ASSERT((int)values.size() == npredictors());
    // The vector only grows here, so a caller that needs an exact size has to set it first.
    if (bins.size() < values.size()) bins.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        const FloatMap& m = binMaps[i];
        const float v = values[i];
        size_t b = 0;
        if (m.values.size() <= 32) {
            // Few bins (the usual case): counting the bounds below v finds the same bin without branches.
            for (float x : m.values) b += x < v;
        } else {
            b = size_t(std::lower_bound(m.values.begin(), m.values.end(), v) - m.values.begin());
        }
        bins[i] = unsigned(std::min<size_t>(b, size_t(m.maxIndex)));
    }
}
