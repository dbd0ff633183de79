#pragma once
// The alignment query server: start-up on a finished project, the line protocol and its commands.
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "query/ContigIndexMetadata.h"
#include "scaffold/ChordRegion.h"
#include "util/stringbuffer.h"

class Alignment;
class ChordCache;
class ChordMatrix;
class Context;
class Logger;
class SeqCache;

/// One server per process. Replies go to `out` (standard output), requests come from `in`.
class VelQuery {
public:
    static constexpr int LINE_BUFFER = 10000;          ///< request line buffer, terminator included
    static constexpr unsigned MAX_SECTION_BASES = 1000000;  ///< widest section served
    static constexpr uint32_t GUI_MAGIC = 0x2e677569;  ///< ".gui"

    Context* context = nullptr;
    SeqCache* seqCache = nullptr;      ///< owned by chordMatrix
    ChordCache* chordCache = nullptr;  ///< owned by chordMatrix
    ChordMatrix* chordMatrix = nullptr;
    Alignment* alignment = nullptr;
    Logger* logger = nullptr;
    bool isStale = false;
    bool isIndexRead = false;
    bool hasHcDiffs = false, hasHcStructVars = false, hasHcStructRearrangements = false;
    bool hasGeneStatus = false, hasRefStatus = false;
    bool lazyChords = false;
    std::vector<ContigIndexMetadata> contigIndexList;
    std::vector<RefSeqInfo> refSeqList;
    std::vector<SffInfo> sffInfoList;
    std::vector<ContigMetadata> sectionContigs;
    std::vector<ChordRegion> chordRegions;
    unsigned sectionStartCol = 0, sectionEndCol = 0;
    int indexVersion = 0;
    bool contigFilterOn = false;
    std::vector<std::string> oneShotParams;

    FILE* out;                 ///< replies
    FILE* in;                  ///< requests
    int pauseMicros = 50000;   ///< pause after each request

    VelQuery();
    ~VelQuery();
    VelQuery(const VelQuery&) = delete;
    VelQuery& operator=(const VelQuery&) = delete;

    // ---- start-up and loop ----
    /// Opens the project of the command line, tests the run lock, loads the read store, the
    /// chord graph (whole or on demand), the contig index and the SFF headers.
    void initialize(int argc, char** argv);
    /// The command loop after "ready"; returns at "stop" or the end of input.
    void run();
    /// Answers one request line (len bytes); false after "stop".
    bool handleRequest(const char* line, size_t len);
    /// The value of parameter name in line (see the protocol), as text.
    static std::string getToken(const char* line, const char* name);
    /// Decimal conversion with an optional sign; false for a value beyond int.
    static bool toInt(const std::string& text, int& value);
    void outputFmtToStdOut(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // ---- contig index ----
    bool readContigMetadataIndex(const std::string& path);
    bool readContigMetadata(const ContigIndexMetadata& entry, ContigMetadata& record);
    ContigIndexMetadata getContigIndexMetadata(int idx) const;
    RefSeqInfo getRefSeqMetadata(int idx) const;

    // ---- sections ----
    void getAlignSection(int refIdx, unsigned first, unsigned last);
    bool setAlign(int refIdx, unsigned first, unsigned last);
    std::pair<unsigned, unsigned> base2Col(unsigned first, unsigned last, const ContigIndexMetadata& e,
                                           const ContigMetadata& m) const;
    std::pair<int, std::string> getConsensusSeq(const ContigMetadata& m, bool whole) const;
    /// The last base position of a record.
    unsigned lastBaseOf(const ContigIndexMetadata& e) const;

    // ---- reads ----
    void readSFFInfo();
    void getQualityScores(int seqId);
    void getFlowgram(int seqId, bool reverse);
    void getFlowgramLiteral(int seqId, bool raw);

    // ---- lists ----
    void getContigNames();
    void getContigsMeta();
    void getContigMetadata(const std::string& text);
    void getContigMetadata(int idx);
    void getRefSeqList();
    void getReferencesMeta();
    void getReferenceContigsInfo(int refId);
    void readFile(const std::string& path);

    // ---- one-shot ----
    static std::vector<std::string> parse(const std::string& text, const char* separators);
    void processParams();

private:
    bool isPadCol(const ContigMetadata& m, const ChordInfo& ci, unsigned recCol, int chordCol) const;
    bool checkSeqId(const std::string& token, int& seqId);
    void loadSectionChords(const std::vector<ContigMetadata>& recs, unsigned first, unsigned last);

    // Buffers kept between requests.
    std::vector<std::pair<int, int>> refEntries_;  ///< per reference: its first and end index entry
    std::vector<ContigMetadata> pendingContigs_;
    std::vector<ChordRegion> pendingRegions_;
    std::vector<std::pair<int, uint64_t>> chordOffsets_;
    std::vector<unsigned char> readBuf_;
    stringbuffer text_;
    std::string token_;
};
