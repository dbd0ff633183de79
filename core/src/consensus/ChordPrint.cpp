/*
 * Writes chords, the links between them and the reads that run through them as plain text.
 * printAllChords() opens its own output and sends each chord to printChordAndAlign(), which prints
 * the header through printChord() and then the alignment; printChordSummary() puts a consensus and
 * its reverse complement under the same header. printSeqOneLine() instead follows one read from
 * chord to chord, and printEdges() tabulates neighbours up to two links away. The printers that
 * are handed a FILE return quietly if it is null and leave it open for the caller. Throughout, the
 * sign of a node's start in the read gives its strand.
 */
#include "consensus/ChordPrint.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "chords/Chord.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "consensus/Alignment.h"
#include "reads/SeqUtil.h"
#include "readstore/SeqCache.h"
#include "util/Failure.h"
#include "util/FileWrite.h"
#include "util/threadstatic.h"

namespace {

// Working storage for printChordAndAlign(), which refills it with set() before each print, so
// nothing in it has to survive between calls.
threadstatic<Alignment> alignbuf;

const char* endName(int end) { return end == 1 ? "3'" : "5'"; }

}  // namespace

// Prints a read as the chain of its nodes, in read order. A start of zero or more means forward, a
// negative one reverse, and reverse ranges run downwards: start 5 with length 20 prints F:5..24,
// start -100 with length 20 prints R:100..81. The range after the arrow is in chord columns.
void printSeqOneLine(const char* label, ChordMatrix* matrix, int seqId, FILE* file, bool withDiffs) {
    if (file == nullptr) return;
    SeqCache* sc = matrix->getSeqCache();
    fprintf(file, "   %s %s [%d] (%dbp):   ", label, sc->getAccno(seqId), seqId, sc->getSeqLength(seqId));
    for (ChordNodePtr cn = matrix->getSeqList(seqId); cn != nullptr; cn = cn->getSeqNext()) {
        const bool fwd = cn->getSeqStart() >= 0;
        const int a = fwd ? cn->getSeqStart() : -cn->getSeqStart();
        const int b = fwd ? a + cn->getSeqLength() - 1 : a - cn->getSeqLength() + 1;
        fprintf(file, "   ");
        fprintf(file, "%c:%d..%d->%d:%d..%d   ", fwd ? 'F' : 'R', a, b, cn->getChordId(), cn->getChordOffset(),
                cn->getChordOffset() + cn->getChordLength() - 1);
        if (withDiffs) {
            fprintf(file, " [");
            for (int i = 0; i < cn->getNumDiffs(); i++) {
                // A difference packs its offset within the node into the low 13 bits and a base
                // code into the top 3. For 0x4005 these are offset 5 and code 2, so a node at
                // chord offset 200 prints position 205.
                const uint16_t v = cn->getDiffVal(i);
                fprintf(file, "%s%d/%c", i > 0 ? "," : "", cn->getChordOffset() + (v & 0x1fff),
                        SeqUtil::threeBitsToChar(v >> 13));
            }
            fprintf(file, "]");
        }
    }
    fprintf(file, "\n");
    fflush(file);
}

// Prints the header line and, if asked, the edges of both ends and the flows. The unnamed flag has
// no effect. Edge output needs a valid matrix, as the previous node of each read is looked up
// there.
void printChord(ChordMatrix* matrix, Chord* chord, FILE* file, bool listSpaceCols, bool, bool withEdges) {
    if (file == nullptr || chord == nullptr) return;
    fprintf(file, "Chord %d  (%d):", chord->getId(), chord->getLength());
    if (chord->contigId != INTNULL) fprintf(file, "   contig%05d", chord->contigId);
    if (listSpaceCols && chord->numSpaces > 0) {
        bool first = true;
        // Only the first 1000 columns are searched, so a long chord may have gap columns that are
        // not listed.
        const int n = std::min(int(chord->getLength()), 1000);
        for (int c = 0; c < n; c++) {
            if (!chord->isNonDiffGapCol(c)) continue;
            fprintf(file, first ? "   spaces:  %d" : ", %d", c);
            first = false;
        }
    }
    fprintf(file, "\n");
    if (withEdges) {
        for (int end = 0; end < 2; end++) {
            fprintf(file, end == 0 ? "       5' Edges:  " : "       3' Edges:  ");
            const ChordEnd self(chord->getId(), end);
            for (int i = 0; i < chord->getNumEdges(end); i++) {
                ChordEdgePtr e = chord->getEdge(end, i);
                const ChordEnd other = e->getOtherEnd(self);
                fprintf(file, "%s%d-%s[", i > 0 ? ",  " : "", other.first, endName(other.second));
                e->printEndPositions(self, file);
                fprintf(file, "]");
            }
            fprintf(file, "\n");
        }
        // Counts reads by the pair of chord ends they join through this chord. Being a map, it
        // also fixes the print order: by chord id, then by end.
        std::map<std::pair<std::pair<int, int>, std::pair<int, int>>, int> flows;
        if (chord->getNumEdges(0) > 0 && chord->getNumEdges(1) > 0) {
            for (ChordNodePtr cn = chord->getNodeList(); cn != nullptr; cn = cn->getChordNext()) {
                ChordNodePtr prev = matrix->getPreviousNode(cn);
                ChordNodePtr next = cn->getSeqNext();
                if (prev == nullptr || next == nullptr) continue;
                // A forward previous node is left through its 3' end (1), a reverse one through
                // its 5' end (0). For the next node it is the other way round, since the read
                // enters there.
                std::pair<int, int> a(prev->getChordId(), prev->getSeqStart() >= 0 ? 1 : 0);
                std::pair<int, int> b(next->getChordId(), next->getSeqStart() < 0 ? 1 : 0);
                // Keeps the 5' side of this chord first. With chord 7 forward before and chord 9
                // reverse after, a forward node counts as 7-3' <-> 9-3' and a reverse one as 9-3'
                // <-> 7-3', so reads of both strands that share a path share an entry.
                if (cn->getSeqStart() < 0) std::swap(a, b);
                flows[std::make_pair(a, b)]++;
            }
        }
        fprintf(file, "\n");
        fprintf(file, "       Flows:  ");
        bool first = true;
        for (const auto& kv : flows) {
            fprintf(file, "%s%d-%s <-> %d-%s (%d)", first ? "" : ";  ", kv.first.first.first,
                    endName(kv.first.first.second), kv.first.second.first, endName(kv.first.second.second), kv.second);
            first = false;
        }
        fprintf(file, "\n");
    }
    fflush(file);
}

// Edges are left out for a mapping matrix. The brief form stops after the header, and the unnamed
// string is ignored.
void printChordSummary(ChordMatrix* matrix, Chord* chord, FILE* file, bool brief, std::string) {
    if (file == nullptr || chord == nullptr) return;
    if (!brief) fprintf(file, "\n");
    printChord(matrix, chord, file, true, true, !matrix->isMapping());
    if (brief) {
        fflush(file);
        return;
    }
    fprintf(file, "\n");
    stringbuffer cons, rc;
    chord->getConsensus(cons, 0, chord->getLength(), true, false);
    // Reverse complementing works in place, so it is done on a copy to keep the forward consensus
    // for printing.
    rc = cons;
    SeqUtil::revcomplement(rc);
    fprintf(file, "Align: %s\n       %s\n", cons.c_str(), rc.c_str());
    fflush(file);
}

void printChordAndAlign(ChordMatrix* matrix, Chord* chord, FILE* file, bool listSpaceCols, bool loadReads,
                        int startCol, int endCol) {
    if (file == nullptr || chord == nullptr) return;
    Alignment& align = *alignbuf;
    fprintf(file, "\n");
    printChord(matrix, chord, file, listSpaceCols, true, !matrix->isMapping());
    fprintf(file, "\n");
    align.set(matrix, chord, loadReads, 0);
    align.print(file, startCol, endCol, 100, INTNULL);
    fprintf(file, "\n");
    fflush(file);
}

// Ids without a chord are skipped. The result is that of fclose(), so zero also means that the
// last buffered output was written.
int printAllChords(ChordMatrix* matrix, std::string path) {
    FILE* fp = FileWrite::open(path, "w");
    if (fp == nullptr) FileWrite::failOpen(path, ("Error:  Cannot write file:  " + path + "\n").c_str(), errno);
    for (int id = 0; id < matrix->getNumChords(); id++) {
        Chord* chord = matrix->getChord(id);
        if (chord != nullptr) printChordAndAlign(matrix, chord, fp, false, false, -1, -1);
    }
    return fclose(fp);
}

void printEdges(ChordMatrix* matrix, Chord* chord, FILE* file) {
    if (file == nullptr || chord == nullptr) return;
    // One table line for one side: the direct neighbour, and if has2 is set, a chord linked to the
    // neighbour's far end.
    struct Row {
        int count, id, len;
        bool has2;
        int count2, id2, len2;
    };
    std::vector<Row> lists[2];
    for (int end = 0; end < 2; end++) {
        const ChordEnd self(chord->getId(), end);
        for (int i = 0; i < chord->getNumEdges(end); i++) {
            ChordEdgePtr e = chord->getEdge(end, i);
            const ChordEnd other = e->getOtherEnd(self);
            Chord* N = matrix->getChord(other.first);
            // The walk goes on from the end opposite the one it came in by: a neighbour joined at
            // its 5' end (0) is left at its 3' end (1).
            const int far = 1 - other.second;
            Row row{e->getNumNodes(), N->getId(), N->getLength(), false, 0, 0, 0};
            const int nf = N->getNumEdges(far);
            // A neighbour without further links still gets one row; one with three gets three rows
            // that repeat the neighbour.
            if (nf == 0) lists[end].push_back(row);
            for (int k = 0; k < nf; k++) {
                ChordEdgePtr e2 = N->getEdge(far, k);
                const ChordEnd o2 = e2->getOtherEnd(ChordEnd(N->getId(), far));
                Chord* N2 = matrix->getChord(o2.first);
                Row r2 = row;
                r2.has2 = true;
                r2.count2 = e2->getNumNodes();
                r2.id2 = N2->getId();
                r2.len2 = N2->getLength();
                lists[end].push_back(r2);
            }
        }
    }
    // The two sides are independent lists that merely share lines, so the shorter one is padded
    // with tabs. Each row takes two lines, ids with node counts and then lengths in brackets, and
    // the chord itself appears on the first row only.
    for (size_t i = 0; i < lists[0].size() || i < lists[1].size(); i++) {
        const bool h5 = i < lists[0].size(), h3 = i < lists[1].size();
        if (h5) {
            const Row& r = lists[0][i];
            if (r.has2) fprintf(file, "%d\t[%d]\t", r.id2, r.count2);
            else fprintf(file, "\t\t");
            fprintf(file, "%d\t[%d]\t", r.id, r.count);
        } else {
            fprintf(file, "\t\t\t\t");
        }
        if (i == 0) fprintf(file, "%d\t", chord->getId());
        else fprintf(file, "\t");
        if (h3) {
            const Row& r = lists[1][i];
            fprintf(file, "[%d]\t%d\t", r.count, r.id);
            if (r.has2) fprintf(file, "[%d]\t%d\t", r.count2, r.id2);
            else fprintf(file, "\t\t");
        } else {
            fprintf(file, "\t\t");
        }
        fprintf(file, "\n");
        if (h5) {
            const Row& r = lists[0][i];
            if (r.has2) fprintf(file, "(%d)\t\t", r.len2);
            else fprintf(file, "\t\t");
            fprintf(file, "(%d)\t\t", r.len);
        } else {
            fprintf(file, "\t\t\t\t");
        }
        if (i == 0) fprintf(file, "(%d)\t", chord->getLength());
        else fprintf(file, "\t");
        if (h3) {
            const Row& r = lists[1][i];
            fprintf(file, "\t(%d)\t", r.len);
            if (r.has2) fprintf(file, "\t(%d)\t", r.len2);
            else fprintf(file, "\t\t");
        } else {
            fprintf(file, "\t\t\t\t");
        }
        fprintf(file, "\n");
    }
    fprintf(file, "\n");
}
