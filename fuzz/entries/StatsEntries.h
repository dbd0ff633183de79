#pragma once
// Fuzz entries of the run statistics' state files: ".StatsMetadata", ".GeneDepthMetadata",
// ".RepeatRegionMetadata" and ".ChimericMetadata" of the mapping project of StateEntries.h, each
// read by its own reader and then used as the engine uses it.
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "StateEntries.h"
#include "reads/SeqFile.h"
#include "stats/PairwiseStats.h"

namespace fuzz {

/// What the later phases and the read-file removal do with the stored regions and segments:
/// depth queries, segment counts, the removal of the reads file's first read, writing back.
inline void useRegionsAndSegments(PairwiseStats& stats, const SeqCache& store) {
    for (int ref = -1; ref <= 1; ++ref)
        for (int pos = 0; pos < 3000; pos += 97) stats.getRepeatDepth(ref, pos, pos % 2 == 0);
    for (int id = 0; id < store.getNumSequences(); ++id) stats.getNumChimericSegments(id);
    stats.getNumChimeric();
    PairwiseStats::IdMap idMap;
    const int first = store.getNumRefSeq();
    for (int id = 0; id < store.getNumSequences(); ++id)
        idMap[id] = id < first ? std::make_pair(id, true) : std::make_pair(id - 1, id != first);
    stats.removeRepeatRegionsStats(idMap);
    stats.removeChimericSegmentsStats(idMap);
    stats.writeRepeatRegionMetadata();
    stats.writeChimericMetadata();
}

/// ".StatsMetadata": read as the start-up does, queried; read again as the read-file removal
/// does, the reads file's record dropped, and written back.
inline void statsEntry(const uint8_t* data, size_t size) {
    StateProject p("mapping", statsBasename, data, size);
    std::unique_ptr<SeqCache> store = p.openStore();
    {
        PairwiseStats stats(store.get());
        stats.read(p.ctx->statsPath, false);
        stats.getNumReads();
        stats.getNumBases();
        stats.getMapErrors();
        stats.getAccStats();
        stats.getNmerStats();
        stats.getAvgMapLength();
    }
    PairwiseStats stats(store.get());
    if (stats.read(p.ctx->statsPath, true)) stats.removeReadFileStats(store->sfmList.back()->path);
    stats.write(p.ctx->statsPath);
}

/// ".GeneDepthMetadata", kept only in transcript-mapping projects: the project is made one, and
/// a gene block is read into each read file's record, as the statistics reader does.
inline void geneDepthEntry(const uint8_t* data, size_t size) {
    StateProject p("mapping", geneDepthMetadataBasename, data, size);
    p.ctx->cDNAMode = true;
    p.ctx->referenceMode = Context::REFERENCE_CDNA;
    std::unique_ptr<SeqCache> store = p.openStore();
    PairwiseStats stats(store.get());
    std::ifstream in(p.ctx->geneDepthMetadataPath.c_str());
    for (size_t i = size_t(stats.numRefFiles); i < stats.rfsList.size() && in.good(); ++i)
        stats.readPerGeneStatsMetadata(in, stats.rfsList[i]);
    stats.writePerGeneStatsMetadata();
}

/// ".RepeatRegionMetadata".
inline void repeatRegionEntry(const uint8_t* data, size_t size) {
    StateProject p("mapping", repeatRegionMetadataBasename, data, size);
    std::unique_ptr<SeqCache> store = p.openStore();
    PairwiseStats stats(store.get());
    stats.readRepeatRegionMetadata();
    useRegionsAndSegments(stats, *store);
}

/// ".ChimericMetadata".
inline void chimericEntry(const uint8_t* data, size_t size) {
    StateProject p("mapping", chimericMetadataBasename, data, size);
    std::unique_ptr<SeqCache> store = p.openStore();
    PairwiseStats stats(store.get());
    stats.readChimericMetadata();
    useRegionsAndSegments(stats, *store);
}

/// The statistics reader's designed reports: internal errors by design.
#define VEL_STATS_STATE_ASSERTIONS                                                                   \
    "strcmp(__xpg_basename((char*)rfs.path.c_str()), __xpg_basename(str)) == 0",                     \
        "(int)rfsList.size() == metadataListSize", "(int)rfsList.size() == seqCache->getSeqFileCnt()", \
        "i < (int)rfsList.size() - 1"

}  // namespace fuzz
