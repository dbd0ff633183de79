#pragma once
#include <string>

/// One line of "alignOut.txt": where a debug alignment is printed.
struct HapMapPos {
    std::string accno;
    int pos = 0;
    std::string alignType;
    std::string alleles;
};
