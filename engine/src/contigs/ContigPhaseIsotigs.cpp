/*
 * Reduces the recorded paths to distinct, complete isotigs and writes them out as scaffolds.
 * filterIsotigs must run before buildIsotigScaffolds, which accepts only OK paths. A dropped path
 * stays in isotigs with its node list emptied, so later steps skip empty entries. The status on
 * each isogroup node carries the rest of the result: 0 means a surviving isotig covers the contig,
 * and a node with another value is written as a scaffold of its own.
 */
#include "contigs/ContigPhase.h"

#include <algorithm>

#include "project/Context.h"
#include "scaffold/ScaffoldList.h"
#include "util/Failure.h"

namespace {

// Needs lists of equal length, which the caller checks first. Only node indices are compared, not
// directions, so 0,1,2 matches 2,1,0 when reversed is set.
bool sameNodes(const ContigPhase::Isotig& a, const ContigPhase::Isotig& b, bool reversed) {
    const size_t n = a.nodes.size();
    for (size_t i = 0; i < n; i++)
        if (a.nodes[i].first != b.nodes[reversed ? n - 1 - i : i].first) return false;
    return true;
}

}  // namespace

void ContigPhase::filterIsotigs() {
    // Duplicates: the same contigs in the same or the reverse order, with the same stop node.
    for (size_t a = 0; a < isotigs.size(); a++) {
        if (isotigs[a].nodes.empty()) continue;
        for (size_t b = a + 1; b < isotigs.size(); b++) {
            Isotig& A = isotigs[a];
            Isotig& B = isotigs[b];
            if (B.nodes.empty() || B.nodes.size() != A.nodes.size() || B.stopNode != A.stopNode) continue;
            if (sameNodes(A, B, true) || sameNodes(A, B, false)) B.nodes.clear();
        }
    }
    // m is the number of paths still holding nodes; each later drop must lower it.
    int m = 0;
    for (const Isotig& iso : isotigs)
        if (!iso.nodes.empty()) m++;
    // Too many distinct paths discards them all, and every node keeps a nonzero status to be
    // written singly.
    if (context->isotigThresh > 0 && m > context->isotigThresh) {
        for (IsogroupNode& n : isogroupNodes) n.status = 4;
        isotigs.clear();
        m = 0;
    }
    for (Isotig& iso : isotigs) {
        if (iso.nodes.empty()) continue;
        if (context->isotigContigCountThresh > 0 && int(iso.nodes.size()) > context->isotigContigCountThresh) {
            for (const auto& n : iso.nodes) isogroupNodes.at(size_t(n.first)).status = 5;
            iso.nodes.clear();
            m--;
        }
    }
    for (Isotig& iso : isotigs) {
        iso.length = 0;
        if (iso.nodes.empty() || iso.status == isotigStatus::OK) continue;
        // The node that stopped the path takes the reason unconditionally, while nodes on the path
        // take it only over 0 or 1, so an earlier reason there survives.
        if (iso.stopNode != INTNULL) isogroupNodes.at(size_t(iso.stopNode)).status = iso.status;
        for (const auto& n : iso.nodes) {
            IsogroupNode& node = isogroupNodes.at(size_t(n.first));
            if (node.status == 0 || node.status == 1) node.status = iso.status;
        }
        iso.nodes.clear();
        m--;
    }
    if (m <= 0) return;
    for (Isotig& iso : isotigs) {
        for (const auto& n : iso.nodes) {
            IsogroupNode& node = isogroupNodes.at(size_t(n.first));
            // Runs after the failures are marked, so a contig that lies on both a cut path and a
            // surviving one ends at 0 and is not written twice.
            node.status = 0;
            iso.length += node.length;
        }
    }
    std::stable_sort(isotigs.begin(), isotigs.end(), IsotigSizeSortFnctr());
    for (size_t i = 0; i < isotigs.size(); i++) {
        Isotig& I = isotigs[i];
        if (I.nodes.size() < 2) continue;
        for (size_t j = 0; j < i; j++) {
            const Isotig& J = isotigs[j];
            if (J.nodes.empty()) continue;
            // Turns a path around when it meets an earlier one head to tail, so that the shared
            // contig sits at the same end in both: after 0,1,2 the path 2,4,5 becomes 5,4,2.
            // Directions flip together with the order, and the break allows one turn per path.
            if (I.nodes.front().first == J.nodes.back().first || I.nodes.back().first == J.nodes.front().first) {
                std::reverse(I.nodes.begin(), I.nodes.end());
                for (auto& n : I.nodes) n.second = n.second == 1 ? 0 : 1;
                break;
            }
        }
    }
}

void ContigPhase::buildIsotigScaffolds(ScaffoldList* list) {
    int k = 0;
    for (const Isotig& iso : isotigs) {
        if (iso.nodes.empty()) continue;
        k++;
        SAFE_ASSERT_TEXT(iso.status == isotigStatus::OK, "iso.status == isotigStatus::OK");
        Scaffold* s = new Scaffold();
        s->id = int(list->scaffolds.size());
        // numIsotigs is raised only after the loops, so numbering continues across calls: with 7
        // so far, the first isotig here gets 8.
        s->isotigNum = numIsotigs + k;
        s->isogroupNum = numIsogroups + 1;
        s->isotigStatus = iso.status;
        size_t numRegions = 0;
        for (const auto& n : iso.nodes) {
            const Scaffold* s2 = scaffoldList->getScaffold(isogroupNodes.at(size_t(n.first)).scaffoldIdx);
            SAFE_ASSERT_TEXT(s2 != nullptr, "s2 != __null");
            numRegions += s2->regions.size();
        }
        s->regions.reserve(numRegions);
        for (const auto& n : iso.nodes) {
            const Scaffold* s2 = scaffoldList->getScaffold(isogroupNodes[size_t(n.first)].scaffoldIdx);
            const int cnt = s2->getNumRegions();
            for (int j = 0; j < cnt; j++) {
                // A contig walked in reverse contributes its regions last to first, each flagged
                // as flipped.
                ChordRegion r = s2->regions[size_t(n.second == 1 ? cnt - 1 - j : j)];
                r.scaffoldId = s->id;
                r.flipFlag = n.second == 1 ? 1 : 0;
                s->regions.push_back(r);
                s->statsDirty = true;
            }
        }
        s->secondRegions.resize(s->regions.size());
        list->addScaffold(s);
    }
    // Contigs left out of the isotigs share the isogroup number but get no isotig number; their
    // status tells why.
    for (const IsogroupNode& node : isogroupNodes) {
        if (node.status == 0) continue;
        Scaffold* s = new Scaffold();
        s->id = int(list->scaffolds.size());
        s->isotigNum = INTNULL;
        s->isogroupNum = numIsogroups + 1;
        s->isotigStatus = node.status;
        const Scaffold* s2 = scaffoldList->getScaffold(node.scaffoldIdx);
        SAFE_ASSERT_TEXT(s2 != nullptr, "s2 != __null");
        int contigLen = 0;
        s->regions = s2->regions;
        for (ChordRegion& r : s->regions) {
            r.scaffoldId = s->id;
            r.flipFlag = 0;
            contigLen += r.endCol - r.startCol;
        }
        s->secondRegions.resize(s->regions.size());
        s->statsDirty = true;
        // The regions' columns must add up to the length taken when the node was created.
        SAFE_ASSERT_TEXT(contigLen == node.length, "contigLen == ign.length");
        list->addScaffold(s);
    }
    numIsotigs += k;
    // One call uses up one isogroup number, even if it wrote no isotig.
    numIsogroups += 1;
}
