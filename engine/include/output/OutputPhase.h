#pragma once
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "consensus/Diff.h"
#include "output/ACEInfo.h"
#include "output/AsmReadInfo.h"
#include "output/ChordMetadata.h"
#include "output/ContigChordMetadata.h"
#include "output/ContigSeqMetadata.h"
#include "output/HapMapPos.h"
#include "output/LengthStats.h"
#include "output/OverallContigMetadata.h"
#include "output/PoorLocation.h"
#include "output/PoorWindow.h"
#include "output/ResultFiles.h"
#include "output/ScaffoldInfo.h"
#include "output/UniquelyMappedReadInfo.h"
#include "consensus/VarStats.h"
#include "scaffold/ChordRegion.h"
#include "readstore/PairedEndInfo.h"
#include "util/OutputFile.h"
#include "util/stringbuffer.h"

class Alignment;

class AnnotatedRegion;
class AtomicFile;
class BamProxy;
class ChordMatrix;
class Context;
class OutputContig;
class OutputRead;
class PairwiseStats;
class ScaffoldIterJob;
class ScaffoldList;
class SeqCache;
class Sequence;
class SVmgr;
class Threshold;

/// One stretch of a read mapped without a break.
struct MappedSegment {
    int refIndex = 0;
    int refStart = 0, refEnd = 0;        ///< refEnd >= refStart
    int readPosAtStart = 0, readPosAtEnd = 0;
    bool forward = true;
    int reserved = 0;
};

/// The output phase: cuts every scaffold into sections, has workers build their alignments and
/// writes every result file on the main thread, in section order. Result files are written to
/// temporary files and renamed together at the phase's end (`results`).
class OutputPhase {
public:
    Context* context;
    SeqCache* seqCache;
    ChordMatrix* chordMatrix;
    ScaffoldList* scaffoldList;
    Threshold* threshold;
    PairwiseStats* pairwiseStats;  ///< may be null
    ResultFiles results;

    // Switches set at construction or by the run's driver before the sections.
    bool bamOutput = false;
    BamProxy* bamProxy = nullptr;  ///< owned; only with BAM output
    AtomicFile* bamResult = nullptr;  ///< the BAM file's result file, not owned
    std::string bamQuals;          ///< quality text of the read being written
    bool pairOutput = false;
    bool scaffoldOutput = false;
    bool isotigOutput = false;
    bool flowWindow = false;       ///< the project has SFF read files
    int gcHalfWindow = 0;

    ACEInfo aceStats;
    ScaffoldInfo scaffoldInfo;
    std::vector<AsmReadInfo> asmReadInfo;                // de novo: per read
    std::vector<UniquelyMappedReadInfo> mappedReadInfo;  // mapping: per read
    int numAssembled = 0, numPartial = 0, numOutlier = 0, numRepeat = 0;
    int numSingleton = 0, numDuplicate = 0, numTooShort = 0;
    std::vector<HapMapPos> hapMapPositions;  ///< "alignOut.txt"

    // Filled by the section writers, read by the whole-run reports.
    OutputContig* curContig = nullptr;          ///< owned; the contig being written
    std::vector<OutputRead*> outReads;          ///< owned pool of reusable read records
    std::map<int, int> contigLengths;           ///< contig number -> length
    std::map<int, int> scaffoldNumbers;         ///< scaffold id -> number
    std::map<int, int> scaffoldLengths;         ///< scaffold number -> length
    std::vector<int> scaffoldPieceLengths;      ///< every contiguous piece, in writing order
    std::map<std::pair<int, int>, int> gapClasses;  ///< (scaffold number, gap index) -> class
    std::vector<int> isotigReads;               ///< reads of the current isotig
    std::vector<uint8_t> contigInIsotig;        ///< per contig number
    std::string curName;                        ///< "isotig%05d" or "contig%05d"
    std::vector<chordMetadata> chordMeta;       ///< per chord id
    std::vector<OverallContigMetadata> overallContigMetadata;
    int metaRefStart = INTNULL;
    int refGapStart = -2;

    // Per-contig counters of the contig sequence writer, reset by the section loop.
    int64_t numQ40Bases = 0, numLowQBases = 0;
    int numUndercalls = 0, numOvercalls = 0, numHCUndercalls = 0, numHCOvercalls = 0;
    int alignedUndercalls = 0, alignedOvercalls = 0, alignedHCUndercalls = 0, alignedHCOvercalls = 0;

    // Depth table and histogram.
    OutputFile depthFile;
    AtomicFile* depthResult = nullptr;     ///< the depth table's result file, not owned
    std::vector<int64_t> depthHistogram;   ///< columns by depth 0..1000; 1001: deeper
    int isotigDepthPos = 0;
    bool prevDepthZero = true;             ///< the next written row needs a header line
    bool hasTargetRegions = false;         ///< some reference has targeted regions
    std::vector<std::pair<int, int>> nucFreqs;

    // Contig sequence files.
    int64_t largeQ40Bases = 0, largeLowQBases = 0;  ///< large-contig totals of the six counters
    int64_t largeUndercalls = 0, largeOvercalls = 0, largeHCUndercalls = 0, largeHCOvercalls = 0;
    std::vector<int> allEndCounts, largeEndCounts;  ///< 5 end classes
    std::map<int, std::string> shortContigSeqs;     ///< contig number -> bases, contigs under 500
    std::string seqOutBuf, qualOutBuf;              ///< body text of the entry being written

    // Scaffold files (null when not opened) and the run's scaffold class counts.
    FILE* scaffoldFna = nullptr;
    FILE* scaffoldQual = nullptr;
    FILE* scaffoldTxt = nullptr;
    FILE* scaffoldContigFna = nullptr;   ///< scaffold-only switch
    FILE* scaffoldContigQual = nullptr;
    FILE* contigScaffoldTxt = nullptr;
    std::vector<int> scaffoldEndCounts, scaffoldLargeEndCounts;  ///< 5 end classes
    std::vector<int> scaffoldGapCounts;                          ///< 7 gap classes

    // Summary of the run, computed after the sections.
    LengthStats scaffoldStats, scaffoldPieceStats, largeContigStats, allContigStats;
    ContigSummary contigSummary;

    OutputPhase(Context* context, ChordMatrix* matrix, ScaffoldList* list, Threshold* threshold,
                PairwiseStats* stats);
    ~OutputPhase();
    OutputPhase(const OutputPhase&) = delete;
    OutputPhase& operator=(const OutputPhase&) = delete;

    // Section set-up (worker threads).
    /// Main thread, before the job is handed out: fills what the workers' read accesses would
    /// otherwise fill lazily, so that workers sharing a read only read it.
    void prepareSectionReads(const ScaffoldIterJob* job);
    /// Main thread, in section order: takes the column ids of the section's alignment from the
    /// process-wide counter, so that they do not depend on which worker builds it when.
    void reserveColumnIds(ScaffoldIterJob* job);
    void setupAlignmentObject(ScaffoldIterJob* job);
    void setupGCContentStats(ScaffoldIterJob* job);
    void readAlignOutFile();

    // BAM records.
    /// Builds chordMeta: every chord's reference node, reference and position.
    void initRefOffsets();
    int getRefPosAtCNoffsets(const chordMetadata& md, ChordNodePtr node, bool atStart) const;
    /// Appends the read's mapped segments; true when segs is not empty afterwards.
    bool getSeqMappedSegments(int seqId, std::vector<MappedSegment>& segs) const;
    void openBamFile();
    void openBamFileMapping();
    void closeBamFile();
    /// Ends the run naming the BAM file and the system's reason when a write of it failed.
    void dieOnBamWriteError() const;
    void writeBamEntry(OutputRead* read);
    /// The same with the reference row given: a read that ends in its first section keeps no
    /// copy of it.
    void writeBamEntry(OutputRead* read, const char* refRow, size_t refLen);

    // Alignment depth file.
    void openDepthFile();
    void outputDepthSection(bool contigSection, bool endsContig, bool fastSection, OutputContig* contig,
                            Alignment* alignment, int firstCol, int stopCol, int posOffset,
                            const std::vector<int>& gcValues);
    void closeDepthFile();

    // Contig sequence files.
    void openContigFiles();
    void closeContigFiles();
    void outputContigSection(bool inContig, bool endOfContig, int reserved, int contigNum, Alignment* alignment,
                             int firstCol, int endCol);
    /// Writes one finished contig: bases and one quality byte per base.
    void outputContigSeq(int contigNum, const std::string& bases, const std::string& scores, int numReads);
    /// Writes a sequence body, 60 bases a line, and its quality values, 60 numbers a line.
    void outputFormattedSeqQual(FILE* fna, FILE* qual, const std::string& bases, const std::string& scores,
                                bool reverse);
    void outputDebugAlignments(Alignment* alignment, int firstCol, int endCol);
    static int getEndModeValue(const std::string& mode);
    static int getGapModeValue(const std::string& a, const std::string& b);
    static void addToEndCounts(std::vector<int>& counts, const std::string& mode);
    static void addToGapCounts(std::vector<int>& counts, const std::string& a, const std::string& b);
    static void initEndCounts(std::vector<int>& counts) { counts.assign(5, 0); }
    static void initGapCounts(std::vector<int>& counts) { counts.assign(7, 0); }

    // Scaffold files and the contig graph.
    void openScaffoldFiles();
    void startScaffold() { scaffoldInfo.startScaffold(); }
    /// "JovContigGraph.txt": contigs, links, scaffolds, read paths and flows (de novo).
    void writeContigGraph();

    // Run summary and gene status files.
    void updatePairwiseStats();
    void writePerGeneStats();
    /// The summary of lengths (sorted ascending) counting those >= threshold.
    static LengthStats lengthWalk(const std::vector<int>& sorted, int threshold);

    // Read status file.
    void writeReadStatus();
    /// Some annotated reference has a targeted region.
    bool projectHasTargetedRegions() const;

    // Consensus results of the metrics file.
    void writeMetrics();
    void writeAlignmentDepths(FILE* out, uint64_t usedBases);
    /// Isogroup and isotig counts of the isotig layout.
    int numIsogroups = 0, isogroupContigs = 0, largestIsogroupContigCnt = 0, isogroupsWithOneContig = 0;
    int isogroupIsotigs = 0, largestIsogroupIsotigCnt = 0, isogroupsWithOneIsotig = 0;
    int isotigContigs = 0, largestIsotigContigCnt = 0, isotigsWithOneContig = 0;

    // Transcript coverage profile and per-gene read counts (mapping, cDNA mode). The depth
    // walk calls startTranscriptSection before a section's columns, then per column (not for
    // a reference 'X') addTranscriptColumn or countGeneReads, and updateCoverageTotals after.
    std::vector<int64_t> shortCoverageSum, mediumCoverageSum, longCoverageSum;
    std::vector<int> shortCoverageMax, mediumCoverageMax, longCoverageMax;
    std::set<std::string> shortTranscripts, mediumTranscripts, longTranscripts;
    int64_t shortCoverageTotal = 0, mediumCoverageTotal = 0, longCoverageTotal = 0;
    std::map<std::string, std::set<int>> geneReads;
    bool transcriptCoverageMode() const;
    bool geneCountMode() const;
    void startTranscriptSection(int refId);
    void addTranscriptColumn(const Alignment* alignment, int col, int refPos);
    void countGeneReads(const Alignment* alignment, int col, int refId);
    void updateCoverageTotals();

    // Mapping QC report.
    void writeMapQC(bool unused);

    // Read ends and poor locations.
    std::vector<PoorLocation> poorStats;  ///< this phase's poor read ends
    void getAsmReadsRegionInfo(bool inContig, int offset, int contigIndex, Alignment* alignment, int firstCol,
                               int endCol, int contigNumber, const std::vector<int>& colPos);
    void getMappedReadsRegionInfo(Alignment* alignment, AnnotatedRegion* region);
    void addPoorLocationStat(int contig, int position, int remainingFlows);
    /// With option poor: writes "issues.txt" in the current directory.
    void writePoorLocations();
    static bool poorSortFn(const PoorLocation& a, const PoorLocation& b);
    static bool windowSortFn(const PoorWindow& a, const PoorWindow& b);
    /// Records the location when the read's alignment ends at position p well before its end.
    void testPoorReadEnd(int readId, int p, int contig, int position);

    // Variant files and the variant writer's helpers.
    FILE* diffHCFile = nullptr;
    FILE* diffAllFile = nullptr;
    FILE* diffMetadataFile = nullptr;
    bool diffFilesOn() const;
    void openDiffFiles();
    void closeDiffFiles();
    void outputDiffHeader(FILE* file);
    void outputDiffMetadataHeader(FILE* file);
    /// "InRegion", "InExtRegion" or "OutOfRegion".
    const char* setVarRegionStatus(Alignment* alignment, int col, int col2);
    bool separateVariations(std::vector<Diff>& sectionDiffs, std::vector<Diff>& variation, int col, int& cutCol);
    bool checkVarCafieScores(std::vector<Diff>& sectionDiffs, std::vector<Diff>& variation, int groupStartCol,
                             int& cutCol, Alignment* alignment);
    bool getSnpInfo(int refId, int start, int end, const stringbuffer& refBases, const stringbuffer& varBases,
                    bool detailed, stringbuffer& known, stringbuffer& near);
    AnnotatedRegion* getGeneMajorRegionInfo(int refId, int start, int end);
    bool aaTranslation(int startCol, int endCol, int refPos, const stringbuffer& refBases,
                       const stringbuffer& varBases, stringbuffer& refAA, stringbuffer& varAA, Alignment* alignment,
                       AnnotatedRegion* region);
    static bool checkForSingleBaseIndel(const stringbuffer& refBases, const stringbuffer& varBases);
    static bool sortByColFn(Diff a, Diff b);

    // Tag pair alignment file.
    FILE* tagPairAlignFile = nullptr;
    void openTagPairAlignFile();
    void outputTagPairAlignSection(bool contigSection, int posOffset, int contigNumber, Alignment* alignment,
                                   int firstCol, int stopCol, int matchId, const std::vector<int>& positions);
    void closeTagPairAlignFile();

    // Contig edit index and GUI contig index.
    FILE* editIndexFile = nullptr;
    std::vector<ContigChordMetadata> contigChordMeta;  ///< chord stretches of the current contig
    void openEditMetadataFiles();
    void outputEditMetadataSection();
    void closeEditMetadataFiles();
    void openContigMetadataFiles();
    void closeContigMetadataFiles();
    void outputOverallContigIndex();

    // ACE and PHD set-up.
    AtomicFile* aceResult = nullptr;  ///< the ACE file's result file (modes 1 and 4)
    void openACEFiles();
    void closeACEFiles();
    void closeCurrentACEContig();
    void setACEReadAccnoAssy(Alignment* alignment, int row, OutputRead* read, int scaffoldIndex);
    bool writePhdFile(FILE* out, const std::string& readName, const std::string& phdPath,
                      const std::string& chromatName, OutputRead* read);
    static std::string convertChromat(const std::string& readName);

    // ACE contig records of assembly and mapping projects (main thread, section order). The
    // scratch below keeps its room between calls: no allocation per read once warmed up.
    void addChordRegionsToACEAssy(int scaffoldIdx, int contigId, bool inContig, bool lastSection,
                                  Alignment* alignment, int startCol, int endCol,
                                  const std::vector<std::pair<int, int>>& aceBS, int seqNum,
                                  const std::vector<int>& posMap);
    void setACEReadPhdInfoAssy(Sequence* seq, OutputRead* read);
    /// rows: the section's job when its worker built the rows' text (see buildSectionRowText).
    void addChordRegionsToACE(int scaffoldIdx, AnnotatedRegion* extTargetRegion, bool inContig, bool contigEnd,
                              int contigId, Alignment* alignment, int startCol, int endCol, int seqNum,
                              const ScaffoldIterJob* rows = nullptr);
    /// Worker side of a mapping section: the rows' text addChordRegionsToACE takes, into the job.
    void buildSectionRowText(ScaffoldIterJob* job) const;
    /// Mapping: the record's ACE name (accession, "SID" id with npo, ".start-end" when partial,
    /// ".read" after a contig-like name).
    void setACEReadAccnoMapping(Alignment* alignment, int row, OutputRead* read);
    /// Mapping: template, direction and library of a paired read's new record.
    void setACEReadTemplateMapping(Sequence* seq, OutputRead* read);
    /// The RD, bases, QA and DS lines of one read record.
    void writeAceReadRecord(FILE* out, const OutputRead* read);
    /// Writes s with a "\n" after every 50th character, counting on from col.
    static void writeAceWrapped(FILE* out, const char* s, size_t n, int& col);
    /// The BQ values: "%d " per quality byte, "\n" after every 50th; zeroAs40: a 0 is written as 40.
    static void writeAceQualities(FILE* out, const std::string& quals, bool zeroAs40);
    /// Overwrites the AS placeholder of a file that holds nothing behind it with
    /// "%7d %-8d\n" (wider counts simply lengthen the file), then seeks to its end.
    static void rewriteAceDirHeader(FILE* out, int64_t pos, int contigs, int reads);
    /// Mapping: records whose rows reach the end of a batch's last section, whose reads may go
    /// on in the next section (bamHeldPrev: those of the section before the current one).
    std::vector<OutputRead*> bamHeld, bamHeldPrev;
    /// Writes the BAM records of bamHeldPrev that section seqNum did not take on (their
    /// sectionSeq is older), and empties it.
    void writeHeldBamEntries(int seqNum);
    AtomicFile* aceContigFile = nullptr;   ///< ace mode 2: the open ACE contig's own file
    int64_t aceContigHeaderPos = 0;        ///< its AS placeholder
    int aceTargeted = -1;                  ///< some reference has targeted regions; -1: not known yet
    stringbuffer aceSectionText, aceRowText, aceRefText, aceRawBases, aceChordBases, aceRowAccno;
    std::string aceName;
    struct AceSegment {
        int first, last;                   ///< padded columns, 1-based
        const OutputRead* read;
    };
    std::vector<AceSegment> aceSegments;

    // Isotig files. The current isotig lives in scaffoldInfo (scaffoldIdx, seqBuf, qualBuf,
    // contigLayoutLines, isotigName, contigCount).
    FILE* isotigFnaFile = nullptr;
    FILE* isotigQualFile = nullptr;
    FILE* isotigTxtFile = nullptr;
    FILE* refLinkFile = nullptr;
    FILE* orfAlignFile = nullptr;
    FILE* orfProteinFile = nullptr;
    int isotigSeqNum = 0;
    std::map<int, int> isotigSeqNums;  ///< isotig scaffold index -> isotig sequence number
    std::map<int, int> isotigLengths;  ///< isotig sequence number -> length
    void openIsotigFiles();
    void startIsotig();
    void finishIsotig();
    void closeIsotigFiles();
    std::map<int, int> contigStatusCounts;  ///< written contigs per isotig status
    /// "JovIsotigsLayout.txt" and the isogroup counts of the metrics.
    void writeIsotigsLayout();
    static const char* isotigStatusText(int status);

    // Driver, section pipeline and per-section dispatch.
    /// The whole phase: the sections (unless `no`), then the whole-project reports; commits
    /// every result file at the end.
    void outputScaffolds();
    /// Opens every section output, runs the section pipeline, closes every output.
    void generateContigsAndDiffs();
    /// Writes one built section; main thread, strictly in section order.
    void generateOutputSections(ScaffoldIterJob* job);
    /// Columns of every first-track region of every scaffold: the progress total.
    int64_t progressTotal() const;
    std::vector<int> posMap;  ///< per column of the section being written; reused

    // Scaffold and isotig sequences: built contig by contig and gap by gap in section order,
    // a scaffold written when the next begins and at the end. Per-scaffold counts live in
    // scaffoldInfo (endCounts: scaffold ends, largeEndCounts: every contig end, gapCounts);
    // their run totals in scaffoldEndCounts, scaffoldLargeEndCounts and scaffoldGapCounts.
    void outputScaffoldContigSeq(int scaffoldIndex, int contigNum, const std::string& bases,
                                 const std::string& quals);
    void outputScaffoldGapSeq(int length);
    void finishScaffold();
    void closeScaffoldFiles();
    void outputIsotigContigSeq(int isotigIndex, int contigNum, const std::string& bases, const std::string& quals);

    // PHD entries of the consed ACE mode: a read's own PHD file, its SCF trace, or a
    // synthetic entry. The counters are process-wide: failed PHD/SCF reads, failed links.
    static int phdErrCount;
    static int linkErrCount;
    /// The entry of seq (null with a consensus flag): the pending ACE contig's consensus,
    /// the ACE contig `index`'s consensus, or, both flags false, the read of `read`.
    void writePhdEntry(Sequence* seq, const std::string& entryName, bool pendingConsensus, bool indexConsensus,
                       int index, OutputRead* read);
    /// The entry built from an SCF trace (the file, or the one `scfcmd` leaves in /tmp).
    bool writePhdFileFromScf(FILE* out, const std::string& entryName, const std::string& scfPath,
                             const std::string& chromatName, OutputRead* read);
    std::string phdText;                 ///< the entry being written
    std::vector<unsigned char> scfBytes; ///< bases section of the trace being read

    // Split-read evidence of the structural-variant reports (mapping projects).
    /// A segment end where a long enough unaligned rest of the read goes on.
    struct SplitReadPoint {
        int refId = 0;
        int pos = 0;
        bool side = false;       ///< the unaligned rest continues toward higher positions
        bool bothRests = false;  ///< both rests of the segment are long enough
        int seqId = 0;
    };
    /// Two consecutive segments that do not continue each other.
    struct SplitReadPair {
        int refId1 = 0, pos1 = 0;
        bool side1 = false;
        int refId2 = 0, pos2 = 0;
        bool side2 = false;
        int seqId = 0;
        int gap = 0;             ///< read bases between the two (0 across references)
    };
    /// Appends the breakpoints and segment pairs of one read's segments (chain order); minMatch
    /// is the shortest unaligned rest that counts.
    static void collectSplitReadEvidence(int seqId, int readLength, int minMatch, const std::vector<MappedSegment>& segs,
                                         std::vector<SplitReadPoint>& points, std::vector<SplitReadPair>& pairs);
    /// The shortest unaligned rest: the minimum match length (a percentage taken as a count).
    int splitReadMinMatch() const;
    /// Hands every read's split-read evidence to the split-read pair and breakpoint managers
    /// of mgr and clusters them (builds the chord reference table first when empty).
    void feedSplitReadEvidence(SVmgr* mgr);
    /// Opens the three structural-variant reports with their headers and feeds the split-read
    /// evidence (mapping projects with structural variants on; else nothing).
    void openStructVarsFile();
    // Pair status file and structural-variant files.
    /// Where the two reads of a pair were placed; keyed by the first read's id.
    struct PairPlacement {
        std::string templateName;
        int leftSeqId = -2;
        int leftMatchId = 0;   ///< contig number (de novo) or reference id (mapping)
        int leftPos = 0;       ///< position of the read's start in its own direction
        int rightSeqId = -2;
        int rightMatchId = 0;
        int rightPos = 0;
        uint8_t leftReverse = 0;
        uint8_t leftStatus = 0;   ///< 0 unplaced, 1 placed, 2 repeat not placed
        uint8_t rightReverse = 0;
        uint8_t rightStatus = 0;
        /// A read's leftmost and rightmost aligned base over the sections of one contig, as its
        /// BAM record spans them: the BAM's mate fields.
        struct Span {
            int matchId = -2;
            int first = 0, last = 0;
        };
        Span leftSpan, rightSpan;
    };
    std::map<int, PairPlacement> pairPlacements;
    void openPairFiles();
    void outputPairSection(bool contigSection, int posOffset, int contigNumber, Alignment* alignment, int firstCol,
                           int stopCol, int matchId, const std::vector<int>& positions);
    /// Gathers pair distances, writes "JovPairStatus.txt" and hands the pairs on.
    void closePairFiles();
    /// The paired-end library of a paired read, or null.
    const PairedEndInfo::PairedEndLibrary* pairLibrary(int seqId) const;

    bool svEnabled = false;          ///< structural variants are collected (mapping, neither nosv nor phaseb)
    std::unique_ptr<SVmgr> svMgr;    ///< built with the read store's reference count
    FILE* structVarAllFile = nullptr;       ///< "JovAllStructVars.txt"
    FILE* structVarHCFile = nullptr;        ///< "JovHCStructVars.txt"
    FILE* structVarMetadataFile = nullptr;  ///< ".HCStructVarsMetadata"
    /// text: the two-line header of the report files; else the metadata table's header.
    void outputStructVarHeader(FILE* file, bool text);
    /// Measures the clusters anchored in the section and makes their texts.
    void outputStructVarsSection(bool contigSection, int posOffset, int contigNumber, Alignment* alignment,
                                 int firstCol, int stopCol, int matchId, const std::vector<int>& positions);
    /// Percent of the depth at col that supports the breakpoint; endPos is clamped to the
    /// section's reference span and endCol is its column.
    float determineRPcoverage(std::vector<int>& seqIds, bool direction, std::vector<int>& supportRows,
                              std::vector<int>& supportReps, std::vector<int>& otherRows,
                              std::vector<int>& otherReps, Alignment* alignment, int& endPos, int& endCol, int col,
                              int& depth);
    void getSVOtherRows(Alignment* alignment, const std::vector<int>& supportRows, std::vector<int>& otherRows,
                        int col, int endCol);
    /// One row per duplicate group among rows over [firstCol, lastCol]; returns how many of
    /// them are reference rows.
    int getBestRepOfDupGroups(const std::vector<int>& rows, std::vector<int>& reps, Alignment* alignment,
                              int firstCol, int lastCol);
    /// Clusters the read pairs and writes the three structural-variant files.
    void closeStructVarsFile();
    // Scratch of the structural-variant section writer.
    std::vector<int> svPairIds, svPointIds, svRows[4], svPairRows[4];
    std::map<int, std::pair<int, int>> svRefSpans;  ///< reference id -> aligned read span

    /// Renames every result file of the phase over its name, together.
    void commitResultFiles() { results.commitAll(); }
    /// A read record from the pool, cleared.
    OutputRead* takeOutputRead();

private:
    // Transcript walk state of the current section.
    int txLength = 0;                     ///< length of the section's transcript; 0: none
    std::string txAccno;
    bool txListed = false;                ///< txAccno already in its class's set
    std::vector<int> coveringReads;       ///< scratch of countGeneReads
    std::vector<AnnotatedRegion*> geneRegions;
    const AnnotatedRegion* lastGeneRegion = nullptr;  ///< region of the last counted column
    std::string lastGeneName;
    std::set<int>* lastGeneSet = nullptr;             ///< its entry of geneReads
    // Scratch of the variant helpers.
    std::vector<AnnotatedRegion*> snpRegions, majorRegions;
    std::string snpName, snpRefAllele, snpAlleles;
    stringbuffer aaBases, aaVarBases;
    stringbuffer tagQAlign, tagSAlign;  ///< texts of one tag read's alignment

    // Variant rows and contig index records (main thread, section order).
public:
    /// Groups the section's differences into variants and writes them to the variant files.
    /// contigOffset: consensus bases of the contig written before this section. Sorts and
    /// flags diffs.
    void outputDiffSection(bool inContig, Alignment* alignment, int startCol, int endCol, std::vector<Diff>& diffs,
                           int contigNum, int contigOffset);
    /// Collects one section of the current contig, gap or isotig record; writes the record
    /// when the section ends its contig or gap (outside isotig mode).
    void outputContigMetadataSection(int contigNum, bool inContig, bool contigEnd, bool dupContig,
                                     Alignment* alignment, int startCol, int endCol);
    /// Writes the pending record to ".GuiMetadata" and appends its index entry.
    void outputContigMetadata(int contigNum, bool isGap, Alignment* alignment);
    stringbuffer contigMetaBuffer;                  ///< text of the pending record, one char per column
    std::deque<ContigSeqMetadata> contigSeqMetadata;  ///< never filled; its count is written as 0
    int contigMetaCount = 0;                        ///< contig and gap records written
    int gapMetaCount = 0;                           ///< gap records written; numbers the gaps
    VarStats vS;                                    ///< the variant being printed

private:
    /// Members of the variant being built, one analysis of its region; false: rejected.
    struct VarRegion;
    bool analyseVariant(Alignment* alignment, std::vector<Diff>& diffs, VarRegion& v);
    int varPos(int col) const;
    std::vector<ChordRegion> metaRegions;
    std::vector<Diff> vars;
    std::vector<int> rowIdxs, varRows, otherVarRows, consPosList;
    std::vector<std::pair<int, char>> coldiffs;
    std::vector<std::pair<int, int>> startCounts;  ///< (start column, members), ascending
    std::vector<uint8_t> rowMark;
    std::string fullRefBases, fullSeqBases, refBases, seqBases, refAccno;
    stringbuffer matchText1, matchText2, refAllele, varAllele, refAAText, varAAText, knownSnpText, nearSnpText;
    bool varMapping = false;                        ///< positions are reference positions
};
