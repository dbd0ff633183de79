#pragma once
#include <climits>
#include <vector>

#include "util/stringbuffer.h"

/// One requested subject window.
struct SeqChunk {
    int subjId;             ///< INT_MAX: merged into another window
    int lBound;             ///< 1-based, inclusive
    int uBound;             ///< inclusive
    stringbuffer* bases;    ///< owned by the SeqRegions set; null until a filler takes one
    bool filled;            ///< bases hold positions lBound..uBound
};

/// The window getSeq actually served.
struct SeqBounds {
    int subjId;
    int lBound;
    int uBound;
};

/// The subject windows of one query: the finder adds and merges them, a caller fills them with
/// bases, the finder reads them back. Reused query after query; its buffers are parked in
/// freeBuffers between queries and freed only with the set. One thread at a time.
class SeqRegions {
public:
    std::vector<SeqChunk> chunks;
    int cursor;                              ///< index of the window served last; -1 none
    std::vector<stringbuffer*> freeBuffers;  ///< owned, waiting for reuse
    bool locked;                             ///< set by MergeSubSeqs; no window may be added

    SeqRegions();
    ~SeqRegions();
    SeqRegions(const SeqRegions&) = delete;
    SeqRegions& operator=(const SeqRegions&) = delete;

    /// Appends an unfilled window without bases; the set must not be locked ("!locked").
    void addWindow(int subjId, int lBound, int uBound);
    /// Sorts the windows, merges overlapping or adjacent ones of a subject (joining their bases
    /// when both are filled) and locks the set; fewer than 2 windows: nothing at all.
    void MergeSubSeqs();
    /// The bases of the first window of subjId that meets [lBound, uBound]; bounds get the
    /// served window. A missing or unfilled window ends the process through fatal.
    stringbuffer* getSeq(int subjId, int lBound, int uBound, SeqBounds& bounds);
    /// As getSeq, but null instead of ending the process (bounds then unchanged).
    stringbuffer* findSeq(int subjId, int lBound, int uBound, SeqBounds& bounds);
    /// The distinct subject ids in window order.
    void getIds(std::vector<int>& ids) const;
    /// Parks every window's buffer, removes the windows and unlocks.
    void clear();

    /// The buffer a filler writes a window's bases into: the window's own, else the last
    /// parked one, else a new one (capacity 128, doubling). Returned empty and attached.
    stringbuffer* fillBuffer(SeqChunk& chunk);

    /// Ascending subjId, then lBound, then uBound.
    static bool sortSeqChunksFn(const SeqChunk& a, const SeqChunk& b);

private:
    std::vector<SeqChunk> sortScratch;  ///< merge-sort workspace, kept between queries

    /// Index of the window getSeq serves, or -1.
    int _find(int subjId, int lBound, int uBound) const;
    void _park(SeqChunk& chunk);
    void _stableSort();
};
