// The finders on simulated flowgram reads of a genome with repeats, measured against the
// simulator's truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "OverlapTestUtil.h"
#include "overlap/Overlapper.h"

using overlaptest::FinderSetup;

namespace {

/// A 100 kb genome holding three copies of a 2 kb element.
std::string repeatGenome(FlowSim& sim, std::vector<std::pair<int, int>>& copies) {
    // The element overwrites bases rather than being inserted, so the genome stays 100000 long.
    // The copies start at 15000, 45000 and 75000, and are recorded as half-open intervals.
    std::string g = sim.randomSequence(100000);
    const std::string element = sim.randomSequence(2000);
    for (int k = 0; k < 3; k++) {
        const int at = 15000 + 30000 * k;
        g.replace(size_t(at), element.size(), element);
        copies.push_back({at, at + 2000});
    }
    return g;
}

/// The reference interval [lo, hi) a read covers.
struct Span {
    int lo, hi;
    bool reverse;
};

// Clipping shortens a read at its far end, which is the low end of the reference interval for a
// reverse read. With start 500, length 250 and 200 bases left, a forward read covers [500, 700)
// and a reverse one [550, 750).
Span spanOf(const SimRead& r, int readLen) {
    const SimOrigin& o = r.origin;
    if (!o.reverse) return {o.start, o.start + std::min(readLen, o.length), false};
    return {o.start + o.length - std::min(readLen, o.length), o.start + o.length, true};
}

// Zero or negative when the spans do not meet, which the threshold tests below handle without a
// special case.
int shared(const Span& a, const Span& b) { return std::min(a.hi, b.hi) - std::max(a.lo, b.lo); }

// One shared base is enough; a span ending exactly where a copy starts does not count.
bool inRepeat(const Span& s, const std::vector<std::pair<int, int>>& copies) {
    for (const auto& c : copies)
        if (s.hi > c.first && s.lo < c.second) return true;
    return false;
}

FlowSimOptions readOptions(int meanLength) {
    FlowSimOptions o;
    o.meanLength = meanLength;
    o.sdLength = 30;
    return o;
}

}  // namespace

TEST(OverlapperSim, AssemblySearchFindsTheTrueOverlaps) {
    FlowSim sim(51, readOptions(250));
    std::vector<std::pair<int, int>> copies;
    const std::string genome = repeatGenome(sim, copies);
    sim.addReference("chr", genome);
    // Sixteenfold coverage: 6400 reads of 250 bases on average.
    const int n = 16 * 100000 / 250;
    std::vector<SimRead> reads = sim.reads(n);
    std::vector<std::string> bases;
    std::vector<Span> spans;
    for (const SimRead& r : reads) {
        // The same clipped bases go into the seed table and into the span, so the truth matches
        // what the finder sees.
        bases.push_back(r.clippedBases());
        spans.push_back(spanOf(r, int(bases.back().size())));
    }
    FinderSetup s(ProjectFixture::ASSEMBLY);
    s.open();
    s.build(bases);
    Overlapper f(s.table.get());
    s.attach(f);

    // Reads sorted by start, to list the true overlaps of a query quickly.
    std::vector<int> byStart(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) byStart[size_t(i)] = i;
    std::sort(byStart.begin(), byStart.end(), [&](int a, int b) { return spans[size_t(a)].lo < spans[size_t(b)].lo; });

    int trueLong = 0, foundLong = 0, reported = 0, correct = 0;
    std::vector<char> found(static_cast<size_t>(n));
    // Every fourth read serves as a query, which bounds the run time, while all reads stay in the
    // table as subjects.
    for (int q = 0; q < n; q += 4) {
        // Frees the records of the previous query; ovl is local to the loop, so no pointer to them
        // is kept.
        f.diffAlignPool.reset();
        f.findOverlaps(q, stringbuffer(bases[size_t(q)].c_str()), nullptr, nullptr, 0, 1, 0, 0, true);
        std::vector<DiffAlign*> ovl, cycles;
        f.asmDoExtensions(ovl, cycles);
        std::fill(found.begin(), found.end(), 0);
        // A read touching a repeat may rightly match another copy far from its origin, which would
        // look like a false overlap. Such queries count for recall but not for precision.
        const bool outside = !inRepeat(spans[size_t(q)], copies);
        for (const DiffAlign* a : ovl) {
            found[size_t(a->subjId)] = 1;
            if (!outside) continue;
            reported++;
            // An overlap is correct from 40 truly shared bases on, a looser bar than the 80 used
            // for recall.
            correct += shared(spans[size_t(q)], spans[size_t(a->subjId)]) >= 40 ? 1 : 0;
        }
        for (int j : byStart) {
            // The reads are sorted by start, so no later one can reach the query either.
            if (spans[size_t(j)].lo >= spans[size_t(q)].hi) break;
            if (j == q || shared(spans[size_t(q)], spans[size_t(j)]) < 80) continue;
            trueLong++;
            foundLong += found[size_t(j)];
        }
    }
    const double recall = double(foundLong) / trueLong, precision = double(correct) / reported;
    printf("assembly: recall %.4f (%d of %d, 80+ shared bases), precision outside repeats %.4f (%d of %d)\n", recall,
           foundLong, trueLong, precision, correct, reported);
    EXPECT_GE(recall, 0.95);
    EXPECT_GE(precision, 0.98);
}

TEST(OverlapperSim, MappingPlacesReadsChimerasAndSplitReads) {
    FlowSim sim(52, readOptions(250));
    std::vector<std::pair<int, int>> copies;
    const std::string genome = repeatGenome(sim, copies);
    sim.addReference("chr", genome);
    FinderSetup s(ProjectFixture::MAPPING);
    s.open();
    s.build({genome});
    Overlapper f(s.table.get());
    s.attach(f);
    SeqRegions regions;
    Overlapper::OverlapLists out;
    // The lists point to records of the pool, so both are emptied together before a new query.
    // Query id 1 is the first one after the single reference, 0.
    auto map = [&](const std::string& q) {
        out.clear();
        f.diffAlignPool.reset();
        f.findOverlaps(1, stringbuffer(q.c_str()), nullptr, nullptr, 0, 1, 0, 0, false);
        f.DoExtensions(regions, out, false);
    };
    // Placed: an alignment of its list on the right strand whose implied start lies within 5
    // bases of the truth (a read inside a repeat copy has the other copies as alternatives).
    auto placedAt = [&](const std::vector<DiffAlign*>& list, int start, int length, bool reverse) {
        for (const DiffAlign* a : list) {
            if (a == nullptr || (a->dir == 1) != reverse) continue;
            // Extends the alignment to the read's first reference base, 0-based. A 250-base read
            // at 1000 gives 1001 - 1 = 1000 forward; reversed, with query base 240 on subject
            // 1011, it gives 1011 + 240 - 250 - 1 = 1000.
            const int implied = reverse ? a->subjStart + a->queryStart - length - 1 : a->subjStart - a->queryStart;
            if (std::abs(implied - start) <= 5) return true;
        }
        return false;
    };

    const int n = 20 * 100000 / 250;
    int placed = 0;
    for (const SimRead& r : sim.reads(n)) {
        map(r.clippedBases());
        bool ok = false;
        // One matching list is enough, so a read split into several segments still counts as
        // placed.
        for (const auto& list : out) ok |= placedAt(list, r.origin.start, r.origin.length, r.origin.reverse);
        placed += ok ? 1 : 0;
    }
    printf("mapping: %d of %d reads placed at their origin\n", placed, n);
    EXPECT_GE(placed, n * 99 / 100);

    // Chimeras: two 150-base pieces from far apart give two segment lists, each at its origin
    // (pieces taken outside the repeat copies).
    auto unique = [&](int at, int len) { return !inRepeat({at, at + len, false}, copies); };
    int twoLists = 0;
    // The two pieces start 49000 bases apart, and each start is moved on in steps of 1000 until
    // its piece is clear of the repeat copies.
    for (int k = 0, a = 1000, b = 50000; k < 20; k++, a += 2000, b += 1000) {
        while (!unique(a, 150)) a += 1000;
        while (!unique(b, 150)) b += 1000;
        map(genome.substr(size_t(a), 150) + genome.substr(size_t(b), 150));
        // The second piece starts at query base 151, so its implied read start lies 150 before b:
        // for b = 50000, 50001 - 151 = 49850.
        if (out.size() == 2 && placedAt(out[0], a, 150, false) && placedAt(out[1], b - 150, 150, false)) twoLists++;
    }
    EXPECT_EQ(twoLists, 20);

    // A read missing 40 reference bases: one stitched alignment over both halves.
    int stitched = 0;
    for (int k = 0, a = 2000; k < 20; k++, a += 4500) {
        while (!unique(a, 280)) a += 1000;
        // The halves cover offsets 0..119 and 160..279 from a, so 240 query bases span 280
        // reference bases. For a = 2000 the stitched alignment must run from 2001 to 2280.
        map(genome.substr(size_t(a), 120) + genome.substr(size_t(a + 160), 120));
        if (out.size() == 1 && out[0][0]->isStitched && out[0][0]->subjStart == a + 1 && out[0][0]->subjEnd == a + 280)
            stitched++;
    }
    EXPECT_EQ(stitched, 20);
}
