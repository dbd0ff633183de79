/*
 * Starts an ACEInfo with its reads member constructed from 100.
 */
#include "output/ACEInfo.h"

ACEInfo::ACEInfo() : reads(100) {}
