#pragma once
#include <string>

/// The stored part of one option occurrence.
struct OptionInfo {
    std::string value;  ///< the value argument as given; "" for a switch
};
