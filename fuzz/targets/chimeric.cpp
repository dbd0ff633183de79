/*
 * Feeds each input to chimericEntry; a failed assertion listed in VEL_STATS_STATE_ASSERTIONS is no
 * finding.
 */
#include "../entries/StatsEntries.h"
#include "FuzzRunner.h"

VEL_FUZZ_TARGET(fuzz::chimericEntry, VEL_STATS_STATE_ASSERTIONS)
