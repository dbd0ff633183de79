/*
 * Lays contigs and the read pairs between them by hand, runs ContigPhase::chain over them and
 * checks which contigs end up in one scaffold, in what order and in which slot. Contigs and links
 * come first, then build, then asmBuildPairs, then any depth or use count set by hand, and chain
 * last. The outcome is read back as contig indices from the scaffold list, or as text from the
 * scaffolding log.
 */
#include "contigs/ContigPhase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

#include "PairedContigs.h"
#include "project/Context.h"
#include "util/Logger.h"

namespace {

// n pairs from contig i's 3' end to contig j's 5' end, each with its own distance total.
void links(PairedContigs& f, int i, int j, int n) {
    // The far position stays at 10 while the near one moves 20 columns per pair, so no two totals
    // are equal; in a 600-column contig three pairs sit at 400, 420 and 440.
    const int len = f.chords[size_t(i)]->getLength();
    for (int t = 0; t < n; t++) f.link(i, len - 200 + 20 * t, j, 10);
}

// Each region gets 100 columns and 100 * depth bases, so the average is exactly depth whatever the
// contig's length; statsDirty has the stored figures worked out again.
void setDepth(Scaffold* s, int depth) {
    for (ChordRegion& r : s->regions) {
        r.depthBases = 100;
        r.depthSum = 100 * depth;
    }
    s->statsDirty = true;
}

// The chords of the scaffolds left in the list, slot by slot.
std::string scaffoldingLog(PairedContigs& f) {
    // The log is read through a second stream, so text still buffered in the writer must reach the
    // file first.
    fflush(f.p->scafLog->getFP());
    std::ifstream in(f.h.g.ctx->typeDir + "/scaffolding.log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Chord ids are turned back into indices of f.chords; gap regions carry INTNULL and are left out,
// as are emptied slots.
std::vector<std::vector<int>> layout(PairedContigs& f) {
    std::vector<std::vector<int>> v;
    for (Scaffold* s : f.p->scaffoldList->scaffolds) {
        if (s == nullptr) continue;
        v.emplace_back();
        for (const ChordRegion& r : s->regions)
            if (r.chordId != INTNULL)
                for (size_t k = 0; k < f.chords.size(); k++)
                    if (f.chords[k]->getId() == r.chordId) v.back().push_back(int(k));
    }
    return v;
}

}  // namespace

TEST(ContigPhaseChainRoundsTest, TwoContigsJoinOrNot) {
    struct Case {
        const char* what;
        int lenA, maxDist;
        int depthA, depthB;  // 0: as built
        int useCountA;
        bool largeGenome;
        std::vector<std::vector<int>> want;
    };
    const std::vector<std::vector<int>> apart = {{0}, {1}};
    // Limits are approached from both sides: 500 columns pass and 499 do not, depth 31 still goes
    // with 10 but 33 does not.
    const Case cases[] = {
        {"largest threshold 500: no round", 600, 500, 0, 0, 0, false, apart},
        {"exactly minlen", 500, 1000, 0, 0, 0, false, {{0, 1}}},
        {"one column below minlen", 499, 1000, 0, 0, 0, false, apart},
        {"depths 10 and 31", 600, 1000, 10, 31, 0, false, {{0, 1}}},
        {"depths 10 and 33", 600, 1000, 10, 33, 0, false, apart},
        {"depths 31 and 10: joined from the depth-10 side", 600, 1000, 31, 10, 0, false, {{1, 0}}},
        {"gap filler", 600, 1000, 0, 0, 1, false, apart},
        {"large genome, depth 66", 600, 1000, 66, 66, 0, true, apart},
        {"large genome, depth 65", 600, 1000, 65, 65, 0, true, {{0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PairedContigs f(true, 500, c.maxDist);
        f.contig(c.lenA);
        f.contig(600);
        links(f, 0, 1, 3);
        f.h.g.ctx->largeGenome = c.largeGenome;
        f.build();
        f.p->asmBuildPairs();
        // Set after asmBuildPairs and before chain; 0 keeps the depth that the contig's own reads
        // gave.
        if (c.depthA > 0) setDepth(f.sc(0), c.depthA);
        if (c.depthB > 0) setDepth(f.sc(1), c.depthB);
        f.sc(0)->useCount = c.useCountA;
        EXPECT_EQ(f.p->chain(), c.want.size() == 1);
        EXPECT_EQ(layout(f), c.want);
        if (c.want.size() == 1) {
            // The survivor keeps its slot: the visited scaffold receives the other.
            const int survivor = c.want[0][0];
            EXPECT_NE(f.p->scaffoldList->scaffolds[size_t(survivor)], nullptr);
            EXPECT_EQ(f.p->scaffoldList->numScaffolds, 1);
        }
    }
}

TEST(ContigPhaseChainRoundsTest, FourContigsChainInOneRound) {
    PairedContigs f;
    for (int i = 0; i < 4; i++) f.contig(600);
    for (int i = 0; i < 3; i++) links(f, i, i + 1, 3);
    f.build();
    f.p->asmBuildPairs();
    EXPECT_TRUE(f.p->chain());
    // A + B when slot 0 is visited; C then receives A-B at its 5' end (both flipped), D the same.
    EXPECT_EQ(layout(f), (std::vector<std::vector<int>>{{3, 2, 1, 0}}));
    const Scaffold* s = f.p->scaffoldList->scaffolds.at(3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getNumRegions(), 7);  // three gaps
}

// S's 3' end names M and F, M names S and F, F names M then S: one join of all three.
TEST(ContigPhaseChainRoundsTest, SecondaryChainingJoinsThree) {
    PairedContigs f;
    f.contig(600);  // S
    f.contig(500);  // M
    f.contig(600);  // F
    // Four links against three is too small a lead to make either neighbour the sole partner, so
    // both stay as alternatives.
    links(f, 0, 1, 4);
    links(f, 0, 2, 3);
    links(f, 1, 2, 4);
    mkdir(f.h.g.ctx->typeDir.c_str(), 0755);
    f.h.g.ctx->npsFlag = false;  // scaffolding log on
    f.build();
    f.p->asmBuildPairs();
    EXPECT_TRUE(f.p->chain());
    EXPECT_EQ(layout(f), (std::vector<std::vector<int>>{{0, 1, 2}}));

    const std::string log = scaffoldingLog(f);
    EXPECT_NE(log.find("Beginning chain round, minlen=500\n"), std::string::npos);
    EXPECT_EQ(log.find("minlen=1000"), std::string::npos);
    EXPECT_NE(log.find("\nSecondary chaining 0-3' and 1 and 2-5':\n"), std::string::npos);
    EXPECT_EQ(log.find("\nChaining "), std::string::npos);
}

// A single contig without links cannot be joined, so chain goes through its whole series of rounds
// and returns false.
TEST(ContigPhaseChainRoundsTest, RoundsGrowInSteps) {
    PairedContigs f(true, 500, 24000);
    f.contig(300);
    mkdir(f.h.g.ctx->typeDir.c_str(), 0755);
    f.h.g.ctx->npsFlag = false;
    f.build();
    f.p->asmBuildPairs();
    EXPECT_FALSE(f.p->chain());
    const std::string log = scaffoldingLog(f);
    std::vector<int> rounds;
    const std::string key = "Beginning chain round, minlen=";
    for (size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1))
        rounds.push_back(std::stoi(log.substr(at + key.size())));
    // Steps of 500 up to 5000, of 1000 up to 10000, of 2000 up to 18000, then a last one of 5000
    // to 23000.
    const std::vector<int> want = {500,  1000, 1500,  2000,  2500,  3000,  3500,  4000,  4500, 5000,
                                   6000, 7000, 8000,  9000,  10000, 12000, 14000, 16000, 18000, 23000};
    EXPECT_EQ(rounds, want);
}
