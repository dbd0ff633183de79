#pragma once
#include <cstdint>
#include <string>
#include <vector>

/// A read cut from a reference with a few substitutions and single-base indels, with the true
/// reference position of every base.
struct ErrorRead {
    std::string bases;        ///< read orientation
    int start = 0;            ///< 0-based reference start
    int span = 0;             ///< reference bases covered
    bool reverse = false;     ///< the read holds the reverse complement
    std::vector<int> origin;  ///< per read position (index p - 1): reference position; -1 for an error base
};

/// n reads of minLen..maxLen reference bases at random places and strands, sorted by start;
/// about 1% substitutions and 0.5% insertions and deletions of one base.
std::vector<ErrorRead> simulateErrorReads(const std::string& ref, uint64_t seed, int n, int minLen, int maxLen);

/// Reference bases the two reads share.
int trueOverlap(const ErrorRead& a, const ErrorRead& b);
