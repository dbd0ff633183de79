/*
 * Turns the contig scaffolds of a cDNA assembly into isotig scaffolds grouped by isogroup. Each
 * connected component of contigs is handled alone: its isotigs are built and filtered, its
 * scaffolds are added to a new list, and its contig scaffolds are then freed. The finishing pass
 * counts contigs, sorts the isogroups, swaps the new list into the phase and renumbers everything
 * in sorted order. Components must keep their order until then, since isogroup numbers index into
 * them.
 */
#include "contigs/ContigPhase.h"

#include <algorithm>
#include <unordered_map>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "project/Context.h"
#include "scaffold/ScaffoldList.h"
#include "util/Logger.h"

namespace {

/// Deletes a contig scaffold and clears its chords' entries in the chord-to-scaffold table.
void releaseContigScaffold(ScaffoldList& list, std::vector<Scaffold*>& chordScaffolds, int id) {
    Scaffold* s = list.getScaffold(id);
    for (const std::vector<ChordRegion>* track : {&s->regions, &s->secondRegions})
        for (const ChordRegion& r : *track) {
            // Regions without a chord have no table entry. An entry that already points to another
            // scaffold is left alone.
            if (r.chordId == INTNULL) continue;
            Scaffold*& slot = chordScaffolds.at(size_t(r.chordId));
            if (slot == s) slot = nullptr;
        }
    list.removeScaffold(s);
    delete s;
}

}  // namespace

void ContigPhase::buildAsmCdnaScaffolds() {
    if (context->isotigDepthSplit) splitScaffoldsByDepth();
    numIsogroups = 0;
    numIsotigs = 0;
    isogroupNodes.clear();
    isogroupNodes.reserve(1000);
    isotigs.clear();
    isotigs.reserve(1000);
    ScaffoldList* list = new ScaffoldList();
    getConnectedComponents(components);
    for (const std::set<int>& comp : components) {
        // The isotig list is shared by the steps below, so it is emptied per component. When
        // buildIsogroup() returns false, building and filtering are skipped but
        // buildIsotigScaffolds() still runs.
        isotigs.clear();
        if (buildIsogroup(comp)) {
            buildIsotigs();
            filterIsotigs();
        }
        buildIsotigScaffolds(list);
        // No later component links to this one's contig scaffolds: they go now, and their
        // chords look up no scaffold from here on.
        for (int id : comp) releaseContigScaffold(*scaffoldList, chordScaffolds, id);
    }
    int large = 0, small = 0;
    finishAsmCdnaScaffolds(list, components, large, small);
    if (context->logger != nullptr) {
        context->logger->print("   -> %d large contigs, %d all contigs\n", large, large + small);
        context->logger->print("   -> %d isogroups, %d isotigs\n", numIsogroups, numIsotigs);
    }
}

void ContigPhase::finishAsmCdnaScaffolds(ScaffoldList* list, const std::vector<std::set<int>>& comps, int& large,
                                         int& small) {
    // Contig counts, each contig once with the length of its first occurrence.
    std::vector<bool> counted;
    // INTNULL and negative numbers are ignored. A length equal to the threshold counts as large.
    auto count = [&](int num, int64_t len) {
        if (num == INTNULL || num < 0) return;
        if (counted.size() <= size_t(num)) counted.resize(size_t(num) + 1, false);
        if (counted[size_t(num)]) return;
        counted[size_t(num)] = true;
        (len < context->largeContigThresh ? small : large)++;
    };
    for (const Scaffold* s : list->scaffolds) {
        if (s == nullptr) continue;
        int cur = INTNULL;
        int64_t len = 0;
        for (const ChordRegion& r : s->regions) {
            // Neighbouring regions of one contig are summed before counting: contig 7 with 300 and
            // 250, then contig 9 with 100, gives count(7, 550) and count(9, 100). The last run is
            // counted after the loop.
            if (r.contigNum != cur) {
                if (cur != INTNULL) count(cur, len);
                cur = r.contigNum;
                len = 0;
            }
            len += r.seqLen;
        }
        if (cur != INTNULL) count(cur, len);
    }

    // Isogroups: runs of neighbouring scaffolds with one isogroup number.
    std::vector<IsogroupSortInfo> groups;
    const std::vector<Scaffold*>& slots = list->scaffolds;
    for (size_t i = 0; i < slots.size(); i++) {
        Scaffold* s = slots[i];
        if (s == nullptr) continue;
        // A scaffold joins the current group only if it sits in the very next slot. With first 3
        // and two isotigs, slot 5 extends the group; if slot 5 is null, slot 6 opens a new one
        // even with the same isogroup number.
        if (groups.empty() || slots[size_t(groups.back().first)]->isogroupNum != s->isogroupNum ||
            size_t(groups.back().first + groups.back().numIsotigs) != i) {
            IsogroupSortInfo g;
            g.first = int(i);
            // Isogroup numbers start at 1, so isogroup 1 reads component 0.
            g.numContigs = int(comps.at(size_t(s->isogroupNum - 1)).size());
            groups.push_back(g);
        }
        IsogroupSortInfo& g = groups.back();
        g.numIsotigs++;
        for (const ChordRegion& r : s->regions) g.totalLength += r.seqLen;
    }
    std::stable_sort(groups.begin(), groups.end(), IsogroupSortFnctr());

    // The contig scaffolds go; the per-read words stay with the phase.
    ScaffoldList* contigList = scaffoldList;
    scaffoldList = new ScaffoldList();
    scaffoldList->seqInfo.swap(contigList->seqInfo);
    delete contigList;
    // The old scaffolds were just deleted, so no chord may keep a pointer to one.
    std::fill(chordScaffolds.begin(), chordScaffolds.end(), nullptr);
    const int numChords = chordMatrix->getNumChords();
    // Chords start without a contig; only those found in the final regions get a number below.
    for (int i = 0; i < numChords; i++)
        if (Chord* c = chordMatrix->getChord(i)) c->contigId = INTNULL;

    // Renumber isogroups, isotigs and contigs in the sorted order.
    int isotigCounter = 0, contigCounter = 0;
    std::unordered_map<int, int> contigMap;
    for (size_t k = 0; k < groups.size(); k++) {
        // Lookups start afresh for each isogroup while the counter runs on: old contigs 7 and 9 in
        // the first group become 1 and 2, and old contig 4 in the second becomes 3.
        contigMap.clear();
        const IsogroupSortInfo& g = groups[k];
        for (int j = 0; j < g.numIsotigs; j++) {
            Scaffold* s = slots[size_t(g.first + j)];
            s->isogroupNum = int(k) + 1;
            // A scaffold without an isotig number stays without one and uses up no number.
            if (s->isotigNum != INTNULL) s->isotigNum = ++isotigCounter;
            scaffoldList->addScaffold(s);
            for (ChordRegion& r : s->regions) {
                auto it = contigMap.find(r.contigNum);
                int num;
                if (it != contigMap.end()) {
                    num = it->second;
                } else {
                    num = ++contigCounter;
                    contigMap[r.contigNum] = num;
                    // Keeps the old-to-new mapping beyond this function, whereas contigMap lasts
                    // for one group.
                    contigIdMap[r.contigNum] = num;
                }
                r.contigNum = num;
                r.scaffoldId = s->id;
                if (r.chordId != INTNULL) chordMatrix->getChord(r.chordId)->contigId = num;
            }
            s->statsDirty = true;
        }
    }
    // The slots reference points into this list, so it can go only after the renumbering. Its
    // scaffolds now belong to the phase's new list.
    list->clean(false);
    delete list;
}
