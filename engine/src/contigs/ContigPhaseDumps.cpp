#include "contigs/ContigPhase.h"

#include <string>

#include "chords/Chord.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "project/Context.h"
#include "scaffold/ScaffoldList.h"
#include "util/Failure.h"

namespace {
const char* endText(int end) { return end == 1 ? "3'" : "5'"; }
}  // namespace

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
    bool first = true;
    for (size_t i = 0; i < s->regions.size(); i++) {
        const ChordRegion& r = s->regions[i];
        if (r.chordId == INTNULL) continue;
        const int contig = chordMatrix->getChord(r.chordId)->contigId;
        if (contig != last || first) {
            if (!first) fputs("; ", fp);
            fprintf(fp, "contig%05d", contig);
            last = contig;
            first = false;
        }
        if (i < s->secondRegions.size() && s->secondRegions[i].chordId != INTNULL &&
            s->secondRegions[i].contigNum != INTNULL)
            fprintf(fp, " (contig%05d)", s->secondRegions[i].contigNum);
    }
    fputs("\n\n", fp);
    if (s->regions.empty()) return;
    for (int end = 0; end < 2; end++) {
        fprintf(fp, "   %s Edges: ", endText(end));
        const ChordEnd e = s->getEndChordEnd(end);
        const Chord* c = chordMatrix->getChord(e.first);
        bool sep = false;
        for (int k = 0; k < c->getNumEdges(e.second); k++) {
            ChordEdgePtr edge = c->getEdge(e.second, k);
            const ChordEnd f = edge->getOtherEnd(e);
            const Scaffold* t = size_t(f.first) < chordScaffolds.size() ? chordScaffolds[size_t(f.first)] : nullptr;
            if (t == nullptr || t->regions.empty()) continue;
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

void ContigPhase::printScaffolds(int stage) {
    if (context->npsFlag) return;
    const std::string path = context->typeDir + "/scaffolds" + std::to_string(stage) + ".txt";
    FILE* fp = fopen(path.c_str(), "w");
    if (fp == nullptr) die("Error:  Unable to open file:  %s\n", path.c_str());
    for (Scaffold* s : scaffoldList->scaffolds) {
        if (s == nullptr) continue;
        const bool links = (s->pairLinks[0] && !s->pairLinks[0]->empty()) || (s->pairLinks[1] && !s->pairLinks[1]->empty());
        if (links) printScaffold(s, fp, true);
    }
    fclose(fp);
}
