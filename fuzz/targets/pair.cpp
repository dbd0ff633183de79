/*
 * Runs pairEntry with no designed texts, so assertions excused in other state targets are findings
 * here.
 */
#include "../entries/StateEntries.h"
#include "FuzzRunner.h"

VEL_FUZZ_TARGET(fuzz::pairEntry)
