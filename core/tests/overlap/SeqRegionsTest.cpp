/*
 * Takes a set of subject windows through its life: windows are added, filled with bases, sorted
 * and joined by MergeSubSeqs, looked up by range, and cleared for reuse. The helpers give a window
 * bases that depend on subject and position, so a joined window can be compared with what a single
 * fill of its range would hold. Filling may come before or after merging, but adding must come
 * first, since merging two or more windows locks the set until clear.
 */
#include "overlap/SeqRegions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

/// The bases of subject s at positions l..u: one letter per position, cycling "ACGT".
std::string subjectBases(int s, int l, int u) {
    std::string out;
    // Position 100 of subject 5 gives (100 + 5) % 4 = 1, a C, and the next positions G, T, A. A
    // base lost or doubled at a seam therefore shifts the rest of the string.
    for (int p = l; p <= u; p++) out += "ACGT"[(p + s) % 4];
    return out;
}

/// Fills every unfilled window the way the read store and the chord graph do.
void fillAll(SeqRegions& r) {
    for (SeqChunk& c : r.chunks) {
        if (c.filled) continue;
        r.fillBuffer(c)->append(subjectBases(c.subjId, c.lBound, c.uBound).c_str());
        c.filled = true;
    }
}

struct Window {
    int subjId, lBound, uBound;
};

std::vector<Window> windows(const SeqRegions& r) {
    std::vector<Window> out;
    for (const SeqChunk& c : r.chunks) out.push_back({c.subjId, c.lBound, c.uBound});
    return out;
}

bool operator==(const Window& a, const Window& b) {
    return a.subjId == b.subjId && a.lBound == b.lBound && a.uBound == b.uBound;
}

// gtest finds this by argument-dependent lookup and prints the bounds of a mismatched window
// instead of its raw bytes.
void PrintTo(const Window& w, std::ostream* os) {
    *os << "(" << w.subjId << ", " << w.lBound << ", " << w.uBound << ")";
}

class SeqRegionsDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

TEST(SeqRegions, FilledNeighboursJoinTheirBases) {
    SeqRegions r;
    // The windows are added in descending order and touch at 200 and 201. The join needs one
    // buffer for the 201 bases and parks the other.
    r.addWindow(5, 201, 300);
    r.addWindow(5, 100, 200);
    fillAll(r);
    r.MergeSubSeqs();
    ASSERT_EQ(windows(r), (std::vector<Window>{{5, 100, 300}}));
    EXPECT_TRUE(r.chunks[0].filled);
    EXPECT_EQ(std::string(r.chunks[0].bases->c_str()), subjectBases(5, 100, 300));
    EXPECT_EQ(r.freeBuffers.size(), 1u);
    EXPECT_TRUE(r.locked);
}

TEST(SeqRegions, MergeCases) {
    // parked counts the buffers given back by absorbed windows. Sorted, the chain is 1..10,
    // 11..31, 30..60, 50..90: three windows go into the first, so three buffers are parked.
    // Unfilled windows took no buffer, so joining them parks none.
    struct Case {
        const char* what;
        std::vector<Window> in;
        bool fill;
        std::vector<Window> out;
        size_t parked;
    };
    const Case cases[] = {
        {"one-base gap stays apart", {{5, 100, 200}, {5, 202, 300}}, true,
         {{5, 100, 200}, {5, 202, 300}}, 0},
        {"window inside another is dropped", {{5, 100, 300}, {5, 150, 250}}, true,
         {{5, 100, 300}}, 1},
        {"unfilled windows merge by subject", {{3, 10, 20}, {7, 10, 20}, {3, 15, 40}}, false,
         {{3, 10, 40}, {7, 10, 20}}, 0},
        {"a chain of overlaps collapses", {{2, 30, 60}, {2, 1, 10}, {2, 50, 90}, {2, 11, 31}},
         true, {{2, 1, 90}}, 3},
        {"equal windows keep one", {{4, 5, 9}, {4, 5, 9}}, true, {{4, 5, 9}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SeqRegions r;
        for (const Window& w : c.in) r.addWindow(w.subjId, w.lBound, w.uBound);
        if (c.fill) fillAll(r);
        r.MergeSubSeqs();
        EXPECT_EQ(windows(r), c.out);
        EXPECT_EQ(r.freeBuffers.size(), c.parked);
        if (c.fill) {
            for (const SeqChunk& k : r.chunks) {
                EXPECT_EQ(std::string(k.bases->c_str()),
                          subjectBases(k.subjId, k.lBound, k.uBound));
            }
        }
    }
}

TEST(SeqRegions, SingleWindowIsNeitherSortedNorLocked) {
    SeqRegions r;
    // One window needs no sorting, so the merge leaves the set open and a later window is simply
    // appended, even with a lower subject.
    r.addWindow(9, 50, 60);
    r.MergeSubSeqs();
    EXPECT_FALSE(r.locked);
    r.addWindow(1, 1, 2);  // still open
    EXPECT_EQ(windows(r), (std::vector<Window>{{9, 50, 60}, {1, 1, 2}}));
}

TEST(SeqRegions, ServesTheWindowThatMeetsTheRange) {
    SeqRegions r;
    for (int s = 1; s <= 20; s++) {  // enough windows for the binary search to narrow
        r.addWindow(s, 100, 200);
        r.addWindow(s, 150, 300);
        r.addWindow(s, 500, 600);
    }
    fillAll(r);
    r.MergeSubSeqs();
    SeqBounds b{0, 0, 0};
    // The result is the whole joined window 100..300, not the part asked for, so a caller needs
    // b.lBound to find its place: position 150 is at index 150 - 100 = 50.
    stringbuffer* got = r.getSeq(5, 150, 160, b);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(b.subjId, 5);
    EXPECT_EQ(b.lBound, 100);
    EXPECT_EQ(b.uBound, 300);
    EXPECT_EQ(std::string(got->c_str()), subjectBases(5, 100, 300));
    EXPECT_EQ(r.chunks[(size_t)r.cursor].bases, got);

    for (int s : {1, 13, 20}) {
        SCOPED_TRACE(s);
        got = r.getSeq(s, 590, 700, b);  // overlapping the end is enough
        EXPECT_EQ(b.subjId, s);
        EXPECT_EQ(b.lBound, 500);
        EXPECT_EQ(b.uBound, 600);
    }
    EXPECT_EQ(r.findSeq(5, 301, 499, b), nullptr);  // between the windows
    EXPECT_EQ(r.findSeq(21, 1, 1000, b), nullptr);

    // The old entry 99 must go, and a subject with two windows is listed once, so 40 windows give
    // 20 ids.
    std::vector<int> ids{99};
    r.getIds(ids);
    EXPECT_EQ(ids.size(), 20u);
    EXPECT_EQ(ids.front(), 1);
    EXPECT_EQ(ids.back(), 20);
}

TEST(SeqRegions, ClearParksBuffersForTheNextQuery) {
    SeqRegions r;
    r.addWindow(1, 1, 50);
    r.addWindow(2, 1, 50);
    r.addWindow(3, 1, 50);
    fillAll(r);
    r.MergeSubSeqs();
    std::vector<stringbuffer*> used;
    for (const SeqChunk& c : r.chunks) used.push_back(c.bases);

    r.clear();
    EXPECT_TRUE(r.chunks.empty());
    EXPECT_FALSE(r.locked);
    EXPECT_EQ(r.cursor, -1);
    ASSERT_EQ(r.freeBuffers.size(), 3u);

    r.addWindow(7, 10, 20);  // open again
    r.addWindow(8, 10, 20);
    r.addWindow(9, 10, 20);
    r.addWindow(9, 40, 50);
    // Merging before filling sorts the windows first, so buffers are handed out in the order of
    // r.chunks and the index checks below hold.
    r.MergeSubSeqs();
    fillAll(r);
    // The three parked buffers serve first, the last parked one first; only the fourth is new.
    EXPECT_EQ(r.chunks[0].bases, used[2]);
    EXPECT_EQ(r.chunks[1].bases, used[1]);
    EXPECT_EQ(r.chunks[2].bases, used[0]);
    EXPECT_TRUE(r.freeBuffers.empty());
    EXPECT_EQ(std::string(r.chunks[0].bases->c_str()), subjectBases(7, 10, 20));  // emptied first
    SeqBounds b;
    EXPECT_EQ(std::string(r.getSeq(9, 45, 45, b)->c_str()), subjectBases(9, 40, 50));
}

TEST_F(SeqRegionsDeathTest, MissingAndUnfilledWindowsAreFatal) {
    SeqRegions r;
    r.addWindow(3, 10, 20);
    r.addWindow(7, 10, 20);
    r.MergeSubSeqs();
    SeqBounds b;
    // EXPECT_EXIT runs its statement in a child process, so r survives here for the next check.
    // Subject 4 has no window, 21..30 starts one past the end of 10..20, and 5..10 meets its
    // window at position 10 but finds it unfilled.
    EXPECT_EXIT(r.getSeq(4, 12, 18, b), ::testing::ExitedWithCode(255),
                "A sequence region was requested but never provided.\n"
                "Requested: subjId=4, lBound=12, uBound=18\n");
    EXPECT_EXIT(r.getSeq(7, 21, 30, b), ::testing::ExitedWithCode(255),
                "requested but never provided.\nRequested: subjId=7, lBound=21, uBound=30\n");
    EXPECT_EXIT(r.getSeq(3, 5, 10, b), ::testing::ExitedWithCode(255),
                "A requested sequence region was provided but never filled.\n"
                "Requested: subjId=3, lBound=5, uBound=10\n");
    EXPECT_EQ(r.findSeq(3, 5, 10, b), nullptr);  // the quiet lookup does not end the run
}

TEST_F(SeqRegionsDeathTest, AddingToALockedSetIsAnInternalError) {
    SeqRegions r;
    r.addWindow(1, 1, 10);
    r.addWindow(1, 5, 20);
    r.MergeSubSeqs();
    EXPECT_EXIT(r.addWindow(2, 1, 10), ::testing::ExitedWithCode(255), "!locked");
}
