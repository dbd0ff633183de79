#pragma once
#include <string>

/// Carries the parameters of a predictor computation as text, so that a table could hold them.
class PredictorParameterHandler {
public:
    virtual ~PredictorParameterHandler() {}
    virtual std::string GetPredictorParameters() const = 0;
    virtual void SetPredictorParameters(const std::string& text) = 0;
};
