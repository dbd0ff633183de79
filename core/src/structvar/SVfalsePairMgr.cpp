/*
 * Collects pairs of read positions, groups them into clusters and rates each cluster by frequency
 * and p value. addFP records the pairs; prep then clusters them, prunes and merges, sets
 * coordinates, builds the position index and fills in depths, in that order. A cluster is owned by
 * the position maps or parked lists while clustering runs, by spare_ once recycled and by clusters
 * when finished. Pair indices refer to the order makeClusters leaves, so addFP calls belong before
 * prep.
 */
#include "structvar/SVfalsePairMgr.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "annotation/DepthMap.h"
#include "util/Failure.h"

namespace {

/// The same place as far as the duplicate skip of read pairs is concerned.
bool samePlace(const SVfalsePair& a, const SVfalsePair& b) {
    return a.refId1 == b.refId1 && a.pos1 == b.pos1 && a.forward1 == b.forward1 && a.forward2 == b.forward2 &&
           a.refId2 == b.refId2 && a.pos2 == b.pos2;
}

bool byDisplayOrder(const std::unique_ptr<SVfalsePairCluster>& a, const std::unique_ptr<SVfalsePairCluster>& b) {
    return displaySortFn(a.get(), b.get());
}

/// Clamped to int: a window around a position never wraps.
int clampInt(int64_t v) { return int(std::max<int64_t>(INT_MIN, std::min<int64_t>(INT_MAX, v))); }

}  // namespace

SVfalsePairMgr::SVfalsePairMgr(bool splitReadMode, int numRefs)
    : clusterWindow(splitReadMode ? 10 : 0), splitReadMode(splitReadMode) {
    refMaps.resize(size_t(std::max(0, numRefs)));
}

SVfalsePairMgr::~SVfalsePairMgr() {
    // Open clusters are owned by the maps until retired.
    for (auto& refMap : refMaps) {
        if (!refMap) continue;
        for (auto& entry : *refMap)
            for (PosMap& posMap : entry.second.maps)
                for (auto& side1 : posMap)
                    for (auto& side2 : side1.second) delete side2.second;
        for (auto& entry : *refMap)
            for (auto& parked : entry.second.parked)
                for (SVfalsePairCluster* c : parked) delete c;
    }
    for (SVfalsePairCluster* c : spare_) delete c;
}

// Stores the lower reference first, or the lower position on one reference: reference 3 at 500
// with reference 1 at 900 becomes 1/900, 3/500. Clustering relies on this, as withinRange wants
// side 1 left of side 2 on one reference. flag and value count just for split reads; otherwise the
// first read's side follows from whether the sides were swapped.
void SVfalsePairMgr::addFP(int refA, int posA, bool forwardA, int refB, int posB, bool forwardB, int seqId,
                           const stringbuffer& accno, bool flag, int value) {
    if (posA == posB) return;
    const bool keep = refA < refB || (refA == refB && posA <= posB);
    const bool firstOnSide1 = splitReadMode ? flag : keep;
    const int queryJump = splitReadMode ? value : 0;
    if (keep) {
        pairs.emplace_back(refA, posA, forwardA, refB, posB, forwardB, seqId, accno, firstOnSide1, queryJump);
    } else {
        pairs.emplace_back(refB, posB, forwardB, refA, posA, forwardA, seqId, accno, firstOnSide1, queryJump);
    }
}

// Takes over a finished cluster, which the caller must drop from its map or list. One with a
// single pair is not reported but reused.
void SVfalsePairMgr::retire(SVfalsePairCluster* c) {
    c->open = false;
    if (c->pairIndices.size() <= 1) {
        recycle(c);
        return;
    }
    clusters.emplace_back(c);
}

// References and directions need no reset: with pairIndices empty, the next add overwrites them.
void SVfalsePairMgr::recycle(SVfalsePairCluster* c) {
    // Only what clustering touches: offers and merges.
    c->pairIndices.clear();
    c->positions1.clear();
    c->positions2.clear();
    c->minPos1 = c->minPos2 = INT_MAX;
    c->maxPos1 = c->maxPos2 = 0;
    c->shortInsert = c->longInsert = false;
    spare_.push_back(c);
}

// A reused cluster keeps the window it was built with. That works because clusterWindow does not
// change during makeClusters, which frees the spares at its end.
SVfalsePairCluster* SVfalsePairMgr::newCluster() {
    if (spare_.empty()) return new SVfalsePairCluster(clusterWindow, splitReadMode);
    SVfalsePairCluster* c = spare_.back();
    spare_.pop_back();
    c->open = true;
    return c;
}

// Several clusters may share both positions, so the pointer decides which entry goes.
void SVfalsePairMgr::unlink(PosMap& posMap, const SVfalsePairCluster* c) {
    // A cluster sits under the positions of its founding pair, its first positions.
    const auto side1 = posMap.find(c->positions1.front());
    if (side1 == posMap.end()) return;
    auto range = side1->second.equal_range(c->positions2.front());
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == c) {
            side1->second.erase(it);
            break;
        }
    }
    if (side1->second.empty()) posMap.erase(side1);
}

// Removes clusters founded before the given position; keys are sorted, so the loop stops at the
// first one in range. Clusters with two or more pairs wait in parked and become results at the end
// of makeClusters.
void SVfalsePairMgr::evict(PosMap& posMap, std::vector<SVfalsePairCluster*>& parked, int64_t below) {
    while (!posMap.empty() && posMap.begin()->first < below) {
        for (auto& side2 : posMap.begin()->second) {
            SVfalsePairCluster* c = side2.second;
            if (c->pairIndices.size() <= 1) recycle(c);
            else parked.push_back(c);
        }
        posMap.erase(posMap.begin());
    }
}

// Every cluster in the list has just taken the same pair. The first absorbs the others; one that
// cannot be merged stays open and keeps the pair too.
void SVfalsePairMgr::mergeClusters(std::vector<SVfalsePairCluster*>& accepted, PosMap& posMap) {
    SVfalsePairCluster* first = accepted.front();
    for (size_t k = 1; k < accepted.size(); k++) {
        SVfalsePairCluster* other = accepted[k];
        if (!first->mergeCluster(*other, pairs)) continue;
        // unlink reads the founding positions that recycle clears, so it must come first.
        unlink(posMap, other);
        recycle(other);
    }
}

// Sweeps the sorted pairs once. Each pair is offered to the open clusters of its references and
// directions that were founded nearby, joins those that accept it, and founds a new one when none
// does. What remains at the end is retired into the results.
void SVfalsePairMgr::makeClusters(SeqCache* sc) {
    // Sort compact keys, then copy each pair once: a pair's copy allocates. The index breaks
    // ties, so equal pairs keep their recorded order.
    {
        struct Key {
            int refId1, pos1, refId2, pos2, seqId, index;
            bool forward1, forward2;
        };
        std::vector<Key> keys(pairs.size());
        for (size_t i = 0; i < pairs.size(); i++) {
            const SVfalsePair& p = pairs[i];
            keys[i] = {p.refId1, p.pos1, p.refId2, p.pos2, p.seqId, int(i), p.forward1, p.forward2};
        }
        std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
            if (a.refId1 != b.refId1) return a.refId1 < b.refId1;
            if (a.pos1 != b.pos1) return a.pos1 < b.pos1;
            if (a.forward1 != b.forward1) return a.forward1;
            if (a.refId2 != b.refId2) return a.refId2 < b.refId2;
            if (a.pos2 != b.pos2) return a.pos2 < b.pos2;
            if (a.forward2 != b.forward2) return a.forward2;
            if (a.seqId != b.seqId) return a.seqId < b.seqId;
            return a.index < b.index;
        });
        std::vector<SVfalsePair> sorted;
        sorted.reserve(pairs.size());
        for (const Key& k : keys) sorted.push_back(pairs[size_t(k.index)]);
        // From here on, indices in clusters mean positions in this sorted vector; do not reorder
        // it later.
        pairs.swap(sorted);
    }

    // Search radius around founding positions, wider than the window: 10 gives 40. add makes the
    // actual decision.
    const int64_t reach = 4 * int64_t(clusterWindow);
    SVfalsePair last;  // all zero: refIds, positions, directions
    last.forward1 = last.forward2 = false;
    int lastRefId1 = -1;
    for (int i = 0; i < int(pairs.size()); i++) {
        const SVfalsePair& p = pairs[size_t(i)];
        if (!splitReadMode) {
            // Sorting has put equal places side by side, so comparing with the last kept pair is
            // enough; the one with the lowest seqId stays. The zeroed start matches no pair from
            // addFP, which drops equal positions.
            if (samePlace(p, last)) continue;
            last.refId1 = p.refId1, last.pos1 = p.pos1, last.forward1 = p.forward1;
            last.refId2 = p.refId2, last.pos2 = p.pos2, last.forward2 = p.forward2;
        }
        SAFE_ASSERT(p.refId1 >= 0);
        if (p.refId1 < 0) continue;
        if (size_t(p.refId1) >= refMaps.size()) refMaps.resize(size_t(p.refId1) + 1);
        if (p.refId1 != lastRefId1) {
            // Pairs come by side-1 reference: nothing of the previous one is reached again.
            if (lastRefId1 >= 0 && refMaps[size_t(lastRefId1)]) {
                for (auto& entry : *refMaps[size_t(lastRefId1)])
                    for (int o = 0; o < 4; o++) evict(entry.second.maps[o], entry.second.parked[o], INT64_MAX);
            }
            lastRefId1 = p.refId1;
        }
        auto& refMap = refMaps[size_t(p.refId1)];
        if (!refMap) refMap.reset(new std::map<int, DirMapType>());
        DirMapType& dirMap = (*refMap)[p.refId2];
        // Index 0 to 3; forward then reverse gives 2. Directions do not mix within one map, so the
        // direction checks in add cannot fail here.
        const int orientation = 2 * int(p.forward1) + int(p.forward2);
        PosMap& posMap = dirMap.maps[orientation];
        // Pairs come by side-1 position: clusters founded below the window stay out of reach.
        evict(posMap, dirMap.parked[orientation], int64_t(p.pos1) - reach);

        const int lo1 = clampInt(p.pos1 - reach), hi1 = clampInt(p.pos1 + reach);
        const int lo2 = clampInt(p.pos2 - reach), hi2 = clampInt(p.pos2 + reach);
        accepted_.clear();
        int lastResult = -1;
        for (auto side1 = posMap.lower_bound(lo1); side1 != posMap.end() && side1->first <= hi1; ++side1) {
            for (auto it = side1->second.lower_bound(lo2); it != side1->second.end() && it->first <= hi2; ++it) {
                lastResult = it->second->add(i, p, pairs, sc);
                if (lastResult == SVfalsePairCluster::addOkay) accepted_.push_back(it->second);
            }
        }
        if (!accepted_.empty()) {
            if (accepted_.size() >= 2) mergeClusters(accepted_, posMap);
            continue;
        }
        if (lastResult == 1) {
            // The pair lies beyond side 1 of the clusters around it: they are complete.
            for (auto side1 = posMap.lower_bound(lo1); side1 != posMap.end() && side1->first <= hi1;) {
                Side2Map& side2 = side1->second;
                for (auto it = side2.lower_bound(lo2); it != side2.end() && it->first <= hi2;) {
                    retire(it->second);
                    it = side2.erase(it);
                }
                side1 = side2.empty() ? posMap.erase(side1) : std::next(side1);
            }
        }
        SVfalsePairCluster* c = newCluster();
        const int addVal = c->add(i, p, pairs, sc);
        SAFE_ASSERT_TEXT(addVal == SVfalsePairCluster::addOkay, "addVal == SVfalsePairCluster::addOkay");
        posMap[p.pos1].emplace(p.pos2, c);
    }

    for (auto& refMap : refMaps) {
        if (!refMap) continue;
        for (auto& entry : *refMap) {
            for (int o = 0; o < 4; o++) {
                for (SVfalsePairCluster* c : entry.second.parked[o]) retire(c);
                entry.second.parked[o].clear();
                for (auto& side1 : entry.second.maps[o])
                    for (auto& side2 : side1.second) retire(side2.second);
                entry.second.maps[o].clear();
            }
        }
    }
    refMaps.clear();
    for (SVfalsePairCluster* c : spare_) delete c;
    spare_.clear();
    spare_.shrink_to_fit();

    if (splitReadMode) setAvgQueryJumps();
    else determineHCPval();
}

// Merges b into a when references and directions agree and both sides lie within mergeWindow. On
// true the caller must drop b, whose pairs a now covers.
bool SVfalsePairMgr::mergeTest(SVfalsePairCluster* a, SVfalsePairCluster* b) {
    if (a == nullptr || b == nullptr) return false;
    if (a->refId1 != b->refId1 || a->forward1 != b->forward1 || a->refId2 != b->refId2 || a->forward2 != b->forward2)
        return false;
    if (std::abs(int64_t(a->effPos1) - b->effPos1) > mergeWindow) return false;
    if (std::abs(int64_t(a->effPos2) - b->effPos2) > mergeWindow) return false;
    // The two spans must overlap: with window 500, 1000 to 1400 and 1450 to 1800 are near on both
    // sides but stay apart, as 1450 > 1400.
    if (a->effPos1 > b->effPos2 || b->effPos1 > a->effPos2) return false;
    return a->mergeCluster(*b, pairs);
}

// Slots of merged clusters are set to null, not erased, so i and j stay valid; the later sort in
// prep moves them to the end. Pruning does not alter effPos1, so the order that the neighbour scan
// relies on holds through the loop.
void SVfalsePairMgr::pruneOutlyingPairsFromClusters() {
    setEffectiveCoords();
    const int n = int(clusters.size());
    for (int i = 0; i < n; i++) {
        SVfalsePairCluster* c = clusters[size_t(i)].get();
        if (c == nullptr) continue;
        if (c->pairIndices.empty()) {
            safeAssert("false", __FILE__, __LINE__, __PRETTY_FUNCTION__);
            continue;
        }
        if (!c->pruneSelfOutliers(pairs)) continue;
        // One close neighbour may now fit: backwards first, forwards only when none merged.
        const auto tryMerge = [&](int j) {  // 1 merged, 0 go on, -1 stop
            SVfalsePairCluster* nb = clusters[size_t(j)].get();
            if (nb == nullptr) return 0;
            // Clusters are sorted by reference and effPos1, so none further on in this direction
            // can be near either.
            if (nb->refId1 != c->refId1 || std::abs(int64_t(nb->effPos1) - c->effPos1) > mergeWindow) return -1;
            if (!mergeTest(c, nb)) return 0;
            clusters[size_t(j)].reset();
            return 1;
        };
        int r = 0;
        for (int j = i - 1; j >= 0 && r == 0; j--) r = tryMerge(j);
        if (r == 1) continue;
        r = 0;
        for (int j = i + 1; j < n && r == 0; j++) r = tryMerge(j);
    }
}

// Sorting moves clusters, which voids slot numbers held elsewhere: buildInfoIndex has to run
// afterwards.
void SVfalsePairMgr::setEffectiveCoords() {
    for (auto& c : clusters)
        if (c) c->setEffectiveCoords();
    // Stable: equal keys keep their order.
    std::stable_sort(clusters.begin(), clusters.end(), byDisplayOrder);
}

// Each split-read cluster gets two entries, one per side, so a lookup can reach it from either
// end.
void SVfalsePairMgr::buildInfoIndex() {
    if (!splitReadMode) return;
    clusterIndex.clear();
    for (size_t i = 0; i < clusters.size(); i++) {
        const SVfalsePairCluster* c = clusters[i].get();
        if (c == nullptr) continue;
        clusterIndex.emplace_back(c->refId1, c->minPos1, c->maxPos1, int(i), true);
        clusterIndex.emplace_back(c->refId2, c->minPos2, c->maxPos2, int(i), false);
    }
    std::stable_sort(clusterIndex.begin(), clusterIndex.end(), svClusterInfoSorter);
}

// Frequency is pairs over pairs plus mapped depth, from the side where it is higher: 5 pairs with
// depths 15 and 45 give 25 and 10 percent, so freqDepth is 20. Clusters left by prep have at least
// one pair, which keeps the divisor above zero at depth 0.
void SVfalsePairMgr::setDepthAndCoverage(DepthMap* depthMap) {
    for (auto& c : clusters) {
        if (!c) continue;
        const int n = int(c->pairIndices.size());
        const int d1 = depthMap->getDepthAtPos(c->refId1, c->effPos1);
        const int d2 = depthMap->getDepthAtPos(c->refId2, c->effPos2);
        c->varCount1 = c->varCount2 = n;
        c->depth1 = n + d1;
        c->depth2 = n + d2;
        const float f1 = 100.0f * float(n) / float(n + d1);
        const float f2 = 100.0f * float(n) / float(n + d2);
        const bool side1 = f1 >= f2;
        c->frequency = side1 ? f1 : f2;
        c->freqDepth = side1 ? c->depth1 : c->depth2;
        c->freqCount = n;
    }
}

// Divides 0.05 by the number of clusters (Bonferroni), so 200 clusters give 0.00025. With no
// clusters the result is infinite, and there is nothing to test against it.
void SVfalsePairMgr::determineHCPval() {
    int live = 0;
    for (auto& c : clusters)
        if (c) live++;
    hcPvalThreshold = float(0.05 / double(live));
}

void SVfalsePairMgr::setAvgQueryJumps() {
    for (auto& c : clusters)
        if (c) c->setAvgQueryJump(pairs);
}

// The windows come first because newCluster hands clusterWindow to the clusters. Without a depth
// map the read-pair windows are 0 and no depths or frequencies are filled in.
void SVfalsePairMgr::prep(SeqCache* sc, DepthMap* depthMap, float) {
    if (depthMap != nullptr) {
        clusterWindow = splitReadMode ? 10 : depthMap->longestEntry;
        mergeWindow = splitReadMode ? 0 : depthMap->longestEntry;
    } else {
        clusterWindow = splitReadMode ? 10 : 0;
        mergeWindow = 0;
    }
    makeClusters(sc);
    if (!splitReadMode) pruneOutlyingPairsFromClusters();
    // Pruning may have changed ranges and left null slots, so coordinates and order are set again;
    // the index and the depths below depend on them.
    setEffectiveCoords();
    buildInfoIndex();
    if (depthMap != nullptr) setDepthAndCoverage(depthMap);
}

// Looks up an index entry through cursor, which is kept between calls. No entry returns null and
// leaves the outputs alone; on a hit seqIds is appended to, not cleared, and lastIndex records the
// cluster.
SVfalsePairCluster* SVfalsePairMgr::getSectionClusters(int refId, int pos, int& end, bool& isSide1,
                                                       std::vector<int>& seqIds) {
    const clusterInfo* e = nextClusterInfoAt(clusterIndex, cursor, refId, pos);
    if (e == nullptr) return nullptr;
    end = e->end;
    isSide1 = e->side1;
    SVfalsePairCluster* c = clusters[size_t(e->clusterIndex)].get();
    if (c == nullptr) return nullptr;
    lastIndex = e->clusterIndex;
    c->getSectionSeqIds(pos, end, seqIds, pairs);
    return c;
}

bool SVfalsePairMgr::isAtLeastLCcluster(const SVfalsePairCluster* c) const {
    return c->frequency >= 10.0f && c->freqCount > 1;
}

// Both modes ask for more than 2 in freqCount and at least 25 percent. Split reads also need a
// count in both strand entries, summed over the two sides. Read pairs face the p value just where
// the span can be judged, on one reference with opposite directions.
bool SVfalsePairMgr::isHCcluster(const SVfalsePairCluster* c, SeqCache* sc) const {
    if (splitReadMode) {
        return c->freqCount > 2 && c->frequency >= 25.0f && c->strandCounts1[0] + c->strandCounts2[0] > 0 &&
               c->strandCounts1[1] + c->strandCounts2[1] > 0;
    }
    if (sc != nullptr && c->refId1 == c->refId2 && c->forward1 != c->forward2) {
        // A p value that is not a number (a library of one pair) fails too.
        const float pval = c->getPval(sc, pairs);
        if (!(pval <= hcPvalThreshold)) return false;
    }
    return c->frequency >= 25.0f && c->freqCount > 2;
}

// Fills the stored texts of read-pair clusters at 10 percent or more; the negated test also skips
// a NaN frequency. summary stores its texts once per cluster, so run this a single time, after the
// depths are set.
void SVfalsePairMgr::display(SeqCache* sc, DepthMap* depthMap) {
    if (splitReadMode) return;
    stringbuffer text;
    for (auto& c : clusters) {
        if (!c || !(c->frequency >= 10.0f)) continue;
        c->summary(sc, depthMap, &pairs);
        text.clear();
        c->display(text, sc, pairs);
        if (!c->detailText) c->detailText.reset(new std::string());
        c->detailText->append(text.c_str(), size_t(text.getLen()));
    }
}
