/*
 * Runs repeatRegionEntry; designed assertions match by exact text, so rewording one in the reader
 * turns it into a finding.
 */
#include "../entries/StatsEntries.h"
#include "FuzzRunner.h"

VEL_FUZZ_TARGET(fuzz::repeatRegionEntry, VEL_STATS_STATE_ASSERTIONS)
