#pragma once
#include <string>
#include <vector>

class ChordMatrix;

/// A read aligned to the genome: rows of equal length in genome orientation.
struct GenomeAlignment {
    int seqId = -1;
    int readLength = 0;
    bool reverse = false;    ///< the read is the reverse complement of the genome stretch
    int genomeStart = 0;     ///< 0-based genome position of the first non-gap genome row character
    std::string readRow;     ///< read bases in genome orientation, '-' for a deletion
    std::string genomeRow;   ///< genome bases, '-' for an insertion
};

/// One stretch of a read laid into one chord, as ChordMatrix::addSeqToChord takes it.
struct LayoutPiece {
    int chordId, offset, length, startPos, endPos;
    std::string gapped;
};

/// Chords cut along a genome (a fixed number of genome bases each), with space columns after
/// every genome position where some read inserts bases, so that reads aligned to the genome
/// can be laid into the chords at their true positions.
class ChordLayout {
public:
    ChordLayout(const std::string& genome, int basesPerChord, int maxInsertion = 6);

    /// Semi-global banded alignment of bases (read orientation) to genome [from, to): every read
    /// base is aligned, genome ends are free. False when the band does not hold it.
    static bool align(const std::string& genome, int from, int to, const std::string& bases, bool reverse,
                      int band, GenomeAlignment& out);

    /// Records the insertion columns the alignment needs; false (nothing recorded) when an
    /// insertion is longer than the limit or lies before the genome's first base.
    bool addInsertions(const GenomeAlignment& a);
    /// Makes the chords (assembly chords unless the matrix is a mapping project's).
    void buildChords(ChordMatrix& matrix);
    /// The pieces of an alignment, in alignment order.
    void pieces(const GenomeAlignment& a, std::vector<LayoutPiece>& out) const;
    /// Lays the read into the chords; false when a piece was refused.
    bool layRead(ChordMatrix& matrix, const GenomeAlignment& a) const;

    int numChords() const { return int(chordIds.size()); }
    std::vector<int> chordIds;

private:
    std::string genome_;
    int width_;
    int maxIns_;
    std::vector<int> ins_;       ///< insertion columns after each genome position
    std::string insChar_;        ///< their characters, maxIns_ per genome position
    std::vector<int> colOf_;     ///< chord column of each genome position
};
