/*
 * Runs seqMapInfoEntry on each input and treats every reported assertion failure as a finding.
 */
#include "../entries/SeqMapInfoEntry.h"
#include "FuzzRunner.h"

VEL_FUZZ_TARGET(fuzz::seqMapInfoEntry)
