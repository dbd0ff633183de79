/*
 * Groups scaffolds that are linked end to end into components, turns one component into a small
 * graph and lists the paths through it. getConnectedComponents yields sets of slot indices;
 * buildIsogroup takes one such set and refills isogroupNodes, which buildIsotigs then walks, so
 * the graph must be built before the walk. A node has two ends, 0 and 1, with separate edge lists:
 * a path enters at one end and leaves through the other. Finished paths and paths cut short both
 * go into isotigs, told apart by status.
 */
#include "contigs/ContigPhase.h"

#include <numeric>

#include "chords/Chord.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "project/Context.h"
#include "scaffold/ScaffoldList.h"
#include "util/Failure.h"

namespace {

// Applied only when context->isotigDepthSplit is set. The percentage is rounded down: 5 reads pass
// at depth 100, but at depth 101 they give 500 / 101 = 4 and fail.
constexpr int MIN_EDGE_DEPTH_PCT = 5;
// These fixed caps bound the recursion even when the configurable thresholds are 0 and therefore
// off.
constexpr int MAX_WALK_DEPTH = 200;
constexpr int MAX_PATH_NODES = 200;
constexpr int MAX_ISOTIG_RECORDS = 10000;

// Each step points i at its grandparent, so chains shorten while they are searched.
int findRoot(std::vector<int>& parent, int i) {
    while (parent[size_t(i)] != i) {
        parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
        i = parent[size_t(i)];
    }
    return i;
}

}  // namespace

void ContigPhase::getConnectedComponents(std::vector<std::set<int>>& out) {
    // Union-find over scaffold end links; components come in the order of their first slot.
    const std::vector<Scaffold*>& slots = scaffoldList->scaffolds;
    const int n = int(slots.size());
    out.clear();
    out.reserve(slots.size());
    std::vector<int> parent(static_cast<size_t>(n));
    std::iota(parent.begin(), parent.end(), 0);
    for (int i = 0; i < n; i++) {
        if (slots[size_t(i)] == nullptr) continue;
        for (int e = 0; e < 2; e++) {
            isoEnds_.clear();
            getScaffoldEdges(slots[size_t(i)], e, isoEnds_);
            for (const std::pair<int, int>& o : isoEnds_) {
                const int a = findRoot(parent, i), b = findRoot(parent, o.first);
                // The smaller slot becomes the parent, so a component's root is its lowest slot:
                // joining 2 and 5 puts 5 under 2.
                if (a != b) parent[size_t(std::max(a, b))] = std::min(a, b);
            }
        }
    }
    std::vector<int> setOf(static_cast<size_t>(n), -1);
    for (int i = 0; i < n; i++) {
        if (slots[size_t(i)] == nullptr) continue;
        const int r = findRoot(parent, i);
        if (setOf[size_t(r)] < 0) {
            setOf[size_t(r)] = int(out.size());
            out.emplace_back();
        }
        // Slots arrive in rising order, so the end of the set is always the right insertion hint.
        out[size_t(setOf[size_t(r)])].insert(out[size_t(setOf[size_t(r)])].end(), i);
    }
}

// Creates the node on first request. That grows isogroupNodes and may move its elements, so
// callers must hold on to the index, not to a reference, across this call.
int ContigPhase::getIsogroupNodeIdx(std::map<int, int>& idIdxMap, int scaffoldId) {
    auto it = idIdxMap.find(scaffoldId);
    if (it != idIdxMap.end()) return it->second;
    Scaffold* s = scaffoldList->getScaffold(scaffoldId);
    SAFE_ASSERT_TEXT(s != nullptr, "s != __null");
    const int idx = int(isogroupNodes.size());
    idIdxMap[scaffoldId] = idx;
    IsogroupNode node;
    node.idx = idx;
    node.scaffoldIdx = scaffoldId;
    // Filled in when buildIsogroup reaches this scaffold itself; a node created early, as a
    // neighbour, waits with INTNULL.
    node.contigNum = INTNULL;
    node.length = s->getLength();
    // Depth at each scaffold end, at the column that lies at that end.
    for (int e = 0; e < 2; e++) {
        const ChordRegion& r = e == 0 ? s->regions.front() : s->regions.back();
        // A flipped region is read backwards: end 0 uses startCol when unflipped and endCol - 1
        // when flipped, and end 1 the opposite.
        const bool low = (e == 0) != (r.flipFlag != 0);
        node.depth[e] = chordMatrix->getDetangleDepth(chordMatrix->getChord(r.chordId), low ? r.startCol : r.endCol - 1);
    }
    node.selfLoop = false;
    node.status = isotigStatus::NONE;
    isogroupNodes.push_back(std::move(node));
    return idx;
}

// Returns false when the component is over the size limit; its nodes then all carry IG_THRESH.
bool ContigPhase::buildIsogroup(const std::set<int>& component) {
    isoIdIdxMap_.clear();
    isogroupNodes.clear();
    const bool split = context->isotigDepthSplit;
    for (int id : component) {
        Scaffold* s = scaffoldList->getScaffold(id);
        SAFE_ASSERT_TEXT(s != nullptr, "s != __null");
        const int idx = getIsogroupNodeIdx(isoIdIdxMap_, id);
        for (int e = 0; e < 2; e++) {
            const ChordEnd end = s->getEndChordEnd(e);
            Chord* chord = chordMatrix->getChord(end.first);
            SAFE_ASSERT_TEXT(chord != nullptr, "chord != __null");
            const int ctgId = chord->contigId;
            SAFE_ASSERT_TEXT(ctgId != INTNULL, "ctgId != INTNULL");
            const int depth = isogroupNodes[size_t(idx)].depth[e];
            isoEnds_.clear();
            getScaffoldEdges(s, e, isoEnds_);
            for (const std::pair<int, int>& o : isoEnds_) {
                Scaffold* otherScaf = scaffoldList->getScaffold(o.first);
                SAFE_ASSERT_TEXT(otherScaf != nullptr, "otherScaf != __null");
                const ChordEnd otherEnd = otherScaf->getEndChordEnd(o.second);
                Chord* otherChord = chordMatrix->getChord(otherEnd.first);
                SAFE_ASSERT_TEXT(otherChord != nullptr, "otherChord != __null");
                const int otherCtgId = otherChord->contigId;
                SAFE_ASSERT_TEXT(otherCtgId != INTNULL, "otherCtgId != INTNULL");
                // The test is on contig ids, not scaffold ids. Such a link only sets the flag and
                // never becomes an edge, so the walk does not see it.
                if (otherCtgId == ctgId) {
                    isogroupNodes[size_t(idx)].selfLoop = true;
                    continue;
                }
                ChordEdgePtr edge = otherChord->findEdge(otherEnd.second, end);
                SAFE_ASSERT_TEXT(edge != nullptr, "edge != __null");
                const int reads = edge->getNumNodes();
                const int otherIdx = getIsogroupNodeIdx(isoIdIdxMap_, o.first);
                const int t = isogroupNodes[size_t(otherIdx)].depth[o.second];
                // An end without depth cannot support the edge.
                bool usable = true;
                if (split)
                    usable = depth > 0 && t > 0 && reads * 100 / depth >= MIN_EDGE_DEPTH_PCT &&
                             reads * 100 / t >= MIN_EDGE_DEPTH_PCT;
                IsogroupEdge ie;
                ie.node = otherIdx;
                ie.count = reads;
                ie.end = uint8_t(o.second);
                // A weak edge is stored rather than dropped, so that the walk can record
                // EDGE_THRESH at it and the end does not pass for an open one.
                ie.usable = usable;
                isogroupNodes[size_t(idx)].edges[e].push_back(ie);
            }
            if (e == 0) isogroupNodes[size_t(idx)].contigNum = ctgId;
        }
    }
    const int T = context->isogroupThresh;
    // 0 turns the limit off, and a component of exactly T scaffolds still passes.
    if (T == 0 || T >= int(component.size())) return true;
    for (IsogroupNode& node : isogroupNodes) node.status = isotigStatus::IG_THRESH;
    return false;
}

void ContigPhase::buildIsotigs() {
    // Limits of the walk, the same for every isogroup of a run.
    isoContigCntThresh_ = context->isotigContigCountThresh;
    isoContigLenThresh_ = context->isotigContigLengthThresh;
    // The walk counts raw records, including duplicates and cut paths that filterIsotigs later
    // removes, hence a looser limit than the final one: a threshold of 100 stops the walk once
    // more than 300 records exist.
    isoCountThresh_ = 3 * context->isotigThresh;
    const int L = context->isotigContigLengthThresh;
    Isotig& path = isoPath_;
    path.nodes.clear();
    path.nodes.reserve(isogroupNodes.size());
    for (int p = 0; p < 2; p++) {
        for (size_t i = 0; i < isogroupNodes.size(); i++) {
            const IsogroupNode& node = isogroupNodes[i];
            // A path starts at an end without edges, or at one its scaffold marks as split. A node
            // with no edges at all starts once for each p; filterIsotigs drops the second copy.
            if (!node.edges[p].empty() && !scaffoldList->getScaffold(node.scaffoldIdx)->splitEnd[p]) continue;
            // Needed for each start, because a walk that returned false leaves its nodes on the
            // path.
            path.nodes.clear();
            path.nodes.emplace_back(int(i), uint8_t(p));
            if (L > 0 && node.length < L) {
                Isotig rec;
                rec.nodes = path.nodes;
                rec.stopNode = INTNULL;
                rec.status = isotigStatus::ICL_THRESH;
                isotigs.push_back(std::move(rec));
                continue;
            }
            traverseIsotig(node.edges[1 - p], path, 0);
        }
    }
}

// Depth-first walk that extends the shared path and records a copy wherever a branch stops. False
// means a limit was hit and abandons everything still open from this start; a branch stopped by an
// edge, length or cycle test only moves on to the next edge.
bool ContigPhase::traverseIsotig(const std::vector<IsogroupEdge>& edges, Isotig& isotig, int depth) {
    auto record = [&](int status, int stopNode) {
        Isotig rec;
        rec.nodes = isotig.nodes;
        rec.stopNode = stopNode;
        rec.status = uint8_t(status);
        isotigs.push_back(std::move(rec));
    };
    // Tested before the limits, so a path one node over the contig limit can still be recorded as
    // OK here; filterIsotigs checks the size again.
    if (edges.empty()) {
        record(isotigStatus::OK, INTNULL);
        return true;
    }
    depth++;
    const int pathLen = int(isotig.nodes.size());
    const int numRecords = int(isotigs.size());
    if ((isoContigCntThresh_ > 0 && (isoContigCntThresh_ < depth || isoContigCntThresh_ < pathLen)) ||
        (isoCountThresh_ > 0 && isoCountThresh_ < numRecords)) {
        record(isotigStatus::ICC_THRESH, INTNULL);
        return false;
    }
    if (!(depth <= MAX_WALK_DEPTH && pathLen <= MAX_PATH_NODES && numRecords <= MAX_ISOTIG_RECORDS)) {
        record(isotigStatus::LIMIT, INTNULL);
        return false;
    }
    for (const IsogroupEdge& edge : edges) {
        const int nextIdx = edge.node;
        SAFE_ASSERT_TEXT(nextIdx < (int)isogroupNodes.size(), "nextIdx < (int)isogroup.size()");
        const IsogroupNode& next = isogroupNodes[size_t(nextIdx)];
        if (!edge.usable) {
            record(isotigStatus::EDGE_THRESH, nextIdx);
            continue;
        }
        if (isoContigLenThresh_ > 0 && next.length < isoContigLenThresh_) {
            record(isotigStatus::ICL_THRESH, nextIdx);
            continue;
        }
        bool onPath = false;
        for (const auto& n : isotig.nodes)
            if (n.first == nextIdx) onPath = true;
        if (onPath) {
            record(isotigStatus::CYCLIC, nextIdx);
            continue;
        }
        // edge.end is the end by which the neighbour is entered. Entering at end 1 means it is
        // read in reverse and left through end 0.
        const bool reversed = edge.end == 1;
        isotig.nodes.emplace_back(nextIdx, uint8_t(reversed ? 1 : 0));
        if (!traverseIsotig(next.edges[reversed ? 0 : 1], isotig, depth)) return false;
        SAFE_ASSERT_TEXT(isotig.nodes.back().first == nextIdx, "isotig.nodes.back().first == nextIdx");
        isotig.nodes.pop_back();
    }
    return true;
}
