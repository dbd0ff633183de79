/*
 * Exercises SeedTable with small tables whose results are counted by hand and with random input
 * compared against slow, plain counterparts kept beside the tests. The calls follow one path:
 * construct, addSeeds for each sequence, buildTree once, then newFindHits turns query windows into
 * ranges of sorted entries and newAddHits turns those ranges into Hit objects. The helpers at the
 * top make sequences, encode seeds independently and read the stored entries back. Generators have
 * fixed seeds, so a failing sequence comes up again on the next run. Positions are 1-based for
 * plain sequences and 0-based for compressed ones.
 */
#include "overlap/SeedTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "ProjectFixture.h"
#include "project/Context.h"
#include "util/stringbuffer.h"

namespace {

// A letter repeated in the alphabet is drawn more often: "ACGTACGTACGTN" gives N once in 13 draws.
// The generator is passed by reference and advances with each base, so adding or moving a call
// changes the sequences drawn after it in the same test.
std::string randomBases(std::mt19937& rng, size_t n, const char* alphabet = "ACGT") {
    const size_t k = strlen(alphabet);
    std::string s(n, 'A');
    for (char& c : s) c = alphabet[rng() % k];
    return s;
}

/// Seed code written independently of the table: A 0, T 1, C 2, G 3; -1 for anything else.
int64_t codeOf(const std::string& window) {
    // The first base ends up most significant, so numeric order of codes is the order of the
    // strings under A < T < C < G. For GATTACA the digits 3 0 1 1 0 2 0 give 3*4096 + 256 + 64 +
    // 2*4 = 12616. Windows of up to 31 bases use 62 bits and cannot collide with the -1 marker.
    int64_t v = 0;
    for (char c : window) {
        const char* at = strchr("ATCG", toupper((unsigned char)c));
        // strchr also matches the terminating zero of "ATCG", so a zero character would otherwise
        // pass as digit 4; hence the separate test.
        if (at == nullptr || c == '\0') return -1;
        v = v * 4 + (at - "ATCG");
    }
    return v;
}

// Lists (id, position) pairs in stored order, so comparing two results also compares the order of
// equal seeds.
std::vector<std::pair<int, int>> entries(const SeedTable& t) {
    std::vector<std::pair<int, int>> out;
    for (uint64_t e = 0; e < t.numSeeds; e++) out.push_back({t._getSeqId(e), t._getSeqPos(e)});
    return out;
}

// Sorted before returning, so the result can be compared with a list of positions whatever order
// the table keeps its entries in.
std::vector<int> positions(const SeedTable& t) {
    std::vector<int> out;
    for (uint64_t e = 0; e < t.numSeeds; e++) out.push_back(t._getSeqPos(e));
    std::sort(out.begin(), out.end());
    return out;
}

/// Adds n sequences that are all exactly `seed`, ids from nextId on.
void addCopies(SeedTable& t, int& nextId, const std::string& seed, int n) {
    // A sequence exactly one seed long yields one entry, so n calls store n copies of the same
    // seed. nextId moves on for the caller, which lets several groups go into one table under
    // distinct ids.
    for (int k = 0; k < n; k++) t.addSeeds(nextId++, seed, 1, 0, false, nullptr);
}

class SeedTableDeathTest : public ::testing::Test {
protected:
    // The threadsafe style runs the test binary afresh for a death test rather than continuing in
    // a forked copy, where threads of the parent would be gone.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

// --- layout and filling ---

TEST(SeedTable, SamplingGridWithStepAndDoubleStep) {
    std::mt19937 rng(1);
    const std::string s = randomBases(rng, 100);
    SeedTable t(1, 100, 16, 12);
    // The return value is the start of the last window added: 1 + 7*12 = 85, and 85 + 16 - 1 = 100
    // still fits.
    EXPECT_EQ(t.addSeeds(0, s, 1, 0, false, nullptr), 85);
    EXPECT_EQ(positions(t), (std::vector<int>{1, 13, 25, 37, 49, 61, 73, 85}));
    t.clear();
    // The fifth argument doubles the step to 24. The next start after 73 would be 97, whose window
    // would end at 112, past the 100 bases.
    EXPECT_EQ(t.addSeeds(0, s, 1, 0, true, nullptr), 73);
    EXPECT_EQ(positions(t), (std::vector<int>{1, 25, 49, 73}));
}

TEST(SeedTable, ShortAndExactLengthSequences) {
    SeedTable t(2, 20, 16, 12);
    // One base short of a seed: INTNULL reports that no window fitted, and the table stays empty.
    EXPECT_EQ(t.addSeeds(0, std::string(15, 'A'), 1, 0, false, nullptr), INTNULL);
    EXPECT_EQ(t.numSeeds, 0u);
    EXPECT_EQ(t.addSeeds(1, std::string("ACGTACGTACGTACGT"), 1, 0, false, nullptr), 1);
    EXPECT_EQ(t.numSeeds, 1u);
    EXPECT_EQ(t._getSeed(0), uint64_t(codeOf("ACGTACGTACGTACGT")));
}

TEST(SeedTable, LettersOutsideAcgtCountAsNAndKeepTheGrid) {
    // A reference with N, lower-case n and IUPAC codes: no seed covers any of them, lower-case
    // acgt still seed, and the grid (step 4) does not move.
    std::mt19937 rng(2);
    std::string s = randomBases(rng, 80, "acgtACGT");
    // These are 0-based indexes while the table counts from 1. The N at index 10 is position 11,
    // so the 8-base windows starting at 5 and 9 cover it and drop out, and the next grid start,
    // 13, is kept.
    s[10] = 'N';
    s[30] = 'n';
    s[50] = 'R';
    s[70] = '-';
    SeedTable t(1, 80, 8, 4);
    t.addSeeds(0, s, 1, 0, false, nullptr);
    std::vector<int> want;
    for (int q = 1; q + 8 - 1 <= 80; q += 4) {
        const std::string w = s.substr(size_t(q - 1), 8);
        if (codeOf(w) >= 0) want.push_back(q);
    }
    EXPECT_EQ(positions(t), want);
    // The literal list pins the loop above: were codeOf to accept or reject too much, both sides
    // of the first comparison could shift together.
    EXPECT_EQ(want, (std::vector<int>{1, 13, 17, 21, 33, 37, 41, 53, 57, 61, 73}));
    for (uint64_t e = 0; e < t.numSeeds; e++)
        EXPECT_EQ(int64_t(t._getSeed(e)), codeOf(s.substr(size_t(t._getSeqPos(e) - 1), 8)));
}

// The counts given to the constructor fix how many bytes an entry takes.
TEST(SeedTable, FieldWidthsFromTheCounts) {
    struct Case {
        int numSeqs, maxLen, seedLength;
        int idBytes, posBytes, seedBytes;
    };
    // The rows sit on either side of each limit: 255 fits one byte and 256 needs two, 65535 fits
    // two and 65536 takes four. A seed needs two bits per base, so 16 bases fill 4 bytes exactly
    // and 17 bases, at 34 bits, move to 8.
    const Case cases[] = {{255, 255, 16, 1, 1, 4},      {256, 256, 17, 2, 2, 8},
                          {65535, 65535, 32, 2, 2, 8}, {65536, 65536, 7, 4, 4, 4}};
    for (const Case& c : cases) {
        SeedTable t(c.numSeqs, c.maxLen, c.seedLength, 1);
        EXPECT_EQ(t.seqIdBytes, c.idBytes) << c.numSeqs;
        EXPECT_EQ(t.seqPosBytes, c.posBytes) << c.maxLen;
        EXPECT_EQ(t.seedBytes, c.seedBytes) << c.seedLength;
        // The prefix index is used from 8 bases on; the 7-base row checks the case without it.
        EXPECT_EQ(t.useIndex, c.seedLength >= 8);
    }
}

TEST(SeedTable, GrowthSteps) {
    // Growth is not one constant factor. 99999 doubles to 199998, 100000 jumps sixfold to 600000,
    // 999999 grows by half and rounds up to 1499999, and 1000000 quadruples, so the pairs probe
    // both sides of these changes.
    const std::pair<uint64_t, uint64_t> steps[] = {{0, 20000},          {9999, 20000},           {10000, 20000},
                                                   {99999, 199998},     {100000, 600000},        {999999, 1499999},
                                                   {1000000, 4000000},  {10000000, 15000000}};
    for (const auto& s : steps) EXPECT_EQ(seedindex::grownCapacity(s.first), s.second) << s.first;
    SeedTable t(1, 50000, 10, 1);
    EXPECT_EQ(t.tableSize, 20000u);
    EXPECT_EQ(t.resizeTable(5), 20000u);  // never shrinks
    // Zero asks for one growth step from the current capacity, so 20000 becomes 40000, unlike the
    // explicit size above.
    EXPECT_EQ(t.resizeTable(0), 40000u);
    // Filling past the capacity grows it.
    std::mt19937 rng(3);
    t.addSeeds(0, randomBases(rng, 50000), 1, 0, false, nullptr);
    // 50000 - 10 + 1 windows at step 1. They exceed the 40000 slots left by the previous call, so
    // one more doubling gives 80000.
    EXPECT_EQ(t.numSeeds, 49991u);
    EXPECT_EQ(t.tableSize, 80000u);
}

TEST(SeedTable, ProjectFormSettingsAndSubjectOffsets) {
    ProjectFixture proj(ProjectFixture::MAPPING);
    std::unique_ptr<Context> ctx(proj.open());
    // The last argument is an estimate of the total bases to store; divided by the step of 12 plus
    // a reserve of 10000 it gives the starting capacity, here 20000.
    SeedTable t(2, 500, ctx.get(), 0, false, 120000);
    EXPECT_EQ(t.seedLength, 16);
    EXPECT_EQ(t.seedStep, 12);
    EXPECT_EQ(t.hitLimit, 70);
    EXPECT_TRUE(t.refMode);
    EXPECT_FALSE(t.presetMode);
    EXPECT_FALSE(t.largeMode);
    EXPECT_EQ(t.tableSize, 120000u / 12 + 10000);
    std::mt19937 rng(4);
    t.addSeeds(0, randomBases(rng, 500), 1, 0, false, nullptr);
    t.addSeeds(1, randomBases(rng, 300), 1, 0, false, nullptr);
    // Until buildTree the vector holds plain lengths. Sorting replaces them with start offsets on
    // one common axis: 100 for the first subject, then 100 + 500 + 100 = 700 for the second,
    // leaving a gap of 100 between subjects.
    EXPECT_EQ(t.seqOffsets, (std::vector<uint64_t>{500, 300}));
    t.buildTree();
    EXPECT_EQ(t.seqOffsets, (std::vector<uint64_t>{100, 700}));

    // Preset number, then seed length and step. A preset replaces the project's own 16 and 12, and
    // it sets refMode together with presetMode.
    const std::pair<int, std::vector<int>> presets[] = {{1, {14, 8}}, {2, {10, 1}}, {3, {10, 1}}};
    for (const auto& p : presets) {
        SeedTable s(1, 10, ctx.get(), p.first, false, 0);
        EXPECT_EQ(s.seedLength, p.second[0]);
        EXPECT_EQ(s.seedStep, p.second[1]);
        EXPECT_TRUE(s.refMode && s.presetMode);
        // With an estimate of 0 the capacity is 20000, not the bare reserve of 10000 that the sum
        // used above would give.
        EXPECT_EQ(s.tableSize, 20000u);
    }
}

TEST(SeedTable, EmptyTableStaysUnsortedAndFindsNothing) {
    SeedTable t(1, 100, 16, 12);
    t.buildTree();
    // With no entries buildTree leaves the table unsorted, so lookups have to cope with that
    // state: the lower bound is 0 and no span is reported.
    EXPECT_FALSE(t.isSorted());
    EXPECT_EQ(t.searchSeedTable(12345), 0u);
    std::pair<uint64_t, uint64_t> span;
    EXPECT_FALSE(t.getSeedSpan(0, span));
    // Starts with a leftover region to show that newFindHits empties the caller's list even when
    // it finds nothing.
    std::vector<HitRegion> regions{{1, 2, 3}};
    EXPECT_FALSE(t.newFindHits(stringbuffer("ACGTACGTACGTACGTACGT"), 0, 0, regions, 0, 0, false));
    EXPECT_TRUE(regions.empty());
}

TEST_F(SeedTableDeathTest, SeedLengthAbove32Ends) {
    // 33 bases would need 66 bits, beyond a 64-bit seed. The statement runs in a child process, so
    // the exit does not end the test run.
    EXPECT_EXIT(SeedTable(1, 10, 33, 1), ::testing::ExitedWithCode(255),
                "Error:  Overlap seed length too long, maximum is 32 bases:  33\n");
}

// The value is checked against the field width when it is stored. 300 - 256 = 44 would be a
// plausible id, so a silent wrap would credit the seed to another sequence.
TEST_F(SeedTableDeathTest, ValueBeyondItsWidthIsAnInternalError) {
    // 200 sequences give 1-byte ids: id 300 must not wrap to 44.
    EXPECT_EXIT(
        {
            SeedTable t(200, 100, 8, 1);
            t.addSeeds(300, std::string("ACGTACGT"), 1, 0, false, nullptr);
        },
        ::testing::ExitedWithCode(255), "Assertion:  v >= 0 && v <= 255");
}

// buildTree closes the table for adding: an entry appended afterwards would break the ascending
// order that the lookups search in. The parentheses in the expected text are escaped because it is
// a regular expression.
TEST_F(SeedTableDeathTest, AddingToASortedTableIsAnInternalError) {
    EXPECT_EXIT(
        {
            SeedTable t(2, 100, 8, 1);
            t.addSeeds(0, std::string("ACGTACGT"), 1, 0, false, nullptr);
            t.buildTree();
            t.addSeeds(1, std::string("ACGTACGT"), 1, 0, false, nullptr);
        },
        ::testing::ExitedWithCode(255), "Assertion:  !isSorted\\(\\)");
}

// --- randomized check against a brute-force k-mer map ---

TEST(SeedTable, RandomizedSpansAndOrderMatchBruteForce) {
    struct Setting {
        int seedLength, step;
    };
    // Six bases work without the prefix index, 8 and 12 use it with 4-byte seeds, and 20 needs
    // 8-byte seeds. The steps vary as well, so the grid is checked along with each layout.
    const Setting settings[] = {{6, 1}, {8, 2}, {12, 3}, {20, 1}};
    std::mt19937 rng(5);
    for (const Setting& st : settings) {
        SCOPED_TRACE(st.seedLength);
        // Short random sequences over ACGT with N and IUPAC letters, many sharing repeats.
        const std::string unit = randomBases(rng, 40);
        std::vector<std::string> seqs;
        for (int k = 0; k < 300; k++) {
            std::string s = randomBases(rng, 30 + rng() % 200, "ACGTACGTACGTacgtNRY");
            // The base sequence has at least 30 letters, so the modulus is at least 20 and the ten
            // replaced letters stay inside it. With both additions below, the longest sequence is
            // 229 + 80 + 30 = 339, within the 400 given to the table.
            if (k % 3 == 0) s.replace(rng() % (s.size() - 10), 10, unit.substr(rng() % 20, 10));
            if (k % 4 == 0) s += unit + unit;
            if (k % 5 == 0) s += std::string(30, 'A');
            seqs.push_back(s);
        }
        SeedTable t(int(seqs.size()), 400, st.seedLength, st.step);
        std::map<int64_t, std::vector<std::pair<int, int>>> brute;
        std::vector<uint64_t> keysInOrder;
        for (size_t id = 0; id < seqs.size(); id++) {
            t.addSeeds(int(id), seqs[id], 1, 0, false, nullptr);
            // q is a 0-based offset on the same grid as the table, and it moves on by the step
            // even when a window is skipped. The stored position is q + 1.
            for (size_t q = 0; q + size_t(st.seedLength) <= seqs[id].size(); q += size_t(st.step)) {
                const int64_t c = codeOf(seqs[id].substr(q, size_t(st.seedLength)));
                if (c < 0) continue;
                brute[c].push_back({int(id), int(q + 1)});
                keysInOrder.push_back(uint64_t(c));
            }
        }
        // Must hold before the loop below, which uses numSeeds to index keysInOrder.
        ASSERT_EQ(t.numSeeds, keysInOrder.size());
        t.buildTree();
        std::sort(keysInOrder.begin(), keysInOrder.end());
        for (uint64_t e = 0; e < t.numSeeds; e++) ASSERT_EQ(t._getSeed(e), keysInOrder[e]);
        for (auto& kv : brute) {
            std::pair<uint64_t, uint64_t> span;
            ASSERT_TRUE(t.getSeedSpan(uint64_t(kv.first), span));
            std::vector<std::pair<int, int>> got;
            for (uint64_t e = span.first; e < span.second; e++) got.push_back({t._getSeqId(e), t._getSeqPos(e)});
            // buildTree orders entries by seed only, so the order among copies of one seed is not
            // ascending by id. Sorting both lists compares them as sets of copies.
            std::sort(got.begin(), got.end());
            std::sort(kv.second.begin(), kv.second.end());
            ASSERT_EQ(got, kv.second);
        }
        // Absent seeds: their lower bound is the first larger stored seed.
        for (int k = 0; k < 2000; k++) {
            // The mask cuts the random number to the bits a seed of this length can have. With 6
            // bases there are only 4096 codes, so many probes hit stored seeds; with 20 bases
            // nearly all miss, which tests the lower bound between entries.
            const uint64_t probe = (uint64_t(rng()) << 32 | rng()) & t.seedMask;
            // A probe above the largest stored seed gives the number of entries, one past the
            // last.
            const uint64_t want = uint64_t(std::lower_bound(keysInOrder.begin(), keysInOrder.end(), probe) -
                                           keysInOrder.begin());
            ASSERT_EQ(t.searchSeedTable(probe), want);
            std::pair<uint64_t, uint64_t> span;
            ASSERT_EQ(t.getSeedSpan(probe, span), brute.count(int64_t(probe)) == 1);
        }
    }
}

// Window lookups against counts taken by hand: every window of each query in order, a region
// for each seed present below the hit limit, and the seeds at the ends of the sorted table
// (all A: the first entry; all G: the last entry, in the index's last bucket).
TEST(SeedTable, WindowLookupsMatchBruteForce) {
    struct Setting {
        const char* what;
        int seedLength;
        bool refMode;
        int hitLimit;
    };
    // The limit counts only with refMode set. A limit of 3 lets seeds with one or two copies
    // through, while a limit of 1 rejects each stored seed, so that setting expects no regions at
    // all, only the returned flag.
    const Setting settings[] = {{"narrow keys", 12, false, 0},
                                {"wide keys", 20, false, 0},
                                {"reference limit", 16, true, 3},
                                {"limit of one", 10, true, 1}};
    std::mt19937 rng(8);
    for (const Setting& st : settings) {
        SCOPED_TRACE(st.what);
        const std::string unit = randomBases(rng, 30);
        // These three take ids 0 to 2. All A has code 0 and all G has the highest code, so they
        // occupy the two ends of the sorted table.
        std::vector<std::string> seqs{std::string(40, 'A'), std::string(40, 'G'), std::string(40, 'T')};
        for (int k = 0; k < 200; k++) {
            std::string s = randomBases(rng, 40 + rng() % 150, "ACGTACGTACGTN");
            if (k % 3 == 0) s += unit;
            seqs.push_back(s);
        }
        SeedTable t(int(seqs.size()), 400, st.seedLength, 2);
        // This constructor takes no project, so the mode and limit are set directly on the table
        // before the lookups.
        t.refMode = st.refMode;
        t.hitLimit = st.hitLimit;
        std::map<int64_t, int> copies;
        for (size_t id = 0; id < seqs.size(); id++) {
            t.addSeeds(int(id), seqs[id], 1, 0, false, nullptr);
            // Subjects are sampled at step 2, but queries below are looked up at each position. A
            // window copied from an odd offset of a subject is therefore a hit only if the same
            // bases also stand on the grid somewhere.
            for (size_t q = 0; q + size_t(st.seedLength) <= seqs[id].size(); q += 2) {
                const int64_t c = codeOf(seqs[id].substr(q, size_t(st.seedLength)));
                if (c >= 0) copies[c]++;
            }
        }
        t.buildTree();
        std::vector<std::string> queries{std::string(30, 'G'), std::string(30, 'A'), unit + unit};
        for (int k = 0; k < 60; k++) {
            const std::string& s = seqs[rng() % seqs.size()];
            // A suffix of a stored sequence gives windows that are present, and the 20 random
            // bases after it add windows that are mostly absent, including those across the join.
            const size_t from = rng() % (s.size() / 2);
            queries.push_back(s.substr(from) + randomBases(rng, 20));
        }
        // Letters outside ACGT where a window starts or ends, two exactly a seed length apart
        // (no window between them), and lower case. In stored sequences, each N-like letter over
        // a G: a window wrongly kept with it read as G (its code's low bits) would hit.
        const size_t L = size_t(st.seedLength), last = ~size_t(0);  // last: the final base
        const std::vector<std::vector<std::pair<size_t, char>>> plants{
            {{0, 'N'}}, {{L - 1, 'N'}}, {{L, 'N'}, {2 * L, 'N'}}, {{L, 'n'}, {2 * L - 1, 'R'}},
            {{1, 'a'}, {L + 2, 'g'}}, {{3 * L, 'N'}}, {{last, 'N'}}};
        for (const auto& plant : plants) {
            int taken = 0;
            // Skips the three single-letter sequences and takes at most three queries per pattern.
            for (size_t id = 3; id < seqs.size() && taken < 3; id++) {
                std::string q = seqs[id];
                // The largest fixed index in the patterns is 3 * L, so the length must exceed it
                // before the positions are read.
                bool fits = q.size() > 3 * L;
                for (auto [at, c] : plant)
                    fits = fits && q[at == last ? q.size() - 1 : at] == (islower(c) ? toupper(c) : 'G');
                if (!fits) continue;
                // A lower-case letter goes over its own capital, which leaves the seeds unchanged:
                // 'a' is planted only on an A. The capitals N and R go over a G and must remove
                // the windows that cover them.
                for (auto [at, c] : plant) q[at == last ? q.size() - 1 : at] = c;
                queries.push_back(q);
                taken++;
            }
        }
        for (const std::string& query : queries) {
            SCOPED_TRACE(query);
            std::vector<HitRegion> want;
            bool wantLimited = false;
            for (size_t q = 0; q + size_t(st.seedLength) <= query.size(); q++) {
                const int64_t c = codeOf(query.substr(q, size_t(st.seedLength)));
                const auto it = copies.find(c);
                if (c < 0 || it == copies.end()) continue;
                // A seed at the limit gives no region but still makes the call return true.
                if (st.refMode && it->second >= st.hitLimit) {
                    wantLimited = true;
                    continue;
                }
                std::pair<uint64_t, uint64_t> span;
                ASSERT_TRUE(t.getSeedSpan(uint64_t(c), span));
                // Ties the table to the independent count: the half-open span must be exactly as
                // long as the number of copies.
                ASSERT_EQ(span.second - span.first, uint64_t(it->second));
                want.push_back({int(q + 1), span.first, span.second});
            }
            std::vector<HitRegion> got;
            EXPECT_EQ(t.newFindHits(stringbuffer(query.c_str()), 0, 0, got, 0, 0, false), wantLimited);
            // Both lists follow the query from left to right, so they are compared element by
            // element without sorting.
            ASSERT_EQ(got.size(), want.size());
            for (size_t k = 0; k < got.size(); k++) {
                EXPECT_EQ(got[k].queryPos, want[k].queryPos);
                EXPECT_EQ(got[k].firstEntry, want[k].firstEntry);
                EXPECT_EQ(got[k].endEntry, want[k].endEntry);
            }
        }
    }
}

/// The radix exchange written plainly: one scan from both ends per range and bit.
void referenceSort(std::vector<uint32_t>& key, std::vector<int>& id, int topBit) {
    // A range is inclusive at both ends and carries the bit to split on. The signed type lets an
    // empty input start with hi = -1, for which neither loop runs and nothing more is pushed.
    std::vector<std::tuple<int64_t, int64_t, int>> stack{{0, int64_t(key.size()) - 1, topBit}};
    while (!stack.empty()) {
        auto [lo, hi, bit] = stack.back();
        stack.pop_back();
        int64_t i = lo, j = hi;
        while (i <= j) {
            while (i <= j && !((key[size_t(i)] >> bit) & 1)) i++;
            while (j >= i && ((key[size_t(j)] >> bit) & 1)) j--;
            // The id travels with its key, so the exchange also decides where equal keys land.
            // Keys 1 0 1 0 with ids 0 to 3 become 0 0 1 1 with ids 3 1 2 0: the order of arrival
            // is lost, but the result is fully determined.
            if (i < j) {
                std::swap(key[size_t(i)], key[size_t(j)]);
                std::swap(id[size_t(i)], id[size_t(j)]);
                i++;
                j--;
            }
        }
        // The scans have crossed, so lo..j has the bit clear and i..hi has it set. Ranges of one
        // entry or none are finished and not pushed.
        if (bit > 0) {
            if (lo < j) stack.emplace_back(lo, j, bit - 1);
            if (i < hi) stack.emplace_back(i, hi, bit - 1);
        }
    }
}

TEST(SeedTable, SortLeavesTheOrderOfThePlainExchangeScan) {
    std::mt19937 rng(12);
    // The sizes straddle 128 and 65536, one below or at and one above, where a different way of
    // sorting would show up as a changed order.
    for (size_t n : {2u, 3u, 64u, 127u, 128u, 129u, 1000u, 65536u, 65537u, 300000u}) {
        for (uint32_t distinct : {3u, 1000u, 1u << 24}) {
            // Past 65,536 entries the threaded path sorts the ranges split off side by side.
            for (int threads : {1, 4}) {
                std::vector<uint32_t> key(n), refKey;
                std::vector<int> id(n), refId;
                std::vector<uint16_t> pos(n, 0);
                for (size_t k = 0; k < n; k++) {
                    // Multiplying by the odd number 4099 modulo 2^24 maps distinct values to
                    // distinct keys and spreads even a few small ones over high and low bits. The
                    // 32-bit product may wrap, which is harmless because 2^24 divides 2^32. Keys
                    // have 24 bits, hence top bit 23.
                    key[k] = uint32_t(rng() % distinct) * 4099u % (1u << 24);
                    // The id is the original index, so equal id columns mean the same permutation,
                    // including within runs of equal keys.
                    id[k] = int(k);
                }
                refKey = key;
                refId = id;
                referenceSort(refKey, refId, 23);
                seedindex::radixSort(seedindex::Columns<uint32_t, int, uint16_t>{key.data(), id.data(), pos.data()},
                                     n, 23, threads);
                ASSERT_EQ(key, refKey) << n << " " << distinct << " " << threads;
                ASSERT_EQ(id, refId) << n << " " << distinct << " " << threads;
            }
        }
    }
}

TEST(SeedTable, ThreadedSortGivesTheSameOrder) {
    // Enough entries for the threaded path; few distinct seeds, so that equal runs are long.
    std::mt19937 rng(6);
    std::vector<std::string> seqs;
    // Even-numbered sequences draw A twice as often as the other letters, which makes A-rich seeds
    // more frequent.
    for (int k = 0; k < 40; k++) seqs.push_back(randomBases(rng, 40000, k % 2 ? "ACGT" : "AACGT"));
    std::vector<std::pair<int, int>> order[2];
    for (int threads : {1, 4}) {
        SeedTable t(40, 40000, 9, 1);
        // Read when buildTree sorts, so it has to be set before that call.
        t.sortThreads = threads;
        for (size_t id = 0; id < seqs.size(); id++) t.addSeeds(int(id), seqs[id], 1, 0, false, nullptr);
        // 40 sequences with 39992 windows each give 1599680 entries, above the 1048576 required
        // here; with 9 bases they share only 262144 possible seeds.
        ASSERT_GT(t.numSeeds, uint64_t(1) << 20);
        t.buildTree();
        order[threads == 1 ? 0 : 1] = entries(t);
    }
    EXPECT_TRUE(order[0] == order[1]);
}

// --- lookups ---

TEST(SeedTable, HitLimitBoundaryInReferenceMode) {
    ProjectFixture proj(ProjectFixture::MAPPING);
    std::unique_ptr<Context> ctx(proj.open());
    SeedTable t(1000, 16, ctx.get(), 0, false, 0);
    // The three seeds differ only in the last base, so their runs lie close together in the sorted
    // table and a span that is off by one entry would show in the count.
    const std::string s69 = "AAAACCCCGGGGTTTA", s70 = "AAAACCCCGGGGTTTC", s700 = "AAAACCCCGGGGTTTG";
    int id = 0;
    addCopies(t, id, s69, 69);
    addCopies(t, id, s70, 70);
    addCopies(t, id, s700, 700);
    t.buildTree();
    std::vector<HitRegion> regions;
    // The project's limit is 70 and is exclusive: 69 copies still give a region, while 70 and 700
    // do not.
    EXPECT_FALSE(t.newFindHits(stringbuffer(s69.c_str()), 0, 0, regions, 0, 0, false));
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].endEntry - regions[0].firstEntry, 69u);
    EXPECT_EQ(regions[0].queryPos, 1);
    for (const std::string& s : {s70, s700}) {
        EXPECT_TRUE(t.newFindHits(stringbuffer(s.c_str()), 0, 0, regions, 0, 0, false));
        // The list held one region from the earlier lookup, so being empty also shows that it was
        // cleared.
        EXPECT_TRUE(regions.empty());
    }
}

TEST(SeedTable, LargeModeCapsAtNineHundredNinetyNine) {
    ProjectFixture proj(ProjectFixture::ASSEMBLY);
    std::unique_ptr<Context> ctx(proj.open());
    // The table takes over the mode in its constructor, so the flag has to be set first.
    ctx->largeGenome = true;
    SeedTable t(3000, 16, ctx.get(), 0, false, 0);
    ASSERT_TRUE(t.largeMode);
    ASSERT_FALSE(t.refMode);
    const std::string s999 = "AAAACCCCGGGGTTTA", s1000 = "AAAACCCCGGGGTTTC";
    int id = 0;
    addCopies(t, id, s999, 999);
    addCopies(t, id, s1000, 1000);
    t.buildTree();
    std::vector<HitRegion> regions;
    EXPECT_FALSE(t.newFindHits(stringbuffer(s999.c_str()), 0, 0, regions, 0, 0, false));
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].endEntry - regions[0].firstEntry, 999u);
    // 1000 copies are dropped without being reported: the return value stays false here, whereas
    // reference mode returns true for a dropped seed.
    EXPECT_FALSE(t.newFindHits(stringbuffer(s1000.c_str()), 0, 0, regions, 0, 0, false));
    EXPECT_TRUE(regions.empty());
}

TEST(SeedTable, NoCopyLimitOtherwise) {
    SeedTable t(5000, 16, 16, 12);
    const std::string s = "ACGTTGCAACGTTGCA";
    int id = 0;
    addCopies(t, id, s, 5000);
    t.buildTree();
    std::vector<HitRegion> regions;
    EXPECT_FALSE(t.newFindHits(stringbuffer(s.c_str()), 0, 0, regions, 0, 0, false));
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].endEntry - regions[0].firstEntry, 5000u);
    EXPECT_FALSE(t.newFindHits(stringbuffer("ACGTTGCAACGTTGC"), 0, 0, regions, 0, 0, false));  // too short
    EXPECT_TRUE(regions.empty());
}

TEST(SeedTable, RangeLimitsTheLookedUpWindows) {
    std::mt19937 rng(7);
    const std::string s = randomBases(rng, 60);
    SeedTable t(1, 60, 16, 1);
    t.addSeeds(0, s, 1, 0, false, nullptr);
    t.buildTree();
    std::vector<HitRegion> regions;
    // The range is 1-based and inclusive, and a window must lie wholly inside it. The last start
    // is 25, since 25 + 16 - 1 = 40.
    t.newFindHits(stringbuffer(s.c_str()), 0, 0, regions, 10, 40, false);
    std::vector<int> starts;
    for (const HitRegion& r : regions) starts.push_back(r.queryPos);
    std::vector<int> want;
    for (int q = 10; q <= 25; q++) want.push_back(q);
    EXPECT_EQ(starts, want);
    t.newFindHits(stringbuffer(s.c_str()), 0, 0, regions, 0, 0, false);
    // Zero for both ends means the whole query: 60 - 16 + 1 = 45 windows, all of them stored
    // because the subject was added at step 1.
    EXPECT_EQ(regions.size(), 45u);
}

TEST(SeedTable, DiagonalKeysWithAndWithoutOffsets) {
    const std::string seed = "ACGTTGCAACGTTGCA";
    {
        SeedTable t(1, 100, 16, 1);
        t.addSeeds(0, std::string(4, 'C') + seed, 1, 0, false, nullptr);  // seed at subject position 5
        t.buildTree();
        // Builds a region by hand with query position 30, so newAddHits is tested apart from
        // newFindHits. The lower bound of a stored seed is its first entry, and the end is
        // exclusive.
        std::vector<HitRegion> regions{{30, t.searchSeedTable(uint64_t(codeOf(seed))), 0}};
        regions[0].endEntry = regions[0].firstEntry + 1;
        std::vector<Hit*> hits;
        Hit* pool = nullptr;
        int poolSize = 0;
        t.newAddHits(0, regions, hits, pool, poolSize);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0]->subjPos, 5);
        // The key is 2000 + subject position - query position, here 2000 + 5 - 30. The constant
        // keeps it positive when the query position is the larger one.
        EXPECT_EQ(hits[0]->diagKey, 1975u);
        EXPECT_EQ(poolSize, 5001);
        // newAddHits allocates the array through the reference, and the caller releases it. The
        // Hit pointers in the vector point into this array, so they are not freed one by one.
        delete[] pool;
    }
    ProjectFixture proj(ProjectFixture::MAPPING);
    std::unique_ptr<Context> ctx(proj.open());
    // Set before the table is built. On the project's grid of 12 the starts are 1, 13, 25, 37, 49,
    // so the seed at position 50 would not be stored.
    ctx->overlapSeedStep = 1;
    SeedTable t(2, 600, ctx.get(), 0, false, 0);
    std::mt19937 rng(8);
    // With only C and G this subject cannot match a query window, since each of those contains an
    // A. It is there to push the second subject's offset to 700.
    t.addSeeds(0, randomBases(rng, 500, "CG"), 1, 0, false, nullptr);
    t.addSeeds(1, std::string(49, 'T') + seed + std::string(300 - 65, 'T'), 1, 0, false, nullptr);
    t.buildTree();
    ASSERT_EQ(t.seqOffsets, (std::vector<uint64_t>{100, 700}));
    std::vector<HitRegion> regions;
    t.newFindHits(stringbuffer((std::string(19, 'A') + seed).c_str()), 0, 0, regions, 0, 0, false);
    std::vector<Hit*> hits;
    Hit* pool = nullptr;
    int poolSize = 0;
    t.newAddHits(0, regions, hits, pool, poolSize);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0]->subjId, 1);
    EXPECT_EQ(hits[0]->queryPos, 20);
    EXPECT_EQ(hits[0]->subjPos, 50);
    // The subject offset now enters the key: 2000 + 700 + 50 - 20 = 2730. Hits on different
    // subjects thus fall on separate diagonals of one axis.
    EXPECT_EQ(hits[0]->diagKey, 2730u);
    delete[] pool;
}

TEST(SeedTable, HitPoolIsReusedAcrossCalls) {
    std::mt19937 rng(9);
    const std::string s = randomBases(rng, 200);
    SeedTable t(1, 200, 12, 1);
    t.addSeeds(0, s, 1, 0, false, nullptr);
    t.buildTree();
    std::vector<HitRegion> regions;
    t.newFindHits(stringbuffer(s.c_str()), 0, 0, regions, 0, 0, false);
    std::vector<Hit*> hits;
    Hit* pool = nullptr;
    int poolSize = 0;
    t.newAddHits(0, regions, hits, pool, poolSize);
    ASSERT_EQ(hits.size(), 189u);
    // The address and the vector's capacity are remembered so that the repeat calls can be shown
    // to allocate neither again.
    Hit* const first = pool;
    const size_t capacity = hits.capacity();
    for (int call = 0; call < 2; call++) {
        hits.clear();
        t.newAddHits(0, regions, hits, pool, poolSize);
        EXPECT_EQ(pool, first);
        EXPECT_EQ(hits.capacity(), capacity);
        // The hits are written from the start of the pool once more, so a further call overwrites
        // the objects that earlier Hit pointers refer to.
        EXPECT_EQ(hits.front(), first);
        EXPECT_EQ(hits[5]->subjPos - hits[5]->queryPos, 0);
    }
    delete[] pool;
}

TEST(SeedTable, SeedBeyondTheLargestAndSmallSeeds) {
    SeedTable t(3, 20, 16, 1);
    t.addSeeds(0, std::string("AAAAAAAAAAAAAAAA"), 1, 0, false, nullptr);
    t.addSeeds(1, std::string("CCCCCCCCCCCCCCCC"), 1, 0, false, nullptr);
    t.buildTree();
    EXPECT_EQ(t.listIndex[SeedTable::LISTSIZE], 1u);
    // All G is larger than both stored seeds, so the lower bound is 2, one past the last entry,
    // although the last slot of the prefix index holds 1.
    EXPECT_EQ(t.searchSeedTable(uint64_t(codeOf("GGGGGGGGGGGGGGGG"))), 2u);
    EXPECT_EQ(t.searchSeedTable(uint64_t(codeOf("CCCCCCCCCCCCCCCC"))), 1u);
    // Seven bases: no prefix index, the whole table is searched.
    SeedTable s(3, 20, 7, 1);
    s.addSeeds(0, std::string("GATTACA"), 1, 0, false, nullptr);
    s.addSeeds(1, std::string("AAAAAAA"), 1, 0, false, nullptr);
    s.buildTree();
    EXPECT_FALSE(s.useIndex);
    std::pair<uint64_t, uint64_t> span;
    ASSERT_TRUE(s.getSeedSpan(uint64_t(codeOf("GATTACA")), span));
    // AAAAAAA has code 0 and sorts first, so GATTACA is entry 1 and its half-open span is 1 to 2.
    EXPECT_EQ(span, (std::pair<uint64_t, uint64_t>{1, 2}));
}

// --- tandem-repeat compression ---

TEST(SeedTable, CompressionKeepsAFewCopiesWithTheirPositions) {
    struct Case {
        const char* what;
        std::string in, out;
        // The element at q gives the 0-based original index of the compressed base at 1-based
        // position q. Element 0 is only a placeholder, so the map is one longer than the output.
        std::vector<int> map;  ///< empty: identity
    };
    std::string acRepeat = "ACGT";
    for (int k = 0; k < 10; k++) acRepeat += "AC";
    acRepeat += "TTG";
    const Case cases[] = {
        {"no repeat", "ACGTAC", "ACGTAC", {0, 0, 1, 2, 3, 4, 5}},
        {"seven A stay", "CAAAAAAAG", "CAAAAAAAG", {}},
        {"twenty A", "C" + std::string(20, 'A') + "G", "CAAAAAAAG", {0, 0, 1, 2, 3, 4, 5, 6, 7, 21}},
        {"thirty A", std::string(30, 'A'), std::string(9, 'A'), {0, 0, 1, 2, 3, 4, 5, 6, 7, 29}},
        {"AC repeat", acRepeat, "ACGTACACACACTTG", {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 24, 25, 26}},
        {"short", "AAAAA", "AAAAA", {}},
    };
    stringbuffer out;
    std::vector<int> map;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // out and map are reused from case to case, so the call must replace what the previous
        // case left in them.
        SeedTable::compressSeq(c.in.c_str(), int(c.in.size()), out, map);
        EXPECT_EQ(std::string(out.c_str()), c.out);
        ASSERT_EQ(map.size(), c.out.size() + 1);
        if (!c.map.empty()) {
            EXPECT_EQ(map, c.map);
        }
        for (size_t q = 1; q < map.size(); q++) EXPECT_EQ(c.in[size_t(map[q])], c.out[q - 1]);
        if (c.in == c.out) {
            for (size_t q = 1; q < map.size(); q++) EXPECT_EQ(map[q], int(q - 1));
        }
    }
}

/// The compression written plainly, one period after the other at every position.
void referenceCompress(const std::string& in, std::string& out, std::vector<int>& map) {
    // Copies to keep for each repeat period: four for units of 1 to 3 bases, three for units of 4
    // and 5. Index 0 is unused.
    static const int keep[6] = {0, 4, 4, 4, 3, 3};
    out = in;
    map.assign(1, 0);
    for (size_t k = 0; k < in.size(); k++) map.push_back(int(k));
    // The scan starts at index 5, so that the longest period can look back five bases; shorter
    // input is returned unchanged.
    if (out.size() < 6) return;
    int c[6] = {0, 0, 0, 0, 0, 0};
    int i = 5;
    while (i < int(out.size())) {
        bool removed = false;
        for (int j = 1; j <= 5 && !removed; j++) {
            // c[j] counts successive bases that equal the one j places earlier. The last base is
            // not counted even if it matches, which forces a run reaching the end to be closed
            // there; this is why thirty A leave nine, the last one mapped to 29.
            if (j <= i && out[size_t(i)] == out[size_t(i - j)] && i + 1 < int(out.size())) {
                c[j]++;
            } else if ((c[j] + j) / j <= keep[j]) {
                c[j] = 0;
            } else {
                // Matches plus the first unit, divided by j, give the whole copies. With ten AC
                // from index 4 the run ends at i = 24 with c[2] = 18, so (18 + 2) / 2 = 10 copies,
                // six too many, and s = 24 - 6 * 2 = 12.
                const int s = i - ((c[j] + j) / j - keep[j]) * j;
                out.erase(size_t(s), size_t(i - s));
                // The map has its placeholder in front, so its elements s + 1 to i belong to the
                // bases s to i - 1 just erased.
                map.erase(map.begin() + s + 1, map.begin() + i + 1);
                // The counts of the other periods refer to bases that are now gone. The scan
                // restarts at s, where the base that ended the run now stands, and compares it
                // afresh.
                std::fill(c, c + 6, 0);
                i = s;
                removed = true;
            }
        }
        if (!removed) i++;
    }
}

TEST(SeedTable, CompressionMatchesThePlainScanOnRepeatRichSequences) {
    std::mt19937 rng(13);
    stringbuffer out;
    std::vector<int> map;
    for (int k = 0; k < 20000; k++) {
        std::string s;
        // Lengths from 0 also produce empty input and input shorter than the six bases at which
        // compression begins.
        const size_t len = rng() % 400;
        while (s.size() < len) {
            if (rng() % 3 == 0) {
                // Units reach six bases, one more than the longest period compressed, and may
                // contain N, which the compression compares like another letter.
                const std::string unit = randomBases(rng, 1 + rng() % 6, "ACGTN");
                for (int copies = 1 + int(rng() % 12); copies > 0; copies--) s += unit;
            } else {
                // Odd rounds use short filler so that repeats crowd together and interact; even
                // rounds separate them with longer random stretches.
                s += randomBases(rng, 1 + rng() % (k % 2 ? 20 : 120), "ACGT");
            }
        }
        std::string want;
        std::vector<int> wantMap;
        referenceCompress(s, want, wantMap);
        SeedTable::compressSeq(s.c_str(), int(s.size()), out, map);
        ASSERT_EQ(std::string(out.c_str()), want) << s;
        ASSERT_EQ(map, wantMap) << s;
    }
}

TEST(SeedTable, CompressedSeedsAndLookupsUseUncompressedOffsets) {
    std::mt19937 rng(10);
    const std::string head = randomBases(rng, 30), tail = randomBases(rng, 30);
    const std::string subject = head + std::string(40, 'A') + tail;
    SeedTable t(1, 200, 12, 1);
    t.addSeeds(0, stringbuffer(subject.c_str()), true);
    // 30 + 9 + 30 compressed bases: 58 windows, unless one ends up holding the repeat twice.
    EXPECT_LE(t.numSeeds, 58u);
    t.buildTree();
    // The extra T and the shorter run put the two flanks on different diagonals: -1 for the head,
    // and 70 - 56 = 14 for the tail. Both runs compress to the same few copies, so uncompressed
    // offsets are needed to tell them apart.
    const std::string query = "T" + head + std::string(25, 'A') + tail;
    std::vector<HitRegion> regions;
    t.newFindHits(stringbuffer(query.c_str()), 0, 0, regions, 0, 0, true);
    std::vector<Hit*> hits;
    Hit* pool = nullptr;
    int poolSize = 0;
    t.newAddHits(0, regions, hits, pool, poolSize);
    int headHits = 0, tailHits = 0;
    for (const Hit* h : hits) {
        if (h->subjPos < 20) {
            EXPECT_EQ(h->subjPos - h->queryPos, -1);  // 0-based offsets on both sides
            headHits++;
        }
        // Hits starting from 20 to 74 are left unchecked, since windows there can reach into the
        // run of A, where several copies match each other.
        if (h->subjPos >= 75) {
            EXPECT_EQ(h->subjPos - h->queryPos, 40 - 25 - 1);
            tailHits++;
        }
    }
    // Without these minimum counts the checks inside the loop would also pass if no hit were
    // found.
    EXPECT_GT(headHits, 10);
    EXPECT_GT(tailHits, 10);
    delete[] pool;
}
