#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FlowSim.h"
#include "ProjectFixture.h"

class ChordMatrix;
class Context;
class Logger;
class SeqCache;

/// A project over a random genome with simulated flowgram reads in one SFF file (and, for a
/// mapping project, the genome as its reference), opened as an engine run would open it: the
/// read store imports the files into a fresh chord graph.
struct AlignProject {
    /// One opened run: the context, the read store and the chord graph (which owns the store).
    struct Run {
        std::unique_ptr<Logger> logger;  ///< the context's logger, without targets
        std::unique_ptr<Context> ctx;
        SeqCache* store = nullptr;
        ChordMatrix* matrix = nullptr;
        ~Run();
    };

    /// A read's place on the genome as the chords give it: reference positions (1-based,
    /// inclusive) covered by its chord nodes, and its strand.
    struct Placement {
        int refId = -1;
        int start = 0, end = 0;
        bool reverse = false;
        bool operator==(const Placement& o) const {
            return refId == o.refId && start == o.start && end == o.end && reverse == o.reverse;
        }
    };

    ProjectFixture fx;
    FlowSim sim;
    std::string genome;
    std::vector<SimRead> reads;
    std::string refPath, sffPath;
    bool fastq;  ///< the reads are in a FASTQ file (sffPath) rather than an SFF file
    bool pairedEnd = false;  ///< open() marks the read file paired-end, as the import marks one with linkers

    /// numReads reads with insert lengths from opt, over a genome of genomeLength bases.
    AlignProject(bool mapping, uint64_t seed, int genomeLength, int numReads, const FlowSimOptions& opt,
                 bool fastq = false);

    /// Replaces the genome (and the reference file) and the reads by the given inserts
    /// (name, bases); the reads keep no origin.
    void setGenomeAndReads(const std::string& bases, const std::vector<std::pair<std::string, std::string>>& inserts);

    /// Imports the project's files into a new store and graph; numCPU goes to the context.
    std::unique_ptr<Run> open(int numCPU, bool keepAll = false) const;

    /// The placement of a read on a reference (mapping), from the reference rows of its chords;
    /// false when the read has no chord node in a reference chord.
    static bool placement(const ChordMatrix* matrix, int seqId, Placement& out);

    /// Chord consensi against the genome: each consensus of at least minLength bases is placed
    /// by its best diagonal (either strand) and aligned there. Returns the fraction of genome
    /// positions covered by consensi matching at minIdentity or better; numWorse counts the
    /// consensi below it and worstIdentity is the lowest identity seen.
    static double consensusCoverage(const ChordMatrix* matrix, const std::string& genome, double minIdentity,
                                    int minLength, int& numWorse, double& worstIdentity);

    /// What chainCoverage finds for the chains of one-to-one linked chords (a chord end with one
    /// edge into a chord end with one edge joins the two).
    struct ChainFigures {
        double coverage = 0;         ///< genome fraction covered by windows placed at minIdentity or better
        double identity = 1;         ///< identity over all placed windows
        int misjoins = 0;            ///< chains whose uniquely placed windows lie apart on the genome
        std::vector<int> lengths;    ///< consensus length of every chain of at least minLength bases
        /// Genome intervals [start, end) of the placed windows of each chain, in chain order.
        std::vector<std::vector<std::pair<int, int>>> spans;
        std::vector<std::string> consensi;  ///< of the same chains
        std::vector<std::vector<int>> chords;  ///< chord ids of the same chains, in chain order
        std::vector<int> misjoined;            ///< indexes (into lengths) of the misjoined chains
    };

    /// The chains' consensi cut into windows of at most 2000 bases, each placed like a chord
    /// consensus in consensusCoverage; a window of a repeat covers every copy it matches. Each
    /// window placed once, whatever its identity, must lie on the last one's strand, as far past
    /// it as the chain's bases between them (windows not placed once), else the chain is misjoined.
    static ChainFigures chainCoverage(const ChordMatrix* matrix, const std::string& genome, double minIdentity,
                                      int minLength);

    /// The project's state as the last checkpoint left it: read store and chord graph.
    std::unique_ptr<Run> loadState() const;

    /// Read lengths from 30 to 450 bases around a mean.
    static FlowSimOptions readOptions(int meanLength);
};
