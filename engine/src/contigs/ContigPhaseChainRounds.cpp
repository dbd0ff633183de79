/*
 * Joins scaffolds end to end in rounds, guided by read pairs. chain() raises a minimum length
 * round by round, empties the link lists of scaffolds below it, recomputes the chains through
 * setChains, then repeats chainPass until a pass joins nothing. chainPass joins only ends that
 * name each other, so one-sided evidence is not enough. The chainEnd and chainAlt fields and the
 * chain tables are shared by both, and must be refreshed after each join because the absorbed
 * scaffold is deleted.
 */
#include "contigs/ContigPhase.h"

#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "util/Failure.h"
#include "util/Logger.h"

namespace {

const char* endLabel(int end) { return end == 0 ? "5'" : "3'"; }

const std::pair<int, int> kNoChain(INTNULL, INTNULL);

}  // namespace

// Integer test as seen from a (the scaffold being visited): not symmetric.
bool ContigPhase::depthsAgree(Scaffold* a, Scaffold* b) {
    // With depths 10 and 32, a=10 passes because 32 / 3 truncates to 10, while a=32 fails because
    // 10 * 3 = 30 is below 32. A pair refused from one side can still join when the other scaffold
    // is visited.
    const int da = a->getAvgDepth(), db = b->getAvgDepth();
    return !(da < db / 3 || db * 3 < da);
}

bool ContigPhase::chainPass(int minlen) {
    bool joined = false;
    std::vector<Scaffold*>& slots = scaffoldList->scaffolds;
    for (size_t slot = 0; slot < slots.size(); slot++) {
        Scaffold* s = slots[slot];
        if (s == nullptr) continue;
        for (int e = 0; e < 2; e++) {
            if (s->chainEnd[e].first != INTNULL) {
                // Copied to locals because the join deletes s2 and setChains overwrites
                // s->chainEnd, yet pid is still needed afterwards.
                const int pid = s->chainEnd[e].first, pe = s->chainEnd[e].second;
                Scaffold* s2 = slots.at(size_t(pid));
                SAFE_ASSERT(s2 != __null);
                if (s2 == s || s2->chainEnd[pe] != std::make_pair(s->id, e) || !depthsAgree(s, s2)) continue;
                scafLog->print("\nChaining %d-%s and %d-%s:\n   %d chains:   %d-%s   %d-%s\n   %d chains:   %d-%s   "
                               "%d-%s\n\n",
                               s->id, endLabel(e), pid, endLabel(pe), s->id, s->chainEnd[0].first,
                               endLabel(s->chainEnd[0].second), s->chainEnd[1].first, endLabel(s->chainEnd[1].second),
                               pid, s2->chainEnd[0].first, endLabel(s2->chainEnd[0].second), s2->chainEnd[1].first,
                               endLabel(s2->chainEnd[1].second));
                printScaffold(s, scafLog->getFP(), true);
                printScaffold(s2, scafLog->getFP(), true);
                // concatScaffolds joins the 3' end of its first argument to the 5' end of its
                // second, so each scaffold is turned when the wrong end faces the join.
                if (e == 0) flipScaffold(s);
                if (pe == 1) flipScaffold(s2);
                concatScaffolds(s, s2, nullptr, INTNULL);
                setChains(s, minlen);
                // Scaffolds that pointed at either id are evaluated again, since pid no longer
                // names a live scaffold.
                resetOtherChains(s, s->id, pid, INTNULL, minlen);
            } else if (s->chainAlt[e][0].first != INTNULL) {
                const int mid = s->chainAlt[e][0].first, me = s->chainAlt[e][0].second;
                const int fid = s->chainAlt[e][1].first, fe = s->chainAlt[e][1].second;
                Scaffold* midS = slots.at(size_t(mid));
                Scaffold* farS = fid == INTNULL ? nullptr : slots.at(size_t(fid));
                SAFE_ASSERT(midS != __null && farS != __null);
                // Both alternatives may be the two ends of one scaffold, which cannot be laid out
                // as three in a row.
                if (midS == s || farS == s || midS == farS) continue;
                // All claims must fit the order s, midS, farS: midS points at both neighbours, and
                // farS lists midS first and s second, mirroring the list of s.
                if (midS->chainEnd[me] != std::make_pair(s->id, e) || midS->chainEnd[1 - me] != std::make_pair(fid, fe) ||
                    farS->chainAlt[fe][0] != std::make_pair(mid, 1 - me) || farS->chainAlt[fe][1] != std::make_pair(s->id, e))
                    continue;
                if (!depthsAgree(s, midS) || !depthsAgree(s, farS)) continue;
                scafLog->print("\nSecondary chaining %d-%s and %d and %d-%s:\n\n", s->id, endLabel(e), mid, fid,
                               endLabel(fe));
                printScaffold(s, scafLog->getFP(), true);
                printScaffold(midS, scafLog->getFP(), true);
                printScaffold(farS, scafLog->getFP(), true);
                if (e == 0) flipScaffold(s);
                if (me == 1) flipScaffold(midS);
                if (fe == 1) flipScaffold(farS);
                concatScaffolds(s, midS, nullptr, INTNULL);
                concatScaffolds(s, farS, nullptr, INTNULL);
                setChains(s, minlen);
                resetOtherChains(s, s->id, mid, fid, minlen);
            } else {
                continue;
            }
            scafLog->print("Results:\n\n");
            printScaffold(s, scafLog->getFP(), true);
            scafLog->print("\n\n----------------------\n\n");
            joined = true;
            // A flip may have swapped the ends of s, so its other end waits for the next pass.
            break;
        }
    }
    return joined;
}

bool ContigPhase::chain() {
    // Nodes return to the free list before the tables are overwritten; assigning nullptr first
    // would lose them.
    for (size_t id = 0; id < chainsFrom.size(); id++) releaseChains(int(id));
    chainsFrom.assign(scaffoldList->scaffolds.size(), nullptr);
    chainsTo.assign(scaffoldList->scaffolds.size(), nullptr);
    setScaffoldPairs();

    bool joined = false;
    int minlen = 500, step = 500;
    while (minlen < seqCache->getMaxPairThreshold()) {
        // The step widens with the length, so the rounds run 500, 1000, ... 5000, 6000, ... 10000,
        // 12000, ... 18000, 23000 and so on.
        if (minlen >= 5000 && step == 500) step = 1000;
        else if (minlen >= 10000 && step == 1000) step = 2000;
        else if (minlen >= 18000 && step == 2000) step = 5000;

        context->checkForVelHalt();
        scafLog->print("\n\n-------------------------------------------------\n\n");
        scafLog->print("Beginning chain round, minlen=%d\n\n", minlen);
        for (Scaffold* s : scaffoldList->scaffolds) {
            if (s == nullptr) continue;
            // Empty lists take a scaffold out on both sides: it finds no partners, and links from
            // others fail because getPairOtherDistInfo no longer finds the mate.
            if (s->getLength() < minlen || s->useCount > 0 || (context->largeGenome && s->getAvgDepth() > 65)) {
                s->setPairs(0, new ScaffoldPairList());
                s->setPairs(1, new ScaffoldPairList());
            }
        }
        for (Scaffold* s : scaffoldList->scaffolds)
            if (s != nullptr) setChains(s, minlen);
        context->checkForVelHalt();
        while (chainPass(minlen)) joined = true;
        minlen += step;
    }
    return joined;
}
