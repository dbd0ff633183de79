/*
 * Checks how ChordMatrix stores its graph in a binary state file and how it reads one back. Graphs
 * are built, written and read into a second graph, and files assembled byte by byte with Bytes
 * stand in for older versions, boundary values and broken input. The second graph needs the same
 * reads in the same order before it reads, because node records name reads by id. Files shorter
 * than a full header leave the graph as it is, while a bad version or a field out of bounds ends
 * the process with exit code 255. Those cases therefore run as death tests in a child process, and
 * the parent's graph is not touched.
 */
#include "chords/ChordMatrix.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ChordGraphChecker.h"
#include "ChordGraphSetup.h"
#include "MemoryLimit.h"
#include "SimAlignSetup.h"
#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "readstore/SeqCache.h"
#include "util/IntNull.h"

namespace {

// Position i holds base (i + phase) mod 4 of ACGT, so pattern(n, from) equals columns
// from..from+n-1 of a chord made from pattern(len). For example, pattern(3, 2) is GTA.
std::string pattern(int n, int phase = 0) {
    std::string s;
    for (int i = 0; i < n; i++) s += "ACGT"[(i + phase) % 4];
    return s;
}

// The chord is created with id INTNULL and receives its id when the cache takes it, counting from
// 0 in call order; the tests rely on this when they ask for getChord(0), getChord(1) and so on.
Chord* newChord(ChordGraphSetup& g, int len) {
    stringbuffer cols(pattern(len).c_str());
    Chord* c = new Chord(INTNULL, len, cols, {}, !g.matrix->isMapping());
    g.matrix->getChordCache()->addChord(c);
    c->recomputeColDepthDiff();
    return c;
}

// The end passed on is exclusive: start 1 with n = 150 covers positions 1..150 and passes 151. The
// bases equal the chord's own columns, so such a node has no differences.
bool lay(ChordGraphSetup& g, Chord* c, int id, int from, int n, int start) {
    return g.matrix->addSeqToChord(c, from, n, id, start, start + n, stringbuffer(pattern(n, from).c_str()));
}

/// Big-endian byte builder for hand-made state files.
struct Bytes {
    std::string s;
    // Returning the builder lets a chained expression list the fields in file order. The mask
    // keeps the low byte, so wider writers can pass shifted values as they are: u2(0x1234) appends
    // 0x12, then 0x34.
    Bytes& u1(unsigned v) { s += char(v & 0xff); return *this; }
    Bytes& u2(unsigned v) { return u1(v >> 8).u1(v); }
    Bytes& u4(uint32_t v) { return u2(v >> 16).u2(v); }
    Bytes& u8(uint64_t v) { return u4(uint32_t(v >> 32)).u4(uint32_t(v)); }
    Bytes& str(const std::string& t) { s += t; return *this; }
    // Takes 24 bytes: signature 4, version 4, chord count 4, record count 4, table offset 8. The
    // first chord record therefore starts at offset 24.
    Bytes& head(uint32_t version, uint32_t numChords, uint32_t written, uint64_t table) {
        return str(".cmm").u4(version).u4(numChords).u4(written).u8(table);
    }
    /// An offset table of n entries of 0, as the file's end.
    Bytes& table(int n) {
        // Zero entries are enough for reading a whole file, but they have to be present: a header
        // that claims 1000 chords in front of 999 entries is refused as a bad format.
        for (int i = 0; i < n; i++) u8(0);
        return *this;
    }
};

uint32_t be32(const std::string& s, size_t at) {
    uint32_t v = 0;
    // The cast to uint8_t matters where char is signed: a byte such as 0xF0 would otherwise be
    // widened to a negative number and set the upper bits of the result.
    for (size_t i = 0; i < 4; i++) v = (v << 8) | uint8_t(s[at + i]);
    return v;
}
uint64_t be64(const std::string& s, size_t at) { return (uint64_t(be32(s, at)) << 32) | be32(s, at + 4); }

/// Six chords of 200 columns over three reads; chord 2 removed, chord 3 empty; read 1 reverse
/// in chord 4 over positions 1..10.
void buildGraph(ChordGraphSetup& g) {
    // Ids 0..5 follow from the order of creation. The ASSERT macros below return from this helper
    // only, so a failed step does not by itself stop the calling test.
    for (int i = 0; i < 6; i++) newChord(g, i == 3 ? 0 : 200);
    const int r0 = g.addRead(300), r1 = g.addRead(10), r2 = g.addRead(100);
    // Read 0 crosses two chords: positions 1..150 on columns 50..199 of chord 0, then 151..300 on
    // columns 0..149 of chord 1.
    ASSERT_TRUE(lay(g, g.matrix->getChord(0), r0, 50, 150, 1));
    ASSERT_TRUE(lay(g, g.matrix->getChord(1), r0, 0, 150, 151));
    // A reverse stretch is given from its high position down to an exclusive end: 10 to 0 covers
    // positions 10..1 over columns 20..29. The bases are passed in chord orientation.
    ASSERT_TRUE(g.matrix->addSeqToChord(g.matrix->getChord(4), 20, 10, r1, 10, 0, stringbuffer(pattern(10, 20).c_str())));
    ASSERT_TRUE(lay(g, g.matrix->getChord(5), r2, 0, 100, 1));
    // Removal leaves a hole and does not renumber: the written chord count stays 6, and the table
    // keeps an entry for id 2.
    g.matrix->removeChord(g.matrix->getChord(2));
}

// Same lengths in the same order as in buildGraph, so ids 0..2 in the file refer to matching
// reads.
void sameReads(ChordGraphSetup& g) {
    g.addRead(300);
    g.addRead(10);
    g.addRead(100);
}

TEST(ChordMatrixState, WriteReadWriteRoundTrip) {
    ChordGraphSetup g;
    buildGraph(g);  // the empty chord 3 is the one thing the checker would flag
    const std::string path = g.dir.file(".ChordMatrixMetadata");
    g.matrix->write(path);
    const std::string bytes = readFileBytes(path);
    ASSERT_GE(bytes.size(), 24u);
    // The explicit length 8 is needed because the literal contains zero bytes, where a C string
    // would end.
    EXPECT_EQ(bytes.substr(0, 8), std::string(".cmm\0\0\0\3", 8));
    EXPECT_EQ(be32(bytes, 8), 6u);
    EXPECT_EQ(be32(bytes, 12), 4u);  // numChords - 2
    const uint64_t table = be64(bytes, 16);
    // The table is the last part of the file, one 8-byte entry for each of the six chord ids,
    // including the two without a record.
    ASSERT_EQ(table + 6 * 8, bytes.size());
    // An offset of 0 marks an id without a record: chord 2 was removed and chord 3 has no columns
    // or nodes.
    EXPECT_EQ(be64(bytes, size_t(table) + 2 * 8), 0u);
    EXPECT_EQ(be64(bytes, size_t(table) + 3 * 8), 0u);
    // The first record follows the 24-byte header directly.
    EXPECT_EQ(be64(bytes, size_t(table)), 24u);
    // A record opens with its chord id, so following entry 4 of the table has to land on the
    // number 4.
    EXPECT_EQ(be32(bytes, size_t(be64(bytes, size_t(table) + 4 * 8))), 4u);

    ChordGraphSetup h;
    sameReads(h);
    h.matrix->read(path);
    ASSERT_EQ(checkChordGraph(*h.matrix), "");
    EXPECT_EQ(h.matrix->getNumChords(), 6);
    EXPECT_EQ(h.matrix->getChord(2), nullptr);
    // The empty chord is not written, so it comes back as absent, and the checker accepts the
    // graph that was read.
    EXPECT_EQ(h.matrix->getChord(3), nullptr);
    ChordNodePtr rev = h.matrix->getSeqList(1);
    ASSERT_FALSE(rev.isNull());
    // Reverse nodes hold negated positions with an exclusive end: positions 10..1 become -10..0.
    EXPECT_EQ(rev->getSeqStart(), -10);
    EXPECT_EQ(rev->getSeqEnd(), 0);
    ChordNodePtr first = h.matrix->getSeqList(0);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first->getChordId(), 0);
    ASSERT_FALSE(first->getSeqNext().isNull());
    EXPECT_EQ(first->getSeqNext()->getChordId(), 1);
    const std::string again = h.dir.file("again");
    h.matrix->write(again);
    // Equal bytes show that the reading kept what the writer needs, including the holes in the
    // chord ids.
    EXPECT_EQ(readFileBytes(again), bytes);
}

TEST(ChordMatrixState, ShortFilesLeaveGraphUnchanged) {
    // The cuts fall before the signature, inside the version word, and right after it, before the
    // counts. In each case the three entry points report that there is nothing to read and do not
    // exit.
    const std::string cases[] = {std::string(), std::string(".cmm\0\0\0", 7),
                                 std::string(".cmm\0\0\0\3", 8)};
    for (const std::string& content : cases) {
        ChordGraphSetup g;
        newChord(g, 30);
        const std::string path = g.dir.write("cmm", content);
        g.matrix->read(path);
        EXPECT_EQ(g.matrix->getNumChords(), 1);
        EXPECT_NE(g.matrix->getChord(0), nullptr);
        EXPECT_EQ(ChordMatrix::readNumChords(path), INTNULL);
        // The 5 is a marker: a failed lookup has to leave the caller's offsets alone.
        std::vector<std::pair<int, uint64_t>> offs{{0, 5}};
        EXPECT_FALSE(g.matrix->readChordOffsets(path, offs));
        EXPECT_EQ(offs[0].second, 5u);
    }
}

TEST(ChordMatrixStateDeathTest, BadVersionsAndFormats) {
    // In this style the child process runs the test again from its start up to the tested
    // statement, so the setup above each EXPECT_EXIT has to give the same result each time.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ChordGraphSetup g;
    g.addRead(100);
    const std::string v4 = g.dir.write("v4", Bytes().head(4, 0, 0, 24).s);
    // Version 0 files have no signature, so the signature followed by version number 0 is refused
    // just like a version above 3.
    const std::string v0 = g.dir.write("v0", Bytes().head(0, 0, 0, 24).s);
    EXPECT_EXIT(g.matrix->read(v4), testing::ExitedWithCode(255), "Invalid version of project state files");
    EXPECT_EXIT(g.matrix->read(v0), testing::ExitedWithCode(255), "Invalid version of project state files");
    EXPECT_EXIT(ChordMatrix::readNumChords(v4), testing::ExitedWithCode(255), "Invalid version");
    std::vector<std::pair<int, uint64_t>> none;
    EXPECT_EXIT(g.matrix->readChordOffsets(v4, none), testing::ExitedWithCode(255), "Invalid version");
    // Records that break the bounds: more space columns than columns, a space column past the
    // chord, a version 2 difference past its node, a record cut short.
    const std::string cols = pattern(20);
    // In order: 21 space columns for 20 columns; space column 20 where 0..19 exist; difference 6
    // in a node of 6 columns, which has 0..5; and 5 of the 20 column bytes before the file ends.
    const std::string bad[] = {
        Bytes().head(2, 1, 1, 0).u4(0).u2(20).u2(21).str(cols).table(1).s,
        Bytes().head(2, 1, 1, 0).u4(0).u2(20).u2(1).str(cols).u2(20).u4(0).table(1).s,
        Bytes().head(2, 1, 1, 0).u4(0).u2(20).u2(0).str(cols).u4(1).u4(0).u2(10).u2(6).u4(1).u4(7).u2(1).u2(6).table(1).s,
        Bytes().head(3, 1, 1, 0).u4(0).u2(20).u2(0).str(cols.substr(0, 5)).s,
    };
    for (const std::string& b : bad) {
        const std::string p = g.dir.write("bad", b);
        EXPECT_EXIT(g.matrix->read(p), testing::ExitedWithCode(255), "Invalid format of project state files");
    }
}

/// Garbage of n bytes whose first word, read as a version 0 chord count, is over 2^30.
std::string garbage(size_t n) {
    // The fixed seed gives the re-run child process the same bytes as the parent.
    std::mt19937 rng(29);
    std::string s(n, '\0');
    for (char& c : s) c = char(rng() & 0xff);
    // Sets the top two bits of the first byte to 01, so the word lies in 2^30..2^31-1 and stays
    // positive as a signed int. The byte is at least 0x40 and so cannot be the '.' that opens the
    // signature.
    s[0] = char(0x40 | (s[0] & 0x3f));
    return s;
}

struct HostileCase {
    const char* what;
    std::string bytes;
};

/// One crafted file per field that sizes or indexes something: the counts must fit in the
/// file, every difference inside its node and chord.
std::vector<HostileCase> hostileFiles() {
    const std::string cols = pattern(16);
    // Version 3: a chord of 16 columns, one node of 5 columns at offset 2 with one difference.
    auto v3Diff = [&](uint32_t value) {
        // A difference packs the base code above bit 13 and the column within the node below it.
        // Valid columns here are 0..4: 5 is just past the node, and 14 would be chord column 2 +
        // 14 = 16, just past the chord.
        return Bytes().head(3, 1, 1, 0).u4(0).u2(16).u2(0).str(cols).u4(1)
                   .u4(0).u2(2).u2(5).u4(1).u4(6).u2(1).u2(value).table(1).s;
    };
    auto v0 = [&](uint32_t numChords, uint32_t numRecords, uint32_t numNodes) {
        // Version 0 starts with the two counts and keeps its nodes after the chords, grouped by
        // read: read id, node count, then per node the chord id, offset, length, start, end and
        // difference count.
        return Bytes().u4(numChords).u4(numRecords).u4(0).u1(16).u1(0).str(cols)
                   .u4(0).u4(numNodes).u4(0).u1(2).u1(5).u4(1).u4(6).u1(0).s;
    };
    // Apart from the random bytes, each entry breaks one field and keeps the rest plausible, so a
    // missing check on that field shows up under its own name in the trace.
    return {
        {"v3 chord count 2^31-1 in 24 bytes", Bytes().head(3, 0x7FFFFFFFu, 0, 0).s},
        {"v3 chord count 2^32-1", Bytes().head(3, 0xFFFFFFFFu, 0, 0).s},
        {"v3 chord count past its table", Bytes().head(3, 1000, 0, 0).table(999).s},
        {"v3 records past the file", Bytes().head(3, 1, 0x7FFFFFFFu, 0).table(1).s},
        {"v3 node count past the file",
         Bytes().head(3, 1, 1, 0).u4(0).u2(16).u2(0).str(cols).u4(0x7FFFFFFFu).table(1).s},
        {"v3 difference at column 900", v3Diff(900)},
        {"v3 difference at column 8000", v3Diff(8000)},
        {"v3 difference at the node's end", v3Diff(5)},
        {"v3 difference past the chord", v3Diff(14)},
        {"v3 base code 7", v3Diff((7u << 13) | 1)},
        {"v2 chord count 2^31-1", Bytes().head(2, 0x7FFFFFFFu, 0, 0).u8(0).s},
        {"v1 chord count 2^31-1", Bytes().head(1, 0x7FFFFFFFu, 0, 0).u8(0).s},
        {"v1 node count past the file",
         Bytes().head(1, 1, 1, 0).u4(0).u1(16).u1(0).str(cols).u4(0x7FFFFFFFu).table(1).s},
        {"v0 chord count 2^31-1", v0(0x7FFFFFFFu, 1, 1)},
        {"v0 chord count past the file", v0(1000, 1, 1)},
        {"v0 records past the file", v0(1, 0x7FFFFFFFu, 1)},
        {"v0 node count past the file", v0(1, 1, 0x7FFFFFFFu)},
        {"random bytes", garbage(4096)},
    };
}

TEST(ChordMatrixStateDeathTest, HostileCountsAndDifferences) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const HostileCase& c : hostileFiles()) {
        SCOPED_TRACE(c.what);
        ChordGraphSetup g;
        g.addRead(100);
        const std::string p = g.dir.write("hostile", c.bytes);
        // The memory limit guards the order of work: a count such as 2^31-1 has to be compared
        // with the file size before anything is sized by it. The expected message tells that
        // refusal apart from a failed allocation.
        EXPECT_EXIT(runUnderMemoryLimit([&] { g.matrix->read(p); }), testing::ExitedWithCode(255),
                    "Invalid format of project state files");
    }
}

TEST(ChordMatrixStateDeathTest, ReadIdsAndRangesOutsideTheirBoundsAreInternalErrors) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string cols = pattern(16);
    auto v3Node = [&](uint32_t seqId, uint32_t start, uint32_t end) {
        // The layout around these three values is valid, with 5 columns at offset 2 and no
        // differences, so the format checks pass and the failure comes from the read id or the
        // range.
        return Bytes().head(3, 1, 1, 0).u4(0).u2(16).u2(0).str(cols).u4(1)
                   .u4(seqId).u2(2).u2(5).u4(start).u4(end).u2(0).table(1).s;
    };
    auto v0Node = [&](uint32_t seqId, uint32_t start, uint32_t end) {
        return Bytes().u4(1).u4(1).u4(0).u1(16).u1(0).str(cols)
                   .u4(seqId).u4(1).u4(0).u1(2).u1(5).u4(start).u4(end).u1(0).s;
    };
    // As signed 32-bit values, 0xFFFFFFF0 and 0xFFFFFFF5 are -16 and -11. They differ by 5, just
    // like the node's columns, so comparing lengths alone would not catch them.
    const HostileCase cases[] = {
        {"v3 read id 2^31", v3Node(0x80000000u, 1, 6)},
        {"v3 start 2^31, end 1000", v3Node(0, 0x80000000u, 1000)},
        {"v3 start and end past 2^31", v3Node(0, 0xFFFFFFF0u, 0xFFFFFFF5u)},
        {"v0 read id 2^31", v0Node(0x80000000u, 1, 6)},
        {"v0 start 2^31, end 100", v0Node(0, 0x80000000u, 100)},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        ChordGraphSetup g;
        g.addRead(100);
        const std::string p = g.dir.write("hostile", c.bytes);
        EXPECT_EXIT(g.matrix->read(p), testing::ExitedWithCode(255), "internal error has occurred");
    }
}

TEST(ChordMatrixStateDeathTest, HostileChordCountForListedReads) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ChordGraphSetup g;
    g.addRead(100);
    // The count is checked on the other entry points too, those that take the chord count or load
    // listed chords and do not walk the whole file.
    const std::string p = g.dir.write("hostile", Bytes().head(3, 0x7FFFFFFFu, 0, 0).s);
    EXPECT_EXIT(runUnderMemoryLimit([&] { ChordMatrix::readNumChords(p); }), testing::ExitedWithCode(255),
                "Invalid format of project state files");
    std::vector<std::pair<int, uint64_t>> offs{{0, 24}};
    EXPECT_EXIT(runUnderMemoryLimit([&] { g.matrix->read(p, offs); }), testing::ExitedWithCode(255),
                "Invalid format of project state files");
}

TEST(ChordMatrixState, Version3DifferencesAtTheirBoundsRead) {
    // The last column of the node with the highest base code, and a count of 1 in the file's room.
    const std::string cols = pattern(16);
    // The node covers columns 11..15, so 11 + 5 = 16 equals the chord length and is still allowed.
    // Code 1 at column 0 reads as C, and code 6 at column 4, the node's last, reads as '*'.
    const std::string b = Bytes().head(3, 1, 1, 0).u4(0).u2(16).u2(0).str(cols).u4(1)
                              .u4(0).u2(11).u2(5).u4(1).u4(6).u2(2).u2((1u << 13) | 0).u2((6u << 13) | 4)
                              .table(1).s;
    ChordGraphSetup g;
    g.addRead(100);
    g.matrix->read(g.dir.write("v3", b));
    ChordNodePtr cn = g.matrix->getSeqList(0);
    ASSERT_FALSE(cn.isNull());
    ASSERT_EQ(cn->getNumDiffs(), 2);
    EXPECT_EQ(cn->getDiffChar(0), 'C');
    EXPECT_EQ(cn->getDiffCol(1), 4);
    EXPECT_EQ(cn->getDiffChar(1), '*');
    EXPECT_EQ(ChordMatrix::readNumChords(g.dir.write("v3", b)), 1);
}

TEST(ChordMatrixState, Version2DifferencesTakeSpaceColumnBase) {
    // Version 2 stores the column of a difference without its base. Node column 4 at offset 10 is
    // chord column 14: if that is a space column, the base is cols[14], which is G; otherwise the
    // difference reads as '-'.
    for (bool space : {true, false}) {
        ChordGraphSetup g;
        g.addRead(100);
        const std::string cols = pattern(20);
        Bytes b;
        b.head(2, 1, 1, 0).u4(0).u2(20).u2(space ? 1 : 0).str(cols);
        if (space) b.u2(14);
        b.u4(1).u4(0).u2(10).u2(6).u4(1).u4(7).u2(1).u2(4).table(1);
        const std::string path = g.dir.write("v2", b.s);
        g.matrix->read(path);
        ChordNodePtr cn = g.matrix->getSeqList(0);
        ASSERT_FALSE(cn.isNull());
        ASSERT_EQ(cn->getNumDiffs(), 1);
        EXPECT_EQ(cn->getDiffCol(0), 4);
        EXPECT_EQ(cn->getDiffChar(0), space ? cols[14] : '-');
    }
}

TEST(ChordMatrixState, OlderVersionsRead) {
    // Version 1: narrow fields, positions-only differences; version 0: records by read.
    const std::string cols = pattern(20);
    // Lengths, offsets and difference columns take one byte here. Both files describe the same
    // node, 6 columns at offset 10 with positions 1..6, so one set of expectations serves both.
    const std::string v1 = Bytes().head(1, 1, 1, 0).u4(0).u1(20).u1(1).str(cols).u1(14).u4(1)
                               .u4(0).u1(10).u1(6).u4(1).u4(7).u1(1).u1(4).table(1).s;
    const std::string v0 = Bytes().u4(1).u4(1).u4(0).u1(20).u1(1).str(cols).u1(14)
                               .u4(0).u4(1).u4(0).u1(10).u1(6).u4(1).u4(7).u1(1).u1(4)
                               .u4(0xFFFFFFFEu).u4(0).str(std::string(18, '\0')).u2(1).u2(1).u2(9).u4(0).u4(0).u4(0).s;
    for (const std::string& content : {v1, v0}) {
        ChordGraphSetup g;
        g.addRead(100);
        g.matrix->read(g.dir.write("old", content));
        ASSERT_EQ(checkChordGraph(*g.matrix), "");
        ChordNodePtr cn = g.matrix->getSeqList(0);
        ASSERT_FALSE(cn.isNull());
        EXPECT_EQ(cn->getChordOffset(), 10);
        EXPECT_EQ(cn->getSeqAbsEnd(), 6);
        ASSERT_EQ(cn->getNumDiffs(), 1);
        // Column 4 of the node is chord column 14, the listed space column, so the base comes from
        // there as in version 2.
        EXPECT_EQ(cn->getDiffChar(0), cols[14]);
    }
}

TEST(ChordMatrixState, ReferenceSplitAt500Reindexed) {
    ChordGraphSetup g(false);
    const std::string bases = pattern(2000);
    g.addReference(bases);
    // Pieces 1..500, 501..800, 801..1600, 1601..2000 as chords 0..3.
    const int starts[] = {1, 501, 801, 1601, 2001};
    Bytes b;
    // One node per piece, with offset 0, the full length and an exclusive end: the first piece has
    // start 1, end 501 and length 500.
    b.head(3, 4, 4, 0);
    for (int i = 0; i < 4; i++) {
        const int len = starts[i + 1] - starts[i];
        b.u4(uint32_t(i)).u2(uint32_t(len)).u2(0).str(bases.substr(size_t(starts[i] - 1), size_t(len)));
        b.u4(1).u4(0).u2(0).u2(uint32_t(len)).u4(uint32_t(starts[i])).u4(uint32_t(starts[i + 1])).u2(0);
    }
    b.table(4);
    ChordGraphSetup h(false);
    // Only the metadata is copied. Calling addReference on h would already create chords, and the
    // file is meant to supply them.
    h.store->scmList = g.store->scmList;
    h.matrix->constructorPart2();
    h.matrix->read(h.dir.write("ref", b.s));
    const std::vector<ChordNodePtr>& index = h.matrix->refListIndex[0];
    // The index has one entry per 800 positions, so the piece at 501 is missing from it. It is
    // still in the read's chain, or the bases compared below would have a hole at 501..800.
    ASSERT_EQ(index.size(), 3u);
    EXPECT_EQ(index[0]->getSeqStart(), 1);
    EXPECT_EQ(index[1]->getSeqStart(), 801);
    EXPECT_EQ(index[2]->getSeqStart(), 1601);
    stringbuffer out;
    h.matrix->getSeqFromChords(0, out);
    EXPECT_EQ(std::string(out.c_str()), bases);
}

TEST(ChordMatrixState, ChordsByOffsetIntoEmptyGraph) {
    ChordGraphSetup g;
    for (int i = 0; i < 10; i++) newChord(g, 100);
    const int r0 = g.addRead(1000), r1 = g.addRead(100);
    // Read 0 passes through all ten chords, 100 positions in each, while read 1 lies in chord 8
    // alone, which is not loaded below.
    for (int i = 0; i < 10; i++) ASSERT_TRUE(lay(g, g.matrix->getChord(i), r0, 0, 100, 1 + 100 * i));
    ASSERT_TRUE(lay(g, g.matrix->getChord(8), r1, 0, 100, 1));
    const std::string path = g.dir.file("cmm");
    g.matrix->write(path);

    ChordGraphSetup h;
    h.addRead(1000);
    h.addRead(100);
    ASSERT_EQ(ChordMatrix::readNumChords(path), 10);
    // The cache is sized from the file's chord count first, so ids 7 and 9 have slots although the
    // other chords stay absent.
    h.matrix->getChordCache()->reset(10);
    std::vector<std::pair<int, uint64_t>> offs{{7, 0}, {9, 0}};
    ASSERT_TRUE(h.matrix->readChordOffsets(path, offs));
    EXPECT_NE(offs[0].second, 0u);
    h.matrix->read(path, offs);
    for (int i = 0; i < 10; i++) EXPECT_EQ(h.matrix->getChord(i) != nullptr, i == 7 || i == 9) << i;
    int n = 0;
    // The chain of read 0 has to join nodes 7 and 9 directly, although the nodes between them were
    // not loaded.
    for (ChordNodePtr cn = h.matrix->getSeqList(0); !cn.isNull(); cn = cn->getSeqNext()) {
        EXPECT_TRUE(cn->getChordId() == 7 || cn->getChordId() == 9);
        n++;
    }
    EXPECT_EQ(n, 2);
    EXPECT_TRUE(h.matrix->getSeqList(1).isNull());
    // A chord already held keeps the listed offset; an empty list only checks the header.
    std::vector<std::pair<int, uint64_t>> again{{7, 123}, {8, 0}};
    ASSERT_TRUE(h.matrix->readChordOffsets(path, again));
    EXPECT_EQ(again[0].second, 123u);
    EXPECT_NE(again[1].second, 0u);
    std::vector<std::pair<int, uint64_t>> none;
    EXPECT_FALSE(h.matrix->readChordOffsets(path, none));
}

TEST(ChordMatrixState, MissingChordGetsZeroOffset) {
    ChordGraphSetup g;
    buildGraph(g);
    const std::string path = g.dir.file("cmm");
    g.matrix->write(path);
    ChordGraphSetup h;
    sameReads(h);
    h.matrix->getChordCache()->reset(ChordMatrix::readNumChords(path));
    // The 7s are markers that have to be overwritten, with 0 for an id without a record. Passing
    // these zeros on to read skips the chords and does not fail.
    std::vector<std::pair<int, uint64_t>> offs{{2, 7}, {3, 7}, {0, 7}};
    ASSERT_TRUE(h.matrix->readChordOffsets(path, offs));
    EXPECT_EQ(offs[0].second, 0u);
    EXPECT_EQ(offs[1].second, 0u);
    EXPECT_EQ(offs[2].second, 24u);
    h.matrix->read(path, offs);
    EXPECT_NE(h.matrix->getChord(0), nullptr);
    EXPECT_EQ(h.matrix->getChord(2), nullptr);
}

}  // namespace

namespace {

/// A graph of simulated reads laid along a genome: its state file reads back into a graph that
/// passes the checker, gives every read its bases, and writes the same bytes.
TEST(ChordMatrixState, SimulatedGraphRoundTrip) {
    SimAlignSetup sa(5, 3000, 12.0, 200, 300);
    ChordMatrix* m = sa.g.matrix;
    ASSERT_GT(sa.numLaid, 100);
    ASSERT_EQ(checkChordGraph(*m), "");
    const std::string path = sa.g.dir.file(".ChordMatrixMetadata");
    m->write(path);

    ChordGraphSetup h(true);
    const int numSeq = sa.g.store->getNumSequences();
    // Reads are added in id order with their original lengths, since the file refers to them by
    // number.
    for (int id = 0; id < numSeq; id++) h.addRead(sa.g.store->getSeqLength(id));
    h.matrix->read(path);
    ASSERT_EQ(checkChordGraph(*h.matrix), "");
    stringbuffer want, got;
    for (int id = 0; id < numSeq; id++) {
        want.clear();
        got.clear();
        // Compares the first and last position returned as well; the bases filled into the buffers
        // are compared on the next line.
        EXPECT_EQ(m->getSeqFromChords(id, want), h.matrix->getSeqFromChords(id, got)) << "read " << id;
        EXPECT_EQ(std::string(got.c_str()), std::string(want.c_str())) << "read " << id;
    }
    const std::string again = h.dir.file("again");
    h.matrix->write(again);
    EXPECT_EQ(readFileBytes(again), readFileBytes(path));
}

}  // namespace
