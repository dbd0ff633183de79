/*
 * Passes each input to sffEntry; rejecting it through the failure channel is a normal end.
 */
#include "../entries/SffEntry.h"
#include "FuzzRunner.h"

VEL_FUZZ_TARGET(fuzz::sffEntry)
