/*
 * Computes the predictor values of a single base from the flow signals of its read. GetPredictors
 * appends them in a fixed order, using PushCafie and PushOther for the configurable ones. Two
 * results are cached per read: the residual score of each base, filled by CacheFlowAlign on first
 * use, and the separation score of the whole read. Base and flow positions are 0-based inside the
 * class, while the constructor takes them counted from 1. Unknown parameter types end the process.
 */
#include "SffRead.h"

#include <cstdlib>
#include <iostream>

#include "EvaluateFlow.h"
#include "Functions.h"
#include "SffPredictorParameters.h"

namespace {
// Bases called by a signal (hundredths): rounded to the nearest whole base.
inline int calledLength(uint16_t v) { return (int(v) + 50) / 100; }
}  // namespace

// The vectors are used through the given pointers and not copied, apart from the flow indexes, so
// the caller has to keep them alive. They must not be empty.
SffRead::SffRead(std::vector<char>* bases, std::vector<uint8_t>* quals, const std::string& readName,
                 std::vector<uint16_t>* flows, std::vector<uint16_t>* flowIndex, int16_t clipLeft,
                 int16_t clipRight)
    : vbases(bases), vquals(quals), name(readName), vflows(flows), vcorrespondence(flowIndex) {
    QV_ASSERT(vbases->size() > 0);
    QV_ASSERT(vquals->size() > 0);
    QV_ASSERT(vflows->size() > 0);
    QV_ASSERT(vcorrespondence->size() > 0);
    // From here on the read uses its own 0-based copy.
    correspondence.resize(flowIndex->size());
    // Flow index 1 becomes 0, so that the result can index the flow vector directly.
    for (size_t i = 0; i < flowIndex->size(); ++i) correspondence[i] = uint16_t((*flowIndex)[i] - 1);
    vcorrespondence = &correspondence;
    clipQualLeft = clipAdapterLeft = int16_t(clipLeft - 1);
    clipQualRight = clipAdapterRight = int16_t(clipRight - 1);
}

SffRead::~SffRead() {}

// The order of the pushes has to match the table's columns. With the default parameters six values
// result: position, largest residual nearby, separation, called length, the length called four
// flows earlier, and mean residual.
void SffRead::GetPredictors(std::vector<float>& out, int pos) {
    out.clear();
    const int f = correspondence[size_t(pos)];
    switch (SffPredictorParameters::posType_) {
    case 0: out.push_back(float(std::abs(SffPredictorParameters::posStart_ - pos))); break;
    case 1: out.push_back(float(std::abs(SffPredictorParameters::posStart_ - f))); break;
    default:
        std::cerr << "Unknown posType_ " << SffPredictorParameters::posType_ << std::endl;
        safeExitQV(-1);
    }
    out.push_back(MaxFlowAlign(pos, SffPredictorParameters::flowalignMaxRadius_));
    // The score describes the whole read, so it is computed for the first base asked for and
    // reused for the others.
    if (separationCache.empty()) {
        const std::pair<int16_t, int16_t> clips = Clips();
        const size_t nb = vbases->size(), nf = vflows->size();
        const size_t left = size_t(clips.first), right = size_t(clips.second);
        const unsigned start = unsigned(left < nb ? correspondence[left] : nf);
        const unsigned end = unsigned(right >= nb ? nf : correspondence[right]);
        // Rule bounds are upper limits, so the sign is turned to let a higher score pass more
        // rules.
        separationCache.push_back(-SeparationScore(start, end, 2));
    }
    out.push_back(separationCache[0]);
    out.push_back(float(calledLength((*vflows)[size_t(f)])));
    PushCafie(out, pos);
    PushOther(out, pos);
}

// Four flows make one cycle, so f - 4 and f + 4 are the neighbouring flows of the same nucleotide.
// A neighbour outside the read counts as 0. Type 4 adds two values where the others add one.
void SffRead::PushCafie(std::vector<float>& out, int pos) {
    const int f = correspondence[size_t(pos)];
    const int nf = int(vflows->size());
    const int prev = f > 3 ? calledLength((*vflows)[size_t(f - 4)]) : 0;
    const int next = f + 4 < nf ? calledLength((*vflows)[size_t(f + 4)]) : 0;
    switch (SffPredictorParameters::cafieValue_) {
    case 0: out.push_back(float(prev)); break;
    case 1: out.push_back(float(next)); break;
    case 2: out.push_back(float(prev + next)); break;
    case 3: out.push_back(float(std::max(prev, next))); break;
    case 4:
        out.push_back(float(prev));
        out.push_back(float(next));
        break;
    default:
        std::cerr << "Unknown type in SffRead::PushCafie: " << SffPredictorParameters::cafieValue_ << std::endl;
        safeExitQV(-1);
    }
}

// Type 0 adds nothing, which makes the predictor vector one value shorter.
void SffRead::PushOther(std::vector<float>& out, int pos) {
    switch (SffPredictorParameters::otherType_) {
    case 0: break;
    case 1: out.push_back(MaxFlowAlign(pos, SffPredictorParameters::otherWidth_)); break;
    case 2: out.push_back(MeanFlowAlign(pos, SffPredictorParameters::otherWidth_)); break;
    default:
        std::cerr << "Unknown type in SffRead::PushOther: " << SffPredictorParameters::otherType_ << std::endl;
        safeExitQV(-1);
    }
}

// The window reaches radius bases to each side and is cut at the read's ends: at position 2 of a
// long read, radius 10 covers bases 0 to 12.
float SffRead::MaxFlowAlign(int pos, int radius) {
    if (flowAlignCache.empty()) CacheFlowAlign();
    const int nb = int(vbases->size());
    int start = std::max(pos - radius, 0);
    int end = std::min(pos + radius + 1, nb);
    if (start > end) std::swap(start, end);
    QV_ASSERT(start < end);
    float best = 0;
    for (int b = start; b < end; ++b) best = std::max(best, flowAlignCache[size_t(b)]);
    return best;
}

float SffRead::MeanFlowAlign(int pos, int radius) {
    if (flowAlignCache.empty()) CacheFlowAlign();
    const int nb = int(vbases->size());
    const int start = std::max(pos - radius, 0);
    const int end = std::min(pos + radius + 1, nb);
    QV_ASSERT(start < end);
    double sum = 0;
    for (int b = start; b < end; ++b) sum += flowAlignCache[size_t(b)];
    return float(sum / (end - start));
}

// Runs once per read; changing the flowalign settings afterwards does not affect a read whose
// cache is filled.
void SffRead::CacheFlowAlign() {
    const std::vector<uint16_t>& flows = *vflows;
    const std::vector<char>& bases = *vbases;
    flowResiduals.resize(flows.size());
    for (size_t i = 0; i < flows.size(); ++i) {
        // The residual is the distance to the nearest whole base: 130 gives 0.30, 180 gives 0.20,
        // and 150, halfway, gives the maximum of 0.50.
        const int r = flows[i] % 100;
        flowResiduals[i] = float(50 - std::abs(50 - r)) / 100.0f;
    }
    const int nb = int(bases.size());
    flowAlignCache.resize(size_t(nb));
    // Mode 2 averages over a window of flows around the base's own flow. The other modes average
    // over the flows between neighbouring bases.
    if (SffPredictorParameters::flowalign_ == 2) {
        std::vector<float> smooth(flowResiduals.size());
        MeanWindow(flowResiduals.begin(), flowResiduals.end(), smooth.begin(),
                   SffPredictorParameters::flowalignRadius_);
        for (int b = 0; b < nb; ++b) flowAlignCache[size_t(b)] = smooth[correspondence[size_t(b)]];
        return;
    }
    // Mode 1 moves both borders on to the first different base. For bases A C C G and b = 1, the
    // flows of bases 0 to 2 are averaged normally, but those of bases 0 to 3 in this mode.
    const bool toRunBorders = SffPredictorParameters::flowalign_ == 1;
    for (int b = 0; b < nb; ++b) {
        int lo = std::max(b - 1, 0), hi = std::min(b + 1, nb - 1);
        if (toRunBorders) {
            while (lo > 0 && bases[size_t(lo)] == bases[size_t(b)]) --lo;
            while (hi < nb - 1 && bases[size_t(hi)] == bases[size_t(b)]) ++hi;
        }
        const int startFlow = correspondence[size_t(lo)];
        const int endFlow = correspondence[size_t(hi)] + 1;
        // Holds as long as flow indexes never decrease along the read, which qualRescoreRead
        // checks beforehand.
        QV_ASSERT(endFlow > startFlow);
        double sum = 0;
        for (int f = startFlow; f < endFlow; ++f) sum += flowResiduals[size_t(f)];
        flowAlignCache[size_t(b)] = float(sum / (endFlow - startFlow));
    }
}

// Sorts the signals into two classes, starting from cuts at 50 and 150, and moves the cuts to fit
// the distributions found before sorting again. An end of 0 means all flows. At least one
// iteration is needed, since OverlapScore requires two distributions.
float SffRead::SeparationScore(unsigned start, unsigned end, unsigned iterations) {
    const std::vector<uint16_t>& flows = Flows();
    const unsigned endflow = end == 0 ? unsigned(flows.size()) : end;
    QV_ASSERT(endflow <= Flows().size());
    if (start >= endflow) return float(EvaluateFlow::BAD_MEANS);
    std::vector<double> cuts{50.0, 150.0};
    std::vector<normal_distribution> dists;
    for (unsigned it = 0; it < iterations; ++it) {
        EvaluateFlow::CalcDistributions(flows.begin() + start, flows.begin() + endflow, dists, cuts);
        for (size_t i = 0; i + 1 < dists.size(); ++i) {
            // Means that do not increase, or a class without spread, give no meaningful cut. The
            // negated comparison also catches a NaN mean.
            if (!(dists[i].mu_ < dists[i + 1].mu_) || dists[i].sigma_ == 0 || dists[i + 1].sigma_ == 0)
                return float(EvaluateFlow::BAD_MEANS);
        }
        EvaluateFlow::ComputeCutoffs(dists, cuts);
    }
    return EvaluateFlow::OverlapScore(dists);
}

std::ostream& operator<<(std::ostream& os, const SffRead& read) {
    os << read.name << "\n";
    os << std::string(read.vbases->begin(), read.vbases->end()) << "\n";
    os << "cycle\tT\tA\tC\tG\n";
    const std::vector<uint16_t>& flows = read.Flows();
    // Prints complete cycles of four flows only; the first column is the index of the cycle's
    // first flow.
    for (size_t c = 0; (c + 1) * 4 <= flows.size(); ++c) {
        os << 4 * c << "\t";
        for (size_t k = 0; k < 4; ++k) os << float(flows[4 * c + k]) << "\t";
        os << "\n";
    }
    return os;
}

// Output must not overlap the input, because first[k - r] is still read after out[k] has been
// written. For 1, 2, 3, 4 and r = 1 the results are 1.5, 2, 3, 3.5: each sum is divided by the
// number of values really in the window.
void MeanWindow(std::vector<float>::const_iterator first, std::vector<float>::const_iterator last,
                std::vector<float>::iterator out, int r) {
    const long n = long(last - first);
    if (n <= 0) return;
    if (r < 0) r = 0;
    // Running sum over the window [k - r, k + r] cut at both ends.
    double sum = 0;
    for (long i = 0; i <= std::min<long>(r, n - 1); ++i) sum += first[i];
    for (long k = 0; k < n; ++k) {
        const long lo = std::max<long>(0, k - r), hi = std::min<long>(n - 1, k + r);
        out[k] = float(sum / double(hi - lo + 1));
        if (k + r + 1 < n) sum += first[k + r + 1];
        if (k - r >= 0) sum -= first[k - r];
    }
}
