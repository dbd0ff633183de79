#pragma once

#include <ostream>
#include <set>
#include <string>

#include "annotation/Gene.h"

class GeneSorter;
class SeqCache;

/// Read counts per gene of one read file, keyed by the gene's id (at most one gene per id).
/// Changed and printed on the main thread only.
class GeneTable {
public:
    std::set<Gene, Gene::GeneCmp> genes;

    /// The table's gene with gene.id, inserting a copy first when absent.
    Gene& addGene(const Gene& gene);
    /// addGene, then one more read for it.
    void incrDepth(const Gene& gene);
    /// Inserts the genes of other that are missing and adds the depths of the others.
    void appendTable(const GeneTable& other);
    /// New names and descriptions from the read store's rename table; ids stay.
    void renameGenes(SeqCache* seqCache);

    /// Copy of the gene with that id; internal error when absent.
    Gene getGene(const std::string& id) const;
    std::string getGeneName(const std::string& id) const;
    std::string getGeneId(const std::string& id) const;

    /// Depth line of each gene (sorted by sorter when given) to out1 and then to out2,
    /// then one newline to out1.
    void print(std::ostream& out1, std::ostream& out2, const GeneSorter* sorter, double totalA,
               double totalB) const;
    /// Each gene in the form of printMode `mode`, then one newline.
    void print(std::ostream& out, const GeneSorter* sorter, int mode) const;

private:
    Gene& mutableGene(const Gene& inSet) { return const_cast<Gene&>(inSet); }
};
