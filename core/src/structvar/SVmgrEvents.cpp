// Rearrangement events: the finalisation of the clusters into events at the first report.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <queue>
#include <unordered_map>

#include "project/Context.h"
#include "readstore/PairedEndInfo.h"
#include "readstore/SeqCache.h"
#include "structvar/SVmgr.h"
#include "util/Failure.h"

namespace {

// The position in this list is the type code. The finders pass these codes as plain numbers, so a
// new title in the middle would rename the events after it.
const char* const kCategoryTitles[] = {
    "DELETION",
    "SUBSTITUTION",
    "INSERTION",
    "INVERSION",
    "DUPLICATION, TANDEM",
    "DUPLICATION, TANDEM, INVERTED",
    "FUSION",
    "TRANSLOCATION",
    "DUPLICATION, INTERSPERSED",
    "TRANSLOCATION, INVERTED",
    "DUPLICATION, INTERSPERSED, INVERTED",
    "CIRCULAR GENOME",
    "EXON SPLICE",
};

}  // namespace

void SVmgr::initFinal(SeqCache* sc) {
    // Pruning closes gaps and so changes slot numbers; it has to be done before entries record
    // them.
    pruneVeryLowConfidenceEvents();
    // Needed before the next two steps: the read-pair confidence test takes the read store, and
    // the pair window comes from its library data.
    seqCache = sc;
    buildDisplayOrder();
    makeCategorizations();
}

// Side 3 takes no part. Events equal on both sides keep the order in which the finders made them,
// because the caller sorts stably.
bool SVmgr::sortCategoriesFn(const SVcategoryItem& a, const SVcategoryItem& b) {
    if (a.refId1 != b.refId1) return a.refId1 < b.refId1;
    if (a.refPos1 != b.refPos1) return a.refPos1 < b.refPos1;
    if (a.refId2 != b.refId2) return a.refId2 < b.refId2;
    return a.refPos2 < b.refPos2;
}

void SVmgr::makeCategorizations() {
    // The pair window is one and a half times the average distance of the first library, cut to a
    // whole number: 301 gives 451. A distance set by the user replaces the measured one. Without a
    // library the window keeps the value it had.
    if (seqCache != nullptr && seqCache->pairInfo != nullptr && !seqCache->pairInfo->libraries.empty()) {
        const PairedEndInfo::PairedEndLibrary& lib = seqCache->pairInfo->libraries[0];
        const float dist = lib.userSet ? lib.userAvgDist : lib.avgDist;
        pairDistThresh = int(double(dist) * 1.5);
    }
    // The order of the finders is a priority. An entry tied by one finder isn't taken into a new
    // event by a later one, so the events that need the most evidence come first and plain
    // deletions take what is left.
    findNonTandemDupsOrTranslocations();
    findFusions();
    findTandemDuplications();
    findInversions();
    findInsertions();
    findDeletions();
    // While the finders run, an event number is a position in categories, so sorting has to wait
    // until the last of them is done.
    std::stable_sort(categories.begin(), categories.end(), sortCategoriesFn);
    for (SVcategoryItem& item : categories) {
        // Members are pairs of display id and confidence, so this puts them in display order. One
        // member of high confidence is enough to raise the whole event.
        std::sort(item.members.begin(), item.members.end());
        for (const auto& m : item.members)
            if (m.second) item.highConfidence = true;
    }
    for (int code = 0; code <= 12; code++) categoryNames[code] = kCategoryTitles[code];
}

// Ties an entry to an event, opening the event if its number is the next free one. With three
// events, number 3 opens a fourth and number 2 joins the third. The type counts just on opening;
// callers that join an existing event pass -1.
bool SVmgr::tieEventToCatItem(int event, displaySVorderElem& elem, int type) {
    const int id = displayIdOf(elem);
    // A tied entry is never moved or added twice. The answer is true if it already belongs to this
    // very event, which lets a caller repeat the call for its seed, and false if it belongs
    // elsewhere or the event doesn't exist yet.
    if (isTied(elem)) {
        if (event < 0 || size_t(event) >= categories.size()) return false;
        for (const auto& m : categories[size_t(event)].members)
            if (m.first == id) return true;
        return false;
    }
    if (size_t(event) == categories.size()) {
        SAFE_ASSERT_TEXT(type >= 0, "false");
        categories.emplace_back();
        categories.back().type = type;
    }
    SAFE_ASSERT(event >= 0 && size_t(event) < categories.size());
    // Copies the stored confidence, so the event can be rated later without running the test
    // again.
    const bool hc = isPaired(elem) ? pairCluster(elem)->keptHC : pointCluster(elem)->keptHC;
    categories[size_t(event)].members.emplace_back(id, hc);
    elem.eventIds.push_back(event);
    return true;
}

// Goes through the members in display order and lets each overwrite a side until a split pair has
// fixed it. With a read pair at 100, a split pair at 104 and a read pair at 110, side 1 ends at
// 104; with the two read pairs alone it ends at 110.
void SVmgr::assignCoords(int event, const std::set<int>& displayIds) {
    SVcategoryItem& item = categories[size_t(event)];
    for (int id : displayIds) {
        const displaySVorderElem& e = displayOrder[size_t(id)];
        if (isPaired(e)) {
            const SVfalsePairCluster* c = pairCluster(e);
            if (!item.precise1) {
                item.refId1 = c->refId1;
                item.refPos1 = c->effPos1;
                item.context1 = c->context1;
                item.regionName1 = c->regionName1;
                item.precise1 = e.kind == 'c';
            }
            // In support the second key is the side of the event, and the value tells which side
            // of the entry backs it: false for its side 1, true for its side 2.
            item.support[id][1] = false;
            if (!item.precise2) {
                item.refId2 = c->refId2;
                item.refPos2 = c->effPos2;
                item.context2 = c->context2;
                item.regionName2 = c->regionName2;
                item.precise2 = e.kind == 'c';
            }
            item.support[id][2] = true;
            // A length makes sense just within one reference. It is worked out again for each
            // pair, so it follows the coordinates as they change.
            if (item.refId2 == item.refId1 && item.refPos2 != 0) {
                item.eventLength = item.refPos2 - item.refPos1;
                // For a deletion the two positions border the missing stretch, so 100 and 151 give
                // 50. For inversions and tandem duplications both ends count, so 100 and 149 also
                // give 50. Insertions and fusions keep the plain difference.
                if (item.type == 0 || item.type == 1 || item.type == 12)
                    item.eventLength--;
                else if (item.type == 3 || item.type == 4 || item.type == 5 || item.type == 11)
                    item.eventLength++;
            }
        } else {
            const SVpointCluster* c = pointCluster(e);
            // A breakpoint fills side 1 alone and doesn't mark it precise, so a later member may
            // still replace it.
            if (!item.precise1) {
                item.refId1 = c->refId;
                item.refPos1 = c->effPos;
                item.context1 = c->contextText;
                item.regionName1 = c->regionName;
            }
            item.support[id][1] = false;
        }
    }
}

void SVmgr::attachSRPs(int event) {
    // Only precise sides attract breakpoints, all within 25: look at the entries near them.
    std::vector<size_t> near;
    for (int k = 1; k <= 3; k++) {
        const SVcategoryItem& item = categories[size_t(event)];
        const bool precise = k == 1 ? item.precise1 : k == 2 ? item.precise2 : item.precise3;
        // The precise flags and positions must be in place by now, so this runs after the
        // coordinates of the event are set.
        if (!precise) continue;
        const int ref = k == 1 ? item.refId1 : k == 2 ? item.refId2 : item.refId3;
        const int pos = k == 1 ? item.refPos1 : k == 2 ? item.refPos2 : item.refPos3;
        size_t first, last;
        entryRange(ref, pos - 25, pos + 25, first, last);
        for (size_t i = first; i < last; i++)
            if (isSRP(displayOrder[i])) near.push_back(i);
    }
    // Two sides of one event can lie so close that their windows overlap and yield the same
    // breakpoint twice.
    std::sort(near.begin(), near.end());
    near.erase(std::unique(near.begin(), near.end()), near.end());
    for (size_t i : near) {
        displaySVorderElem& e = displayOrder[i];
        const SVcategoryItem& item = categories[size_t(event)];
        // Side 1 is tried before 2 and 2 before 3, so a breakpoint near several sides backs the
        // first that fits.
        int side = 0;
        if (item.precise1 && isSRPNearPos(e, item.refId1, item.refPos1, true))
            side = 1;
        else if (item.precise2 && isSRPNearPos(e, item.refId2, item.refPos2, true))
            side = 2;
        else if (item.precise3 && isSRPNearPos(e, item.refId3, item.refPos3, true))
            side = 3;
        if (side == 0) continue;
        // A breakpoint held by another event is refused and leaves no support entry. The value is
        // false because a breakpoint has no side 2.
        if (tieEventToCatItem(event, e, -1)) categories[size_t(event)].support[displayIdOf(e)][side] = false;
    }
}

bool SVmgr::isPossibleDeletion(const displaySVorderElem& elem) const {
    if (!isPaired(elem)) return false;
    const SVfalsePairCluster* c = pairCluster(elem);
    if (c->refId1 != c->refId2 || !c->forward1 || c->forward2) return false;
    // A read pair is judged by its distance value, where a negative one points to an insertion
    // instead. A split pair needs a gap of at least 50: 1000 and 1050 pass, 1000 and 1049 don't.
    if (elem.kind == 'r') return c->distance >= 0;
    return c->effPos2 - c->effPos1 >= 50;
}

bool SVmgr::isPossibleFusion(const displaySVorderElem& elem) const {
    if (!isPaired(elem)) return false;
    const SVfalsePairCluster* c = pairCluster(elem);
    // With cDNA reads mapped to a genome, two regions on the same reference can be fused, so
    // region names are compared instead of references.
    if (isCdnaGenomeMapping()) return c->regionName1 != c->regionName2;
    return c->refId1 != c->refId2;
}

bool SVmgr::isPossibleSubstitution(int event) const {
    const SVcategoryItem& item = categories[size_t(event)];
    const Context* c = project();
    const bool als = c != nullptr && c->alsFlag;
    // Uses the coordinates of the event, so they must have been assigned. The span belongs to the
    // event, while the jump is read from each split pair in turn.
    const int span = std::abs(item.refPos2 - item.refPos1);
    for (const auto& m : item.members) {
        const displaySVorderElem& e = displayOrder[size_t(m.first)];
        if (e.kind != 'c' || !isPossibleDeletion(e)) continue;
        const int jump = int(pairCluster(e)->avgQueryJump);
        // The average jump was cut to a whole number, so 19.9 counts as 19 and fails. One member
        // that passes is enough for the event.
        if (jump < 20 || span < 50) continue;
        // With this flag the lengths lost and gained must also be alike: a jump of 80 against a
        // span of 100 gives 0.8 and passes, while 60 gives 0.6 and doesn't.
        if (als) {
            // A ratio of exactly 0.7 passes: the bound is 0.7 in single precision.
            const double ratio = double(std::min(jump, span)) / double(std::max(jump, span));
            if (!(ratio > double(0.7f) && ratio < 1.3)) continue;
        }
        return true;
    }
    return false;
}

void SVmgr::findDeletions() {
    // A candidate must lie within the pair window of the seed on side 1, and the list is
    // sorted by side-1 position: the scan ends past the widest window.
    const int reach = std::max(25, pairDistThresh);
    for (size_t i = 0; i < displayOrder.size(); i++) {
        displaySVorderElem& seed = displayOrder[i];
        if (isTied(seed) || !isUsable(seed) || !isPossibleDeletion(seed)) continue;
        // The number of the event about to be opened; the tie below creates it.
        const int ev = int(categories.size());
        if (!tieEventToCatItem(ev, seed, 0)) continue;
        std::set<int> members = {int(i)};
        for (size_t j = i + 1; j < displayOrder.size() && displayOrder[j].refId == seed.refId; j++) {
            displaySVorderElem& c = displayOrder[j];
            if (c.refPos > seed.refPos + reach) break;
            if (isTied(c) || !isUsable(c) || !isPossibleDeletion(c)) continue;
            // Candidates are measured against the seed and not against the last member, so an
            // event can't creep along the reference. With a window of 25 and a seed at 100, an
            // entry at 120 may join, but one at 140 is left to start its own event.
            if (!isPaired1NearPaired2(seed, c) || !isPaired1SameDirPaired2(seed, c)) continue;
            if (tieEventToCatItem(ev, c, -1)) members.insert(int(j));
        }
        assignCoords(ev, members);
        attachSRPs(ev);
        // The test reads the assigned coordinates, so it comes last. The length stays right, since
        // types 0 and 1 are corrected in the same way.
        if (isPossibleSubstitution(ev)) categories[size_t(ev)].type = 1;
    }
}

void SVmgr::findInversions() {
    // Past the widest window every same-direction candidate fails the near test and ends the
    // scan, and nothing else is tied: the scan may end there.
    const int reach = std::max(25, pairDistThresh);
    for (size_t i = 0; i < displayOrder.size(); i++) {
        displaySVorderElem& seed = displayOrder[i];
        if (isTied(seed) || !isUsable(seed) || !isPairedSameDir(seed)) continue;
        const int ev = int(categories.size());
        if (!tieEventToCatItem(ev, seed, 3)) continue;
        std::set<int> members = {int(i)};
        for (size_t j = i + 1; j < displayOrder.size() && displayOrder[j].refId == seed.refId; j++) {
            displaySVorderElem& c = displayOrder[j];
            if (c.refPos > seed.refPos + reach) break;
            // Tied entries are passed over before the near test, so they can't end the scan.
            if (isTied(c)) continue;
            if (!isUsable(c) || !isPairedSameDir(c)) continue;
            // The first free same-direction pair that isn't near ends the search, even if it fails
            // on side 2 alone; findDeletions skips such a pair and goes on.
            if (!isPaired1NearPaired2(seed, c)) break;
            if (tieEventToCatItem(ev, c, -1)) members.insert(int(j));
        }
        assignCoords(ev, members);
        attachSRPs(ev);
    }
}

void SVmgr::findTandemDuplications() {
    const int reach = std::max(25, pairDistThresh);
    for (size_t i = 0; i < displayOrder.size(); i++) {
        displaySVorderElem& seed = displayOrder[i];
        if (isTied(seed) || !isUsable(seed) || !isPairedOutward(seed)) continue;
        const int ev = int(categories.size());
        if (!tieEventToCatItem(ev, seed, 4)) continue;
        std::set<int> members = {int(i)};
        // Takes in paired neighbours of other directions too, as long as both sides are near the
        // seed. A tied neighbour is refused by the tie but doesn't stop the walk, while a usable
        // pair that isn't near does.
        auto visit = [&](size_t j) {  // false ends the walk
            displaySVorderElem& c = displayOrder[j];
            if (c.refId != seed.refId || std::abs(c.refPos - seed.refPos) > reach) return false;
            if (!isUsable(c) || !isPaired(c)) return true;
            if (!isPaired1NearPaired2(seed, c)) return false;
            if (tieEventToCatItem(ev, c, -1)) {
                members.insert(int(j));
                // One same-direction member makes the duplication an inverted one. The type is set
                // before the coordinates, though both types get the same length correction.
                if (isPairedSameDir(c)) categories[size_t(ev)].type = 5;
            }
            return true;
        };
        // Entries before the seed count as well, because a same-direction pair there was no seed
        // for this finder. The test and decrement in one step let the unsigned index run down to 0
        // without wrapping: from 3 it visits 2, 1 and 0.
        for (size_t j = i; j-- > 0;)
            if (!visit(j)) break;
        for (size_t j = i + 1; j < displayOrder.size(); j++)
            if (!visit(j)) break;
        assignCoords(ev, members);
        attachSRPs(ev);
    }
}

void SVmgr::findFusions() {
    for (size_t i = 0; i < displayOrder.size(); i++) {
        displaySVorderElem& seed = displayOrder[i];
        if (!isUsable(seed) || !isPossibleFusion(seed)) continue;
        const int ev = int(categories.size());
        // Seeds aren't tested for an earlier tie above. A tied one fails here, since its event
        // would carry the next free number, which no tied entry can belong to, and no event is
        // opened.
        if (!tieEventToCatItem(ev, seed, 6)) continue;
        std::set<int> members = {int(i)};
        for (size_t j = i + 1; j < displayOrder.size() && displayOrder[j].refId == seed.refId; j++) {
            displaySVorderElem& c = displayOrder[j];
            // A pair beyond the side 1 window ends the scan. Breakpoints are exempt, so one that
            // lies too far away is merely not added.
            if (isPaired(c) && !isPaired1Side1NearPaired2Side1(seed, c)) break;
            if (!isUsable(c)) continue;
            bool side1 = false;
            // Fusion candidates are matched by side 1 alone, so pairs that start near one place
            // share an event even if they lead to different partners. A breakpoint may match
            // either side of the seed.
            if (isPossibleFusion(c) || (isSRP(c) && isSRPnearPaired(seed, c, side1)))
                if (tieEventToCatItem(ev, c, -1)) members.insert(int(j));
        }
        assignCoords(ev, members);
        attachSRPs(ev);
    }
}

void SVmgr::findInsertions() {
    // A negative distance is kept out of findDeletions, so a read pair can't qualify for both
    // finders.
    auto isShortPair = [this](const displaySVorderElem& e) {
        if (e.kind != 'r') return false;
        const SVfalsePairCluster* c = pairCluster(e);
        return c->refId1 == c->refId2 && c->distance < 0;
    };
    for (size_t i = 0; i < displayOrder.size(); i++) {
        displaySVorderElem& seed = displayOrder[i];
        if (isTied(seed) || !isUsable(seed)) continue;
        const bool pairSeed = isShortPair(seed) && isPairedInward(seed);
        if (!pairSeed && !isSRP(seed)) continue;
        const int ev = int(categories.size());
        std::set<int> members;
        // A short pair is evidence enough by itself and opens its event at once. A breakpoint
        // needs a partner, so its event is opened just when one is found below, and a lone
        // breakpoint yields no event.
        if (pairSeed) {
            if (!tieEventToCatItem(ev, seed, 2)) continue;
            members.insert(int(i));
        }
        for (size_t j = i + 1; j < displayOrder.size() && displayOrder[j].refId == seed.refId; j++) {
            displaySVorderElem& c = displayOrder[j];
            if (isTied(c) || !isUsable(c)) continue;
            bool side1 = false;
            if (isSRP(c)) {
                if (pairSeed) {
                    if (!isSRPnearPaired(seed, c, side1)) break;
                } else {
                    if (!isSRP1nearSRP2(seed, c)) break;
                    // For the first partner this opens the event. For later ones the seed is
                    // already a member, so the call returns true and changes nothing.
                    if (!tieEventToCatItem(ev, seed, 2)) continue;
                    members.insert(int(i));
                }
            } else if (isShortPair(c) && isPairedInward(c)) {
                if (pairSeed) {
                    if (!isPaired1NearPaired2(seed, c)) break;
                } else {
                    // As with the other near tests in this loop, a fitting kind of entry that lies
                    // too far off ends the scan, whereas unrelated kinds are skipped.
                    if (!isSRPnearPaired(seed, c, side1)) break;
                    if (!tieEventToCatItem(ev, seed, 2)) continue;
                    members.insert(int(i));
                }
            } else {
                continue;
            }
            if (tieEventToCatItem(ev, c, -1)) members.insert(int(j));
        }
        // An empty set means that no event was opened, and ev would then point past the end of
        // categories.
        if (!members.empty()) assignCoords(ev, members);
    }
}

// Interspersed duplications and translocations.
void SVmgr::findNonTandemDupsOrTranslocations() {
    // Looks for two pairs that share one side and differ on the other. The shared side is the
    // destination, and the two others bound the segment. Pairs 1000 to 5000 and 1005 to 8000 give
    // destination 1000 and segment 5000 to 8000. If a deletion spans that segment at its origin,
    // the segment was moved, otherwise copied.
    const size_t n = displayOrder.size();
    const int reach = std::max(25, pairDistThresh);

    // The deletion set. Every seed's scan adds each later usable possible deletion of its
    // reference; the same set results from adding, per reference, the suffix of those entries
    // not yet added since the last emptying.
    std::set<int> deletions;
    int maxSide2Ref = INT_MIN, maxSide2Pos = INT_MIN;
    std::unordered_map<int, std::vector<int>> deletionsByRef;  // reference -> display indices
    for (size_t i = 0; i < n; i++) {
        const displaySVorderElem& e = displayOrder[i];
        if (isPaired(e) && isUsable(e) && isPossibleDeletion(e)) deletionsByRef[e.refId].push_back(int(i));
    }
    // For each reference this notes from which list position on the deletions are in the set. A
    // note of an older generation counts as absent, so emptying the set needs no clearing of this
    // map.
    std::unordered_map<int, std::pair<unsigned, size_t>> addedFrom;  // reference -> (generation, first added)
    unsigned generation = 0;
    auto addDeletion = [&](int idx) {
        if (!deletions.insert(idx).second) return;
        const displaySVorderElem& d = displayOrder[size_t(idx)];
        maxSide2Ref = std::max(maxSide2Ref, getPairedSide2Id(d));
        maxSide2Pos = std::max(maxSide2Pos, getPairedSide2Pos(d));
    };
    auto addLaterDeletions = [&](int ref, int after) {
        auto it = deletionsByRef.find(ref);
        if (it == deletionsByRef.end()) return;
        const std::vector<int>& list = it->second;
        const size_t k = size_t(std::upper_bound(list.begin(), list.end(), after) - list.begin());
        auto mark = addedFrom.find(ref);
        size_t end = list.size();
        // Say the list is 3, 7, 9. Seed 2 adds all three and notes position 0; seed 5 then starts
        // at position 1 with an end of 0 and adds nothing. After an emptying the same seed has end
        // 3 and adds 7 and 9 again.
        if (mark != addedFrom.end() && mark->second.first == generation) end = std::min(end, mark->second.second);
        for (size_t q = k; q < end; q++) addDeletion(list[q]);
        if (k < end) addedFrom[ref] = {generation, k};
    };

    // Paired usable entries by (side-1 reference, side-2 reference), sorted by side-2 position.
    std::map<std::pair<int, int>, std::vector<std::pair<int, int>>> bySide2;
    for (size_t i = 0; i < n; i++) {
        const displaySVorderElem& e = displayOrder[i];
        if (isPaired(e) && isUsable(e))
            bySide2[{getPairedSide1Id(e), getPairedSide2Id(e)}].emplace_back(getPairedSide2Pos(e), int(i));
    }
    for (auto& kv : bySide2) std::sort(kv.second.begin(), kv.second.end());

    // A position of -1 means that the side hasn't been found yet; the search below tests for it.
    struct Side {
        int ref = 0, pos = -1;
        std::string region, context;
        bool precise = false;
    };
    std::vector<char> queued(n, 0);
    std::vector<size_t> touched;
    // The smallest index comes out first, so candidates are handled in display order whatever
    // order they are queued in.
    std::priority_queue<size_t, std::vector<size_t>, std::greater<size_t>> pending;

    for (size_t si = 0; si < n; si++) {
        displaySVorderElem& s = displayOrder[si];
        if (isTied(s) || !isPaired(s) || !isUsable(s)) continue;
        // The helper below takes just entries after the seed, so the seed has to be added by
        // itself.
        if (isPossibleDeletion(s)) addDeletion(int(si));
        addLaterDeletions(s.refId, int(si));

        std::set<int> members = {int(si)};
        std::map<int, std::map<int, bool>> support;
        Side start, end, dest;
        bool inverted = isPairedSameDir(s);
        bool found = false;
        const SVfalsePairCluster* sc = pairCluster(s);
        const int spanS = sc->effPos2 - sc->effPos1;

        // Only some later entries of the reference can join: those near a member on side 1
        // (queued as members arrive), near the seed on side 2, and those the seed's side 1
        // shares. They are visited in display order, as a scan of the reference would.
        auto queue = [&](size_t j) {
            // Entries up to the seed are left out, and the flag keeps an index from being queued
            // twice when several windows cover it.
            if (j <= si || queued[j]) return;
            queued[j] = 1;
            touched.push_back(j);
            pending.push(j);
        };
        auto queueNear = [&](size_t m) {
            size_t first, last;
            entryRange(s.refId, displayOrder[m].refPos - reach, displayOrder[m].refPos + reach, first, last);
            for (size_t j = std::max(first, m + 1); j < last; j++) queue(j);
        };
        queueNear(si);
        auto side2 = bySide2.find({sc->refId1, sc->refId2});
        if (side2 != bySide2.end()) {
            const auto& list = side2->second;
            // Pairs compare by position and then by index, so the lowest possible index makes the
            // search stop at the first entry with that position.
            auto lo = std::lower_bound(list.begin(), list.end(), std::make_pair(sc->effPos2 - reach, INT_MIN));
            for (auto it = lo; it != list.end() && it->first <= sc->effPos2 + reach; ++it) queue(size_t(it->second));
        }

        auto takeSide = [&](Side& side, const displaySVorderElem& e, bool first) {
            const SVfalsePairCluster* c = pairCluster(e);
            side.ref = first ? c->refId1 : c->refId2;
            side.pos = first ? c->effPos1 : c->effPos2;
            side.region = first ? c->regionName1 : c->regionName2;
            side.context = first ? c->context1 : c->context2;
            side.precise = e.kind == 'c';
        };

        while (!pending.empty()) {
            const size_t ci = pending.top();
            pending.pop();
            displaySVorderElem& c = displayOrder[ci];
            if (c.refId != s.refId) continue;
            if (!isPaired(c) || !isUsable(c)) continue;
            bool equivalent = false;
            for (int m : members) {
                if (size_t(m) == ci) continue;
                const displaySVorderElem& me = displayOrder[size_t(m)];
                // A candidate near a member on both sides tells of the same junction. It joins
                // with a copy of that member's support as it stands at this moment, and its own
                // neighbours are queued in turn.
                if (isPaired1Side1NearPaired2Side1(c, me) && isPaired1Side2NearPaired2Side2(c, me)) {
                    auto sm = support.find(m);
                    support[int(ci)] = sm != support.end() ? sm->second : std::map<int, bool>();
                    equivalent = true;
                }
            }
            if (equivalent) {
                members.insert(int(ci));
                queueNear(ci);
                continue;
            }
            // Once both ends of the segment are known, a candidate can join just as an equivalent
            // of a member.
            if (start.pos != -1 && end.pos != -1) continue;
            const SVfalsePairCluster* cc = pairCluster(c);
            const int spanC = cc->effPos2 - cc->effPos1;
            const int minSpan = std::min(spanS, spanC);
            const bool near1 = isPaired1Side1NearPaired2Side1(s, c);
            const bool near2 = isPaired1Side2NearPaired2Side2(s, c);
            const bool sTwoRefs = sc->refId1 != sc->refId2;
            // Exactly one side may be shared. On a single reference the other sides must also lie
            // closer together than the shorter pair is long: spans of 4000 and 6995 with ends 3000
            // apart pass.
            if (near1 && !near2 && sc->refId2 == cc->refId2 &&
                (sTwoRefs || std::abs(sc->effPos2 - cc->effPos2) < minSpan)) {
                found = true;
                members.insert(int(ci));
                takeSide(dest, s, true);
                support[int(si)][3] = false;
                // The lower position becomes the start, so the length worked out from start and
                // end isn't negative.
                if (sc->effPos2 < cc->effPos2) {
                    takeSide(start, s, false);
                    support[int(si)][1] = true;
                    if (isPairedSameDir(c)) inverted = true;
                    takeSide(end, c, false);
                    support[int(ci)][2] = true;
                    support[int(ci)][3] = false;
                } else {
                    takeSide(start, c, false);
                    support[int(ci)][1] = true;
                    support[int(ci)][3] = false;
                    takeSide(end, s, false);
                    support[int(si)][2] = true;
                }
                queueNear(ci);
            } else if (near2 && !near1 && sc->refId1 == cc->refId1 &&
                       (sTwoRefs || std::abs(sc->effPos1 - cc->effPos1) < minSpan)) {
                found = true;
                members.insert(int(ci));
                takeSide(dest, s, false);
                support[int(si)][3] = true;
                if (sc->effPos1 < cc->effPos1) {
                    takeSide(start, s, true);
                    support[int(si)][1] = false;
                    takeSide(end, c, true);
                    support[int(ci)][2] = false;
                    support[int(ci)][3] = true;
                } else {
                    takeSide(start, c, true);
                    support[int(ci)][1] = false;
                    support[int(ci)][3] = true;
                    takeSide(end, s, true);
                    support[int(si)][2] = false;
                }
                queueNear(ci);
            }
        }
        // Resetting just the flags that were set spares a pass over the whole list for each seed.
        for (size_t j : touched) queued[j] = 0;
        touched.clear();

        // Nothing has been tied up to this point, so a seed given up here stays free for the
        // finders that follow.
        if (!found) continue;
        const int len = end.pos - start.pos;
        // The destination has to lie at least one segment length away from both ends. With a
        // segment of 5000 to 8000, a destination at 4000 is just 1000 from the start and is
        // dropped.
        if ((dest.ref == start.ref && std::abs(dest.pos - start.pos) < len) ||
            (dest.ref == end.ref && std::abs(dest.pos - end.pos) < len))
            continue;
        const int w = s.kind == 'r' ? pairDistThresh : 25;
        if (maxSide2Ref < s.refId || (maxSide2Ref == s.refId && maxSide2Pos < s.refPos - w)) {
            deletions.clear();
            // Makes the notes in addedFrom stale, so that later seeds put their following
            // deletions back into the emptied set.
            generation++;
        }
        // Side 1 of a deletion near the origin start lies within the widest window of it; the
        // display order is sorted by side 1, so only that stretch of the set is looked at.
        bool translocation = false;
        size_t first, last;
        entryRange(start.ref, start.pos - reach, start.pos + reach, first, last);
        for (auto it = deletions.lower_bound(int(first)); it != deletions.end() && *it < int(last); ++it) {
            const int d = *it;
            const displaySVorderElem& de = displayOrder[size_t(d)];
            if (!isUsable(de)) continue;
            // Side 1 of the deletion must be at the start and side 2 at the end, which means that
            // the segment is gone from its origin.
            if (isPairedSideNearPos(de, start.ref, start.pos, start.precise, true) &&
                isPairedSideNearPos(de, end.ref, end.pos, end.precise, false)) {
                members.insert(d);
                support[d][1] = false;
                support[d][2] = true;
                translocation = true;
            }
        }
        const int type = translocation ? (inverted ? 9 : 7) : (inverted ? 10 : 8);
        const int ev = int(categories.size());
        // A deletion may come before the seed and be tied already; the tie then fails and opens
        // nothing. The seed itself is free, so the event exists once the loop is done. As any free
        // member may be the one to open it, the type goes with each call.
        for (int m : members) tieEventToCatItem(ev, displayOrder[size_t(m)], type);
        SVcategoryItem& item = categories[size_t(ev)];
        // A copied segment counts both ends and a moved one neither: 5000 and 8000 give 3001 or
        // 2999. The sides come from different clusters, so they are filled in here and not by
        // assignCoords.
        item.eventLength = type == 8 || type == 10 ? len + 1 : len - 1;
        item.refId1 = start.ref, item.refPos1 = start.pos, item.regionName1 = start.region;
        item.context1 = start.context, item.precise1 = start.precise;
        item.refId2 = end.ref, item.refPos2 = end.pos, item.regionName2 = end.region;
        item.context2 = end.context, item.precise2 = end.precise;
        item.refId3 = dest.ref, item.refPos3 = dest.pos, item.regionName3 = dest.region;
        item.context3 = dest.context, item.precise3 = dest.precise;
        // Has to come before attachSRPs, which adds the breakpoints to this map; the assignment
        // would wipe them out afterwards.
        item.support = support;
        attachSRPs(ev);
    }
}
