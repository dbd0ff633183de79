/*
 * Runs fastqEntry on each input; a FuzzExit without an assertion text simply ends that input.
 */
#include "../entries/FastqEntry.h"
#include "FuzzRunner.h"

VEL_FUZZ_TARGET(fuzz::fastqEntry)
