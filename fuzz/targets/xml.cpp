/*
 * Runs xmlEntry: input starting with '<' is parsed as text and then as a file, other input only as
 * a file.
 */
#include "../entries/XmlEntry.h"
#include "FuzzRunner.h"

VEL_FUZZ_TARGET(fuzz::xmlEntry)
