#pragma once
// Counts every operator new of the benchmark program, so a benchmark can show that its warmed-up
// loop allocates nothing. Include in exactly one source file of a program.
#include <atomic>
#include <cstdlib>
#include <new>

inline std::atomic<long> allocCount{0};

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
__attribute__((noinline)) void* operator new(size_t n) {
    allocCount.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, size_t) noexcept { std::free(p); }
