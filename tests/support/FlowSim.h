#pragma once
#include "SffWriter.h"

#include <cstdint>
#include <string>
#include <vector>

/// Settings of the flowgram read simulator.
struct FlowSimOptions {
    int numFlows = 800;
    std::string flowOrder = "TACG";
    std::string key = "TCAG";
    /// Sequenced after the insert; its start marks the adapter clip.
    std::string adapter = "CTGAGACTGCCAAGGCACACAGGGGATAGG";
    int meanLength = 400, sdLength = 40, minLength = 60;  ///< insert length, bases
    double noiseBase = 0.07;     ///< signal s.d. of a one-base flow (in bases) ...
    double noisePerBase = 0.05;  ///< ... growing by this much per further base of the run
    double noiseGrowth = 1.5;    ///< s.d. factor reached at the last flow (1 + this), linear in the flow
    double emptyMean = 0.05, emptySd = 0.06;  ///< signal of a flow with no base
    int fragmentMean = 3000, fragmentSd = 300;  ///< paired reads: distance between the halves' outer ends
    std::string namePrefix = "FSIM";
};

/// Where one stretch of a read comes from.
struct SimOrigin {
    int ref = -1;       ///< reference index; -1 for none
    int start = 0;      ///< 0-based start on the reference's forward strand
    int length = 0;
    bool reverse = false;  ///< the read holds the reverse complement of ref[start, start + length)
};

/// One simulated read with its truth.
struct SimRead {
    SffEntry entry;          ///< name, called bases, qualities, flows, increments and clip points
    std::string insert;      ///< the true template between key (and MID) and adapter
    int insertFlowed = 0;    ///< insert bases reached by the flows
    std::vector<uint8_t> trueFlowLength;  ///< per flow: the true homopolymer length flowed
    SimOrigin origin;        ///< unpaired reads: origin of the whole insert
    bool paired = false;
    SimOrigin halves[2];     ///< paired reads: the stretch before and after the linker, in read order
    int linkerStart = -1;    ///< paired reads: 0-based start of the linker in the insert
    std::string mid;         ///< MID sequence in front of the insert ("" none)

    /// Clip points as the system reads them: 1-based first and last base of the clipped read.
    int clipLeft() const;
    int clipRight() const;
    std::string clippedBases() const;
};

/// Seeded flowgram read simulator: draws reads from references at random positions and strands,
/// flows key + insert + adapter through the flow order with length-dependent noise, calls bases
/// from the signals and sets qualities and clip points. The same seed gives the same reads.
class FlowSim {
public:
    /// Linker placed between the halves of a paired read (its own reverse complement).
    static const char* const kLinker;

    explicit FlowSim(uint64_t seed, FlowSimOptions opt = FlowSimOptions());

    const FlowSimOptions& options() const { return opt_; }
    /// A uniformly random ACGT sequence.
    std::string randomSequence(size_t n);
    void addReference(const std::string& name, const std::string& seq);
    /// Adds every entry of a FASTA file (letters upper-cased, others dropped); false if unreadable.
    bool loadReferenceFasta(const std::string& path);
    const std::vector<std::string>& refNames() const { return refNames_; }
    const std::vector<std::string>& refSeqs() const { return refSeqs_; }

    /// Sequences a given insert (with an optional MID before it).
    SimRead sequence(const std::string& name, const std::string& insert, const std::string& mid = "");
    /// A read from a random reference position and strand.
    SimRead read(const std::string& mid = "");
    /// A paired read: the ends of a fragment joined by the linker.
    SimRead pairedRead(const std::string& mid = "");
    /// n reads; pairedFraction of them paired (chosen at random).
    std::vector<SimRead> reads(int n, double pairedFraction = 0.0, const std::string& mid = "");

    /// Writes reads as SFF (the simulator's flow count, order and key). Optional index at the end.
    static bool writeSff(const std::string& path, const std::vector<SimRead>& reads, const FlowSimOptions& opt,
                         const std::string& manifest = "");
    /// FASTA (and .qual when qualPath is not empty). trimmed: the clipped bases only; otherwise
    /// all bases with the clip points as a "trim=L-R" description.
    static bool writeFasta(const std::string& path, const std::string& qualPath, const std::vector<SimRead>& reads,
                           bool trimmed = true);
    /// FASTQ, four lines per entry, phred+33 or phred+64.
    static bool writeFastq(const std::string& path, const std::vector<SimRead>& reads, bool phred64 = false,
                           bool trimmed = true);
    /// Truth table: name, origin (ref, start, length, strand) or both halves, linker start, MID.
    bool writeTruth(const std::string& path, const std::vector<SimRead>& reads) const;

    static std::string reverseComplement(const std::string& s);

private:
    uint64_t next();
    double uniform();
    double normal();
    SimOrigin pickOrigin(int length);
    std::string originBases(const SimOrigin& o) const;
    std::string nextName();

    FlowSimOptions opt_;
    uint64_t state_;
    bool haveSpare_ = false;
    double spare_ = 0;
    int counter_ = 0;
    std::vector<std::string> refNames_, refSeqs_;
};
