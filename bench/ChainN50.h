#pragma once
#include <algorithm>
#include <vector>

/// The N50 of the lengths against a total (the genome's length): the length at which the
/// longest pieces first cover half of it; 0 when they never do.
inline int n50(std::vector<int> lengths, long long total) {
    std::sort(lengths.rbegin(), lengths.rend());
    long long sum = 0;
    for (int l : lengths)
        if ((sum += l) * 2 >= total) return l;
    return 0;
}
