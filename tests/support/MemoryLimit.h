#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>
#include <unistd.h>

/// Runs f, then ends the process with status 0, allowed 512 MB of data memory more than it
/// holds now, so that memory sized from a count beyond what its file justifies fails at once
/// (bad_alloc, or the sanitizer's failed mapping) instead of growing. The data limit, unlike
/// the address-space one, also holds under a sanitizer that reserves terabytes of shadow.
/// For death-test children.
template <typename F>
void runUnderMemoryLimit(F f) {
    long dataKb = -1;
    if (FILE* status = fopen("/proc/self/status", "r")) {
        char line[256];
        while (fgets(line, sizeof line, status) != nullptr)
            if (strncmp(line, "VmData:", 7) == 0) dataKb = atol(line + 7);
        fclose(status);
    }
    if (dataKb < 0) _exit(3);
    struct rlimit rl;
    getrlimit(RLIMIT_DATA, &rl);
    rl.rlim_cur = rlim_t(uint64_t(dataKb) * 1024 + (uint64_t(512) << 20));
    if (setrlimit(RLIMIT_DATA, &rl) != 0) _exit(3);
    f();
    _exit(0);
}
