#pragma once
#include <string>
#include <utility>
#include <vector>

#include "util/stringbuffer.h"

class DiffAlign;
class SeqCache;

/// Turns pairwise alignments of a read (query) against a reference or read (subject) into
/// lines of the 21-column PSL format. Coordinates become 0-based starts and exclusive ends.
/// Reusable; one thread at a time.
class PSLBuilder {
public:
    /// One side of a built line.
    struct PSLSeqData {
        int size = 0, start = 0, end = 0;
        int numInsert = 0, baseInsert = 0;
        std::string name;
    };
    /// The blocks of a line: sizes, query starts and subject starts, each entry ended by ','.
    struct AlignBlockData {
        int blockCount = 0;
        std::string blockSizes, qStarts, tStarts;
    };

    // The columns of the line being built, in order.
    int matches = 0, misMatches = 0, repMatches = 0, nCount = 0;
    PSLSeqData query, subject;  ///< qNumInsert .. qEnd and tNumInsert .. tEnd
    char strand = '+';
    AlignBlockData blocks;

    /// The line of one alignment, ended by "\n".
    std::string build(SeqCache* sc, DiffAlign* align);
    /// One line for several alignments of one read: sorted by subject start, those on another
    /// strand than the first dropped; counts and blocks summed, the query range spanning all.
    std::string buildPslLine(SeqCache* sc, std::vector<DiffAlign*> aligns);

    /// (number of gap runs, total gap length) of an aligned text.
    static std::pair<int, int> getInsertData(const char* text);
    /// Blocks of columns without '-' in either text. Query starts count from query.start ('+')
    /// or from query.size - query.end on the reverse-complemented query ('-').
    AlignBlockData getAlignBlocks(const char* subjText, const char* queryText, char strand) const;

    /// Orders alignments by their smaller subject coordinate.
    static bool DiffAlignCmp(const DiffAlign* a, const DiffAlign* b);

private:
    stringbuffer qText, sText;  ///< substitution-form texts of the alignment being built
    std::string line;
    void fill(SeqCache* sc, DiffAlign* align);
    std::string format() const;
};
