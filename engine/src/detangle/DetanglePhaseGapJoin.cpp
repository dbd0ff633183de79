// Scaffold gap joining: two free chord ends facing a short gap are extended with untrimmed read
// bases and merged where the extended ends overlap.
#include "detangle/DetanglePhase.h"

#include "align/DiffUtil.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "project/Context.h"
#include "util/IntNull.h"

namespace {

/// Shortest trimmed overlap that joins, and the longest one merged.
constexpr int MIN_OVERLAP = 60;
constexpr int MAX_OVERLAP = 140;

/// Trimming stages at the alignment ends: window columns and the mismatches allowed in it.
constexpr int TRIM_STAGES[4][2] = {{30, 6}, {15, 4}, {5, 2}, {2, 0}};

}  // namespace

// Works through the gaps queued by subassembleScaffoldGaps. For each pair of ends it turns the
// chords so that they face each other, extends them, aligns the two consensus strings, trims the
// alignment to its dependable middle, cuts both sides down to that stretch and merges the two
// pieces. Cuts already made stay when a later step gives up on the pair.
void DetanglePhase::joinScaffoldGaps() {
    if (context->cDNAMode || !context->stopjoinFlag) return;
    // A cut outside the chord (its columns may have moved with an earlier cut's trim) is a
    // split that fails.
    auto split = [&](Chord* c, int col, int mode) -> Chord* {
        if (c == nullptr || col <= 0 || col >= c->getLength()) return nullptr;
        // Mode 0 returns the columns from col onwards as the new chord and mode 1 returns those
        // before col; c keeps its id and the other part.
        return chordMatrix->splitChord(c, col, mode, false);
    };
    joinUsed.clear();
    // Each step may remove or create chords: every chord goes by id again afterwards.
    for (const auto& entry : scaffoldGapEnds) {
        const int c1 = entry.first.first, e1 = entry.first.second;
        const int c2 = entry.second.first, e2 = entry.second.second;
        // Both ends of one chord would merge the chord with itself.
        if (c1 == c2 || joinUsed.count(c1) != 0 || joinUsed.count(c2) != 0) continue;
        Chord* C1 = chordMatrix->getChord(c1);
        Chord* C2 = chordMatrix->getChord(c2);
        if (C1 == nullptr || C2 == nullptr || C1->isRepeat || C2->isRepeat) continue;
        if (C1->getNumEdges(e1) != 0 || C2->getNumEdges(e2) != 0) continue;
        // Marked before the attempt, so a chord whose join fails is not tried again with another
        // partner in this run.
        joinUsed.insert(c1);
        joinUsed.insert(c2);

        // Orientation: C1, E1, gap, E2, C2 from left to right.
        if (e1 == 0) chordMatrix->flipChord(C1);
        Chord* E1 = rawExtension(C1, 1);
        // The id is kept because extending the second chord may remove E1, which would leave the
        // pointer dangling.
        const int e1Id = E1 != nullptr ? E1->getId() : INTNULL;
        C2 = chordMatrix->getChord(c2);
        if (C2 == nullptr) continue;
        // The extension is made at end 1, so C2's gap end is first turned there. The flips below
        // then bring C2 and E2 into left-to-right order, with the gap end at 0.
        if (e2 == 0) chordMatrix->flipChord(C2);
        Chord* E2 = rawExtension(C2, 1);
        C1 = chordMatrix->getChord(c1);
        C2 = chordMatrix->getChord(c2);
        E1 = e1Id != INTNULL ? chordMatrix->getChord(e1Id) : nullptr;
        if (C1 == nullptr || C2 == nullptr) continue;
        chordMatrix->flipChord(C2);
        if (E2 != nullptr) chordMatrix->flipChord(E2);

        joinS1.clear();
        joinS2.clear();
        joinCols1.clear();
        joinCols2.clear();
        // The strings are built by appending, in the order C1, E1 and E2, C2. Positions below k1
        // belong to C1 and those from k1 on to E1; k2 divides E2 from C2 in the same way. The
        // column lists map a string position to a column of its own chord, so the numbers start
        // over at the boundary.
        chordMatrix->getChordDetangleConsCols(C1, joinS1, joinCols1);
        const int k1 = joinS1.getLen();
        if (E1 != nullptr) chordMatrix->getChordDetangleConsCols(E1, joinS1, joinCols1);
        if (E2 != nullptr) chordMatrix->getChordDetangleConsCols(E2, joinS2, joinCols2);
        const int k2 = joinS2.getLen();
        chordMatrix->getChordDetangleConsCols(C2, joinS2, joinCols2);

        if (diffUtil->align(joinS1, joinS2, joinA1, joinA2, true, false, true) == 0) continue;
        const int L = joinA1.getLen();
        // mis[c]: mismatching columns among 1 .. c.
        std::vector<int>& mis = joinMismatch;
        // Running sums with mis[0] = 0 let misIn count the mismatches of a 1-based inclusive range
        // with one subtraction. A gap character against a base counts as a mismatch.
        mis.assign(size_t(L) + 1, 0);
        for (int c = 1; c <= L; c++) mis[size_t(c)] = mis[size_t(c - 1)] + (joinA1[c - 1] != joinA2[c - 1] ? 1 : 0);
        auto misIn = [&](int from, int to) { return mis[size_t(to)] - mis[size_t(from - 1)]; };
        // Each stage moves an end inwards one column at a time while its window holds too many
        // mismatches: seven among the outer 30 columns are one too many, six are accepted. The
        // last stage wants the two outermost columns to match. The length test keeps the window
        // inside the remaining stretch.
        int start = 1, end = L;
        for (const auto& st : TRIM_STAGES)
            while (st[0] <= end - start && misIn(start, start + st[0] - 1) > st[1]) start++;
        for (const auto& st : TRIM_STAGES)
            while (st[0] <= end - start && misIn(end - st[0] + 1, end) > st[1]) end--;
        if (end - start + 1 < MIN_OVERLAP) continue;
        if (end - start + 1 > MAX_OVERLAP) {
            // Slides a window of 140 columns and keeps the one with the most agreeing columns; on
            // a tie the leftmost stays. A stretch of 200 columns gives 61 positions.
            int bestStart = start, bestAgree = -1;
            for (int w = start; w + MAX_OVERLAP - 1 <= end; w++) {
                const int agree = MAX_OVERLAP - misIn(w, w + MAX_OVERLAP - 1);
                if (agree > bestAgree) {
                    bestAgree = agree;
                    bestStart = w;
                }
            }
            start = bestStart;
            end = bestStart + MAX_OVERLAP - 1;
        }
        // Turns alignment columns into string positions by counting bases and skipping gaps. The
        // overlap becomes the half-open range a1 to b1 in the first string and a2 to b2 in the
        // second. Without gaps, columns 101 to 200 give 100 and 200.
        int a1 = 0, b1 = 0, a2 = 0, b2 = 0;
        for (int c = 1; c <= end; c++) {
            const bool in1 = joinA1[c - 1] != '-', in2 = joinA2[c - 1] != '-';
            if (c < start) {
                a1 += in1;
                a2 += in2;
            }
            b1 += in1;
            b2 += in2;
        }
        const int len1 = joinS1.getLen(), len2 = joinS2.getLen();
        const std::vector<int>& cols1 = joinCols1;
        const std::vector<int>& cols2 = joinCols2;

        // The first side: the stretch towards the gap goes, the far side stays a chord of its own.
        // Chords go by id after every cut: a cut's clean-up may have removed one.
        const int e2Id = E2 != nullptr ? E2->getId() : INTNULL;
        // A chord left without columns is treated like a removed one.
        auto get = [&](int id) -> Chord* {
            Chord* c = id != INTNULL ? chordMatrix->getChord(id) : nullptr;
            return c != nullptr && c->getLength() > 0 ? c : nullptr;
        };
        auto removeIf = [&](Chord* c) {
            if (c != nullptr) chordMatrix->removeChord(c);
        };
        Chord* first = nullptr;
        // The overlap lies wholly in C1, so E1 goes. With k1 = 500 and an overlap of 400 to 480,
        // C1 is cut at the column of 480 first and of 400 second. The right cut leaves the lower
        // columns in place, whereas a left cut would renumber them and make cols1 wrong.
        if (b1 <= k1) {
            removeIf(get(e1Id));
            if (b1 < k1) {
                Chord* beyond = split(get(c1), cols1[size_t(b1)], 0);
                if (beyond == nullptr) continue;
                chordMatrix->removeChord(beyond);
            }
            if (cols1[size_t(a1)] > 0 && split(get(c1), cols1[size_t(a1)], 1) == nullptr) continue;
            first = get(c1);
        } else if (a1 >= k1) {
            // The overlap lies wholly in E1, so C1 stays untouched and the piece comes from E1,
            // again with the right cut first.
            if (b1 + 1 < len1) {
                Chord* beyond = split(get(e1Id), cols1[size_t(b1)], 0);
                if (beyond == nullptr) continue;
                chordMatrix->removeChord(beyond);
            }
            if (cols1[size_t(a1)] > 0 && split(get(e1Id), cols1[size_t(a1)], 1) == nullptr) continue;
            first = get(e1Id);
        } else {
            // The overlap crosses the boundary: C1 gives its tail from a1, E1 its head up to b1,
            // and the two are concatenated. With k1 = 500 and an overlap of 450 to 560 that is 50
            // positions from C1 and 60 from E1.
            if (cols1[size_t(a1)] > 0 && split(get(c1), cols1[size_t(a1)], 1) == nullptr) continue;
            if (b1 + 1 < len1) {
                Chord* beyond = split(get(e1Id), cols1[size_t(b1)], 0);
                if (beyond == nullptr) continue;
                chordMatrix->removeChord(beyond);
            }
            Chord* left = get(c1);
            Chord* right = get(e1Id);
            if (left == nullptr || right == nullptr || left == right) continue;
            first = chordMatrix->concatChords(left, 0, right, 0, false);
        }
        if (first == nullptr) continue;
        const int firstId = first->getId();

        Chord* second = nullptr;
        // The mirror image of the first side: the gap now lies to the left, so the part before the
        // overlap is removed and the part after it stays as a chord of its own. This is the case
        // of an overlap wholly in E2.
        if (b2 <= k2) {
            if (b2 < k2 && split(get(e2Id), cols2[size_t(b2)], 0) == nullptr) continue;
            if (cols2[size_t(a2)] > 0) {
                Chord* before = split(get(e2Id), cols2[size_t(a2)], 1);
                if (before == nullptr) continue;
                chordMatrix->removeChord(before);
            }
            second = get(e2Id);
        } else if (a2 >= k2) {
            removeIf(get(e2Id));
            if (b2 + 1 < len2 && split(get(c2), cols2[size_t(b2)], 0) == nullptr) continue;
            if (cols2[size_t(a2)] > 0) {
                Chord* before = split(get(c2), cols2[size_t(a2)], 1);
                if (before == nullptr) continue;
                chordMatrix->removeChord(before);
            }
            second = get(c2);
        } else {
            // The overlap crosses from E2 into C2; the cuts fall in different chords, so neither
            // shifts the other's columns.
            if (cols2[size_t(a2)] > 0) {
                Chord* before = split(get(e2Id), cols2[size_t(a2)], 1);
                if (before == nullptr) continue;
                chordMatrix->removeChord(before);
            }
            if (b2 + 1 < len2 && split(get(c2), cols2[size_t(b2)], 0) == nullptr) continue;
            Chord* left = get(e2Id);
            Chord* right = get(c2);
            if (left == nullptr || right == nullptr || left == right) continue;
            second = chordMatrix->concatChords(left, 0, right, 0, false);
        }
        // Looked up again, since the cuts on the second side may have removed the first piece.
        first = get(firstId);
        if (first == nullptr || second == nullptr) continue;
        if (first == second) continue;
        chordMatrix->mergeChords(first, 0, first->getLength(), second, 0, second->getLength(), false, false, true,
                                 false, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
}
