/*
 * Cuts scaffolds at columns where an unusual share of the reads begins or ends, and replaces the
 * scaffold list with the pieces. Read ends are packed into sortable words, counted per column and
 * compared with the local depth to find spikes, which are then thinned where they crowd together.
 * Each scaffold is walked in its own direction and its chords are split at the spikes. At the end
 * the chord tables are rebuilt, because splitting creates new chords and the old scaffolds are
 * gone.
 */
#include "contigs/ContigPhase.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "scaffold/ScaffoldList.h"
#include "util/Failure.h"

namespace {

// The two percentages differ in what they measure: the spike share is taken of the column depth,
// the strand ratio is the weaker strand's share of the ends in the spike.
constexpr int MIN_COL_DEPTH = 10;
constexpr int MIN_DEPTH_SPIKE_PCT = 50;
constexpr int MIN_FWD_REV_RATIO = 20;
constexpr int MIN_COL_DISTANCE = 10;

/// Kinds of read end at a chord column: the first two are left ends, the last two right ends.
enum EndKind : uint64_t { FWD_START = 0, REV_END = 1, FWD_END = 2, REV_START = 3 };

constexpr int kColBits = 30;

/// A read end as one sortable word: chord id, then column, then kind.
uint64_t endWord(int chordId, int col, EndKind kind) {
    SAFE_ASSERT(chordId >= 0 && col >= 0 && col < (1 << kColBits));
    // The kind must fit in two bits, as it also indexes the counters later. Chord 3, column 5 and
    // FWD_END give 3 in the upper half and 5 * 4 + 2 = 22 in the lower; shifting right by 2 leaves
    // a key for chord and column alone.
    return uint64_t(uint32_t(chordId)) << 32 | uint64_t(uint32_t(col)) << 2 | kind;
}

// left asks for a cut before col, right for a cut after it; one column can ask for both.
struct DepthSpikeInfo {
    int col;
    bool left;
    bool right;
};

}  // namespace

// Expects a chord in every region, so it has to run while the scaffolds hold no gap regions.
// Second regions are not carried over; the new scaffolds get blank ones.
void ContigPhase::splitScaffoldsByDepth() {
    // Read ends, sorted by (chord, column): equal words of a column lie together.
    std::vector<uint64_t> ends;
    const int numReads = int(chordMatrix->seqList.size());
    ends.reserve(2 * size_t(numReads));
    for (int id = 0; id < numReads; id++) {
        ChordNodePtr first = chordMatrix->getSeqList(id);
        if (first == nullptr || first->getChordId() == INTNULL) continue;
        ChordNodePtr last = first;
        while (last->getSeqNext() != nullptr) last = last->getSeqNext();
        const bool fwdFirst = first->getSeqStrand() == 0;
        // End offsets are exclusive, hence the - 1. A read on the reverse strand starts at its
        // highest column, so its start counts as a right end and its finish as a left end.
        ends.push_back(endWord(first->getChordId(), fwdFirst ? first->getChordOffset() : first->getChordEndOffset() - 1,
                               fwdFirst ? FWD_START : REV_START));
        if (last->getChordId() == INTNULL) continue;
        const bool fwdLast = last->getSeqStrand() == 0;
        ends.push_back(endWord(last->getChordId(), fwdLast ? last->getChordEndOffset() - 1 : last->getChordOffset(),
                               fwdLast ? FWD_END : REV_END));
    }
    std::sort(ends.begin(), ends.end());

    // Spikes: columns where at least half the depth starts (or ends), on both strands. One list
    // in chord and column order; chord c's spikes are [spikeStart[c], spikeStart[c + 1]).
    const int numChords = chordMatrix->getNumChords();
    std::vector<DepthSpikeInfo> spikes;
    std::vector<int> spikeStart(size_t(numChords) + 1, 0);
    // Works out to 10 * 50 / 100 = 5, which spares the depth lookup for columns that could not
    // pass.
    const int fewestEnds = MIN_COL_DEPTH * MIN_DEPTH_SPIKE_PCT / 100;  // below this no depth can spike
    for (size_t i = 0; i < ends.size();) {
        const uint64_t column = ends[i] >> 2;
        int count[4] = {0, 0, 0, 0};
        for (; i < ends.size() && ends[i] >> 2 == column; i++) count[ends[i] & 3]++;
        const int chordId = int(column >> kColBits), col = int(column & ((1u << kColBits) - 1));
        const int L = count[FWD_START] + count[REV_END];
        const int R = count[FWD_END] + count[REV_START];
        if (L < fewestEnds && R < fewestEnds) continue;
        const int depth = chordMatrix->getDetangleDepth(chordMatrix->getChord(chordId), col);
        if (depth < MIN_COL_DEPTH) continue;
        const int half = depth * MIN_DEPTH_SPIKE_PCT / 100;
        // At depth 24 half is 12. Left ends of 10 forward and 3 reverse make 13, and 300 / 13 = 23
        // passes; 11 and 2 give 200 / 13 = 15 and fail. As depth is at least 10, half is at least
        // 5, so the division is not reached with L at zero.
        const bool left = L >= half && std::min(count[FWD_START], count[REV_END]) * 100 / L >= MIN_FWD_REV_RATIO;
        const bool right = R >= half && std::min(count[FWD_END], count[REV_START]) * 100 / R >= MIN_FWD_REV_RATIO;
        if (!left && !right) continue;
        spikes.push_back({col, left, right});
        // Counted one slot ahead so that the running sum below turns counts into start positions:
        // 2, 0 and 3 spikes give 0, 2, 2, 5.
        spikeStart.at(size_t(chordId) + 1)++;
    }
    std::vector<uint64_t>().swap(ends);
    for (int c = 0; c < numChords; c++) spikeStart[size_t(c) + 1] += spikeStart[size_t(c)];

    // Thinning: of close spikes only the first keeps its left flag and the last its right flag.
    for (int c = 0; c < numChords; c++) {
        DepthSpikeInfo* list = spikes.data() + spikeStart[size_t(c)];
        const size_t n = size_t(spikeStart[size_t(c) + 1] - spikeStart[size_t(c)]);
        if (n < 2) continue;
        int anchor = list[0].col;
        for (size_t i = 1; i < n; i++) {
            // Distance is measured from the anchor, not from the previous spike. At columns 100,
            // 106 and 112 the middle one loses its left flag, while 112 is 12 away from 100 and
            // becomes the new anchor.
            const int d = list[i].col - anchor;
            if (d >= 1 && d <= MIN_COL_DISTANCE) list[i].left = false;
            else anchor = list[i].col;
        }
        anchor = list[n - 1].col;
        for (size_t i = n - 1; i-- > 0;) {
            const int d = anchor - list[i].col;
            if (d >= 1 && d <= MIN_COL_DISTANCE) list[i].right = false;
            else anchor = list[i].col;
        }
    }

    // Cutting. Spikes are taken in scaffold order: on a reversed region the chord's last
    // columns come first and its left and right ends swap.
    ScaffoldList* newList = new ScaffoldList();
    std::vector<Scaffold*> table(static_cast<size_t>(numChords), nullptr);
    Scaffold* cur = nullptr;
    auto open = [&](bool splitStart) {
        cur = new Scaffold();
        // The id is the slot the scaffold will get when added, so only one scaffold may be open at
        // a time. Regions take their scaffold and contig numbers from it.
        cur->id = int(newList->scaffolds.size());
        cur->splitEnd[0] = splitStart;
    };
    auto mapChord = [&](Chord* c) {
        while (table.size() <= size_t(c->getId())) table.resize(table.size() + 1000, nullptr);
        table[size_t(c->getId())] = cur;
    };
    auto placePiece = [&](Chord* piece, const ChordRegion& old) {
        ChordRegion r = old;
        r.chordId = piece->getId();
        r.startCol = 0;
        r.endCol = piece->getLength();
        r.scaffoldId = cur->id;
        r.contigNum = cur->id + 1;
        // The figures copied from the old region covered the whole chord and are measured again
        // for the piece.
        int consLen = 0, depthSum = 0, numCols = 0;
        chordMatrix->getChordDetangleConsInfo(piece, consLen, depthSum, numCols);
        r.seqLen = consLen;
        r.depthBases = numCols;
        r.depthSum = depthSum;
        piece->contigId = r.contigNum;
        cur->regions.push_back(r);
        cur->secondRegions.push_back(ChordRegion());
        cur->statsDirty = true;
        mapChord(piece);
    };
    std::vector<DepthSpikeInfo> ordered;
    for (Scaffold* s : scaffoldList->scaffolds) {
        if (s == nullptr) continue;
        open(false);
        const int numRegions = s->getNumRegions();
        for (int n = 0; n < numRegions; n++) {
            const ChordRegion& old = s->regions[size_t(n)];
            Chord* chord = chordMatrix->getChord(old.chordId);
            SAFE_ASSERT_TEXT(chord != nullptr, "chord != __null");
            const int chordId = chord->getId();
            SAFE_ASSERT(chordId < numChords);  // pieces made here come after the old chords
            const DepthSpikeInfo* list = spikes.data() + spikeStart[size_t(chordId)];
            const DepthSpikeInfo* listEnd = spikes.data() + spikeStart[size_t(chordId) + 1];
            // Without spikes the chord stays whole, so its region keeps its length and depth
            // figures.
            if (list == listEnd) {
                ChordRegion r = old;
                r.scaffoldId = cur->id;
                r.contigNum = cur->id + 1;
                chord->contigId = r.contigNum;
                cur->regions.push_back(r);
                cur->secondRegions.push_back(ChordRegion());
                cur->statsDirty = true;
                mapChord(chord);
                continue;
            }
            const bool flip = old.flipFlag != 0;
            const int len0 = chord->getLength();
            ordered.assign(list, listEnd);
            if (flip) {
                std::reverse(ordered.begin(), ordered.end());
                for (DepthSpikeInfo& sp : ordered) {
                    // In a flipped chord of 100 columns, a left spike at column 30 becomes a right
                    // spike at 69.
                    sp.col = len0 - 1 - sp.col;
                    std::swap(sp.left, sp.right);
                }
            }
            // Cuts k columns off the scaffold-side front of the remaining chord; null when k
            // leaves nothing on one side (a split may trim the remaining chord).
            auto cutFront = [&](int k) -> Chord* {
                if (k <= 0 || k >= chord->getLength()) return nullptr;
                return flip ? chordMatrix->splitChord(chord, chord->getLength() - k, 0, false)
                            : chordMatrix->splitChord(chord, k, 1, false);
            };
            const bool lastRegion = n == numRegions - 1;
            bool placed = false;
            int origin = 0;
            for (const DepthSpikeInfo& sp : ordered) {
                // origin is the scaffold-side column where the remaining chord begins. In 100
                // columns with a left spike at 40 and a right spike at 70, the first cut takes 40
                // columns, the second takes 30 + 1 = 31, and 29 remain from column 71.
                int offset = sp.col - origin;
                if (sp.left) {
                    // Nothing lies before the start of the first region. In later regions offset 0
                    // still counts, as a cut between two regions.
                    if (offset == 0 && n == 0) continue;
                    if (Chord* piece = cutFront(offset)) placePiece(piece, old);
                    newList->addScaffold(cur);
                    open(true);
                    offset = 0;
                    origin = sp.col;
                }
                if (sp.right) {
                    // Likewise, no cut is made behind the last column of the last region.
                    if (lastRegion && offset >= chord->getLength() - 1) continue;
                    if (Chord* piece = cutFront(offset + 1)) {
                        placePiece(piece, old);
                    } else {
                        // The spike takes all that remains of the chord, so the cut falls between
                        // this region and the next.
                        placePiece(chord, old);
                        placed = true;
                    }
                    cur->splitEnd[1] = true;
                    newList->addScaffold(cur);
                    open(false);
                    origin = sp.col + 1;
                }
            }
            if (!placed) placePiece(chord, old);
        }
        if (cur->regions.empty()) delete cur;
        else newList->addScaffold(cur);
        cur = nullptr;
        // Cut once: the old scaffold's place goes to the pieces of the next ones.
        scaffoldList->removeScaffold(s);
        delete s;
    }

    // Install the new list; per-read words stay with the phase.
    newList->seqInfo.swap(scaffoldList->seqInfo);
    delete scaffoldList;
    scaffoldList = newList;
    // A left spike right behind a right spike can close a scaffold that received no region. Such
    // scaffolds are removed only now because the ids of later ones were already taken from the
    // list size.
    for (Scaffold* s : scaffoldList->scaffolds) {
        if (s == nullptr || !s->regions.empty()) continue;
        scaffoldList->removeScaffold(s);
        delete s;
    }
    const int chordCount = chordMatrix->getNumChords();
    chordScaffolds.assign(size_t(chordCount), nullptr);
    // The table grows in blocks and may be longer than the number of chords, so both bounds are
    // needed.
    for (size_t i = 0; i < table.size() && i < size_t(chordCount); i++) chordScaffolds[i] = table[i];
    chordMarks.assign(size_t(chordCount), 0);
    for (Scaffold* s : scaffoldList->scaffolds) {
        if (s == nullptr) continue;
        for (size_t i = 0; i < s->regions.size(); i++) chordMarks.at(size_t(s->regions[i].chordId)) = int(i);
    }
}
