/*
 * Maps a vector of predictor values to a quality, either by scanning an ordered rule list or by
 * indexing a precomputed grid. Init prepares bins, per-predictor limits and rule indexes from
 * m_table; the grid is then filled by Compact or loaded by ReadCompacted. SlowLookup scans from
 * the first rule, FastLookup skips rules that cannot match, and CompactLookup reads one grid cell.
 * The lookups first clamp the caller's values in place and share a per-thread bin buffer. A file
 * that opens but cannot be read properly ends the process.
 */
#include "PhredTableReader.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <limits>

#include "Functions.h"

// Totals shared by all tables: outer counts rules tried, inner counts single comparisons.
// SlowLookup feeds this pair, FastLookup the F pair.
uint64_t PhredTableReader::outerLookupCounter = 0;
uint64_t PhredTableReader::innerLookupCounter = 0;
uint64_t PhredTableReader::outerFLookupCounter = 0;
uint64_t PhredTableReader::innerFLookupCounter = 0;

namespace {
[[noreturn]] void corruptTable() {
    std::cerr << "Error:  could not read compacted table." << std::endl;
    safeExitQV(-1);
}

// The quality value of a rule, truncated toward zero; out-of-range values saturate.
int ruleQuality(float q) {
    // Only NaN differs from itself. These tests come before the cast because converting a NaN or
    // out-of-range float to int is undefined.
    if (!(q == q)) return 0;
    if (q >= 2147483647.0f) return std::numeric_limits<int>::max();
    if (q <= -2147483648.0f) return std::numeric_limits<int>::min();
    return int(q);
}

// Bins of the lookup in progress; lookups run on one thread at a time per table.
thread_local std::vector<unsigned> tlBins;
}  // namespace

// The order matters: the grid follows the rules in the file, and its length is known only once
// Init has set the dimensions. An unopened file throws the int -1, which a caller can handle.
PhredTableReader::PhredTableReader(const std::string& path, bool verbose, PredictorParameterHandler* handler) {
    std::ifstream in(path.c_str(), std::ios::in | std::ios::binary);
    if (!in.is_open()) throw -1;
    ReadPhredTable(in, handler);
    // Rules that could not be read leave no usable table: report it here rather than derive bins
    // from a partial rule list.
    if (!in || m_table.empty()) corruptTable();
    Init(verbose);
    ReadCompacted(in);
    in.close();
}

// Builds the lookup indexes from another table's rules but no grid, so Compact has to run before
// CompactLookup can be used.
PhredTableReader::PhredTableReader(const PhredTableBase& base) {
    m_table = base.m_table;
    dimensions = base.dimensions;
    binMaps = base.binMaps;
    Init(false);
}

PhredTableReader::~PhredTableReader() {}

void PhredTableReader::Init(bool verbose) {
    InitBinMapper();
    QV_ASSERT(!m_table.empty());
    const int n = npredictors();
    const size_t N = size_t(std::max(n, 0));
    maxValues.assign(N, 0.0f);
    firstLine.assign(N, std::vector<int>());
    binLines.assign(N, std::vector<std::vector<int>>());
    dimensions.assign(N, 0);
    for (size_t p = 0; p < N; ++p) {
        const std::vector<float>& U = binMaps[p].values;
        dimensions[p] = uint32_t(U.size());
        maxValues[p] = U.back();
        firstLine[p].assign(U.size(), -1);
        binLines[p].assign(U.size(), std::vector<int>());
        for (size_t b = 0; b < U.size(); ++b) {
            for (size_t r = 0; r < m_table.size(); ++r) {
                // A rule admits a bin when its bound is at least the bin's bound. If three rules
                // have bounds 3, 5, 3, the bins are 3 and 5: bin 0 lists rules 0, 1, 2 and bin 1
                // lists only rule 1, so firstLine becomes {0, 1}. Each bin's bound comes from some
                // rule, so no -1 is left behind.
                if (!(U[b] > m_table[r][p])) {
                    if (firstLine[p][b] == -1) firstLine[p][b] = int(r);
                    binLines[p][b].push_back(int(r));
                }
            }
        }
    }
    if (!verbose) return;
    for (size_t p = 0; p < N; ++p) {
        for (int r : firstLine[p]) std::cout << float(r) << "\t";
        std::cout << "\n";
        // Bin 0 holds the lowest bound, which every rule admits, so its list is the longest and
        // sets the number of printed rows.
        const size_t longest = binLines[p].empty() ? 0 : binLines[p][0].size();
        for (size_t k = 0; k < longest; ++k) {
            for (const std::vector<int>& lines : binLines[p]) {
                if (k < lines.size()) std::cout << lines[k];
                std::cout << "\t";
            }
            std::cout << "\n";
        }
    }
}

// A value above a predictor's largest bound would fail every rule, so it is lowered to that bound
// and counted. The caller's vector is changed.
void PhredTableReader::clamp(std::vector<float>& values) const {
    const size_t n = std::min(values.size(), maxValues.size());
    for (size_t i = 0; i < n; ++i) {
        if (values[i] > maxValues[i]) {
            values[i] = maxValues[i];
            ++clampCount;
        }
    }
}

// The first rule whose bounds are all at or above the values wins, so the order of rules in the
// table is their priority. The last number of the rule is its quality; when no rule matches, the
// result is 0.
int PhredTableReader::scanRules(const std::vector<float>& values, size_t start, uint64_t& outer,
                                uint64_t& inner) const {
    const size_t n = values.size();
    for (size_t r = start; r < m_table.size(); ++r) {
        ++outer;
        const std::vector<float>& rule = m_table[r];
        bool fails = false;
        for (size_t i = 0; i < n; ++i) {
            ++inner;
            if (values[i] > rule[i]) {
                fails = true;
                break;
            }
        }
        if (!fails) return ruleQuality(rule.back());
    }
    return 0;
}

int PhredTableReader::CompactLookup(std::vector<float>& values) const {
    clamp(values);
    std::vector<unsigned>& bins = tlBins;
    // The buffer is shared by all tables used on this thread and ToBins never shrinks it, so
    // entries left by a table with more predictors have to be cut off here.
    bins.resize(size_t(std::max(npredictors(), 0)));
    ToBins(values, bins);
    const uint64_t cell = FindTuple(bins);
    QV_ASSERT(cell < compacted.size());  // a grid built by Compact or read from the file
    return compacted[cell];
}

int PhredTableReader::FastLookup(std::vector<float>& values) const {
    QV_ASSERT(values.size() == (m_table[0].size() - 2));
    clamp(values);
    std::vector<unsigned>& bins = tlBins;
    bins.resize(values.size());
    ToBins(values, bins);
    // No rule before the latest first line can match: for that predictor every earlier rule's
    // bound is below the value.
    int start = 0;
    for (size_t p = 0; p < values.size(); ++p) start = std::max(start, firstLine[p][bins[p]]);
    return scanRules(values, size_t(start), outerFLookupCounter, innerFLookupCounter);
}

int PhredTableReader::SlowLookup(std::vector<float>& values) const {
    QV_ASSERT(values.size() == (m_table[0].size() - 2));
    clamp(values);
    return scanRules(values, 0, outerLookupCounter, innerLookupCounter);
}

int PhredTableReader::VeryFastLookup(std::vector<float>& values) const {
    const int NPREDICTORS = npredictors();
    QV_ASSERT((int)values.size() == NPREDICTORS);
    clamp(values);
    std::vector<unsigned>& bins = tlBins;
    bins.resize(values.size());
    ToBins(values, bins);
    std::vector<int> lines(values.size(), 0);
    while (!AllEqual(lines)) FindNextLines(lines, binLines, bins);
    const int r = lines.empty() ? 0 : lines[0];
    if (r < 0 || size_t(r) >= m_table.size()) return 0;
    return ruleQuality(m_table[size_t(r)].back());
}

void PhredTableReader::FindNextLines(std::vector<int>& /*lines*/,
                                     const std::vector<std::vector<std::vector<int>>>& /*binLines*/,
                                     const std::vector<unsigned>& /*bins*/) const {}

bool PhredTableReader::AllEqual(const std::vector<int>& v) {
    for (size_t i = 1; i < v.size(); ++i)
        if (v[i] != v[0]) return false;
    return true;
}

// Number of cells, the product of the bin counts: 3, 4 and 5 bins give 60. A product too large for
// 64 bits returns the maximum value, which Compact and ReadCompacted refuse.
uint64_t PhredTableReader::gridSize() const {
    uint64_t total = 1;
    for (uint32_t d : dimensions) {
        if (d != 0 && total > std::numeric_limits<uint64_t>::max() / d) return std::numeric_limits<uint64_t>::max();
        total *= d;
    }
    return total;
}

void PhredTableReader::Compact() {
    QV_ASSERT(isInited());
    const uint64_t total = gridSize();
    QV_ASSERT(total != std::numeric_limits<uint64_t>::max());
    compacted.assign(total, 0);
    const size_t N = dimensions.size();
    std::vector<uint64_t> stride(N, 1);
    // The first predictor varies fastest. With 3 and 4 bins the strides are 1 and 3, so cell 7
    // splits into bin 2 of the second predictor and bin 1 of the first. The cell number FindTuple
    // returns has to follow the same layout.
    for (size_t i = 1; i < N; ++i) stride[i] = stride[i - 1] * dimensions[i - 1];
    std::vector<float> values(N);
    for (uint64_t j = 0; j < total; ++j) {
        uint64_t rest = j;
        for (size_t i = N; i-- > 0;) {
            const uint64_t b = rest / stride[i];
            rest -= b * stride[i];
            // The bin's upper bound can stand for the whole bin, because no rule has a bound
            // between two neighbouring bin bounds. One lookup per cell is therefore enough.
            values[i] = binMaps[i].values[size_t(b)];
        }
        compacted[j] = uint8_t(FastLookup(values));
    }
}

// Writes one byte per cell, shifted by 48 so that quality 0 becomes the character '0' and 40
// becomes 'X'. ReadCompacted subtracts the same 48, so both have to change together.
void PhredTableReader::WriteCompacted(std::ostream& out) const {
    std::string block(compacted.size(), '\0');
    for (size_t j = 0; j < compacted.size(); ++j) block[j] = char(uint8_t(compacted[j] + 48));
    out.write(block.data(), std::streamsize(block.size()));
    out << "\n";
}

void PhredTableReader::ReadCompacted(std::istream& in) {
    QV_ASSERT(isInited());
    // The grid size is not stored: it follows from the rules. Check it against the bytes that are
    // there, reading in pieces so that a grid the file cannot hold costs no memory.
    const uint64_t len = gridSize();
    if (len == std::numeric_limits<uint64_t>::max()) corruptTable();
    compacted.clear();
    constexpr uint64_t kPiece = uint64_t(1) << 20;
    while (in && compacted.size() < len) {
        const size_t old = compacted.size();
        // A grid of 2500000 cells is read as two pieces of 1048576 bytes and a last one of 402848.
        const size_t piece = size_t(std::min<uint64_t>(kPiece, len - old));
        compacted.resize(old + piece);
        in.read(reinterpret_cast<char*>(compacted.data() + old), std::streamsize(piece));
    }
    // A short read sets the stream's fail state, so a truncated grid ends here. Reading exactly
    // the last byte of the file does not.
    if (in.bad() || in.eof() || in.fail() || compacted.size() != len) corruptTable();
    for (uint8_t& b : compacted) b = uint8_t(b - 48);
}
