/*
 * Checks an index of 12-base words cut from short tags and their reverse complements. Tags enter
 * through addSeeds, which appends word, tag id and signed position to parallel arrays; buildTree
 * then sorts them, and the tests run lookups and pruneTree only after that. The arrays are read
 * directly, before sorting to see where words were taken and afterwards to check order and ranges.
 * Expected words come from code12, which works from the plain letters.
 */
#include "overlap/TagOverlapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "reads/SeqUtil.h"
#include "util/stringbuffer.h"

namespace {

// Packs two bits per base, first base highest, with A=0, T=1, C=2, G=3, so twelve bases fill 24
// bits and ATCG gives 0*64 + 1*16 + 2*4 + 3 = 27. For another letter find returns npos and the
// value is meaningless, so a result counts only for words of A, C, G and T in either case.
uint32_t code12(const std::string& w) {
    uint32_t v = 0;
    for (char c : w) v = v * 4 + uint32_t(std::string("ATCG").find(char(toupper((unsigned char)c))));
    return v;
}

std::string randomBases(std::mt19937& rng, size_t n) {
    std::string s(n, 'A');
    for (char& c : s) c = "ACGT"[rng() % 4];
    return s;
}

/// Stored positions of the entries, in entry order.
std::vector<int> stored(const TagOverlapper& t) {
    return std::vector<int>(t.seqPosPtr, t.seqPosPtr + t.numSeeds);
}

}  // namespace

TEST(TagOverlapper, WindowPlacement) {
    struct Case {
        int length, step;
        std::vector<int> forward;
    };
    // The last window starts at length - 12, so a forward word leaves out the final base and 12
    // bases give nothing. For length 30 and step 2 the regular starts end at 17, and the extra
    // start 18 closes the row; for step 6 they end at 13.
    const Case cases[] = {{12, 2, {}},
                          {13, 2, {1}},
                          {30, 2, {1, 3, 5, 7, 9, 11, 13, 15, 17, 18}},
                          {25, 6, {1, 7, 13}},
                          {30, 6, {1, 7, 13, 18}}};
    std::mt19937 rng(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        TagOverlapper t(c.step == 6);
        const std::string tag = randomBases(rng, size_t(c.length));
        t.addSeeds(0, stringbuffer(tag.c_str()));
        std::vector<int> want = c.forward;
        // A reverse entry stores minus the tag base at which its word begins on the other strand:
        // for length 30, p = 1 gives -30 and p = 18 gives -13. Reverse entries follow all forward
        // entries of the tag.
        for (int p : c.forward) want.push_back(p - c.length - 1);
        EXPECT_EQ(stored(t), want);
        const std::string rc = SeqUtil::reverseComplement(tag);
        for (size_t k = 0; k < c.forward.size(); k++) {
            const size_t p = size_t(c.forward[k]);
            EXPECT_EQ(t.seedPtr[k], code12(tag.substr(p - 1, 12)));
            EXPECT_EQ(t.seedPtr[k + c.forward.size()], code12(rc.substr(p - 1, 12)));
        }
    }
}

TEST(TagOverlapper, ReverseEntryOfAThirteenBaseTag) {
    TagOverlapper t(false);
    const std::string tag = "GATTACAGATTCC";
    t.addSeeds(7, stringbuffer(tag.c_str()));
    ASSERT_EQ(t.numSeeds, 2u);
    EXPECT_EQ(t.seqPosPtr[1], -13);
    EXPECT_EQ(t.seedPtr[1], code12("GGAATCTGTAAT"));  // complements of bases 13 down to 2
    t.buildTree();
    std::pair<uint64_t, uint64_t> range;
    // The offset counts from zero: 2 skips the leading TT, and the twelve bases from there are the
    // reverse word.
    ASSERT_TRUE(t.findSeedMatches(stringbuffer("TTGGAATCTGTAATT"), 2, range));
    ASSERT_EQ(range.second - range.first, 1u);
    TagMatch m;
    EXPECT_TRUE(t.getMatch(40, range.first, m));
    EXPECT_EQ(m.tagId, 7);
    EXPECT_EQ(m.tagPos, 13);
    EXPECT_EQ(m.reverse, 1);
    EXPECT_EQ(m.queryPos, 40);
    EXPECT_EQ(m.queryPos2, 40);
    ASSERT_TRUE(t.findSeedMatches(stringbuffer(tag.c_str()), 0, range));
    // False marks a forward entry, not a failure: the match is still filled in, and tagPos goes
    // from 13 to 1.
    EXPECT_FALSE(t.getMatch(1, range.first, m));
    EXPECT_EQ(m.tagPos, 1);
}

TEST(TagOverlapper, HomopolymersAndLettersOutsideAcgtAddNothing) {
    TagOverlapper t(false);
    // Twelve A, then windows holding N, lower-case n or an IUPAC code: the next window is still
    // taken at p + 2.
    const std::string tag = std::string(12, 'A') + "CGTACGTNCGTACGTAaCGTACnGTACGTACRGTACGTACGT";
    t.addSeeds(0, stringbuffer(tag.c_str()));
    const int n = int(tag.size());
    std::vector<int> want;
    for (int strand = 0; strand < 2; strand++)
        for (int p = 1; p + 12 <= n;) {
            const std::string w = strand == 0 ? tag.substr(size_t(p - 1), 12)
                                              : SeqUtil::reverseComplement(tag).substr(size_t(p - 1), 12);
            const bool clean = w.find_first_not_of("ACGTacgt") == std::string::npos;
            const bool homopolymer = code12(w) == code12(std::string(12, w[0]));
            if (clean && !homopolymer) want.push_back(strand == 0 ? p : p - n - 1);
            // With 54 bases p runs 1, 3, up to 41 and then jumps to 42, where p + 12 reaches n and
            // the loop ends.
            if (p + 12 + 2 < n) p += 2;
            else if (p + 12 >= n) break;
            else p = n - 12;
        }
    EXPECT_EQ(stored(t), want);
    EXPECT_EQ(std::count(want.begin(), want.end(), 1), 0);  // the run of A
    EXPECT_EQ(std::count(want.begin(), want.end(), 3), 1);
    t.buildTree();
    std::pair<uint64_t, uint64_t> range;
    const stringbuffer q(tag.c_str());
    EXPECT_TRUE(t.findSeedMatches(q, 2, range));
    EXPECT_FALSE(t.findSeedMatches(q, 16, range));      // holds N
    EXPECT_FALSE(t.findSeedMatches(q, n - 11, range));  // runs past the end
    EXPECT_FALSE(t.findSeedMatches(stringbuffer("CGTACGTRCGTA"), 0, range));
}

TEST(TagOverlapper, RandomTagsMatchABruteForceIndex) {
    std::mt19937 rng(2);
    TagOverlapper t(false);
    std::map<uint32_t, std::vector<std::pair<int, int>>> brute;
    for (int id = 0; id < 3000; id++) {
        const std::string tag = randomBases(rng, 13 + rng() % 40);
        t.addSeeds(id, stringbuffer(tag.c_str()));
    }
    // Collected before buildTree reorders the table, so the comparison shows that sorting keeps
    // each word with its id and position.
    for (uint64_t e = 0; e < t.numSeeds; e++) brute[t.seedPtr[e]].push_back({t.seqIdPtr[e], t.seqPosPtr[e]});
    EXPECT_GE(t.tableSize, t.numSeeds);
    t.buildTree();
    for (uint64_t e = 0; e + 1 < t.numSeeds; e++) ASSERT_LE(t.seedPtr[e], t.seedPtr[e + 1]);
    for (auto& kv : brute) {
        const uint64_t j = t.searchSeedTable(kv.first);
        uint64_t e = j;
        std::vector<std::pair<int, int>> got;
        for (; e < t.numSeeds && t.seedPtr[e] == kv.first; e++) got.push_back({t.seqIdPtr[e], t.seqPosPtr[e]});
        std::sort(got.begin(), got.end());
        std::sort(kv.second.begin(), kv.second.end());
        ASSERT_EQ(got, kv.second);
        // A smaller word just before j proves that j is the first entry of its run, not merely one
        // of them.
        ASSERT_TRUE(j == 0 || t.seedPtr[j - 1] < kv.first);
    }
}

TEST(TagOverlapper, LastBucketsAreFoundByTheClosingScan) {
    TagOverlapper t(false);
    // G has the highest code, so tags 0, 1, 2 and 4 begin with words near the top of the range:
    // 0xFFFF00, 0xFFFF87, 0xFFFE53 and 0xFFFFFD. Tag 3 begins low, at 0x00AAFF.
    const char* tags[] = {"GGGGGGGGAAAAC", "GGGGGGGGCATGC", "GGGGGGGCTTAGC", "AAAACCCCGGGGT", "GGGGGGGGGGGTA"};
    for (int id = 0; id < 5; id++) t.addSeeds(id, stringbuffer(tags[id]));
    t.buildTree();
    for (int id : {0, 1, 2, 4}) {
        std::pair<uint64_t, uint64_t> range;
        ASSERT_TRUE(t.findSeedMatches(stringbuffer(tags[id]), 0, range)) << tags[id];
        TagMatch m;
        t.getMatch(0, range.first, m);
        EXPECT_EQ(m.tagId, id);
    }
    // 0xFFFFFF is twelve G, a one-letter word that is not stored, so the search ends at numSeeds.
    EXPECT_EQ(t.searchSeedTable(0xFFFFFFu), t.numSeeds);
}

TEST(TagOverlapper, PruningBoundary) {
    // One tag shares its first 12-mer with `others` tags of 13 bases; the shared 12-mer then
    // has others + 1 entries.
    const std::string shared = "ACGTTGCAAGCT";
    std::mt19937 rng(3);
    const std::string big = shared + randomBases(rng, 30);
    // 39999 others give the shared word 40000 entries and nothing is pruned. One entry more, and
    // every tag holding the word loses all its entries, big's later words included.
    for (int others : {39999, 40000}) {
        SCOPED_TRACE(others);
        TagOverlapper t(true);
        t.addSeeds(0, stringbuffer(big.c_str()));
        const uint64_t bigEntries = t.numSeeds;
        t.addSeeds(1, stringbuffer("CCCCGGGGATATC"));
        for (int k = 0; k < others; k++) t.addSeeds(2 + k, stringbuffer((shared + "T").c_str()));
        t.buildTree();
        const uint64_t before = t.numSeeds;
        t.pruneTree();
        if (others == 39999) {
            EXPECT_EQ(t.numSeeds, before);
        } else {
            EXPECT_EQ(t.numSeeds, 2u);  // only tag 1 is left
            for (uint64_t e = 0; e < t.numSeeds; e++) EXPECT_EQ(t.seqIdPtr[e], 1);
            std::pair<uint64_t, uint64_t> range;
            EXPECT_TRUE(t.findSeedMatches(stringbuffer("CCCCGGGGATAT"), 0, range));
            EXPECT_FALSE(t.findSeedMatches(stringbuffer(big.c_str()), 0, range));
        }
        EXPECT_GT(bigEntries, 4u);
    }
}

TEST(TagOverlapper, EmptyIndexFindsNothing) {
    TagOverlapper t(false);
    t.addSeeds(0, stringbuffer("ACGTACGTACGT"));  // 12 bases: no entry
    t.buildTree();
    // An index without entries does not count as sorted even after buildTree. The search result 0
    // below equals numSeeds and so means not found.
    EXPECT_FALSE(t.isSorted());
    std::pair<uint64_t, uint64_t> range;
    EXPECT_FALSE(t.findSeedMatches(stringbuffer("ACGTACGTACGTA"), 0, range));
    t.pruneTree();
    EXPECT_EQ(t.searchSeedTable(0x123456u), 0u);
}
