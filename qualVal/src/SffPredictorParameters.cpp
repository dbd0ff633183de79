/*
 * Keeps the settings that decide which predictors SffRead computes and how. They are static, so a
 * change made through one object applies to all reads in the process, on every thread.
 * SetPredictorParameters updates them from pairs of words, and GetPredictorParameters prints the
 * current values.
 */
#include "SffPredictorParameters.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "Functions.h"

// These defaults hold until a key replaces them. cafieValue_ and otherType_ also set how many
// predictors a read yields, which has to fit the table in use.
int SffPredictorParameters::cafieValue_ = 0;
int SffPredictorParameters::otherWidth_ = 10;
int SffPredictorParameters::otherType_ = 2;
int SffPredictorParameters::flowalign_ = 0;
int SffPredictorParameters::flowalignRadius_ = 2;
int SffPredictorParameters::flowalignMaxRadius_ = 1;
int SffPredictorParameters::posType_ = 0;
int SffPredictorParameters::posStart_ = 35;

namespace {
// Leading decimal digits (with an optional sign); none give 0; out-of-range values saturate.
int leadingInt(const std::string& s) {
    errno = 0;
    // Parsing stops at the first character that is not a digit: "12x" gives 12 and "abc" gives 0,
    // without a report.
    const long v = strtol(s.c_str(), nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return int(v);
}
}  // namespace

// Text such as "cafie 4 posstart 20" changes those two settings and leaves the rest alone. A last
// key without a value is ignored; an unknown key ends the process, after earlier pairs have
// already been applied.
void SffPredictorParameters::SetPredictorParameters(const std::string& text) {
    std::istringstream in(text);
    std::string key, value;
    while (in >> key && in >> value) {
        const int v = leadingInt(value);
        if (key == "cafie") cafieValue_ = v;
        else if (key == "otherwidth") otherWidth_ = v;
        else if (key == "othertype") otherType_ = v;
        else if (key == "flowalign") flowalign_ = v;
        else if (key == "flowalignradius") flowalignRadius_ = v;
        else if (key == "flowalignmaxradius") flowalignMaxRadius_ = v;
        else if (key == "postype") posType_ = v;
        else if (key == "posstart") posStart_ = v;
        else {
            std::cerr << "Unknown parameter type " << key << std::endl;
            safeExitQV(-1);
        }
    }
}

std::string SffPredictorParameters::GetPredictorParameters() const {
    std::ostringstream out;
    out << "cafie\t" << cafieValue_ << "\totherwidth\t" << otherWidth_ << "\tothertype\t" << otherType_
        << "\tflowalign\t" << flowalign_ << "\tflowalignRadius\t" << flowalignRadius_ << "\tflowalignMaxRadius\t"
        << flowalignMaxRadius_ << "\tpostype\t" << posType_ << "\tposstart\t" << posStart_ << "\t";
    return out.str();
}

void SffPredictorParameters::SetFromFile(const std::string& /*path*/) { SetPredictorParameters(std::string()); }
