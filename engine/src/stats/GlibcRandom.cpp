#include "stats/GlibcRandom.h"

void GlibcRandom::seed_(uint32_t seed) {
    if (seed == 0) seed = 1;
    int32_t word = int32_t(seed);
    r[0] = uint32_t(word);
    for (int i = 1; i < 31; ++i) {
        // 16807 * word mod (2^31 - 1) without overflow.
        const int32_t hi = word / 127773;
        const int32_t lo = word % 127773;
        word = 16807 * lo - 2836 * hi;
        if (word < 0) word += 2147483647;
        r[i] = uint32_t(word);
    }
    f = 3;
    b = 0;
    for (int i = 0; i < 310; ++i) next();
}

int32_t GlibcRandom::next() {
    r[f] += r[b];
    const int32_t result = int32_t(r[f] >> 1);
    if (++f == 31) f = 0;
    if (++b == 31) b = 0;
    return result;
}
