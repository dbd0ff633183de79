/*
 * Writes plain-text dumps of scaffolds and of the chord graph beneath them. printScaffold uses a
 * stream that its caller keeps open, while the methods that open their own files put them under
 * typeDir and return early when npsFlag is set. Graph edges join chord ends, so the scaffold and
 * flow graph dumps look up the neighbouring chord in chordScaffolds and keep an edge only if it
 * lands on an outermost end of that scaffold. Both flow graph writers build the same file name for
 * a given stage, so their stages must differ if both outputs are to be kept.
 */
#include "contigs/ContigPhase.h"

#include <map>
#include <string>

#include "chords/Chord.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "consensus/ChordPrint.h"
#include "project/Context.h"
#include "scaffold/ScaffoldList.h"
#include "util/Failure.h"
#include "util/FileWrite.h"

namespace {
// Anything other than 1 reads as the 5' end, so an unset end number also prints as 5'.
const char* endText(int end) { return end == 1 ? "3'" : "5'"; }
}  // namespace

// A null stream makes this a no-op, so a caller can pass a log stream without testing it first.
// The stream is left open.
void ContigPhase::printScaffold(Scaffold* s, FILE* fp, bool withPairs) {
    if (fp == nullptr) return;
    fprintf(fp, "Scaffold %d:  %d chords, %d columns\n", s->id, s->getNumRegions(), s->getLength());
    fprintf(fp, "     Chains:  5' - %d-%s [%d-%s %d-%s]  3' - %d-%s [%d-%s %d-%s]\n", s->chainEnd[0].first,
            endText(s->chainEnd[0].second), s->chainAlt[0][0].first, endText(s->chainAlt[0][0].second),
            s->chainAlt[0][1].first, endText(s->chainAlt[0][1].second), s->chainEnd[1].first,
            endText(s->chainEnd[1].second), s->chainAlt[1][0].first, endText(s->chainAlt[1][0].second),
            s->chainAlt[1][1].first, endText(s->chainAlt[1][1].second));
    fputs("     Contig List: ", fp);
    int last = INTNULL;
    // Needed beside last because a chord's contigId may itself be INTNULL, which would otherwise
    // look like a repeat and lose the first name.
    bool first = true;
    for (size_t i = 0; i < s->regions.size(); i++) {
        const ChordRegion& r = s->regions[i];
        // Gaps are passed over without resetting last, so a contig that continues after a gap is
        // not named again. Regions of contigs 7, 7, gap, 7, 9 print as contig00007; contig00009.
        if (r.chordId == INTNULL) continue;
        const int contig = chordMatrix->getChord(r.chordId)->contigId;
        if (contig != last || first) {
            if (!first) fputs("; ", fp);
            fprintf(fp, "contig%05d", contig);
            last = contig;
            first = false;
        }
        // The second track may be shorter than the first, hence the index test. Its contigs are
        // not collapsed into runs, so the same name can follow several regions.
        if (i < s->secondRegions.size() && s->secondRegions[i].chordId != INTNULL &&
            s->secondRegions[i].contigNum != INTNULL)
            fprintf(fp, " (contig%05d)", s->secondRegions[i].contigNum);
    }
    fputs("\n\n", fp);
    // The edge section needs an end chord, which a scaffold with no regions cannot supply.
    if (s->regions.empty()) return;
    for (int end = 0; end < 2; end++) {
        fprintf(fp, "   %s Edges: ", endText(end));
        const ChordEnd e = s->getEndChordEnd(end);
        const Chord* c = chordMatrix->getChord(e.first);
        bool sep = false;
        for (int k = 0; k < c->getNumEdges(e.second); k++) {
            ChordEdgePtr edge = c->getEdge(e.second, k);
            const ChordEnd f = edge->getOtherEnd(e);
            // The cast turns a negative chord id into a huge value, so the one comparison rejects
            // ids on both sides of the range.
            const Scaffold* t = size_t(f.first) < chordScaffolds.size() ? chordScaffolds[size_t(f.first)] : nullptr;
            if (t == nullptr || t->regions.empty()) continue;
            // An edge that meets an interior chord, or the inward side of an end chord, matches
            // neither end and yields -1. It is not a scaffold-to-scaffold link and is dropped.
            const int te = f == t->getEndChordEnd(0) ? 0 : f == t->getEndChordEnd(1) ? 1 : -1;
            if (te < 0) continue;
            fprintf(fp, "%s%d-%s(%d)", sep ? "; " : "", t->id, endText(te), edge->getNumNodes());
            sep = true;
        }
        fputs("\n", fp);
    }
    if (!withPairs) return;
    for (int end = 0; end < 2; end++) {
        fprintf(fp, "  %s Pairs:  ", endText(end));
        if (s->pairLinks[end]) {
            bool sep = false;
            for (const std::pair<int, int>& l : *s->pairLinks[end]) {
                fprintf(fp, "%s%d (%d)", sep ? ", " : "", l.first, l.second);
                sep = true;
            }
        }
        fputs("\n", fp);
    }
}

// Only scaffolds with at least one pair link at either end are written. The stage number goes into
// the file name, so dumps from different stages stay side by side.
void ContigPhase::printScaffolds(int stage) {
    if (context->npsFlag) return;
    const std::string path = context->typeDir + "/scaffolds" + std::to_string(stage) + ".txt";
    FILE* fp = FileWrite::open(path, "w");
    if (fp == nullptr) FileWrite::failOpen(path, ("Error:  Unable to open file:  " + path + "\n").c_str(), errno);
    for (Scaffold* s : scaffoldList->scaffolds) {
        if (s == nullptr) continue;
        const bool links = (s->pairLinks[0] && !s->pairLinks[0]->empty()) || (s->pairLinks[1] && !s->pairLinks[1]->empty());
        if (links) printScaffold(s, fp, true);
    }
    fclose(fp);
}

namespace {

// The caller owns the returned stream and has to close it.
FILE* openDump(Context* ctx, const std::string& name) {
    const std::string path = ctx->typeDir + "/" + name;
    FILE* fp = FileWrite::open(path, "w");
    if (fp == nullptr) FileWrite::failOpen(path, ("Error:  Unable to open file:  " + path + "\n").c_str(), errno);
    return fp;
}

}  // namespace

// Shows the surroundings of scaffolds that consist of a single chord and have no copies. The
// neighbours at the 5' end come first, then the chord with its alignment, then the neighbours at
// the 3' end.
void ContigPhase::printGraphChords() {
    if (context->npsFlag) return;
    FILE* fp = openDump(context, "graphchords.txt");
    auto neighbours = [&](Chord* c, int end) {
        const ChordEnd e(c->getId(), end);
        for (int k = 0; k < c->getNumEdges(end); k++) {
            const ChordEnd f = c->getEdge(end, k)->getOtherEnd(e);
            Chord* o = chordMatrix->getChord(f.first);
            printChordSummary(chordMatrix, o, fp, true, "");
            // With exactly two edges on the neighbour's facing end, one leads back to the starting
            // chord and the other to a single alternative, which is printed as well. With more
            // edges there is no one alternative to show.
            if (o->getNumEdges(f.second) == 2) {
                const ChordEnd g0 = o->getEdge(f.second, 0)->getOtherEnd(f);
                // The order of the two edges is not fixed. If edge 0 leads back to e, the far
                // chord is on edge 1; otherwise edge 0 already gave it.
                const ChordEnd g = g0 == e ? o->getEdge(f.second, 1)->getOtherEnd(f) : g0;
                fputs("\n----------------------\n\n", fp);
                printChordSummary(chordMatrix, chordMatrix->getChord(g.first), fp, true, "");
            }
        }
    };
    for (Scaffold* s : scaffoldList->scaffolds) {
        if (s == nullptr || s->useCount != 0 || s->getNumRegions() != 1 || s->regions[0].chordId == INTNULL) continue;
        Chord* c = chordMatrix->getChord(s->regions[0].chordId);
        fputs("\n==========================\n\n", fp);
        fprintf(fp, "Scaffold %d, contig %d, %d bp:\n\n", s->id, c->contigId, s->getLength());
        fputs("5' end:\n", fp);
        neighbours(c, 0);
        printChordAndAlign(chordMatrix, c, fp, false, false, 0, c->getLength());
        fputs("\n===========\n3' end:\n", fp);
        neighbours(c, 1);
    }
    fclose(fp);
}

// Follows the reads that cross the edges at one chord end, outward to where each read stops, and
// counts how many take the same route.
void ContigPhase::printPaths(FILE* fp, Chord* chord, int end) {
    SAFE_ASSERT(chord != __null);
    fprintf(fp, "%sPaths from %d-%s:\n", "", chord->getId(), endText(end));
    std::map<std::string, int> paths;
    const ChordEnd e(chord->getId(), end);
    for (int k = 0; k < chord->getNumEdges(end); k++) {
        ChordEdgePtr edge = chord->getEdge(end, k);
        for (ChordNodePtr cn = edge->getFirst(e); cn != nullptr; cn = edge->getNext(e)) {
            // Leaving by the 3' end follows a forward read onward but a reversed read back towards
            // its start; leaving by the 5' end swaps the two. So end 1 with a negative start, or
            // end 0 with a non-negative one, walks backward.
            const bool backward = (end == 1) == (cn->getSeqStart() < 0);
            std::string text;
            int step = 1;
            for (ChordNodePtr n = backward ? chordMatrix->getPreviousNode(cn) : cn->getSeqNext(); n != nullptr;
                 n = backward ? chordMatrix->getPreviousNode(n) : n->getSeqNext(), step++) {
                if (!text.empty()) text += "-";
                // F marks a chord that is crossed in its own forward direction, which for a
                // backward walk means a node with a negative start. A walk over chord 12 forward
                // and then chord 7 reversed gives 1(12)F-2(7).
                text += std::to_string(step) + "(" + std::to_string(n->getChordId()) + ")" +
                        ((n->getSeqStart() >= 0) != backward ? "F" : "");
            }
            paths[text]++;
        }
    }
    // The map sorts by route text, so routes that share their first steps are listed next to one
    // another.
    for (const auto& pth : paths) fprintf(fp, "   %4d  %s\n", pth.second, pth.first.c_str());
    fputs("\n", fp);
}

// Each listed scaffold becomes one node, identified by the chord at its 5' end, and scaffolds that
// have copies are left out. The paths file has no stage in its name, so a later stage writes to
// the same path.
void ContigPhase::printFlowGraph(int stage) {
    if (context->npsFlag) return;
    FILE* fp = openDump(context, "flowgraph" + std::to_string(stage) + ".txt");
    FILE* chordsFp = openDump(context, "flowchords" + std::to_string(stage) + ".txt");
    FILE* pathsFp = openDump(context, "flowpaths.txt");
    // Collected before writing because the node count has to be the first line of the graph file.
    std::vector<Scaffold*> nodes;
    for (Scaffold* s : scaffoldList->scaffolds)
        if (s != nullptr && s->useCount == 0 && !s->regions.empty()) nodes.push_back(s);
    fprintf(fp, "%d\n", int(nodes.size()));
    for (Scaffold* s : nodes) {
        const ChordEnd e5 = s->getEndChordEnd(0), e3 = s->getEndChordEnd(1);
        const int contig = s->regions[0].contigNum;
        fprintf(fp, "P\t%d\t3000\t3000\n", e5.first);
        fprintf(fp, "N\t%d\t%d\t%d\t%d\t%d\n", e5.first, e5.first, s->getSeqLen(), e3.first,
                contig == INTNULL ? -1 : contig);
        Chord* c5 = chordMatrix->getChord(e5.first);
        printChordAndAlign(chordMatrix, c5, chordsFp, false, false, 0, c5->getLength());
        if (contig != INTNULL) {
            fprintf(pathsFp, "Contig %d, 5' paths:\n", contig);
            printPaths(pathsFp, c5, e5.second);
            fprintf(pathsFp, "Contig %d, 3' paths:\n", contig);
            printPaths(pathsFp, chordMatrix->getChord(e3.first), e3.second);
        }
    }
    int edgeNum = 0;
    for (Scaffold* s : nodes) {
        for (int end = 0; end < 2; end++) {
            const ChordEnd e = s->getEndChordEnd(end);
            const Chord* c = chordMatrix->getChord(e.first);
            for (int k = 0; k < c->getNumEdges(e.second); k++) {
                ChordEdgePtr edge = c->getEdge(e.second, k);
                // An edge is listed at both of the chord ends it joins. Writing it only from its
                // end 0 keeps it from being numbered twice.
                if (edge->getEnd(0) != e) continue;
                const ChordEnd f = edge->getOtherEnd(e);
                Scaffold* t = size_t(f.first) < chordScaffolds.size() ? chordScaffolds[size_t(f.first)] : nullptr;
                // The same tests as for the node list, so an edge does not refer to a scaffold
                // that got no node.
                if (t == nullptr || t->regions.empty() || t->useCount != 0) continue;
                const int te = f == t->getEndChordEnd(0) ? 0 : f == t->getEndChordEnd(1) ? 1 : -1;
                if (te < 0) continue;
                fprintf(fp, "I\t%d\t%d\t%d\t%d\t%d\t%d\n", ++edgeNum, s->getEndChordEnd(0).first, end,
                        t->getEndChordEnd(0).first, te, edge->getNumNodes());
            }
        }
    }
    fclose(pathsFp);
    fclose(chordsFp);
    fclose(fp);
}

// Differs from printFlowGraph in that scaffolds with copies are included and long ones are drawn
// as two nodes, one for each end.
void ContigPhase::printFlowGraph2(int stage) {
    if (context->npsFlag) return;
    FILE* fp = openDump(context, "flowgraph" + std::to_string(stage) + ".txt");
    std::vector<Scaffold*> nodes;
    int count = 0;
    // Node ids are chord ids, so a scaffold with the same chord at both ends cannot be split
    // without giving two nodes one id. With end chords 4 and 9, length 2001 gives nodes 4 and 9,
    // while length 2000 gives only node 4.
    auto split = [](Scaffold* s) { return s->getLength() > 2000 && s->getEndChordEnd(0).first != s->getEndChordEnd(1).first; };
    for (Scaffold* s : scaffoldList->scaffolds) {
        if (s == nullptr || s->regions.empty()) continue;
        nodes.push_back(s);
        count += split(s) ? 2 : 1;
    }
    fprintf(fp, "%d\n", count);
    // Edges must use the ids written in the node records: a split scaffold attaches an edge to the
    // part at that end, an unsplit one to its 5' chord for both ends.
    auto nodeOf = [&](Scaffold* s, int end) { return split(s) ? s->getEndChordEnd(end).first : s->getEndChordEnd(0).first; };
    for (Scaffold* s : nodes) {
        const ChordEnd e5 = s->getEndChordEnd(0), e3 = s->getEndChordEnd(1);
        const int contig = s->regions[0].contigNum == INTNULL ? -1 : s->regions[0].contigNum;
        for (int part = 0; part < (split(s) ? 2 : 1); part++) {
            const int id = part == 0 ? e5.first : e3.first;
            fprintf(fp, "P\t%d\t3000\t3000\n", id);
            // Both parts of a split scaffold repeat the full sequence length, end chords and
            // contig; only the leading id tells them apart.
            fprintf(fp, "N\t%d\t%d\t%d\t%d\t%d\n", id, e5.first, s->getSeqLen(), e3.first, contig);
        }
    }
    int edgeNum = 0;
    for (Scaffold* s : nodes) {
        for (int end = 0; end < 2; end++) {
            const ChordEnd e = s->getEndChordEnd(end);
            const Chord* c = chordMatrix->getChord(e.first);
            for (int k = 0; k < c->getNumEdges(e.second); k++) {
                ChordEdgePtr edge = c->getEdge(e.second, k);
                if (edge->getEnd(0) != e) continue;
                const ChordEnd f = edge->getOtherEnd(e);
                Scaffold* t = size_t(f.first) < chordScaffolds.size() ? chordScaffolds[size_t(f.first)] : nullptr;
                if (t == nullptr || t->regions.empty()) continue;
                const int te = f == t->getEndChordEnd(0) ? 0 : f == t->getEndChordEnd(1) ? 1 : -1;
                if (te < 0) continue;
                fprintf(fp, "I\t%d\t%d\t%d\t%d\t%d\t%d\n", ++edgeNum, nodeOf(s, end), end, nodeOf(t, te), te,
                        edge->getNumNodes());
            }
        }
    }
    fclose(fp);
}
