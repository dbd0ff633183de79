/*
 * Turns pair links and read paths into flows between contig ends, each with a count and a mean
 * distance. buildPairFlows first refreshes the distances within the scaffolds and records each
 * chord's region index in chordMarks; detangle mode stops there. Pair flows come from the
 * scaffolds' pairLinks, which must be filled before the call. Read flows look regions up through
 * chordMarks, gather in a table of linked lists with one list per contig end, and are then
 * flattened into readFlows.
 */
#include "contigs/ContigPhase.h"

#include <deque>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "util/Failure.h"

namespace {

// Adds (contig, d) to one read-flow list: raises the matching record, else puts a new one at
// the head. Records come from the pool, which keeps them in place until the table is read.
void addFlow(ContigPhase::sflow_node*& head, int contig, int d, std::deque<ContigPhase::sflow_node>& pool) {
    bool found = false;
    for (ContigPhase::sflow_node* f = head; f != nullptr; f = f->next) {
        if (f->contig != contig) continue;
        f->count++;
        f->distSum += d;
        found = true;
    }
    if (found) return;
    // A deque keeps its elements in place under push_back, which the next pointers and the table
    // heads rely on; a growing vector could move them.
    pool.push_back(ContigPhase::sflow_node{contig, 1, d, head});
    head = &pool.back();
}

}  // namespace

void ContigPhase::buildPairFlows(bool detangleMode) {
    int maxContig = 0;
    for (Scaffold* s : scaffoldList->scaffolds) {
        if (s == nullptr) continue;
        int sum = 0;
        for (int i = 0; i < s->getNumRegions(); i++) {
            ChordRegion r = s->regions[size_t(i)];
            if (r.chordId != INTNULL) {
                maxContig = std::max(maxContig, chordMatrix->getChord(r.chordId)->contigId);
                // Holds one region index per chord, so a chord that occurs twice keeps the last
                // one.
                chordMarks.at(size_t(r.chordId)) = i;
            }
            // Running sums give the length before and after each region: lengths 100, 50, 30 yield
            // distFromStart 0, 100, 150 and, from the backward loop, distToEnd 80, 30, 0.
            r.distFromStart = sum;
            r.distToEnd = 0;
            sum += r.seqLen;
            s->setRegion(i, r, 0);
        }
        int after = 0;
        for (int i = s->getNumRegions() - 1; i >= 0; i--) {
            ChordRegion r = s->regions[size_t(i)];
            r.distToEnd = after;
            after += r.seqLen;
            s->setRegion(i, r, 0);
        }
    }
    // Contig ids index this directly, hence the extra slot.
    if (maxContig >= 1) contigFlipped.assign(size_t(maxContig) + 1, false);
    if (detangleMode) return;

    // Pair flows: mates of reliable libraries within the library's reach, per linked contig.
    for (Scaffold* s : scaffoldList->scaffolds) {
        if (s == nullptr) continue;
        for (int end = 0; end < 2; end++) {
            if (s->pairLinks[end]) {
                for (const std::pair<int, int>& link : *s->pairLinks[end]) {
                    if (seqCache->getPairOtherId(link.first) == INTNULL) continue;
                    const int lib = getLibraryId(link.first);
                    if (!libraryTrusted(lib)) continue;
                    const int od = getPairOtherDistance(link.first);
                    if (od == INTNULL || link.second + od > libraryMax(lib)) continue;
                    // The gap is what the two end distances leave of the mean insert: a mean of
                    // 3000 with 400 and 600 used leaves 2000. A pair that uses more than the mean
                    // clamps to 0.
                    const int gap = std::max(0, int(libraryAvg(lib) + 0.5f) - link.second - od);
                    const Scaffold* other = scaffoldList->scaffolds.at(size_t(getPairOtherScaffoldId(link.first)));
                    s->addFlowDistance(end, other->regions.at(0).contigNum, gap);
                }
            }
            // A lone pair makes no flow; at least two must lead to the same contig.
            for (const Scaffold::PairFlowStats& f : s->flowStats[end])
                if (f.count >= 2)
                    pairFlows.push_back(PairFlow{s->regions.at(0).contigNum, end, f.linkId, f.count,
                                                 float(f.distSum) / float(f.count)});
        }
    }

    // Read flows: every contig a read passed before, to the contig it enters.
    std::vector<sflow_node*> table(2 * size_t(maxContig) + 2, nullptr);
    std::deque<sflow_node> pool;
    const int numReads = seqCache->getNumSequences();
    for (int id = 0; id < numReads; id++) {
        flowEntries_.clear();
        for (ChordNodePtr n = chordMatrix->getSeqList(id); n != nullptr; n = n->getSeqNext()) {
            const int chordId = n->getChordId();
            Scaffold* s = chordScaffolds.at(size_t(chordId));
            SAFE_ASSERT(s != __null);
            const int k = chordMarks.at(size_t(chordId));
            const ChordRegion& r = s->regions.at(size_t(k));
            // True when the read runs along the contig. A negative start means a reversed node,
            // and a flipped region turns that round, so reversed and flipped together give true
            // again.
            const bool fwd = (n->getSeqStart() < 0) == (r.flipFlag != 0);
            const int c = chordMatrix->getChord(chordId)->contigId;
            if (!flowEntries_.empty()) {
                FlowEntry& last = flowEntries_.back();
                // Being back at the region where this direction enters means a new pass through
                // the contig, as in a tandem repeat. Otherwise the node continues the current
                // visit and just moves its exit position on.
                const bool reentry = fwd ? k == 0 : k == s->getNumRegions() - 1;
                if (last.contig == c && last.exitEnd == int(fwd) && !reentry) {
                    last.exitPos = n->getSeqAbsEnd();
                    continue;
                }
            }
            const int start = n->getSeqAbsStart();
            for (auto e = flowEntries_.rbegin(); e != flowEntries_.rend(); ++e) {
                // Read bases between the two contigs: an exit at 120 and a start at 131 give 10.
                // An overlap gives a negative value.
                const int d = start - e->exitPos - 1;
                // The slot is 2 * contig + end. A read going forward through contig 3 and then 5
                // updates slot 7, the end it left, and slot 10, the end it entered, so both sides
                // see the flow.
                addFlow(table.at(2 * size_t(e->contig) + size_t(e->exitEnd)), c, d, pool);
                addFlow(table.at(2 * size_t(c) + (fwd ? 0 : 1)), e->contig, d, pool);
            }
            flowEntries_.push_back(FlowEntry{c, int(fwd), n->getSeqAbsEnd()});
        }
    }
    readFlows.clear();
    for (size_t i = 0; i < table.size(); i++)
        for (const sflow_node* f = table[i]; f != nullptr; f = f->next)
            readFlows.push_back(
                PairFlow{int(i / 2), int(i % 2), f->contig, f->count, float(f->distSum) / float(f->count)});
}
