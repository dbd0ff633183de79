#pragma once
#include <string>
#include <vector>

#include "util/stringbuffer.h"

class AnnotatedRegion;
class Context;
class DiffAlign;
class SequenceAnnotator;

/// Resolves the overlap of two partial alignments of one query (chimeric pieces or the two
/// sides of a splice junction): classifies the pair, finds the split with the fewest kept
/// differences (or, in spliced mapping, on an annotated exon boundary) and cuts both records in
/// place so that every shared base belongs to one of them. Owns neither record. One per overlap
/// finder, used by its thread only.
///
/// Sides: 1 = an alignment's end (its last columns), 0 = its start. The overlapped sequence is
/// the query when queryOverlap is set, the subject when subjOverlap is set.
class ChimeraMgr {
public:
    int minLength;       ///< stored for the owner; the piece check uses 10 columns
    double minIdentity;  ///< percent identity a piece must keep
    DiffAlign* d1;       ///< not owned
    DiffAlign* d2;       ///< not owned
    int side1, side2;    ///< the cut end of d1, d2
    bool identical;      ///< last needsTrim: same query and subject ranges
    bool contained;      ///< last needsTrim: one range inside the other
    int sharedBases;     ///< bases of the overlapped sequence both records cover
    int trimBases1;      ///< exon path: query bases cut from d1
    int trimBases2;      ///< exon path: subject bases cut from d2
    bool subjOverlap;
    bool queryOverlap;
    bool queryOverlapOnly;  ///< subject overlaps are ignored
    int splitBase;          ///< query coordinate of the split from an exon boundary, -1 = none
    std::string accno;      ///< the current query, for error messages
    /// needsTrim: d1 low, d1 high, d2 low, d2 high query coordinate;
    /// checkForExonCorrection: queryStart, queryEnd of d1, then of d2.
    int queryRange[4];
    int subjRange[4];  ///< subjStart, subjEnd of d1, then of d2 (same subject only)
    bool const1, const2;  ///< the running trim keeps d1 (d2) unchanged
    bool exonCorrection;  ///< splits go to annotated exon boundaries where possible
    SequenceAnnotator* annotator;  ///< not owned; may be null
    Context* context;              ///< not owned

    ChimeraMgr(int minLength, double minIdentity);
    ~ChimeraMgr();
    ChimeraMgr(const ChimeraMgr&) = delete;
    ChimeraMgr& operator=(const ChimeraMgr&) = delete;

    /// Classifies the pair and prepares trim. False when nothing overlaps, and when the two are
    /// identical (identical set) or one lies inside the other (contained set).
    bool needsTrim(DiffAlign* d1, DiffAlign* d2);
    /// Resolves the overlap the last needsTrim prepared; const1/const2 keep d1/d2 whole (never
    /// both). True when both records were cut into valid pieces.
    bool trim(bool const1, bool const2);

    /// Whether the piece left after cutting cols columns at side of the two rows keeps at least
    /// 10 columns and minIdentity.
    bool checkTrimmed(DiffAlign* d, int cols, int side, const stringbuffer& rowA,
                      const stringbuffer& rowB);
    /// Cuts cols columns at side from the substitution rows q, s, moves d's coordinates and
    /// writes the rows into d (compact storage); marks the trimmed side. Always true.
    bool newTruncate(DiffAlign* d, int side, int cols, stringbuffer& q, stringbuffer& s);
    /// Row lengths and base counts agree with the coordinates; ends the process otherwise.
    bool isValid(DiffAlign* d);
    /// Recomputes d's coordinates at side from the bases of the two rows.
    void alterCoords(DiffAlign* d, int side, const stringbuffer& overlappedRow,
                     const stringbuffer& otherRow);

    /// x moved n positions along d on the overlapped sequence.
    int GA(DiffAlign* d, int x, int n) const;
    /// x moved n positions along d on the other sequence.
    int NGA(DiffAlign* d, int x, int n) const;
    /// d's coordinate at side, on the overlapped sequence or on the other one.
    int getSplitSideAnchor(DiffAlign* d, int side, bool onOverlapped) const;

    // Exon-boundary placement of splits.

    /// For single alignments of one query on one subject and strand, moves the split onto an
    /// annotated boundary; true when columns were moved. Leaves both untouched otherwise.
    bool checkForExonCorrection(DiffAlign* d1, DiffAlign* d2);
    /// The annotated boundary near d2's cut end, or -1.
    int lookupExon(int extra);
    /// Columns to cut from d1 and d2 so that d2 ends on boundary; the split's query coordinate
    /// or -1. q1, s1, q2, s2 are the substitution rows of d1 and d2.
    int getSplitBaseFromExonBoundary(int boundary, int& cols1, int& cols2, const stringbuffer& q1,
                                     const stringbuffer& s1, const stringbuffer& q2,
                                     const stringbuffer& s2);

    // Operations kept for callers outside the finder.

    /// The cut-end coordinate on the overlapped sequence of d1 (const2) or d2, n inward.
    int getSplitBase(int n) const;
    /// Removes n characters from the start (side 0) or the end of b.
    void chop(stringbuffer& b, int side, int n);
    /// Walks row from its start (side 0) or end until n bases are passed, then past gaps;
    /// returns the columns walked (wantColumns) or the gaps passed. gapCounts, when given, is
    /// emptied and (without wantColumns) gets the gaps passed before each base.
    int scan(int side, const stringbuffer& row, bool wantColumns, int n,
             std::vector<int>* gapCounts);
    /// isValid, then recounts ident, del, diff, sub, errors, origdiff and the score from the rows.
    void countAlignStats(DiffAlign* d);

private:
    // Workspace reused from pair to pair.
    stringbuffer q1, s1, q2, s2;          ///< substitution rows of the pair under trim
    stringbuffer iq1, is1, iq2, is2;      ///< indel rows (exon correction)
    stringbuffer vq, vs, voq, vos;        ///< isValid
    std::vector<int> realvec1, realvec2, colvec1, colvec2;  ///< mismatch profiles
    std::vector<AnnotatedRegion*> regions;                  ///< lookupExon

    /// The mismatch profile of d from its cut end over sharedBases overlapped bases.
    void _profile(DiffAlign* d, int side, const stringbuffer& q, const stringbuffer& s,
                  std::vector<int>& realvec, std::vector<int>& cols);
    /// Writes edited rows into d in compact storage; without indel rows that form is left
    /// empty (rebuilt on demand).
    static void _store(DiffAlign* d, const stringbuffer& q, const stringbuffer& s,
                       const stringbuffer* iq, const stringbuffer* is);
};
