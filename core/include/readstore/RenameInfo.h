#pragma once
#include <string>

/// New name and description of an accession or gene name in the read store's rename table.
class RenameInfo {
public:
    std::string newName;
    std::string description;  ///< may be empty
};
