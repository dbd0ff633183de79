/*
 * Reads transcript records from a tab-separated table into a map keyed by accession, taking just
 * lines that contain "NM_" somewhere.
 */
#include "annotation/RefLinkParser.h"

#include <vector>

#include "util/InputFileStream.h"
#include "util/Util.h"

void RefLinkParser::parse(std::map<std::string, TranscriptInfo>& transcripts) {
    std::string text;
    std::vector<std::string> cols;
    while (std::getline(in->stream(), text)) {
        if (text.empty() || text[0] == '#' || text.find("NM_") == std::string::npos) continue;
        cols.clear();
        split(text.c_str(), '\t', cols, false);
        // Missing columns of a short line read as empty.
        auto col = [&cols](size_t i) { return i < cols.size() ? cols[i] : std::string(); };
        TranscriptInfo info;
        info.geneName = col(0);
        info.geneId = info.geneName;
        info.txDescription = col(1);
        info.accno = col(2);
        info.prodKey = col(5);
        // Without an accession there is no key. For a repeated accession the emplace below keeps
        // the first record.
        if (info.accno.empty() || info.geneName.empty()) continue;
        transcripts.emplace(info.accno, info);
    }
}
