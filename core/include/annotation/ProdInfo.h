#pragma once

#include <string>

/// One product-name entry.
class ProdInfo {
public:
    std::string prodKey;      ///< numeric product id, the table key
    std::string productName;  ///< cut before "isoform" and "transcript variant"
};
