#pragma once
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "PredictorParameterHandler.h"
#include "QVAssert.h"

/// The rules of a quality lookup table and the bins they define for every predictor.
class PhredTableBase {
public:
    /// A handler that carries no parameters.
    class NullPredictorHandler : public PredictorParameterHandler {
    public:
        std::string GetPredictorParameters() const override { return std::string(); }
        void SetPredictorParameters(const std::string&) override {}
    };

    /// The bins of one predictor: the distinct bounds of its column, ascending.
    struct FloatMap {
        std::vector<float> values;
        int32_t maxIndex = -1;  ///< values.size() - 1
    };

    /// Rules in file order: N upper bounds (one per predictor), one number no lookup reads, and
    /// the quality value (last).
    std::vector<std::vector<float>> m_table;
    std::vector<uint32_t> dimensions;  ///< bins per predictor
    std::vector<FloatMap> binMaps;     ///< one per predictor

    virtual ~PhredTableBase();
    virtual int npredictors() const { return -1; }

    /// Reads the header and the rules; stops at the first number that cannot be read, leaving
    /// the stream failed. The handler is not used.
    void ReadPhredTable(std::istream& in, PredictorParameterHandler* handler);
    /// Derives the bin map of every predictor from the rules.
    void InitBinMapper();
    /// bins[i] = the bin of values[i]: the first bound not smaller than it, at most the last bin.
    void ToBins(const std::vector<float>& values, std::vector<unsigned>& bins) const;
    bool isInited() const { return npredictors() >= 1 && size_t(npredictors()) == binMaps.size(); }

    /// Index of the grid cell of one bin per predictor; the first predictor varies fastest.
    uint64_t FindTuple(const std::vector<unsigned>& indices) const {
        QV_ASSERT(indices.size() == dimensions.size());
        uint64_t cell = 0, stride = 1;
        for (size_t i = 0; i < indices.size(); ++i) {
            cell += uint64_t(indices[i]) * stride;
            stride *= dimensions[i];
        }
        return cell;
    }
};
