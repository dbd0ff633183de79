#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "util/IntNull.h"
#include "readstore/PairedEndLogLibrary.h"

class SeqCache;
class stringbuffer;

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

        /// Distances worth trusting: preset by the project, or measured on more than
        /// min(1000, max(15, numPairs / 10)) pairs.
        bool isReliable() const {
            return userSet || numPairsUsed > std::min(1000, std::max(15, numPairs / 10));
        }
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

    /// Index of the library of that name, created when absent (an IllPairedEnd library also
    /// gets its "_matepair" companion). The type of an existing library is not changed.
    int addLibrary(const std::string& name, LibraryType type);
    /// First library whose name equals name; INTNULL when none.
    int getLibraryId(const std::string& name) const;
    /// Library of the template the read is filed under; INTNULL when it has none.
    int getLibraryId(int seqId) const;
    LibraryType getLibraryType(int libId) const;
    /// The "_matepair" companion of an IllPairedEnd library (any other type: internal error).
    int getMatepairLibraryId(int libId) const;

    /// Files a read under a template of a library (a Default library is made when absent);
    /// a read already filed is left as it is. Returns 1 for direction 'F' or 'f', else 2.
    /// A template name with white space ends the run: the state file could not hold it.
    int setSeqInfo(int seqId, const std::string& templateName, char direction, const std::string& libraryName);
    /// When the read's template is paired: out = the template name, true. Else false, out untouched.
    bool getPairTemplate(int seqId, stringbuffer& out) const;
    /// The mate's read id, or INTNULL.
    int getPairOtherId(int seqId) const;
    /// Links the FASTA/FASTQ reads marked paired whose accessions differ only in a final '1'
    /// and '2' (and the character before it), and counts each such pair in its library.
    void setOtherIds(SeqCache* seqCache);
    /// Rebuilds libraries (Default, in the order of libraryNames) and templates after read
    /// removal; idMap takes an old read id to (new id, kept).
    void removeSequences(const std::map<int, std::pair<int, bool>>& idMap,
                         const std::vector<std::string>& libraryNames);

    /// Writes ".PairMetadata" through a temporary file in the same directory.
    void writeMetadata(const std::string& path) const;
    /// Appends the libraries and templates of a state file; a missing file changes nothing.
    void readMetadata(const std::string& path);
    /// Debugging dump of libraries and templates to standard output.
    void print() const;

    // Linear pair-distance statistics.
    /// Records one pair distance of the library (500000 and more are ignored) and recomputes
    /// its estimates. The read id does not enter the statistics.
    void addPairDistance(int seqId, int libraryId, int distance);
    /// Zeroes the distance statistics of every library.
    void clearLibraryDistances();
    /// Every library's statistics and histogram; nothing for a null file.
    void printDist(FILE* file) const;

    /// The state-file word of a library type.
    static const char* libraryTypeWord(LibraryType type);

private:
    /// For each library, the indexes of its templates in template order.
    std::vector<std::vector<int>> templatesByLibrary() const;
};
