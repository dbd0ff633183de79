#include "output/OutputRead.h"

void OutputRead::clear() {
    seqId = INTNULL;
    refIndex = INTNULL;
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
    leftSeq.clear();
    rightSeq.clear();
    phdStart = phdEnd = clipStart = clipEnd = rawLength = paddedStart = sectionSeq = 0;
    chromatFile.clear();
    templateName.clear();
    libraryName.clear();
    direction = 'X';
}
