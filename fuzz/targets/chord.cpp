/*
 * Runs chordMappingEntry on each input, excusing only assertions whose text equals a
 * VEL_CHORD_STATE_ASSERTIONS entry.
 */
#include "../entries/StateEntries.h"
#include "FuzzRunner.h"

VEL_FUZZ_TARGET(fuzz::chordMappingEntry, VEL_CHORD_STATE_ASSERTIONS)
