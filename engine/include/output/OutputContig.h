#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "output/ReadHashIndex.h"
#include "util/IntNull.h"

class OutputRead;

/// One contig of the output phase: the contig being written, and one record per ACE contig.
class OutputContig {
public:
    /// Read id -> (count, record); several entries may share a key. Its order is the AF order.
    typedef ReadHashIndex ReadIndex;

    int id = INTNULL;
    int number = INTNULL;
    int numBases = 0;           ///< unpadded consensus bases
    int numReads = 0;           ///< reads added to an ACE contig
    int count2 = 0;
    std::string name;           ///< mapping: the reference's accession
    bool open = false;
    std::string consensus;      ///< padded consensus text
    std::string quals;          ///< one quality byte per unpadded base
    int start = INTNULL;        ///< 1-based padded start in the ACE contig (mapping)
    int end = INTNULL;
    ReadIndex reads;
    std::vector<std::pair<int, int>> baseSegs;  ///< (read id, read position)
    FILE* fnaFile = nullptr;    ///< contig sequence file handles (current-contig record only)
    FILE* qualFile = nullptr;
    FILE* largeFnaFile = nullptr;
    FILE* largeQualFile = nullptr;
    FILE* guiFile = nullptr;    ///< GUI contig index handle
    // Mapping: the reference placement of the contig.
    std::string refAccno;
    int refStart = INTNULL, refEnd = INTNULL;

    OutputContig();
    OutputContig(const OutputContig&) = delete;
    OutputContig& operator=(const OutputContig&) = delete;

    /// Moves every read of the index into pool, in index order, and empties the index.
    void clearRdInfo(std::vector<OutputRead*>& pool);
    int sizeBaseSegSeqIds() const { return int(baseSegs.size()); }
    int getNumContigBases() const { return int(consensus.size()); }
};
