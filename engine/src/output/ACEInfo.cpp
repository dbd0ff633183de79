#include "output/ACEInfo.h"

ACEInfo::ACEInfo() { reads.rehash(100); }
