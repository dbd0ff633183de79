/*
 * Runs chordAssemblyEntry on each input, with the same excused assertions as the chordMappingEntry
 * target.
 */
#include "../entries/StateEntries.h"
#include "FuzzRunner.h"

VEL_FUZZ_TARGET(fuzz::chordAssemblyEntry, VEL_CHORD_STATE_ASSERTIONS)
