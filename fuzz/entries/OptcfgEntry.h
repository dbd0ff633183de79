#pragma once
// Fuzz entry of the engine's option file (the file named by -optcfg).
#include <cstdint>

#include "FuzzScratch.h"
#include "options/OptionParser.h"

namespace fuzz {

inline void optcfgEntry(const uint8_t* data, size_t size) {
    ScratchFile file(".cfg", data, size);
    static const char* const argv[] = {"velmor"};
    OptionParser parser(1, argv);
    parser.parseOptionsConfigFile(file.path());
    // What the engine does with the stored entries next.
    parser.validateOptions();
    parser.checkMutuallyExlusiveOptions();
}

}  // namespace fuzz
