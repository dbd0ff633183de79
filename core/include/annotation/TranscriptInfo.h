#pragma once

#include <string>

/// One refLink entry: a transcript with its gene and product.
class TranscriptInfo {
public:
    std::string accno;          ///< mRNA accession, the table key
    std::string geneId;         ///< the gene name column
    std::string geneName;
    std::string txDescription;  ///< product text of the transcript
    std::string prodKey;        ///< numeric product id, key of the product-name table
};
