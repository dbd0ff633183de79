#pragma once
#include <string>

#include "util/IntNull.h"

/// One read of the current contig as the ACE, PHD and BAM writers see it. Records are pooled by
/// the output phase and reused (clear keeps the strings' room).
class OutputRead {
public:
    int seqId = INTNULL;       ///< read id; INTNULL for a contig's pseudo-read
    int refIndex = 0;          ///< index of its contig in the ACE contig list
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
    // PHD entry of the read.
    int phdStart = 0, phdEnd = 0;  ///< first and last raw base shown (1-based)
    std::string chromatFile;       ///< chromatogram name of the DS line
    std::string templateName;
    char direction = 0;            ///< 'F', 'R'; 'X' when not given
    std::string libraryName;

    void clear();
};
