/*
 * Pins down how reads are packed into shared pages and how they are read back. A record is a
 * two-byte base count followed by one nibble per base, which holds the base together with a coarse
 * quality class, so scores come back as class values and not as they went in. Per-id page and
 * offset tables locate the records, and the tests look at these tables and the fill position
 * directly as well as through the accessors. Misuse and exhausted space end the process, which the
 * death tests observe in child processes.
 */
#include "reads/CompressedDNASet.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "util/stringbuffer.h"

namespace {

// A null scores argument stores the read without qualities; otherwise the vector must hold at
// least one score per base.
void store(CompressedDNASet& set, int id, const std::string& bases, const std::vector<unsigned char>* scores = nullptr) {
    set.setSequence(id, (int)bases.size(), bases.c_str(), scores ? scores->data() : nullptr);
}

std::string bases(const CompressedDNASet& set, int id, int start, int len) {
    stringbuffer out;
    set.getSequence(id, out, start, len);
    return out.c_str();
}

std::vector<uint8_t> scores(const CompressedDNASet& set, int id) {
    std::vector<uint8_t> out;
    set.getScores(id, out, 0, set.length(id));
    return out;
}

TEST(CompressedDNASet, PagesFillFromOffsetOneThenZero) {
    CompressedDNASet set;
    EXPECT_EQ(set.pages, nullptr);
    // The fill position starts at the end of a page, so the first store has to open page 0.
    EXPECT_EQ(set.curPageOffset, 65536u);
    const std::string read(100, 'A');  // 52-byte records
    for (int id = 0; id < 1261; id++) store(set, id, read);
    EXPECT_EQ(set.seqPage[0], 0u);
    EXPECT_EQ(set.seqOffset[0], 1);
    EXPECT_EQ(set.seqPage[1259], 0u);
    // Record 1259 ends at 1 + 1260 * 52 = 65521. The 15 bytes left in the page cannot hold another
    // 52, and records are not split across pages.
    EXPECT_EQ(set.seqOffset[1259], 1 + 1259 * 52);
    EXPECT_EQ(set.seqPage[1260], 1u);  // the 1,261st record opens page 1
    EXPECT_EQ(set.seqOffset[1260], 0);
    EXPECT_EQ(set.curPage, 1);
    EXPECT_EQ(bases(set, 1260, 0, 100), read);
    EXPECT_EQ(bases(set, 1259, 0, 100), read);
}

TEST(CompressedDNASet, RecordLayout) {
    CompressedDNASet set;
    // 10 falls in the low class, 30 and 40 in the high one.
    std::vector<unsigned char> q = {10, 30, 40};
    store(set, 0, "ACG", &q);
    const unsigned char* rec = set.getBuffer(0);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec[0], 0);
    EXPECT_EQ(rec[1], 3);       // big-endian base count
    EXPECT_EQ(rec[2], 0x50);    // A low class in the low nibble, C high class (5) in the high nibble
    EXPECT_EQ(rec[3], 0x08);    // G high class (8), high nibble 0 for the odd length
    EXPECT_EQ(set.curPageOffset, 1u + 4u);  // 3 - 3/2 + 2 bytes
}

TEST(CompressedDNASet, BasesAndClassScores) {
    CompressedDNASet set;
    std::vector<unsigned char> q = {10, 20, 30, 40, 0};
    store(set, 0, "ACGTN", &q);
    EXPECT_EQ(bases(set, 0, 0, 5), "ACGTN");
    // Each score returns as the value of its class: 10 as 9, 20 as 20, 30 and 40 as 33. N carries
    // no class and gives 0.
    EXPECT_EQ(scores(set, 0), (std::vector<uint8_t>{9, 20, 33, 33, 0}));
    store(set, 1, "ACGTN");
    // Bases stored without scores read as the middle class, 20; N still gives 0.
    EXPECT_EQ(scores(set, 1), (std::vector<uint8_t>{20, 20, 20, 20, 0}));

    struct Case { unsigned char score; int cls; };
    // Scores on both sides of each class border: 13 and 14, 26 and 27, 99 and 100. From 100
    // upwards a score counts as low, not high.
    const Case classes[] = {{0, 9}, {13, 9}, {14, 20}, {26, 20}, {27, 33}, {99, 33}, {100, 9}, {255, 9}};
    for (const auto& c : classes) {
        std::vector<unsigned char> one = {c.score};
        store(set, 2, "T", &one);
        EXPECT_EQ(set.getScore(2, 0), c.cls) << int(c.score);
    }
    store(set, 3, "acgtR-*");  // only upper-case ACGT, N and '-' are recognised
    EXPECT_EQ(bases(set, 3, 0, 7), "NNNNN-N");
    EXPECT_EQ(set.at(3, 5), '-');
    EXPECT_EQ(set.getScore(3, 5), 0);

    unsigned char raw[3];
    // Takes three scores from position 1, that is C, G and T, into a plain array.
    set.getScores(0, raw, 1, 3);
    EXPECT_EQ(raw[0], 20);
    EXPECT_EQ(raw[2], 33);
}

TEST(CompressedDNASet, RangesMatchSource) {
    std::mt19937 rng(17);
    CompressedDNASet set;
    std::vector<std::string> reads;
    for (int id = 0; id < 50; id++) {
        std::string s;
        int n = 1 + (int)(rng() % 120);
        // N is part of the alphabet, so ranges also cross bases that have no quality class.
        for (int i = 0; i < n; i++) s += "ACGTN"[rng() % 5];
        reads.push_back(s);
        store(set, id, s);
    }
    for (int id = 0; id < 50; id++) {
        const std::string& s = reads[id];
        int n = (int)s.size();
        for (int k = 0; k < 6; k++) {
            int start = (int)(rng() % n);
            // The length runs from 0 up to what is left after start, so empty ranges and ranges
            // ending at the last base both occur.
            int len = (int)(rng() % (n - start + 1));
            // The buffer starts out non-empty to show that getSequence appends and does not
            // overwrite.
            stringbuffer out("x");
            set.getSequence(id, out, start, len);
            ASSERT_EQ(std::string(out.c_str()), "x" + s.substr(start, len)) << id << " " << start << " " << len;
        }
        ASSERT_EQ(set.at(id, n - 1), s[n - 1]);
    }
}

TEST(CompressedDNASet, RestoreInPlaceOrMoves) {
    CompressedDNASet set;
    store(set, 4, "ACGTACGTAC");
    const unsigned char* first = set.getBuffer(4);
    unsigned used = set.curPageOffset;
    // The old record takes 2 + 5 = 7 bytes and the new one 2 + 2 = 4, so it fits and the fill
    // position stays put.
    store(set, 4, "GGG");  // trimmed: overwritten in place
    EXPECT_EQ(set.getBuffer(4), first);
    EXPECT_EQ(set.curPageOffset, used);
    EXPECT_EQ(set.length(4), 3);
    EXPECT_EQ(bases(set, 4, 0, 3), "GGG");
    store(set, 4, "TTTTTTTTTTTT");  // longer than the old record: fresh space
    EXPECT_NE(set.getBuffer(4), first);
    // Twelve bases need 2 + 6 = 8 bytes at the fill position; the space of the old record is not
    // reclaimed.
    EXPECT_EQ(set.curPageOffset, used + 8);
    EXPECT_EQ(bases(set, 4, 0, 12), "TTTTTTTTTTTT");
}

TEST(CompressedDNASet, UnknownIds) {
    CompressedDNASet set;
    EXPECT_EQ(set.length(0), 0);
    EXPECT_EQ(set.getBuffer(0), nullptr);
    store(set, 5, "ACGT");
    // Covers gaps below the stored id, the id just above it, one far beyond the tables, and a
    // negative one.
    for (int id : {0, 4, 6, 1000000, -1}) {
        EXPECT_EQ(set.length(id), 0) << id;
        EXPECT_EQ(set.getBuffer(id), nullptr) << id;
    }
    // Storing id 5 grows the tables to six entries, and the ids skipped on the way are marked with
    // UINTNULL.
    EXPECT_EQ(set.seqPage.size(), 6u);
    EXPECT_EQ(set.seqPage[2], UINTNULL);
}

TEST(CompressedDNASet, LongestStorableRead) {
    CompressedDNASet set;
    store(set, 0, "AC");
    std::string longest(65535, 'G');
    // A different last base shows that the final position is reached and not just the run of G.
    longest[65534] = 'T';
    store(set, 1, longest);
    EXPECT_EQ(set.length(1), 65535);
    EXPECT_EQ(set.at(1, 65534), 'T');
    EXPECT_EQ(bases(set, 1, 0, 65535), longest);
}

TEST(CompressedDNASetDeathTest, RefusedOrOutOfRange) {
    // In this style each death test runs in a freshly started copy of the test program, which
    // replays the body up to that statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CompressedDNASet set;
    store(set, 0, "ACGT");
    // The 16-bit length field cannot hold it: refused, not wrapped.
    std::string tooLong(65536, 'A');
    EXPECT_EXIT(store(set, 1, tooLong), testing::ExitedWithCode(255),
                "Error:  Read 1 has 65536 bases; the packed read set holds at most 65535 bases per read");
    EXPECT_EXIT(set.at(0, 4), testing::ExitedWithCode(255),
                "Assertion:  buf != __null && pos >= 0 && pos < length\\(seqId\\)");
    EXPECT_EXIT(set.getScore(7, 0), testing::ExitedWithCode(255), "Assertion:  buf != __null");
    stringbuffer out;
    // Start 2 with length 3 would end at position 4, one past the last base of a four-base read.
    EXPECT_EXIT(set.getSequence(0, out, 2, 3), testing::ExitedWithCode(255),
                "Assertion:  start >= 0 && start \\+ len - 1 < length\\(seqId\\)");
    // The page counters are changed in the child process only, so the set in the parent keeps its
    // real state.
    EXPECT_EXIT(
        {
            set.curPage = CompressedDNASet::MAX_PAGES - 1;  // pretend every page slot is taken
            set.curPageOffset = CompressedDNASet::SET_PAGE_SIZE;
            store(set, 2, "ACGT");
        },
        testing::ExitedWithCode(255), "Error:  The computation ran out of memory.\n");
}

}  // namespace
