#pragma once
// Resident-memory readings of this process, for the benchmarks' memory figures.
#include <cstdio>
#include <cstdlib>
#include <cstring>

/// Resets the peak resident size so that the next reading covers what follows.
inline void resetPeak() {
    FILE* f = fopen("/proc/self/clear_refs", "w");
    if (f != nullptr) {
        fputs("5", f);
        fclose(f);
    }
}

/// A field of /proc/self/status in MB ("VmHWM:" the peak, "VmRSS:" the current size).
inline double statusMB(const char* field) {
    FILE* f = fopen("/proc/self/status", "r");
    if (f == nullptr) return 0;
    char line[256];
    double kb = 0;
    while (fgets(line, sizeof line, f) != nullptr)
        if (strncmp(line, field, strlen(field)) == 0) kb = atof(line + strlen(field));
    fclose(f);
    return kb / 1024.0;
}
