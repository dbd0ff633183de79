/*
 * Cuts reads out of a reference and adds errors while recording where each base came from. One
 * seeded generator makes every draw, so equal arguments give equal reads.
 */
#include "ErrorReadSim.h"

#include <algorithm>
#include <random>

#include "FlowSim.h"

std::vector<ErrorRead> simulateErrorReads(const std::string& ref, uint64_t seed, int n, int minLen, int maxLen) {
    std::mt19937_64 rng(seed);
    std::vector<ErrorRead> out;
    for (int k = 0; k < n; k++) {
        ErrorRead r;
        r.span = minLen + int(rng() % uint64_t(maxLen - minLen + 1));
        // The reference must be longer than the span, or the modulus would be zero.
        r.start = int(rng() % uint64_t(ref.size() - size_t(r.span)));
        r.reverse = rng() % 2 == 1;
        std::string fwd;
        std::vector<int> org;
        for (int g = r.start; g < r.start + r.span; g++) {
            // One roll settles the base's fate: 0 to 4 deletes, 5 to 9 inserts before it, 10 to 19
            // substitutes. The first and last bases are never deleted or substituted.
            const int roll = int(rng() % 1000);
            const bool inner = g > r.start && g + 1 < r.start + r.span;
            if (roll < 5 && inner) continue;  // deletion
            if (roll >= 5 && roll < 10 && g > r.start) {  // insertion
                fwd += "ACGT"[rng() % 4];
                org.push_back(-1);
            }
            char c = ref[size_t(g)];
            if (roll >= 10 && roll < 20 && inner) {
                // Steps 1 to 3 places on, so the base always changes: C with a draw of 2 becomes
                // A.
                c = "ACGT"[(std::string("ACGT").find(c) + 1 + rng() % 3) % 4];
                org.push_back(-1);
            } else {
                org.push_back(g);
            }
            fwd += c;
        }
        if (r.reverse) {
            r.bases = FlowSim::reverseComplement(fwd);
            std::reverse(org.begin(), org.end());
        } else {
            r.bases = fwd;
        }
        r.origin = org;
        out.push_back(r);
    }
    std::stable_sort(out.begin(), out.end(), [](const ErrorRead& a, const ErrorRead& b) { return a.start < b.start; });
    return out;
}

// Negative when the reads lie apart: 100 to 150 against 160 to 210 gives -10.
int trueOverlap(const ErrorRead& a, const ErrorRead& b) {
    return std::min(a.start + a.span, b.start + b.span) - std::max(a.start, b.start);
}
