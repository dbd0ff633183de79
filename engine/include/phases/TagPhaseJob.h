#pragma once
#include <cstdint>
#include <vector>

#include "align/DiffAlign.h"
#include "chords/ChordEdge.h"
#include "chords/ChordNode.h"
#include "util/IntNull.h"
#include "util/stringbuffer.h"

class TagChordNode;
class TagOverlapper;

/// One tag search job: a batch of chords (assembly) or reference nodes (mapping), the scan
/// buffers and alignment records reused by every scan, and the job's own copy of every tag's
/// best-placement record. Used by one thread at a time.
class TagPhaseJob {
public:
    /// A job's record of one tag.
    struct JobSeqInfo {
        int score = 0;
        int numident = 0;
        int seqchange = INTNULL;   ///< INTNULL: the job changed the record and owns mn; else a
                                   ///< position in the phase's change list (mn is global, read-only)
        uint32_t hitScan = 0;      ///< scan (low 32 bits of the counter) of the latest seed hit
        int hitPos = 0;            ///< scan position of that hit
        uint32_t alignScan = 0;    ///< scan of the latest accepted alignment
        int alignEnd = 0;          ///< scan position where that alignment ends
        bool repeatFlag = false;
        TagChordNode* mn = nullptr;
    };

    TagOverlapper* overlapper;           ///< the tag index, shared read-only
    int maxTagLength;
    std::vector<ChordNodePtr> nodeBatch;  ///< mapping: reference nodes to scan
    std::vector<int> chordBatch;          ///< assembly: chord ids to scan
    uint64_t scanCounter = 0;             ///< raised before each scan; records compare its low 32 bits
    stringbuffer scanSeq;                 ///< bases of the current scan
    std::vector<int> scanChords;          ///< per scan base: its chord
    std::vector<int> scanCols;            ///< per scan base: its chord column
    DiffAlign searchAlign;                ///< reused by every seed alignment
    DiffAlign nodeAlign;                  ///< reused by every placement alignment
    std::vector<JobSeqInfo> jobseqs;      ///< by tag index
    std::vector<int> changedTags;         ///< tags whose record changed in the current batch
    int mainSeqChangesIdx = 0;            ///< phase change-list entries copied so far
    stringbuffer consBuf[2];              ///< chord consensus: scanned chord, continued chord
    std::vector<ChordEdgePtr> edgeBuf;    ///< edges at the scanned chord's end

    TagPhaseJob(TagOverlapper* index, int tagCount, int maxTagLength);
    /// Frees the job's own members only; every chain it owned was settled by the merge.
    ~TagPhaseJob();
    TagPhaseJob(const TagPhaseJob&) = delete;
    TagPhaseJob& operator=(const TagPhaseJob&) = delete;

    /// The scan's low 32 bits, as records store it.
    uint32_t currentScan() const { return uint32_t(scanCounter); }
    /// Empties the scan sequence and its chord and column lists.
    void clearScan();
};
