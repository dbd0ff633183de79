/*
 * Reserves a contig's text buffers and returns its read records to a pool.
 */
#include "output/OutputContig.h"

OutputContig::OutputContig() {
    consensus.reserve(128);
    quals.reserve(128);
}

void OutputContig::clearRdInfo(std::vector<OutputRead*>& pool) {
    for (const auto& e : reads) pool.push_back(e.second.second);
    reads.clear();
}
