#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

class Sequence;

/// Per-read tables for the n-mer group scores of one alignment row: running sums of the
/// quality scores (and of zero scores) and bases per calling flow, so that a group's expected
/// quality and carry-forward score cost a few look-ups. Same values as
/// Sequence::getExpQualityScore and Sequence::getCafieScores. Buffers only grow.
class ReadGroupScores {
public:
    /// Builds the tables of the read's clipped positions; without withCafie only those of
    /// expQuality (cafie must not be called then).
    void load(const Sequence& seq, bool withCafie = true);

    /// The expected-quality tables of the loaded read by value: a loop that keeps a copy in
    /// locals need not reload them after each store it makes. Valid until the next load.
    struct QualityView {
        const Sequence* seq;
        const unsigned char* q;  ///< q[p - 1] for position p
        const uint64_t* sums;    ///< sums_ from position -kPad
        int qlen;

        /// expQualityOrdered of the loaded read.
        int expQualityOrdered(int a, int b) const {
            return unsigned(b) - 1u < unsigned(qlen) ? tableExpQuality(a, b) : _readExpQuality(seq, a, b);
        }
        /// expQuality of 1 <= a <= b <= qlen from the tables.
        int tableExpQuality(int a, int b) const {
            // The window [a - 8, b + 8] within the read: the sums stay flat past either end.
            const uint64_t d = sums[size_t(b) + 8 + kPad] - sums[size_t(a) - 9 + kPad];
            const int sum = int(uint32_t(d)), n = int(d >> 48);
            // The mean rounded half up, quot + (rem >= n / 2), is (sum + n - n / 2) / n.
            const int x = sum + n - int(unsigned(n) >> 1);
            // x * n < 2^40: the reciprocal's product gives the exact quotient.
            int mean = n < kRecips ? int((uint64_t(x) * recip_[n]) >> 40) : x / n;
            mean >>= int((d & kZeros) != 0);  // a zero score in the window halves it
            int lowest = q[a - 1];
            for (int p = a + 1; p <= b; p++) lowest = std::min(lowest, int(q[p - 1]));
            return std::min(mean, lowest);
        }
    };
    QualityView qualityView() const { return QualityView{seq_, q_, sums_.data(), qlen_}; }

    /// Sequence::getExpQualityScore(a, b) of the loaded read.
    int expQuality(int a, int b) const {
        if (!(a >= 1 && a <= b && b <= qlen_)) return _readExpQuality(seq_, a, b);
        return qualityView().tableExpQuality(a, b);
    }
    /// expQuality(a, b) of a <= b, both in [1, length] (both 0 of an empty read).
    int expQualityOrdered(int a, int b) const { return qualityView().expQualityOrdered(a, b); }

    /// Element pos - 1 of Sequence::getCafieScores of the loaded read (1 <= pos <= length).
    int cafie(int pos) const {
        if (!byFlow_) return pos >= 1 && size_t(pos) <= cafieAll_.size() ? cafieAll_[size_t(pos - 1)] : 0;
        const int f = flows_[pos - 1] - flow0_;
        const int before = f >= 4 ? flowBases_[size_t(f - 4)] : 0;
        const int after = f + 4 < span_ ? flowBases_[size_t(f + 4)] : 0;
        return std::max(before, after);
    }

    static constexpr int kRecips = 4096;  ///< window lengths with a reciprocal (table in the source)

private:
    static const std::array<uint64_t, kRecips> recip_;  ///< recip_[n] = 2^40 / n + 1
    static constexpr int kPad = 9;                       ///< sums_ entries before position 1
    static constexpr int kMaxTable = 65535;              ///< most scored positions in the tables
    static constexpr uint64_t kZeros = uint64_t(0xffff) << 32;
    const Sequence* seq_ = nullptr;
    const unsigned char* q_ = nullptr;  ///< scores of the clipped read (q_[p - 1] for position p)
    const uint16_t* flows_ = nullptr;   ///< calling flows of the clipped read
    /// Clipped positions holding a score; 0 without scores, or with more than kMaxTable.
    int qlen_ = 0;
    /// sums_[p + kPad] over positions 1..p (p from -kPad to qlen_ + 8, clamped to the read): the
    /// positions (bits 48-63), their zero scores (bits 32-47) and their scores' sum (low half),
    /// so that one difference gives all three of a window.
    std::vector<uint64_t> sums_;
    bool byFlow_ = false;               ///< flows rise along the read: counts per flow hold
    int flow0_ = 0;                     ///< lowest flow of the read
    int span_ = 0;                      ///< flows flow0_ .. flow0_ + span_ - 1 in use
    std::vector<int32_t> flowBases_;    ///< bases called by flow flow0_ + i
    std::vector<int> cafieAll_;         ///< otherwise: the read's whole score list

    /// The read's own computation (no scores, or a range past the scores).
    static int _readExpQuality(const Sequence* seq, int a, int b);
};
