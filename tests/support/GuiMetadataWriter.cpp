/*
 * Serialises records into an index file image: record bodies first, then the index, with a head
 * that points to that index. bytes() builds the image from the records gathered by add(), and
 * write() puts it on disk. writeReferenceIndex() walks the chords of a reference in a matrix,
 * splits them into a gap and a contig record, and sends both through the same path.
 */
#include "GuiMetadataWriter.h"

#include <cstdio>
#include <stdexcept>

#include "SffWriter.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "readstore/SeqCache.h"
#include "util/IntNull.h"

std::string GuiMetadataWriter::bytes(int64_t countOverride) const {
    // Holds the head's place, so the offsets taken below already count its 16 bytes; the index
    // position it needs is not known yet.
    std::string out(16, '\0');
    std::vector<uint64_t> offsets;
    for (const Record& r : records_) {
        offsets.push_back(out.size());
        putBE(out, r.chords.size(), 4);
        putBE(out, 0, 4);
        out += r.text;
        for (const Chord& c : r.chords) {
            putBE(out, c.chordId, 4);
            // A chord entry takes 11 bytes in version 1, 15 in version 3 and 14 otherwise. Version
            // 1 has one byte each for start, end and base count, so these must stay below 256.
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
    // 4 + 4 + 8 bytes replace exactly the 16 reserved; another length would shift every stored
    // offset.
    out.replace(0, 16, head);
    return out;
}

void GuiMetadataWriter::write(const std::string& path, int64_t countOverride) const {
    const std::string b = bytes(countOverride);
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr || fwrite(b.data(), 1, b.size(), f) != b.size()) throw std::runtime_error("cannot write " + path);
    fclose(f);
}

std::pair<int, int> GuiMetadataWriter::writeReferenceIndex(const ChordMatrix* m, int refId, double gapShare,
                                                           const std::string& path) {
    std::vector<Chord> entries;
    std::vector<std::string> texts;
    int basePos = 1;
    for (ChordNodePtr cn = m->getSeqList(refId); cn.val != uint32_t(INTNULL); cn = cn->getSeqNext()) {
        ::Chord* c = m->getChord(cn->getChordId());
        const int off = cn->getChordOffset(), len = cn->getChordLength();
        std::string text;
        int bases = 0;
        for (int col = off; col < off + len; col++) {
            // A space column puts '-' in the text but adds no base: five columns with one space
            // give five characters and four bases.
            const bool pad = c->numSpaces > 0 && c->spaces_test(col);
            text += pad ? '-' : c->getColChar(col);
            bases += pad ? 0 : 1;
        }
        entries.push_back({uint32_t(cn->getChordId()), uint16_t(off), uint16_t(off + len), false, uint32_t(basePos),
                           uint16_t(bases)});
        texts.push_back(text);
        basePos += bases;
    }
    // basePos is 1-based and ends one past the last base, so a 100-base reference must leave 101.
    if (basePos != m->getSeqCache()->getSeqLength(refId) + 1) throw std::runtime_error("reference chords do not tile it");
    GuiMetadataWriter w(true);
    Record gap, contig;
    gap.name = "gap00001";
    gap.isGap = true;
    contig.name = "contig00001";
    gap.refId = contig.refId = uint32_t(refId);
    // The product is truncated: five chords at 0.5 put two in the gap and three in the contig.
    const size_t split = size_t(double(entries.size()) * gapShare);
    for (size_t i = 0; i < entries.size(); i++) {
        Record& rec = i < split ? gap : contig;
        rec.chords.push_back(entries[i]);
        rec.text += texts[i];
        rec.numBases += entries[i].numBases;
    }
    gap.startPos = 1;
    // End positions are exclusive: 30 gap bases give 1 to 31, and the contig starts at 31.
    gap.endPos = 1 + gap.numBases;
    contig.startPos = gap.endPos;
    contig.endPos = contig.startPos + contig.numBases;
    w.add(gap);
    w.add(contig);
    w.write(path);
    return {int(gap.numBases), int(gap.text.size())};
}
