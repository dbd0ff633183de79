/*
 * Runs a terminal dialogue over the scaffold gaps that single reads bridge. editGaps visits the
 * gaps in turn, and where getGapPaths finds at least one path, editGap prints the chords and paths
 * around the gap and prompts for commands. gapCommand turns a typed line into a call on the
 * detangler, which changes the chord graph. Since the paths are read from that same graph, they
 * are gathered again after each accepted command.
 */
#include "contigs/ContigPhase.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <set>

#include "chords/Chord.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "consensus/ChordPrint.h"
#include "detangle/DetanglePhase.h"
#include "driver/CheckpointPhase.h"
#include "scaffold/ScaffoldList.h"
#include "util/Failure.h"

// The interactive gap dialogue: gaps that single reads span are shown with the reads' chord
// paths, and the user edits the graph with the detangler's edit operations.

namespace {

const char* endText(int end) { return end == 0 ? "5'" : "3'"; }

/// A command's end (5 or 3) as 0 or 1; -1 for anything else.
int commandEnd(int end) { return end == 5 ? 0 : end == 3 ? 1 : -1; }

// A gap region belongs to a scaffold but has no chord. A region with neither is not a gap.
bool isGap(const Scaffold* s, int j) {
    const ChordRegion& r = s->regions[size_t(j)];
    return r.chordId == INTNULL && r.scaffoldId != INTNULL;
}

}  // namespace

// Collects the distinct chord paths of reads that touch both neighbours of gap j, each with a
// count of the reads that take it. It goes through the reads on the 3' edges of the chord before
// the gap and follows each one along its full node list. An INTNULL neighbour or a removed left
// chord leaves the list empty.
void ContigPhase::getGapPaths(Scaffold* s, int j, std::vector<std::pair<std::vector<ChordEnd>, int>>& paths) {
    paths.clear();
    SAFE_ASSERT_TEXT(j > 0 && j + 1 < s->getNumRegions(), "i > 0 && i + 1 < s->getNumRegions()");
    const int before = s->regions[size_t(j - 1)].chordId;
    const int after = s->regions[size_t(j + 1)].chordId;
    if (before == INTNULL || after == INTNULL) return;
    Chord* c = chordMatrix->getChord(before);
    if (c == nullptr) return;  // an earlier gap's edit removed it
    const ChordEnd end(before, 1);
    std::vector<ChordEnd> path;
    for (int k = 0; k < c->getNumEdges(1); k++) {
        ChordEdgePtr edge = c->getEdge(1, k);
        for (ChordNodePtr cn = edge->getFirst(end); cn != nullptr; cn = edge->getNext(end)) {
            // head sums the read's nodes up to and including the first chord of the pair, tail
            // those from the second one on. For node lengths 10, 8, 40, 20 with the pair at the
            // second and fourth, head is 18 and tail is 20.
            int fcnt = 0, head = 0, tail = 0;
            ChordNodePtr first, second;
            for (ChordNodePtr n = chordMatrix->getSeqList(cn->getSeqId()); n != nullptr; n = n->getSeqNext()) {
                const bool counted = n->getChordId() == before || n->getChordId() == after;
                if (counted) {
                    fcnt++;
                    SAFE_ASSERT_TEXT(fcnt <= 2, "fcnt <= 2");
                    if (fcnt == 1) first = n;
                    else second = n;
                }
                if (fcnt == 0 || (fcnt == 1 && counted)) head += n->getSeqLength();
                if (fcnt == 2) tail += n->getSeqLength();
            }
            // A read must be anchored by more than 15 on both sides to count as spanning: 18 and
            // 20 pass, 15 and 20 do not.
            if (fcnt != 2 || head <= 15 || tail <= 15) continue;
            path.clear();
            // Entries start out holding the end by which the read enters the chord: 5' for a
            // forward node, 3' for one with a negative start.
            for (ChordNodePtr n = first;; n = n->getSeqNext()) {
                path.emplace_back(n->getChordId(), n->getSeqStart() < 0 ? 1 : 0);
                if (n == second) break;
            }
            // A read that meets the right chord first is turned round. The order is reversed and
            // the ends are swapped, because the end it left by is now the one it enters by:
            // after-3', 7-3', before-3' becomes before-5', 7-5', after-5'.
            if (first->getChordId() == after) {
                std::reverse(path.begin(), path.end());
                for (ChordEnd& e : path) e.second = 1 - e.second;
            }
            // The path starts by leaving its first chord, so that entry names the exit end
            // instead. The example above ends as before-3' -> 7-5' -> after-5'.
            path[0].second = 1 - path[0].second;
            bool merged = false;
            for (std::pair<std::vector<ChordEnd>, int>& p : paths) {
                if (p.first == path) {
                    p.second++;
                    merged = true;
                    break;
                }
            }
            if (!merged) paths.emplace_back(path, 1);
        }
    }
}

// Used on both ways out of the session, Q and the end of the scan, so that edits are in the
// checkpoint before safeExit is called.
void ContigPhase::saveState() {
    fflush(termOut);
    CheckpointPhase checkpoint(context, chordMatrix, pairwiseStats);
    checkpoint.writeMetadata();
}

// One detangler serves the whole session. A gap that no read spans is passed over without a
// prompt. getGapPaths needs a region on each side of j, so a gap may be neither first nor last in
// its scaffold.
void ContigPhase::editGaps() {
    DetanglePhase* detangler = new DetanglePhase(context, chordMatrix);
    std::vector<std::pair<std::vector<ChordEnd>, int>> paths;
    for (size_t slot = 0; slot < scaffoldList->scaffolds.size(); slot++) {
        Scaffold* s = scaffoldList->scaffolds[slot];
        if (s == nullptr) continue;
        for (int j = 0; j < s->getNumRegions(); j++) {
            if (!isGap(s, j)) continue;
            getGapPaths(s, j, paths);
            if (!paths.empty()) editGap(s, j, detangler);
        }
    }
    saveState();
    delete detangler;
    safeExit(0);
}

// Repeats show, ask and edit for one gap until gapCommand returns 0 or the input ends. Rebuilding
// the paths at the top of each round makes a typed path number refer to the list just printed. The
// list may be empty after an edit, and the prompt still comes.
void ContigPhase::editGap(Scaffold* s, int j, DetanglePhase* detangler) {
    std::vector<std::pair<std::vector<ChordEnd>, int>> paths;
    std::vector<int> shown;
    char line[1002];
    for (;;) {
        getGapPaths(s, j, paths);
        const ChordRegion& before = s->regions[size_t(j - 1)];
        const ChordRegion& after = s->regions[size_t(j + 1)];
        fprintf(termOut, "\n--------------------------------------------------\n");
        // Keeps a chord that lies on several paths from being printed twice. The right chord is
        // passed over in the loop because it is printed last.
        shown.assign(1, before.chordId);
        // Edits may have removed the chords the regions name: those have no summary.
        if (Chord* b = chordMatrix->getChord(before.chordId)) printChordSummary(chordMatrix, b, termOut, true, "");
        for (const std::pair<std::vector<ChordEnd>, int>& p : paths) {
            for (const ChordEnd& e : p.first) {
                if (e.first == after.chordId || std::find(shown.begin(), shown.end(), e.first) != shown.end()) continue;
                shown.push_back(e.first);
                printChordSummary(chordMatrix, chordMatrix->getChord(e.first), termOut, true, "");
            }
        }
        if (Chord* a = chordMatrix->getChord(after.chordId)) printChordSummary(chordMatrix, a, termOut, true, "");
        fprintf(termOut, "\n----------------\n");
        fprintf(termOut, "Paths between contigs %d (%d) and %d (%d):\n", before.contigNum, before.chordId,
                after.contigNum, after.chordId);
        for (size_t i = 0; i < paths.size(); i++) {
            fprintf(termOut, "  Path %d (%d):   ", int(i), paths[i].second);
            for (size_t k = 0; k < paths[i].first.size(); k++)
                fprintf(termOut, "%s%d-%s", k == 0 ? "" : " -> ", paths[i].first[k].first,
                        endText(paths[i].first[k].second));
            fprintf(termOut, "\n");
        }

        int result;
        do {
            fprintf(termOut, "Rip? ");
            fflush(termOut);
            // The end of input ends this gap and every later one, as an empty line would.
            if (termEnded_ || fgets(line, sizeof line, termIn) == nullptr) {
                termEnded_ = true;
                fprintf(termOut, "\n");
                fflush(termOut);
                return;
            }
            line[strcspn(line, "\r\n")] = '\0';
            result = gapCommand(line, paths, detangler);
            // A refused line repeats only the question, as the graph and the printed paths are
            // still the same.
            if (result < 0) fflush(termOut);
        } while (result < 0);
        if (result == 0) return;
    }
}

// Ids come from typed text, so the range is tested before getChord is called. With 50 chords, 0 to
// 49 are in range, and a removed one among them is caught by the null test.
bool ContigPhase::isLiveChord(int chordId) const {
    return chordId >= 0 && chordId < chordMatrix->getNumChords() && chordMatrix->getChord(chordId) != nullptr;
}

// Returns 1 when the gap is to be shown again, 0 when the user is done with it and -1 when the
// line is refused. Commands work in either case but must start in the first column. Path numbers,
// chord ids and ends are checked before the detangler is called, so a refused line changes
// nothing.
int ContigPhase::gapCommand(const char* line, const std::vector<std::pair<std::vector<ChordEnd>, int>>& paths,
                            DetanglePhase* detangler) {
    // The edit calls take this set, but nothing here reads it, since editGap rebuilds its paths
    // from the graph.
    std::set<int> edited;
    const char c0 = char(toupper((unsigned char)line[0]));
    const char c1 = line[0] == '\0' ? '\0' : char(toupper((unsigned char)line[1]));
    // Tells a one-letter command from a longer word: "D" and "DE" part ways here, and "BX 4" ends
    // up as an unknown command.
    const bool letterNext = isalpha((unsigned char)c1) != 0;
    char ch, ch2;
    int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
    if (c0 == '\0' || c0 == 'N') return 0;
    if (isdigit((unsigned char)c0)) {
        const int k = atoi(line);
        if (k < 0 || size_t(k) >= paths.size()) {
            fprintf(termOut, "Error:  Invalid path number:  %d\n", k);
            return -1;
        }
        detangler->editSplitPath(paths[size_t(k)].first, edited);
        return 1;
    }
    if (c0 == 'Q') {
        saveState();
        safeExit(-1);
        return 0;
    }
    if (c0 == 'P' && !letterNext) {
        chordMatrix->ask(termOut);
        return 1;
    }
    if (c0 == 'B' && !letterNext) {
        const int n = sscanf(line, "%c %d %d", &ch, &a, &b);
        // The end is optional. "B 12" gives n = 2 and end -1, "B 12 3" gives end 1, and "B 12 7"
        // is refused because a third field was read but is no end.
        const int end = n == 2 ? -1 : commandEnd(b);
        if (n < 2 || (n == 3 && end < 0) || !isLiveChord(a)) {
            fprintf(termOut, "Error:  Invalid B edit line:  %s\n", line);
            return -1;
        }
        detangler->editBlowoutEdges(a, a, end, edited);
        return 1;
    }
    if (c0 == 'D' && c1 == 'E') {
        // The count includes both command letters, so four numbers make 6. "DE 12 3 40 5" names
        // chord 12 at end 1 and chord 40 at end 0.
        const int n = sscanf(line, "%c%c %d %d %d %d", &ch, &ch2, &a, &b, &c, &d);
        if (n != 6 || commandEnd(b) < 0 || commandEnd(d) < 0 || !isLiveChord(a) || !isLiveChord(c)) {
            fprintf(termOut, "Error:  Invalid DE edit line:  %s\n", line);
            return -1;
        }
        detangler->editDivideEdge(a, a, commandEnd(b), c, c, commandEnd(d), edited);
        return 1;
    }
    if (c0 == 'D' && !letterNext) {
        // One letter and five numbers also make 6. "D 12 40 3 41 5" names chord 12, then chord 40
        // with end 1 and chord 41 with end 0.
        const int n = sscanf(line, "%c %d %d %d %d %d", &ch, &a, &b, &c, &d, &e);
        if (n != 6 || commandEnd(c) < 0 || commandEnd(e) < 0 || !isLiveChord(a) || !isLiveChord(b) ||
            !isLiveChord(d)) {
            fprintf(termOut, "Error:  Invalid D edit line:  %s\n", line);
            return -1;
        }
        detangler->editSplit(a, a, b, b, commandEnd(c), d, d, commandEnd(e), edited);
        return 1;
    }
    if (c0 == 'M') {
        // Stays N when the line has no fourth field. "M 12 40 f" is raised to F and passes true to
        // editMerge.
        char flag = 'N';
        const int n = sscanf(line, "%c %d %d %c", &ch, &a, &b, &flag);
        flag = char(toupper((unsigned char)flag));
        if (n < 3 || (flag != 'F' && flag != 'N') || !isLiveChord(a) || !isLiveChord(b)) {
            fprintf(termOut, "Error:  Invalid M edit line:  %s\n", line);
            return -1;
        }
        detangler->editMerge(a, a, b, b, flag == 'F', edited);
        return 1;
    }
    if (c0 == 'R' && c1 == 'E') {
        const int n = sscanf(line, "%c%c %d %d %d %d", &ch, &ch2, &a, &b, &c, &d);
        if (n != 6 || commandEnd(b) < 0 || commandEnd(d) < 0 || !isLiveChord(a) || !isLiveChord(c)) {
            fprintf(termOut, "Error:  Invalid RE edit line:  %s\n", line);
            return -1;
        }
        detangler->editRemoveEdge(a, a, commandEnd(b), c, c, commandEnd(d), edited);
        return 1;
    }
    if (c0 == 'C') {
        const int n = sscanf(line, "%c %d %d %d %d", &ch, &a, &b, &c, &d);
        if (n != 5 || commandEnd(b) < 0 || commandEnd(d) < 0 || !isLiveChord(a) || !isLiveChord(c)) {
            fprintf(termOut, "Error:  Invalid C edit line:  %s\n", line);
            return -1;
        }
        detangler->editConcatenate(a, a, commandEnd(b), c, c, commandEnd(d), edited);
        return 1;
    }
    if (c0 == 'J') {
        // Fields a, b and d, e are chord and end pairs, while c and f are plain numbers handed to
        // editJoin as typed.
        const int n = sscanf(line, "%c %d %d %d %d %d %d", &ch, &a, &b, &c, &d, &e, &f);
        if (n != 7 || commandEnd(b) < 0 || commandEnd(e) < 0 || !isLiveChord(a) || !isLiveChord(d)) {
            fprintf(termOut, "Error:  Invalid J edit line:  %s\n", line);
            return -1;
        }
        detangler->editJoin(a, a, commandEnd(b), c, d, d, commandEnd(e), f, edited);
        return 1;
    }
    fprintf(termOut, "Error:  Unknown edit command line:  %s\n", line);
    return -1;
}
