/*
 * Drives the contig index output with hand-built alignments and decodes the resulting file byte by
 * byte. A test sets the state of `curContig` itself, feeds column ranges to
 * `outputContigMetadataSection`, then calls `finish`, which closes and commits the file before
 * reading it back. `readIndex` follows the header to the index list, and `readRecord` uses an
 * entry's offset and column count to decode that record. Sections of a contig must arrive in
 * column order, since text and chord entries build up in the phase until the contig's end writes
 * them out.
 */
#include "output/OutputPhase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "../../../core/tests/consensus/HandAlignment.h"
#include "ChordGraphSetup.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "output/OutputContig.h"
#include "project/Context.h"
#include "scaffold/Scaffold.h"
#include "scaffold/ScaffoldList.h"

namespace {

// The flag here means assembly, while `readIndex` takes the opposite sense, mapping: a fixture
// built with true is read with false. `phase` is declared last so that it is destroyed first,
// before the graph, list and threshold it was given pointers to. The result of mkdir is ignored,
// so an existing directory does no harm.
struct IndexFixture {
    ChordGraphSetup g;
    ScaffoldList list;
    Threshold thr;
    std::unique_ptr<OutputPhase> phase;
    explicit IndexFixture(bool assembly) : g(assembly) {
        mkdir(g.ctx->typeDir.c_str(), 0755);
        phase.reset(new OutputPhase(g.ctx.get(), g.matrix, &list, &thr, nullptr));
        phase->openContigMetadataFiles();
    }
    /// Closes the index and gives the file's bytes.
    std::string finish() {
        // Closing comes before committing, and the final path is read only after both; no section
        // can be added after this.
        phase->closeContigMetadataFiles();
        phase->commitResultFiles();
        return readFileBytes(g.ctx->guiMetadataPath);
    }
};

/// Big-endian reader over the file's bytes.
struct Reader {
    // A reference, not a copy: the byte string must outlive the reader.
    const std::string& s;
    size_t at;
    uint64_t get(int width) {
        uint64_t v = 0;
        // The cast to uint8_t keeps bytes of 0x80 and above from being sign-extended over the
        // higher bits. `at` throws on a truncated file instead of reading past its end.
        for (int i = 0; i < width; i++) v = v << 8 | uint8_t(s.at(at++));
        return v;
    }
    std::string text(size_t n) {
        // substr shortens the text silently when fewer than n bytes remain, but the position still
        // advances by n, so the end check in `readIndex` notices a cut-off name.
        std::string t = s.substr(at, n);
        at += n;
        return t;
    }
};

// One chord entry takes 15 bytes in the file (4 + 2 + 2 + 1 + 4 + 2). It is read field by field
// because the struct in memory may be padded.
struct Entry {
    uint32_t chordId;
    uint16_t start, end;
    uint8_t flipped;
    uint32_t pos;
    uint16_t bases;
};

struct Record {
    std::string text;
    std::vector<Entry> entries;
};

/// The index list: per record (numCols, numBases, [refId, isGap, start, end], offset, name).
struct IndexEntry {
    // The defaulted fields exist only in mapping files; for an assembly they stay 0.
    uint32_t numCols, numBases, refId = 0;
    uint8_t isGap = 0;
    uint32_t startPos = 0, endPos = 0;
    uint64_t offset;
    std::string name;
};

std::vector<IndexEntry> readIndex(const std::string& bytes, bool mapping) {
    Reader r{bytes, 0};
    EXPECT_EQ(r.get(4), 0x2E677569u);
    EXPECT_EQ(r.get(4), 3u);
    // The header is 4 + 4 + 8 = 16 bytes, so a first record starts at offset 16. Its last field is
    // the position of the index list.
    r.at = size_t(r.get(8));
    std::vector<IndexEntry> out(size_t(r.get(4)));
    for (IndexEntry& e : out) {
        e.numCols = uint32_t(r.get(4));
        e.numBases = uint32_t(r.get(4));
        if (mapping) {
            e.refId = uint32_t(r.get(4));
            e.isGap = uint8_t(r.get(1));
            e.startPos = uint32_t(r.get(4));
            e.endPos = uint32_t(r.get(4));
        }
        e.offset = r.get(8);
        e.name = r.text(size_t(r.get(1)));
    }
    // The list must end exactly at the end of the file; a wrong `mapping` flag would misalign the
    // 13 extra bytes per entry.
    EXPECT_EQ(r.at, bytes.size());
    return out;
}

Record readRecord(const std::string& bytes, const IndexEntry& e) {
    Reader r{bytes, size_t(e.offset)};
    Record rec;
    const uint64_t chords = r.get(4);
    // The chord count and this zero word form the 8 bytes in front of the record's text.
    EXPECT_EQ(r.get(4), 0u);
    rec.text = r.text(e.numCols);
    for (uint64_t i = 0; i < chords; i++) {
        Entry x;
        x.chordId = uint32_t(r.get(4));
        x.start = uint16_t(r.get(2));
        x.end = uint16_t(r.get(2));
        x.flipped = uint8_t(r.get(1));
        x.pos = uint32_t(r.get(4));
        x.bases = uint16_t(r.get(2));
        rec.entries.push_back(x);
    }
    return rec;
}

// `end` is exclusive: columns 10 to 15 are five columns, as many as "ACG-T" has.
ChordRegion region(int chordId, int start, int end, bool flip = false) {
    ChordRegion r;
    r.chordId = chordId;
    r.startCol = start;
    r.endCol = end;
    r.flipFlag = flip ? 1 : 0;
    return r;
}

/// Gives the alignment its chord regions, laid out from column 0.
void setRegions(Alignment& a, const std::vector<ChordRegion>& regions) {
    a.chordRegList = regions;
    a.regionCols.clear();
    // Running sum of region lengths: regions of 5 and 4 columns start at alignment columns 0 and
    // 5.
    int col = 0;
    for (const ChordRegion& r : regions) {
        a.regionCols.push_back(col);
        col += r.length();
    }
}

}  // namespace

TEST(OutputPhaseContigIndex, AssemblyContigOverTwoSections) {
    IndexFixture f(true);
    OutputPhase& p = *f.phase;
    // Consensus "ACG-T" + "GGCA": two regions, the second used reverse-complemented.
    HandAlignment h({"ACG-TGGCA", "ACG-TGGCA"}, "abcdefghi");
    setRegions(h.a, {region(4, 10, 15), region(9, 0, 4, true)});
    // The flags passed below are, in order: inside a contig, at the contig's end, duplicate
    // contig. The first call leaves the end flag false, so nothing is recorded until the second.
    p.curContig->open = true;
    p.outputContigMetadataSection(7, true, false, false, &h.a, 0, 5);
    EXPECT_TRUE(p.overallContigMetadata.empty());
    p.outputContigMetadataSection(7, true, true, false, &h.a, 5, 9);
    EXPECT_EQ(p.contigMetaCount, 1);
    EXPECT_EQ(p.contigMetaBuffer.getLen(), 0);
    EXPECT_TRUE(p.contigChordMeta.empty());

    const std::string bytes = f.finish();
    const std::vector<IndexEntry> index = readIndex(bytes, false);
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index[0].name, "contig00007");
    EXPECT_EQ(index[0].offset, 16u);
    EXPECT_EQ(index[0].numCols, 9u);
    EXPECT_EQ(index[0].numBases, 8u);
    const Record rec = readRecord(bytes, index[0]);
    EXPECT_EQ(rec.text, "ACG-TGGCA");
    // Each section lists the regions its columns overlap.
    ASSERT_EQ(rec.entries.size(), 2u);
    EXPECT_EQ(rec.entries[0].chordId, 4u);
    EXPECT_EQ(rec.entries[0].start, 10);
    EXPECT_EQ(rec.entries[0].end, 15);
    EXPECT_EQ(rec.entries[0].flipped, 0);
    EXPECT_EQ(rec.entries[0].pos, 1u);
    EXPECT_EQ(rec.entries[0].bases, 4);  // the pad column is no base
    EXPECT_EQ(rec.entries[1].flipped, 1);
    EXPECT_LT(rec.entries[1].start, rec.entries[1].end);
    // Positions count bases from 1, not columns: the first region holds four bases, so the second
    // starts at 5 although its column is 5 counted from 0.
    EXPECT_EQ(rec.entries[1].pos, 5u);
    EXPECT_EQ(rec.entries[1].bases, 4);
    // Record size 8 + numCols + 15 x chords: the index list follows right after.
    EXPECT_EQ(p.overallContigMetadata[0].recordSize, 8u + 9u + 30u);
    EXPECT_EQ(p.overallContigMetadata[0].startPos, 1);
    EXPECT_EQ(p.overallContigMetadata[0].endPos, 8);
}

TEST(OutputPhaseContigIndex, EmptyAndDuplicateContigsWriteNothing) {
    IndexFixture f(true);
    OutputPhase& p = *f.phase;
    HandAlignment h({"ACGT", "ACGT"}, "abcd");
    setRegions(h.a, {region(3, 0, 4)});
    // A contig that never opened has no text: no record, no count.
    p.curContig->open = false;
    p.outputContigMetadataSection(1, true, true, false, &h.a, 0, 4);
    EXPECT_EQ(p.contigMetaCount, 0);
    // A duplicate-contig section adds nothing, not even at its contig's end.
    p.curContig->open = true;
    p.outputContigMetadataSection(2, true, true, true, &h.a, 0, 4);
    EXPECT_EQ(p.contigMetaCount, 0);
    EXPECT_EQ(p.contigMetaBuffer.getLen(), 0);
    // Even without records the file must have a valid header and a list with count zero.
    const std::vector<IndexEntry> index = readIndex(f.finish(), false);
    EXPECT_TRUE(index.empty());
}

TEST(OutputPhaseContigIndex, MappingContigsAndNumberedGaps) {
    IndexFixture f(false);
    OutputPhase& p = *f.phase;
    const int ref = f.g.addReference("ACGTACGTACGTACGTACGT");
    // Chord 1 has a space column among the contig's columns: 6 columns, 5 bases.
    Chord* c1 = f.g.addChord("ACGTAC", {2});
    Chord* c2 = f.g.addChord("GTAC");
    Chord* c3 = f.g.addChord("GTACGT");
    // Reference row 0 over 20 columns; reads cover the two contigs.
    HandAlignment h({"ACGTACGTACGTACGTACGT", "    ACGTAC          ", "              ACGTAC"},
                    "abcdefghijklmnopqrst", true);
    h.a.rows[0].seqId = ref;
    h.a.seqCache = f.g.store;
    // The regions start at columns 0, 4, 10 and 14, matching the section bounds below, so each
    // section overlaps a single region.
    setRegions(h.a, {region(c2->id, 0, 4), region(c1->id, 0, 6), region(c3->id, 0, 4), region(c3->id, 0, 6)});
    struct Section {
        bool inContig, end;
        int contig, from, to;
    };
    // gap 0-3, contig 12 at 4-9, gap 10-13, contig 13 at 14-19.
    const Section sections[] = {{false, true, 0, 0, 4}, {true, true, 12, 4, 10}, {false, true, 0, 10, 14},
                                {true, true, 13, 14, 20}};
    // Gap sections pass contig number 0; their names come from a separate running gap number,
    // while contigs keep the number given.
    for (const Section& s : sections) {
        p.curContig->open = s.inContig;
        if (s.inContig) {
            p.curContig->start = h.a.getReferencePos(s.from);
            // Inclusive end, taken from the column after the contig: for contig 12, column 10 is
            // position 11, so the end is 10 and the index stores 11.
            p.curContig->end = h.a.getReferencePos(s.to) - 1;
        }
        p.outputContigMetadataSection(s.contig, s.inContig, s.end, false, &h.a, s.from, s.to);
    }
    EXPECT_EQ(p.contigMetaCount, 4);
    EXPECT_EQ(p.gapMetaCount, 2);
    const std::string bytes = f.finish();
    const std::vector<IndexEntry> index = readIndex(bytes, true);
    ASSERT_EQ(index.size(), 4u);
    const char* names[] = {"gap00001", "contig00012", "gap00002", "contig00013"};
    uint64_t offset = 16;
    for (size_t i = 0; i < 4; i++) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(index[i].name, names[i]);
        EXPECT_EQ(index[i].isGap, i % 2 == 0 ? 1 : 0);
        EXPECT_EQ(index[i].refId, uint32_t(ref));
        EXPECT_EQ(index[i].offset, offset);
        const Record rec = readRecord(bytes, index[i]);
        // The first gap has 4 columns and one chord, 8 + 4 + 15 = 27 bytes, which puts the next
        // record at 43.
        offset += 8 + index[i].numCols + 15 * rec.entries.size();
    }
    // A gap's text is the reference's; it starts at its first column's reference position and
    // ends at start + bases.
    const Record gap2 = readRecord(bytes, index[2]);
    EXPECT_EQ(gap2.text, "GTAC");
    EXPECT_EQ(index[2].startPos, 11u);
    EXPECT_EQ(index[2].endPos, index[2].startPos + index[2].numBases);
    ASSERT_EQ(gap2.entries.size(), 1u);
    EXPECT_EQ(gap2.entries[0].pos, 11u);
    // A mapping contig's bases leave out its chords' space columns; its end is the contig's
    // reference end + 1.
    const Record ctg = readRecord(bytes, index[1]);
    ASSERT_EQ(ctg.entries.size(), 1u);
    EXPECT_EQ(ctg.entries[0].bases, 5);
    EXPECT_EQ(ctg.entries[0].pos, 5u);
    EXPECT_EQ(index[1].startPos, 5u);
    EXPECT_EQ(index[1].endPos, 11u);
    // Six reference positions but five bases, because of the space column in chord 1; the base
    // count cannot be derived from the positions.
    EXPECT_EQ(index[1].numBases, 5u);
}

TEST(OutputPhaseContigIndex, IsotigRecordNamedByIsogroup) {
    IndexFixture f(true);
    OutputPhase& p = *f.phase;
    Scaffold* s = new Scaffold();
    s->isogroupNum = 3;
    s->isotigNum = 12;
    f.list.scaffolds.assign(6, nullptr);
    f.list.scaffolds[5] = s;
    p.isotigOutput = true;
    // Must index the slot filled above: the record's name joins `isotigName` with that scaffold's
    // isogroup number, padded to five digits.
    p.scaffoldInfo.scaffoldIdx = 5;
    p.scaffoldInfo.isotigName = "isotig00012";
    HandAlignment h({"ACGTT", "ACGTT"}, "abcdd");
    setRegions(h.a, {region(2, 0, 5)});
    p.curContig->open = true;
    // The section's contig end does not write the isotig's record: the dispatch does at the
    // isotig's end.
    p.outputContigMetadataSection(4, true, true, false, &h.a, 0, 5);
    EXPECT_TRUE(p.overallContigMetadata.empty());
    p.outputContigMetadata(4, false, &h.a);
    // The isotig's record leaves this count at zero, yet the file lists one entry, so the count
    // does not stand for the length of the list.
    EXPECT_EQ(p.contigMetaCount, 0);
    const std::vector<IndexEntry> index = readIndex(f.finish(), false);
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index[0].name, "isotig00012 isogroup00003");
    EXPECT_EQ(index[0].numBases, 5u);
}
