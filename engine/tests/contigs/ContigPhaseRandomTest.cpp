/*
 * Runs a ContigPhase through seeded random flips, joins and gap fills and checks after each change
 * that its lookup tables still agree with the scaffolds. For each seed a hand-made chord graph is
 * turned into contigs, read pairs are attached to scaffold ends, and setChains builds the chain
 * records from them. The random steps then change scaffolds, and joins and moves are followed by
 * resetOtherChains to bring the chains up to date. The fixed seeds make a failure repeatable from
 * the seed and step in its message.
 */
#include "contigs/ContigPhase.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "reads/SeqFile.h"
#include "readstore/PairedEndInfo.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "ChordGraphChecker.h"
#include "HandChordGraph.h"
#include "SeqCacheSetup.h"

namespace {

using P = HandChordGraph::Piece;

// The phase's tables against the scaffolds: every own placement is where the tables say, the
// tracks are parallel, and every chain record is in one source and one target list.
std::string checkPhase(ContigPhase& p) {
    // Collects the chords met so far over both tracks of all scaffolds, since a chord may have
    // only one own placement.
    std::set<int> placed;
    for (Scaffold* s : p.scaffoldList->scaffolds) {
        if (s == nullptr) continue;
        // This has to come first, because the loop below indexes both tracks with the same j.
        if (s->regions.size() != s->secondRegions.size()) return "tracks of " + std::to_string(s->id);
        for (size_t j = 0; j < s->regions.size(); j++) {
            for (const ChordRegion* r : {&s->regions[j], &s->secondRegions[j]}) {
                // Gaps have no chord, and copies may repeat a chord that is placed elsewhere, so
                // neither is held against the tables.
                if (r->chordId == INTNULL || r->otherId != 0) continue;
                if (!placed.insert(r->chordId).second) return "chord placed twice: " + std::to_string(r->chordId);
                if (p.chordScaffolds[size_t(r->chordId)] != s) return "chordScaffolds " + std::to_string(r->chordId);
                if (p.chordMarks[size_t(r->chordId)] != int(j)) return "chordMarks " + std::to_string(r->chordId);
            }
        }
    }
    // The other direction: a table entry must not point to a scaffold that has left the list. Only
    // the pointers are compared, so a stale entry is reported without being followed.
    std::set<Scaffold*> live;
    for (Scaffold* s : p.scaffoldList->scaffolds)
        if (s != nullptr) live.insert(s);
    for (size_t c = 0; c < p.chordScaffolds.size(); c++)
        if (p.chordScaffolds[c] != nullptr && !live.count(p.chordScaffolds[c])) return "stale table entry " + std::to_string(c);
    // Multisets keep duplicates, so a record linked twice in one list and once in the other makes
    // the two differ. One linked twice in both is caught by the count further down.
    std::multiset<chain_node*> from, to;
    for (chain_node* h : p.chainsFrom)
        for (chain_node* n = h; n != nullptr; n = n->nextFrom) from.insert(n);
    for (size_t t = 0; t < p.chainsTo.size(); t++) {
        for (chain_node* n = p.chainsTo[t]; n != nullptr; n = n->nextTo) {
            if (n->otherIdx != int(t)) return "record in the wrong target list";
            to.insert(n);
        }
    }
    if (from != to) return "source and target lists differ";
    for (chain_node* n : from)
        if (from.count(n) != 1) return "record listed twice";
    // Free records are chained through nextTo, the same field the target lists use, so a record in
    // both places would corrupt one of the lists.
    for (chain_node* n = p.freeChainNodes; n != nullptr; n = n->nextTo)
        if (from.count(n)) return "free record still listed";
    return "";
}

bool hasAlternates(const Scaffold* s) {
    for (const ChordRegion& r : s->secondRegions)
        if (r.scaffoldId != INTNULL) return true;
    return false;
}

// A gap-filling candidate: own placements only, no gaps.
bool plainContig(const Scaffold* s) {
    for (const ChordRegion& r : s->regions)
        if (r.chordId == INTNULL || r.otherId != 0) return false;
    return true;
}

}  // namespace

TEST(ContigPhaseRandomTest, FlipsJoinsAndFillsKeepTheTables) {
    for (unsigned seed = 1; seed <= 12; seed++) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        HandChordGraph h;
        addTestReads(*h.g.store, h.g.dir.file("x.fna"), {{"x", "ACGTACGTAC"}});
        PairedEndInfo& pi = *h.g.store->pairInfo;
        const int libId = pi.addLibrary("lib", PairedEndInfo::DEFAULT_LIBRARY);
        // The library is attached through the store's first sequence file, so a file with one read
        // was added above.
        h.g.store->sfmList[0]->libraryId = libId;
        // A preset library counts as reliable without any measured pairs, so the few pairs laid
        // here can be used.
        pi.libraries[size_t(libId)].userSet = true;
        pi.libraries[size_t(libId)].userMinDist = 0;
        pi.libraries[size_t(libId)].userMaxDist = 100000;
        pi.libraries[size_t(libId)].userAvgDist = 300;
        const int n = 24;
        std::vector<Chord*> chords;
        for (int i = 0; i < n; i++) {
            // Chords are 60 to 99 bases long, which leaves room for the 10-column links and the
            // 20-column reads laid below.
            chords.push_back(h.chord(HandChordGraph::randomBases(60 + int(rng() % 40), seed * 100 + unsigned(i))));
            h.reads(2, {P{chords.back(), 0, chords.back()->getLength()}});
        }
        for (int k = 0; k < 10; k++) {  // graph links, some making runs and branches
            Chord* a = chords[rng() % n];
            Chord* b = chords[rng() % n];
            // The read runs from the last 10 columns of a into the first 10 of b, which makes an
            // edge from a's 3' end to b's 5' end.
            if (a != b) h.read({P{a, a->getLength() - 10, 10}, P{b, 0, 10}});
        }
        ContigPhase p(h.g.ctx.get(), h.g.matrix, nullptr);
        p.asmBuildContigs();
        ASSERT_EQ(checkPhase(p), "");
        // Read pairs between chords, linked at the scaffold ends they face.
        for (int k = 0; k < 40; k++) {
            Chord* a = chords[rng() % n];
            Chord* b = chords[rng() % n];
            const int ra = h.read({P{a, 5, 20}});
            const int rb = h.read({P{b, 5, 20}});
            h.g.store->scmList[size_t(ra)] = SeqCacheMetadata(20, SeqCacheMetadata::PAIR_LEFT, 0, 1);
            h.g.store->scmList[size_t(rb)] = SeqCacheMetadata(20, SeqCacheMetadata::PAIR_RIGHT, 0, 1);
            // These reads were added after the contigs were built, so the per-read table has to
            // grow to cover the higher id, rb.
            p.scaffoldList->seqInfo.resize(size_t(rb) + 1);
            Scaffold* sa = p.chordScaffolds[size_t(a->getId())];
            Scaffold* sb = p.chordScaffolds[size_t(b->getId())];
            // A pair inside one scaffold says nothing about how two scaffolds follow each other.
            if (sa == sb) continue;
            sa->addPair(1, ra, 50 + int(rng() % 50));
            sb->addPair(0, rb, 50 + int(rng() % 50));
        }
        // Asked for again at each step, because joins and moves take scaffolds out of the list and
        // leave null slots.
        auto live = [&]() {
            std::vector<Scaffold*> out;
            for (Scaffold* s : p.scaffoldList->scaffolds)
                if (s != nullptr) out.push_back(s);
            return out;
        };
        for (Scaffold* s : live()) p.setChains(s, 0);
        ASSERT_EQ(checkPhase(p), "");
        for (int step = 0; step < 30; step++) {
            std::vector<Scaffold*> ss = live();
            // When op is 1 but fewer than three scaffolds are left, the step falls through to the
            // last branch and tries a move.
            const int op = int(rng() % 4);
            Scaffold* s = ss[rng() % ss.size()];
            if (op == 0) {
                p.flipScaffold(s);
            } else if (op == 1 && ss.size() >= 3) {
                Scaffold* a = ss[rng() % ss.size()];
                Scaffold* b = rng() % 2 ? ss[rng() % ss.size()] : nullptr;
                // The three scaffolds must be different, and one with a non-zero useCount takes no
                // part in a join.
                if (a == s || b == s || a == b || a->useCount || (b && b->useCount) || s->useCount) continue;
                if (b != nullptr && (hasAlternates(a) || hasAlternates(b))) continue;  // the callers' rule
                // The ids are saved now because a and b may not be used after the join, while
                // resetOtherChains still needs to know which scaffolds went into s.
                const int aid = a->id, bid = b ? b->id : INTNULL;
                p.concatScaffolds(s, a, b, rng() % 2 ? INTNULL : 0);
                // The tables have to be right as soon as the join returns, before the chains of
                // other scaffolds are reset.
                ASSERT_EQ(checkPhase(p), "") << "concat " << step;
                p.resetOtherChains(s, s->id, aid, bid, 0);
            } else if (op == 2) {
                // Copies of one or two contigs into a gap of s, when it has one.
                int g = -1;
                // A gap has no chord but does have a scaffoldId. The loop does not stop at a
                // match, so the last gap is taken.
                for (int j = 0; j < s->getNumRegions(); j++)
                    if (s->regions[size_t(j)].chordId == INTNULL && s->regions[size_t(j)].scaffoldId != INTNULL) g = j;
                if (g < 0) continue;
                // The path can name the same contig twice, and it is empty when both picks are s
                // itself, so those inputs are tried as well.
                std::vector<std::pair<int, bool>> path;
                for (int k = 0; k < 2; k++) {
                    Scaffold* c = ss[rng() % ss.size()];
                    if (c != s) path.emplace_back(c->id, rng() % 2 == 0);
                }
                p.fillScaffoldGap(s, g, path);
            } else {
                // Move a contig into an interior gap of s.
                int g = -1;
                // The first and last regions are left out, so the gap always has a neighbour on
                // both sides.
                for (int j = 1; j + 1 < s->getNumRegions(); j++)
                    if (s->regions[size_t(j)].chordId == INTNULL && s->regions[size_t(j)].scaffoldId != INTNULL) g = j;
                Scaffold* k = ss[rng() % ss.size()];
                // The contig itself is moved here, not copied, so it must not be in use elsewhere
                // and must hold only own placements.
                if (g < 0 || k == s || k->useCount || !plainContig(k)) continue;
                const int kid = k->id;
                p.fillScaffoldGap(s, g, k, rng() % 2 == 0, false, 30, 40);
                ASSERT_EQ(checkPhase(p), "") << "move " << step;
                p.resetOtherChains(s, s->id, kid, INTNULL, 0);
            }
            // Steps that ended early with continue skip this check, as they have changed nothing.
            ASSERT_EQ(checkPhase(p), "") << "step " << step << " op " << op;
        }
        p.doFinalFlip();
        ASSERT_EQ(checkPhase(p), "");
        for (Scaffold* s : live())
            for (const ChordRegion& r : s->regions) {
                // After the final flip, own placements must all read forward; copies may still be
                // flipped.
                if (r.chordId != INTNULL && r.otherId == 0) {
                    EXPECT_EQ(r.flipFlag, 0);
                }
            }
        EXPECT_EQ(checkChordGraph(*h.g.matrix), "");
        // The phase is a local object, but its scaffold list and threshold have to be freed by
        // hand.
        delete p.scaffoldList;
        delete p.threshold;
    }
}
