/*
 * Runs seqCacheEntry on each input; a failed assertion outside VEL_STORE_STATE_ASSERTIONS aborts
 * the run.
 */
#include "../entries/StateEntries.h"
#include "FuzzRunner.h"

VEL_FUZZ_TARGET(fuzz::seqCacheEntry, VEL_STORE_STATE_ASSERTIONS)
