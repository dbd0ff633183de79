#pragma once
#include <cstdint>
#include <string>

#include "util/IntNull.h"

/// Figures of one difference region, filled by the output phase for the variant reports.
struct VarStats {
    int32_t contigNum = INTNULL;    ///< INTNULL: none
    int32_t posOffset = INTNULL;    ///< INTNULL: positions are column numbers
    int32_t markStartCol = INTNULL; ///< INTNULL: no marker line
    int32_t markEndCol = INTNULL;
    int32_t varStartCol = 0;
    int32_t varEndCol = 0;
    int32_t anchorCol = 0;
    std::string accno;
    int32_t startPos = 0;
    int32_t endPos = 0;
    std::string refBases;
    std::string varBases;
    int32_t fwdWithVar = 0;
    int32_t revWithVar = 0;
    std::string refAA;
    std::string varAA;
    std::string codingFrame;
    std::string regionName;
    std::string knownSnpInfo;
    std::string nearSnpInfo;
    std::string targetInfo;
};
