/*
 * Separates a group of reads that runs together through several chords from the other reads in
 * those chords. Starting at a chord end with a single edge, the reads are followed chord by chord
 * until they share enough differences from the chord's own letters to be told apart. That chord is
 * then cut around the differences, the carriers are divided off, and the chords in between are
 * divided along the same path. Path, variants and their histogram are passed between the methods
 * in members, so the splitting step works just after the walk has filled them.
 */
#include "detangle/DetanglePhase.h"

#include <map>
#include <set>

#include "chords/Chord.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "util/IntNull.h"
#include "util/Logger.h"

namespace {

/// How splitFlow2's attempt at one chord ended.
enum PathSplit { PATH_SPLIT, PATH_REFUSED, PATH_OUTLIERS };

}  // namespace

// Counts for one node how many of the variants it can judge (considered) and how many it carries
// (matched). v must be sorted by column, as the diff index di moves forward only. A column outside
// the node counts if the read goes on in another chord on that side, and is then read as a gap.
// For a node over columns 10 to 19 with a neighbour on the left alone, variants at 5, 12 and 25
// give considered = 2. When given, counts needs an entry per variant and adds up over calls.
void DetanglePhase::classifyNode(Chord* k, ChordNodePtr n, const std::vector<std::pair<int, char>>& v,
                                 std::vector<std::pair<int, int>>* counts, int& considered, int& matched) {
    const bool left = nodeAcross(n, 0) != nullptr, right = nodeAcross(n, 1) != nullptr;
    const int off = n->getChordOffset(), end = off + n->getChordLength();
    considered = matched = 0;
    int di = 0;
    const int nd = n->getNumDiffs();
    for (size_t i = 0; i < v.size(); i++) {
        const int col = v[i].first;
        bool cons = false, match = false;
        if (col < off) {
            cons = left;
            match = left && v[i].second == '-';
        } else if (col < end) {
            cons = true;
            while (di < nd && off + n->getDiffCol(di) < col) di++;
            // A node without a diff at this column shows the chord's own letter, or a gap where
            // the chord has one.
            char letter;
            if (di < nd && off + n->getDiffCol(di) == col)
                letter = n->getDiffChar(di);
            else
                letter = k->spaces_test(col) ? '-' : k->getColChar(col);
            match = letter == v[i].second;
        } else {
            cons = right;
            match = right && v[i].second == '-';
        }
        considered += cons;
        matched += match;
        if (counts != nullptr) {
            (*counts)[i].first += cons;
            (*counts)[i].second += match;
        }
    }
}

// A base against a base weighs 2, anything involving a gap 1, so a lone gap difference does not
// pass a threshold of 1 while a lone substitution does. At level 2, where the threshold is 2, a
// substitution needs a further variant.
int DetanglePhase::variantWeight(Chord* k, const std::vector<std::pair<int, char>>& v) const {
    int w = 0;
    for (const auto& x : v) {
        const bool gap = x.second == '-' || (x.first < k->getLength() && k->spaces_test(x.first));
        w += gap ? 1 : 2;
    }
    return w;
}

// Walks from end a of b along its one edge and returns true once the reads have been divided off.
// A false return can also follow a refused split that has already cut a chord.
bool DetanglePhase::splitFlow2(Chord* b, int a, int level) {
    if (b->getNumEdges(a) != 1) return false;
    const int bid = b->getId();
    ChordEdgePtr edge = b->getEdge(a, 0);
    ChordEnd nE = edge->getOtherEnd(ChordEnd(bid, a));
    Chord* n = chordMatrix->getChord(nE.first);
    if (n == nullptr || n->getNumEdges(nE.second) < 2) return false;
    const int r = edge->getNumNodes();
    // The edge must carry 60 to 140 percent of the average depth: 30 to 70 reads at a depth of 50.
    if (r < 6 * avgDepth / 10 || r > 14 * avgDepth / 10) return false;
    const int threshold = level == 2 ? 2 : 1;
    std::vector<ChordNodePtr>& list = nodeBuf;
    std::vector<ChordNodePtr>& next = nodeBuf2;
    edgeNodes(edge, nE, list);
    std::vector<ChordEnd>& path = pathP;
    std::vector<int>& sizes = pathS;
    // Entry 0 is the end by which the path leaves b; the later entries are the ends by which it
    // enters a chord. sizes runs parallel to path.
    path.assign(1, ChordEnd(bid, a));
    sizes.assign(1, int(list.size()));
    int forwardOutliers = 0;
    std::map<std::pair<int, char>, int>& hist = pathHist;
    std::vector<std::pair<int, char>>& v = pathVariants;
    std::vector<std::pair<int, int>>& counts = pathCounts;
    while (list.size() >= 3) {
        path.push_back(nE);
        sizes.push_back(int(list.size()));
        // The map orders the variants by column, which classifyNode needs and pathSplitAt uses to
        // find the first and last column.
        hist.clear();
        for (ChordNodePtr cn : list)
            for (int i = 0; i < cn->getNumDiffs(); i++)
                hist[std::make_pair(cn->getChordOffset() + cn->getDiffCol(i), cn->getDiffChar(i))]++;
        v.clear();
        // At least four reads and 70 percent of the list must agree: 7 of 10, but 4 of 5, where
        // the rounded share of 3 would be too few.
        for (const auto& h : hist)
            if (h.second > 3 && h.second >= (7 * int(list.size())) / 10) v.push_back(h.first);
        int weight = variantWeight(n, v);
        if (weight > threshold) {
            bool removed = true;
            // Drops variants that are common in the whole chord and so do not mark this group:
            // those matched by more than five nodes beyond the number of carriers. Dropping one
            // changes who counts as a carrier, hence the repetition until nothing goes.
            while (removed && !v.empty()) {
                removed = false;
                counts.assign(v.size(), std::make_pair(0, 0));
                int carriers = 0;
                for (ChordNodePtr cn = n->getNodeList(); cn != nullptr; cn = cn->getChordNext()) {
                    int k, j;
                    classifyNode(n, cn, v, &counts, k, j);
                    if (k >= 1 && 2 * j > k) carriers++;
                }
                // Going backwards keeps the remaining indexes of v and counts in step while
                // entries are erased.
                for (size_t i = v.size(); i-- > 0;)
                    if (counts[i].second > carriers + 5) {
                        v.erase(v.begin() + long(i));
                        removed = true;
                    }
            }
            weight = variantWeight(n, v);
        }
        if (weight > threshold) {
            const int result = pathSplitAt(bid, a, n, nE, forwardOutliers);
            if (result == PATH_SPLIT) return true;
            // A refusal may come after n was cut, so the walk cannot go on with the nodes in list.
            // PATH_OUTLIERS comes before any cut and lets it continue.
            if (result == PATH_REFUSED) return false;
        }
        // Advance to the chord most of the reads reach next.
        std::map<ChordEnd, int>& reach = pathReach;
        reach.clear();
        next.clear();
        for (ChordNodePtr cn : list) {
            ChordNodePtr across = nodeAcross(cn, 1 - nE.second);
            if (across == nullptr) continue;
            // Equal signs of the read's start mean the same orientation in both chords, so the
            // entry end keeps its number. A read that enters at end 0 and then changes sign enters
            // the next chord at end 1.
            const bool same = (across->getSeqStart() >= 0) == (cn->getSeqStart() >= 0);
            reach[ChordEnd(across->getChordId(), same ? nE.second : 1 - nE.second)]++;
            next.push_back(across);
        }
        if (next.size() < 3) return false;
        auto best = reach.begin();
        for (auto it = reach.begin(); it != reach.end(); ++it)
            if (it->second > best->second) best = it;
        // Reads that go elsewhere than the majority add up over the whole walk: one stray in the
        // first step and two in the next make 3 and end it.
        forwardOutliers += int(next.size()) - best->second;
        if (forwardOutliers > 2) return false;
        list.swap(next);
        nE = best->first;
        n = chordMatrix->getChord(nE.first);
        if (n == nullptr) return false;
    }
    return false;
}

// Checks that the variants in n really belong to the path, then cuts n around them and divides off
// the carriers. It expects pathP, pathS, pathVariants and pathHist as the walk left them, with at
// least one variant.
int DetanglePhase::pathSplitAt(int bid, int a, Chord* n, ChordEnd nE, int forwardOutliers) {
    std::vector<ChordEnd>& path = pathP;
    std::vector<std::pair<int, char>>& v = pathVariants;
    logger->print("splitFlow2 from %d-%s.\n", bid, endLabel(a));
    for (size_t i = 0; i < path.size(); i++)
        logger->print("   %d-%s:  %d nodes\n", path[i].first, endLabel(path[i].second), pathS[i]);
    logger->print("\nDiffs:   ");
    for (const auto& x : v) logger->print("%d/%c (%d)   ", x.first, x.second, pathHist[x]);
    logger->print("\n");
    for (const ChordEnd& ce : path)
        if (Chord* c = chordMatrix->getChord(ce.first)) summary(c, false);
    // The test in the other direction: nodes of n that carry the variants are traced back, and
    // those that came by another way are outliers.
    int reflection = 0, reflectionOutliers = 0;
    for (ChordNodePtr cn = n->getNodeList(); cn != nullptr; cn = cn->getChordNext()) {
        int k, j;
        classifyNode(n, cn, v, nullptr, k, j);
        if (k >= 1 && 2 * j > k) {
            reflection++;
            if (!testPath(cn, path)) reflectionOutliers++;
        }
    }
    logger->print("%d nodes in reflection diff list.\n", reflection);
    logger->print("%d forward outliers, %d reflection outliers.\n", forwardOutliers, reflectionOutliers);
    // This exit must stay ahead of the first cut, because the caller goes on walking with the same
    // nodes.
    if (forwardOutliers + reflectionOutliers >= 2) return PATH_OUTLIERS;

    const int len = n->getLength();
    const int firstCol = v.front().first, lastCol = v.back().first;
    // The stretch is widened over a run of equal letters, where a gap could sit at one position as
    // well as another. A first variant at column 12 in a run over 10 to 12 gives start = 10. The
    // right end is widened likewise, and end is exclusive.
    int start = firstCol;
    while (start >= 1 && n->getColChar(start - 1) == n->getColChar(firstCol)) start--;
    int e = lastCol;
    while (e < len - 1 && n->getColChar(e + 1) == n->getColChar(lastCol)) e++;
    const int end = e + 1;
    std::vector<ChordEnd>& p2 = pathP2;
    p2.assign(path.begin(), path.end() - 1);
    Chord* right = nullptr;
    Chord* left = nullptr;
    if (end < len) {
        // The right part is cut off first so that start still names the same column. A length
        // other than expected means the cut dropped columns, and the variant positions would no
        // longer fit.
        right = chordMatrix->splitChord(n, end, 0, false);
        if (n->getLength() != end) {
            logger->print("First split changed columns (offset2=%d, len=%d).\n", end, n->getLength());
            summary(n, false);
            return PATH_REFUSED;
        }
    }
    if (start > 0) left = chordMatrix->splitChord(n, start, 1, false);
    // The path crosses the piece on the side it enters by: the left one through end 0, the right
    // one through end 1. The other piece lies beyond the variants and is left out.
    if (left != nullptr && nE.second == 0)
        p2.emplace_back(left->getId(), 0);
    else if (right != nullptr && nE.second == 1)
        p2.emplace_back(right->getId(), 1);
    if (n->getLength() != end - start) {
        logger->print("Split changed columns (%d..%d -> len=%d).\n", start, end, end - start);
        summary(n, false);
        return PATH_REFUSED;
    }
    if (left != nullptr || right != nullptr) {
        logger->print("Chord split occurred.\n");
        summary(n, false);
    }
    // n now begins at start, so a variant at column 12 moves to 2 when start is 10.
    for (auto& x : v) x.first -= start;
    std::vector<ChordNodePtr>& divideList = pathDivide;
    std::vector<ChordNodePtr>& others = pathOthers;
    divideList.clear();
    others.clear();
    // Classified again because the cuts gave nodes new offsets and neighbours. More than half of
    // the judged variants makes a carrier; no judged variant or an exact tie, such as 1 of 2, is
    // undecided; the rest stay in n.
    for (ChordNodePtr cn = n->getNodeList(); cn != nullptr; cn = cn->getChordNext()) {
        int k, j;
        classifyNode(n, cn, v, nullptr, k, j);
        if (k >= 1 && 2 * j > k)
            divideList.push_back(cn);
        else if (k == 0 || (k >= 2 && 2 * j == k))
            others.push_back(cn);
    }
    logger->print("%d nodes to be divided, %d other nodes.\n", int(divideList.size()), int(others.size()));
    std::vector<ChordNodePtr>& one = pathOne;
    for (ChordNodePtr cn : others) {
        // An earlier division may have moved the node, and the last node must stay or n would be
        // empty.
        if (cn->getChordId() != n->getId() || n->getNumNodes() <= 1) continue;
        one.assign(1, cn);
        Chord* alone = chordMatrix->divideChord(n, one);
        // A lone read whose single edge is on the side away from the path's entry is removed.
        if (alone->getNumEdges(0) + alone->getNumEdges(1) == 1 && alone->getNumEdges(nE.second) == 0)
            chordMatrix->removeChord(alone);
    }
    if (divideList.empty()) return PATH_REFUSED;
    Chord* made = chordMatrix->divideChord(n, divideList);
    logger->print("Chord divided:\n");
    summary(n, false);
    summary(made, false);
    p2.emplace_back(made->getId(), nE.second);
    // The division of n stands whatever splitPath returns, so the result is PATH_SPLIT either way.
    splitPath(p2);
    return PATH_SPLIT;
}

// Divides the chords between the first and last path entry for the reads that run along it. With
// two entries there is nothing in between, which counts as success.
bool DetanglePhase::splitPath(const std::vector<ChordEnd>& path) {
    const size_t n = path.size();
    if (n <= 2) return true;
    std::set<ChordNodePtr>& nodes = pathNodes;
    nodes.clear();
    auto findEdge = [&](ChordEnd from, ChordEnd to) {
        ChordEdgePtr found;
        Chord* c = chordMatrix->getChord(from.first);
        if (c == nullptr) return found;
        for (int k = 0; k < c->getNumEdges(from.second) && found == nullptr; k++)
            if (c->getEdge(from.second, k)->getOtherEnd(from) == to) found = c->getEdge(from.second, k);
        return found;
    };
    ChordEdgePtr first = findEdge(path[0], path[1]);
    if (first == nullptr) {
        logger->print("Cannot find 5' end of path.\n");
        return false;
    }
    // Entries after the first name the end of entry, so the path leaves the chord before the last
    // by the opposite end.
    ChordEdgePtr last = findEdge(path[n - 1], ChordEnd(path[n - 2].first, 1 - path[n - 2].second));
    if (last == nullptr) {
        logger->print("Cannot find 3' end of path.\n");
        return false;
    }
    std::vector<ChordNodePtr>& reads = nodeBuf2;
    edgeNodes(first, path[0], reads);
    for (ChordNodePtr cn : reads) {
        // Follows a read forwards while it stays on the path. The first and last chords are not
        // collected, since they need no division.
        for (size_t p = 0; cn != nullptr; p++) {
            if (cn->getChordId() != path[p].first || p == n - 1) break;
            if (p >= 1) nodes.insert(cn);
            cn = nodeAcross(cn, p == 0 ? path[0].second : 1 - path[p].second);
        }
    }
    // The walk from the far end adds reads that begin inside the path and so do not cross its
    // first edge. The set keeps nodes met in both walks once.
    edgeNodes(last, path[n - 1], reads);
    for (ChordNodePtr cn : reads) {
        for (size_t i = n - 1; cn != nullptr; i--) {
            // The test for i == 0 leaves the loop before the unsigned index could wrap around.
            if (cn->getChordId() != path[i].first || i == 0) break;
            if (i <= n - 2) nodes.insert(cn);
            cn = nodeAcross(cn, path[i].second);
        }
    }
    // Handed over in one call, so that the nodes of one chord can be divided off together.
    divideNodesFromChords(nodes);
    return true;
}

// Traces a read back from the last path chord. It fails on entering a chord off the path; a read
// that ends on the way agrees as far as it goes and passes. The path must not be empty.
bool DetanglePhase::testPath(ChordNodePtr node, const std::vector<ChordEnd>& path) {
    for (size_t i = path.size() - 1;; i--) {
        if (node->getChordId() != path[i].first) return false;
        if (i == 0) return true;
        node = nodeAcross(node, path[i].second);
        if (node == nullptr) return true;
    }
}
