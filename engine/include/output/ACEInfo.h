#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "output/OutputContig.h"

/// The output phase's ACE bookkeeping (`ACEStats`). The contig records are deleted by the
/// output phase, not here.
class ACEInfo {
public:
    int numContigs = 0;     ///< contigs written by the mapping contig writer (`aceCount0`)
    int contigIdx = 0;      ///< 1-based number of the current ACE contig (`contigCounter`)
    int numReads = 0;       ///< read records written, contig pseudo-reads included
    int numExtraReads = 0;  ///< with numReads: the header's read count
    bool contigOpen = false;
    bool inRegion = false;
    int curScaffold = -1;
    std::string contigName;
    OutputContig* workContig = nullptr;  ///< the pending contig record; owned by the phase
    std::vector<OutputContig*> contigs;  ///< `oCtg`: one per ACE contig started, by contigIdx - 1
    OutputContig::ReadIndex reads;       ///< mapping: the open ACE contig's records (193 buckets)
    int64_t headerPos = 0;  ///< offset of the "AS" counts
    FILE* aceFile = nullptr;
    FILE* phdBallFile = nullptr;
    std::string dirPath;
    std::string chromatDir;

    ACEInfo();
    ACEInfo(const ACEInfo&) = delete;
    ACEInfo& operator=(const ACEInfo&) = delete;
};
