/*
 * Appends scaffold a to the 3' end of s, optionally with b laid alongside a as the second row of
 * regions. Pairs that span the join supply the gap estimate and have their final distance
 * recorded. The remaining links are then shifted to the new outer ends, the regions are copied
 * over with their chords reassigned to s, and a and b are deleted. Callers must therefore orient
 * the scaffolds first and drop their pointers to a and b afterwards.
 */
#include "contigs/ContigPhase.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "readstore/PairedEndInfo.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "util/Failure.h"

namespace {

ChordRegion gapRegion(int scaffoldId, int len) {
    ChordRegion r;
    r.endCol = len;
    r.scaffoldId = scaffoldId;
    r.inTargetRegion = 1;
    return r;
}

const ScaffoldPairList& links(const Scaffold* s, int end) {
    static const ScaffoldPairList empty;
    return s->pairLinks[end] ? *s->pairLinks[end] : empty;
}

}  // namespace

void ContigPhase::concatScaffolds(Scaffold* s, Scaffold* a, Scaffold* b, int gap) {
    // New end lists and the two facing lists.
    ScaffoldPairList* n5 = new ScaffoldPairList(links(s, 0));
    // Links at the two outer ends keep their distances, since nothing is added beyond those ends.
    ScaffoldPairList* n3 = new ScaffoldPairList(links(a, 1));
    if (b != nullptr) n3->insert(n3->end(), links(b, 1).begin(), links(b, 1).end());
    const ScaffoldPairList u = links(s, 1);
    ScaffoldPairList w = links(a, 0);
    if (b != nullptr) w.insert(w.end(), links(b, 0).begin(), links(b, 0).end());

    // Pairs spanning the join, and the distinct gap estimates of trusted libraries.
    std::vector<std::pair<int, int>> spanning;  // (index in u, index in w)
    std::set<int> matched, estimates;
    int64_t estimateSum = 0;
    for (size_t i = 0; i < u.size(); i++) {
        const int mate = seqCache->getPairOtherId(u[i].first);
        if (mate == INTNULL) continue;
        for (size_t j = 0; j < w.size(); j++) {
            if (w[j].first != mate) continue;
            spanning.emplace_back(int(i), int(j));
            matched.insert(mate);
            const int lib = getLibraryId(u[i].first);
            if (libraryTrusted(lib)) {
                const int e = int(std::trunc(libraryAvg(lib) + 0.5f)) - (u[i].second + w[j].second);
                // Equal estimates enter the sum once. A library average of 3000 with distances
                // 1200 and 1500 gives 300; another pair with 1000 and 1600 gives 400.
                if (estimates.insert(e).second) estimateSum += e;
            }
            break;
        }
    }
    if (gap == INTNULL) {
        // Fewer than two distinct estimates give the default of 25; otherwise the rounded mean is
        // used but never less than 25, so 300 and 400 give 350. A gap passed in by the caller is
        // taken as it is.
        if (estimates.size() < 2) gap = 25;
        else gap = std::max(25, int(std::trunc(double(estimateSum) / double(estimates.size()) + 0.5)));
    }

    for (const std::pair<int, int>& p : spanning) {
        const int read = u[size_t(p.first)].first;
        const int d = u[size_t(p.first)].second + w[size_t(p.second)].second + gap;
        if (d >= 0) seqCache->addPairDistance(read, d);
    }

    int la = a->getSeqLen();
    // Two scaffolds side by side count with their mean length when distances are shifted past
    // them.
    if (b != nullptr) la = (la + b->getSeqLen()) / 2;
    const int ls = s->getSeqLen();

    for (const std::pair<int, int>& e : u) {
        if (matched.count(e.first)) continue;
        const int o = getPairOtherScaffoldId(e.first);
        if (o == INTNULL) continue;
        // A read facing the join now lies behind the appended length and the gap as seen from the
        // new 3' end.
        const int d = e.second + la + gap;
        const int od = getPairOtherDistance(e.first);
        if (od == INTNULL || o == a->id || (b != nullptr && o == b->id)) continue;
        const int lib = getLibraryId(e.first);
        if (gap != 0 && libraryTrusted(lib) && od + d > libraryMax(lib)) continue;
        n3->emplace_back(e.first, d);
    }
    for (const std::pair<int, int>& e : w) {
        if (matched.count(e.first)) continue;
        const int o = getPairOtherScaffoldId(e.first);
        if (o == INTNULL) continue;
        const int d = e.second + ls + gap;
        const int od = getPairOtherDistance(e.first);
        if (od == INTNULL || o == s->id) continue;
        const int lib = getLibraryId(e.first);
        if (gap != 0 && libraryTrusted(lib) && od + d > libraryMax(lib)) continue;
        n5->emplace_back(e.first, d);
    }
    // Installed only after both loops, because getPairOtherDistance still searches the old lists.
    s->setPairs(0, n5);
    s->setPairs(1, n3);

    if (gap > 0) {
        s->regions.push_back(gapRegion(s->id, gap));
        // regions and secondRegions grow in step, so that one index addresses both rows.
        s->secondRegions.push_back(ChordRegion());
    }
    const int na = a->getNumRegions();
    const int n = b != nullptr ? std::max(na, b->getNumRegions()) : na;
    for (int j = 0; j < n; j++) {
        // The shorter row is padded with blank regions, which the INTNULL checks below leave
        // untouched.
        ChordRegion primary = j < na ? a->regions[size_t(j)] : ChordRegion();
        ChordRegion alt;
        if (b != nullptr) {
            if (j < b->getNumRegions()) alt = b->regions[size_t(j)];
        } else if (j < na && size_t(j) < a->secondRegions.size()) {
            alt = a->secondRegions[size_t(j)];
        }
        for (ChordRegion* r : {&primary, &alt}) {
            if (r->scaffoldId != INTNULL) r->scaffoldId = s->id;
            if (r->chordId != INTNULL && r->otherId == 0) {
                chordScaffolds.at(size_t(r->chordId)) = s;
                // Taken before the push, so the count equals the index this region is about to
                // get.
                chordMarks.at(size_t(r->chordId)) = s->getNumRegions();
            }
        }
        s->regions.push_back(primary);
        s->secondRegions.push_back(alt);
        s->statsDirty = true;
    }
    s->statsDirty = true;

    // Regions were copied by value above, so nothing in s depends on a or b once they go.
    scaffoldList->removeScaffold(a);
    delete a;
    if (b != nullptr) {
        scaffoldList->removeScaffold(b);
        delete b;
    }
}
