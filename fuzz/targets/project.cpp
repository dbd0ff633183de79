/*
 * Runs projectEntry on each input; kProjectRootAssertion is the one assertion text that does not
 * abort.
 */
#include "../entries/ProjectEntry.h"
#include "FuzzRunner.h"

VEL_FUZZ_TARGET(fuzz::projectEntry, fuzz::kProjectRootAssertion)
