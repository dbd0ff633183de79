/*
 * Checks the quality lookup table in memory and from files. Rule rows become a reader through
 * baseOf and compacted, and tableFile turns the same rows into file text, so loading and building
 * can be compared. A row holds one upper bound per predictor, one more column, then the quality,
 * and a rule matches when no value exceeds its bound. Compact must run before the grid lookup,
 * because construction only indexes the rules. The later tests feed damaged files and wrong vector
 * sizes, which end the process and therefore run as death tests.
 */
#include "PhredTableReader.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Functions.h"
#include "TempDir.h"

namespace {
using Rules = std::vector<std::vector<float>>;

// Puts the rows straight into m_table, so tests of the lookups do not depend on file parsing.
PhredTableBase baseOf(const Rules& rules) {
    PhredTableBase b;
    b.m_table = rules;
    return b;
}

// A reader over rules with its grid filled.
PhredTableReader compacted(const Rules& rules) {
    PhredTableReader t(baseOf(rules));
    t.Compact();
    return t;
}

// The table file of rules: header, rules, compacted grid.
std::string tableFile(const Rules& rules) {
    // Needs at least one rule, since the predictor count is taken from the first row's width less
    // its two trailing columns.
    std::ostringstream out;
    out << rules.size() << " rules " << rules[0].size() - 2 << " predictors and the rest is skipped\n";
    for (const auto& r : rules) {
        for (size_t i = 0; i < r.size(); ++i) out << (i ? " " : "") << r[i];
        out << "\n";
    }
    compacted(rules).WriteCompacted(out);
    return out.str();
}

// Bin values of every cell of a table's grid, first predictor fastest.
std::vector<std::vector<float>> cellValues(const PhredTableReader& t) {
    // Starts from one cell without values; starting from none would leave the product empty. For
    // kGrid the list then grows from 1 to 3, 6 and 24 cells.
    std::vector<std::vector<float>> cells(1);
    for (const auto& m : t.binMaps) {
        std::vector<std::vector<float>> next;
        for (float v : m.values)
            for (const auto& c : cells) {
                next.push_back(c);
                next.back().push_back(v);
            }
        cells.swap(next);
    }
    // The loop above varies the last predictor fastest; reorder to cell-index order.
    std::vector<std::vector<float>> ordered(cells.size());
    // Each value is itself a bound, so ToBins returns exactly the bins the cell was made from, and
    // every slot of ordered is filled once.
    for (const auto& c : cells) {
        std::vector<unsigned> bins(c.size());
        t.ToBins(c, bins);
        ordered[t.FindTuple(bins)] = c;
    }
    return ordered;
}

// Columns with 3, 2 and 4 distinct bounds.
const Rules kGrid = {{1, 10, 0.1f, 0, 5}, {2, 20, 0.2f, 0, 6}, {3, 20, 0.3f, 0, 7}, {3, 20, 0.4f, 0, 8}};
}  // namespace

// With sizes 3, 2 and 4 the index is b0 + 3 * b1 + 6 * b2, so bins {2, 1, 3} give 2 + 3 + 18 = 23,
// the last of 24 cells. The repeated 3 and 20 in the rules add no bins.
TEST(PhredTableReader, GridIsTheProductOfDistinctBoundsFirstPredictorFastest) {
    PhredTableReader t = compacted(kGrid);
    EXPECT_EQ(t.npredictors(), 3);
    EXPECT_TRUE(t.isInited());
    EXPECT_EQ(t.dimensions, (std::vector<uint32_t>{3, 2, 4}));
    EXPECT_EQ(t.compacted.size(), 24u);
    EXPECT_EQ(t.FindTuple({2, 1, 3}), 23u);
    EXPECT_EQ(t.FindTuple({1, 0, 0}), 1u);
    EXPECT_EQ(t.FindTuple({0, 1, 0}), 3u);
    EXPECT_EQ(t.FindTuple({0, 0, 1}), 6u);
    EXPECT_EQ(t.maxValues, (std::vector<float>{3, 20, 0.4f}));
    EXPECT_EQ(t.binMaps[2].maxIndex, 3);
}

// The third column has bounds 0.1, 0.2, 0.3 and 0.4. A value of 0.25 goes up to 0.3, which is bin
// 2, while 0.3 itself stays in that bin because equality counts as a match.
TEST(PhredTableReader, BinsAreTheFirstBoundNotBelowTheValue) {
    PhredTableReader t = compacted(kGrid);
    struct Case {
        const char* what;
        std::vector<float> values;
        std::vector<unsigned> bins;
    };
    const Case cases[] = {
        {"equal to bounds", {2, 10, 0.3f}, {1, 0, 2}},
        {"below the smallest", {-5, 0, 0}, {0, 0, 0}},
        {"between bounds", {1.5f, 11, 0.25f}, {1, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned> bins(3);
        t.ToBins(c.values, bins);
        EXPECT_EQ(bins, c.bins);
    }
}

TEST(PhredTableReader, ValuesAboveTheLargestBoundAreLoweredInTheCallersVector) {
    PhredTableReader t = compacted(kGrid);
    std::vector<float> v{7, 20, 0.9f};
    std::vector<float> top{3, 20, 0.4f};
    // Looked up first to show that values equal to the largest bounds are not counted as lowered.
    const int expect = t.CompactLookup(top);
    EXPECT_EQ(t.clampCount, 0u);
    EXPECT_EQ(t.CompactLookup(v), expect);
    EXPECT_EQ(v, top);
    EXPECT_EQ(t.clampCount, 2u);  // two values lowered
    std::vector<float> w{7, 25, 0.1f};
    // Lowers 7 to 3 and 25 to 20, adding two to the same counter CompactLookup uses; it runs on
    // across calls and is not reset.
    t.FastLookup(w);
    EXPECT_EQ(t.clampCount, 4u);
    EXPECT_EQ(w, (std::vector<float>{3, 20, 0.1f}));
}

// For {7, 1} rule 0 fails on 7 > 5 and rule 1 accepts both values, giving 22. For {7, 3} rule 1
// fails too, on 3 > 1, and the result is 0. No value exceeds its column's maximum of 10 or 5, so
// lowering plays no part.
TEST(PhredTableReader, RulesAreFirstMatch) {
    // Rule 0: both at most 5; rule 1: first at most 10, second at most 1.
    const Rules rules = {{5, 5, 0, 11}, {10, 1, 0, 22}};
    PhredTableReader t = compacted(rules);
    struct Case {
        const char* what;
        std::vector<float> values;
        int quality;
    };
    const Case cases[] = {
        {"both rules match: the earlier wins", {3, 1}, 11},
        {"only the second matches", {7, 1}, 22},
        {"no rule matches", {7, 3}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each lookup gets its own copy because a lookup may lower values in the vector it is
        // given.
        std::vector<float> a = c.values, b = c.values, d = c.values;
        EXPECT_EQ(t.FastLookup(a), c.quality);
        EXPECT_EQ(t.SlowLookup(b), c.quality);
        EXPECT_EQ(t.CompactLookup(d), c.quality);
    }
    std::vector<float> v{7, 3};
    EXPECT_EQ(t.VeryFastLookup(v), 11);  // always the first rule's value
}

// 23.9 is cut to 23, and 23 + 48 = 71 is the character G. One rule with one predictor makes a
// single cell, hence one character and the line feed.
TEST(PhredTableReader, QualityIsTruncatedAndWrittenAsValuePlus48) {
    PhredTableReader t = compacted({{1, 0, 23.9f}});
    std::vector<float> v{0.5f};
    EXPECT_EQ(t.FastLookup(v), 23);
    std::ostringstream out;
    t.WriteCompacted(out);
    EXPECT_EQ(out.str(), "G\n");
}

// A value in the bin of 5 satisfies the bounds 5 and 10 alike, so all three rules are candidates
// there; in the bin of 10 only rule 1 is left. firstLine holds the first rule with exactly that
// bound: rule 0 for 5, rule 1 for 10.
TEST(PhredTableReader, InitIndexesTheRulesOfEveryBin) {
    // Column 0 holds 5, 10, 5: bin of 5 is reached by rules 0..2, bin of 10 by rule 1.
    PhredTableReader t(baseOf({{5, 0, 1}, {10, 0, 2}, {5, 0, 3}}));
    EXPECT_EQ(t.firstLine, (std::vector<std::vector<int>>{{0, 1}}));
    EXPECT_EQ(t.binLines[0], (std::vector<std::vector<int>>{{0, 1, 2}, {1}}));
    EXPECT_TRUE(t.compacted.empty());

    testing::internal::CaptureStdout();
    // The last three printed lines set the bins' rule lists side by side, one column per bin. The
    // shorter list of the second bin leaves its fields blank.
    t.Init(true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0\t1\t\n0\t1\t\n1\t\t\n2\t\t\n");
}

TEST(PhredTableReader, CompactLookupAgreesWithRuleScansOnEveryCell) {
    std::mt19937 rng(5);
    const float col0[] = {1, 2, 4, 8}, col1[] = {-1, 0.5f, 0.75f}, col2[] = {0, 1, 2, 3, 5};
    Rules rules;
    // The fixed seed and the left-to-right evaluation of a braced list give the same rules on
    // every run. The added 0.5 makes each quality depend on truncation.
    for (int r = 0; r < 30; ++r)
        rules.push_back({col0[rng() % 4], col1[rng() % 3], col2[rng() % 5], 0, float(rng() % 60) + 0.5f});
    rules.push_back({8, 0.75f, 5, 0, 1});  // everything matches something
    TempDir dir("phredtable");
    const std::string path = dir.write("t.dat", tableFile(rules));
    PhredTableBase::NullPredictorHandler handler;
    PhredTableReader loaded(path, false, &handler);
    // The size also proves that the drawn rules use every listed bound; a bound that never
    // occurred would shrink the grid.
    ASSERT_EQ(loaded.compacted.size(), 4u * 3 * 5);
    // One value set per cell covers the whole input range, since values between two bounds share
    // the bin of the upper one.
    for (const auto& cell : cellValues(loaded)) {
        std::vector<float> a = cell, b = cell, c = cell;
        const int fast = loaded.FastLookup(a);
        EXPECT_EQ(loaded.SlowLookup(b), fast);
        EXPECT_EQ(loaded.CompactLookup(c), fast);
    }
    // The counter is static and may already hold counts from other readers, so only a value above
    // zero can be expected.
    EXPECT_GT(PhredTableReader::outerFLookupCounter, 0u);
}

TEST(PhredTableReader, MissingFileThrowsMinusOne) {
    TempDir dir("phredtable");
    PhredTableBase::NullPredictorHandler handler;
    try {
        PhredTableReader t(dir.file("absent.dat"), false, &handler);
        // FAIL records the failure and returns from the test; it does not end up in the catch
        // below.
        FAIL() << "no exception";
    } catch (int e) {
        EXPECT_EQ(e, -1);
    }
}

// The plain readers take the most significant byte first. The last one uses base 255 instead of
// 256, so its weights are 255 cubed, 255 squared, 255 and 1. The 0xFF byte shows that a set top
// bit does not turn the value negative.
TEST(PhredTableReader, ByteReaders) {
    const unsigned char b[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xFF};
    EXPECT_EQ(getuint8QV(b), 1u);
    EXPECT_EQ(getuint16QV(b), 0x0102u);
    EXPECT_EQ(getuint32QV(b), 0x01020304u);
    EXPECT_EQ(getuint64QV(b), 0x01020304050607FFull);
    EXPECT_EQ(getuint4_255QV(b), 16581375u + 2 * 65025u + 3 * 255u + 4u);
}

class PhredTableReaderDeathTest : public ::testing::Test {
protected:
    // The threadsafe style runs the test again in a fresh process up to the expected exit, so the
    // fixture and its files are created there as well.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    TempDir dir{"phredtable"};
    PhredTableBase::NullPredictorHandler handler;

    void load(const std::string& bytes) {
        PhredTableReader t(dir.write("t.dat", bytes), false, &handler);
        (void)t;
    }
};

TEST_F(PhredTableReaderDeathTest, BrokenFilesEndWithTheTableError) {
    // Most cases cut or replace parts of this valid text. Dropping two bytes removes the line feed
    // and one cell, leaving 23 of 24; cutting at "3 20 0.4" leaves three of the four promised
    // rules.
    const std::string good = tableFile(kGrid);
    const size_t blockStart = good.size() - 25;  // 24 cells and the line feed
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"block one byte short", good.substr(0, good.size() - 2)},
        {"block missing", good.substr(0, blockStart)},
        {"rules cut", good.substr(0, good.find("3 20 0.4"))},
        {"letters in a rule", "1 rules 1 predictors\n5 x 7\n0\n"},
        {"no header", "rules\n"},
        {"no rules", "0 rules 1 predictors\n\n"},
        {"no predictors", "1 rules 0 predictors\n1 2\n0\n"},
        {"more rules claimed than present", "2000000000 rules 1 predictors\n1 0 5\n5\n"},
        {"predictor count past int", "1 rules 99999999999 predictors\n1 0 5\n5\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(load(c.bytes), ::testing::ExitedWithCode(255), "Error:  could not read compacted table\\.");
    }
}

TEST_F(PhredTableReaderDeathTest, GridSizeIsCheckedInSixtyFourBits) {
    // Three columns of 1626 distinct bounds: 4,298,942,376 cells, which is 3,975,080 modulo 2^32.
    // A block of the 32-bit size must not pass for the grid.
    std::ostringstream text;
    text << "1626 rules 3 predictors\n";
    for (int r = 0; r < 1626; ++r) text << r << ' ' << r << ' ' << r << " 0 30\n";
    const std::string bytes = text.str() + std::string(3975080, '0') + "\n";
    EXPECT_EXIT(load(bytes), ::testing::ExitedWithCode(255), "could not read compacted table");
}

// These checks need a build with assertions enabled. Each statement runs in a child process, so t
// is unchanged for the next one. The rule scans compare against the first row's width less two,
// whereas ToBins and CompactLookup use npredictors().
TEST_F(PhredTableReaderDeathTest, WrongPredictorCountsFailTheirAssertions) {
    PhredTableReader t = compacted(kGrid);
    std::vector<float> two{1, 2};
    std::vector<unsigned> bins(3);
    EXPECT_DEATH(t.ToBins(two, bins), "Assertion `\\(int\\)values.size\\(\\) == npredictors\\(\\)' failed");
    EXPECT_DEATH(t.CompactLookup(two), "Assertion `\\(int\\)values.size\\(\\) == npredictors\\(\\)' failed");
    EXPECT_DEATH(t.SlowLookup(two), "values.size\\(\\) == \\(m_table\\[0\\].size\\(\\) - 2\\)");
    EXPECT_DEATH(t.FastLookup(two), "values.size\\(\\) == \\(m_table\\[0\\].size\\(\\) - 2\\)");
    EXPECT_DEATH(t.VeryFastLookup(two), "\\(int\\)values.size\\(\\) == NPREDICTORS");
    EXPECT_DEATH(t.FindTuple({1, 1}), "indices.size\\(\\) == dimensions.size\\(\\)");
    PhredTableReader empty(compacted(kGrid));
    empty.m_table.clear();
    EXPECT_DEATH(empty.InitBinMapper(), "!m_table.empty\\(\\)");
}
