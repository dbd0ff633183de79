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

#include "reads/CompressedDNASet.h"
#include "reads/CompressedSimpleDNA.h"
#include "util/Failure.h"
#include "util/IntNull.h"
#include "readstore/RenameInfo.h"
#include "readstore/SeqCacheMetadata.h"
#include "readstore/StringSet.h"
#include "util/Prefetch.h"

class ChordMatrix;
class Context;
class InputFile;
class SeqRegions;
class PairedEndInfo;
class PairedEndLogLibrary;
class SeqFile;
class SeqTrim;
class Sequence;
class SequenceAnnotator;
class stringbuffer;

/// The read store of one project run: every reference and read has a dense id (references
/// first, then reads in import order) with a fixed metadata entry, an error byte and an
/// accession; it owns the read files reads are decoded from, the packed bases of references
/// (and, in assembly projects, of reads) and the pair information.
///
/// Takes no locks: the phases serialise every call that changes the store.
class SeqCache {
public:
    /// One decoded-read cache node.
    struct CACHE_STRUCT {
        Sequence* seq = nullptr;       ///< owned; reused with the node
        CACHE_STRUCT* prev = nullptr;  ///< recency ring
        CACHE_STRUCT* next = nullptr;  ///< recency ring
        int pinCount = 0;              ///< below 1: unpinned
        bool listKept = false;         ///< kept decoded by resetOutputSeqListKeeping, until the list is read
    };

    static constexpr int IMPORT_BUFFER_SIZE = 10000;  ///< initial entries of the import buffers
    static constexpr int DEFAULT_CACHE_LIMIT = 30000; ///< decoded reads kept without keepAll

    Context* context;                      ///< not owned
    bool useOutputSeqList = false;         ///< output read list mode
    bool resettingOutputSeqList = false;

    // Decoded-read cache.
    /// By read id; null when not cached. Flat, so that a lookup is one load; in list mode it holds
    /// every id and never moves while other threads read it.
    std::vector<CACHE_STRUCT*> theCache;
    /// Idle nodes, the last taken first; room for every node made, so that pushing never grows it.
    std::vector<CACHE_STRUCT*> freeNodes;
    CACHE_STRUCT* lruHead = nullptr;       ///< most recently used; its prev is the least
    int numCached = 0;
    int cacheLimit = DEFAULT_CACHE_LIMIT;  ///< -1: no limit
    bool keepAll;                          ///< decoded reads are never reused or released

    std::deque<SeqCacheMetadata> scmList;  ///< by read id
    std::deque<uint8_t> errorCounts;       ///< by read id; same size as scmList after imports
    std::vector<SeqFile*> sfmList;         ///< owned; reference files first, then read files
    int numRefSeqs = 0;
    int numRefFiles = 0;                   ///< reference files at the head of sfmList
    int storedRefSetCount = 0;             ///< the project's reference-set counter as stored
    int numCompleteSeqs = 0;               ///< entries with the complete flag
    bool useShortReads = false;
    std::vector<std::vector<std::pair<int, int>>*> refMaskLists;  ///< by reference id; owned, may be null
    PairedEndInfo* pairInfo;               ///< owned
    SeqTrim* seqTrim = nullptr;            ///< owned
    bool screening = false;                ///< vector screening in this run's imports
    bool stale = false;                    ///< the state files do not match the project
    int minReadLength;                     ///< the project's minimum read length at construction
    int shortReadLength = 50;              ///< entries shorter than this are short reads

    // Import work buffers, one capacity for all four (grown by the SFF import).
    int importBufSize = 0;
    char* importBases = nullptr;
    unsigned char* importQuals = nullptr;
    int* importFlows = nullptr;
    int* importFlowIdx = nullptr;

    StringSet accnos;                      ///< accession of every read id
    CompressedDNASet packedReads;          ///< reads' packed bases (assembly projects)
    std::deque<CompressedSimpleDNA*> refSeqs;  ///< by read id; owned; null without bases
    bool debugOutput = false;              ///< some kind of debug output is on
    int numFetched = 0;                    ///< decoded reads read from read files
    int numMisses = 0;                     ///< output-list misses

    /// Serial I/O: list s holds the reads of scaffold s in the order of the sequential read file.
    std::vector<std::vector<int>> sequentialOutputLists;
    FILE* sioFile = nullptr;               ///< the serial-I/O read file, open between calls
    uint64_t sioFileSize = 0;              ///< taken when it is first opened
    std::vector<int> outputSeqIds;         ///< ids given slots by the output read list since its reset
    std::vector<unsigned char> sioBuf;     ///< entry bytes of serial I/O, reused
    std::vector<unsigned char> spanBuf;    ///< neighbouring entries of list decoding, reused
    /// Offset and size in its file of each entry of the span being decoded.
    struct SpanEntry {
        uint64_t offset = 0, size = 0;
    };
    std::vector<SpanEntry> spanEntries;    ///< reused; at most kSpanReads
    stringbuffer* packedBases = nullptr;   ///< owned scratch of list decoding from packed reads
    std::vector<unsigned char> packedScores;
    size_t numNodes = 0;                   ///< cache nodes made
    /// Largest buffers list decoding has filled: bases, scores, flow indexes, flows.
    int maxListBases = 0, maxListQuals = 0;
    size_t maxListFlowIdx = 0, maxListFlows = 0;
    bool clippedListFlows = false;  ///< readOutputSeqList's clippedFlowsOnly, while it decodes
    int listParts = -1;             ///< the parts the last readOutputSeqList asked for, as listPartsOf gives
    /// The largest sizes met when reserveListSlots last grew idle nodes.
    int sizedListBases = 0, sizedListQuals = 0;
    size_t sizedListFlowIdx = 0, sizedListFlows = 0;

    std::map<std::string, RenameInfo> renameMap;  ///< old accession -> new name and description
    std::map<int, std::string> refGeneNames;      ///< reference id -> gene name

    /// An empty store for the project (not null). keepAll: keep every decoded read.
    SeqCache(Context* context, bool keepAll);
    ~SeqCache();
    SeqCache(const SeqCache&) = delete;
    SeqCache& operator=(const SeqCache&) = delete;

    Context* getContext() const { return context; }

    // Counts.
    int getNumSequences() const { return int(scmList.size()); }
    int getNumRefSeq() const { return numRefSeqs; }
    int getSeqFileCnt() const { return int(sfmList.size()); }
    /// Sums over the read files whose pair count is 0.
    uint64_t getNumBases() const;
    int getNumFullReads() const;
    int getNumPairs() const;
    /// Longest read of all read files; 0 when none.
    int getMaxSeqLength() const;
    uint64_t getNumRefSeqBases() const;

    // Per-read metadata (ids must lie in scmList).
    int getSeqLength(int seqId) const { return entry(seqId).length; }
    bool isRefSeq(int seqId) const { return entry(seqId).hasFlag(SeqCacheMetadata::REF_SEQ); }
    bool isPairedRead(int seqId) const {
        return entry(seqId).hasFlag(SeqCacheMetadata::PAIR_LEFT | SeqCacheMetadata::PAIR_RIGHT);
    }
    bool isLeftPairedRead(int seqId) const { return entry(seqId).hasFlag(SeqCacheMetadata::PAIR_LEFT); }
    bool isDuplicateSeq(int seqId) const { return entry(seqId).hasFlag(SeqCacheMetadata::DUPLICATE); }
    bool isRepeatSeq(int seqId) const { return entry(seqId).hasFlag(SeqCacheMetadata::REPEAT); }
    bool isOutlierSeq(int seqId) const { return entry(seqId).hasFlag(SeqCacheMetadata::OUTLIER); }
    bool isSeqComplete(int seqId) const { return entry(seqId).hasFlag(SeqCacheMetadata::COMPLETE); }
    /// Sets the complete flag and counts it once; safe from several threads at once.
    void setSeqComplete(int seqId);
    /// Clears the complete flag and uncounts it when it was set; thread-safe likewise.
    void clearSeqComplete(int seqId);
    /// Sets or clears the repeat flag (thread-safe).
    void setSeqRepeat(int seqId, bool on);
    /// Sets the outlier flag (thread-safe).
    void setSeqOutlier(int seqId) { entry(seqId).setFlags(SeqCacheMetadata::OUTLIER); }
    /// Complete reads, references included (thread-safe read).
    int getNumCompleteSeqs() const { return __atomic_load_n(&numCompleteSeqs, __ATOMIC_RELAXED); }
    int getSeqFileIdx(int seqId) const;
    SeqFile* getSeqFile(int seqId) const { return sfmList[size_t(getSeqFileIdx(seqId))]; }

    // Pairs and libraries.
    int getPairOtherId(int seqId) const;
    /// Library of a paired read.
    int getLibraryId(int seqId) const;
    int getMinTruePairLogThresh(int seqId);
    int getMaxTruePairLogThresh(int seqId);
    /// Template name of a paired read into out: an SFF read's accession without "_left" or
    /// "_right" (empty without either); else the pair template's name, or the accession
    /// without its final "/1" or "/2".
    void getPairTemplate(int seqId, stringbuffer& out) const;
    /// Largest upper distance bound of the libraries with enough pairs (or a user distance).
    int getMaxPairThreshold() const;
    /// Records one pair distance in the statistics of the read's library.
    void addPairDistance(int seqId, int distance);
    void addLogPairDistance(int seqId, int distance);

    // Packed bases. Positions are 1-based and inclusive unless noted.
    bool hasSeqBases(int seqId) const { return packedReads.length(seqId) >= 1; }
    bool hasRefBases(int seqId) const {
        return seqId >= 0 && seqId < int(refSeqs.size()) && refSeqs[size_t(seqId)] != nullptr;
    }
    /// Empties out, then appends the whole packed read.
    void getSeqBases(int seqId, stringbuffer& out) const;
    /// Appends positions start .. min(end, packed length).
    void getSeqBasesSubstring(int seqId, stringbuffer& out, int start, int end) const;
    void getRefBasesSubstring(int seqId, stringbuffer& out, int start, int end) const;
    /// Empties out, then appends all bases of the reference.
    void getRefBases(int seqId, stringbuffer& out) const;

    /// Fills every unfilled window it can from packed read or reference bases, clamped to
    /// 1 .. stored length. Returns the number of windows filled.
    int fillSeqRegionsFromSeqBases(SeqRegions& regions) const;
    /// Fills every unfilled window from the decoded read (released at once), clamped likewise.
    int fillSeqRegionsFromSeqObj(SeqRegions& regions);
    /// On each side of every pair template, moves the first id with the highest chord-graph
    /// difference score to the front. Returns the number of templates.
    int adjustPairSeqs(ChordMatrix* matrix);
    char getSeqBasesChar(int seqId, int pos, bool complement) const;
    /// Class score of index pos (0-based) of the packed read.
    int getSeqBasesScore(int seqId, int pos) const;
    /// The class score of every base of the packed read.
    void getSeqBasesScores(int seqId, unsigned char* scores) const;
    /// Stores reference bases in slot refId (created when absent).
    void velGenomeBases(int refId, int length, const char* bases, bool compact);

    /// setGeneName for every reference with a gene name, typed by the reference mode.
    void createGeneAnnotations(SequenceAnnotator* annotator);

    // Trim reports in the output directory, written by the imports between openTrimFile and
    // closeTrimFile. Reports, not state: written in place.
    FILE* trimStatusFile = nullptr;    ///< "JovTrimStatus.txt"; null when the report is off
    FILE* trimmedReadsFile = nullptr;  ///< "JovTrimmedReads.fna"; open only with tr and the report
    FILE* trimmedQualFile = nullptr;   ///< "JovTrimmedReads.qual"; as trimmedReadsFile
    /// Opens the reports the project asks for, mode "w" (with the header line) when fresh,
    /// else "a". With the status report off nothing is opened.
    void openTrimFile(bool fresh);
    /// One status line; inputClip and used are 1-based (start, end) ranges (a used range given
    /// end first is swapped). Nothing when the report is not open.
    void writeReadToTrimFile(const char* accno, int rawLength, std::pair<int, int> inputClip,
                             std::pair<int, int> used);
    /// One record in both trimmed-read files (scores null: 20 for every base); library,
    /// templateName and direction may be null or empty. Nothing unless those files are open.
    void writeTrimmedRead(const char* accno, const char* bases, const unsigned char* scores, const char* library,
                          const char* templateName, const char* direction, int length);
    /// Closes whichever report files are open.
    void closeTrimFile();

    // References and trimming databases: whole sequences as reference entries (flag 0x10).
    /// Imports one reference FASTA file: every sequence becomes a complete reference entry with
    /// its bases, registered in the chord graph; cDNA projects take the reference mode and gene
    /// names from the descriptions. A duplicate name in the file, or a file without any
    /// sequence, ends the run. seq and bases are work records of the caller.
    void addFastaFile(InputFile* file, ChordMatrix* chordMatrix, Sequence* seq, stringbuffer* bases);
    /// Imports one vector FASTA file of a trimmer's private store (no log, not complete).
    void addVectorDatabaseFile(InputFile* file);

    /// The accession of an id (a built one beyond the pool); a reference in the rename table
    /// gets its new name. May be null for an id padded in the pool. The built form lives in a
    /// static buffer overwritten by the next call: not reentrant.
    const char* getAccno(int seqId) const;
    const char* _getAccno(int seqId) const;

    /// Serial I/O: appends readId to the list of scaffold scaffoldIdx.
    void addToSequentialOutputList(int scaffoldIdx, int readId);

    // ---- Decoded-read cache ----
    // Bounded at cacheLimit decoded reads: only the least recently used read is looked at for
    // reuse (O(1)); when it is pinned the cache grows instead. Reused nodes keep their Sequence
    // and its buffers. No locks: every call changes the cache, so callers serialise them.

    /// The decoded read with at least the parts asked for (bases with clip points, quality
    /// scores, flow index and flowgram); null when none is asked for (keepAll decodes every
    /// non-reference read whole). pin: keep the object until releaseSequence. Valid until the
    /// read's node is reused.
    Sequence* getSequence(int seqId, bool bases, bool quals, bool flows, bool pin);
    /// Undoes one pin; a read that is not cached or not pinned is an internal error.
    void releaseSequence(int seqId);
    void releaseSequences(const std::vector<int>& seqIds);
    /// Each value becomes the pinned read of its key (bases and quality scores), in key order.
    void getSequences(std::map<int, Sequence*>& seqs);
    void touchSequence(int seqId);
    void newCacheNode(int seqId);
    void deleteCacheNode(int seqId);
    /// Applies the stored clip to a decoded read, or records the read's clip on first use.
    void setClipPoints(Sequence* seq, int seqId);
    /// New clip (1-based, inclusive) for a read; rewrites its packed bases from the full-read
    /// texts.
    void resetTrimmedSeq(int seqId, const char* bases, const unsigned char* scores, int left, int right);
    /// out = the read's raw bases from its first base up to its primer trim point.
    void getUntrimmedSequence(int seqId, stringbuffer& out);
    /// Lengthens the right clip by 40 raw bases when that many lie beyond it.
    void resetSeqClipToRaw(int seqId);
    void doFileReadAdvise(int seqId, bool on);
    void adviseFillFromDisk(const std::set<int>& seqIds);
    void setFileReadMode(bool on);

    // ---- Output read lists ----
    /// Returns every cached read to the free list; list mode becomes use.
    void resetOutputSeqList(bool use);
    /// resetOutputSeqList(true), but the reads of the list read last that are among ids (any
    /// order, duplicates allowed) stay listed as they were decoded: the next readOutputSeqList
    /// decodes only the others, when it asks for the same parts.
    void resetOutputSeqListKeeping(const int* ids, size_t n);
    void addToOutputSeqList(int seqId);
    /// Decodes every listed read, in id order: from the read files, or from the packed reads.
    /// clippedFlowsOnly: SFF reads keep only their bases, scores and flow indexes up to their
    /// clip's last base and the flows up to the one calling it (see SeqFile::setClippedFlowsOnly),
    /// for readers that look up only the clipped bases, their scores and flows.
    void readOutputSeqList(bool bases, bool quals, bool flows, bool fromFiles, bool clippedFlowsOnly = false);
    /// Puts the list in use with no read decoded yet, for decoding on demand: readOutputSeqs
    /// and releaseOutputSeq then change only the slots of the reads they name, so other
    /// threads may look up the other listed reads meanwhile.
    void openOutputSeqList();
    /// Gives the reads slots and decodes them whole from the read files, as readOutputSeqList
    /// does; seqIds ascending and below the read count, reads already listed are skipped.
    void readOutputSeqs(const int* seqIds, size_t n);
    /// Returns a listed read's slot to the free list (its buffers kept for reuse); a pinned or
    /// unlisted read is left alone.
    void releaseOutputSeq(int seqId);
    /// Makes nodes until the cache holds at least n (idle or in use), the new ones idle. New
    /// nodes, and idle ones once a longer read has been met, are sized as sizeListedNode does,
    /// so that up to n reads in use take no further allocation.
    void reserveListSlots(size_t n);
    /// Reads of up to this many bases are coming: the next reserveListSlots sizes idle nodes
    /// for them, so that decoding them grows no node.
    void noteListedLength(int length);
    size_t getNumNodes() const { return numNodes; }
    /// Asks the memory for the read's slot, ahead of a call that looks it up.
    void prefetchSlot(int seqId) const {
        if (seqId >= 0 && size_t(seqId) < theCache.size()) prefetchLine(&theCache[size_t(seqId)]);
    }
    /// Asks the memory for the read's metadata entry.
    void prefetchEntry(int seqId) const {
        if (seqId >= 0 && size_t(seqId) < scmList.size()) prefetchLine(&scmList[size_t(seqId)]);
    }
    /// Asks the memory for the node in the read's slot (the slot is read now).
    void prefetchNode(int seqId) const {
        if (seqId >= 0 && size_t(seqId) < theCache.size()) prefetchLine(theCache[size_t(seqId)]);
    }
    /// Whether the bytes [offset, offset + size) cover a whole page of pageSize bytes (any
    /// non-empty range when pageSize is 0).
    static bool holdsWholePage(uint64_t offset, uint64_t size, uint64_t pageSize);
    /// Decodes list listIdx from the serial-I/O read file, reading it straight through.
    void readOutputSeqListSequential(int listIdx);
    /// Decodes seqIds from the named file (clip offsets are not written back).
    void readOutputSeqListSequential(int unused, const std::string& path, const std::vector<int>& seqIds);
    /// Writes the sequential lists to "seqIdList" in the type directory (diagnostics).
    void printSequentialIdList();

    // ---- State files and start-up synchronisation ----
    // ".SeqFileMetadata" (text table of the read files) and ".SeqCacheMetadata" (big-endian
    // records by read id), each replaced whole through a temporary file.

    static constexpr uint32_t SCM_MAGIC = 0x2E73636D;  ///< ".scm"
    static constexpr uint32_t SCM_VERSION = 2;

    /// Writes the file table (text) and the read records (binary) at the context's paths.
    void write(bool text, bool binary);
    /// Loads both files into an empty store. A reference-set counter below refSetCount empties
    /// the load and asks for a state reset, or with keepStale loads and marks the store stale.
    void readMetadata(const std::string& tablePath, const std::string& entryPath, const std::string& sffDir,
                      int refSetCount, bool keepStale);
    /// Loads the state, checks it against the project and, unless readOnly, imports the
    /// project's new reference and read files (graph may be null when readOnly).
    void readAndUpdate(ChordMatrix* graph, bool readOnly, bool keepStale);
    /// The project file of that path (references while not all loaded, reads, removed reads).
    InputFile* findInputFile(const std::string& path);
    void setUseShortReads();
    /// Descriptions made for files of the state that the project no longer lists.
    std::vector<std::unique_ptr<InputFile>> stateInputFiles;

    // ---- Read imports ----
    void addSFFFile(InputFile* inFile);
    void addFastaFile(InputFile* inFile);
    // Steps shared by the imports.
    /// Ends the run, naming the file, when the file list is full (1024 files).
    void checkFileRoom(const InputFile* in) const;
    /// Whether the project's include and exclude lists let the accession through.
    bool acceptedAccno(const std::string& name) const;
    /// True, with the long-read warnings (name followed by suffix), for a read too long to be
    /// stored or starting beyond what the entry's clip field holds.
    bool skipLongRead(const char* name, const char* suffix, int length, int clipStart, int& numLong,
                      const char* word);
    /// Appends a read entry with its file entry and accession (cut to 50); returns its id.
    int appendReadEntry(SeqFile* file, int fileIdx, const char* accno, size_t accnoLen, int length, int flags,
                        int clipStart, uint64_t offset, uint64_t size);
    /// The pair number of an SRA-style FASTQ file ('1', '2', or blank also for names of
    /// another form than the SRA run names).
    static char sraPairNumber(InputFile* in);

    // ---- Read-file removal, renaming and descriptions ----
    /// Drops the listed read files, renumbers the rest without gaps and fills seqIdMap (old id
    /// -> (new id, kept), dropped ids keep their old id); pair information and graph follow.
    bool removeSFFFiles(const std::vector<int>& fileIdxs, ChordMatrix* graph,
                        std::map<int, std::pair<int, bool>>& seqIdMap);
    /// Reads TAB-separated "old accession, new name[, description]" lines into renameMap.
    void buildSeqRenameTable(const std::string& path);
    /// The description of a read or reference (possibly empty).
    std::string getSequenceDescription(int seqId);

private:
    const SeqCacheMetadata& entry(int seqId) const {
        SAFE_ASSERT(seqId >= 0 && seqId < (int)scmList.size());
        return scmList[size_t(seqId)];
    }
    SeqCacheMetadata& entry(int seqId) {
        SAFE_ASSERT(seqId >= 0 && seqId < (int)scmList.size());
        return scmList[size_t(seqId)];
    }
    /// Log-distance record of a paired read's library.
    PairedEndLogLibrary& logLibrary(int seqId);

    /// Decodes a read into seq from its file (or from buf) and writes back a changed clip offset.
    void decodeRead(Sequence* seq, int seqId, bool bases, bool quals, bool flows, unsigned char* buf,
                    bool bufHasQual, bool writeBackClip);
    /// Neighbouring text entries of list decoding are read together: at most this many bytes
    /// and kSpanReads entries, entries of 1 to kSpanEntryLimit bytes, at most kSpanGapLimit
    /// unneeded bytes between two.
    static constexpr uint64_t kSpanLimit = 1 << 20, kSpanEntryLimit = 99999, kSpanGapLimit = 4096;
    static constexpr size_t kSpanReads = 512;
    /// The last position of outputSeqIds from first on whose entries are read in one span
    /// with first's, their positions in spanEntries; spanEntries is left empty when first's
    /// entry is not read through a span (not a text entry, or of no size it takes).
    size_t spanEnd(size_t first, bool bases, const SeqFile* file);
    /// decodeRead from the read's file; a span's text entry (at not null) from its known offset and size.
    void _decode(Sequence* seq, int seqId, SeqFile* file, const SpanEntry* at, bool bases, bool quals, bool flows,
                 unsigned char* buf, bool bufHasQual, bool writeBackClip);
    /// The release advice after a decode, left out where its ranges hold no whole page: the
    /// kernel drops only whole pages, so it would drop nothing.
    void releaseReadAdvice(int seqId);
    /// The same for a read of file f.
    void releaseReadAdvice(int seqId, SeqFile* f);
    /// Makes theCache hold seqId and every id of the store.
    void growSlots(int seqId);
    /// Gives seqId a slot of the output list unless it has one (theCache holds seqId).
    void takeListSlot(int seqId);
    /// Returns the ring's reads and the listed ones to the free list, but with keepMarked the
    /// listed reads marked listKept, which stay listed as decoded.
    void releaseListNodes(bool keepMarked);
    static int listPartsOf(bool bases, bool quals, bool flows, bool fromFiles, bool clippedFlowsOnly) {
        return int(bases) | int(quals) << 1 | int(flows) << 2 | int(fromFiles) << 3 | int(clippedFlowsOnly) << 4;
    }
    /// Notes the buffer sizes of a read list decoding filled.
    void noteListedSizes(const Sequence* seq);
    /// Decodes the reads of outputSeqIds from position first on, from the read files; reads
    /// get the release advice only (their decode reads their bytes at once).
    void decodeListedReads(size_t first, bool bases, bool quals, bool flows);
    /// Reads the listed ids' entries from f, which holds them back to back.
    void readSequentialEntries(FILE* f, uint64_t fileSize, const std::vector<int>& seqIds, bool writeBackClip);
    void unlinkFromRing(CACHE_STRUCT* node);
    /// A new node with an empty read, counted in numNodes.
    CACHE_STRUCT* makeNode();
    /// Before list decoding fills a node: a buffer without room for the longest read list
    /// decoding has met (at most 4,096 bases) and 100 more grows to that and a quarter more.
    /// Reads of the usual lengths then fit any node.
    void sizeListedNode(Sequence* seq) const;
};
