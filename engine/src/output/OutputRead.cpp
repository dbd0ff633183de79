#include "output/OutputRead.h"

void OutputRead::clear() {
    seqId = INTNULL;
    refIndex = 0;
    name.clear();
    bases.clear();
    alignStart = alignEnd = 0;
    complemented = false;
    mapStart = mapEnd = 0;
    alignedSeq.clear();
    refText.clear();
    traceTime.clear();
    chemistry.clear();
    dye.clear();
}
