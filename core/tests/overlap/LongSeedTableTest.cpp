#include "overlap/LongSeedTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "ProjectFixture.h"
#include "TempDir.h"
#include "project/Context.h"
#include "reads/SeqUtil.h"
#include "util/Logger.h"
#include "util/stringbuffer.h"

namespace {

/// Random bases without two equal neighbours: the capped form is the read itself.
std::string runFree(std::mt19937& rng, size_t n) {
    std::string s;
    while (s.size() < n) {
        const char c = "ACGT"[rng() % 4];
        if (s.empty() || s.back() != c) s += c;
    }
    return s;
}

std::string randomBases(std::mt19937& rng, size_t n) {
    std::string s(n, 'A');
    for (char& c : s) c = "ACGT"[rng() % 4];
    return s;
}

std::vector<int> positionsOf(const LongSeedTable& t) {
    return std::vector<int>(t.positions, t.positions + t.numSeeds);
}

}  // namespace

TEST(LongSeedTable, CappedFormAndMap) {
    stringbuffer capped;
    std::vector<int> map;
    LongSeedTable::setHashSeq(stringbuffer("AAAACC"), capped, map);
    EXPECT_STREQ(capped.c_str(), "AACC");
    EXPECT_EQ(map, (std::vector<int>{1, 2, 5, 6}));
    LongSeedTable::setHashSeq(stringbuffer("aAAAAAtTTTTa"), capped, map);  // case kept, not folded
    EXPECT_STREQ(capped.c_str(), "aAAtTTa");
    EXPECT_EQ(map, (std::vector<int>{1, 2, 3, 7, 8, 9, 12}));
}

TEST(LongSeedTable, HashesEverySecondBaseOnBothStrands) {
    LongSeedTable t(nullptr, 20, 10);
    EXPECT_EQ(t.hashStep, 10);
    EXPECT_EQ(LongSeedTable(nullptr, 150, 1).hashStep, 74);
    std::mt19937 rng(1);
    const std::string s = randomBases(rng, 60);
    const std::string rc = SeqUtil::reverseComplement(s);
    const stringbuffer fwd(s.c_str()), rev(rc.c_str());
    // The window ending at f, read backwards through the complement, is the forward window of
    // the reverse complement that starts opposite f.
    for (int f : {19, 33, 59}) EXPECT_EQ(t.getHash(fwd, f, 20, 1), t.getHash(rev, 59 - f, 20, 0));
    // Only every second base enters the hash.
    std::string other = s;
    for (int i = 1; i < 20; i += 2) other[size_t(i)] = other[size_t(i)] == 'A' ? 'C' : 'A';
    EXPECT_EQ(t.getHash(fwd, 0, 20, 0), t.getHash(stringbuffer(other.c_str()), 0, 20, 0));
    other[4] = other[4] == 'A' ? 'C' : 'A';
    EXPECT_NE(t.getHash(fwd, 0, 20, 0), t.getHash(stringbuffer(other.c_str()), 0, 20, 0));
    uint64_t h = 5381;
    for (int i = 0; i < 20; i += 2) h = (h * 33) ^ uint64_t(s[size_t(i)]);
    EXPECT_EQ(t.getHash(fwd, 0, 20, 0), h);
}

TEST(LongSeedTable, FourEntriesPerSeedPosition) {
    std::mt19937 rng(2);
    // hashLen 20: the fourth run starts at index 3, so 25 bases hold one window and 24 none.
    LongSeedTable t(nullptr, 20, 10);
    t.addSeeds(0, stringbuffer(runFree(rng, 24).c_str()));
    EXPECT_EQ(t.numSeeds, 0u);
    t.addSeeds(1, stringbuffer(runFree(rng, 25).c_str()));
    EXPECT_EQ(positionsOf(t), (std::vector<int>{4, 5, -23, -22}));
    // A longer read: the seed positions are spread evenly between the trimmed runs.
    LongSeedTable u(nullptr, 20, 10);
    const std::string read = runFree(rng, 200);
    u.addSeeds(5, stringbuffer(read.c_str()));
    ASSERT_EQ(u.numSeeds % 4, 0u);
    std::vector<int> starts;
    for (uint64_t e = 0; e < u.numSeeds; e += 4) {
        EXPECT_EQ(u.positions[e + 1], u.positions[e] + 1);
        EXPECT_LT(u.positions[e + 2], 0);
        EXPECT_EQ(u.positions[e + 3], u.positions[e + 2] + 1);
        EXPECT_EQ(-u.positions[e + 2], u.positions[e] + 19);  // no runs: the window ends 19 later
        starts.push_back(u.positions[e]);
    }
    // b = 3, e = 196, last = 175: 18 steps of 10 overshoot by 8, so the step stays 10.
    EXPECT_EQ(starts.front(), 4);
    EXPECT_EQ(starts.back(), 176);
    EXPECT_EQ(starts.size(), 19u);
}

TEST(LongSeedTable, WindowsNeverSplitARun) {
    LongSeedTable t(nullptr, 20, 10);
    // 22 run-free bases, a run of T, 7 more: the window from index 3 ends on the first T of the
    // run and takes the second one too.
    std::string read = "ACGACGTACGTACGTACGACGATTTTGCATGCA";
    t.addSeeds(0, stringbuffer(read.c_str()));
    stringbuffer capped;
    std::vector<int> map;
    LongSeedTable::setHashSeq(stringbuffer(read.c_str()), capped, map);
    ASSERT_EQ(t.numSeeds, 8u);
    EXPECT_EQ(t.positions[0], 4);
    const int f = 3 + 21 - 1;  // window of 21 capped bases
    EXPECT_EQ(t.positions[2], -map[size_t(f)]);
    EXPECT_EQ(t.positions[3], -map[size_t(f - 1)]);
    EXPECT_EQ(t.hashes[2], t.getHash(capped, f, 20, 1));
}

TEST(LongSeedTable, GrowthValues) {
    const std::pair<uint64_t, uint64_t> cases[] = {{0, 40000}, {2500, 20000}, {25000, 600000}};
    for (const auto& c : cases) {
        LongSeedTable t(nullptr, 150, c.first);
        EXPECT_EQ(t.capacity, c.first == 0 ? 20000u : 4 * c.first);
        t.resizeTable(0);
        EXPECT_EQ(t.capacity, c.second) << c.first;
        t.resizeTable(1);  // never shrinks
        EXPECT_EQ(t.capacity, c.second);
    }
}

TEST(LongSeedTable, SortingKeepsEntriesPairedAndLookupsFindThem) {
    std::mt19937 rng(3);
    LongSeedTable t(nullptr, 20, 100);
    std::vector<std::string> reads;
    for (int id = 0; id < 400; id++) {
        reads.push_back(id % 10 == 9 ? reads[size_t(id - 1)] : randomBases(rng, 60 + rng() % 300));
        t.addSeeds(id, stringbuffer(reads.back().c_str()));
    }
    std::vector<std::tuple<uint64_t, int, int>> before;
    for (uint64_t e = 0; e < t.numSeeds; e++) before.emplace_back(t.hashes[e], t.seqIds[e], t.positions[e]);
    t.buildTree();
    ASSERT_TRUE(t.isSorted());
    std::vector<std::tuple<uint64_t, int, int>> after;
    for (uint64_t e = 0; e < t.numSeeds; e++) after.emplace_back(t.hashes[e], t.seqIds[e], t.positions[e]);
    for (size_t k = 0; k + 1 < after.size(); k++) ASSERT_LE(std::get<0>(after[k]), std::get<0>(after[k + 1]));
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_TRUE(before == after);
    for (const auto& entry : before) {
        const uint64_t j = t.searchSeedTable(std::get<0>(entry));
        ASSERT_LT(j, t.numSeeds);
        ASSERT_EQ(t.hashes[j], std::get<0>(entry));
        ASSERT_TRUE(j == 0 || t.hashes[j - 1] < t.hashes[j]);
    }

    // A read found as a query hits itself on diagonal 2000, forward; its reverse complement
    // hits the reverse entries.
    std::vector<LongHitRegion> regions;
    std::vector<LongHit*> hits;
    LongHit* pool = nullptr;
    uint64_t capacity = 0;
    t.findHits(stringbuffer(reads[3].c_str()), 3, regions);
    t.addHits(3, regions, hits, pool, capacity);
    EXPECT_TRUE(std::any_of(hits.begin(), hits.end(), [](const LongHit* h) {
        return h->subjId == 3 && h->diagKey == 2000 && h->isReverse == 0;
    }));
    regions.clear();
    hits.clear();
    t.findHits(stringbuffer(SeqUtil::reverseComplement(reads[3]).c_str()), 3, regions);
    t.addHits(3, regions, hits, pool, capacity);
    EXPECT_TRUE(std::any_of(hits.begin(), hits.end(), [](const LongHit* h) { return h->subjId == 3 && h->isReverse; }));
    delete[] pool;
}

TEST(LongSeedTable, LastQueryWindowAndRepetitiveBoundary) {
    std::mt19937 rng(4);
    LongSeedTable t(nullptr, 20, 2000);
    const std::string read = runFree(rng, 25);
    for (int id = 0; id < 1300; id++) t.addSeeds(id, stringbuffer(id == 0 ? read.c_str() : runFree(rng, 25).c_str()));
    t.buildTree();
    // The stored forward window at index 3: a query of exactly those 20 bases tries no window,
    // one base more tries it.
    std::vector<LongHitRegion> regions;
    t.findHits(stringbuffer(read.substr(3, 20).c_str()), 0, regions);
    EXPECT_TRUE(regions.empty());
    t.findHits(stringbuffer(read.substr(3, 21).c_str()), 0, regions);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].queryPos, 1);

    std::vector<LongHit*> hits;
    LongHit* pool = nullptr;
    uint64_t capacity = 0;
    const std::vector<LongHitRegion> r5000{{7, 0, 5000}}, r5001{{7, 0, 5001}};
    t.addHits(0, r5000, hits, pool, capacity);
    EXPECT_EQ(hits.size(), 5000u);
    EXPECT_EQ(capacity, 10000);
    hits.clear();
    t.addHits(0, r5001, hits, pool, capacity);
    EXPECT_TRUE(hits.empty());
    EXPECT_EQ(capacity, 10000);  // 5001 entries still fit the array
    delete[] pool;
}

TEST(LongSeedTable, RepetitiveWindowsTakeNoRecords) {
    // 300 copies of a dinucleotide repeat: its windows share four hashes of over 5,000 entries
    // each. One random read beside them.
    std::mt19937 rng(6);
    LongSeedTable t(nullptr, 20, 30000);
    std::string repeat;
    while (repeat.size() < 200) repeat += "AC";
    for (int id = 0; id < 300; id++) t.addSeeds(id, stringbuffer(repeat.c_str()));
    const std::string unique = runFree(rng, 400);
    t.addSeeds(300, stringbuffer(unique.c_str()));
    t.buildTree();

    // The query: the repeat, then the random read.
    std::vector<LongHitRegion> regions;
    t.findHits(stringbuffer((repeat + unique).c_str()), 0, regions);
    uint64_t dropped = 0;
    std::vector<std::tuple<int, int, int, int>> want;  // every entry of each kept region, in order
    for (const LongHitRegion& r : regions) {
        if (r.endEntry - r.firstEntry > LongSeedTable::REPEAT_LIMIT) {
            dropped += r.endEntry - r.firstEntry;
            continue;
        }
        for (uint64_t e = r.firstEntry; e < r.endEntry; e++)
            want.emplace_back(t.seqIds[e], r.queryPos, std::abs(int(t.positions[e])), t.positions[e] < 0);
    }
    ASSERT_GT(dropped, 500000u);
    ASSERT_FALSE(want.empty());

    std::vector<LongHit*> hits;
    LongHit* pool = nullptr;
    uint64_t capacity = 0;
    t.addHits(0, regions, hits, pool, capacity);
    std::vector<std::tuple<int, int, int, int>> got;
    for (const LongHit* h : hits) {
        got.emplace_back(h->subjId, h->queryPos, h->subjPos, h->isReverse);
        EXPECT_EQ(h->diagKey, uint64_t(int64_t(h->subjPos) - h->queryPos + 2000));
    }
    EXPECT_TRUE(got == want);
    EXPECT_EQ(capacity, want.size() + 5000);  // sized from the kept entries only
    // Only repetitive regions: nothing kept, the array is not replaced.
    LongHit* const before = pool;
    const std::vector<LongHitRegion> repetitive(1000, LongHitRegion{1, 0, 5001});
    hits.clear();
    t.addHits(0, repetitive, hits, pool, capacity);
    EXPECT_TRUE(hits.empty());
    EXPECT_EQ(pool, before);
    EXPECT_EQ(capacity, want.size() + 5000);
    delete[] pool;
}

TEST(LongSeedTable, EmptyTableAndLongReads) {
    LongSeedTable t(nullptr, 20, 10);
    t.buildTree();
    EXPECT_FALSE(t.isSorted());
    std::vector<LongHitRegion> regions;
    t.findHits(stringbuffer("ACGTACGTACGTACGTACGTACGTACGT"), 0, regions);
    EXPECT_TRUE(regions.empty());

    // Positions are 16-bit: the seeds of a 40,000-base read stop before base 32,768.
    std::mt19937 rng(5);
    LongSeedTable u(nullptr, 150, 10);
    u.addSeeds(0, stringbuffer(runFree(rng, 40000).c_str()));
    int top = 0;
    for (uint64_t e = 0; e < u.numSeeds; e++) top = std::max(top, std::abs(int(u.positions[e])));
    EXPECT_LE(top, 32767);
    EXPECT_GT(top, 32767 - 2 * 74);
}

TEST(LongSeedTable, DebugLogOnlyOnOneThreadWithTheSwitch) {
    ProjectFixture proj(ProjectFixture::ASSEMBLY);
    std::unique_ptr<Context> ctx(proj.open());
    const std::string log = ctx->typeDir + "/longoverlaps.log";
    ctx->numCPU = 1;
    {
        LongSeedTable t(ctx.get(), 150, 10);
        EXPECT_EQ(t.logger->getFP(), nullptr);
    }
    ctx->npvFlag = false;
    {
        LongSeedTable t(ctx.get(), 150, 10);
        ASSERT_NE(t.logger->getFP(), nullptr);
        t.logger->print("query 1\n");
    }
    EXPECT_EQ(readFileBytes(log), "query 1\n");
    ctx->typeDir = proj.dir() + "/missing";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(LongSeedTable(ctx.get(), 150, 10), ::testing::ExitedWithCode(255),
                "Error:  Cannot open .*/missing/longoverlaps.log file.");
}
