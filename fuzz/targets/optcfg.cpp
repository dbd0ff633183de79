/*
 * Runs optcfgEntry on each input; reported errors return 0, failed assertions abort.
 */
#include "../entries/OptcfgEntry.h"
#include "FuzzRunner.h"

VEL_FUZZ_TARGET(fuzz::optcfgEntry)
