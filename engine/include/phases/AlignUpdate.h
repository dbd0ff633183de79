#pragma once
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "align/AlignUtil.h"
#include "chords/ChordNode.h"
#include "chords/Ptr.h"
#include "util/stringbuffer.h"

class AlignMapAligner;
struct AlignMapTask;
class Chord;
class ChordMatrix;
class Context;
class DiffAlign;
class Logger;
class SeqCache;
class Sequence;
class Timer;

/// Merges one pairwise alignment (read against read, or read against reference) into the chord
/// graph, pass by pass, until every aligned base pair lies in one chord column. One object per
/// updating thread; every scratch buffer of its operations is per thread. The caller holds
/// every chord the update may edit: no operation here takes or tests a chord lock.
class AlignUpdate {
public:
    /// Kinds of alignment regions, by how the two sides relate to chords.
    enum RegionType {
        QtoS = 0,      ///< query outside chords, subject in one node: add query to subject's chord
        StoQ = 1,      ///< query in one node, subject outside: add subject to query's chord
        QgapS = 2,     ///< query gap, subject bases
        SgapQ = 3,     ///< subject gap, query bases
        QeqS = 4,      ///< both in the same chord on the same columns
        QdiffS = 5,    ///< both in chords, different chords: merge candidates
        QshiftS = 6,   ///< both in the same chord on different columns
        QnewS = 7,     ///< both outside chords: a new chord is needed
        SgapPrev = 8,  ///< subject gap forced into the previous region's subject chord
        SgapNext = 9,  ///< ... into the next region's subject chord
        QgapPrev = 10, ///< query gap forced into the previous region's query chord
        QgapNext = 11, ///< ... into the next region's query chord
        QsplitS = 12   ///< marked as split; never produced, passed over
    };

    /// One maximal run of alignment columns in which both sides relate to chords the same way.
    struct AlignRegion {
        int type = QnewS;
        int apos = 0;         ///< first alignment column
        int aend = 0;         ///< last alignment column, inclusive
        int queryComp = 0;    ///< the query node's records are complemented
        int subjComp = 0;
        int queryBases = 0;   ///< query records with a read position
        int subjBases = 0;
        uint8_t qremove = 0;  ///< remove the query node from its chord
        uint8_t sremove = 0;
        uint8_t skip = 0;     ///< do not apply
        ChordNodePtr queryCn; ///< INTNULL when the query lies in no chord here
        ChordNodePtr subjCn;
        int qsoffset = INTNULL, qeoffset = INTNULL;  ///< query chord columns [qsoffset, qeoffset)
        int ssoffset = INTNULL, seoffset = INTNULL;  ///< subject chord columns
    };

    /// Pass limit of one update.
    static constexpr int MAX_PASSES = 15;
    /// A run of unaligned bases is cut into new chords of NEW_CHORD_CHUNK + 1 bases while more
    /// than NEW_CHORD_LAST remain; the rest forms the last chord.
    static constexpr int NEW_CHORD_CHUNK = 975;
    static constexpr int NEW_CHORD_LAST = 985;

    ChordMatrix* matrix;   ///< not owned
    SeqCache* seqCache;    ///< the matrix's read store
    Context* context;      ///< the read store's project; assembly when its type is 1
    AlignUtil* alignUtil;  ///< owned
    Logger* logger;        ///< not owned; null writes no log lines
    int mergeCount;        ///< merges made by shiftOrMergeChords
    uint8_t maskComplement[16];  ///< complement of a 4-bit base mask (A=1 C=2 G=4 T=8)
    /// Mapping: the next updateChords call's first pass takes its index alignment from this task
    /// of passOneAligner when its inputs are equal; both are cleared by that pass. Not owned.
    AlignMapAligner* passOneAligner = nullptr;
    AlignMapTask* passOneTask = nullptr;

    AlignUpdate(ChordMatrix* matrix, Logger* logger);
    ~AlignUpdate();
    AlignUpdate(const AlignUpdate&) = delete;
    AlignUpdate& operator=(const AlignUpdate&) = delete;

    bool isAssembly() const;

    /// Merges `align` into the graph in at most MAX_PASSES passes. Mapping: querySeq is the read
    /// and the subject a reference; finalAlign (may be null) receives the alignment as realised
    /// in the chords in the first pass. Assembly: querySeq, subjSeq, finalAlign are null; the
    /// alignment's ends may be trimmed in place. timer may be null.
    void updateChords(Sequence* querySeq, Sequence* subjSeq, DiffAlign* align, bool stoqOnly,
                      bool contain, bool force, DiffAlign* finalAlign, Timer* timer);

    /// Fills task with the inputs of the first pass's index alignment of read against align's
    /// reference, as updateChords builds them; reads the graph only.
    void mapPassOneInputs(Sequence* read, const DiffAlign& align, AlignMapTask& task);

    /// Adds read positions start..end (end < start with dir 1) to the chord along its columns
    /// [colStart, colEnd), inserting a column for each base that faces none; every inserted run
    /// is appended to added as (column, count). text (position p at index p - 1) may be null.
    bool simpleUpdateChords(int seqId, int start, int end, int dir, int chordId, int colStart,
                            int colEnd, std::vector<std::pair<int, int>>& added, const char* text,
                            bool queryGapEndsOnly);

    // Character alignment arrays. Each appends to out; the result is (start, end) after
    // homopolymer extension (mapFillRefCHAR: first position recorded, extended end).
    std::pair<int, int> mapFillRefCHAR(int refId, int start, int end, int strand,
                                       std::vector<CHAR>& out);
    std::pair<int, int> mapFillSeqCHAR(Sequence* read, int start, int end, int reversed,
                                       std::vector<CHAR>& out, bool keepStart, bool keepEnd);
    std::pair<int, int> asmFillSeqCHAR(int seqId, int start, int end, int reversed,
                                       std::vector<CHAR>& out, bool keepStart, bool keepEnd);
    /// Complements characters and masks of a record and inverts its complemented mark.
    void complementCHAR(CHAR& ch) const;

    /// Normalises an index alignment in place: end columns, gap shifting in runs, poor ends.
    void trimIndex(const std::vector<CHAR>& qchars, std::vector<int>& qidx,
                   const std::vector<CHAR>& schars, std::vector<int>& sidx, bool trimEnds,
                   bool dropLeadingGaps, bool queryGapEndsOnly);
    /// Writes a mapping index alignment into align as text; returns its score.
    int mapCharAlignToString(const std::vector<CHAR>& qchars, const std::vector<int>& qidx,
                             const std::vector<CHAR>& schars, const std::vector<int>& sidx,
                             int reversed, DiffAlign& align);

    /// Appends the regions of the alignment; true when nodes must be removed first.
    bool getRegions(const std::vector<CHAR>& qchars, const std::vector<int>& qidx,
                    const std::vector<CHAR>& schars, const std::vector<int>& sidx,
                    std::vector<AlignRegion>& regions);
    // Column walks of getRegions and of the region application; static, so that tests can
    // hold them against plain walks.
    /// Phase one of getRegions: appends the maximal regions of the alignment, before the removal
    /// tests and the folding of gap regions.
    static void cutRegions(const std::vector<CHAR>& qchars, const std::vector<int>& qidx,
                           const std::vector<CHAR>& schars, const std::vector<int>& sidx,
                           std::vector<AlignRegion>& regions);
    /// One side over alignment columns [from, to]: its letters ('-' where it has no record) into
    /// letters, its first and last record index, read position and chord column (-1 when none),
    /// and the chord of its first record in one, with that record's mark as comp (null chord and
    /// comp as given when no record is in one). With to < from only letters is written (emptied).
    static void walkSide(const std::vector<int>& idx, const std::vector<CHAR>& chars, int from, int to,
                         stringbuffer& letters, int& firstIdx, int& lastIdx, int& firstPos, int& lastPos,
                         Chord*& chord, int& comp, int& firstCol, int& lastCol);

    /// Run numbers of the reference records out[first..]: consensus (strong) columns count a new
    /// run at each change of letter; other columns take the open run's number while they continue
    /// its letter, else 0.
    static void numberRuns(std::vector<CHAR>& out, size_t first);

    /// One line per region; nothing when file is null.
    void logRegions(FILE* file, std::vector<AlignRegion>& regions, int qid, int sid, bool stoqOnly);

    /// Merges the two chord ranges; the merged chord, or null when none was made. The side
    /// pieces are left in the four outputs (null when none or joined back).
    Chord* shiftOrMergeChords(int qid, Chord* qChord, int qOffset, int qLength, int sid,
                              Chord* sChord, int sOffset, int sLength, stringbuffer& qbuf,
                              stringbuffer& sbuf, std::vector<std::pair<int, int>>& alignList,
                              bool force, bool qRev, bool& tooDifferent, bool& changed,
                              Chord** queryLeft, Chord** queryRight, Chord** subjLeft,
                              Chord** subjRight);
    /// Adds read positions between nearPos and farPos (next to the node) to the node's chord in
    /// new columns; true when added. read (may be null) gives the bases when the store has none.
    bool extendChordNode(int seqId, ChordNodePtr node, int nearPos, int farPos, bool debug,
                         Sequence* read);
    /// Moves unaligned bases of a homopolymer run into the gap columns of the run's node.
    void fillHomopolymer(int seqId);

private:
    struct Pass;
    /// The mapping fills of the read's and the reference's side of align.
    void mapFillChars(Sequence* read, const DiffAlign& align, std::vector<CHAR>& qchars,
                      std::vector<CHAR>& schars);
    /// Test switch: computes the index alignment of these inputs and fails unless it equals
    /// qidx/sidx.
    void checkReused(int seqId, int qs, int qe, const stringbuffer& qal, int ss, int se,
                     const stringbuffer& sal, const std::vector<CHAR>& qchars,
                     const std::vector<CHAR>& schars, const std::vector<int>& qidx,
                     const std::vector<int>& sidx);
    /// Test switch: writes the index alignment as text and fails unless it equals the task's.
    void checkReusedText(int seqId, const std::vector<CHAR>& qchars, const std::vector<int>& qidx,
                         const std::vector<CHAR>& schars, const std::vector<int>& sidx, int reversed,
                         const DiffAlign& text);
    /// Homopolymer extension scan of one side; true when an extension was attempted.
    bool _extendScan(const std::vector<CHAR>& chars, const std::vector<int>& idx, int seqId,
                     bool subject);
    /// Triage; false when the update ends.
    bool _triage(Pass& p);
    /// Node removal; true when anything was removed.
    bool _removal(Pass& p);
    /// New chords or node extension for the first QnewS region; true when the graph changed.
    bool _newChords(Pass& p);
    /// The region application loop; true when every region was visited (the update ends).
    bool _applyRegions(Pass& p);
    /// Inserts gap columns into chord for the '-' runs of target; false when there is no room.
    bool _gapColumns(Pass& p, Chord* chord, int startCol, stringbuffer& target,
                     const stringbuffer& added, bool targetIsQuery, bool& shifted);
    /// Walking gapPattern from startCol, inserts before each run of '-' as many columns holding
    /// the contents' letters there; appends (column, count) per run to runs.
    void _insertGapRuns(Chord* chord, int startCol, const stringbuffer& gapPattern,
                        const stringbuffer& contents, bool queryChord, stringbuffer& strbuf,
                        std::vector<std::pair<int, int>>& runs);
    /// addSeqToChord, then (when tidy) trimGaps and trim of the chord on success.
    bool _addToChord(Chord* chord, int col, int length, int seqId, int start, int end,
                     const stringbuffer& letters, bool tidy);
};
