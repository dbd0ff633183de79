#pragma once
#include <cstdio>
#include <string>

#include "util/stringbuffer.h"

/// One pairwise alignment of a query against a subject, in compact (stringbuffer) or string
/// storage. The substitution form keeps a mismatch as one column; the indel form writes every
/// mismatch as two gap columns. Coordinates are 1-based and inclusive; a reverse-complemented
/// query has queryStart > queryEnd. Used by one thread at a time.
class DiffAlign {
public:
    int dir;        ///< 0 query forward, 1 query reverse-complemented
    int ident;      ///< columns holding the same character in both rows
    int ins;        ///< substitution-form columns whose query side is '-'
    int del;        ///< substitution-form columns whose subject side is '-'
    int sub;        ///< columns with two different non-gap characters
    int diff;       ///< compact: ins + del + 2 * sub; string: differing indel-form columns
    int origdiff;   ///< ins + del + sub
    int errors;     ///< set by the chimera handling; computeStats resets it
    int score;      ///< set by the callers; never changed here
    int queryId;
    int subjId;
    int queryStart, queryEnd;  ///< queryStart > queryEnd when the query is reversed
    int subjStart, subjEnd;    ///< ascending, except findAlignDiff on a reverse-strand subject
    int alignId;    ///< -1 = none
    bool isBestPath;
    bool isTrueOverlap;
    bool isRepeatException;
    bool isStoQOverlap;   ///< the StoQ flag: subject chords fill uncovered query positions
    bool used;            ///< the overlap is to be applied; set by the finder, edited by the filters
    bool isLeftTrimmed, isRightTrimmed;
    bool isStitched;      ///< built by joining the two halves of a split alignment
    bool newStorageFlag;  ///< the compact storage is valid
    bool oldStorageFlag;  ///< the string storage is valid

    std::string qalign, salign;          ///< string storage, indel form
    std::string origQalign, origSalign;  ///< string storage, substitution form
    stringbuffer origQalignBuf, origSalignBuf;  ///< compact storage, substitution form
    stringbuffer qalignBuf, salignBuf;  ///< compact storage, indel form; empty = not built yet

    DiffAlign();

    /// Resets everything for reuse; the buffers keep their text (writers empty them first).
    void clear();
    /// Copies other's fields and substitution form into compact storage (indel form left empty).
    void assign(DiffAlign& other);
    /// Recounts ident, ins, del, sub, origdiff, diff from the valid storage; errors = 0.
    void computeStats();
    /// Builds the indel form (compact storage: only when qalignBuf is empty).
    void makeAlignFromOrig();
    void doConversionToOldStorage();
    void doConversionToNewStorage();
    /// Switches to (empty) string storage unless it is already valid.
    void initOldStorage();
    /// Moves the gaps of the substitution form rightwards; leaves compact storage.
    void shiftGaps();
    /// The alignment of the reverse-complemented sequences.
    void flip();
    /// Composes this (Q vs S1) with other (Q vs S2) into S2 (new query) against S1.
    void querySwitch(DiffAlign& other);
    /// Consistency checks by assertion; offset is the subject position at which subjseq starts.
    void verify(const std::string& queryseq, int querylen, const stringbuffer* subjseq, int subjlen,
                int offset);
    void print(FILE* fp);

    /// Appends the substitution-form rows.
    void getAlign(stringbuffer& q, stringbuffer& s) const;
    /// Appends the indel-form rows, building them first when needed.
    void getIndelAlign(stringbuffer& q, stringbuffer& s);
    int getAlignLength();

    std::string& getQalign();
    std::string& getSalign();
    std::string& getOrigQalign();
    std::string& getOrigSalign();
    void resizeQalign(size_t n);
    void resizeSalign(size_t n);

    int getQueryId() const { return queryId; }
    int getQueryStart() const { return queryStart; }
    int getQueryEnd() const { return queryEnd; }
    int getSubjStart() const { return subjStart; }
    int getSubjEnd() const { return subjEnd; }

    /// Writes the indel form of the substitution rows q/s (n columns) through put(qc, sc).
    /// A mismatch (q, s) becomes (q,'-')('-',s) when the previous query column holds q or the
    /// next subject column holds s, else ('-',s)(q,'-').
    template <class Put>
    static void expandMismatches(const char* q, const char* s, int n, Put put) {
        for (int i = 0; i < n; i++) {
            char qc = q[i], sc = s[i];
            if (qc == '-' || sc == '-' || qc == sc) {
                put(qc, sc);
            } else if ((i > 0 && q[i - 1] == qc) || (i + 1 < n && s[i + 1] == sc)) {
                put(qc, '-');
                put('-', sc);
            } else {
                put('-', sc);
                put(qc, '-');
            }
        }
    }

    /// Switches to compact storage with all four buffers empty.
    void _startCompact();
};
