/*
 * Holds the fields of one read for output, puts them back to a blank state and counts the bases of
 * its aligned sequence.
 */
#include "output/OutputRead.h"

#include "util/Failure.h"

OutputRead::OutputRead() {
    name.reserve(128);
    refText.reserve(128);
}

// The two ids go to INTNULL rather than 0, which could be a real index; positions and lengths go
// to 0.
void OutputRead::clear() {
    seqId = INTNULL;
    refIndex = INTNULL;
    name.clear();
    leftSeq.clear();
    rightSeq.clear();
    alignedSeq.clear();
    refText.clear();
    alignStart = alignEnd = 0;
    phdStart = phdEnd = 0;
    clipStart = clipEnd = 0;
    rawLength = 0;
    complemented = 0;
    paddedStart = 0;
    mapStart = mapEnd = 0;
    sectionSeq = 0;
    chromatFile.clear();
    templateName.clear();
    direction = 'X';
    libraryName.clear();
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

// Pads are left out, so "AC*GT" gives 4. The count stays signed until the assertion has seen it.
uint32_t OutputRead::getNumBases() const {
    int64_t numBases = int64_t(alignedSeq.size());
    for (size_t i = alignedSeq.size(); i-- > 0;)
        if (alignedSeq[i] == '*') numBases--;
    SAFE_ASSERT_TEXT(numBases >= 0, "numBases>=0");
    return uint32_t(numBases);
}
