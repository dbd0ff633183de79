#pragma once
// Fuzz entry of SFF files: the common header and the walk over the entries as the import does
// them, then every entry decoded through SeqFile three ways: at its known offset and size
// (one positional read), at its offset alone (read piece by piece) and from a caller's buffer;
// entries of ten bases or more also as the left and right tags of a paired read.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "FuzzScratch.h"
#include "project/InputFile.h"
#include "reads/SeqFile.h"
#include "reads/Sequence.h"
#include "reads/SffFormat.h"

namespace fuzz {

inline void sffEntry(const uint8_t* data, size_t size) {
    ScratchFile file(".sff", data, size);
    std::unique_ptr<FILE, int (*)(FILE*)> fp(fopen(file.path().c_str(), "rb"), fclose);
    if (!fp) scratchFailed(file.path());

    SffHeader header;
    SffFormat::readHeader(fp.get(), file.path(), header);
    std::string manifest;
    SffFormat::readManifest(fp.get(), header, file.path(), manifest);

    std::vector<SffEntryInfo> entries;
    std::vector<unsigned char> scratch;
    uint64_t pos = header.headerLength;
    SffEntryInfo info;
    while (entries.size() < 10000 && SffFormat::nextEntry(fp.get(), header, file.path(), pos, info, scratch))
        entries.push_back(info);

    SeqFile sf(file.path(), nullptr, InputFile::SFF_FILE);
    sf.numFlows = header.numFlows;
    sf.bytesPerFlow = SffFormat::BYTES_PER_FLOW;
    Sequence seq;
    uint16_t tagStart = 0;
    for (const SffEntryInfo& e : entries) {
        seq.clear();
        sf.readSequence(&seq, e.offset, e.size, 0, 0, 0, tagStart, false, false, true, true, true, false, false,
                        nullptr, false);
        const int numBases = static_cast<int>(e.header.numBases);
        if (numBases >= 10) {
            tagStart = 2;
            seq.clear();
            sf.readSequence(&seq, e.offset, e.size, 0, 0, numBases / 2, tagStart, true, false, true, true, false,
                            false, false, nullptr, false);
            seq.clear();
            sf.readSequence(&seq, e.offset, e.size, 0, 0, numBases / 3, tagStart, false, true, true, false, false,
                            false, false, nullptr, false);
            tagStart = 0;
        }
    }
    // Backwards, so that no entry is in the cache: read piece by piece.
    for (size_t i = entries.size(); i-- > 0;) {
        seq.clear();
        sf.readSequence(&seq, entries[i].offset, 0, tagStart, false, false, true, true, true, false, false);
    }
    // From a buffer holding exactly the entry's bytes.
    std::vector<unsigned char> page;
    for (const SffEntryInfo& e : entries) {
        if (e.offset > size || e.size > size - e.offset) continue;
        page.assign(data + e.offset, data + e.offset + e.size);
        seq.clear();
        sf.readSequence(&seq, e.offset, e.size, 0, 0, 0, tagStart, false, false, true, true, true, false, false,
                        page.data(), false);
    }
}

}  // namespace fuzz
