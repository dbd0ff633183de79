/*
 * Drives an `ExtTargetRegionMgr` one reference position at a time with a contig flag and a target
 * flag, then checks the regions and contigs it recorded. A region covers the joined stretch of
 * overlapping contig and target, while a contig that meets no target leaves nothing behind. The
 * table cases go through `run`, and the last two tests call the manager directly for the idle
 * state and the printed trace.
 */
#include "scaffold/ExtTargetRegionMgr.h"

#include <gtest/gtest.h>

namespace {

// Flag changes at positions; the stream runs every position from 0 to `end` (exclusive),
// region index = position.
struct Change {
    int pos;
    int contig;  // -1 leaves unchanged
    int target;
};

// Both flags keep their value between changes, so a case lists only the transitions. Changes must
// be sorted by `pos`: `k` only moves forward, and an entry behind `p` would block those after it.
void run(ExtTargetRegionMgr& m, const std::vector<Change>& changes, int end, bool close) {
    bool c = false, t = false;
    size_t k = 0;
    for (int p = 0; p < end; p++) {
        while (k < changes.size() && changes[k].pos == p) {
            if (changes[k].contig >= 0) c = changes[k].contig != 0;
            if (changes[k].target >= 0) t = changes[k].target != 0;
            k++;
        }
        m.updatePosProperties(0, p, p, c, t);
    }
    if (close) m.endProcessing();
}

struct TrackCase {
    const char* what;
    std::vector<Change> changes;
    int end;
    bool close;
    // A contig must be longer than this to be kept: 100..399 covers 300 positions, so it is
    // recorded at 299 and dropped at 300, while its region stays either way.
    int minLen;
    // INTNULL as refEnd marks a region still open when the stream stops without `endProcessing`.
    std::vector<std::pair<int, int>> regions;  // refStart, refEnd
    std::vector<std::pair<int, int>> contigs;
    int state;
};

}  // namespace

TEST(ExtTargetRegionMgrTest, Cases) {
    const TrackCase cases[] = {
        {"contig spans the target", {{100, 1, -1}, {150, -1, 1}, {300, -1, 0}, {400, 0, -1}}, 500, false, 299,
         {{100, 399}}, {{100, 399}}, 0},
        {"contig too short", {{100, 1, -1}, {150, -1, 1}, {300, -1, 0}, {400, 0, -1}}, 500, false, 300,
         {{100, 399}}, {}, 0},
        {"target alone", {{50, -1, 1}, {80, -1, 0}}, 100, false, 0, {{50, 79}}, {}, 0},
        {"contig never meets a target", {{10, 1, -1}, {40, 0, -1}}, 100, false, 0, {}, {}, 0},
        {"short contig dropped, region stays open", {{0, 1, 1}, {50, 0, -1}}, 80, false, 100, {{0, INTNULL}}, {}, 4},
        {"closed at the end", {{10, 1, -1}, {20, -1, 1}}, 60, true, 0, {{10, 59}}, {{10, 59}}, 0},
        {"contig starts inside a target", {{5, -1, 1}, {8, 1, -1}, {20, 0, -1}, {30, -1, 0}}, 40, false, 0,
         {{5, 29}}, {{8, 19}}, 0},
    };
    for (const TrackCase& tc : cases) {
        SCOPED_TRACE(tc.what);
        ExtTargetRegionMgr m(tc.minLen, false);
        run(m, tc.changes, tc.end, tc.close);
        ASSERT_EQ(m.extTgtRegions.size(), tc.regions.size());
        for (size_t i = 0; i < tc.regions.size(); i++) {
            EXPECT_EQ(m.extTgtRegions[i].refStart, tc.regions[i].first);
            EXPECT_EQ(m.extTgtRegions[i].refEnd, tc.regions[i].second);
            EXPECT_EQ(m.extTgtRegions[i].chordRegStart, tc.regions[i].first);
            // For a closed region `chordRegEnd` is inclusive and equals `refEnd`, because `run`
            // passes the position as the region index.
            if (tc.regions[i].second != INTNULL) {
                EXPECT_EQ(m.extTgtRegions[i].chordRegEnd, tc.regions[i].second);
            }
        }
        ASSERT_EQ(m.extTgtContigs.size(), tc.contigs.size());
        for (size_t i = 0; i < tc.contigs.size(); i++) {
            EXPECT_EQ(m.extTgtContigs[i].refStart, tc.contigs[i].first);
            EXPECT_EQ(m.extTgtContigs[i].refEnd, tc.contigs[i].second);
            EXPECT_EQ(m.extTgtContigs[i].chordRegEnd, tc.contigs[i].second + 1);  // one past
        }
        ASSERT_NE(m.currentState, nullptr);
        EXPECT_EQ(m.currentState->getTestValue(), tc.state);
    }
}

TEST(ExtTargetRegionMgrTest, NoUpdatesNoState) {
    ExtTargetRegionMgr m(0, false);
    // Closing before the first update must be harmless, as the state object does not exist yet.
    m.endProcessing();
    EXPECT_EQ(m.currentState, nullptr);
    EXPECT_TRUE(m.extTgtRegions.empty());
}

TEST(ExtTargetRegionMgrTest, DebugTrace) {
    ExtTargetRegionMgr m(0, true);
    testing::internal::CaptureStdout();
    m.updatePosProperties(3, 10, 1, false, true);
    // The cleared flag at position 20, index 2, closes the region at the position and index before
    // it: 19 and 1.
    m.updatePosProperties(3, 20, 2, false, false);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "STARTED Ext REGION [0]: \tscaf=3\tbegin=10\tcrIndx=1\n"
              "\nEXT TGT REGION DONE: GEN_REG: scaffId= 3   refPos=    10..    19 (len: 9)   chordRegIndex=   1..   1\n");
}
