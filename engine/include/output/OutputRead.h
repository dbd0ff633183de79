#pragma once
#include <string>

#include "util/IntNull.h"

/// One read of the current contig as the ACE, PHD and BAM writers see it. Records are pooled by
/// the output phase and reused (clear keeps the strings' room).
class OutputRead {
public:
    int seqId = INTNULL;       ///< read id; INTNULL for a contig's pseudo-read
    int refIndex = INTNULL;    ///< pseudo-read: index of its contig in the ACE contig list
    std::string name;          ///< ACE name
    std::string bases;
    int alignStart = 0;        ///< first aligned read position (1-based, read's own orientation)
    int alignEnd = 0;          ///< last aligned read position
    bool complemented = false; ///< lies reverse-complemented in the contig
    int mapStart = 0;          ///< padded start in the contig
    int mapEnd = 0;            ///< padded end in the contig
    std::string alignedSeq;    ///< the read's row: bases and '*'
    std::string refText;       ///< the reference (or consensus) row over the same columns
    std::string traceTime, chemistry, dye;  ///< PHD values TIME, CHEM and DYE
    std::string leftSeq, rightSeq;  ///< unaligned bases shown before and after alignedSeq
    int phdStart = 0, phdEnd = 0;   ///< raw bases shown (1-based)
    int clipStart = 0, clipEnd = 0; ///< clip range, raw coordinates
    int rawLength = 0;
    int paddedStart = 0;            ///< assembly: AF position of the whole read
    int sectionSeq = 0;             ///< section that made or last extended the record
    std::string chromatFile, templateName, libraryName;
    char direction = '\0';          ///< 'F', 'R'; 'X' when not given

    void clear();
};
