#pragma once
#include <cstdint>
#include <string>

/// One multiplex identifier (MID) of a read file: a plain value, copied freely.
class MIDInfo {
public:
    std::string nameKey;          ///< upper-cased name; empty for a MID given only by its sequence
    std::string name;             ///< name with its letters as written
    std::string seq;              ///< 5' sequence: the bases a read must start with
    int32_t numErrors = -2;       ///< differences allowed matching seq; -2 = none given
    std::string threepSeq;        ///< 3' sequence, when hasThreepSeq
    int32_t threepNumErrors = 0;  ///< 2 whenever a 3' sequence is present, else 0
    bool hasThreepSeq = false;
};
