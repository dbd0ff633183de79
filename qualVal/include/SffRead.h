#pragma once
#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "QVAssert.h"

/// One flowgram read wrapped for the quality predictors: its bases, flow signals (hundredths of a
/// base) and flow index, with per-read values computed on first use and shared by all its bases.
/// The vectors pointed to stay the caller's and must outlive the read.
class SffRead {
public:
    std::vector<char>* vbases;                ///< all bases, unclipped
    std::vector<uint8_t>* vquals;             ///< one quality per base (not read by the predictors)
    std::string name;
    std::vector<uint16_t>* vflows;            ///< one signal per flow
    std::vector<uint16_t>* vcorrespondence;   ///< points to correspondence
    int16_t clipQualLeft, clipQualRight;      ///< 0-based; -1 = not set
    int16_t clipAdapterLeft, clipAdapterRight;
    std::vector<uint16_t> correspondence;     ///< per base: its 0-based flow
    std::vector<float> flowResiduals;         ///< per flow: distance from a whole base count, 0 to 0.5
    std::vector<float> flowAlignCache;        ///< per base: flow-alignment value
    std::vector<float> separationCache;       ///< the read's separation predictor, once computed

    /// flowIndex: per base, the 1-based flow that called it; clips are 1-based.
    SffRead(std::vector<char>* bases, std::vector<uint8_t>* quals, const std::string& name,
            std::vector<uint16_t>* flows, std::vector<uint16_t>* flowIndex, int16_t clipLeft, int16_t clipRight);
    ~SffRead();
    SffRead(const SffRead&) = delete;
    SffRead& operator=(const SffRead&) = delete;

    const std::vector<uint16_t>& Flows() const { return *vflows; }

    /// 0-based (left, right) of the clipped read.
    std::pair<int16_t, int16_t> Clips() const {
        const uint32_t nb = uint32_t(vbases->size());
        const int16_t left = std::max<int16_t>(std::max<int16_t>(clipQualLeft, clipAdapterLeft), 0);
        const uint32_t ra = clipAdapterRight == -1 ? nb : uint16_t(clipAdapterRight);
        const uint32_t rq = clipQualRight == -1 ? nb : uint16_t(clipQualRight);
        const int16_t right = int16_t(std::min(ra, rq));
        if (left > right) QV_ASSERT(0);
        return {left, right};
    }

    /// The predictor vector of base pos (0-based among all bases) into out.
    void GetPredictors(std::vector<float>& out, int pos);
    /// Largest flow-alignment value of the bases within radius of pos (at least 0).
    float MaxFlowAlign(int pos, int radius);
    /// Mean flow-alignment value of the bases within radius of pos.
    float MeanFlowAlign(int pos, int radius);
    void CacheFlowAlign();
    /// How well flows start .. end - 1 separate into no-base and one-base classes
    /// (EvaluateFlow::BAD_MEANS when they do not); end 0 means all flows.
    float SeparationScore(unsigned start, unsigned end, unsigned iterations);
    void PushCafie(std::vector<float>& out, int pos);
    void PushOther(std::vector<float>& out, int pos);
};

/// Debug view: name, bases, then the signals of every complete cycle of four flows.
std::ostream& operator<<(std::ostream& os, const SffRead& read);

/// out[k] = mean of the inputs from max(0, k - r) to min(n - 1, k + r).
void MeanWindow(std::vector<float>::const_iterator first, std::vector<float>::const_iterator last,
                std::vector<float>::iterator out, int r);
