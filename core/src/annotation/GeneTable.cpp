/*
 * Keeps a set of genes ordered by Gene::GeneCmp and counts their depth. Lookups build a key gene
 * that carries just the id, so the id decides the place in the set. Printing works on a sorted
 * copy and leaves the set as it is.
 */
#include "annotation/GeneTable.h"

#include <algorithm>
#include <vector>

#include "util/Failure.h"
#include "annotation/GeneSorter.h"
#include "readstore/SeqCache.h"

// Only non-key fields of a gene in the set are ever changed, so its order is unaffected.

Gene& GeneTable::addGene(const Gene& gene) {
    // insert leaves a gene already present untouched, so the caller gets the stored one and the
    // other fields of its argument are dropped.
    return mutableGene(*genes.insert(gene).first);
}

void GeneTable::incrDepth(const Gene& gene) {
    addGene(gene).depth += 1;
}

// Depths of genes in both tables are added; a gene new to this table comes over whole.
void GeneTable::appendTable(const GeneTable& other) {
    for (const Gene& g : other.genes) {
        auto it = genes.find(g);
        if (it == genes.end())
            genes.insert(g);
        else
            mutableGene(*it).depth += g.depth;
    }
}

Gene GeneTable::getGene(const std::string& id) const {
    Gene key;
    key.id = id;
    auto it = genes.find(key);
    SAFE_ASSERT(it != genes.end());
    if (it == genes.end()) return key;
    return *it;
}

std::string GeneTable::getGeneName(const std::string& id) const {
    return getGene(id).name;
}

std::string GeneTable::getGeneId(const std::string& id) const {
    return getGene(id).id;
}

namespace {

std::vector<Gene> sortedCopy(const std::set<Gene, Gene::GeneCmp>& genes, const GeneSorter* sorter) {
    std::vector<Gene> list(genes.begin(), genes.end());
    // Stable: genes the sorter ranks equal stay in id order.
    if (sorter) std::stable_sort(list.begin(), list.end(), *sorter);
    return list;
}

}  // namespace

void GeneTable::print(std::ostream& out1, std::ostream& out2, const GeneSorter* sorter,
                      double totalA, double totalB) const {
    for (const Gene& g : sortedCopy(genes, sorter)) {
        g.printDepth(out1, totalA, totalB);
        g.printDepth(out2, totalA, totalB);
    }
    out1 << '\n';
}

void GeneTable::print(std::ostream& out, const GeneSorter* sorter, int mode) const {
    for (Gene& g : sortedCopy(genes, sorter)) {
        // The mode is set on the copy, so printing does not alter the stored genes.
        g.printMode = (Gene::PrintMode)mode;
        out << g;
    }
    out << '\n';
}

// Looks up by current name, and a gene without an entry keeps its name.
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
