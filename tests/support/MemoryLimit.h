#pragma once
#include <cstdint>
#include <cstdio>

#include <sys/resource.h>
#include <unistd.h>

/// Runs f, then ends the process with status 0, under an address-space limit of what the
/// process uses now and 512 MB, so that memory sized from a count beyond what its file
/// justifies ends in bad_alloc. No limit where a sanitizer has reserved the address space
/// (over 64 GB used); its checker watches the buffers there instead. For death-test children.
template <typename F>
void runUnderMemoryLimit(F f) {
    long pages = 0;
    if (FILE* statm = fopen("/proc/self/statm", "r")) {
        if (fscanf(statm, "%ld", &pages) != 1) pages = 0;
        fclose(statm);
    }
    const uint64_t used = uint64_t(pages) * uint64_t(sysconf(_SC_PAGESIZE));
    if (pages > 0 && used < (uint64_t(64) << 30)) {
        struct rlimit rl;
        getrlimit(RLIMIT_AS, &rl);
        rl.rlim_cur = rlim_t(used + (uint64_t(512) << 20));
        if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(3);
    }
    f();
    _exit(0);
}
