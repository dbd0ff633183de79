#include "consensus/ReadGroupScores.h"

#include "reads/Sequence.h"

namespace {

constexpr std::array<uint64_t, ReadGroupScores::kRecips> makeRecips() {
    std::array<uint64_t, ReadGroupScores::kRecips> v{};
    for (int i = 1; i < ReadGroupScores::kRecips; i++) v[size_t(i)] = (uint64_t(1) << 40) / uint64_t(i) + 1;
    return v;
}

/// Per score: one position, a zero score if 0, and the score, in the fields of a running sum.
struct ScoreTerms {
    uint64_t v[256];
    constexpr ScoreTerms() : v() {
        for (int q = 0; q < 256; q++) v[q] = uint64_t(1) << 48 | (q == 0 ? uint64_t(1) << 32 : 0) | uint64_t(q);
    }
};
constexpr ScoreTerms kScoreTerms;

}  // namespace

// A table of its own, not a pointer to one: the look-up is one load.
const std::array<uint64_t, ReadGroupScores::kRecips> ReadGroupScores::recip_ = makeRecips();

void ReadGroupScores::load(const Sequence& seq, bool withCafie) {
    seq_ = &seq;
    const int len = seq.length;
    qlen_ = seq.numQualityScores > 0 ? std::max(0, std::min(len, seq.numQualityScores - seq.clipOffset)) : 0;
    if (qlen_ > kMaxTable) qlen_ = 0;  // the position count would overflow its field: the read's own way
    q_ = seq.quals + seq.clipOffset;
    const size_t need = size_t(qlen_) + 8 + kPad + 1;
    if (sums_.size() < need) sums_.resize(need);
    uint64_t* const sums = sums_.data() + kPad;
    const unsigned char* q = q_;
    std::fill(sums - kPad, sums + 1, 0);
    uint64_t sum = 0;
    const int qlen = qlen_;
#pragma GCC unroll 4
    for (int p = 1; p <= qlen; p++) {
        sum += kScoreTerms.v[q[p - 1]];
        sums[p] = sum;
    }
    std::fill(sums + qlen + 1, sums + qlen + 9, sum);

    cafieAll_.clear();
    byFlow_ = false;
    if (!withCafie || len <= 0 || seq.flowIndex.empty()) return;
    if (size_t(seq.clipOffset) + size_t(len) > seq.flowIndex.size()) {
        seq.getCafieScores(cafieAll_);
        return;
    }
    const uint16_t* fl = seq.flowIndex.data() + seq.clipOffset;
    flows_ = fl;
    for (int i = 1; i < len; i++)
        if (fl[i] < fl[i - 1]) {
            seq.getCafieScores(cafieAll_);
            return;
        }
    byFlow_ = true;
    const int flow0 = fl[0];
    flow0_ = flow0;
    span_ = fl[len - 1] - flow0 + 1;
    if (int(flowBases_.size()) < span_) flowBases_.resize(size_t(span_));
    int32_t* fb = flowBases_.data();
    std::fill(fb, fb + span_, 0);
    for (int i = 0; i < len; i++) fb[fl[i] - flow0]++;
}

int ReadGroupScores::_readExpQuality(const Sequence* seq, int a, int b) { return seq->getExpQualityScore(a, b); }
