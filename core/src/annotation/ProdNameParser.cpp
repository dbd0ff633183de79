/*
 * Reads tab-separated key and product name pairs into a map, cutting each name at "isoform" or
 * "transcript variant"; lines with fewer than two columns are skipped.
 */
#include "annotation/ProdNameParser.h"

#include <vector>

#include "util/InputFileStream.h"
#include "util/Util.h"

void ProdNameParser::parse(std::map<std::string, ProdInfo>& products) {
    std::string text;
    std::vector<std::string> cols;
    while (std::getline(in->stream(), text)) {
        if (text.empty() || text[0] == '#') continue;
        cols.clear();
        split(text.c_str(), '\t', cols, false);
        if (cols.size() < 2) continue;
        ProdInfo info;
        info.prodKey = cols[0];
        info.productName = cols[1];
        // The cut keeps any blank or comma before the word.
        for (const char* word : {"isoform", "transcript variant"}) {
            size_t at = info.productName.find(word);
            if (at != std::string::npos) info.productName.erase(at);
        }
        // emplace keeps the first line of a repeated key.
        products.emplace(info.prodKey, info);
    }
}
