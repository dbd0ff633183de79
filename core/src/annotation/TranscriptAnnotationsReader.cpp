/*
 * Loads transcript records from one file and product names from productName.txt in the same
 * directory, then answers lookups by accession. Construction does all the reading; afterwards
 * nextAccno hands out the transcript keys one by one, while the getters search the two maps
 * without moving that cursor.
 */
#include "annotation/TranscriptAnnotationsReader.h"

#include <libgen.h>

#include <ios>
#include <vector>

#include "util/Failure.h"
#include "util/InputFileStream.h"
#include "annotation/ProdNameParser.h"
#include "annotation/RefLinkParser.h"

TranscriptAnnotationsReader::TranscriptAnnotationsReader(const std::string& path, Context* ctx)
    : context(ctx), cursor(transcripts.end()), cursorEnd(transcripts.end()) {
    processAnnotationData(path);
}

std::string TranscriptAnnotationsReader::dirName(const std::string& path) {
    // dirname may write into its argument, so it gets a writable, zero-terminated copy; the
    // returned string is built before the copy goes.
    std::vector<char> copy(path.begin(), path.end());
    copy.push_back('\0');
    return dirname(copy.data());
}

void TranscriptAnnotationsReader::processAnnotationData(const std::string& path) {
    const std::string prodPath = dirName(path) + "/productName.txt";
    InputFileStream refLink, prodNames;
    // Both files must open before either is parsed. On failure the maps stay empty and the cursor
    // stays at its end.
    try {
        refLink.open(path, std::ios_base::in);
        prodNames.open(prodPath, std::ios_base::in);
    } catch (const std::ios_base::failure& e) {
        warn("Warning: %s\nAnnotation data will be unavailable\n", e.what());
        return;
    }
    RefLinkParser(&refLink).parse(transcripts);
    // Set after parsing, so that iteration starts at the first key read.
    cursor = transcripts.begin();
    cursorEnd = transcripts.end();
    ProdNameParser(&prodNames).parse(products);
}

std::string TranscriptAnnotationsReader::nextAccno() {
    // An empty string marks the end.
    if (cursor == cursorEnd) return std::string();
    return (cursor++)->first;
}

std::string TranscriptAnnotationsReader::getGeneId(const std::string& accno) const {
    auto it = transcripts.find(accno);
    return it == transcripts.end() ? accno : it->second.geneId;
}

std::string TranscriptAnnotationsReader::getGeneName(const std::string& accno) const {
    auto it = transcripts.find(accno);
    return it == transcripts.end() ? accno : it->second.geneName;
}

std::string TranscriptAnnotationsReader::getTxDescription(const std::string& accno) const {
    auto it = transcripts.find(accno);
    return it == transcripts.end() ? std::string() : it->second.txDescription;
}

std::string TranscriptAnnotationsReader::getGeneDescription(const std::string& accno) const {
    auto it = transcripts.find(accno);
    if (it == transcripts.end()) return std::string();
    // Two lookups: accession to product key, then key to name; a miss in either gives an empty
    // string.
    auto p = products.find(it->second.prodKey);
    return p == products.end() ? std::string() : p->second.productName;
}
