/*
 * Holds a scaffold as an ordered row of chord regions on two parallel tracks, with links and chain
 * data kept per end, where 0 is the front and 1 the back. Edits to regions mark the cached length,
 * sequence length and depth as stale, and the getters recompute them on demand from the first
 * track. Orientation lives in each region's flipFlag, which the end lookups and flip rely on.
 */
#include "scaffold/Scaffold.h"

#include <algorithm>

#include "util/Failure.h"

namespace {
const std::pair<int, int> kNullPair(INTNULL, INTNULL);
}

// The region tracks start without room: most contigs hold one to three regions, and a run
// holds a scaffold per contig.
Scaffold::Scaffold() {
    pairLinks[0].reset(new ScaffoldPairList());
    pairLinks[1].reset(new ScaffoldPairList());
    for (int e = 0; e < 2; e++) {
        chainEnd[e] = kNullPair;
        chainAlt[e][0] = chainAlt[e][1] = kNullPair;
    }
}

Scaffold::~Scaffold() = default;

ChordRegion Scaffold::getRegion(int index, int track) const {
    // A negative index becomes a huge size_t, so at() throws for it as for one past the end.
    return (track == 0 ? regions : secondRegions).at(size_t(index));
}

void Scaffold::setRegion(int index, const ChordRegion& r, int track) {
    (track == 0 ? regions : secondRegions).at(size_t(index)) = r;
    statsDirty = true;
}

void Scaffold::replaceRegion(int index, const std::vector<ChordRegion>& first, const std::vector<ChordRegion>& second) {
    (void)regions.at(size_t(index));
    (void)secondRegions.at(size_t(index));
    // Both at() calls above throw on a bad index before either track is changed.
    regions.erase(regions.begin() + index);
    secondRegions.erase(secondRegions.begin() + index);
    // Both tracks get the same number of slots so that indexes stay aligned: with three first and
    // one second region, the second track is padded with two empty ones. Two empty lists just
    // remove the slot.
    const size_t n = std::max(first.size(), second.size());
    const ChordRegion empty;
    regions.insert(regions.begin() + index, n, empty);
    secondRegions.insert(secondRegions.begin() + index, n, empty);
    std::copy(first.begin(), first.end(), regions.begin() + index);
    std::copy(second.begin(), second.end(), secondRegions.begin() + index);
    statsDirty = true;
}

int Scaffold::computeStats() {
    int len = 0, sl = 0;
    uint64_t bases = 0, depth = 0;
    for (const ChordRegion& r : regions) {
        len += r.endCol - r.startCol;
        // Gaps have no chord; they count towards length but not towards sequence length or depth.
        if (r.chordId == INTNULL) continue;
        sl += r.seqLen;
        // The casts read a negative count as its unsigned 32-bit value, so -1 adds 4294967295 and
        // not a sign-extended number.
        bases += uint64_t(uint32_t(r.depthBases));
        depth += uint64_t(uint32_t(r.depthSum));
    }
    length = len;
    seqLen = sl;
    // Weighted by bases and rounded: 10 bases with depth sum 25 and 30 with 125 give 150 / 40 =
    // 3.75, stored as 4. No bases gives 0 and avoids the division.
    avgDepth = bases == 0 ? 0 : int(double(depth) / double(bases) + 0.5);
    statsDirty = false;
    return avgDepth;
}

int Scaffold::getAvgDepth() {
    if (statsDirty) computeStats();
    return avgDepth;
}

int Scaffold::getSeqLen() {
    if (statsDirty) computeStats();
    return seqLen;
}

int Scaffold::getLength() {
    if (statsDirty) computeStats();
    return length;
}

ChordEnd Scaffold::getEndChordEnd(int end) const {
    SAFE_ASSERT(regions.size() > 0);
    // The outer end of an unflipped first region is chord end 0, of a flipped one 1; the last
    // region mirrors this.
    if (end == 0) return ChordEnd(regions.front().chordId, regions.front().flipFlag ? 1 : 0);
    return ChordEnd(regions.back().chordId, regions.back().flipFlag ? 0 : 1);
}

int Scaffold::getScaffoldDir(ChordEnd origEnd) const {
    SAFE_ASSERT(regions.size() > 0);
    if (origEnd == getEndChordEnd(0)) return 0;
    if (origEnd == getEndChordEnd(1)) return 1;
    // Neither end matched, so this condition is false whenever it is reached.
    SAFE_ASSERT(origEnd == getEndChordEnd(0) || origEnd == getEndChordEnd(1));
    return 1;
}

void Scaffold::flip() {
    // Reversing the order and toggling each flipFlag together make the old back end the new front
    // end. Gaps keep their flag. The cached stats stay valid because their sums do not depend on
    // order.
    std::reverse(regions.begin(), regions.end());
    std::reverse(secondRegions.begin(), secondRegions.end());
    for (size_t i = 0; i < regions.size(); i++) {
        if (regions[i].chordId != INTNULL) regions[i].flipFlag = !regions[i].flipFlag;
        if (i < secondRegions.size() && secondRegions[i].chordId != INTNULL)
            secondRegions[i].flipFlag = !secondRegions[i].flipFlag;
    }
    std::swap(pairLinks[0], pairLinks[1]);
    std::swap(chainEnd[0], chainEnd[1]);
    std::swap(chainAlt[0], chainAlt[1]);
}

void Scaffold::setPairs(int end, ScaffoldPairList* list) {
    // Takes ownership of list and deletes the one held before; after a null, addPair creates a new
    // list.
    pairLinks[end != 0 ? 1 : 0].reset(list);
}

void Scaffold::addPair(int end, int a, int b) {
    std::unique_ptr<ScaffoldPairList>& l = pairLinks[end != 0 ? 1 : 0];
    if (!l) l.reset(new ScaffoldPairList());
    l->emplace_back(a, b);
}

void Scaffold::clearPairs() {
    for (auto& l : pairLinks)
        if (l) l->clear();
}

void Scaffold::addFlowDistance(int end, int linkId, int dist) {
    std::vector<PairFlowStats>& fs = flowStats[end != 0 ? 1 : 0];
    for (PairFlowStats& s : fs) {
        // Each linkId has one entry: distances 40 and 60 for the same link leave count 2 and
        // distSum 100.
        if (s.linkId == linkId) {
            s.count++;
            s.distSum += dist;
            return;
        }
    }
    fs.push_back(PairFlowStats{linkId, 1, dist});
}
