#pragma once
#include <cstdint>
#include <vector>

class Sequence;

/// Per-read tables for the n-mer group scores of one alignment row: running sums of the
/// quality scores (and of zero scores) and bases per calling flow, so that a group's expected
/// quality and carry-forward score cost a few look-ups. Same values as
/// Sequence::getExpQualityScore and Sequence::getCafieScores. Buffers only grow.
class ReadGroupScores {
public:
    /// Builds the tables of the read's clipped positions.
    void load(const Sequence& seq);
    /// Sequence::getExpQualityScore(a, b) of the loaded read.
    int expQuality(int a, int b) const;
    /// Element pos - 1 of Sequence::getCafieScores of the loaded read (1 <= pos <= length).
    int cafie(int pos) const;

private:
    const Sequence* seq_ = nullptr;
    int len_ = 0;
    int qlen_ = 0;                     ///< clipped positions holding a score
    std::vector<int32_t> qsum_;        ///< qsum_[p]: scores of positions 1..p
    std::vector<int32_t> zeros_;       ///< zeros_[p]: zero scores among positions 1..p
    bool byFlow_ = false;              ///< flows rise along the read: counts per flow hold
    int flow0_ = 0;                    ///< lowest flow of the read
    int span_ = 0;                     ///< flows flow0_ .. flow0_ + span_ - 1 in use
    std::vector<int32_t> flowBases_;   ///< bases called by flow flow0_ + i
    std::vector<int> cafieAll_;        ///< otherwise: the read's whole score list
};
