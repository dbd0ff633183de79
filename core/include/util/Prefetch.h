#pragma once

/// Asks the memory for the cache line holding p, to be read soon. A helper or lambda whose only
/// effect is __builtin_prefetch can be taken by the compiler for one without effects and its
/// calls left out; these are kept wherever they are called. Any address is allowed.
inline void prefetchLine(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 (%0)" : : "r"(p));
#else
    __builtin_prefetch(p);
    asm volatile("" : : "r"(p) : "memory");
#endif
}

/// As prefetchLine, for a line about to be written.
inline void prefetchLineForWrite(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetchw (%0)" : : "r"(p));
#else
    __builtin_prefetch(p, 1);
    asm volatile("" : : "r"(p) : "memory");
#endif
}

/// prefetchLine for every line of [from, to), stepping from `from`.
inline void prefetchLines(const void* from, const void* to) {
    for (const char* p = static_cast<const char*>(from); p < static_cast<const char*>(to); p += 64) prefetchLine(p);
}

/// prefetchLineForWrite for every line of [from, to), stepping from `from`.
inline void prefetchLinesForWrite(const void* from, const void* to) {
    for (const char* p = static_cast<const char*>(from); p < static_cast<const char*>(to); p += 64)
        prefetchLineForWrite(p);
}
