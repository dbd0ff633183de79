/*
 * Turns the clusters of three managers, for read pairs, split pairs and single breakpoints, into
 * one sorted list of entries, and answers questions of place and direction about those entries. An
 * entry holds a kind, a slot number and a copy of its first place; the cluster itself stays in its
 * manager, and its displayId leads back to the entry. Compaction moves slots, so it has to come
 * before buildDisplayOrder, which empties slots without closing the gaps. The accessors and near
 * tests look the cluster up through the entry, and the event finders build on them.
 */
#include "structvar/SVmgr.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "util/Failure.h"

namespace {

// Cluster slots hold owned pointers; these read and free one slot.
template <class T>
T* rawOf(T* p) { return p; }
template <class T>
T* rawOf(const std::unique_ptr<T>& p) { return p.get(); }
// The null left behind marks an empty slot, which the loops over the clusters skip, and a second
// call on the same slot does nothing.
template <class T>
void freeSlot(T*& p) { delete p; p = nullptr; }
template <class T>
void freeSlot(std::unique_ptr<T>& p) { p.reset(); }

// Deletes the clusters that fail keep() and closes up the vector.
template <class V, class Keep>
void compactClusters(V& clusters, Keep keep) {
    // Slots below out are kept, and those from out up to i are empty. With A, null, B and both
    // clusters kept, B is swapped into slot 1 and the vector shrinks to 2.
    size_t out = 0;
    for (size_t i = 0; i < clusters.size(); i++) {
        if (rawOf(clusters[i]) == nullptr) continue;
        if (!keep(rawOf(clusters[i]))) {
            freeSlot(clusters[i]);
            continue;
        }
        // A swap moves the empty slot back instead of copying a pointer, so each cluster keeps one
        // owner and the resize drops nothing but empty slots.
        if (out != i) std::swap(clusters[out], clusters[i]);
        out++;
    }
    clusters.resize(out);
}

// The text accessors return references, so their fallback has to outlive the call.
const std::string kNoText;

}  // namespace

SVmgr::SVmgr(int numRefs) : pairMgr(false, numRefs), splitPairMgr(true, numRefs), pointMgr(numRefs) {}

SVmgr::~SVmgr() = default;

// False selects the breakpoint clusters, not the read pairs. The slot is emptied in place, so the
// indices of the other clusters hold; a lastIndex outside the vector changes nothing.
void SVmgr::killMostRecentCluster(bool splitPairs) {
    if (splitPairs) {
        const int i = splitPairMgr.lastIndex;
        if (i >= 0 && size_t(i) < splitPairMgr.clusters.size()) freeSlot(splitPairMgr.clusters[size_t(i)]);
    } else {
        const int i = pointMgr.lastIndex;
        if (i >= 0 && size_t(i) < pointMgr.clusters.size()) freeSlot(pointMgr.clusters[size_t(i)]);
    }
}

// A context set directly wins over that of the read store. The result is null when there is
// neither, so callers have to test it.
const Context* SVmgr::project() const {
    if (ctx != nullptr) return ctx;
    return seqCache != nullptr ? seqCache->getContext() : nullptr;
}

bool SVmgr::isCdnaGenomeMapping() const {
    const Context* c = project();
    return c != nullptr && c->cDNAMode && c->isMapping() && c->referenceMode == Context::REFERENCE_GENOME;
}

const char* SVmgr::accnoOf(int refId) const {
    const char* a = seqCache != nullptr ? seqCache->getAccno(refId) : nullptr;
    return a != nullptr ? a : "";
}

// Any kind but 'r' is looked up among the split pairs, so the caller has to rule out a breakpoint
// entry first. Null means an empty slot or an index out of range.
SVfalsePairCluster* SVmgr::pairCluster(const displaySVorderElem& elem) const {
    const SVfalsePairMgr& m = elem.kind == 'r' ? pairMgr : splitPairMgr;
    if (elem.clusterIdx < 0 || size_t(elem.clusterIdx) >= m.clusters.size()) return nullptr;
    return rawOf(m.clusters[size_t(elem.clusterIdx)]);
}

SVpointCluster* SVmgr::pointCluster(const displaySVorderElem& elem) const {
    if (elem.clusterIdx < 0 || size_t(elem.clusterIdx) >= pointMgr.clusters.size()) return nullptr;
    return rawOf(pointMgr.clusters[size_t(elem.clusterIdx)]);
}

// Reads the index that buildDisplayOrder stored in the cluster; -1 means that the entry leads to
// no cluster.
int SVmgr::displayIdOf(const displaySVorderElem& elem) const {
    if (isPaired(elem)) {
        const SVfalsePairCluster* c = pairCluster(elem);
        return c != nullptr ? c->displayId : -1;
    }
    const SVpointCluster* c = pointCluster(elem);
    return c != nullptr ? c->displayId : -1;
}

bool SVmgr::passesLC(const displaySVorderElem& elem) const {
    switch (elem.kind) {
        case 's': return pointMgr.isAtLeastLCcluster(pointCluster(elem));
        case 'c': return splitPairMgr.isAtLeastLCcluster(pairCluster(elem));
        default: return pairMgr.isAtLeastLCcluster(pairCluster(elem));
    }
}

// Runs the test anew on each call, while isUsable reads the stored result. Split pairs are tested
// without the read store.
bool SVmgr::passesHC(const displaySVorderElem& elem) const {
    switch (elem.kind) {
        case 's': return pointMgr.isHCcluster(pointCluster(elem));
        case 'c': return splitPairMgr.isHCcluster(pairCluster(elem), nullptr);
        default: return pairMgr.isHCcluster(pairCluster(elem), seqCache);
    }
}

// A read pair that passes just the low confidence test stays in the display order but takes no
// part in events; split pairs and breakpoints need no more than their place in the order.
bool SVmgr::isUsable(const displaySVorderElem& elem) const {
    if (elem.kind != 'r') return true;
    // keptHC holds the read-pair test with the read store, made when the order was built.
    const SVfalsePairCluster* c = pairCluster(elem);
    return c != nullptr && c->keptHC;
}

// This renumbers the slots. Entries store slot numbers, so a call after buildDisplayOrder would
// leave them pointing at other clusters.
void SVmgr::pruneVeryLowConfidenceEvents() {
    compactClusters(pairMgr.clusters, [this](SVfalsePairCluster* c) { return pairMgr.isAtLeastLCcluster(c); });
    compactClusters(splitPairMgr.clusters,
                    [this](SVfalsePairCluster* c) { return splitPairMgr.isAtLeastLCcluster(c); });
    compactClusters(pointMgr.clusters, [this](SVpointCluster* c) { return pointMgr.isAtLeastLCcluster(c); });
}

void SVmgr::buildDisplayOrder() {
    displayOrder.clear();
    displayOrder.reserve(pointMgr.clusters.size() + splitPairMgr.clusters.size() + pairMgr.clusters.size());
    for (size_t i = 0; i < pointMgr.clusters.size(); i++) {
        SVpointCluster* c = rawOf(pointMgr.clusters[i]);
        if (c == nullptr) continue;
        // The high confidence result is stored for isUsable and for the events. The low test runs
        // just when the high one fails, and failing both frees the cluster.
        c->keptHC = pointMgr.isHCcluster(c);
        if (!c->keptHC && !pointMgr.isAtLeastLCcluster(c)) {
            // The slot stays as a gap, because the entries added so far and those to come refer to
            // clusters by slot number.
            freeSlot(pointMgr.clusters[i]);
            continue;
        }
        displayOrder.emplace_back(c->refId, c->effPos, 's', int(i));
    }
    for (int pass = 0; pass < 2; pass++) {
        SVfalsePairMgr& m = pass == 0 ? splitPairMgr : pairMgr;
        SeqCache* sc = pass == 0 ? nullptr : seqCache;
        for (size_t i = 0; i < m.clusters.size(); i++) {
            SVfalsePairCluster* c = rawOf(m.clusters[i]);
            if (c == nullptr) continue;
            c->keptHC = m.isHCcluster(c, sc);
            if (!c->keptHC && !m.isAtLeastLCcluster(c)) {
                freeSlot(m.clusters[i]);
                continue;
            }
            displayOrder.emplace_back(c->refId1, c->effPos1, pass == 0 ? 'c' : 'r', int(i));
        }
    }
    auto kindRank = [](char k) { return k == 's' ? 0 : k == 'c' ? 1 : 2; };
    // Stable: the same order for any input order of equal entries.
    std::stable_sort(displayOrder.begin(), displayOrder.end(),
                     [&](const displaySVorderElem& a, const displaySVorderElem& b) {
                         // Reference and position have to lead: entryRange searches the list by
                         // halves on them, and the event finders end their scans by position.
                         if (a.refId != b.refId) return a.refId < b.refId;
                         if (a.refPos != b.refPos) return a.refPos < b.refPos;
                         if (a.kind != b.kind) return kindRank(a.kind) < kindRank(b.kind);
                         // Last tie-break: forward clusters come before reverse ones. The clusters
                         // are there to read, since both loops above add entries just for filled
                         // slots.
                         if (a.kind == 's') return pointCluster(a)->forward && !pointCluster(b)->forward;
                         return pairCluster(a)->forward1 && !pairCluster(b)->forward1;
                     });
    // An id is the rank after sorting, so it can't be given earlier. From here on displayOrder[id]
    // and the cluster's displayId lead to each other.
    for (size_t i = 0; i < displayOrder.size(); i++) {
        const displaySVorderElem& e = displayOrder[i];
        if (isPaired(e))
            pairCluster(e)->displayId = int(i);
        else
            pointCluster(e)->displayId = int(i);
    }
}

void SVmgr::entryRange(int ref, int lo, int hi, size_t& first, size_t& last) const {
    // The two searches pass their arguments in opposite order, element first for lower_bound and
    // key first for upper_bound, hence two comparators.
    auto below = [](const displaySVorderElem& e, std::pair<int, int> key) {
        return e.refId != key.first ? e.refId < key.first : e.refPos < key.second;
    };
    auto above = [](std::pair<int, int> key, const displaySVorderElem& e) {
        return key.first != e.refId ? key.first < e.refId : key.second < e.refPos;
    };
    // The result is the half-open range of entries on ref with lo <= refPos <= hi. With entries at
    // 100, 120 and 150 on the first reference, lo 110 and hi 150 give first 1 and last 3.
    first = size_t(std::lower_bound(displayOrder.begin(), displayOrder.end(), std::make_pair(ref, lo), below) -
                   displayOrder.begin());
    last = size_t(std::upper_bound(displayOrder.begin(), displayOrder.end(), std::make_pair(ref, hi), above) -
                  displayOrder.begin());
    // With hi below lo the two searches can cross; the range is then made empty so that callers'
    // loops don't run.
    if (last < first) last = first;
}

// Side accessors.

int SVmgr::getPairedSide1Id(const displaySVorderElem& elem) const {
    // A breakpoint entry has no second side, so the paired accessors for ids and positions answer
    // -1 for it.
    return isPaired(elem) ? pairCluster(elem)->refId1 : -1;
}

int SVmgr::getPairedSide2Id(const displaySVorderElem& elem) const {
    return isPaired(elem) ? pairCluster(elem)->refId2 : -1;
}

int SVmgr::getPairedSide1Pos(const displaySVorderElem& elem) const {
    return isPaired(elem) ? pairCluster(elem)->effPos1 : -1;
}

int SVmgr::getPairedSide2Pos(const displaySVorderElem& elem) const {
    return isPaired(elem) ? pairCluster(elem)->effPos2 : -1;
}

const std::string& SVmgr::getPairedSide1RegionName(const displaySVorderElem& elem) const {
    SAFE_ASSERT_TEXT(isPaired(elem), "isPaired(elem)");
    return isPaired(elem) ? pairCluster(elem)->regionName1 : kNoText;
}

const std::string& SVmgr::getPairedSide2RegionName(const displaySVorderElem& elem) const {
    SAFE_ASSERT_TEXT(isPaired(elem), "isPaired(elem)");
    return isPaired(elem) ? pairCluster(elem)->regionName2 : kNoText;
}

const std::string& SVmgr::getPairedSide1Context(const displaySVorderElem& elem) const {
    SAFE_ASSERT_TEXT(isPaired(elem), "isPaired(elem)");
    return isPaired(elem) ? pairCluster(elem)->context1 : kNoText;
}

const std::string& SVmgr::getPairedSide2Context(const displaySVorderElem& elem) const {
    SAFE_ASSERT_TEXT(isPaired(elem), "isPaired(elem)");
    return isPaired(elem) ? pairCluster(elem)->context2 : kNoText;
}

const std::string& SVmgr::getSRPregionName(const displaySVorderElem& elem) const {
    SAFE_ASSERT_TEXT(isSRP(elem), "isSRP(elem)");
    return isSRP(elem) ? pointCluster(elem)->regionName : kNoText;
}

const std::string& SVmgr::getSRPContext(const displaySVorderElem& elem) const {
    SAFE_ASSERT_TEXT(isSRP(elem), "isSRP(elem)");
    return isSRP(elem) ? pointCluster(elem)->contextText : kNoText;
}

// Geometric tests.

bool SVmgr::isPairedSameDir(const displaySVorderElem& elem) const {
    if (!isPaired(elem)) return false;
    const SVfalsePairCluster* c = pairCluster(elem);
    return c->forward1 == c->forward2;
}

// Same direction, inward and outward exclude each other, and a pair falls into exactly one of
// them.
bool SVmgr::isPairedInward(const displaySVorderElem& elem) const {
    if (!isPaired(elem)) return false;
    const SVfalsePairCluster* c = pairCluster(elem);
    return c->forward1 && !c->forward2;
}

bool SVmgr::isPairedOutward(const displaySVorderElem& elem) const {
    if (!isPaired(elem)) return false;
    const SVfalsePairCluster* c = pairCluster(elem);
    return !c->forward1 && c->forward2;
}

bool SVmgr::isPaired1SameDirPaired2(const displaySVorderElem& a, const displaySVorderElem& b) const {
    // Compares the two pairs side by side, not the two sides of one pair. The kinds aren't tested
    // here, so both entries have to be paired.
    const SVfalsePairCluster* x = pairCluster(a);
    const SVfalsePairCluster* y = pairCluster(b);
    return x->forward1 == y->forward1 && x->forward2 == y->forward2;
}

bool SVmgr::isPaired1NearPaired2(const displaySVorderElem& a, const displaySVorderElem& b) const {
    if (!isPaired(a) || !isPaired(b)) return false;
    const SVfalsePairCluster* x = pairCluster(a);
    const SVfalsePairCluster* y = pairCluster(b);
    // Both sides have to match, and the limit itself counts as near: with a threshold of 25,
    // positions 100 and 125 pass and 126 doesn't.
    const int t = getDistThresh(a, b);
    return x->refId1 == y->refId1 && x->refId2 == y->refId2 && std::abs(x->effPos1 - y->effPos1) <= t &&
           std::abs(x->effPos2 - y->effPos2) <= t;
}

bool SVmgr::isPaired1Side1NearPaired2Side1(const displaySVorderElem& a, const displaySVorderElem& b) const {
    if (!isPaired(a) || !isPaired(b)) return false;
    // The entry's own place is a copy of side 1, so no cluster lookup is needed. Side 2 is held
    // just in the cluster.
    return a.refId == b.refId && std::abs(a.refPos - b.refPos) <= getDistThresh(a, b);
}

bool SVmgr::isPaired1Side2NearPaired2Side2(const displaySVorderElem& a, const displaySVorderElem& b) const {
    if (!isPaired(a) || !isPaired(b)) return false;
    const SVfalsePairCluster* x = pairCluster(a);
    const SVfalsePairCluster* y = pairCluster(b);
    return x->refId2 == y->refId2 && std::abs(x->effPos2 - y->effPos2) <= getDistThresh(a, b);
}

bool SVmgr::isPairedSideNearPos(const displaySVorderElem& elem, int ref, int pos, bool precise, bool side1) const {
    if (!isPaired(elem)) return false;
    const SVfalsePairCluster* c = pairCluster(elem);
    // The narrow window needs a split pair as well as a precise target; a read pair gets the wide
    // one even when precise is set.
    const int w = elem.kind != 'r' && precise ? 25 : pairDistThresh;
    const int r = side1 ? c->refId1 : c->refId2;
    const int p = side1 ? c->effPos1 : c->effPos2;
    return r == ref && std::abs(p - pos) <= w;
}

bool SVmgr::isSRPNearPos(const displaySVorderElem& elem, int ref, int pos, bool precise) const {
    if (!isSRP(elem)) return false;
    const SVpointCluster* c = pointCluster(elem);
    const int w = precise ? 25 : pairDistThresh;
    return c->refId == ref && std::abs(c->effPos - pos) <= w;
}

bool SVmgr::isSRP1nearSRP2(const displaySVorderElem& a, const displaySVorderElem& b) const {
    if (!isSRP(a) || !isSRP(b)) return false;
    const SVpointCluster* x = pointCluster(a);
    const SVpointCluster* y = pointCluster(b);
    // For whole numbers this is the same limit as the 25 used for precise places.
    return x->refId == y->refId && std::abs(x->effPos - y->effPos) < 26;
}

// Takes the two entries in either order. side1 is written just when the result is true, so the
// caller can't read a meaning from it otherwise.
bool SVmgr::isSRPnearPaired(const displaySVorderElem& a, const displaySVorderElem& b, bool& side1) const {
    const displaySVorderElem* point;
    const displaySVorderElem* pair;
    if (isSRP(a) && isPaired(b)) {
        point = &a;
        pair = &b;
    } else if (isPaired(a) && isSRP(b)) {
        point = &b;
        pair = &a;
    } else {
        return false;
    }
    const SVpointCluster* p = pointCluster(*point);
    const SVfalsePairCluster* c = pairCluster(*pair);
    const int t = getDistThresh(a, b);
    // The breakpoint must share the direction of the side, and the distance must stay below the
    // threshold, so a distance equal to it fails here. Side 1 is tried first and wins when both
    // sides match.
    if (p->refId == c->refId1 && p->forward == c->forward1 && std::abs(p->effPos - c->effPos1) < t) {
        side1 = true;
        return true;
    }
    if (p->refId == c->refId2 && p->forward == c->forward2 && std::abs(p->effPos - c->effPos2) < t) {
        side1 = false;
        return true;
    }
    return false;
}
