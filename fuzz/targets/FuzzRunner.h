#pragma once
// The libFuzzer side of an entry. In the fuzz build the failure channel's exit throws FuzzExit
// instead of ending the process: a reported error ends the input cleanly, while an internal
// error (a failed assertion) is a finding like a crash or a sanitizer report.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "util/Failure.h"

#ifndef VEL_FUZZ
#error "fuzz targets need the core built with VEL_FUZZ"
#endif

namespace fuzz {

/// Runs one input. designed: assertion texts whose internal-error stop is the designed report
/// of a bad input (the system's message for that error), so not a finding.
inline int runEntry(void (*entry)(const uint8_t*, size_t), const uint8_t* data, size_t size,
                    std::initializer_list<const char*> designed = {}) {
    try {
        entry(data, size);
    } catch (const FuzzExit& e) {
        if (e.assertion != nullptr) {
            for (const char* d : designed)
                if (strcmp(d, e.assertion) == 0) return 0;
            fprintf(stderr, "fuzz: an internal error was reported for this input\n");
            abort();
        }
    }
    return 0;
}

}  // namespace fuzz

/// The target's libFuzzer entry; further arguments: designed assertion texts (see runEntry).
#define VEL_FUZZ_TARGET(entry, ...)                                            \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { \
        return fuzz::runEntry(entry, data, size, {__VA_ARGS__});               \
    }
