/*
 * Checks an interval list that is filled in any order, set up once and then asked for overlaps.
 * Regions feeds it through add and reads answers back through lookup as start/end pairs, so
 * expectations can be written as plain spans. The tests pin the sorted order and the window index
 * stored in the regions, the answer of an empty list, and agreement with a plain scan on random
 * data. In each of them setupList runs after the last add and before the first lookup.
 */
#include "annotation/AnnotRegionList.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace {

class Regions {
public:
    AnnotRegionList list;
    // The list is given raw pointers; these unique_ptrs keep the regions alive as long as the
    // fixture.
    std::vector<std::unique_ptr<AnnotatedRegion>> owned;

    AnnotatedRegion* add(int seqId, unsigned s, unsigned e) {
        owned.emplace_back(new AnnotatedRegion(seqId, s, e, 0, 0, AnnotatedRegion::GENE_REGION,
                                               "g" + std::to_string(owned.size()), "", "", "",
                                               "", ""));
        list.add(owned.back().get());
        return owned.back().get();
    }
    std::vector<std::pair<unsigned, unsigned>> lookup(int seqId, unsigned s, unsigned e) const {
        std::vector<AnnotatedRegion*> found;
        list.findOverlaps(seqId, s, e, found);
        std::vector<std::pair<unsigned, unsigned>> out;
        for (auto* r : found) out.emplace_back(r->start, r->end);
        return out;
    }
};

typedef std::vector<std::pair<unsigned, unsigned>> Spans;

}  // namespace

TEST(AnnotRegionList, WindowStartsAndLookups) {
    Regions r;
    // Added out of order: set-up sorts them.
    r.add(0, 150, 160);
    r.add(0, 30, 40);
    r.add(0, 1, 100);
    r.add(0, 10, 20);
    r.list.setupList();
    std::vector<unsigned> starts, windows;
    for (auto* a : r.list) {
        starts.push_back(a->start);
        windows.push_back((unsigned)a->windowStart);
    }
    EXPECT_EQ(starts, (std::vector<unsigned>{1, 10, 30, 150}));
    // windowStart is the index where a backward search may stop. 1..100 still reaches the regions
    // at 10 and 30, so they keep 0; nothing before 150 reaches it, so it gets its own index 3.
    EXPECT_EQ(windows, (std::vector<unsigned>{0, 0, 0, 3}));

    EXPECT_EQ(r.lookup(0, 35, 35), (Spans{{1, 100}, {30, 40}}));
    EXPECT_EQ(r.lookup(0, 101, 149), Spans{});
    EXPECT_EQ(r.lookup(0, 100, 150), (Spans{{1, 100}, {150, 160}}));
    EXPECT_EQ(r.lookup(0, 161, 500), Spans{});
    EXPECT_EQ(r.lookup(0, 1, 1), (Spans{{1, 100}}));
    EXPECT_EQ(r.lookup(1, 1, 100), Spans{});
}

TEST(AnnotRegionList, EmptyListFindsNothing) {
    Regions r;
    r.list.setupList();
    EXPECT_EQ(r.lookup(0, 1, 10), Spans{});
}

TEST(AnnotRegionList, LookupMatchesAFullScan) {
    // Random nested and disjoint regions: the windowed search must find exactly what a scan finds.
    std::mt19937 rng(7);
    Regions r;
    for (int i = 0; i < 400; ++i) {
        // Every tenth region may be up to 1999 longer than its start, the others up to 59, so long
        // regions enclose many short ones and windows reach far back.
        unsigned s = 1 + rng() % 5000, len = rng() % (i % 10 == 0 ? 2000 : 60);
        r.add(0, s, s + len);
    }
    r.list.setupList();
    for (int q = 0; q < 300; ++q) {
        unsigned s = 1 + rng() % 5200, e = s + rng() % 100;
        Spans want;
        // The scan walks the list in its sorted order, so the comparison checks the order of the
        // hits as well as the hits themselves.
        for (auto* a : r.list)
            if (a->start <= e && s <= a->end) want.emplace_back(a->start, a->end);
        ASSERT_EQ(r.lookup(0, s, e), want) << s << ".." << e;
    }
}
