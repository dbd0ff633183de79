#pragma once
// Fuzz entry of the seq-map-info reader: the input is loaded as the one seq-map-info file of an
// assembly project whose reads are named r1, r2, r3 (and the short read s1, never matched),
// then every read's entries are looked up.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FuzzScratch.h"
#include "overlap/OverlapClassifier.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "SeqCacheSetup.h"
#include "util/Logger.h"

namespace fuzz {

inline void seqMapInfoEntry(const uint8_t* data, size_t size) {
    static Logger progress(static_cast<FILE*>(nullptr));
    ScratchSubdir dir;
    std::unique_ptr<Context> ctx(new Context(dir.path(), "assembly", false));
    ctx->logger = &progress;
    ctx->numCPU = 1;
    std::unique_ptr<SeqCache> store(new SeqCache(ctx.get(), false));
    const std::string bases = "ACGTTGCAAGGCTTACCGATTAGCCATGACTGATCGGATCCTAGGCTAACGTTAGCATGCAAT";
    addTestReads(*store, dir.file("reads.fna"),
                 {{"r1", bases}, {"r2", bases.substr(4) + "ACGT"}, {"s1", "ACGTACGT"},
                  {"r3", bases.substr(10) + "TTGACCAGTA"}});
    const std::string path = dir.file("map.ovf");
    writeFile(path, data, size);
    ctx->ovcValues = {path};
    OverlapClassifier c(store.get(), false);
    std::vector<SeqMapInfo> out;
    for (int id = 0; id < store->getNumSequences(); ++id) c.getSeqMapInfo(uint32_t(id), out);
}

}  // namespace fuzz
