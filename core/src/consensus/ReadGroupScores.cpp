#include "consensus/ReadGroupScores.h"

#include <algorithm>

#include "reads/Sequence.h"

void ReadGroupScores::load(const Sequence& seq) {
    seq_ = &seq;
    len_ = seq.length;
    qlen_ = std::max(0, std::min(len_, seq.numQualityScores - seq.clipOffset));
    if (int(qsum_.size()) < qlen_ + 1) {
        qsum_.resize(size_t(qlen_) + 1);
        zeros_.resize(size_t(qlen_) + 1);
    }
    qsum_[0] = zeros_[0] = 0;
    if (seq.numQualityScores > 0) {
        const unsigned char* q = seq.quals + seq.clipOffset;
        for (int p = 1; p <= qlen_; p++) {
            qsum_[size_t(p)] = qsum_[size_t(p - 1)] + q[p - 1];
            zeros_[size_t(p)] = zeros_[size_t(p - 1)] + (q[p - 1] == 0 ? 1 : 0);
        }
    }

    cafieAll_.clear();
    byFlow_ = false;
    if (len_ <= 0 || seq.flowIndex.empty()) return;
    if (size_t(seq.clipOffset) + size_t(len_) > seq.flowIndex.size()) {
        seq.getCafieScores(cafieAll_);
        return;
    }
    const uint16_t* f = seq.flowIndex.data() + seq.clipOffset;
    for (int i = 1; i < len_; i++)
        if (f[i] < f[i - 1]) {
            seq.getCafieScores(cafieAll_);
            return;
        }
    byFlow_ = true;
    flow0_ = f[0];
    span_ = f[len_ - 1] - flow0_ + 1;
    if (int(flowBases_.size()) < span_) flowBases_.resize(size_t(span_));
    std::fill(flowBases_.begin(), flowBases_.begin() + span_, 0);
    for (int i = 0; i < len_; i++) flowBases_[size_t(f[i] - flow0_)]++;
}

int ReadGroupScores::expQuality(int a, int b) const {
    const Sequence& s = *seq_;
    if (s.numQualityScores == 0 || !(a >= 1 && a <= b && b <= len_ && s.clipOffset + b <= s.numQualityScores))
        return s.getExpQualityScore(a, b);
    const int lo = std::max(1, a - 8), hi = std::min(qlen_, b + 8);
    const int sum = qsum_[size_t(hi)] - qsum_[size_t(lo - 1)], n = hi - lo + 1;
    int mean = sum / n + (sum % n >= n / 2 ? 1 : 0);
    if (zeros_[size_t(hi)] != zeros_[size_t(lo - 1)]) mean /= 2;
    const unsigned char* q = s.quals + s.clipOffset;
    int lowest = q[a - 1];
    for (int p = a + 1; p <= b; p++) lowest = std::min(lowest, int(q[p - 1]));
    return std::min(mean, lowest);
}

int ReadGroupScores::cafie(int pos) const {
    if (!byFlow_) return pos >= 1 && size_t(pos) <= cafieAll_.size() ? cafieAll_[size_t(pos - 1)] : 0;
    const int f = seq_->flowIndex[size_t(seq_->clipOffset + pos - 1)] - flow0_;
    const int before = f >= 4 ? flowBases_[size_t(f - 4)] : 0;
    const int after = f + 4 < span_ ? flowBases_[size_t(f + 4)] : 0;
    return std::max(before, after);
}
