/*
 * Closes scaffold gaps by copying in the contigs that lead across them. For a gap, fillGaps first
 * tries fillSeqPath, which follows reads from both flanks, and then falls back on fillPath, which
 * walks over unbranched edges. Both routes end in a list of contig ids with flip flags, in
 * left-to-right order, that fillScaffoldGap puts in place of the gap region. The read route finds
 * a chord's contig and position through chordScaffolds and chordMarks, so those tables have to
 * match the regions.
 */
#include "contigs/ContigPhase.h"

#include <algorithm>
#include <cstdio>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/ChordPrint.h"
#include "scaffold/ScaffoldList.h"
#include "util/Failure.h"

// Gap filling: contigs that reads, or else single edges, lead through from one side of a
// scaffold gap to the other are copied into the gap.

namespace {

const char* endText(int end) { return end == 0 ? "5'" : "3'"; }

void printChordPath(FILE* out, const std::vector<std::pair<int, int>>& path) {
    for (const std::pair<int, int>& e : path) fprintf(out, "%d-%s  ", e.first, endText(e.second));
    fprintf(out, "\n");
}

}  // namespace

void ContigPhase::fillGaps() {
    std::vector<std::pair<int, bool>> contigPath;
    std::vector<std::pair<int, int>> p1, p2;
    for (size_t slot = 0; slot < scaffoldList->scaffolds.size(); slot++) {
        Scaffold* s = scaffoldList->scaffolds[slot];
        if (s == nullptr) continue;
        // After a fill the scan starts again from the first region.
        for (int j = 0; j < s->getNumRegions(); j++) {
            const int num = s->getNumRegions();
            const ChordRegion& gap = s->regions[size_t(j)];
            if (gap.chordId != INTNULL || gap.scaffoldId == INTNULL) continue;
            SAFE_ASSERT_TEXT(j > 0 && j + 1 < num, "j > 0 && j + 1 < num");
            // The flanks are the nearest regions on each side whose scaffoldId is set. They must
            // hold chords, so two gaps with no chord between them break the asserts below.
            int i1 = j - 1, i2 = j + 1;
            while (i1 > 0 && s->regions[size_t(i1)].scaffoldId == INTNULL) i1--;
            while (i2 + 1 < num && s->regions[size_t(i2)].scaffoldId == INTNULL) i2++;
            const ChordRegion& r1 = s->regions[size_t(i1)];
            const ChordRegion& r2 = s->regions[size_t(i2)];
            SAFE_ASSERT_TEXT(r1.scaffoldId != INTNULL && r1.chordId != INTNULL,
                        "r1.scaffoldId != INTNULL && r1.chordId != INTNULL");
            SAFE_ASSERT_TEXT(r2.scaffoldId != INTNULL && r2.chordId != INTNULL,
                        "r2.scaffoldId != INTNULL && r2.chordId != INTNULL");
            // These are the chord ends that face the gap. An unflipped left chord faces it with
            // its 3' end (1) and a flipped one with its 5' end (0); on the right side it is the
            // other way round.
            const ChordEnd e1(r1.chordId, r1.flipFlag ? 0 : 1);
            const ChordEnd e2(r2.chordId, r2.flipFlag ? 1 : 0);
            const int gapLen = gap.endCol;

            contigPath.clear();
            // True with an empty contigPath means that the reads join the flanks directly, and
            // fillScaffoldGap then just removes the gap region.
            if (fillSeqPath(s, j, std::max(gapLen, 500), e1, e2, contigPath, false)) {
                fillScaffoldGap(s, j, contigPath);
                // The fill changed the region vector, so gap, r1, r2 and the indexes taken from it
                // must not be used again.
                j = -1;
                continue;
            }

            // A gap of 300 allows a walk of 1000, one of 800 allows 1600.
            const int maxDist = std::max(2 * gapLen, 1000);
            ChordEnd s1, s2;
            const bool ok1 = fillPath(e1, p1, s1, maxDist, 10, false);
            const bool ok2 = fillPath(e2, p2, s2, maxDist, 10, false);
            if (!ok1 && !ok2) continue;
            // A failed walk can leave entries in its path, so the length counts only if fillPath
            // returned true.
            const size_t g = ok1 ? p1.size() : 0;
            const size_t f = ok2 ? p2.size() : 0;
            contigPath.clear();
            if (g == 0 || f == 0) {
                // One walk alone is enough only if it stopped exactly at the far flank's end that
                // faces the gap.
                if (g > 0 && s1 == e2) {
                    for (const std::pair<int, int>& e : p1) contigPath.emplace_back(e.first, e.second != 0);
                } else if (f > 0 && s2 == e1) {
                    // This walk ran from right to left, so it is read backwards, and a contig it
                    // entered at end 1 lies unflipped in scaffold order. A p2 of (7,1), (9,0)
                    // gives (9,true), (7,false).
                    for (size_t k = p2.size(); k-- > 0;) contigPath.emplace_back(p2[k].first, p2[k].second != 1);
                } else {
                    continue;
                }
            } else {
                // The two walks met inside one contig from both sides.
                const std::pair<int, int>& a = p1.back();
                const std::pair<int, int>& b = p2.back();
                // Both walks must finish on the same contig and have entered it at opposite ends,
                // or they would disagree on its direction.
                if (s2.first != INTNULL || a.first != b.first || a.second == b.second ||
                    loopCheck(a.first, std::max(1500, 2 * gapLen), 20))
                    continue;
                for (const std::pair<int, int>& e : p1) contigPath.emplace_back(e.first, e.second != 0);
                // p1 already holds the shared contig, so the last entry of p2 is left out: p1 with
                // contigs 4, 9 and p2 with 7, 9 give 4, 9, 7.
                for (size_t k = p2.size() - 1; k-- > 0;) contigPath.emplace_back(p2[k].first, p2[k].second != 1);
            }
            fillScaffoldGap(s, j, contigPath);
            j = -1;
        }
    }
}

// Builds a chord path between the flanks from reads and accepts it only if it is made of whole
// contigs. It tries the left path reaching the right flank, then an overlap of both paths, or the
// right path alone if the left side has none. contigPath is empty on failure, but also on success
// when the flanks are direct neighbours, so callers must go by the result. maxLen only sets the
// limit for the loop check.
bool ContigPhase::fillSeqPath(Scaffold* scaffold, int gapIndex, int maxLen, ChordEnd from, ChordEnd to,
                              std::vector<std::pair<int, bool>>& contigPath, bool verbose) {
    contigPath.clear();
    std::vector<std::pair<int, int>> p1, p2, full;
    const bool has1 = getSeqPath(from, p1);
    const bool has2 = getSeqPath(to, p2);
    if (verbose) {
        for (const auto& side : {std::make_pair(from, &p1), std::make_pair(to, &p2)}) {
            fprintf(termOut, "   getSeqPath from %d-%s:  ", side.first.first, endText(side.first.second));
            if ((side.second == &p1 ? has1 : has2)) printChordPath(termOut, *side.second);
            else fprintf(termOut, "No path found.\n");
        }
    }
    // Path entries hold the end by which a chord is left, while from and to hold the ends facing
    // the gap. A walk that enters the right chord at end 0 leaves it at end 1, so the other end is
    // what to look for.
    const std::pair<int, int> toSeen(to.first, 1 - to.second);
    const std::pair<int, int> fromSeen(from.first, 1 - from.second);
    if (has1) {
        // The first place the reads reach the far side (a later one would go round a loop).
        for (size_t i = 0; i < p1.size(); i++) {
            if (p1[i] != toSeen) continue;
            if (i == 0) return true;
            full.assign(p1.begin(), p1.begin() + long(i));
            break;
        }
    }
    if (has1 && has2 && full.empty()) {
        std::vector<std::pair<int, int>> r2(p2.rbegin(), p2.rend());
        for (std::pair<int, int>& e : r2) e.second = 1 - e.second;
        size_t found = p1.size();
        // Going down from the last entry of p1 finds the shortest overlap first. With p1 = A B C
        // and r2 = B C D, i = 2 compares C with B and fails, i = 1 matches B C, and full becomes A
        // B C D.
        for (size_t i = p1.size(); i-- > 0;) {
            const size_t overlap = std::min(p1.size() - i, r2.size());
            if (std::equal(p1.begin() + long(i), p1.begin() + long(i + overlap), r2.begin())) {
                found = i;
                break;
            }
        }
        if (found == p1.size()) return false;
        full.assign(p1.begin(), p1.begin() + long(found));
        full.insert(full.end(), r2.begin(), r2.end());
    }
    if (!has1 && has2) {
        for (size_t i = 0; i < p2.size(); i++) {
            if (p2[i] != fromSeen) continue;
            if (i == 0) return true;
            // p2 leads away from the right flank, so the part before the left flank is taken in
            // reverse with its ends swapped.
            for (size_t k = i; k-- > 0;) full.emplace_back(p2[k].first, 1 - p2[k].second);
            break;
        }
    }
    if (full.empty()) {
        if (verbose) fprintf(termOut, "   -> No fillSeqPath fullpath found.\n");
        return false;
    }

    const Scaffold* first = chordScaffolds.at(size_t(full[0].first));
    if (first != nullptr && loopCheck(first->id, 3 * maxLen, int(full.size()) + 10)) {
        if (verbose) fprintf(termOut, "   -> fillSeqPath loopCheck found.  Skipping fill.\n");
        return false;
    }
    if (verbose) {
        fprintf(termOut, "\n-------------------------------\n");
        printChordSummary(chordMatrix, chordMatrix->getChord(from.first), termOut, true, "");
        printChordSummary(chordMatrix, chordMatrix->getChord(to.first), termOut, true, "");
        fprintf(termOut, "\nfillSeqPath for scaffold %d,%d, len %d\n\n", scaffold->id, gapIndex,
                scaffold->regions.at(size_t(gapIndex)).endCol);
        fprintf(termOut, "   5' Path:  ");
        printChordPath(termOut, p1);
        fprintf(termOut, "   3' Path:  ");
        printChordPath(termOut, p2);
        fprintf(termOut, "Found full path:   ");
        printChordPath(termOut, full);
        fprintf(termOut, "Scaffold translation:\n");
    }

    // Translation into whole contigs, each entered at one end and left at the other.
    bool failed = false;
    // These describe the contig being passed, with count as the number of its regions seen so far.
    // A failure is only noted, so the verbose trace still covers the rest of the path.
    const Scaffold* prev = nullptr;
    int prevIdx = 0, count = 0;
    bool prevFlip = false;
    for (const std::pair<int, int>& e : full) {
        const Scaffold* s = chordScaffolds.at(size_t(e.first));
        if (s == nullptr) {  // a chord in no contig cannot be copied
            failed = true;
            prev = nullptr;
            continue;
        }
        const int k = chordMarks.at(size_t(e.first));
        // Leaving by end 0 means the chord is passed backwards. If its region is flipped too, the
        // two cancel out: end 0 with flipFlag set gives flip = false.
        const bool flip = (e.second == 0) != (s->regions.at(size_t(k)).flipFlag != 0);
        if (s == prev) {
            if (flip != prevFlip) {
                if (verbose) fprintf(termOut, "      *** Flipflag change in middle of scaffold %d.\n", s->id);
                failed = true;
            }
            if (k != prevIdx + (prevFlip ? -1 : 1)) {
                if (verbose) fprintf(termOut, "      *** Skipped from pos %d to %d in scaffold %d.\n", prevIdx, k, s->id);
                failed = true;
            }
            count++;
        } else {
            if (prev != nullptr && count != prev->getNumRegions()) {
                if (verbose) fprintf(termOut, "      *** Incomplete scaffold %d.\n", prev->id);
                failed = true;
            }
            // A contig of three regions must be passed as 0, 1, 2, or as 2, 1, 0 when flipped. The
            // right start, steps of one and a full count together prove that it is whole.
            if (k != (flip ? s->getNumRegions() - 1 : 0)) {
                if (verbose) fprintf(termOut, "      *** Begin in middle of scaffold %d.\n", s->id);
                failed = true;
            }
            contigPath.emplace_back(s->id, flip);
            count = 1;
        }
        if (verbose) fprintf(termOut, "   %d.%d, %s\n", s->id, k, flip ? "flip" : "same");
        prev = s;
        prevIdx = k;
        prevFlip = flip;
    }
    // No later contig follows to trigger this test for the last one, so it is repeated after the
    // loop.
    if (prev != nullptr && count != prev->getNumRegions()) {
        if (verbose) fprintf(termOut, "      *** Incomplete scaffold %d.\n", prev->id);
        failed = true;
    }
    if (verbose) chordMatrix->ask(termOut);
    if (failed) contigPath.clear();
    return !failed;
}
