/*
 * Checks the binary GUI metadata file byte by byte and the two text files of edit metadata. Each
 * test opens the files, places records or chord metadata in the phase by hand, closes the files so
 * that the index is written, and commits them before reading. The expected bytes are put together
 * by small helpers here and not by the phase's own writers, so an error in a writer cannot cancel
 * itself out.
 */
#include "output/OutputPhase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "output/OutputContig.h"
#include "project/Context.h"
#include "scaffold/ScaffoldList.h"

namespace {

struct IndexFixture {
    ChordGraphSetup g;
    ScaffoldList list;
    Threshold thr;
    std::unique_ptr<OutputPhase> phase;
    // The directory has to exist before a file is opened in it. Passing false for assembly makes a
    // mapping project.
    explicit IndexFixture(bool assembly) : g(assembly) { mkdir(g.ctx->typeDir.c_str(), 0755); }
    OutputPhase& start() {
        phase.reset(new OutputPhase(g.ctx.get(), g.matrix, &list, &thr, nullptr));
        return *phase;
    }
    std::string editIndex() const { return g.ctx->typeDir + "/.EditIndexMetadata"; }
    std::string edits() const { return g.ctx->typeDir + "/.EditMetadata"; }
};

// The lowest width bytes of v, highest first: be(366, 8) is six zero bytes, then 01 and 6E.
std::string be(uint64_t v, int width) {
    std::string s;
    for (int i = width - 1; i >= 0; i--) s += char((v >> (8 * i)) & 0xff);
    return s;
}

// The five coordinates all differ, so two swapped fields cannot go unnoticed in an index entry.
OverallContigMetadata record(const std::string& name, uint64_t size, bool gap = false) {
    OverallContigMetadata m;
    m.name = name;
    m.isGap = gap;
    m.refId = 2;
    m.numCols = 12;
    m.numBases = 10;
    m.startPos = 5;
    m.endPos = 17;
    m.recordSize = size;
    return m;
}

}  // namespace

TEST(OutputPhaseIndexes, GuiIndexWithoutContigs) {
    IndexFixture f(true);
    OutputPhase& p = f.start();
    p.openContigMetadataFiles();
    p.closeContigMetadataFiles();
    p.commitResultFiles();
    // A 16-byte header, made of two 4-byte values and the 8-byte offset of the index, is followed
    // by the index itself, here only a count of 0. The offset is therefore 16.
    EXPECT_EQ(readFileBytes(f.g.ctx->guiMetadataPath), be(0x2E677569, 4) + be(3, 4) + be(16, 8) + be(0, 4));
}

TEST(OutputPhaseIndexes, GuiIndexEntries) {
    for (bool mapping : {false, true}) {
        SCOPED_TRACE(mapping ? "mapping" : "de novo");
        IndexFixture f(!mapping);
        OutputPhase& p = f.start();
        p.openContigMetadataFiles();
        // 350 bytes match the record sizes 100 and 250 given below, so the index has to start at
        // 16 + 350 = 366.
        fwrite(std::string(350, 'r').data(), 1, 350, p.curContig->guiFile);  // the records
        const std::string longName(300, 'n');
        p.overallContigMetadata = {record("contig00001", 100), record(longName, 250, true)};
        p.closeContigMetadataFiles();
        p.commitResultFiles();
        auto entry = [&](const OverallContigMetadata& m, uint64_t offset) {
            std::string e = be(12, 4) + be(10, 4);
            // Mapping adds 4 + 1 + 4 + 4 = 13 bytes to each entry.
            if (mapping) e += be(2, 4) + be(m.isGap ? 1 : 0, 1) + be(5, 4) + be(17, 4);
            // The length of a name is stored in one byte, so the 300-letter name is cut to 255.
            const size_t n = std::min<size_t>(m.name.size(), 255);
            return e + be(offset, 8) + be(n, 1) + m.name.substr(0, n);
        };
        // Record offsets are running sums that start behind the header: the first record lies at
        // 16 and the second at 16 + 100 = 116.
        const std::string want = be(0x2E677569, 4) + be(3, 4) + be(366, 8) + std::string(350, 'r') + be(2, 4) +
                                 entry(p.overallContigMetadata[0], 16) + entry(p.overallContigMetadata[1], 116);
        const std::string got = readFileBytes(f.g.ctx->guiMetadataPath);
        EXPECT_EQ(got, want);
        // An entry has 4 + 4 + 8 + 1 = 17 fixed bytes, or 30 with the mapping fields; the two
        // names add 11 and 255.
        EXPECT_EQ(got.size(), 16 + 350 + 4 + 2 * (mapping ? 30u : 17u) + 11 + 255);
    }
}

TEST(OutputPhaseIndexes, EditFiles) {
    IndexFixture f(true);
    f.g.ctx->finishMode = true;
    Chord* a = f.g.addChord("ACGT");
    Chord* b = f.g.addChord("ACGT");
    a->contigId = 4;
    b->contigId = 9;
    // The file names a chord by its contig id, and the flag 1 becomes 3 and 0 becomes 5, so this
    // path reads S 4 3 9 5.
    f.g.matrix->recordedPaths.push_back({{a->getId(), 1}, {b->getId(), 0}});
    // An empty path still gets a line, a bare S.
    f.g.matrix->recordedPaths.push_back({});
    OutputPhase& p = f.start();
    p.openEditMetadataFiles();
    p.curContig->number = 12;
    p.curContig->consensus = "ACGTACGT";  // the record's text is the column buffer, pads included
    p.contigMetaBuffer.append("ACGT-ACGT");
    ContigChordMetadata m1, m2;
    m1.chordId = a->getId();
    m1.setCols(0, 4);
    m2.chordId = b->getId();
    // Columns outside the nine-character text are written as they are, sign included.
    m2.setCols(-3, 300);
    p.contigChordMeta = {m1, m2};
    p.outputEditMetadataSection();
    p.contigMetaBuffer.clear();  // an empty record text adds nothing
    p.outputEditMetadataSection();
    p.closeEditMetadataFiles();
    p.commitResultFiles();
    EXPECT_EQ(readFileBytes(f.edits()), "S 4 3 9 5\nS\n");
    EXPECT_EQ(readFileBytes(f.editIndex()), "12\t9\t2\nACGT-ACGT\n" + std::to_string(m1.chordId) + "\t0\t4\n" +
                                                std::to_string(m2.chordId) + "\t-3\t300\n");

    // Without the finish setting the files of an earlier run are removed.
    IndexFixture g(true);
    g.g.ctx->finishMode = false;
    // An empty file is enough here, since the test only asks whether it is gone afterwards.
    FILE* old = fopen(g.editIndex().c_str(), "w");
    ASSERT_NE(old, nullptr);
    fclose(old);
    OutputPhase& q = g.start();
    q.openEditMetadataFiles();
    q.outputEditMetadataSection();
    q.closeEditMetadataFiles();
    q.commitResultFiles();
    EXPECT_EQ(access(g.editIndex().c_str(), F_OK), -1);
    EXPECT_EQ(access(g.edits().c_str(), F_OK), -1);
}
