#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

/// One rearrangement event: up to three sides (side 3 is the destination of an interspersed
/// duplication or translocation), its length, type and member clusters. Copies are deep.
class SVcategoryItem {
public:
    int refId1 = 0;
    int refPos1 = 0;
    std::string regionName1;
    std::string context1;
    bool precise1 = false;             ///< taken from a split-read pair cluster; never overwritten
    int supportingShotgunReads1 = 0;   ///< filled by the report
    int nonSupportingShotgunReads1 = 0;
    int refId2 = 0;
    int refPos2 = 0;
    std::string regionName2;
    std::string context2;
    bool precise2 = false;
    int supportingShotgunReads2 = 0;
    int nonSupportingShotgunReads2 = 0;
    int refId3 = 0;
    int refPos3 = 0;
    std::string regionName3;
    std::string context3;
    bool precise3 = false;
    int supportingShotgunReads3 = 0;
    int nonSupportingShotgunReads3 = 0;
    int eventLength = 0;               ///< 0 when never computed
    int type = -1;                     ///< event type code, 0..12
    bool highConfidence = false;       ///< some member cluster is high-confidence
    std::vector<std::pair<int, bool>> members;  ///< (display id, high-confidence) per member
    /// Display id -> (event side 1..3 -> cluster side: false side 1, true side 2).
    std::map<int, std::map<int, bool>> support;
};
