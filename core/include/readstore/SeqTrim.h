#pragma once
#include <string>
#include <utility>
#include <vector>

class Context;
class InputFile;
class DiffAlign;
class Logger;
class Overlapper;
class SeedTable;
class SeqCache;
class Sequence;
class stringbuffer;

/// Sequencing primers cut off the 3' end of flowgram reads.
extern const char* const BIRCH_PRIMER_SEQ;
extern const char* const CEDAR_PRIMER_SEQ;
/// The 2686-base cloning vector of the paired-end linker set, in its standard numbering.
extern const char* const PUC19_SEQ;

/// The read trimmer of a project: its trimming settings and the sequence sets reads are trimmed
/// against. Every set lives in a private read store searched through seed tables in the special
/// modes and overlap finders of its own. Positions are 1-based in the raw read; a right end is
/// the last kept base. The trimmer owns every store, table, finder and record it holds.
///
/// One thread at a time: the trimming operations keep their scratch in function-local statics
/// shared by all trimmers.
class SeqTrim {
public:
    Context* ctx = nullptr;               ///< not owned; null for the empty trimmer
    Logger* logger = nullptr;             ///< the engine's logger; not owned

    // Trimming database: 60 bases or more in the mode-1 table, 14 to 59 in the mode-2 table,
    // 16 or fewer also (with their reverse complements) in the short list.
    SeqCache* vecSeqCache = nullptr;
    SeedTable* vecSeedTable = nullptr;
    SeedTable* vecSmallSeedTable = nullptr;
    Overlapper* vecOverlapper = nullptr;
    Overlapper* vecSmallOverlapper = nullptr;
    std::vector<std::string> shortVecSeqs;
    std::vector<DiffAlign*> shortVecStartAligns;
    std::vector<DiffAlign*> shortVecEndAligns;

    // Screening database: 60 bases or more in the mode-1 table, the rest in the mode-2 table.
    SeqCache* screenSeqCache = nullptr;
    SeedTable* screenSeedTable = nullptr;
    SeedTable* screenSmallSeedTable = nullptr;
    Overlapper* screenOverlapper = nullptr;
    Overlapper* screenSmallOverlapper = nullptr;

    std::string vectorDatabase;           ///< trimming database path; empty for none
    std::string screeningDatabase;        ///< screening database path; empty for none
    std::vector<std::string> primerSeqs;  ///< BIRCH_PRIMER_SEQ, then CEDAR_PRIMER_SEQ

    // Paired-end linkers (two linkers in the mode-3 table, the cloning vector in the mode-1 one).
    SeqCache* pairedVecSeqCache = nullptr;
    SeedTable* pairedVecSeedTable = nullptr;
    SeedTable* pairedVecSmallSeedTable = nullptr;
    Overlapper* pairedVecOverlapper = nullptr;
    Overlapper* pairedVecSmallOverlapper = nullptr;
    std::vector<std::string> shortPairedSeqs;
    std::vector<DiffAlign*> shortPairedStartAligns;
    std::vector<DiffAlign*> shortPairedEndAligns;

    bool tesselMode = false;              ///< capture-array mapping
    SeqCache* tesselVecSeqCache = nullptr;
    SeedTable* tesselVecSeedTable = nullptr;
    SeedTable* tesselVecSmallSeedTable = nullptr;
    Overlapper* tesselVecOverlapper = nullptr;
    Overlapper* tesselVecSmallOverlapper = nullptr;

    bool cdnaMode = false;
    SeqCache* cdnaSeqCache = nullptr;
    SeedTable* cdnaSeedTable = nullptr;
    Overlapper* cdnaSmallOverlapper = nullptr;

    SeqCache* illVecSeqCache = nullptr;
    SeedTable* illVecSeedTable = nullptr;
    Overlapper* illVecSmallOverlapper = nullptr;

    /// The project's trimmer: settings from the context; builds no sequence set.
    explicit SeqTrim(Context* ctx);
    /// An empty trimmer without context or primers.
    SeqTrim();
    ~SeqTrim();
    SeqTrim(const SeqTrim&) = delete;
    SeqTrim& operator=(const SeqTrim&) = delete;

    // ---- sequence sets ----
    /// Releases the trimming- and screening-database sets and the short list.
    void cleanOverlaps();
    /// (Re)builds the two user-database sets from vectorDatabase and screeningDatabase.
    bool initVectorDatabase();
    /// Built-in sets, each built once (a second build is an internal error).
    void initPairedVecDatabase();
    void initTesselVecDatabase();
    void initCdnaVecDatabase();
    void initIlluminaVecDatabase();

    // ---- quality, droop and N trimming ----
    /// New (left, right) within the range; bases and quals hold the raw read (position p at
    /// index p - 1). A result of 5 bases or fewer comes back as (right, right).
    std::pair<int, int> doQualityTrimming(const char* bases, const unsigned char* quals, int left, int right,
                                          int threshold);
    /// The same over a decoded read's current clip; a read without scores keeps its clip.
    std::pair<int, int> doQualityTrimming(Sequence* seq, int threshold);
    /// New right end; flows holds the absolute flow of each base (index p - 1).
    int doDroopTrimming(const char* bases, const int* flows, int left, int right);
    /// (begin, end) as 0-based start and exclusive end; begin == end: screened out.
    std::pair<int, int> trimAndScreenNs(const stringbuffer& bases);

    // ---- primers and adaptors ----
    /// New right end (never below left) after cutting trailing Ns and the longest primer aligned
    /// at the read's end; bases is the raw read (position p at index p - 1).
    int doPrimerTrimming(const char* bases, int left, int right);
    /// New right end (never below left) after trailing Ns, a trailing single-base run and the
    /// Illumina adaptors near the right end.
    int doIlluminaPrimerTrimming(const char* bases, int left, int right);
    /// Logs suspected 5' and 3' primers shared by many reads of ids firstId .. endId - 1.
    void doPrimerWarning(SeqCache* cache, int firstId, int endId);

    // ---- vector, linker and screening ----
    /// New trim range (left, right) of the read; end is the right end to start from (-1: the
    /// read's length). A screened-out read comes back with both ends equal.
    std::pair<int, int> doVectorTrimming(int seqId, const stringbuffer& bases, bool paired, int end);
    /// Whether the read holds a paired-end linker or is mostly cloning vector.
    bool doPairedEndChecking(const stringbuffer& bases);
    /// Debugging aid: appends the read as FASTA to "trimmedReads.fna" in the working directory,
    /// opened for writing at the first call and kept open; writes nothing when it cannot be opened.
    static void checkForLinkers(const char* name, const stringbuffer& bases);

private:
    /// The parts of one built-in set.
    struct BuiltInSet {
        SeqCache*& store;
        SeedTable*& big;
        SeedTable*& small;
        Overlapper*& bigFinder;
        Overlapper*& smallFinder;
    };

    std::vector<InputFile*> dbFiles;  ///< the user databases' file records; owned

    /// A new keep-all store holding the FASTA file at path, with the log lines of what.
    SeqCache* loadDatabase(const std::string& path, const char* what);
    /// Stores the sequences as references of the set's new store; 60 bases or more go to the
    /// big table (bigMode 0: none), then shortBelow bases or more to the small table, shorter
    /// ones to the linker short list.
    void buildSet(BuiltInSet& set, const char* const* seqs, size_t count, int bigMode, int smallMode,
                  int shortBelow);
};
