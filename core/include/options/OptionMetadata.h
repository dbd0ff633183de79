#pragma once
#include <cstdint>

/// One row of the option table: how an option's argument is read and where it is allowed.
struct OptionMetadata {
    bool takesValue = false;        ///< followed by one value argument; else a switch (value "")
    bool isInteger = false;         ///< the value converts as "%d" (only with takesValue)
    bool validForMapping = false;   ///< allowed in a mapping project
    bool validForAssembly = false;  ///< allowed in a de novo assembly project
    int32_t minValue = 0;           ///< inclusive; the range is in force when min or max is non-zero
    int32_t maxValue = 0;           ///< inclusive

    bool hasRange() const { return minValue != 0 || maxValue != 0; }
};
