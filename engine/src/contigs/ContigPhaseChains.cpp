/*
 * Works out which scaffold ends the read pairs connect, and keeps an index of the findings.
 * setChains goes through the pair links of one scaffold, looks up the scaffold and distance of
 * each mate, and stores for each end one chain, two alternatives or nothing. Each finding is also
 * a node threaded on two lists, by source in chainsFrom and by target in chainsTo, which lets
 * resetOtherChains find who points at a changed scaffold. INTNULL stands for a missing answer
 * throughout.
 */
#include "contigs/ContigPhase.h"

#include <algorithm>
#include <map>
#include <set>

#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "readstore/PairedEndInfo.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "util/Failure.h"

namespace {
constexpr int kChainNodeBlock = 1000;
}

// Two sweeps give each region the summed length before it and after it. Regions of length 100, 50
// and 300 get distFromStart 0, 100, 150 and distToEnd 350, 300, 0, and 450 is returned.
int ContigPhase::setDistances(Scaffold* s) {
    int sum = 0;
    for (ChordRegion& r : s->regions) {
        r.distFromStart = sum;
        sum += r.seqLen;
    }
    int after = 0;
    for (auto it = s->regions.rbegin(); it != s->regions.rend(); ++it) {
        it->distToEnd = after;
        after += it->seqLen;
    }
    s->statsDirty = true;
    return sum;
}

// Call this before libraryMin, libraryMax or libraryAvg: they use pairInfo without a null check
// and throw on an index out of range, while this returns false for both cases.
bool ContigPhase::libraryTrusted(int lib) const {
    const PairedEndInfo* pi = seqCache->pairInfo;
    if (pi == nullptr || lib < 0 || size_t(lib) >= pi->libraries.size()) return false;
    return pi->libraries[size_t(lib)].isReliable();
}

int ContigPhase::libraryMin(int lib) const {
    const PairedEndInfo::PairedEndLibrary& l = seqCache->pairInfo->libraries.at(size_t(lib));
    // Distances set by the user take precedence over the library's own figures, here and in the
    // two methods below.
    return l.userSet ? l.userMinDist : l.minDist;
}

int ContigPhase::libraryMax(int lib) const {
    const PairedEndInfo::PairedEndLibrary& l = seqCache->pairInfo->libraries.at(size_t(lib));
    return l.userSet ? l.userMaxDist : l.maxDist;
}

float ContigPhase::libraryAvg(int lib) const {
    const PairedEndInfo::PairedEndLibrary& l = seqCache->pairInfo->libraries.at(size_t(lib));
    return l.userSet ? l.userAvgDist : l.avgDist;
}

// Follows read to mate, mate to its first chord node, and chord to scaffold, giving INTNULL as
// soon as one step has no answer.
int ContigPhase::getPairOtherScaffoldId(int readId) {
    const int other = seqCache->getPairOtherId(readId);
    if (other == INTNULL) return INTNULL;
    const ChordNodePtr cn = chordMatrix->getSeqList(other);
    if (cn == nullptr) return INTNULL;
    const int chord = cn->getChordId();
    if (chord < 0 || size_t(chord) >= chordScaffolds.size() || chordScaffolds[size_t(chord)] == nullptr) return INTNULL;
    return chordScaffolds[size_t(chord)]->id;
}

// Finds the mate in the link lists of its own scaffold and returns (end, distance). Unlike
// getPairOtherScaffoldId it asserts that the mate exists and is placed, so callers must know that
// beforehand. A placed mate that is in neither list gives (INTNULL, INTNULL); one in both is
// reported at end 0.
std::pair<int, int> ContigPhase::getPairOtherDistInfo(int readId) {
    const int otherSeqId = seqCache->getPairOtherId(readId);
    SAFE_ASSERT(otherSeqId != INTNULL);
    const ChordNodePtr cn = chordMatrix->getSeqList(otherSeqId);
    SAFE_ASSERT(cn != nullptr);
    const int chord = cn->getChordId();
    const Scaffold* s = chord >= 0 && size_t(chord) < chordScaffolds.size() ? chordScaffolds[size_t(chord)] : nullptr;
    SAFE_ASSERT(s != nullptr);
    for (int end = 0; end < 2; end++) {
        if (!s->pairLinks[end]) continue;
        for (const std::pair<int, int>& e : *s->pairLinks[end])
            if (e.first == otherSeqId) return std::make_pair(end, e.second);
    }
    return std::make_pair(INTNULL, INTNULL);
}

int ContigPhase::getPairOtherDistance(int readId) { return getPairOtherDistInfo(readId).second; }

// Removes links whose read has no mate and, for trusted libraries, links whose mate is unlisted or
// too far away: 1800 + 2500 = 4300 is dropped against a maximum of 4000. Links of untrusted
// libraries stay whatever their distance. Once a link is erased, its mate in a list visited later
// counts as unlisted too.
void ContigPhase::filterPairs() {
    std::vector<size_t> drop;
    for (Scaffold* s : scaffoldList->scaffolds) {
        if (s == nullptr) continue;
        for (int end = 0; end < 2; end++) {
            if (!s->pairLinks[end]) continue;
            ScaffoldPairList& list = *s->pairLinks[end];
            drop.clear();
            for (size_t i = 0; i < list.size(); i++) {
                const int read = list[i].first;
                if (seqCache->getPairOtherId(read) == INTNULL) {
                    drop.push_back(i);
                    continue;
                }
                const int lib = getLibraryId(read);
                if (!libraryTrusted(lib)) continue;
                const int od = getPairOtherDistance(read);
                if (od == INTNULL || list[i].second + od > libraryMax(lib)) drop.push_back(i);
            }
            // Erased from the back so that the indexes still to be handled stay valid.
            for (auto it = drop.rbegin(); it != drop.rend(); ++it) list.erase(list.begin() + long(*it));
        }
    }
}

void ContigPhase::growChainTables(int scaffoldId) {
    const size_t need = std::max(scaffoldList->scaffolds.size(), size_t(scaffoldId) + 1);
    if (chainsFrom.size() < need) chainsFrom.resize(need, nullptr);
    if (chainsTo.size() < need) chainsTo.resize(need, nullptr);
}

void ContigPhase::releaseChains(int id) {
    growChainTables(id);
    while (chain_node* n = chainsFrom[size_t(id)]) {
        chainsFrom[size_t(id)] = n->nextFrom;
        // The target list is singly linked, so the walk holds the address of the pointer that
        // leads to n; the head and inner nodes are then unlinked in the same way.
        chain_node** link = &chainsTo[size_t(n->otherIdx)];
        chain_node* prev = nullptr;
        while (*link != nullptr && *link != n) {
            prev = *link;
            link = &(*link)->nextTo;
        }
        if (*link == nullptr) {
            prev = nullptr;
            SAFE_ASSERT(prev != __null);
        }
        *link = n->nextTo;
        n->nextFrom = nullptr;
        // nextTo doubles as the free list link, so a node must be off its chainsTo list before
        // this.
        n->nextTo = freeChainNodes;
        freeChainNodes = n;
    }
}

void ContigPhase::addChainRecord(int from, int to) {
    growChainTables(std::max(from, to));
    if (freeChainNodes == nullptr) {
        // Nodes come singly from the allocator so the destructor frees each by itself.
        for (int i = 0; i < kChainNodeBlock; i++) {
            chain_node* n = static_cast<chain_node*>(safeMalloc(sizeof(chain_node)));
            n->nextFrom = nullptr;
            n->nextTo = freeChainNodes;
            freeChainNodes = n;
        }
    }
    // The new node becomes the head of both lists. Two records with the same from and to are
    // allowed, and occur when both alternatives are ends of one scaffold.
    chain_node* n = freeChainNodes;
    freeChainNodes = n->nextTo;
    n->scaffoldIdx = from;
    n->otherIdx = to;
    n->nextFrom = chainsFrom[size_t(from)];
    chainsFrom[size_t(from)] = n;
    n->nextTo = chainsTo[size_t(to)];
    chainsTo[size_t(to)] = n;
}

void ContigPhase::setChains(Scaffold* s, int minLength) {
    // Old records go first, or the index would keep findings that the fields below no longer hold.
    releaseChains(s->id);
    const std::pair<int, int> none(INTNULL, INTNULL);
    for (int e = 0; e < 2; e++) {
        s->chainEnd[e] = none;
        s->chainAlt[e][0] = s->chainAlt[e][1] = none;
    }
    std::map<std::pair<int, int>, std::set<int>> evidence;
    for (int e = 0; e < 2; e++) {
        evidence.clear();
        if (s->pairLinks[e]) {
            for (const std::pair<int, int>& link : *s->pairLinks[e]) {
                const int other = getPairOtherScaffoldId(link.first);
                if (other == INTNULL || other == s->id) continue;
                const std::pair<int, int> od = getPairOtherDistInfo(link.first);
                if (od.second == INTNULL) continue;
                const int total = link.second + od.second;
                const int lib = getLibraryId(link.first);
                // The total leaves out the unknown gap, so minLength is allowed for it: with
                // minLength 500 and a library minimum of 2000, a total of 1400 is refused and 1500
                // kept.
                if (!libraryTrusted(lib) || total > libraryMax(lib) || total + minLength < libraryMin(lib)) continue;
                // A set, so pairs with the same total count once and duplicates cannot inflate the
                // evidence.
                evidence[std::make_pair(other, od.first)].insert(total);
            }
        }
        int n = 0, bestCnt = 0, secondCnt = 0;
        std::pair<int, int> best = none, second = none;
        for (const auto& kv : evidence) {
            const int c = int(kv.second.size());
            n += c;
            if (c > bestCnt) {
                second = best;
                secondCnt = bestCnt;
                best = kv.first;
                bestCnt = c;
            } else if (c > secondCnt) {
                second = kv.first;
                secondCnt = c;
            }
        }
        // One clear winner becomes the chain: counts 5 and 2 pass, as 4 < 5 and 5 >= 49 / 10 = 4.
        // Counts 6 and 3 fail on 6 < 6 but become alternatives, as 9 >= 81 / 10 = 8. On a tie the
        // lower key stays best.
        if (bestCnt > 1 && 2 * secondCnt < bestCnt && bestCnt >= (7 * n) / 10) {
            s->chainEnd[e] = best;
            addChainRecord(s->id, best.first);
        } else if (bestCnt > 1 && secondCnt > 1 && bestCnt + secondCnt >= (9 * n) / 10) {
            s->chainAlt[e][0] = best;
            s->chainAlt[e][1] = second;
            addChainRecord(s->id, best.first);
            addChainRecord(s->id, second.first);
        }
    }
}

void ContigPhase::resetOtherChains(Scaffold* s, int id1, int id2, int id3, int minLength) {
    std::set<int> ids;
    ids.insert(s->id);
    for (int x : {id1, id2, id3}) {
        if (x == INTNULL || x < 0 || size_t(x) >= chainsTo.size()) continue;
        // Ids are collected before any chains are reset, because setChains unlinks nodes from the
        // very lists walked here.
        for (chain_node* n = chainsTo[size_t(x)]; n != nullptr; n = n->nextTo) ids.insert(n->scaffoldIdx);
    }
    for (int id : ids) {
        Scaffold* t = size_t(id) < scaffoldList->scaffolds.size() ? scaffoldList->scaffolds[size_t(id)] : nullptr;
        if (t != nullptr) setChains(t, minLength);
        else releaseChains(id);
    }
}
