/*
 * Places single-contig scaffolds into gaps of scaffolds that are at least as long, using read
 * pairs as evidence. For each candidate, chainGaps gathers the pairs that reach another scaffold,
 * walks from each mate to find gaps at a distance that suits the library, and counts votes per
 * gap. Chosen gaps are then measured from both sides and handed to fillScaffoldGap, which splices
 * the candidate in. The first pass moves a candidate, the second inserts copies. Region indexes
 * depend on chordMarks and chordScaffolds being current, so both are updated as part of a fill.
 */
#include "contigs/ContigPhase.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "chords/Chord.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "util/Failure.h"
#include "util/Logger.h"

namespace {

typedef std::pair<int, int> Key;  // (scaffold id, index)

// One read of a candidate whose mate lies in a longer scaffold.
struct Evidence {
    int readId;
    int regionIdx;      // the read's region in the candidate
    bool readForward;   // the read's direction in the candidate
    Scaffold* target;
    int otherPos;       // the mate's region in the target
    bool mateForward;
};

// Setting scaffoldId makes this a real gap; a region whose scaffoldId is INTNULL counts as an
// empty slot in its track.
ChordRegion ownedGap(int scaffoldId, int len) {
    ChordRegion r;
    r.endCol = len;
    r.scaffoldId = scaffoldId;
    r.inTargetRegion = 1;
    return r;
}

}  // namespace

// Replaces region g of t with a left gap, the regions of k and a right gap. Without copy, k is
// removed from the list and deleted, so the caller must not use it afterwards.
void ContigPhase::fillScaffoldGap(Scaffold* t, int g, Scaffold* k, bool flip, bool copy, int leftGap, int rightGap) {
    // The two tracks stay parallel: every push or erase on one is matched on the other, with an
    // empty region where there is no second placement.
    std::vector<ChordRegion> nr, na;
    nr.push_back(ownedGap(t->id, leftGap));
    na.push_back(ChordRegion());
    // Copies are numbered from 1 through k's useCount; 0 is kept for the original being moved.
    const int copyNumber = copy ? ++k->useCount : 0;
    const int n = k->getNumRegions();
    for (int j = 0; j < n; j++) {
        // A flipped insert takes the regions from last to first (2, 1, 0 for three) and inverts
        // each chord's flag below, which together reverse the whole scaffold.
        const size_t idx = size_t(flip ? n - 1 - j : j);
        ChordRegion prim = k->regions[idx];
        ChordRegion alt = idx < k->secondRegions.size() ? k->secondRegions[idx] : ChordRegion();
        for (ChordRegion* r : {&prim, &alt}) {
            if (r->scaffoldId == INTNULL) continue;
            r->scaffoldId = t->id;
            r->otherId = copyNumber;
            if (r->chordId == INTNULL) continue;
            if (flip) r->flipFlag = !r->flipFlag;
            // Only a move changes the owner of a chord. After a copy the original placement is
            // still in k, so lookups must go on leading there.
            if (copyNumber == 0) chordScaffolds.at(size_t(r->chordId)) = t;
        }
        nr.push_back(prim);
        na.push_back(alt);
    }
    nr.push_back(ownedGap(t->id, rightGap));
    na.push_back(ChordRegion());

    const int pos = g;
    Scaffold* s = t;
    SAFE_ASSERT_TEXT(pos > 0 && pos + 1 < s->getNumRegions(), "pos > 0 && pos + 1 < s->getNumRegions()");
    const bool joinDirect = context->finishMode || context->repfillFlag || context->scaffoldFlag;
    auto linked = [&](ChordEnd from, ChordEnd to) {
        const Chord* c = chordMatrix->getChord(from.first);
        for (int e = 0; e < c->getNumEdges(from.second); e++)
            if (c->getEdge(from.second, e)->getOtherEnd(from) == to) return true;
        return false;
    };
    // Skips slots that are empty in the first track to reach the region that really precedes the
    // gap.
    int p = pos - 1;
    while (p >= 0 && t->regions[size_t(p)].scaffoldId == INTNULL) p--;
    SAFE_ASSERT_TEXT(p >= 0, "prev.scaffoldId != INTNULL");
    const ChordRegion prev = t->regions[size_t(p)];
    // When the graph already joins the two facing chord ends, the gap between them is dropped. The
    // preceding chord is left by end 1, or by end 0 if flipped; the inserted chord is entered by
    // end 0, or by end 1 if flipped.
    if (joinDirect && prev.chordId != INTNULL && nr.size() > 2 && nr[1].chordId != INTNULL &&
        linked(ChordEnd(prev.chordId, prev.flipFlag ? 0 : 1), ChordEnd(nr[1].chordId, nr[1].flipFlag))) {
        nr.erase(nr.begin());
        na.erase(na.begin());
    }
    const int num = int(nr.size());
    SAFE_ASSERT_TEXT(num >= 2, "num >= 2");
    int q = pos + 1;
    while (q < t->getNumRegions() && t->regions[size_t(q)].scaffoldId == INTNULL) q++;
    SAFE_ASSERT_TEXT(q < t->getNumRegions(), "next.scaffoldId != INTNULL");
    const ChordRegion next = t->regions[size_t(q)];
    // The right gap is still last here, so the entry before it is the final region of k, even when
    // the left gap was erased.
    const ChordRegion& lastK = nr[nr.size() - 2];
    if (joinDirect && next.chordId != INTNULL && lastK.chordId != INTNULL &&
        linked(ChordEnd(next.chordId, next.flipFlag), ChordEnd(lastK.chordId, lastK.flipFlag ? 0 : 1))) {
        nr.pop_back();
        na.pop_back();
    }
    t->replaceRegion(g, nr, na);
    // The splice shifts the regions behind the gap, so their recorded positions have to be renewed
    // before the next lookup.
    refreshChordMarks(t);
    if (!copy) {
        scaffoldList->removeScaffold(k);
        delete k;
    }
}

// A second pass runs only outside detangle mode and when repfillFlag or scaffoldFlag is set.
void ContigPhase::chainGaps(bool detangleMode) {
    const bool repfill = context->repfillFlag || context->scaffoldFlag;
    const int lastPass = (!detangleMode && repfill) ? 2 : 1;
    std::vector<Evidence> evidence;
    std::set<int> mateChords;

    // The evidence pairs of a candidate (pairs of trusted and untrusted libraries alike).
    auto collect = [&](Scaffold* k) {
        evidence.clear();
        const int kLen = k->getLength();
        for (int i = 0; i < k->getNumRegions(); i++) {
            const ChordRegion& r = k->regions[size_t(i)];
            if (r.chordId == INTNULL) continue;
            mateChords.clear();
            for (ChordNodePtr cn = chordMatrix->getChord(r.chordId)->getNodeList(); cn != nullptr;
                 cn = cn->getChordNext()) {
                const int read = cn->getSeqId();
                // A read can have several nodes; only its first one counts, so a read gives at
                // most one piece of evidence.
                if (chordMatrix->getSeqList(read) != cn || !seqCache->isPairedRead(read)) continue;
                const int mate = seqCache->getPairOtherId(read);
                if (mate == INTNULL) continue;
                const ChordNodePtr mn = chordMatrix->getSeqList(mate);
                if (mn == nullptr) continue;
                const int mc = mn->getChordId();
                if (mc < 0 || size_t(mc) >= chordScaffolds.size()) continue;
                Scaffold* t = chordScaffolds[size_t(mc)];
                // Equal length is allowed, so two scaffolds of the same size can each be a target
                // for the other.
                if (t == nullptr || t == k || t->getLength() < kLen) continue;
                // The set is cleared per region, so several pairs that join the same two chords
                // count as one vote.
                if (!mateChords.insert(mc).second) continue;
                const int otherPos = chordMarks.at(size_t(mc));
                // The mark gives the mate's region in t. A forward node in a flipped region points
                // backward in the scaffold, and a reversed node in a flipped region points
                // forward.
                const bool mateForward = (mn->getSeqStart() >= 0) == !t->regions.at(size_t(otherPos)).flipFlag;
                const bool readForward = (cn->getSeqStart() >= 0) == !r.flipFlag;
                evidence.push_back(Evidence{read, i, readForward, t, otherPos, mateForward});
            }
        }
    };

    for (int pass = 1; pass <= lastPass; pass++) {
        context->checkForVelHalt();
        std::vector<std::pair<int, int>> candidates;
        for (Scaffold* s : scaffoldList->scaffolds) {
            if (s == nullptr || s->useCount != 0 || s->regions.empty()) continue;
            const int bases = setDistances(s);
            if (bases < context->largeContigThresh) continue;
            const int contig = s->regions[0].contigNum;
            bool one = true;
            // Rejects scaffolds with gaps in contig numbering, copies or more than one contig, so
            // what gets placed is one contig with its original chords.
            for (const ChordRegion& r : s->regions)
                one = one && r.contigNum != INTNULL && r.otherId == 0 && r.contigNum == contig;
            if (one) candidates.emplace_back(s->id, bases);
        }
        // Stable: equal sizes keep scaffold order.
        std::stable_sort(candidates.begin(), candidates.end(), scafLenSortFn);

        for (const std::pair<int, int>& cand : candidates) {
            Scaffold* k = scaffoldList->getScaffold(cand.first);
            // The list was made before the fills began, and an earlier candidate may since have
            // been moved into another scaffold and deleted.
            if (k == nullptr) continue;
            scafLog->print("\n---------------------------------\n\n");
            scafLog->print("Candidate fill contig %d, scaffold %d (%d):\n", k->regions[0].contigNum, k->id,
                           k->getSeqLen());
            printScaffold(k, scafLog->getFP(), false);
            collect(k);

            std::map<Key, int> cnt, multicnt, posCount;
            int counted = 0, linkCount = 0, multiCount = 0, noCount = 0;
            std::vector<int> qualifying;
            for (const Evidence& ev : evidence) {
                Scaffold* t = ev.target;
                scafLog->print("   Seq %d [%s]:  otherPos at %d.%d", ev.readId, seqCache->getAccno(ev.readId), t->id,
                               ev.otherPos);
                const int lib = getLibraryId(ev.readId);
                if (!libraryTrusted(lib)) {
                    scafLog->print("\n");
                    continue;
                }
                counted++;
                const int lmin = libraryMin(lib), lmax = libraryMax(lib);
                qualifying.clear();
                int idx = ev.otherPos, walked = 0;
                const int dir = ev.mateForward ? 1 : -1;
                // Walks from the mate in the direction it points. Only chord lengths add to
                // walked; gap columns do not.
                while (idx >= 0 && idx < t->getNumRegions() && walked < lmax) {
                    const ChordRegion& r = t->regions[size_t(idx)];
                    if (r.chordId == INTNULL) {
                        const int len = r.endCol - r.startCol;
                        // A gap qualifies if the span it covers overlaps the library's range. With
                        // a range of 300 to 800, a gap of 100 reached after 250 bases qualifies
                        // (350 >= 300), but one reached after 150 does not (250 < 300).
                        const bool q = walked + len >= lmin && walked <= lmax;
                        scafLog->print("  gap at %d(%d..%d)%s", idx, walked, walked + len, q ? "*" : "");
                        if (q) {
                            qualifying.push_back(idx);
                            // Two gaps are enough to make the pair ambiguous, so the walk need not
                            // go on.
                            if (qualifying.size() == 2) break;
                        }
                    } else {
                        walked += r.seqLen;
                    }
                    idx += dir;
                }
                const bool left = idx < 0 || idx >= t->getNumRegions();
                scafLog->print("  stopped at %d(%d)%s\n", idx, walked, left ? " [END]" : "");
                // One gap gets a clear vote; two get a shared vote each. Walking off the scaffold
                // counts as a link, and a walk that used up its length without a gap is grouped by
                // blocks of 20 regions, so position 45 falls in block 2.
                if (qualifying.size() == 1) {
                    cnt[Key(t->id, qualifying[0])]++;
                } else if (qualifying.size() >= 2) {
                    multiCount++;
                    for (int g : qualifying) multicnt[Key(t->id, g)]++;
                } else if (left) {
                    linkCount++;
                } else {
                    posCount[Key(t->id, ev.otherPos / 20)]++;
                    noCount++;
                }
            }
            // Too few pairs from trusted libraries to judge this candidate.
            if (counted < 7) continue;

            // Single clear votes and single no-gap positions are left out as noise. Gap votes of
            // 12 and 1, one link and two ambiguous pairs give 15.
            int totalCnt2 = linkCount + multiCount;
            for (const auto& c : cnt)
                if (c.second >= 2) totalCnt2 += c.second;
            for (const auto& c : posCount)
                if (c.second >= 2) totalCnt2 += c.second;
            std::map<Key, std::pair<int, int>> gaps;  // cnt, multicnt
            for (const auto& c : cnt) gaps[c.first].first = c.second;
            for (const auto& c : multicnt) gaps[c.first].second = c.second;
            int maxCnt = 0;
            Key best(INTNULL, INTNULL);
            for (const auto& gp : gaps) {
                // The strict comparison lets the first key win a tie, meaning the lowest scaffold
                // id and then the lowest region index.
                if (gp.second.first + gp.second.second > maxCnt) {
                    maxCnt = gp.second.first + gp.second.second;
                    best = gp.first;
                }
            }
            scafLog->print("    No count:     %d ", noCount);
            for (const auto& c : posCount)
                if (c.second >= 2) scafLog->print("  %d.%d:%d", c.first.first, c.first.second, c.second);
            scafLog->print("\n");
            scafLog->print("    Link count:   %d\n", linkCount);
            scafLog->print("    Multi count:  %d\n", multiCount);
            scafLog->print("    Gap counts:\n");
            for (const auto& gp : gaps)
                scafLog->print("      %d,%d: %d  cnt=%d  multicnt=%d\n", gp.first.first, gp.first.second,
                               gp.second.first + gp.second.second, gp.second.first, gp.second.second);

            // The first pass considers only the best gap, since the candidate can move once. The
            // second can fill several, but counts clear votes alone and wants more than 10.
            std::vector<Key> targets;
            if (pass == 1) {
                if (best.first != INTNULL) targets.push_back(best);
            } else {
                for (const auto& gp : gaps)
                    if (gp.second.first > 10) targets.push_back(gp.first);
            }
            // Highest index first: filling gap 9 of a scaffold leaves the index of gap 4 valid,
            // whereas the reverse order would shift it.
            std::sort(targets.rbegin(), targets.rend());
            // The best gap needs about nine tenths of the votes, in integer arithmetic: a total of
            // 15 gives 13, so 13 passes and 12 fails.
            if (pass == 1 && maxCnt < (9 * totalCnt2) / 10) {
                scafLog->print("  -> Failed threshold tests, totalCnt2=%d, maxCnt=%d, positions=%d.\n", totalCnt2,
                               maxCnt, int(targets.size()));
                continue;
            }

            for (const Key& tg : targets) {
                Scaffold* t = scaffoldList->getScaffold(tg.first);
                const int g = tg.second;
                // An earlier fill may have shifted mate positions, so the evidence is gathered
                // again for each target.
                collect(k);
                int64_t sum5 = 0, sum3 = 0;
                int n5 = 0, n3 = 0, agree = 0, disagree = 0;
                for (const Evidence& ev : evidence) {
                    if (ev.target != t) continue;
                    const int lib = getLibraryId(ev.readId);
                    if (!libraryTrusted(lib)) continue;
                    const int lmin = libraryMin(lib), lmax = libraryMax(lib);
                    const ChordRegion& kr = k->regions[size_t(ev.regionIdx)];
                    // Distance from the read's region to the edge of the candidate that the read
                    // points at.
                    const int dK = ev.readForward ? kr.distToEnd : kr.distFromStart;
                    int idx = ev.otherPos, walked = 0, dT = INTNULL;
                    const int dir = ev.mateForward ? 1 : -1;
                    while (idx >= 0 && idx < t->getNumRegions() && walked < lmax) {
                        const ChordRegion& r = t->regions[size_t(idx)];
                        if (r.chordId == INTNULL) {
                            const int len = r.endCol - r.startCol;
                            // Same walk and range test as in the voting, but only the chosen gap
                            // is accepted; pairs that do not reach it are ignored.
                            if (idx == g && walked + len >= lmin && walked <= lmax) {
                                dT = walked;
                                break;
                            }
                        } else {
                            walked += r.seqLen;
                        }
                        idx += dir;
                    }
                    if (dT == INTNULL) continue;
                    // What remains of the average insert after the parts inside the candidate and
                    // the target: 3000 - 1200 - 1500 leaves a gap of 300.
                    const int estimate = int(libraryAvg(lib)) - dK - dT;
                    // A mate before the gap measures the left gap, one after it the right gap.
                    const bool fivep = ev.otherPos < g;
                    if (fivep) sum5 += estimate, n5++;
                    else sum3 += estimate, n3++;
                    // Mates of a pair should face each other, so a mate on the left expects a
                    // reversed read in the candidate and one on the right a forward read. A
                    // majority against this flips the candidate; a tie leaves it as it is.
                    if ((fivep && !ev.readForward) || (!fivep && ev.readForward)) agree++;
                    else disagree++;
                }
                // Each side needs its own estimate, and this also keeps the averages below from
                // dividing by zero.
                if (n5 == 0 || n3 == 0) {
                    scafLog->print("Skipping insert, because %d fivep pairs and %d threep pairs.\n", n5, n3);
                    continue;
                }
                // Rounds the mean and sets a floor of 25: a sum of 203 over 5 pairs is 40.6 and
                // becomes 41, while a negative estimate, meaning overlap, becomes 25.
                const int leftGap = std::max(25, int(std::trunc(double(sum5) / n5 + 0.5)));
                const int rightGap = std::max(25, int(std::trunc(double(sum3) / n3 + 0.5)));
                fillScaffoldGap(t, g, k, disagree > agree, pass == 2, leftGap, rightGap);
                // Region distances in t are out of date after the splice, and later evidence may
                // rely on them.
                setDistances(t);
                scafLog->print("Scaffold inserted successfully.\n");
                if (pass == 1) break;  // the candidate moved
            }
        }
    }
}
