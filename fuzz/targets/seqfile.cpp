/*
 * Runs seqFileEntry under the same list of excused assertions as the seqCacheEntry target.
 */
#include "../entries/StateEntries.h"
#include "FuzzRunner.h"

VEL_FUZZ_TARGET(fuzz::seqFileEntry, VEL_STORE_STATE_ASSERTIONS)
