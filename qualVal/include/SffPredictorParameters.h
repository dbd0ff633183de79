#pragma once
#include <string>

#include "PredictorParameterHandler.h"

/// The process-wide parameters that choose the variants of the flowgram predictors.
class SffPredictorParameters : public PredictorParameterHandler {
public:
    static int cafieValue_;          ///< neighbouring-cycle predictor variant, 0 to 4
    static int otherWidth_;          ///< window radius of the last predictor
    static int otherType_;           ///< last predictor: 0 none, 1 maximum, 2 mean
    static int flowalign_;           ///< flow-alignment value mode, 0 to 2
    static int flowalignRadius_;     ///< smoothing radius in flow-alignment mode 2
    static int flowalignMaxRadius_;  ///< window radius of the second predictor
    static int posType_;             ///< position measure: 0 base, 1 flow
    static int posStart_;            ///< position from which the first predictor measures

    /// White-space separated key and value pairs; an unknown key ends the process.
    void SetPredictorParameters(const std::string& text) override;
    /// Every key and value, each followed by a tab.
    std::string GetPredictorParameters() const override;
    /// Reads nothing: parameters stay as they are.
    void SetFromFile(const std::string& path);
};
