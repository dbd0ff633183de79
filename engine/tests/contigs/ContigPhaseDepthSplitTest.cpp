// Depth splitting against a reference that counts read ends in an ordered map, on random
// contigs of linked chords with clusters of read starts and ends, some contigs reversed.
#include "contigs/ContigPhase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "scaffold/ScaffoldList.h"
#include "ChordGraphChecker.h"
#include "HandChordGraph.h"

namespace {

using P = HandChordGraph::Piece;

// The former splitting: read ends in a map keyed by (chord, column), spikes per chord.
void referenceSplit(ContigPhase& p) {
    // Read ends at one column, by strand. Forward starts and reverse ends mark a left border,
    // forward ends and reverse starts a right one.
    struct Ends {
        int fwdStart = 0, revEnd = 0, fwdEnd = 0, revStart = 0;
    };
    // left asks for a cut in front of col, right for a cut behind it; one column can ask for both.
    struct Spike {
        int col;
        bool left, right;
    };
    ChordMatrix* m = p.chordMatrix;
    // The map's order by chord and then column fills each spike list in ascending columns, which
    // the thinning below depends on.
    std::map<std::pair<int, int>, Ends> ends;
    for (int id = 0; id < int(m->seqList.size()); id++) {
        ChordNodePtr first = m->getSeqList(id);
        if (first == nullptr || first->getChordId() == INTNULL) continue;
        ChordNodePtr last = first;
        while (last->getSeqNext() != nullptr) last = last->getSeqNext();
        const bool fwdFirst = first->getSeqStrand() == 0;
        // A reverse read begins at its highest column; the end offset is exclusive, hence the - 1.
        Ends& a = ends[{first->getChordId(), fwdFirst ? first->getChordOffset() : first->getChordEndOffset() - 1}];
        (fwdFirst ? a.fwdStart : a.revStart)++;
        // The start has been counted by now; just the end of a read whose last node has no chord
        // is left out.
        if (last->getChordId() == INTNULL) continue;
        const bool fwdLast = last->getSeqStrand() == 0;
        Ends& b = ends[{last->getChordId(), fwdLast ? last->getChordEndOffset() - 1 : last->getChordOffset()}];
        (fwdLast ? b.fwdEnd : b.revEnd)++;
    }
    const int numChords = m->getNumChords();
    std::vector<std::vector<Spike>> spikes(static_cast<size_t>(numChords));
    for (const auto& en : ends) {
        const Ends& d = en.second;
        const int depth = m->getDetangleDepth(m->getChord(en.first.first), en.first.second);
        if (depth < 10) continue;
        // At depth 20 a border needs 10 read ends, and the weaker strand must supply a fifth of
        // them: 8 and 2 give 20 and pass, 9 and 1 give 10 and fail.
        const int half = depth * 50 / 100, L = d.fwdStart + d.revEnd, R = d.fwdEnd + d.revStart;
        const bool left = L >= half && L > 0 && std::min(d.fwdStart, d.revEnd) * 100 / L >= 20;
        const bool right = R >= half && R > 0 && std::min(d.fwdEnd, d.revStart) * 100 / R >= 20;
        if (left || right) spikes[size_t(en.first.first)].push_back({en.first.second, left, right});
    }
    for (std::vector<Spike>& list : spikes) {
        if (list.size() < 2) continue;
        int anchor = list.front().col;
        // Of left borders close together the first wins. With spikes at 50, 55, 60 and 61, those
        // at 55 and 60 lose left, being 5 and 10 away from 50; 61 is 11 away and becomes the new
        // anchor. A spike that loses its flag does not move the anchor.
        for (size_t i = 1; i < list.size(); i++) {
            const int d = list[i].col - anchor;
            if (d >= 1 && d <= 10) list[i].left = false;
            else anchor = list[i].col;
        }
        anchor = list.back().col;
        // The same from the other side for right borders: in that example 61 keeps its flag, 60
        // and 55 lose theirs, and 50 is the next anchor. A spike may lose both flags and still
        // stay in the list.
        for (size_t i = list.size() - 1; i-- > 0;) {
            const int d = anchor - list[i].col;
            if (d >= 1 && d <= 10) list[i].right = false;
            else anchor = list[i].col;
        }
    }
    ScaffoldList* newList = new ScaffoldList();
    std::vector<Scaffold*> table(static_cast<size_t>(numChords), nullptr);
    Scaffold* cur = nullptr;
    // The id is the next free slot of the new list, so the previous scaffold must have been added
    // before another is opened.
    auto open = [&](bool splitStart) {
        cur = new Scaffold();
        cur->id = int(newList->scaffolds.size());
        cur->splitEnd[0] = splitStart;
    };
    // Cuts create chords with ids beyond the first count, so the table grows on demand; the latest
    // placement of a chord decides its entry.
    auto mapChord = [&](Chord* c) {
        while (table.size() <= size_t(c->getId())) table.resize(table.size() + 1000, nullptr);
        table[size_t(c->getId())] = cur;
    };
    // A piece inherits the rest of the old region, such as its flip flag, but covers its chord in
    // full, and length and depth are measured again because the cut changed its columns.
    auto placePiece = [&](Chord* piece, const ChordRegion& old) {
        ChordRegion r = old;
        r.chordId = piece->getId();
        r.startCol = 0;
        r.endCol = piece->getLength();
        r.scaffoldId = cur->id;
        r.contigNum = cur->id + 1;
        int consLen = 0, depthSum = 0, numCols = 0;
        m->getChordDetangleConsInfo(piece, consLen, depthSum, numCols);
        r.seqLen = consLen;
        r.depthBases = numCols;
        r.depthSum = depthSum;
        piece->contigId = r.contigNum;
        cur->regions.push_back(r);
        cur->secondRegions.push_back(ChordRegion());
        cur->statsDirty = true;
        mapChord(piece);
    };
    for (Scaffold* s : p.scaffoldList->scaffolds) {
        if (s == nullptr) continue;
        open(false);
        const int numRegions = s->getNumRegions();
        for (int n = 0; n < numRegions; n++) {
            const ChordRegion& old = s->regions[size_t(n)];
            Chord* chord = m->getChord(old.chordId);
            const std::vector<Spike>& list = spikes.at(size_t(chord->getId()));
            // Without spikes the measured figures still hold, so the region is copied and just
            // renumbered.
            if (list.empty()) {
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
            // Taken before any cut, since splitting shortens chord while spike columns refer to
            // its full length.
            const int len0 = chord->getLength();
            std::vector<Spike> ordered(list);
            // A flipped region is read from its far end, so spikes are put into reading order: in
            // 100 columns, a left spike at 30 becomes a right spike at 69.
            if (flip) {
                std::reverse(ordered.begin(), ordered.end());
                for (Spike& sp : ordered) {
                    sp.col = len0 - 1 - sp.col;
                    std::swap(sp.left, sp.right);
                }
            }
            // Takes the first k columns in reading order off as a new chord, while chord keeps the
            // rest. For a flipped region these lie at the high end: k = 30 of 100 splits at column
            // 70. Null means that one side would be empty.
            auto cutFront = [&](int k) -> Chord* {
                if (k <= 0 || k >= chord->getLength()) return nullptr;
                return flip ? m->splitChord(chord, chord->getLength() - k, 0, false) : m->splitChord(chord, k, 1, false);
            };
            const bool lastRegion = n == numRegions - 1;
            bool placed = false;
            // Number of columns already cut away. With a left spike at 40 and a right one at 90 in
            // 120 columns, the first piece has 40, the second starts at origin 40 and takes 50 + 1
            // = 51, and 29 remain.
            int origin = 0;
            for (const Spike& sp : ordered) {
                int offset = sp.col - origin;
                if (sp.left) {
                    // Nothing lies in front of the first region, so a cut here would leave an
                    // empty scaffold; the whole spike is passed over.
                    if (offset == 0 && n == 0) continue;
                    // With offset 0 in a later region no piece is cut, and the scaffold simply
                    // closes at the border between two regions.
                    if (Chord* piece = cutFront(offset)) placePiece(piece, old);
                    newList->addScaffold(cur);
                    open(true);
                    offset = 0;
                    origin = sp.col;
                }
                if (sp.right) {
                    // Likewise, nothing follows the last column of the last region.
                    if (lastRegion && offset >= chord->getLength() - 1) continue;
                    if (Chord* piece = cutFront(offset + 1)) {
                        placePiece(piece, old);
                    } else {
                        // The spike sits on the chord's last column, so all that remains of the
                        // chord goes here, and placed keeps it from being added again after the
                        // loop.
                        placePiece(chord, old);
                        placed = true;
                    }
                    // A cut is marked on one side: a right spike marks the end of the scaffold it
                    // closes, a left spike the start of the one it opens.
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
    }
    // The per-read table has to be moved across before the old list is deleted.
    newList->seqInfo.swap(p.scaffoldList->seqInfo);
    delete p.scaffoldList;
    p.scaffoldList = newList;
    // A left cut right after a right cut, or at the start of a region, can close a scaffold that
    // received nothing. No chord maps to such a one, because mapChord runs just when a region is
    // added.
    for (Scaffold* s : p.scaffoldList->scaffolds) {
        if (s == nullptr || !s->regions.empty()) continue;
        p.scaffoldList->removeScaffold(s);
        delete s;
    }
    // Counted again, since the cuts have added chords; marks are then rebuilt from the final
    // position of each region.
    const int chordCount = m->getNumChords();
    p.chordScaffolds.assign(size_t(chordCount), nullptr);
    for (size_t i = 0; i < table.size() && i < size_t(chordCount); i++) p.chordScaffolds[i] = table[i];
    p.chordMarks.assign(size_t(chordCount), 0);
    for (Scaffold* s : p.scaffoldList->scaffolds) {
        if (s == nullptr) continue;
        for (size_t i = 0; i < s->regions.size(); i++) p.chordMarks.at(size_t(s->regions[i].chordId)) = int(i);
    }
}

/// A random graph: contigs of one to three linked chords, each chord read whole for depth and
/// by clusters of reads that start or end at a few columns on both strands.
struct RandomContigs {
    // Declared before p, which points into it, and so destroyed after it.
    HandChordGraph h;
    std::unique_ptr<ContigPhase> p;

    explicit RandomContigs(unsigned seed) {
        std::mt19937 rng(seed);
        // Bounds are inclusive. All draws share one generator, so adding or moving a call changes
        // the graphs of every seed.
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        const int numContigs = pick(1, 4);
        for (int k = 0; k < numContigs; k++) {
            std::vector<Chord*> run;
            const int numChords = pick(1, 3);
            for (int i = 0; i < numChords; i++) {
                const int len = pick(40, 260);
                // i stays below 5, so k * 5 + i gives each chord of a graph its own seed.
                Chord* c = h.chord(HandChordGraph::randomBases(len, seed * 31 + unsigned(k * 5 + i)));
                h.reads(pick(1, 12), {P{c, 0, len}});
                for (int cluster = pick(0, 3); cluster > 0; cluster--) {
                    const int col = pick(0, len - 2);
                    const bool starts = pick(0, 1) == 1;
                    // With len 100 and col 30, a start cluster covers 30 to 99 and an end cluster
                    // 0 to 30.
                    const int from = starts ? col : 0, n = starts ? len - col : col + 1;
                    // Both strands are drawn, because a border with ends from one strand alone is
                    // rejected.
                    h.reads(pick(0, 8), {P{c, from, n}});
                    h.reads(pick(0, 8), {P{c, from, n, true}});
                }
                // The read that crosses from the previous chord's last 10 columns to the new one's
                // first 10 makes the two a single contig.
                if (!run.empty()) h.read({P{run.back(), run.back()->getLength() - 10, 10}, P{c, 0, 10}});
                run.push_back(c);
            }
        }
        p.reset(new ContigPhase(h.g.ctx.get(), h.g.matrix, nullptr));
        p->asmBuildContigs();
        // About a third of the contigs are reversed, so that the mirrored path of cutting is
        // exercised as well.
        for (Scaffold* s : p->scaffoldList->scaffolds)
            if (s != nullptr && pick(0, 2) == 0) p->flipScaffold(s);
    }
    ~RandomContigs() {
        delete p->scaffoldList;
        delete p->threshold;
    }
    /// The scaffold list, the chords and both per-chord tables as text.
    std::string state() const {
        std::ostringstream out;
        for (const Scaffold* s : p->scaffoldList->scaffolds) {
            // Emptied slots are printed too, so a difference in slot numbering shows even when the
            // remaining scaffolds agree.
            if (s == nullptr) {
                out << "-\n";
                continue;
            }
            out << "scaffold " << s->id << " split " << s->splitEnd[0] << s->splitEnd[1] << " second "
                << s->secondRegions.size() << ":";
            for (const ChordRegion& r : s->regions)
                out << " [" << r.chordId << " " << r.startCol << "-" << r.endCol << " s" << r.scaffoldId << " c"
                    << r.contigNum << " " << r.seqLen << "/" << r.depthBases << "/" << r.depthSum << " f"
                    << int(r.flipFlag) << "]";
            out << "\n";
        }
        ChordMatrix* m = p->chordMatrix;
        // This runs over the current count, so chords created by cuts are compared along with the
        // old ones.
        for (int i = 0; i < m->getNumChords(); i++) {
            const Chord* c = m->getChord(i);
            if (c == nullptr) continue;
            const Scaffold* t = size_t(i) < p->chordScaffolds.size() ? p->chordScaffolds[size_t(i)] : nullptr;
            out << "chord " << i << " " << HandChordGraph::cols(c) << " contig " << c->contigId << " in "
                << (t == nullptr ? -1 : t->id) << " mark " << p->chordMarks.at(size_t(i)) << "\n";
        }
        return out.str();
    }
};

}  // namespace

TEST(ContigPhaseDepthSplitTest, SameCutsAsTheMapOfReadEnds) {
    int cut = 0;
    for (unsigned seed = 1; seed <= 150; seed++) {
        SCOPED_TRACE(seed);
        // Splitting changes the graph in place, so each implementation gets its own copy, built
        // from the same seed.
        RandomContigs ours(seed), ref(seed);
        ASSERT_EQ(checkChordGraph(*ours.h.g.matrix), "");
        // Equal starting states are required; otherwise a later difference would say nothing about
        // the splitting.
        ASSERT_EQ(ours.state(), ref.state());
        const int before = ours.p->scaffoldList->numScaffolds;
        ours.p->splitScaffoldsByDepth();
        referenceSplit(*ref.p);
        EXPECT_EQ(checkChordGraph(*ours.h.g.matrix), "");
        EXPECT_EQ(ours.state(), ref.state());
        // Counts the seeds where splitting left more scaffolds than before; at least 76 of the 150
        // have to do so.
        if (ours.p->scaffoldList->numScaffolds > before) cut++;
    }
    EXPECT_GT(cut, 75);  // the random contigs reach the cutting rules, not only the read-end count
}
