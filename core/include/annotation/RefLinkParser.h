#pragma once

#include <map>
#include <string>

#include "annotation/TranscriptInfo.h"

class InputFileStream;

/// Reads a refLink-layout table (tab-separated: gene name, product, mRNA accession, protein
/// accession, ids, product id ...) into a map by mRNA accession; the first line wins.
class RefLinkParser {
public:
    InputFileStream* in;  ///< not owned

    explicit RefLinkParser(InputFileStream* in_) : in(in_) {}
    void parse(std::map<std::string, TranscriptInfo>& transcripts);
};
