/*
 * Reads small SFF files made by SffWriter and checks header parsing, padding, the walk from entry
 * to entry, and the handling of index blocks and malformed input. walk reads the header and then
 * calls nextEntry until it returns false, with pos carrying the file position from call to call.
 * Intact files are compared with the offsets and sizes the writer recorded. Malformed ones must
 * end the process with code 255 and a set message, so they are walked in a child through
 * EXPECT_EXIT.
 */
#include "reads/SffFormat.h"

#include <gtest/gtest.h>

#include "ExitCleanup.h"
#include "SffWriter.h"
#include "TempDir.h"

namespace {
struct Walk {
    SffHeader header;
    std::vector<SffEntryInfo> entries;
};

Walk walk(const std::string& path) {
    Walk w;
    FILE* fp = fopen(path.c_str(), "rb");
    // EXPECT and not ASSERT, because a failed ASSERT returns without a value and this function has
    // a result.
    EXPECT_NE(fp, nullptr);
    SffFormat::readHeader(fp, path, w.header);
    // The first entry starts right after the header, whose length includes its padding.
    uint64_t pos = w.header.headerLength;
    std::vector<unsigned char> buf;
    SffEntryInfo info;
    while (SffFormat::nextEntry(fp, w.header, path, pos, info, buf)) w.entries.push_back(info);
    fclose(fp);
    return w;
}

class SffFormatDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};
}  // namespace

TEST(SffFormat, PaddingOfTheDataSection) {
    // The data takes flows times bytes per flow plus three bytes per base: 8 * 2 + 3 * 8 = 40. In
    // the same way 4 * 2 + 3 * 5 = 23 needs 1 byte to reach 24, and 2 * 2 + 3 * 5 = 19 needs 5.
    EXPECT_EQ(SffFormat::dataLength(8, 2, 8), 40u);  // a multiple of 8: no padding
    EXPECT_EQ(SffFormat::padding(40), 0u);
    EXPECT_EQ(SffFormat::dataLength(4, 2, 5), 23u);  // D mod 8 = 7
    EXPECT_EQ(SffFormat::padding(23), 1u);
    EXPECT_EQ(SffFormat::padding(SffFormat::dataLength(2, 2, 5)), 5u);  // D mod 8 = 3
    const SffEntry e = SffWriter::idealEntry("r", "TTTAA", 2);
    ASSERT_EQ(e.bases, "TTTAA");
    // The entry header is 16 fixed bytes and a one-letter name, 17 padded to 24. With 19 data
    // bytes and 5 of padding the entry has 48.
    EXPECT_EQ(SffWriter::entryBytes(e, 2).size(), 24u + 19u + 5u);
}

TEST(SffFormat, HeaderAndTheWalkSkipAnIndexBetweenEntries) {
    TempDir dir("sffformat");
    SffWriter w(12);
    w.add(SffWriter::idealEntry("first", "TCAGT", 12));
    w.add(SffWriter::idealEntry("second", "TACGT", 12));
    w.addIndex("<manifest><qualityScoreVersion>1.1.03</qualityScoreVersion></manifest>");
    w.add(SffWriter::idealEntry("third_one", "GGTTAA", 12));
    const std::string path = dir.write("mid.sff", w.bytes());
    const Walk r = walk(path);
    EXPECT_EQ(r.header.numFlows, 12);
    EXPECT_EQ(r.header.flowChars, "TACGTACGTACG");
    EXPECT_EQ(r.header.key, "TCAG");
    // 31 fixed bytes, 12 flow letters and 4 key letters make 47, padded to 48.
    EXPECT_EQ(r.header.headerLength, 48);
    EXPECT_EQ(r.header.numReads, 3u);
    EXPECT_EQ(r.header.indexOffset, w.indexOffset());
    ASSERT_EQ(r.entries.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r.entries[i].offset, w.entryOffsets()[i]);
        EXPECT_EQ(r.entries[i].size, w.entrySizes()[i]);
    }
    // The third entry starts where the index block ends, so the walk has to jump over the block
    // and not read it as an entry.
    EXPECT_EQ(r.entries[2].offset, w.indexOffset() + w.indexLength());
    EXPECT_EQ(r.entries[2].name, "third_one");
    EXPECT_EQ(r.entries[1].header.numBases, 5u);

    FILE* fp = fopen(path.c_str(), "rb");
    std::string xml;
    EXPECT_TRUE(SffFormat::readManifest(fp, r.header, path, xml));
    EXPECT_NE(xml.find("<qualityScoreVersion>1.1.03</qualityScoreVersion>"), std::string::npos);
    fclose(fp);
}

TEST(SffFormat, AnIndexAtTheEndEndsTheWalk) {
    TempDir dir("sffformat");
    SffWriter w(8);
    w.add(SffWriter::idealEntry("a", "TCAG", 8));
    // Nothing follows the index here, and the walk must stop without taking the block for a second
    // entry.
    w.addIndex("<m/>");
    const Walk r = walk(dir.write("end.sff", w.bytes()));
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].name, "a");
}

TEST_F(SffFormatDeathTest, BrokenFiles) {
    TempDir dir("sffformat");
    // A child that leaves through exit does not run the destructors of local objects, so TempDir
    // alone would not remove the directory there.
    removeTreeAtExit(dir.path());
    const std::string good = SffWriter::oneRead(SffWriter::idealEntry("a", "TCAGTT", 8), 8);
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    };
    // The header here is 31 + 8 + 4 = 43 bytes, padded to 48, so the entry starts at offset 48.
    // cutEntry keeps 10 of the 16 fixed bytes of the entry header.
    std::string badMagic = good, badVersion = good, shortHeader = good, cutEntry = good.substr(0, 48 + 10),
                cutData = good.substr(0, good.size() - 3), shortName = good;
    badMagic[1] = 'S';
    badVersion[4] = 1;
    patchBE(shortHeader, 24, 32, 2);  // below 31 + flows + key
    patchBE(shortName, 48, 8, 2);     // entry header shorter than its 16 bytes
    const Case cases[] = {
        {"magic", badMagic, "^Error:  Invalid SFF file format:  .*/x0\\.sff\n$"},
        {"version", badVersion, "^Error:  Invalid SFF file format:  .*/x1\\.sff\n$"},
        {"header length", shortHeader, "^Error:  Invalid SFF file format:  .*/x2\\.sff\n$"},
        {"cut entry header", cutEntry, "^Error:  Invalid SFF file format:  .*/x3\\.sff\n$"},
        {"cut data", cutData, "Error:  getBytes\\(\\) unable to read SFF file:  .*/x4\\.sff\n"},
        {"short entry header", shortName, "^Error:  Invalid SFF file format:  .*/x5\\.sff\n$"},
        {"fixed header cut", good.substr(0, 20), "Error:  getBytes\\(\\) unable to read SFF file:  .*/x6\\.sff\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The case index names the file, so the message must also name the right file, x0.sff to
        // x6.sff.
        const std::string p = dir.write("x" + std::to_string(&c - cases) + ".sff", c.bytes);
        EXPECT_EXIT(walk(p), ::testing::ExitedWithCode(255), c.message);
    }
    std::string zero = good;
    // Sets the entry's four-byte base count to 0. The message gives the start of the entry, 48,
    // not the field at 52.
    patchBE(zero, 48 + 4, 0, 4);
    EXPECT_EXIT(walk(dir.write("zero.sff", zero)), ::testing::ExitedWithCode(255),
                "^Error:  SFF read error at offset 48\\.\n$");
}

// The index block at the end may be followed by zero padding that its length does not count.
TEST_F(SffFormatDeathTest, TailAfterAnIndexAtTheEnd) {
    TempDir dir("sffformat");
    removeTreeAtExit(dir.path());
    auto file = [](bool counted) {
        SffWriter w(8);
        w.add(SffWriter::idealEntry("a", "TCAG", 8));
        w.add(SffWriter::idealEntry("b", "TCAGG", 8));
        w.addIndex("<m/>", counted);  // not a multiple of 8 before its padding
        // The second value is the end of the index by its stated length: the file size when the
        // padding is counted, less when it is not.
        return std::make_pair(w.bytes(), w.indexOffset() + w.indexLength());
    };
    const auto counted = file(true), uncounted = file(false);
    ASSERT_EQ(counted.second, counted.first.size());
    ASSERT_LT(uncounted.second, uncounted.first.size());  // uncounted zero bytes at the end

    struct Case {
        const char* what;
        std::string bytes;
        const char* message;  // null: the walk ends after both entries
    };
    // Ends exactly where the index does, so the cases control each byte after it. Up to 15 zero
    // bytes pass as padding. 16 are enough for the fixed part of an entry header and are rejected,
    // as is a non-zero byte in a shorter tail.
    const std::string cut = counted.first.substr(0, size_t(counted.second));
    const Case cases[] = {
        {"padding counted", counted.first, nullptr},
        {"padding not counted", uncounted.first, nullptr},
        {"seven zero bytes", cut + std::string(7, '\0'), nullptr},
        {"fifteen zero bytes", cut + std::string(15, '\0'), nullptr},
        {"a zero entry header", cut + std::string(16, '\0'), "^Error:  Invalid SFF file format:  .*\\.sff\n$"},
        {"a non-zero byte", cut + std::string(6, '\0') + "x", "^Error:  Invalid SFF file format:  .*\\.sff\n$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string p = dir.write("t" + std::to_string(&c - cases) + ".sff", c.bytes);
        if (c.message) {
            EXPECT_EXIT(walk(p), ::testing::ExitedWithCode(255), c.message);
            continue;
        }
        const Walk r = walk(p);
        ASSERT_EQ(r.entries.size(), 2u);
        EXPECT_EQ(r.entries[1].name, "b");
    }
    // Without an index a short zero tail is still a cut entry header.
    SffWriter plain(8);
    plain.add(SffWriter::idealEntry("a", "TCAG", 8));
    EXPECT_EXIT(walk(dir.write("noindex.sff", plain.bytes() + std::string(4, '\0'))),
                ::testing::ExitedWithCode(255), "^Error:  Invalid SFF file format:  .*noindex\\.sff\n$");
}
