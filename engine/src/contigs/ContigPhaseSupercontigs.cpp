/*
 * Joins scaffolds across two small branch shapes seen from an end of S with exactly two edges. In
 * a bubble both neighbours lead to the same end of one further scaffold; in an insertion one
 * neighbour leads into the other. The scaffolds are flipped into a common direction and appended
 * to S, and the scan repeats until a whole pass joins nothing, because a join can give a scaffold
 * already passed a new shape.
 */
#include "contigs/ContigPhase.h"

#include <algorithm>

#include "scaffold/ScaffoldList.h"

namespace {

// A second-track slot whose scaffoldId is INTNULL is unused. Scaffolds with a used slot are not
// taken as a branch.
bool hasAlternates(const Scaffold* s) {
    return std::any_of(s->secondRegions.begin(), s->secondRegions.end(),
                       [](const ChordRegion& r) { return r.scaffoldId != INTNULL; });
}

}  // namespace

void ContigPhase::asmBuildSupercontigs() {
    typedef std::vector<std::pair<int, int>> Edges;
    Edges e, ain, aout, bin, bout, oin;
    bool joined = true;
    while (joined) {
        joined = false;
        for (size_t i = 0; i < scaffoldList->scaffolds.size(); i++) {
            Scaffold* s = scaffoldList->scaffolds[i];
            if (s == nullptr || s->useCount > 0) continue;
            for (int k = 0; k < 2; k++) {
                e.clear();
                getScaffoldEdges(s, k, e);
                if (e.size() != 2) continue;
                Scaffold* a = scaffoldList->getScaffold(e[0].first);
                Scaffold* b = scaffoldList->getScaffold(e[1].first);
                const int ae = e[0].second, be = e[1].second;
                ain.clear(), aout.clear(), bin.clear(), bout.clear();
                getScaffoldEdges(a, ae, ain);
                getScaffoldEdges(a, 1 - ae, aout);
                getScaffoldEdges(b, be, bin);
                getScaffoldEdges(b, 1 - be, bout);

                if (ain.size() == 1 && bin.size() == 1) {
                    // Bubble: A and B between S and one other scaffold O.
                    if (aout.size() != 1 || bout.size() != 1 || aout[0] != bout[0]) continue;
                    Scaffold* o = scaffoldList->getScaffold(aout[0].first);
                    const int oe = aout[0].second;
                    if (s == a || s == b || s == o || a == b || a == o || b == o) continue;
                    oin.clear();
                    getScaffoldEdges(o, oe, oin);
                    if (oin.size() != 2 || hasAlternates(a) || hasAlternates(b) || loopCheck(a->id, 1000, 20))
                        continue;
                    // B goes into the main track only if it is longer than A and A is not more
                    // than twice as deep. Depths 30 and 10 put A first even when A is shorter.
                    const bool aFirst = a->getAvgDepth() > 2 * b->getAvgDepth() || a->getSeqLen() >= b->getSeqLen();
                    Scaffold* h = aFirst ? a : b;
                    Scaffold* alt = aFirst ? b : a;
                    // concatScaffolds is called with S leaving by end 1 and the others entered at
                    // end 0. The edges above were read before these flips, so their end numbers no
                    // longer hold; the break drops them.
                    if (k == 0) flipScaffold(s);
                    if (ae == 1) flipScaffold(a);
                    if (be == 1) flipScaffold(b);
                    if (oe == 1) flipScaffold(o);
                    concatScaffolds(s, h, alt, 0);
                    concatScaffolds(s, o, nullptr, 0);
                    joined = true;
                    break;
                }

                // Insertion: M between S and F.
                Scaffold* m;
                Scaffold* f;
                int me, fe;
                // Pairs compare scaffold and end together: M's far side must reach the very end of
                // F that S reaches. That end then has two edges, one from S and one from M.
                if (ain.size() == 1 && aout.size() == 1 && bin.size() == 2 && aout[0] == e[1]) {
                    m = a, me = ae, f = b, fe = be;
                } else if (bin.size() == 1 && bout.size() == 1 && ain.size() == 2 && bout[0] == e[0]) {
                    m = b, me = be, f = a, fe = ae;
                } else {
                    continue;
                }
                if (s == m || s == f || m == f || hasAlternates(m) || loopCheck(m->id, 1000, 20)) continue;
                if (k == 0) flipScaffold(s);
                if (me == 1) flipScaffold(m);
                if (fe == 1) flipScaffold(f);
                concatScaffolds(s, m, nullptr, 0);
                concatScaffolds(s, f, nullptr, 0);
                joined = true;
                break;
            }
        }
    }
}
