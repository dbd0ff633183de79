#include "../entries/QualTableEntry.h"
#include "FuzzRunner.h"

// The quality-value library ends the process through its own exit routine; the fuzz build links
// this one in its place (--wrap), so that its error ends the input like the core's.
extern "C" [[noreturn]] void __wrap__Z10safeExitQVi(int status) { throw FuzzExit{status, nullptr}; }

VEL_FUZZ_TARGET(fuzz::qualTableEntry)
