// The contig index reader on hand-made ".GuiMetadata" files.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "GuiMetadataWriter.h"
#include "ProjectFixture.h"
#include "SeqCacheSetup.h"
#include "project/Context.h"
#include "query/VelQuery.h"
#include "readstore/SeqCache.h"
#include "util/IntNull.h"

namespace {

using Rec = GuiMetadataWriter::Record;
using ChordEntry = GuiMetadataWriter::Chord;

// Builds a record whose single chord, id 7, spans the whole text. Pads count as columns but not as
// bases, so "ACGT-ACGT" has 9 columns and 8 bases. The chord stores its sizes in 16 bits, which
// limits the length of the text.
Rec contig(const std::string& name, const std::string& text, uint32_t start = 1, uint32_t end = 0,
           uint32_t refId = 0, bool gap = false) {
    Rec r;
    r.name = name;
    r.text = text;
    uint32_t bases = 0;
    for (char c : text) bases += c != '-';
    r.numBases = bases;
    r.refId = refId;
    r.isGap = gap;
    r.startPos = start;
    // An end of 0 means "derive it": one past the last base, so 8 bases from position 1 give 9.
    r.endPos = end ? end : start + bases;
    r.chords.push_back(ChordEntry{7, 0, uint16_t(text.size()), false, start, uint16_t(bases)});
    return r;
}

// A server over a fresh project of the kind; references "chr1" (5000 bases) and "chr2" (3000)
// in the read store of a mapping project. Replies are captured in a temporary file.
struct Reader {
    // The order of the members matters. Destruction runs backwards, so q goes before the store it
    // points to, and the store before the project under it.
    ProjectFixture fx;
    std::unique_ptr<SeqCache> store;
    VelQuery q;
    explicit Reader(bool mapping) : fx(mapping ? ProjectFixture::MAPPING : ProjectFixture::ASSEMBLY) {
        q.context = fx.open();
        q.context->releaseProjectLock();
        store.reset(new SeqCache(q.context, false));
        if (mapping) {
            addTestReference(*store, "chr1", 5000);
            addTestReference(*store, "chr2", 3000);
        }
        q.seqCache = store.get();
        // Standing in for the client's stream, it can be read back by output() and vanishes when
        // closed.
        q.out = tmpfile();
    }
    ~Reader() { fclose(q.out); }
    std::string path() const { return fx.typeFile(".GuiMetadata"); }
    bool read(const GuiMetadataWriter& w, int64_t count = -1) {
        w.write(path(), count);
        return q.readContigMetadataIndex(path());
    }
    // Returns everything written since the Reader was made, not just the last reply. The flush and
    // rewind are needed before a stream open for update may go from writing to reading.
    std::string output() {
        fflush(q.out);
        rewind(q.out);
        std::string s;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, q.out)) > 0) s.append(buf, n);
        return s;
    }
};

// The reply of the index reader, with its end marker; readContigMetadata reports the same error
// differently, as the last test shows.
const char* const kFormatReply = "Error:  Invalid format of project state files.\nendOfFile\n";

// Assembly projects have no stored references, so each contig gets one of its own, named "RefSeq_"
// plus the contig name, with a null id.
TEST(ContigIndexReader, AssemblyContigsEachBecomeAReferenceWithTheirOwnColumns) {
    Reader r(false);
    GuiMetadataWriter w(false);
    w.add(contig("contig00001", "ACGT-ACGT"));
    w.add(contig("contig00002", "AAAAACCCCC"));
    w.add(contig("contig00003", "G"));
    ASSERT_TRUE(r.read(w));
    ASSERT_EQ(r.q.refSeqList.size(), 3u);
    ASSERT_EQ(r.q.contigIndexList.size(), 3u);
    const char* names[] = {"RefSeq_contig00001", "RefSeq_contig00002", "RefSeq_contig00003"};
    // Bases without pads: the first contig has 9 columns but 8 bases, which tells refSeqLength
    // apart from numCols.
    const int bases[] = {8, 10, 1};
    for (int i = 0; i < 3; i++) {
        const RefSeqInfo& ref = r.q.refSeqList[size_t(i)];
        const ContigIndexMetadata& e = r.q.contigIndexList[size_t(i)];
        EXPECT_EQ(ref.name, names[i]);
        EXPECT_EQ(ref.refSeqId, INTNULL);
        EXPECT_EQ(ref.refSeqLength, bases[i]);
        EXPECT_EQ(e.refSeqIdx, i);
        EXPECT_EQ(e.contigIdx, i);
        EXPECT_EQ(e.startCol, 0u);
        EXPECT_EQ(e.endCol, unsigned(e.numCols));
        EXPECT_EQ(e.startPos, 1);
        // contig() put the end one past the last base, 9 for the first contig, yet 8 is expected
        // here: in an assembly entry endPos is the last base itself.
        EXPECT_EQ(e.endPos, bases[i]);
        EXPECT_FALSE(e.isGap);
    }
    // Success is silent; a reply is expected only for a refusal.
    EXPECT_EQ(r.output(), "");
}

// Columns run on from record to record within a reference: 120 columns from 0, then 800 more up to
// 920.
TEST(ContigIndexReader, MappingRecordsOfOneReferenceLieSideBySide) {
    Reader r(true);
    GuiMetadataWriter w(true);
    w.add(contig("gap00001", std::string(120, 'A'), 1, 0, 0, true));
    w.add(contig("contig00001", std::string(800, 'C'), 121, 0, 0));
    w.add(contig("contig00002", std::string(50, 'G'), 40, 0, 1));
    ASSERT_TRUE(r.read(w));
    ASSERT_EQ(r.q.refSeqList.size(), 2u);
    EXPECT_EQ(r.q.refSeqList[0].name, "chr1");
    EXPECT_EQ(r.q.refSeqList[0].refSeqId, 0);
    EXPECT_EQ(r.q.refSeqList[0].refSeqLength, 5000);
    EXPECT_EQ(r.q.refSeqList[1].name, "chr2");
    const auto& l = r.q.contigIndexList;
    ASSERT_EQ(l.size(), 3u);
    EXPECT_TRUE(l[0].isGap);
    EXPECT_EQ(l[0].startCol, 0u);
    EXPECT_EQ(l[0].endCol, 120u);
    EXPECT_EQ(l[1].startCol, 120u);
    EXPECT_EQ(l[1].endCol, 920u);
    EXPECT_EQ(l[1].startPos, 121);
    // 121 + 800, still one past the last base, unlike the assembly entries above.
    EXPECT_EQ(l[1].endPos, 921);
    EXPECT_EQ(l[2].refSeqIdx, 1);
    EXPECT_EQ(l[2].startCol, 0u);  // a later reference starts at column 0 whatever its position
}

// Position 5 gives column 4, and the next record follows after 30 columns at 34. The test before
// has the contrast: a record at position 40 that opens the second reference starts at column 0.
TEST(ContigIndexReader, FirstEntryOfTheFileStartsAtItsPositionLessOne) {
    Reader r(true);
    GuiMetadataWriter w(true);
    w.add(contig("contig00001", std::string(30, 'C'), 5, 0, 0));
    w.add(contig("gap00001", std::string(10, 'A'), 35, 0, 0, true));
    ASSERT_TRUE(r.read(w));
    EXPECT_EQ(r.q.contigIndexList[0].startCol, 4u);
    EXPECT_EQ(r.q.contigIndexList[1].startCol, 34u);
}

TEST(ContigIndexReader, OlderVersionsReadTheirNarrowerChordEntries) {
    for (uint32_t version : {1u, 2u, 3u}) {
        SCOPED_TRACE(version);
        Reader r(false);
        GuiMetadataWriter w(false, version);
        Rec c = contig("contig00001", "ACGTTGCA");
        // The two chords cover all 8 columns, 5 and 3. Both are written as flipped, so a version
        // that does not store the flag is recognised by reading back 0.
        c.chords = {ChordEntry{3, 0, 5, true, 1, 5}, ChordEntry{9, 2, 5, true, 6, 3}};
        w.add(c);
        ASSERT_TRUE(r.read(w));
        EXPECT_EQ(r.q.indexVersion, int(version));
        ContigMetadata m;
        // Reading the record too proves that the entry size fits the version: with a wrong size
        // the second chord's fields would be off.
        ASSERT_TRUE(r.q.readContigMetadata(r.q.contigIndexList[0], m));
        EXPECT_EQ(m.consensus, "ACGTTGCA");
        ASSERT_EQ(m.chordList.size(), 2u);
        EXPECT_EQ(m.chordList[1].chordId, 9);
        EXPECT_EQ(m.chordList[1].chordStart, 2);
        EXPECT_EQ(m.chordList[1].chordEnd, 5);
        EXPECT_EQ(m.chordList[1].basePos, 6);
        EXPECT_EQ(m.chordList[1].numBases, 3);
        // Only version 3 stores the orientation.
        EXPECT_EQ(m.chordList[1].flipped, version == 3 ? 1 : 0);
    }
}

// Each case gets a fresh Reader, since both the captured output and the index list would carry
// over.
TEST(ContigIndexReader, RefusedHeadsAndCounts) {
    struct Case {
        const char* what;
        uint32_t version;
        int64_t count;
        bool result;
        const char* reply;
    };
    const Case cases[] = {
        {"version 4", 4, -1, false, kFormatReply},
        {"version 0 (its index offset is not settled)", 0, -1, false, kFormatReply},
        {"count 0: an empty index read whole", 3, 0, true, ""},
        {"a count the file cannot hold", 3, 0x7fffffff, false, kFormatReply},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reader r(false);
        GuiMetadataWriter w(false, c.version);
        // One entry is written in every case, so with a count of 0 the file still holds an entry
        // that the reader must leave alone.
        w.add(contig("contig00001", "ACGT"));
        EXPECT_EQ(r.read(w, c.count), c.result);
        EXPECT_EQ(r.output(), c.reply);
        // Nothing sized from the count beyond what the file holds.
        EXPECT_LE(r.q.contigIndexList.capacity(), 1u);
        if (c.count == 0) {
            EXPECT_TRUE(r.q.contigIndexList.empty());
        }
    }
}

TEST(ContigIndexReader, ShortOrForeignFiles) {
    Reader r(false);
    // An index with no entries, so its bytes can be cut or altered in the head alone.
    std::string bytes = GuiMetadataWriter(false).bytes();
    FILE* f = fopen(r.path().c_str(), "wb");
    fwrite(bytes.data(), 1, 10, f);  // a head cut short
    fclose(f);
    EXPECT_FALSE(r.q.readContigMetadataIndex(r.path()));
    EXPECT_EQ(r.output(), kFormatReply);

    Reader s(false);
    bytes[0] = 'x';  // another magic: refused without a word
    f = fopen(s.path().c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    EXPECT_FALSE(s.q.readContigMetadataIndex(s.path()));
    // A file that does not exist is treated like a foreign one: false and no reply. A false result
    // therefore does not imply that something was written.
    EXPECT_FALSE(s.q.readContigMetadataIndex(s.path() + ".none"));
    EXPECT_EQ(s.output(), "");

    // An entry cut inside its name: the entries before it stay.
    Reader t(false);
    GuiMetadataWriter w(false);
    w.add(contig("contig00001", "ACGT"));
    w.add(contig("contig00002", "ACGT"));
    bytes = w.bytes();
    // Taking bytes off the end damages just the second entry. After a failure the list may thus be
    // partly filled, and the result has to be checked before it is used.
    bytes.resize(bytes.size() - 3);
    f = fopen(t.path().c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    EXPECT_FALSE(t.q.readContigMetadataIndex(t.path()));
    EXPECT_EQ(t.q.contigIndexList.size(), 1u);
    EXPECT_EQ(t.output(), kFormatReply);
}

TEST(ContigIndexReader, MappingEntriesMustNameAStoredReferenceAndFitIt) {
    struct Case {
        const char* what;
        uint32_t refId, start, end;
        const char* reply;
    };
    // The store has ids 0 and 1, so 2 is the first unknown one. An end of 3005 means last base
    // 3004, past the 3000 of "chr2", and positions start at 1, so 0 is refused.
    const Case cases[] = {
        {"reference id beyond the read store", 2, 1, 11, kFormatReply},
        {"end beyond the reference", 1, 2995, 3005, "Error:  Invalid format of project state files (depth > 1).\nendOfFile\n"},
        {"start position 0", 0, 0, 10, "Error:  Invalid format of project state files (depth > 1).\nendOfFile\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reader r(true);
        GuiMetadataWriter w(true);
        // Ten bases match end - start in all three cases, so nothing but the tested value is
        // wrong.
        w.add(contig("contig00001", "ACGTACGTAC", c.start, c.end, c.refId));
        EXPECT_FALSE(r.read(w));
        EXPECT_EQ(r.output(), c.reply);
    }
}

// The index of each file reads well; the damage shows only when the record itself is loaded, and
// that ends the process instead of returning false.
TEST(ContigIndexReader, BrokenRecordsStopTheServer) {
    struct Case {
        const char* what;
        int cut;            // bytes taken off the record's end
        int64_t numCols;    // index numCols (-1: the text's length)
        char textByte;      // replaces the text's first byte when not 'A'
    };
    const Case cases[] = {
        {"text cut by the end of the file", 0, 5000, 'A'},
        {"numCols far beyond the file", 0, 0x7ffffff0, 'A'},
        {"zero byte in the text", 0, -1, '\0'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reader r(false);
        GuiMetadataWriter w(false);
        Rec rec = contig("contig00001", "ACGTACGT");
        rec.numColsOverride = c.numCols;
        // 'A' is already the first byte, so just the zero-byte case changes the text.
        rec.text[0] = c.textByte;
        w.add(rec);
        ASSERT_TRUE(r.read(w));
        // Run in a child process because the expected failure would otherwise take the test
        // program down with it.
        const ChildResult res = runInChild([&] {
            ContigMetadata m;
            r.q.readContigMetadata(r.q.contigIndexList[0], m);
        });
        // A non-zero status alone could come from a crash, so the message is checked as well.
        EXPECT_NE(res.status, 0);
        EXPECT_NE(res.err.find("Error:  Invalid format of project state files.\n"), std::string::npos) << res.err;
    }
}

}  // namespace
