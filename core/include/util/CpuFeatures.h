#pragma once

/// Whether the processor runs AVX2 code (checked once). False off x86.
inline bool cpuHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
#else
    return false;
#endif
}
