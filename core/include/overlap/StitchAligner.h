#pragma once
#include <string>
#include <vector>

#include "util/stringbuffer.h"

class DiffAlign;
class SeqCache;
class SeqRegions;

/// Recognises two partial alignments of one read on one subject that a short indel gap or an
/// overlap has split, trims their overlap and joins them into one record. Keeps the state of
/// the last pair examined. One per overlap finder, used by its thread only.
///
/// Gaps: 1 means the halves meet; g > 1 leaves g - 1 positions between them; g <= 0 is an
/// overlap of 1 - g positions. The gap side is the query when gapOnQuery is set, else the
/// subject; on the other (anchor) side the halves meet or overlap.
class StitchAligner {
public:
    int minLength;          ///< columns each half must keep after a trim
    double minPctIdent;     ///< identity (0..100) each half must keep after a trim
    int dir;                ///< strand of the pair: 0 forward, 1 query reversed
    DiffAlign* firstAlign;  ///< lower subject start; not owned
    DiffAlign* secondAlign; ///< not owned
    bool gapOnQuery;        ///< queryGap > subjGap
    bool overlapping;       ///< the split overlaps and must be trimmed before stitching
    int subjGap;            ///< second.subjStart - first.subjEnd
    int queryGap;           ///< along the read in the pair's direction
    int trimCut;            ///< second half's anchor start chosen by the last trim
    int firstAnchorStart, firstAnchorEnd, firstGapStart, firstGapEnd;
    int secondAnchorStart, secondAnchorEnd, secondGapStart, secondGapEnd;
    int firstLow, firstHigh, secondLow, secondHigh;  ///< written by getStartEndPoints
    int pairSubjId, pairQueryId;  ///< of the last split found
    stringbuffer scratch;   ///< subject bases fetched from the read store

    StitchAligner(int minLength, double minPctIdent);
    ~StitchAligner();
    StitchAligner(const StitchAligner&) = delete;
    StitchAligner& operator=(const StitchAligner&) = delete;

    /// Orders a and b by subject start and classifies them; true on a split.
    bool isSplit(DiffAlign& a, DiffAlign& b);
    /// Classifies the current pair (gaps, sides, overlap; coordinates on a split).
    bool detection();
    /// The anchor-side and gap-side start and end of both halves, as the records store them.
    void initCoords();
    /// A same-strand pair that is no split but intersects.
    bool isIntersectButNotSplit(DiffAlign& a, DiffAlign& b);
    /// Both records' intervals on one side, low end first.
    void getStartEndPoints(DiffAlign& a, DiffAlign& b, bool subjectSide);
    /// The two records cover the same stretch, or one lies inside the other (10-base slack).
    bool isRepeat(DiffAlign& a, DiffAlign& b);
    /// Checks the record's line lengths and base counts by internal assertion; returns true.
    bool isValid(DiffAlign& aln);
    /// Recounts ident, del, sub, diff, origdiff, errors and score of a joined record.
    void countAlignStats(DiffAlign& aln);
    /// Sets ident, del, diff (from the indel rows q, s) and sub, errors, origdiff (from the
    /// substitution rows) of aln; leaves the other counts.
    static void countRows(const stringbuffer& q, const stringbuffer& s, const stringbuffer& origQ,
                          const stringbuffer& origS, DiffAlign& aln);

    /// Joins the current pair into out (a cleared record). Subject bases of a gap come from
    /// readStore when useSeqBases is set, else from regions; readBases is the read, forward.
    /// False, with the halves unchanged, when the gap exceeds 100 bases, when the pair still
    /// overlaps or is not joinable, or when the gap's bases are not available.
    bool stitch(DiffAlign& out, SeqRegions& regions, bool useSeqBases, SeqCache* readStore,
                const std::string& readBases);
    /// Removes the overlap of the current pair in place; false (records unchanged) when the cut
    /// would break minLength or minPctIdent.
    bool trim();
    /// Whether a cut of firstCut trailing columns of the first half and secondCut leading
    /// columns of the second keeps both halves within the thresholds.
    bool checkTrimmed(int firstCut, int secondCut);
    /// The len bases filling the gap (lBound is firstGapStart); false when they cannot be had.
    bool getMidChunk(int lBound, int len, bool substitutionForm, std::string& fill,
                     SeqRegions& regions, bool useSeqBases, SeqCache* readStore,
                     const std::string& readBases);
    /// The record's gap-side line in the indel form.
    std::string& ng(DiffAlign* rec);

private:
    // Workspace, reused from pair to pair. The halves' lines are read into these buffers so
    // that reading them leaves the records as they are.
    stringbuffer firstQ, firstS, secondQ, secondS;  ///< lines of the two halves
    stringbuffer countQ, countS;                    ///< getMidChunk
    stringbuffer validQ, validS, validOrigQ, validOrigS;  ///< isValid, countAlignStats
    std::string gapFill;
    std::vector<int> firstGaps, secondGaps;  ///< trim: gap columns after / before each base

    /// Same subject and read; the second half ends later on the subject and moves on along
    /// the read in the pair's direction.
    bool _ordered() const;
    /// The anchor-side line of rec in the indel form (string storage).
    std::string& _anchorLine(DiffAlign* rec);
    /// Reads one form of rec into q and s (emptied first).
    static void _fetch(DiffAlign& rec, bool substitutionForm, stringbuffer& q, stringbuffer& s);
    /// Cuts a substitution-form line pair to the prefix (or suffix) holding nq query and ns
    /// subject bases; a mismatch column cut through becomes a base and a gap column.
    static void _keepBases(std::string& q, std::string& s, int nq, int ns, bool suffix);
    /// The joined record's lines and coordinates agree.
    bool _consistent(DiffAlign& out) const;
};
