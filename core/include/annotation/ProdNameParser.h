#pragma once

#include <map>
#include <string>

#include "annotation/ProdInfo.h"

class InputFileStream;

/// Reads a product-name table (tab-separated: product id, product name) into a map by
/// product id; the first line for an id wins.
class ProdNameParser {
public:
    InputFileStream* in;  ///< not owned

    explicit ProdNameParser(InputFileStream* in_) : in(in_) {}
    void parse(std::map<std::string, ProdInfo>& products);
};
