/*
 * Checks how read pairs and split-read pairs are recorded, sorted, clustered, merged, pruned,
 * rated for confidence and printed, with small hand-built inputs whose results can be worked out
 * on paper. Tests that need insert sizes take them from PairedStore, whose thresholds are computed
 * from seeded random distances, so expectations are written relative to those thresholds. The
 * cluster tests drive SVfalsePairCluster directly. The manager tests go through addFP, then
 * makeClusters, setEffectiveCoords and, for look-ups, buildInfoIndex, in that order. Pairs are
 * referred to by their index in the pair list, and a cluster slot may be null once its cluster has
 * been dropped.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "annotation/DepthMap.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "reads/SeqFile.h"
#include "readstore/PairedEndInfo.h"
#include "readstore/SeqCache.h"
#include "readstore/SeqCacheMetadata.h"
#include "structvar/SVfalsePairMgr.h"

namespace {

const stringbuffer kNoName("");

/// A mapping read store with references "ref0" and "ref1" and paired reads in two libraries:
/// library 0 measured around 3000 bases, library 1 without distances.
struct PairedStore {
    ChordGraphSetup g{false};
    int firstFile = 0;  ///< file of library 0; library 1 follows
    PairedStore() {
        g.addReference(std::string(300, 'A'));
        g.addReference(std::string(300, 'C'));
        // Taken before the two files are appended, so library 0's file is at this index and
        // library 1's at the next one.
        firstFile = int(g.store->sfmList.size());
        for (int lib = 0; lib < 2; lib++) {
            SeqFile* file = new SeqFile("unused", g.ctx.get(), InputFile::FASTA_FILE);
            file->libraryId = lib;
            g.store->sfmList.push_back(file);
        }
        g.store->pairInfo->libraries.resize(2);
        g.store->pairInfo->logLibraries.resize(2);
        // The distances below are recorded through a read id, so one read of library 0 has to
        // exist first.
        const int first = read(0);
        // A fixed seed repeats the same distances in each run, which keeps the thresholds derived
        // from them stable.
        srand(7);
        for (int k = 0; k < 400; k++) {
            // Roughly normal around 3000 with deviation about 300.
            double s = 0;
            // Twelve uniform values from 0 to 1 add up to a mean of 6 and a variance of 1, so s -
            // 6 is close to a standard normal value. A sum of 7 gives 3000 + 300 = 3300.
            for (int j = 0; j < 12; j++) s += rand() / double(RAND_MAX);
            g.store->addLogPairDistance(first, int(3000 + (s - 6) * 300));
        }
    }
    /// A new left read of the library.
    int read(int lib) {
        // The id is the index the new read will have, so it is taken before the lists grow.
        // Metadata, error count and accession each get one entry per read and must stay in step.
        const int id = g.store->getNumSequences();
        // The read reaches its library through the file index: firstFile + lib selects the file
        // whose libraryId is lib.
        g.store->scmList.push_back(SeqCacheMetadata(100, SeqCacheMetadata::PAIR_LEFT, firstFile + lib, 1));
        g.store->errorCounts.push_back(0);
        const std::string name = "read" + std::to_string(id);
        g.store->accnos.put(id, name.data(), int(name.size()));
        return id;
    }
    SeqCache* sc() { return g.store; }
    int mean() { return g.store->pairInfo->logLibraries[0].getMeanABBaseDist(); }
};

/// Live clusters of a manager.
int liveCount(const SVfalsePairMgr& m) {
    int n = 0;
    // A dropped cluster leaves a null slot behind, so the size of the list would count too many.
    for (const auto& c : m.clusters) n += c != nullptr;
    return n;
}

/// Text written to a memory stream by f.
template <typename F>
std::string captured(F f) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* out = open_memstream(&buf, &len);
    f(out);
    // The stream sets buf and len reliably only on a flush or close, so it must be closed before
    // the string is built. The buffer is allocated by the stream and has to be freed by the
    // caller.
    fclose(out);
    std::string s(buf, len);
    free(buf);
    return s;
}

}  // namespace

// Recording puts the end on the lower reference first and compares positions only within one
// reference: 0:500 and 1:100 stay as given, while 0:500 and 0:100 are swapped. Two ends with the
// same position number are not recorded, even when they lie on different references.
TEST(SVfalsePairMgr, RecordingOrdersTheEnds) {
    struct Case {
        const char* what;
        bool split;
        int refA, posA, refB, posB;
        bool recorded, swapped;
    };
    const Case cases[] = {
        {"equal positions", false, 0, 100, 0, 100, false, false},
        {"equal positions, two references", false, 0, 100, 1, 100, false, false},
        {"ascending", false, 0, 100, 0, 500, true, false},
        {"descending", false, 0, 500, 0, 100, true, true},
        {"lower reference second", false, 1, 100, 0, 500, true, true},
        {"lower reference first", false, 0, 500, 1, 100, true, false},
        {"split reads keep the caller's flag", true, 0, 500, 0, 100, true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SVfalsePairMgr m(k.split, 2);
        // End A is passed as forward and end B as reverse, so the directions alone reveal whether
        // the ends were exchanged.
        m.addFP(k.refA, k.posA, true, k.refB, k.posB, false, 9, stringbuffer("tmpl"), true, 17);
        ASSERT_EQ(m.pairs.size(), k.recorded ? 1u : 0u);
        // For a dropped pair the list is empty, and reading its first element below would be out
        // of bounds.
        if (!k.recorded) continue;
        const SVfalsePair& p = m.pairs[0];
        EXPECT_EQ(p.refId1, k.swapped ? k.refB : k.refA);
        EXPECT_EQ(p.pos1, k.swapped ? k.posB : k.posA);
        EXPECT_EQ(p.forward1, !k.swapped);
        EXPECT_EQ(p.forward2, k.swapped);
        EXPECT_STREQ(p.accno.c_str(), "tmpl");
        EXPECT_EQ(p.seqId, 9);
        // The flag goes in as true. In read-pair mode it names the side of the first read, so it
        // has to flip with a swap; in split-read mode it stays as passed.
        EXPECT_EQ(p.firstReadOnSide1, k.split ? true : !k.swapped);
        // The value 17 is passed in both modes, but a read pair stores 0 because only split reads
        // carry a query jump.
        EXPECT_EQ(p.queryJump, k.split ? 17 : 0);
    }
}

// Two pairs that differ only in direction and read id need a fixed order, or the clusters would
// depend on the order in which pairs were recorded. A forward second side sorts ahead of a reverse
// one, whatever the ids are.
TEST(SVfalsePairMgr, PairOrderIgnoresInputOrder) {
    const SVfalsePair a(0, 100, true, 0, 500, true, 3, kNoName, true, 0);
    const SVfalsePair b(0, 100, true, 0, 500, false, 2, kNoName, true, 0);
    EXPECT_TRUE(ltSVfalsePairFn(a, b));  // forward2 first, before the read id
    EXPECT_FALSE(ltSVfalsePairFn(b, a));
    for (bool reverseFirst : {false, true}) {
        SCOPED_TRACE(reverseFirst);
        SVfalsePairMgr m(true, 1);
        m.addFP(0, 100, true, 0, 500, !reverseFirst, 1, kNoName, false, 0);
        m.addFP(0, 100, true, 0, 500, reverseFirst, 2, kNoName, false, 0);
        // Clustering sorts the pair list itself, so indices and positions in the list noted before
        // this call no longer have to match.
        m.makeClusters(nullptr);
        ASSERT_EQ(m.pairs.size(), 2u);
        EXPECT_TRUE(m.pairs[0].forward2);
        EXPECT_FALSE(m.pairs[1].forward2);
        // With reverseFirst the forward pair is the second one recorded and has id 2; otherwise it
        // has id 1. It ends up in front both times.
        EXPECT_EQ(m.pairs[0].seqId, reverseFirst ? 2 : 1);
    }
}

// Only clusters of two or more pairs survive. That is why the identical read pairs leave nothing:
// the second is skipped as a duplicate and the remaining single pair is discarded. Split reads
// keep both copies and so reach two.
TEST(SVfalsePairMgr, ClusterSizes) {
    struct Case {
        const char* what;
        bool split;
        std::vector<std::pair<int, int>> ends;  // pos1, pos2 on reference 0, forward/reverse
        std::vector<size_t> sizes;              // pair counts of the kept clusters
    };
    const Case cases[] = {
        {"one pair is discarded", true, {{100, 1000}}, {}},
        {"two close pairs stay", true, {{100, 1000}, {105, 1004}}, {2}},
        {"read pairs skip an identical second pair", false, {{100, 1000}, {100, 1000}}, {}},
        {"split reads keep identical pairs", true, {{100, 1000}, {100, 1000}}, {2}},
        {"far apart on side 1", true, {{100, 1000}, {105, 1000}, {300, 1000}, {302, 1000}}, {2, 2}},
        // Side 2 of the second pair misses the first cluster; the third fits both and joins them.
        {"a pair in two candidates merges them", true, {{100, 1000}, {102, 1015}, {104, 1008}}, {3}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SVfalsePairMgr m(k.split, 1);
        // The window of 10 decides the table. In the merging case, side 2 at 1015 is 15 away from
        // 1000 and opens a second cluster, while 1008 is 8 from the one and 7 from the other, so
        // it fits both.
        m.clusterWindow = 10;
        int id = 0;
        for (const auto& e : k.ends) m.addFP(0, e.first, true, 0, e.second, false, id++, kNoName, false, 0);
        m.makeClusters(nullptr);
        m.setEffectiveCoords();
        std::vector<size_t> sizes;
        for (const auto& c : m.clusters)
            if (c) sizes.push_back(c->pairIndices.size());
        EXPECT_EQ(sizes, k.sizes);
        // The per-reference maps are working state of the clustering and have to be empty again
        // once it is done.
        EXPECT_TRUE(m.refMaps.empty());
    }
}

// Each way an offered pair can be refused has its own code: 1 and 2 for a position outside the
// window, 4 to 7 for a differing direction or reference, 8 and 9 for an insert size that does not
// match a short or long cluster. Zero means the pair was added.
TEST(SVfalsePairMgr, OfferCodes) {
    PairedStore s;
    const int r = s.read(0);
    const int mean = s.mean();
    const int lo = s.sc()->getMinTruePairLogThresh(r), hi = s.sc()->getMaxTruePairLogThresh(r);
    // The mean must lie strictly between the thresholds, since otherwise the base pair would count
    // as short or long itself and the window cases would return another code.
    ASSERT_LT(lo, mean);
    ASSERT_GT(hi, mean);
    struct Case {
        const char* what;
        bool split;
        SVfalsePair first, offered;
        int code;
    };
    const SVfalsePair base(0, 1000, true, 0, 1000 + mean, false, r, kNoName, true, 0);
    const auto at = [&](int ref1, int pos1, bool f1, int ref2, int pos2, bool f2) {
        return SVfalsePair(ref1, pos1, f1, ref2, pos2, f2, r, kNoName, true, 0);
    };
    // Each offer is built so that the expected check decides. In the short case the ends are only
    // 2 and 3 bases away, well inside the window, and an insert of exactly lo is no longer short;
    // likewise hi is not yet long. The refId1 case changes both references, so code 6 also shows
    // that side 1's reference is compared before side 2's.
    const Case cases[] = {
        {"fits", false, base, at(0, 1005, true, 0, 1005 + mean, false), 0},
        {"forward1 differs", false, base, at(0, 1000, false, 0, 1000 + mean, false), 4},
        {"forward2 differs", false, base, at(0, 1000, true, 0, 1000 + mean, true), 5},
        {"refId1 differs", false, base, at(1, 1000, true, 1, 1000 + mean, false), 6},
        {"refId2 differs", false, base, at(0, 1000, true, 1, 1000 + mean, false), 7},
        {"side 1 too far", false, base, at(0, 1011, true, 0, 1000 + mean, false), 1},
        {"side 2 too far", false, base, at(0, 1000, true, 0, 1011 + mean, false), 2},
        {"short cluster, pair not short", false, at(0, 1000, true, 0, 1000 + lo - 1, false),
         at(0, 1002, true, 0, 1002 + lo, false), 8},
        {"long cluster, pair not long", false, at(0, 1000, true, 0, 1000 + hi + 1, false),
         at(0, 1002, true, 0, 1002 + hi, false), 9},
        {"split reads ignore insert sizes", true, at(0, 1000, true, 0, 1000 + lo - 1, false),
         at(0, 1002, true, 0, 1002 + lo, false), 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SVfalsePairCluster c(10, k.split);
        // Members are stored as indices, so the list passed along must hold each pair at the index
        // given to add.
        const std::vector<SVfalsePair> pairs = {k.first, k.offered};
        ASSERT_EQ(c.add(0, k.first, pairs, s.sc()), SVfalsePairCluster::addOkay);
        EXPECT_EQ(c.add(1, k.offered, pairs, s.sc()), k.code);
        // A refused pair must leave the membership untouched, not just return a code.
        EXPECT_EQ(c.pairIndices.size(), k.code == 0 ? 2u : 1u);
    }
}

// The two modes accept different ranges. Read pairs need a position within the window of every
// member: with members at 100 and 110 and a window of 10, that leaves 110 - 10 = 100 to 100 + 10 =
// 110, so the range narrows as the cluster spreads. Split reads widen theirs by half the window
// around the members. Result 1 or 2 names the first side that fails, and an empty cluster accepts
// any positions.
TEST(SVfalsePairCluster, WindowTest) {
    struct Case {
        const char* what;
        bool split;
        std::vector<std::pair<int, int>> members;
        int a, b, result;
    };
    const Case cases[] = {
        {"empty always fits", false, {}, 5, 99999, 0},
        {"split: q + 10", true, {{100, 1000}}, 110, 1000, 0},
        {"split: q + 11", true, {{100, 1000}}, 111, 1000, 1},
        {"split: q - 10", true, {{100, 1000}}, 90, 990, 0},
        {"split: side 2 at q - 11", true, {{100, 1000}}, 100, 989, 2},
        // Spanning 100..110: accepted from min(110 - 10, 100 - 5) to max(100 + 10, 110 + 5).
        {"split: wide low end", true, {{100, 1000}, {110, 1000}}, 95, 1000, 0},
        {"split: past the wide low end", true, {{100, 1000}, {110, 1000}}, 94, 1000, 1},
        {"split: wide high end", true, {{100, 1000}, {110, 1000}}, 115, 1000, 0},
        {"split: past the wide high end", true, {{100, 1000}, {110, 1000}}, 116, 1000, 1},
        {"pairs: within W of every position", false, {{100, 1000}, {110, 1000}}, 105, 1000, 0},
        {"pairs: side 1 beyond min + W", false, {{100, 1000}, {110, 1000}}, 111, 1000, 1},
        {"pairs: side 1 below max - W", false, {{100, 1000}, {110, 1000}}, 99, 1000, 1},
        {"pairs: side 1 reaching side 2", false, {{100, 105}}, 105, 105, 1},
        {"pairs: side 2 beyond", false, {{100, 1000}}, 100, 1011, 2},
        {"pairs: two references, side 1 past side 2's position", false, {{5000, 100}}, 5005, 104, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SVfalsePairCluster c(10, k.split);
        std::vector<SVfalsePair> pairs;
        // Side 2 lies on reference 1 where it would precede side 1 on one reference.
        const int ref2 = !k.members.empty() && k.members[0].second < k.members[0].first ? 1 : 0;
        for (const auto& m : k.members) pairs.emplace_back(0, m.first, true, ref2, m.second, false, 0, kNoName, true, 0);
        // Members go in through add, as it also updates the position bounds that withinRange
        // reads. Each one has to be accepted, or the case would test a smaller cluster than it
        // lists.
        for (size_t i = 0; i < pairs.size(); i++)
            ASSERT_EQ(c.add(int(i), pairs[i], pairs, nullptr), 0);
        EXPECT_EQ(c.withinRange(k.a, k.b), k.result);
    }
}

// Merging follows stricter rules for read pairs than for split reads: direction and insert class
// have to agree, and near-duplicate pairs are left out. The first two clusters share pairs 0 to 2
// between them, and the third holds the one pair whose insert is 5 below the short threshold.
TEST(SVfalsePairCluster, MergeRules) {
    PairedStore s;
    const int r = s.read(0);
    const int lo = s.sc()->getMinTruePairLogThresh(r), mean = s.mean();
    std::vector<SVfalsePair> pairs = {
        SVfalsePair(0, 100, true, 0, 100 + mean, false, r, kNoName, true, 0),
        SVfalsePair(0, 101, true, 0, 101 + mean, false, r, kNoName, true, 0),  // within 2 of pair 0
        SVfalsePair(0, 108, true, 0, 108 + mean, false, r, kNoName, true, 0),
        SVfalsePair(0, 100, true, 0, 100 + lo - 5, false, r, kNoName, true, 0),  // short insert
    };
    SVfalsePairCluster a(10, false), b(10, false), shortOne(10, false);
    a.add(0, pairs[0], pairs, s.sc());
    b.add(1, pairs[1], pairs, s.sc());
    b.add(2, pairs[2], pairs, s.sc());
    shortOne.add(3, pairs[3], pairs, s.sc());
    ASSERT_TRUE(shortOne.shortInsert);
    // A short-insert cluster takes no cluster that is not short; the other way is allowed.
    EXPECT_FALSE(shortOne.mergeCluster(a, pairs));
    // A refused merge must not have moved any index across before it failed.
    EXPECT_EQ(shortOne.pairIndices.size(), 1u);
    // Pair 1 differs from pair 0 by one base on both sides and is skipped, while pair 2 is 8 bases
    // away and is taken over.
    ASSERT_TRUE(a.mergeCluster(b, pairs));
    EXPECT_EQ(a.pairIndices, (std::set<int>{0, 2}));  // pair 1 lies within 2 bases of pair 0
    // The bounds do grow with a merge, here to the position of pair 2, although the position list
    // stays as it was.
    EXPECT_EQ(a.maxPos1, 108);
    EXPECT_EQ(a.positions1, std::vector<int>{100});  // positions are not merged
    // Split reads take every pair.
    SVfalsePairCluster c(10, true), d(10, true);
    c.add(0, pairs[0], pairs, nullptr);
    d.add(1, pairs[1], pairs, nullptr);
    d.add(2, pairs[2], pairs, nullptr);
    // The same three pairs are used without a read store, and pair 1 now stays in despite being
    // one base from pair 0.
    ASSERT_TRUE(c.mergeCluster(d, pairs));
    EXPECT_EQ(c.pairIndices, (std::set<int>{0, 1, 2}));
    // Other directions never merge in read-pair mode.
    SVfalsePairCluster e(10, false);
    std::vector<SVfalsePair> other = {SVfalsePair(0, 100, true, 0, 100 + mean, true, r, kNoName, true, 0)};
    e.add(0, other[0], other, s.sc());
    EXPECT_FALSE(a.mergeCluster(e, pairs));
}

// A pair is dropped when its position is more than two standard deviations from the mean. For the
// six pairs side 2 averages 1050; the far one is off by 250, and the deviation is about 112, so it
// exceeds 224 and goes.
TEST(SVfalsePairCluster, OutlierPruning) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> ends;
        bool pruned;
        size_t left;
        int maxPos2;
    };
    const Case cases[] = {
        {"two pairs are never pruned", {{100, 1000}, {100, 5000}}, false, 2, 5000},
        // With three values no deviation exceeds twice the standard deviation.
        {"three pairs keep a far one", {{100, 1000}, {100, 1001}, {100, 9000}}, false, 3, 9000},
        {"six pairs drop a far one",
         {{100, 1000}, {100, 1000}, {100, 1000}, {100, 1000}, {100, 1000}, {100, 1300}},
         true, 5, 1000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<SVfalsePair> pairs;
        for (const auto& e : k.ends) pairs.emplace_back(0, e.first, true, 0, e.second, false, 0, kNoName, true, 0);
        SVfalsePairCluster c(100000, false);
        // Indices are inserted directly, because add would apply the window rules and never
        // updates apply here: the cluster's bounds stay at their initial values.
        for (size_t i = 0; i < pairs.size(); i++) c.pairIndices.insert(int(i));
        c.maxPos2 = 0;
        // Direct insertion leaves maxPos2 unset, so it is computed here. That way the last check
        // can show that pruning lowers it again, from 1300 to 1000.
        for (const auto& p : pairs) c.maxPos2 = std::max(c.maxPos2, p.pos2);
        EXPECT_EQ(c.pruneSelfOutliers(pairs), k.pruned);
        EXPECT_EQ(c.pairIndices.size(), k.left);
        EXPECT_EQ(c.maxPos2, k.maxPos2);
    }
}

// A forward side takes its largest position as effective position and a reverse side its smallest.
// Clusters are then ordered by side 1, then by the reference of side 2, then by its position, with
// null slots last.
TEST(SVfalsePairMgr, DisplayOrderAndEffectiveCoords) {
    SVfalsePairMgr m(false, 2);
    const auto make = [&](int ref1, int pos1, bool f1, int ref2, int pos2, bool f2) {
        auto* c = new SVfalsePairCluster(10, false);
        c->refId1 = ref1, c->refId2 = ref2, c->forward1 = f1, c->forward2 = f2;
        // Each side spans 5 bases, so picking the wrong end of the range changes the effective
        // position and shows up in the checks.
        c->minPos1 = pos1 - 5, c->maxPos1 = pos1, c->minPos2 = pos2, c->maxPos2 = pos2 + 5;
        // The slot takes ownership. The raw pointer returned stays valid while sorting moves the
        // slots, because the cluster object itself does not move.
        m.clusters.emplace_back(c);
        return c;
    };
    SVfalsePairCluster* fwdFwd = make(0, 100, true, 0, 500, true);
    m.clusters.emplace_back(nullptr);
    SVfalsePairCluster* revRev = make(0, 105, false, 0, 495, false);  // min 100, rev side 2 -> 495
    SVfalsePairCluster* fwdRev = make(0, 100, true, 0, 500, false);
    SVfalsePairCluster* otherRef = make(0, 100, true, 1, 10, true);
    m.setEffectiveCoords();
    EXPECT_EQ(revRev->effPos1, 100);
    EXPECT_EQ(revRev->effPos2, 495);
    EXPECT_EQ(fwdFwd->effPos2, 505);
    // All four clusters share 100 as effective side 1, so side 2 decides: 495, 500 and 505 on
    // reference 0. The cluster on reference 1 comes after them although its side 2 is only at 15.
    const std::vector<const SVfalsePairCluster*> want = {revRev, fwdRev, fwdFwd, otherRef, nullptr};
    ASSERT_EQ(m.clusters.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(m.clusters[i].get(), want[i]) << i;
}

// The index is walked by a cursor that moves forward, so positions have to be asked for in
// ascending order of reference and position, as done here: 0:50, 0:100, 0:300, 0:900, 1:50.
TEST(SVfalsePairMgr, SectionLookUp) {
    SVfalsePairMgr m(true, 2);
    // Two clusters: (0:100..102 -> 1:50..51) and (0:300..301 -> 0:900..901).
    m.addFP(0, 100, true, 1, 50, false, 1, kNoName, false, 0);
    m.addFP(0, 102, true, 1, 51, false, 2, kNoName, false, 0);
    m.addFP(0, 300, true, 0, 900, false, 3, kNoName, false, 0);
    m.addFP(0, 301, true, 0, 901, false, 4, kNoName, false, 0);
    m.makeClusters(nullptr);
    m.setEffectiveCoords();
    // The index is built from the effective coordinates and the final slot order, so it must come
    // after setEffectiveCoords.
    m.buildInfoIndex();
    // Each cluster has one entry per side, which gives four entries for two clusters.
    ASSERT_EQ(m.clusterIndex.size(), 4u);
    int end = 0;
    bool side1 = false;
    std::vector<int> ids;
    EXPECT_EQ(m.getSectionClusters(0, 50, end, side1, ids), nullptr);  // before the first entry
    // Asking for a position ahead of the first entry must not consume that entry, or the next
    // look-up would miss it.
    EXPECT_EQ(m.cursor, 0);
    SVfalsePairCluster* c = m.getSectionClusters(0, 100, end, side1, ids);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(end, 102);
    EXPECT_TRUE(side1);
    EXPECT_EQ(ids, (std::vector<int>{1, 2}));
    // lastIndex gives the slot of the cluster just returned, which lets a caller drop that cluster
    // without searching for it.
    EXPECT_EQ(m.clusters[size_t(m.lastIndex)].get(), c);
    // Killed: its entries are passed, nothing returned.
    m.clusters[size_t(m.lastIndex)].reset();
    // Read ids are appended to the list, not replaced. Without clearing it, ids 1 and 2 would
    // still be there; the two look-ups that follow add 3 and 4 twice for the same reason.
    ids.clear();
    SVfalsePairCluster* other = m.getSectionClusters(0, 300, end, side1, ids);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(m.getSectionClusters(0, 900, end, side1, ids), other);  // its side 2
    EXPECT_FALSE(side1);
    EXPECT_EQ(end, 901);
    EXPECT_EQ(ids, (std::vector<int>{3, 4, 3, 4}));
    EXPECT_EQ(m.getSectionClusters(1, 50, end, side1, ids), nullptr);  // the killed cluster's side 2
    // The entry of the dropped cluster is still passed over, so the cursor stands behind the last
    // of the four entries and stays there.
    EXPECT_EQ(m.cursor, 4);
    EXPECT_EQ(m.getSectionClusters(5, 1, end, side1, ids), nullptr);  // past the last entry
    EXPECT_EQ(m.cursor, 4);
}

// Read pairs are counted on top of the mapped depth. Side 1 has no depth and five pairs, so 0 + 5
// = 5; side 2 lies in all five intervals and gets 5 + 5 = 10. The expected frequency is that of
// side 1, 5 of 5 or 100%, not the 50% of side 2.
TEST(SVfalsePairMgr, ReadPairDepthAndFrequency) {
    DepthMap depth;
    for (int k = 0; k < 5; k++) depth.addDepthEntry(0, 900 + k, 1200, k);
    SVfalsePairMgr m(false, 1);
    // Five pairs from 100 (no depth) to 1000 (depth 5).
    for (int k = 0; k < 5; k++) m.addFP(0, 100 + k, true, 0, 1000 - k, false, k, kNoName, false, 0);
    m.prep(nullptr, &depth, 0.0f);
    EXPECT_EQ(m.clusterWindow, 301);
    EXPECT_EQ(m.mergeWindow, 301);
    ASSERT_EQ(liveCount(m), 1);
    const SVfalsePairCluster& c = *m.clusters[0];
    // Side 1 runs forward, so the largest of 100 to 104 counts; side 2 is reverse and uses the
    // smallest of 996 to 1000.
    EXPECT_EQ(c.effPos1, 104);
    EXPECT_EQ(c.effPos2, 996);
    EXPECT_EQ(c.depth1, 5);
    EXPECT_EQ(c.depth2, 10);
    EXPECT_FLOAT_EQ(c.frequency, 100.0f);
    EXPECT_EQ(c.freqDepth, 5);
    EXPECT_EQ(c.freqCount, 5);
    // For read pairs prep leaves the look-up index unbuilt.
    EXPECT_TRUE(m.clusterIndex.empty());
}

// The threshold shrinks with the number of live clusters: 0.0025 is 0.05 divided by 20. Counting
// the null slot as well would give 0.05 / 21, about 0.00238.
TEST(SVfalsePairMgr, HcPvalThreshold) {
    SVfalsePairMgr m(false, 1);
    for (int k = 0; k < 20; k++) m.clusters.emplace_back(new SVfalsePairCluster(10, false));
    m.clusters.emplace_back(nullptr);
    m.determineHCPval();
    EXPECT_FLOAT_EQ(m.hcPvalThreshold, 0.0025f);
}

// Frequency and count are set well above the limits here, so high confidence hinges on the p test
// alone. It compares the pairs' distances with their library and is left out when there is no read
// store.
TEST(SVfalsePairMgr, ReadPairConfidence) {
    PairedStore s;
    const int mean = s.mean();
    struct Case {
        const char* what;
        std::vector<int> libs;  // one pair per entry
        int distance;
        bool withStore;
        bool hc;
    };
    const Case cases[] = {
        {"far from the library", {0, 0, 0}, 30000, true, true},
        {"library distance", {0, 0, 0}, 0, true, false},
        {"one pair in a library", {0, 0, 1}, 30000, true, false},
        {"no read store: no p test", {0, 0, 0}, 0, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SVfalsePairMgr m(false, 2);
        m.hcPvalThreshold = 0.0025f;
        auto* c = new SVfalsePairCluster(10, false);
        m.clusters.emplace_back(c);
        c->forward2 = false;
        int i = 0;
        for (int lib : k.libs) {
            // A distance of 0 in the table stands for the library mean. The offsets in i keep the
            // pairs distinct; the resulting distances are base, base + 2 and base + 4.
            const int dist = (k.distance != 0 ? k.distance : mean) + i;
            m.pairs.emplace_back(0, 100 + i, true, 0, 100 + 2 * i + dist, false, s.read(lib), kNoName, true, 0);
            c->pairIndices.insert(i++);
        }
        // 50% from 3 reads meets both the low and the high confidence limits on its own.
        c->frequency = 50.0f;
        c->freqCount = 3;
        EXPECT_TRUE(m.isAtLeastLCcluster(c));
        EXPECT_EQ(m.isHCcluster(c, k.withStore ? s.sc() : nullptr), k.hc);
        if (k.libs.back() == 1) {
            // A library with a single pair yields no p value, and a cluster with such a result is
            // not rated high, however far apart its ends are.
            EXPECT_TRUE(std::isnan(c->getPval(s.sc(), m.pairs)));
        }
    }
}

// Low confidence needs at least 10% and two reads, high confidence at least 25% and three. Both
// limits are inclusive. A frequency that is not a number must fail too, so the comparisons have to
// be written so that an unordered result rejects the cluster.
TEST(SVfalsePairMgr, FrequencyAndCountBounds) {
    struct Case {
        const char* what;
        float freq;
        int count;
        bool lc, hc;
    };
    const Case cases[] = {
        {"10% of two", 10.0f, 2, true, false},
        {"under 10%", 9.99f, 5, false, false},
        {"one pair", 50.0f, 1, false, false},
        {"25% of three", 25.0f, 3, true, true},
        {"25% of two", 25.0f, 2, true, false},
        {"not a number", NAN, 5, false, false},
    };
    SVfalsePairMgr m(false, 1);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SVfalsePairCluster c(10, false);
        c.refId2 = 1;  // two references: no p test
        c.frequency = k.freq;
        c.freqCount = k.count;
        EXPECT_EQ(m.isAtLeastLCcluster(&c), k.lc);
        EXPECT_EQ(m.isHCcluster(&c, nullptr), k.hc);
    }
}

// High confidence in split-read mode also needs support from both strands: 4 forward and 0 reverse
// reads stay low. The sides are not treated alike when one has no counts: an uncounted side 2
// rejects the cluster, while an uncounted side 1 leaves the rating to side 2's 4 of 10.
TEST(SVfalsePairMgr, SplitReadConfidence) {
    struct Case {
        const char* what;
        int var1, depth1, var2, depth2;
        int fwd, rev;  // supporting reads per strand, side 1
        bool lc, hc;
    };
    const Case cases[] = {
        {"counted on both sides", 4, 10, 3, 10, 2, 2, true, true},
        {"no reverse support", 4, 10, 3, 10, 4, 0, true, false},
        {"side 2 never counted", 5, 10, 0, 0, 3, 2, false, false},
        {"side 1 never counted", 0, 0, 4, 10, 3, 2, true, true},
    };
    SVfalsePairMgr m(true, 1);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SVfalsePairCluster c(10, true);
        c.varCount1 = k.var1, c.depth1 = k.depth1, c.varCount2 = k.var2, c.depth2 = k.depth2;
        c.strandCounts1[0] = k.fwd, c.strandCounts1[1] = k.rev;
        // The ratings read the combined frequency, so it has to be computed from the per-side
        // counts first.
        c.computeFinalFrequency();
        EXPECT_EQ(m.isAtLeastLCcluster(&c), k.lc);
        EXPECT_EQ(m.isHCcluster(&c, nullptr), k.hc);
    }
}

// Split reads use the most frequent position of each side, unlike read pairs: side 2 gives 500,
// where the largest value would be 502. The mean jump counts the zero as well, (4 + 9 + 0) / 3.
TEST(SVfalsePairMgr, QueryJumpsAndModes) {
    SVfalsePairMgr m(true, 1);
    m.addFP(0, 100, true, 0, 500, true, 1, kNoName, false, 4);
    m.addFP(0, 102, true, 0, 502, true, 2, kNoName, false, 9);
    m.addFP(0, 102, true, 0, 500, true, 3, kNoName, false, 0);
    m.makeClusters(nullptr);
    m.setEffectiveCoords();
    ASSERT_EQ(liveCount(m), 1);
    const SVfalsePairCluster& c = *m.clusters[0];
    EXPECT_FLOAT_EQ(c.avgQueryJump, 13.0f / 3);
    EXPECT_EQ(c.effPos1, 102);  // 100, 102, 102
    EXPECT_EQ(c.effPos2, 500);  // 500, 500, 502 in add order
}

// The distance is printed only when both ends lie on one reference and point at each other, here
// 2100 - 100 = 2000. Without a read store the reference is named by its number. The sign shows
// whether the first read is on side 1.
TEST(SVfalsePair, PairLines) {
    PairedStore s;
    struct Case {
        const char* what;
        bool store;
        int ref2;
        bool fwd1, fwd2, first;
        const char* line;
    };
    const Case cases[] = {
        {"store, inward", true, 0, true, false, true, "\ttmpl\t+\tref0\t       100\t-->\tref0\t      2100\t<--\t2000\n"},
        {"ids, inward", false, 0, true, false, false,
         "\ttmpl\t-\tref_0\t       100\t-->\tref_0\t      2100\t<--\t2000\n"},
        {"both forward: no distance", true, 0, true, true, true, "\ttmpl\t+\tref0\t       100\t-->\tref0\t      2100\t-->\n"},
        {"outward: no distance", true, 0, false, true, true, "\ttmpl\t+\tref0\t       100\t<--\tref0\t      2100\t-->\n"},
        {"two references", true, 1, true, false, true, "\ttmpl\t+\tref0\t       100\t-->\tref1\t      2100\t<--\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const SVfalsePair p(0, 100, k.fwd1, k.ref2, 2100, k.fwd2, 5, stringbuffer("tmpl"), k.first, 0);
        stringbuffer out;
        p.display(out, k.store ? s.sc() : nullptr);
        EXPECT_STREQ(out.c_str(), k.line);
    }
}

// Each deviation is the pair's distance minus the library mean. Small clusters list the sorted
// values, while the eleven-pair cases print ten bins. For deviations 0 to 21 the bins are 3 wide:
// 0, 1 and 2 share the first, and 21 falls into the one starting at 21. Equal values give bins of
// width 1, so the width never becomes zero.
TEST(SVfalsePairCluster, SupportListing) {
    PairedStore s;
    const int mean = s.mean();
    struct Case {
        const char* what;
        bool fwd1, fwd2;
        int ref2;
        std::vector<int> devs;
        const char* head;
        const char* body;
    };
    const Case cases[] = {
        {"inward, sorted deviations", true, false, 0, {30, -20, 5},
         "\n3 mate pairs forward, 5' to 3', coverage = 3, frequency = 42.50\nFrom region gA, position 100 to "
         "position 4000\n",
         "-20\n+5\n+30\n"},
        {"both forward", true, true, 0, {0, 0}, "\n2 mate pairs inverted, 5' to 5'", "+0\n+0\n"},
        {"reverse then forward", false, true, 0, {1, 1}, "\n2 mate pairs reverse, 3' to 5'", "+1\n+1\n"},
        {"both reverse", false, false, 0, {2, 2}, "\n2 mate pairs inverted, 3' to 3'", "+2\n+2\n"},
        {"two references: no deviations", true, false, 1, {1, 2},
         "\n2 mate pairs forward, 5' to 3', coverage = 3, frequency = 42.50\nFrom refAccno ref0, region gA, "
         "position 100 to refAccno ref1, position 4000\n",
         ""},
        {"eleven equal deviations", true, false, 0, std::vector<int>(11, 7), "\n11 mate pairs",
         "+7\t11\n+8\t0\n+9\t0\n+10\t0\n+11\t0\n+12\t0\n+13\t0\n+14\t0\n+15\t0\n+16\t0\n\n"},
        {"eleven spread deviations", true, false, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 21}, "\n11 mate pairs",
         "+0\t3\n+3\t3\n+6\t3\n+9\t1\n+12\t0\n+15\t0\n+18\t0\n+21\t1\n+24\t0\n+27\t0\n\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<SVfalsePair> pairs;
        SVfalsePairCluster c(10, false);
        int i = 0;
        for (int d : k.devs) {
            // Side 2 is placed at mean + d from side 1, so the deviation printed for the pair is
            // exactly d.
            pairs.emplace_back(0, 100, k.fwd1, k.ref2, 100 + mean + d, k.fwd2, s.read(0), kNoName, true, 0);
            c.pairIndices.insert(i++);
        }
        // Since the indices were inserted directly, the cluster's own references, directions and
        // coordinates have to be filled in by hand to match the pairs.
        c.refId2 = k.ref2;
        c.forward1 = k.fwd1, c.forward2 = k.fwd2;
        c.effPos1 = 100, c.effPos2 = 4000;
        c.regionName1 = c.regionName2 = "gA";
        c.freqCount = 3, c.frequency = 42.5f;
        const std::string text = captured([&](FILE* f) { c.showHistogram(s.sc(), f, pairs); });
        // Only the start and the end of the text are compared, so a case may give just the part it
        // is about.
        EXPECT_EQ(text.compare(0, strlen(k.head), k.head), 0) << text;
        const std::string body = k.body;
        // The subtraction below is unsigned and would wrap around if the text were shorter than
        // the expected ending.
        ASSERT_GE(text.size(), body.size());
        EXPECT_EQ(text.substr(text.size() - body.size()), body) << text;
        // An empty ending matches any text, so this case needs its own check that the listing
        // stops after the heading.
        if (body.empty()) {
            EXPECT_EQ(text.back(), '\n');
        }
    }
    // A split-read cluster lists nothing.
    SVfalsePairCluster split(10, true);
    EXPECT_EQ(captured([&](FILE* f) { split.showHistogram(s.sc(), f, {}); }), "");
}

// Texts are built for clusters from 10% upwards: the one at exactly 10 gets all three, the one at
// 9.5 none. Both share the same pairs, so the frequency is the only difference.
TEST(SVfalsePairMgr, DisplayBuildsListsFromTenPercent) {
    PairedStore s;
    SVfalsePairMgr m(false, 2);
    const int r1 = s.read(0), r2 = s.read(0);
    m.pairs.emplace_back(0, 100, true, 1, 50, false, r1, stringbuffer("t1"), true, 0);
    m.pairs.emplace_back(0, 104, true, 1, 52, false, r2, stringbuffer("t2"), false, 0);
    for (float f : {10.0f, 9.5f}) {
        auto* c = new SVfalsePairCluster(10, false);
        c->pairIndices = {0, 1};
        c->refId2 = 1;
        c->forward2 = false;
        c->frequency = f;
        m.clusters.emplace_back(c);
    }
    m.display(s.sc(), nullptr);
    const SVfalsePairCluster& shown = *m.clusters[0];
    // The texts are held by pointer and stay null when not built, so this is checked before they
    // are dereferenced.
    ASSERT_TRUE(shown.detailText && shown.summaryText && shown.metaText);
    EXPECT_EQ(*shown.detailText,
              "\tt1\t+\tref0\t       100\t-->\tref1\t        50\t<--\n"
              "\tt2\t-\tref0\t       104\t-->\tref1\t        52\t<--\n\n");
    EXPECT_FALSE(m.clusters[1]->detailText || m.clusters[1]->summaryText);
    // The split-read manager shows nothing.
    SVfalsePairMgr split(true, 2);
    split.clusters.emplace_back(new SVfalsePairCluster(10, true));
    split.clusters[0]->frequency = 50.0f;
    split.display(s.sc(), nullptr);
    EXPECT_FALSE(split.clusters[0]->summaryText);
}
