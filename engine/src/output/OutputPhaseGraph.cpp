/*
 * Opens the scaffold outputs and writes the contig graph as tab-separated text, one kind of line
 * after another: contigs, edges, scaffolds, read paths and pair flows. The graph is built from the
 * scaffold list and the chord matrix, joined with lookup tables of lengths, gap classes and short
 * sequences. The driver therefore calls writeContigGraph after the section pass. Inside it the
 * contig lines must come first, because they collect the chords that the read-path lines walk. A
 * missing table entry does not stop the output: it prints as 0, as an empty field or as the gap
 * name Other.
 */
#include "output/OutputPhase.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "chords/Chord.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "project/Context.h"
#include "scaffold/PairFlow.h"
#include "scaffold/Scaffold.h"
#include "scaffold/ScaffoldList.h"

namespace {

const char* endName(int end) { return end == 0 ? "5'" : "3'"; }

// Class 3 has no name of its own and prints as Other, as does the -1 passed for a gap without a
// recorded class.
const char* gapName(int cls) {
    switch (cls) {
    case 0: return "BothNoEdges";
    case 1: return "OneNoEdges";
    case 2: return "BothOneEdge";
    case 4: return "MultiEdges";
    case 5: return "LargeRep";
    default: return "Other";
    }
}

}  // namespace

void OutputPhase::openScaffoldFiles() {
    const std::string dir = context->typeDir + "/";
    scaffoldFna = results.open(dir + "JovScaffolds.fna");
    scaffoldQual = results.open(dir + "JovScaffolds.qual");
    scaffoldTxt = results.open(dir + "JovScaffolds.txt");
    // Without scaffoldFlag, when pairs alone asked for scaffolds, just the three files above are
    // opened.
    if (context->scaffoldFlag) {
        scaffoldContigFna = results.open(dir + "JovScaffoldContigs.fna");
        scaffoldContigQual = results.open(dir + "JovScaffoldContigs.qual");
        contigScaffoldTxt = results.open(dir + "JovContigScaffolds.txt");
    }
    // INTNULL means that no scaffold has been started, so the first one is seen as new.
    scaffoldInfo.scaffoldIdx = INTNULL;
    scaffoldInfo.scaffoldNum = 0;
    scaffoldInfo.scaffoldLen = 0;
    scaffoldInfo.flipped = 0;
    initEndCounts(scaffoldEndCounts);
    initEndCounts(scaffoldLargeEndCounts);
    initGapCounts(scaffoldGapCounts);
}

void OutputPhase::writeContigGraph() {
    FILE* f = results.open(context->typeDir + "/JovContigGraph.txt");
    ScaffoldList& list = *scaffoldList;
    std::set<int> written;           // isotig mode: contig numbers with a line
    std::map<int, int> singleChord;  // contig number -> first chord, for the I lines

    // Contig lines: groups of consecutive regions of one contig.
    auto groups = [&](const std::vector<ChordRegion>& regions, bool second) {
        int num = INTNULL, firstChord = INTNULL, count = 0;
        bool copy = false, open = false;
        int consLen = 0, depthSum = 0, numCols = 0;
        // Writes the line of the finished group, if one is open. A group whose first region has
        // otherId above 0 is a copy and gets no line, and in isotig mode a contig shared by
        // several isotigs is listed once.
        auto close = [&]() {
            if (!open) return;
            open = false;
            if (copy || (isotigOutput && written.count(num) != 0)) return;
            int length = consLen;
            // First-track lengths come from contigLengths, while second-track lengths are the sum
            // of the chords' consensus lengths. The depth is an average over columns: 1200 over
            // 400 columns prints 3.0.
            if (!second) {
                auto it = contigLengths.find(num);
                length = it == contigLengths.end() ? 0 : it->second;
            }
            fprintf(f, "%d\tcontig%05d\t%d\t%.1f\n", num, num, length,
                    numCols > 0 ? double(depthSum) / double(numCols) : 0.0);
            // emplace keeps the chord recorded first if the contig turns up again. Outside isotig
            // mode a contig of several chords gets no read-path line.
            if (count == 1 || isotigOutput) singleChord.emplace(num, firstChord);
            if (isotigOutput) written.insert(num);
        };
        for (const ChordRegion& r : regions) {
            // A gap region is passed over without closing the group, so regions of one contig on
            // both sides of it share a line.
            if (r.chordId == INTNULL) continue;
            if (second && (r.scaffoldId == INTNULL || r.otherId >= 1)) continue;
            if (!open || r.contigNum != num) {
                close();
                open = true;
                num = r.contigNum;
                firstChord = r.chordId;
                copy = r.otherId > 0;
                count = 0;
                consLen = depthSum = numCols = 0;
            }
            int cl = 0, ds = 0, nc = 0;
            chordMatrix->getChordDetangleConsInfo(chordMatrix->getChord(r.chordId), cl, ds, nc);
            consLen += cl;
            depthSum += ds;
            numCols += nc;
            count++;
        }
        // The last group has no following region to close it.
        close();
    };
    for (Scaffold* s = list.getFirst(true); s != nullptr; s = list.getNext()) {
        groups(s->regions, false);
        if (!isotigOutput) groups(s->secondRegions, true);
    }

    // C lines: each edge between contig ends once, internal links of a contig left out.
    const int numChords = chordMatrix->getNumChords();
    for (int id = 0; id < numChords; id++) {
        Chord* c = chordMatrix->getChord(id);
        if (c == nullptr || c->getContigId() == INTNULL) continue;
        for (int end = 0; end < 2; end++) {
            const int n = c->getNumEdges(end);
            for (int k = 0; k < n; k++) {
                ChordEdgePtr e = c->getEdge(end, k);
                if (e.isNull()) break;
                const ChordEnd me(id, end);
                const ChordEnd other = e->getOtherEnd(me);
                Chord* oc = chordMatrix->getChord(other.first);
                if (oc == nullptr) continue;
                // An edge inside one contig is left out when it is the sole edge at both of its
                // ends. A contig that links back to itself at a branching end keeps its line.
                if (oc->getContigId() == c->getContigId() && n == 1 && oc->getNumEdges(other.second) == 1) continue;
                // An edge is met from both of its chords and is written from its end 0. If that is
                // chord 3, the visit from chord 8 at the other side skips it.
                if (e->getEnd(0) != me) continue;
                fprintf(f, "C\t%d\t%s\t%d\t%s\t%d\n", c->getContigId(), endName(end), oc->getContigId(),
                        endName(other.second), e->getNumNodes());
            }
        }
    }

    // S lines.
    for (Scaffold* s = list.getFirst(!isotigOutput); s != nullptr; s = list.getNext()) {
        // Scaffolds that were given no number have no line.
        auto it = scaffoldNumbers.find(s->id);
        if (it == scaffoldNumbers.end()) continue;
        if (isotigOutput && s->isotigStatus != 0) continue;
        const int num = isotigOutput ? s->isotigNum : it->second;
        auto len = scaffoldLengths.find(num);
        fprintf(f, "S\t%d\t%d\t", num, len == scaffoldLengths.end() ? 0 : len->second);
        // Gaps are looked up by their order within the scaffold, so gapIdx must advance at each
        // gap, classified or not. Contig 4 forward, an unclassified gap of 300 and contig 9
        // flipped give 4:+;gapOther:300;9:-.
        int gapIdx = 0, lastContig = INTNULL;
        bool first = true;
        for (const ChordRegion& r : s->regions) {
            if (r.scaffoldId == INTNULL) continue;
            if (r.chordId == INTNULL) {
                auto g = gapClasses.find(std::make_pair(num, gapIdx++));
                fprintf(f, "%sgap%s:%d", first ? "" : ";", gapName(g == gapClasses.end() ? -1 : g->second), r.endCol);
                first = false;
                continue;
            }
            if (r.contigNum == lastContig) continue;
            lastContig = r.contigNum;
            fprintf(f, "%s%d:%c", first ? "" : ";", r.contigNum, r.flipFlag ? '-' : '+');
            first = false;
        }
        fputc('\n', f);
    }

    // I lines: read paths through the contigs of one chord.
    std::map<std::tuple<int, int, int, int>, int> paths;
    for (const auto& e : singleChord) {
        Chord* c = chordMatrix->getChord(e.second);
        if (c == nullptr) continue;
        paths.clear();
        // For each read passing through the chord, finds the chords before and after it and the
        // ends by which they are joined. A forward node is left by its 3' end and entered by its
        // 5' end; a reversed node is the other way round.
        for (ChordNodePtr n = c->nodeList; !n.isNull(); n = n->getChordNext()) {
            const ChordNodePtr prev = chordMatrix->getPreviousNode(n), next = n->getSeqNext();
            int ca = prev.isNull() ? INTNULL : prev->getChordId(), cb = next.isNull() ? INTNULL : next->getChordId();
            int fa = !prev.isNull() && prev->getSeqStart() >= 0, fb = !next.isNull() && next->getSeqStart() < 0;
            // Swapping for a reversed node makes both strands count as one path. A forward read
            // from A to B gives (A, 1, B, 0); the reverse read gives (B, 0, A, 1), which swaps to
            // the same key.
            if (n->getSeqStart() < 0) {
                std::swap(ca, cb);
                std::swap(fa, fb);
            }
            // Reads that begin or end in this chord do not span it and are not counted.
            if (ca == INTNULL || cb == INTNULL) continue;
            paths[std::make_tuple(ca, fa, cb, fb)] += 1;
        }
        auto seq = shortContigSeqs.find(e.first);
        fprintf(f, "I\t%d\t%s\t", e.first, seq == shortContigSeqs.end() ? "" : seq->second.c_str());
        bool first = true;
        for (const auto& p : paths) {
            // The keys hold chord ids, which become contig numbers here. Three reads from the 3'
            // end of contig 12 to the 5' end of contig 15 print as 3:12-3'..15-5'.
            const Chord* a = chordMatrix->getChord(std::get<0>(p.first));
            const Chord* b = chordMatrix->getChord(std::get<2>(p.first));
            fprintf(f, "%s%d:%d-%s..%d-%s", first ? "" : ";", p.second, a != nullptr ? a->getContigId() : INTNULL,
                    std::get<1>(p.first) ? "3'" : "5'", b != nullptr ? b->getContigId() : INTNULL,
                    std::get<3>(p.first) ? "3'" : "5'");
            first = false;
        }
        fputc('\n', f);
    }

    // F and P lines: flows by contig end.
    for (int kind = 0; kind < 2; kind++) {
        // Sorts a copy, so the list keeps its own order. The grouping below needs flows of one
        // contig and end side by side, with end 0 ahead of end 1.
        std::vector<PairFlow> flows = list.pairFlows[kind];
        std::stable_sort(flows.begin(), flows.end(), PairFlow::less);
        // Moves the caller's index past the flows it consumes, which is what drives the outer loop
        // forward.
        auto items = [&](size_t& i, int contig, int end, std::string& out) {
            char buf[64];
            for (; i < flows.size() && flows[i].fromContig == contig && flows[i].fromEnd == end; i++) {
                snprintf(buf, sizeof buf, "%s%d/%d/%.1f", out.empty() ? "" : ";", flows[i].toContig,
                         flows[i].flowCount, double(flows[i].meanDist));
                out += buf;
            }
        };
        for (size_t i = 0; i < flows.size();) {
            const int contig = flows[i].fromContig;
            std::string t5, t3;
            if (flows[i].fromEnd == 0) items(i, contig, 0, t5);
            if (i < flows.size() && flows[i].fromContig == contig && flows[i].fromEnd == 1) items(i, contig, 1, t3);
            // Without this step such a flow would never be consumed and the loop would not end.
            if (t5.empty() && t3.empty()) i++;  // an end other than 0 or 1
            fprintf(f, "%c\t%d\t%s\t%s\n", kind == 0 ? 'F' : 'P', contig, t5.empty() ? "-" : t5.c_str(),
                    t3.empty() ? "-" : t3.c_str());
        }
    }
}
