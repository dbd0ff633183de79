/*
 * Traces routes out of a chord end and copies the chosen contigs into a scaffold gap. getSeqPath
 * follows reads from chord to chord, while fillPath steps over single edges from contig to contig,
 * and neither picks a branch where the way divides. fillScaffoldGap swaps the gap for copied
 * regions and then has refreshChordMarks renew the stored region indexes, which the change has
 * shifted.
 */
#include "contigs/ContigPhase.h"

#include <cstdio>
#include <set>

#include "chords/Chord.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "scaffold/ScaffoldList.h"

namespace {
const char* endText(int end) { return end == 1 ? "3'" : "5'"; }
}  // namespace

// Lists the chords that reads on the only edge at this end pass next, each with the end it is left
// by. Reads may differ in length but not in content: A B and A B C give A B C, while A B and A D
// give false. The path must be empty on entry, as entries are compared with what it already holds.
bool ContigPhase::getSeqPath(ChordEnd from, std::vector<std::pair<int, int>>& path) {
    Chord* c = chordMatrix->getChord(from.first);
    if (c->getNumEdges(from.second) != 1) return false;
    ChordEdgePtr edge = c->getEdge(from.second, 0);
    for (ChordNodePtr cn = edge->getFirst(from); cn != nullptr; cn = edge->getNext(from)) {
        const bool reversed = cn->getSeqStart() < 0;
        // Leaving a reversed node by its 3' end, or a forward one by its 5' end, leads towards the
        // start of the read.
        const bool backward = (from.second == 1 && reversed) || (from.second == 0 && !reversed);
        size_t k = 0;
        for (ChordNodePtr n = backward ? chordMatrix->getPreviousNode(cn) : cn->getSeqNext(); n != nullptr;
             n = backward ? chordMatrix->getPreviousNode(n) : n->getSeqNext(), k++) {
            const bool nRev = n->getSeqStart() < 0;
            const std::pair<int, int> entry(n->getChordId(), backward ? (nRev ? 1 : 0) : (nRev ? 0 : 1));
            if (path.size() < k + 1) {
                path.push_back(entry);
            } else if (path[k] != entry) {
                path.clear();
                return false;
            }
        }
    }
    return true;
}

// Returns true at a fork, with stop.first INTNULL, or at a chord end that is not the end of a
// contig, with stop set to it. Returns false at a dead end, where the entries so far remain, and
// on a contig with several contigNum values or a passed limit, where the path is cleared.
bool ContigPhase::fillPath(ChordEnd from, std::vector<std::pair<int, int>>& path, ChordEnd& stop, int maxDist,
                           int maxLinks, bool verbose) {
    path.clear();
    stop.first = INTNULL;
    int64_t length = 0;
    if (verbose) printf("   fillPath from %d-%s:  ", from.first, endText(from.second));
    ChordEnd e = from;
    while (true) {
        Chord* c = chordMatrix->getChord(e.first);
        const int n = c->getNumEdges(e.second);
        if (n == 0) {
            if (verbose) printf("noEdgesStop");
            return false;
        }
        if (n > 1) {
            if (verbose) printf("multiEdgesStop");
            return true;
        }
        const ChordEnd f = c->getEdge(e.second, 0)->getOtherEnd(e);
        Scaffold* t = chordScaffolds.at(size_t(f.first));
        if (t == nullptr || (f != t->getEndChordEnd(0) && f != t->getEndChordEnd(1))) {
            stop = f;
            if (verbose) printf("midScaffoldStop:%d-%s\n", f.first, endText(f.second));
            return true;
        }
        const int entered = f == t->getEndChordEnd(0) ? 0 : 1;
        path.emplace_back(t->id, entered);
        if (verbose) printf("%d-%s  ", t->id, endText(entered));
        int contig = INTNULL;
        bool multi = false;
        for (const ChordRegion& r : t->regions) {
            if (r.scaffoldId == INTNULL) continue;
            if (contig == INTNULL) contig = r.contigNum;
            else if (r.contigNum != contig) multi = true;
        }
        if (multi) {
            if (verbose) printf("MultiContigStop");
            path.clear();
            return false;
        }
        length += t->getSeqLen();
        if (length > maxDist) {
            if (verbose) printf("MaxDistStop");
            path.clear();
            return false;
        }
        // Each round that goes on adds one entry, so this limit also ends a walk round a circle.
        // With maxLinks 10 the eleventh contig fails.
        if (int(path.size()) > maxLinks) {
            if (verbose) printf("MaxLinksStop");
            path.clear();
            return false;
        }
        e = t->getEndChordEnd(1 - entered);
    }
}

// Regions with a nonzero otherId, the number fillScaffoldGap gives its copies, are passed over, so
// a copied chord keeps the mark for its place in its own contig.
void ContigPhase::refreshChordMarks(Scaffold* t) {
    for (size_t j = 0; j < t->regions.size(); j++) {
        for (const ChordRegion* r : {&t->regions[j], j < t->secondRegions.size() ? &t->secondRegions[j] : nullptr}) {
            if (r != nullptr && r->chordId != INTNULL && r->otherId == 0) chordMarks.at(size_t(r->chordId)) = int(j);
        }
    }
}

void ContigPhase::fillScaffoldGap(Scaffold* t, int g, const std::vector<std::pair<int, bool>>& contigs) {
    std::vector<ChordRegion> nr, na;
    for (const std::pair<int, bool>& c : contigs) {
        Scaffold* p = scaffoldList->getScaffold(c.first);
        const int copy = ++p->useCount;
        const int n = p->getNumRegions();
        for (int k = 0; k < n; k++) {
            const size_t idx = size_t(c.second ? n - 1 - k : k);
            // Both regions are copied by value, so the source contig keeps its own ids and flags.
            ChordRegion prim = p->regions[idx];
            ChordRegion alt = idx < p->secondRegions.size() ? p->secondRegions[idx] : ChordRegion();
            for (ChordRegion* r : {&prim, &alt}) {
                if (r->scaffoldId == INTNULL) continue;
                r->scaffoldId = t->id;
                r->otherId = copy;
                // A flipped contig goes in from its last region to its first, 2, 1, 0 for three
                // regions, with its chords turned over. Gap regions have no chord to turn.
                if (c.second && r->chordId != INTNULL) r->flipFlag = !r->flipFlag;
            }
            nr.push_back(prim);
            na.push_back(alt);
        }
    }
    if (!nr.empty()) {
        t->replaceRegion(g, nr, na);
    } else {
        (void)t->regions.at(size_t(g));
        // With no contigs to insert, the flanks become neighbours. The at() call above throws on a
        // bad g, which erase would not check.
        t->regions.erase(t->regions.begin() + g);
        if (size_t(g) < t->secondRegions.size()) t->secondRegions.erase(t->secondRegions.begin() + g);
        t->statsDirty = true;
    }
    refreshChordMarks(t);
}
