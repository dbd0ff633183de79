#pragma once
// Random genomes and reads for the benchmarks.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace benchreads {

struct Rng {
    uint64_t s;
    uint64_t next() {
        s += 0x9E3779B97F4A7C15ull;
        uint64_t z = s;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform() { return double(next() >> 11) / double(1ull << 53); }
};

inline std::string randomGenome(uint64_t seed, size_t n) {
    Rng r{seed};
    std::string g(n, 'A');
    for (size_t i = 0; i < n; i += 32) {
        uint64_t v = r.next();
        for (size_t k = i; k < i + 32 && k < n; k++, v >>= 2) g[k] = "ACGT"[v & 3];
    }
    return g;
}

/// Reads of the given mean length and s.d. from both strands, with 1% homopolymer indels;
/// starts (when given) gets each read's 0-based start on the genome and lengths its span.
inline std::vector<std::string> sampleReads(const std::string& genome, size_t count, uint64_t seed, double mean = 223.0,
                                            double sd = 40.0, std::vector<size_t>* starts = nullptr,
                                            std::vector<size_t>* lengths = nullptr) {
    Rng r{seed};
    std::vector<std::string> reads;
    reads.reserve(count);
    for (size_t k = 0; k < count; k++) {
        const double z = (r.uniform() + r.uniform() + r.uniform() - 1.5) * 2.0;  // roughly normal, s.d. 1
        const size_t len = size_t(std::max(60.0, mean + sd * z));
        const size_t start = r.next() % (genome.size() - len);
        std::string read;
        for (size_t i = start; i < start + len; i++) {
            const uint64_t e = r.next() % 200;
            if (e == 0) continue;                   // deletion
            if (e == 1) read += genome[i];          // insertion of the same base
            read += genome[i];
        }
        if (r.next() & 1) {
            std::string rc(read.rbegin(), read.rend());
            for (char& c : rc) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
            read.swap(rc);
        }
        reads.push_back(read);
        if (starts != nullptr) starts->push_back(start);
        if (lengths != nullptr) lengths->push_back(len);
    }
    return reads;
}

}  // namespace benchreads
