#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "overlap/SeqMapInfo.h"
#include "overlap/TrainingSetElement.h"
#include "util/ThreadMutex.h"

class AtomicFile;
class Context;
class DiffAlign;
class Logger;
class SeedTable;
class SeqCache;

/// Seq-map-info files (where the reads of a mapping aligned, up to three entries a read) and
/// the overlap features judged against them. A mapping writes its one file; an assembly loads
/// every file at construction, builds a k-mer table of all reads and, in its ground-truth pass,
/// writes one training-table row per overlap.
///
/// File: magic ".ovf", version 1 (big-endian 32-bit each), then per read: entry count (0..3),
/// read flags, accession length (1..255), the accession, and 16 bytes per entry (subject id,
/// query start and end, subject start, subject span, mapped length).
class OverlapClassifier {
public:
    static constexpr int maxNumOverlaps = 3;  ///< entries recorded per read at most

    SeqCache* seqCache;  ///< not owned
    Context* context;    ///< the read store's project; not owned
    FILE* seqMapInfoFP;  ///< the seq-map-info file being written, else null
    FILE* kmerFP;        ///< the k-mer file while open
    bool isLongOverlapper;
    bool groundTruthMode;
    std::vector<std::string> seqMapInfoFiles;
    /// By read id: (index of the read's first entry in seqMapInfoList or UINTNULL, count).
    std::vector<std::pair<uint32_t, uint8_t>> seqIdxToOvFeatures;
    std::vector<SeqMapInfo> seqMapInfoList;  ///< file after file, a read's entries adjacent
    SeedTable* kmerTable;  ///< owned
    int kmerLen, kmerStep;
    uint64_t kmerMask;
    float kmerStdDev, kmerVariance, kmerMean;
    std::deque<uint32_t> kmerBins;  ///< entry f: distinct k-mers occurring exactly f times

    // Process-wide: the text log (".maplog" or ".asmlog") and the training table, each opened
    // once and kept open for the rest of the process.
    static bool logOvcFlag;
    static std::atomic<FILE*> logfp;
    static std::atomic<FILE*> ttfp;

    /// In an assembly project loads the seq-map-info files and builds the k-mer statistics.
    OverlapClassifier(SeqCache* seqCache, bool isLongOverlapper);
    virtual ~OverlapClassifier();
    OverlapClassifier(const OverlapClassifier&) = delete;
    OverlapClassifier& operator=(const OverlapClassifier&) = delete;

    // --- seq-map-info file ---
    /// Copies the project's paths; an assembly checks every file's header, a mapping opens its
    /// one file for appending, first replacing it by a header-only file when fresh. Always true.
    bool openSeqMapInfoFile(bool fresh);
    /// Closes the file being written; 0 when none is open.
    int closeSeqMapInfoFile();
    /// The record of one read: its (at most three) alignments of greatest mapped length.
    void writeSeqMapInfo(const std::vector<std::vector<DiffAlign*>>& lists);
    /// A record header (withHeader) announcing n entries and/or one entry.
    void writeOneSeqMapInfo(DiffAlign& align, bool withHeader, int n);
    /// Loads every file; returns the number of entries read.
    int readSeqMapInfo();
    std::pair<uint32_t, uint8_t> getSeqIdxToOvFeatures(uint32_t seqId);
    /// Appends the read's entries (or one placeholder, returning false).
    bool getSeqMapInfo(uint32_t seqId, std::vector<SeqMapInfo>& out);
    /// Greater mapped length first.
    static bool sortByMapLen(DiffAlign* a, DiffAlign* b);
    static void writeGroundTruthHeader(FILE* fp);

    // --- k-mer statistics and features ---
    void createKmerFrequnecies();
    bool openKmerFile();
    void closeKmerFile();
    /// Counts one more k-mer occurring f times; true when no bin had to be added.
    bool addKmerToBin(uint64_t f);
    /// Bins the occurrence counts above clip and computes mean and deviation.
    void calcKmerStats(uint32_t clip);
    /// The count just below the first sustained rise of the spectrum, or of its smallest bin.
    uint32_t clipKmerStats();
    /// The read's k-mers (0 for one holding an 'N'), forward then, with bothStrands, reverse.
    bool getSeeds(std::vector<uint64_t>& seeds, int readId, bool bothStrands);
    /// Adds the overlap's k-mers to the three frequency classes; returns the k-mers skipped.
    uint32_t getOverlapKmerQuartileCnt(DiffAlign* d, const std::vector<uint64_t>& querySeeds,
                                       const std::vector<uint64_t>& subjSeeds, uint32_t& q1,
                                       uint32_t& q23, uint32_t& q4);
    bool getComparativeGenomicsScore(TrainingSetElement& e, const std::vector<SeqMapInfo>& queryInfos,
                                     const std::vector<SeqMapInfo>& subjInfos);
    /// The ground-truth pass over one query's overlaps: one training-table row per overlap.
    bool processOverlapList(int queryId, std::vector<DiffAlign*>& overlaps, Logger* logger);

    // --- operations no phase calls ---
    void clusterReads();
    /// Unit-cost edit distance; both lengths 1..1999.
    static int getEditDistance(const char* q, int qlen, const char* s, int slen);
    static bool sortpairasc(const std::pair<int, int>& a, const std::pair<int, int>& b);
    static bool sortbyseconddesc(const std::pair<unsigned, unsigned>& a,
                                 const std::pair<unsigned, unsigned>& b);

private:
    /// Align workers of the project: its CPU setting, or the online processors when 0.
    int alignWorkers() const;
    std::unique_ptr<AtomicFile> kmerOut;        ///< the k-mer file until closed
    std::vector<DiffAlign*> writeScratch;       ///< writeSeqMapInfo
    bool skipWarned = false;                    ///< the one warning about unrecordable reads
    static ThreadMutex logMutex;                ///< opens of the process-wide files

    /// Opens slot (once per process) at path with mode; dies naming path when it cannot.
    static FILE* _openOnce(std::atomic<FILE*>& slot, const std::string& path, const char* mode);
    /// Whether the alignment's fields fit the 16-bit entry fields.
    static bool _fitsEntry(DiffAlign& align);
    /// Warns once that a read or alignment is left out of the file.
    void _warnSkipped();
    /// The read flags of a record.
    uint8_t _readFlags(int seqId) const;
};
