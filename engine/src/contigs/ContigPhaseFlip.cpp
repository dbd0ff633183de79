/*
 * Settles the orientation of scaffolds and then of the chords in them. doFinalFlip first turns a
 * scaffold whose placements are mostly reversed, then turns the chords still flagged as reversed
 * and clears their flags. Copies refer to the same chords, so a last sweep over the scaffolds
 * corrects their flags. flipScaffold keeps chordMarks and contigFlipped in step with the turned
 * scaffold.
 */
#include "contigs/ContigPhase.h"

#include <set>
#include <vector>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordListWarm.h"
#include "scaffold/ScaffoldList.h"

namespace {
// An otherId of 0 marks the original placement of a chord; copies carry a positive number.
bool ownPlacement(const ChordRegion& r) { return r.chordId != INTNULL && r.otherId == 0; }
}  // namespace

void ContigPhase::flipScaffold(Scaffold* s) {
    s->flip();
    for (size_t i = 0; i < s->regions.size(); i++) {
        // The flip changes region positions, so the recorded index of each owned chord has to be
        // written again.
        if (ownPlacement(s->regions[i])) chordMarks.at(size_t(s->regions[i].chordId)) = int(i);
        if (i < s->secondRegions.size() && ownPlacement(s->secondRegions[i]))
            chordMarks.at(size_t(s->secondRegions[i].chordId)) = int(i);
    }
    if (contigFlipped.empty()) return;
    std::set<int> contigs;
    for (size_t j = 0; j < s->regions.size(); j++) {
        const ChordRegion& r = s->regions[j];
        // The set lets a contig toggle once however many regions it has; an even number of toggles
        // would cancel out.
        if (!ownPlacement(r) || !contigs.insert(r.contigNum).second) continue;
        if (j < s->secondRegions.size() && ownPlacement(s->secondRegions[j]))
            contigs.insert(s->secondRegions[j].contigNum);
    }
    for (int c : contigs)
        if (c >= 0 && size_t(c) < contigFlipped.size()) contigFlipped[size_t(c)] = !contigFlipped[size_t(c)];
}

void ContigPhase::doFinalFlip() {
    std::set<int> flippedWithCopies;
    std::vector<ChordRegion*> flips;  // one scaffold's regions to flip
    for (Scaffold* s : scaffoldList->scaffolds) {
        if (s == nullptr) continue;
        int total = 0, reversed = 0;
        for (const std::vector<ChordRegion>* track : {&s->regions, &s->secondRegions}) {
            for (const ChordRegion& r : *track) {
                if (r.scaffoldId == INTNULL || r.otherId != 0) continue;
                total++;
                if (r.flipFlag) reversed++;
            }
        }
        // Needs a strict majority: 3 reversed of 5 turns the scaffold (5 < 6), 2 of 4 leaves it
        // alone.
        if (total < 2 * reversed) flipScaffold(s);
        flips.clear();
        for (size_t i = 0; i < s->regions.size(); i++) {
            for (ChordRegion* r : {&s->regions[i], i < s->secondRegions.size() ? &s->secondRegions[i] : nullptr}) {
                if (r == nullptr || !ownPlacement(*r) || !r->flipFlag) continue;
                flips.push_back(r);
            }
        }
        // In region order, the chords' node lists warmed a few at a time.
        visitChordsWarmed(chordMatrix, flips.size(), [&](size_t i) { return chordMatrix->getChord(flips[i]->chordId); },
                          [&](size_t i, Chord* c) {
                              ChordRegion* r = flips[i];
                              // Turning the chord and clearing the flag belong together, since the
                              // net orientation in the scaffold then stays the same.
                              chordMatrix->flipChord(c);
                              r->flipFlag = 0;
                              if (s->useCount > 0) flippedWithCopies.insert(r->chordId);
                              s->statsDirty = true;
                          });
    }
    if (flippedWithCopies.empty()) return;
    // Runs after the main loop because a copy can sit in any scaffold, including one handled
    // before its chord was turned.
    for (Scaffold* s : scaffoldList->scaffolds) {
        if (s == nullptr) continue;
        for (std::vector<ChordRegion>* track : {&s->regions, &s->secondRegions}) {
            for (ChordRegion& r : *track) {
                if (r.chordId == INTNULL || r.otherId <= 0 || flippedWithCopies.count(r.chordId) == 0) continue;
                r.flipFlag = !r.flipFlag;
                s->statsDirty = true;
            }
        }
    }
}
