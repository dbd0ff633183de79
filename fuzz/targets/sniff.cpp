/*
 * Runs sniffEntry on each input, with no assertion text excused from being a finding.
 */
#include "../entries/SniffEntry.h"
#include "FuzzRunner.h"

VEL_FUZZ_TARGET(fuzz::sniffEntry)
