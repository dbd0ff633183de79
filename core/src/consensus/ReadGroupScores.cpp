#include "consensus/ReadGroupScores.h"

#include "reads/Sequence.h"

void ReadGroupScores::load(const Sequence& seq) {
    seq_ = &seq;
    const int len = seq.length;
    qlen_ = seq.numQualityScores > 0 ? std::max(0, std::min(len, seq.numQualityScores - seq.clipOffset)) : 0;
    q_ = seq.quals + seq.clipOffset;
    if (int(qsum_.size()) < qlen_ + 1) {
        qsum_.resize(size_t(qlen_) + 1);
        zeros_.resize(size_t(qlen_) + 1);
    }
    qsum_[0] = zeros_[0] = 0;
    for (int p = 1; p <= qlen_; p++) {
        qsum_[size_t(p)] = qsum_[size_t(p - 1)] + q_[p - 1];
        zeros_[size_t(p)] = zeros_[size_t(p - 1)] + (q_[p - 1] == 0 ? 1 : 0);
    }

    cafieAll_.clear();
    byFlow_ = false;
    if (len <= 0 || seq.flowIndex.empty()) return;
    if (size_t(seq.clipOffset) + size_t(len) > seq.flowIndex.size()) {
        seq.getCafieScores(cafieAll_);
        return;
    }
    flows_ = seq.flowIndex.data() + seq.clipOffset;
    for (int i = 1; i < len; i++)
        if (flows_[i] < flows_[i - 1]) {
            seq.getCafieScores(cafieAll_);
            return;
        }
    byFlow_ = true;
    flow0_ = flows_[0];
    span_ = flows_[len - 1] - flow0_ + 1;
    if (int(flowBases_.size()) < span_) flowBases_.resize(size_t(span_));
    std::fill(flowBases_.begin(), flowBases_.begin() + span_, 0);
    for (int i = 0; i < len; i++) flowBases_[size_t(flows_[i] - flow0_)]++;
}

int ReadGroupScores::_readExpQuality(int a, int b) const { return seq_->getExpQualityScore(a, b); }
