#pragma once
#include <cstdint>
#include <string>

#include "util/IntNull.h"

/// One read of an ACE contig as the ACE, PHD and BAM writers see it. Records are pooled by the
/// output phase and reused: clear keeps every buffer's room.
class OutputRead {
public:
    int seqId = INTNULL;       ///< read id; INTNULL for a pseudo-read (a reference or contig)
    int refIndex = INTNULL;    ///< pseudo-read: index of its ACE contig record; else INTNULL
    std::string name;          ///< ACE name of the AF, RD and BS lines
    std::string leftSeq;       ///< unaligned bases shown before the aligned part, contig orientation
    std::string rightSeq;      ///< unaligned bases shown after the aligned part
    std::string alignedSeq;    ///< the aligned part: bases and '*' for pads
    std::string refText;       ///< the reference (or consensus) row over the same columns
    int alignStart = INTNULL;  ///< read position of the first aligned base (BAM query start)
    int alignEnd = INTNULL;    ///< read position of the last aligned base
    int phdStart = 0, phdEnd = 0;  ///< 1-based raw bases shown and written to the PHD entry
    int clipStart = INTNULL, clipEnd = INTNULL;  ///< clip range in raw coordinates, 1-based
    int rawLength = INTNULL;   ///< raw bases of the read
    int complemented = INTNULL;  ///< 1: reverse-complemented in the contig ('C', BAM reverse)
    int paddedStart = INTNULL; ///< assembly: AF position of the whole read, may be below 1
    int mapStart = INTNULL;    ///< mapping: AF position of the whole read; contig pseudo-read: its first column
    int mapEnd = INTNULL;      ///< mapping: padded end of the aligned part
    int sectionSeq = 0;        ///< pipeline number of the section that made the record
    std::string chromatFile;   ///< DS chromatogram name (consed tree)
    std::string templateName;  ///< DS " TEMPLATE: %s", PHD "name: %s"
    char direction = '\0';     ///< 'F', 'R'; 'X' when not given
    std::string libraryName;   ///< PHD "lib: %s"
    std::string traceTime, chemistry, dye;  ///< PHD values TIME, CHEM and DYE

    OutputRead();

    /// Prepares a recycled record: ids INTNULL, every other number 0, texts empty, direction 'X'.
    void clear();
    /// Characters of alignedSeq that are not pads.
    uint32_t getNumBases() const;
};
