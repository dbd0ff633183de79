// With VEL_BENCH_PERF_CTL naming a perf control fifo (perf record --control fifo:NAME -D -1),
// a benchmark has perf record only its timed parts: perfControl("enable") before one,
// perfControl("disable") after.
#pragma once

#include <cstdio>
#include <cstdlib>

inline void perfControl(const char* cmd) {
    const char* path = getenv("VEL_BENCH_PERF_CTL");
    if (path == nullptr || *path == '\0') return;
    if (FILE* f = fopen(path, "w")) {
        fprintf(f, "%s\n", cmd);
        fclose(f);
    }
}
