#include "GuiMetadataWriter.h"

#include <cstdio>
#include <stdexcept>

#include "SffWriter.h"

std::string GuiMetadataWriter::bytes(int64_t countOverride) const {
    std::string out(16, '\0');
    std::vector<uint64_t> offsets;
    for (const Record& r : records_) {
        offsets.push_back(out.size());
        putBE(out, r.chords.size(), 4);
        putBE(out, 0, 4);
        out += r.text;
        for (const Chord& c : r.chords) {
            putBE(out, c.chordId, 4);
            if (version_ == 1) {
                putBE(out, c.chordStart, 1);
                putBE(out, c.chordEnd, 1);
                putBE(out, c.basePos, 4);
                putBE(out, c.numBases, 1);
                continue;
            }
            putBE(out, c.chordStart, 2);
            putBE(out, c.chordEnd, 2);
            if (version_ == 3) putBE(out, c.flipped ? 1 : 0, 1);
            putBE(out, c.basePos, 4);
            putBE(out, c.numBases, 2);
        }
    }
    const uint64_t indexOffset = out.size();
    putBE(out, countOverride >= 0 ? uint64_t(countOverride) : records_.size(), 4);
    for (size_t i = 0; i < records_.size(); i++) {
        const Record& r = records_[i];
        putBE(out, r.numColsOverride >= 0 ? uint64_t(r.numColsOverride) : r.text.size(), 4);
        putBE(out, r.numBases, 4);
        if (mapping_) {
            putBE(out, r.refId, 4);
            putBE(out, r.isGap ? 1 : 0, 1);
            putBE(out, r.startPos, 4);
            putBE(out, r.endPos, 4);
        }
        putBE(out, offsets[i], 8);
        putBE(out, r.name.size(), 1);
        out += r.name;
    }
    std::string head;
    putBE(head, 0x2e677569, 4);
    putBE(head, version_, 4);
    putBE(head, indexOffset, 8);
    out.replace(0, 16, head);
    return out;
}

void GuiMetadataWriter::write(const std::string& path, int64_t countOverride) const {
    const std::string b = bytes(countOverride);
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr || fwrite(b.data(), 1, b.size(), f) != b.size()) throw std::runtime_error("cannot write " + path);
    fclose(f);
}
