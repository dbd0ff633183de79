/*
 * Hands each input to geneEntry; the empty designed list excuses no failed assertion.
 */
#include "../entries/AnnotEntries.h"
#include "FuzzRunner.h"

VEL_FUZZ_TARGET(fuzz::geneEntry)
