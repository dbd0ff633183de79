#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "util/IntNull.h"
#include "readstore/PairedEndLogLibrary.h"

/// Which reads of a project are mates and to which paired-end library each pair belongs:
/// the libraries with their pair-distance statistics, the pair templates (named fragments whose
/// reads are filed as forward or reverse) and the mate table of accession-named pairs.
/// Owned by the read store; changed on the engine's main thread only.
class PairedEndInfo {
public:
    enum LibraryType { DEFAULT_LIBRARY = 0, SFF_LIBRARY = 1, ILL_PAIREND_LIBRARY = 2, ILL_MATEPAIR_LIBRARY = 3 };

    struct PairedEndLibrary {
        std::string name;
        LibraryType type = DEFAULT_LIBRARY;
        int32_t numPairs = 0;       ///< complete pairs filed in the library
        int32_t numPairsUsed = 0;   ///< pair distances recorded
        int32_t numShortDists = 0, numLongDists = 0;
        int32_t distHist[1000] = {};
        int32_t minDist = 0, maxDist = 0;  ///< expected pair-distance range, bases
        float avgDist = 0, stdDev = 0;
        bool userSet = false;       ///< the user fixed the distance
        float userAvgDist = 0, userStdDev = 0;
        int32_t userMinDist = 0, userMaxDist = 0;
        int32_t matePairLibId = INTNULL;
    };

    struct PairedEndTemplate {
        std::string name;
        int32_t libraryId = INTNULL;
        bool isPaired = false;            ///< both read lists non-empty
        std::vector<int32_t> forwardIds;  ///< side 0
        std::vector<int32_t> reverseIds;  ///< side 1
    };

    std::vector<PairedEndLibrary> libraries;          ///< a library id is its index
    std::vector<PairedEndTemplate> templates;         ///< a template id is its index
    std::vector<PairedEndLogLibrary> logLibraries;    ///< one per library, same index
    std::map<std::string, int> templateIndex;         ///< template name -> index
    std::map<int, std::pair<int, int>> seqInfo;       ///< read id -> (template index, side)
    std::deque<int32_t> otherIds;                     ///< mate of accession-paired reads, INTNULL for none

    PairedEndInfo() { templates.reserve(10000); }

    /// Library of the template the read is filed under; INTNULL when it has none.
    int getLibraryId(int seqId) const;
    /// The mate's read id, or INTNULL.
    int getPairOtherId(int seqId) const;
};
