/*
 * Runs fastaEntry with no designed assertions, so any reported assertion failure aborts as a
 * finding.
 */
#include "../entries/FastaEntry.h"
#include "FuzzRunner.h"

VEL_FUZZ_TARGET(fuzz::fastaEntry)
