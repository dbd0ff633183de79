// GeneTable operations that read the read store; they join GeneTable.cpp in the core library
// once the read store is part of it.
#include "GeneTable.h"

#include "SeqCache.h"

void GeneTable::renameGenes(SeqCache* seqCache) {
    for (const Gene& g : genes) {
        auto it = seqCache->renameMap.find(g.name);
        if (it == seqCache->renameMap.end()) continue;
        // The id stays, so the order of the set is unchanged.
        Gene& gene = mutableGene(g);
        gene.name = it->second.newName;
        gene.description = it->second.description;
    }
}
