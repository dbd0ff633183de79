/*
 * Recounts a chord graph from its node lists and reports where the stored data disagrees with the
 * recount. The work runs in two passes that share the set of node handles called listed:
 * checkChord fills it while it walks each chord's nodes and edges, then checkChordGraph follows
 * the read chains and looks every node up in it. The chord pass therefore has to finish before the
 * chain pass starts. Both passes write to one Report and carry on after most problems, so one run
 * can show several; caps on the walks cut off lists that loop.
 */
#include "ChordGraphChecker.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "reads/SeqUtil.h"
#include "util/IntNull.h"

namespace {

// Gathers messages, one per line. The count goes on rising past 50 while the text stops growing,
// and a message longer than 511 characters is cut to fit the buffer.
struct Report {
    std::string text;
    int count = 0;
    // The implicit this is argument 1 for the format attribute, so fmt is 2 and the variadic
    // arguments start at 3.
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (++count > 50) return;  // enough to see the fault
        char buf[512];
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        text += buf;
        text += '\n';
    }
};

// Walks the node list once to build its own depth, difference and base counts, then holds them
// against the chord's stored arrays and log, and last checks the edge lists of both ends. Each
// node's handle goes into listed for the later chain pass.
void checkChord(ChordMatrix& m, Chord* c, Report& r, std::set<uint32_t>& listed) {
    const int id = c->getId();
    int n = 0;
    const bool arrays = c->hasColArrays();
    std::vector<int> depth(size_t(c->getLength()) + 1, 0), diff(size_t(c->getLength()) + 1, 0);
    // Keyed by column and read base; counts the nodes that show a base there other than the
    // chord's own character.
    std::map<std::pair<int, char>, int> log;
    for (ChordNodePtr cn = c->getNodeList(); cn != nullptr; cn = cn->getChordNext()) {
        n++;
        // A list that loops back would run forever. Giving up here also skips the column and edge
        // checks of this chord, since the recount is incomplete.
        if (n > 1000000) {
            r.add("chord %d: node list does not end", id);
            return;
        }
        listed.insert(cn.val);
        if (cn->getChordId() != id) r.add("chord %d: node with chordId %d in its list", id, cn->getChordId());
        if (cn->getChordEndOffset() > c->getLength())
            r.add("chord %d: node %d..%d beyond length %d", id, cn->getChordOffset(), cn->getChordEndOffset(),
                  c->getLength());
        int gaps = 0, prevCol = -1;
        for (int i = 0; i < cn->getNumDiffs(); i++) {
            // Difference columns are relative to the node's start and must rise strictly. With
            // prevCol starting at -1, column 0 is accepted as the first one and a negative column
            // is reported.
            const int col = cn->getDiffCol(i);
            if (col <= prevCol || col >= cn->getChordLength())
                r.add("chord %d: node of read %d has difference column %d out of order or span", id, cn->getSeqId(), col);
            prevCol = col;
        }
        // The bound on the chord's length keeps the column lookup inside the chord even for a node
        // just reported as reaching beyond it. A node over 10 columns with 2 gaps must hold 8
        // bases.
        for (int col = cn->getChordOffset(); col < cn->getChordEndOffset() && col < c->getLength(); col++)
            if (c->getNodeChar(cn, col) == '-') gaps++;
        if (cn->getSeqLength() + gaps != cn->getChordLength())
            r.add("chord %d: node of read %d has %d bases and %d gaps over %d columns", id, cn->getSeqId(),
                  cn->getSeqLength(), gaps, cn->getChordLength());
        // Depth counts each column the node spans, gaps included.
        for (int col = cn->getChordOffset(); col < cn->getChordEndOffset() && col < c->getLength(); col++) depth[size_t(col)]++;
        for (int i = 0; i < cn->getNumDiffs(); i++) {
            const int col = cn->getChordOffset() + cn->getDiffCol(i);
            if (col >= c->getLength()) continue;
            diff[size_t(col)]++;
            const char b = cn->getDiffChar(i);
            // A gap raises the difference count but is left out of the log. If a column of A has
            // nodes with C, C and a gap as differences, diff is 3 and the log holds 2 for C.
            if (b != '-' && b != c->getColChar(col)) log[std::make_pair(col, b)]++;
        }
    }
    if (n != c->getNumNodes()) r.add("chord %d: numNodes %d, list holds %d", id, c->getNumNodes(), n);
    if (n == 0) r.add("chord %d: no nodes left in the table", id);
    if (arrays) {
        for (int col = 0; col < c->getLength(); col++) {
            if (c->getDepthAt(col) != depth[size_t(col)])
                r.add("chord %d: depth %d at column %d, recount %d", id, c->getDepthAt(col), col, depth[size_t(col)]);
            if (c->getDiffAt(col) != diff[size_t(col)])
                r.add("chord %d: difference count %d at column %d, recount %d", id, c->getDiffAt(col), col,
                      diff[size_t(col)]);
        }
        std::map<std::pair<int, char>, int> sums;
        // Several log entries may name the same column and base; they are added up, so just their
        // total has to match the recount.
        for (Ptr<Chord::DiffCnt> d = c->diffCnts; d != nullptr; d = d->next) sums[std::make_pair(int(d->column), d->base)] += d->count;
        // A sum of zero passes as if there were no entry. The loop after this one takes the other
        // direction and finds bases that the recount saw and the log lacks.
        for (const auto& e : sums)
            if (e.second != 0 && log[e.first] != e.second)
                r.add("chord %d: log sums %d for %d/%c, recount %d", id, e.second, e.first.first, e.first.second,
                      log[e.first]);
        for (const auto& e : log)
            if (sums[e.first] != e.second)
                r.add("chord %d: log sums %d for %d/%c, recount %d", id, sums[e.first], e.first.first,
                      e.first.second, e.second);
    }
    // Edge lists.
    for (int d = 0; d < 2; d++) {
        const ChordEnd me(id, d);
        int k = 0;
        // An edge is linked into the lists of both its ends: nextEdges[0] continues the list of
        // ends[0], nextEdges[1] that of ends[1]. The walk must pick the link belonging to the end
        // it started from, or it would drift into the other chord's list.
        for (ChordEdgePtr e = c->edges[d]; e != nullptr; e = e->nextEdges[me == e->ends[0] ? 0 : 1]) {
            if (++k > 100000) break;
            // Without this end on the edge there is no telling which link to follow, so the walk
            // stops.
            if (!(e->ends[0] == me || e->ends[1] == me)) {
                r.add("chord %d end %d: edge without this end", id, d);
                break;
            }
            if (e->thisEdge != e) r.add("chord %d end %d: edge whose thisEdge differs", id, d);
            const ChordEnd other = e->getOtherEnd(me);
            // The id is range-checked before the lookup, so a bad one is reported instead of being
            // used as an index.
            Chord* oc = other.first >= 0 && other.first < m.getNumChords() ? m.getChord(other.first) : nullptr;
            if (oc == nullptr) {
                r.add("chord %d end %d: edge to missing chord %d", id, d, other.first);
                continue;
            }
            bool found = false;
            for (ChordEdgePtr f = oc->edges[other.second]; f != nullptr; f = f->nextEdges[other == f->ends[0] ? 0 : 1])
                if (f == e) found = true;
            if (!found) r.add("chord %d end %d: edge missing from the list of %d end %d", id, d, other.first, other.second);
            if (e->numNodes <= 0) r.add("chord %d end %d: edge without crossings", id, d);
            int ring = 0;
            ChordEdgeNodePtr en = e->edgeNodes;
            // The crossings form a circle, so the start is also the stopping point and the test
            // has to come after the first step. The cap ends a walk that never returns to its
            // start.
            if (en != nullptr) do {
                    ring++;
                    if (en->edge != e) r.add("edge of chord %d: crossing of another edge", id);
                    if (en->next->prev != en) r.add("edge of chord %d: broken ring", id);
                    // A crossing is reached from the earlier node of the read; the later one is
                    // that node's successor in the read chain, and it is the later node that holds
                    // the crossing.
                    ChordNodePtr a = en->previousChordNode;
                    if (a == nullptr || a->getSeqNext() == nullptr) {
                        r.add("edge of chord %d: crossing without its nodes", id);
                    } else {
                        ChordNodePtr b = a->getSeqNext();
                        if (b->getEdgeNode() != en) r.add("edge of chord %d: later node does not hold the crossing", id);
                        // The read may run over the edge in either direction, so both orders of
                        // the pair are accepted here. The next check then ties nodes[0] to the
                        // chord of ends[0] and nodes[1] to that of ends[1].
                        if (!((en->nodes[0] == a && en->nodes[1] == b) || (en->nodes[0] == b && en->nodes[1] == a)))
                            r.add("edge of chord %d: crossing nodes differ from the read's pair", id);
                        if (en->nodes[0]->getChordId() != e->ends[0].first || en->nodes[1]->getChordId() != e->ends[1].first)
                            r.add("edge of chord %d: crossing node in the wrong chord", id);
                    }
                    en = en->next;
                } while (en != e->edgeNodes && ring < 10000000);
            if (ring != e->numNodes) r.add("chord %d end %d: ring of %d, numNodes %d", id, d, ring, e->numNodes);
        }
        if (k != c->getNumEdges(d)) r.add("chord %d end %d: %d edges listed, count %d", id, d, k, c->getNumEdges(d));
    }
}

}  // namespace

std::string checkChordGraph(ChordMatrix& m) {
    Report r;
    std::set<uint32_t> listed;
    const int numChords = m.getNumChords();
    for (int i = 0; i < numChords; i++) {
        Chord* c = m.getChord(i);
        // Empty slots in the chord table are allowed.
        if (c == nullptr) continue;
        if (c->getId() != i) r.add("slot %d holds chord %d", i, c->getId());
        checkChord(m, c, r, listed);
    }
    const bool mapping = m.isMapping();
    size_t chained = 0;
    for (size_t s = 0; s < m.seqList.size(); s++) {
        ChordNodePtr prev;
        for (ChordNodePtr cn = m.seqList[s]; cn != nullptr; cn = cn->getSeqNext()) {
            chained++;
            if (cn->getSeqId() != int(s)) r.add("read %zu: node with read id %d", s, cn->getSeqId());
            if (listed.count(cn.val) == 0) r.add("read %zu: node %d..%d in no chord list", s, cn->getSeqAbsStart(), cn->getSeqAbsEnd());
            if (prev != nullptr) {
                // Absolute ends are inclusive: after a node ending at 40 the next may start at 41,
                // while a start at 40 already overlaps.
                if (prev->getSeqAbsEnd() >= cn->getSeqAbsStart())
                    r.add("read %zu: nodes %d..%d and %d..%d out of order or overlapping", s, prev->getSeqAbsStart(),
                          prev->getSeqAbsEnd(), cn->getSeqAbsStart(), cn->getSeqAbsEnd());
                // e1 is the end by which the read leaves the earlier node, e2 the end by which it
                // enters the later one; a negative start position selects end 1.
                const ChordEnd e1 = ChordEdge::nodeEnd(prev);
                const ChordEnd e2(cn->getChordId(), cn->getSeqStart() < 0 ? 1 : 0);
                // A crossing is expected just outside mapping projects, between different ends and
                // without a hole in the read: 40 followed by 41 needs one, 40 followed by 42 must
                // have none.
                const bool crossing = !mapping && e1 != e2 && prev->getSeqAbsEnd() + 1 == cn->getSeqAbsStart();
                if (crossing && cn->getEdgeNode() == nullptr)
                    r.add("read %zu: contiguous nodes %d and %d without a crossing", s, prev->getSeqAbsEnd(), cn->getSeqAbsStart());
                if (!crossing && cn->getEdgeNode() != nullptr)
                    r.add("read %zu: crossing where none can be, at %d", s, cn->getSeqAbsStart());
                if (crossing && cn->getEdgeNode() != nullptr) {
                    ChordEdgePtr e = cn->getEdgeNode()->getEdge();
                    if (!((e->ends[0] == e1 && e->ends[1] == e2) || (e->ends[0] == e2 && e->ends[1] == e1)))
                        r.add("read %zu: crossing at %d on an edge of other ends", s, cn->getSeqAbsStart());
                }
            } else if (cn->getEdgeNode() != nullptr) {
                r.add("read %zu: first node holds a crossing", s);
            }
            prev = cn;
            // Stops a chain that loops. The count is then already above the set's size, so the
            // comparison below the loop sees the mismatch.
            if (chained > listed.size() + 10) break;
        }
    }
    // A node that sits in a chord list but in no read chain shows up through this count alone.
    if (chained != listed.size())
        r.add("%zu nodes in read chains, %zu in chord lists", chained, listed.size());
    return r.text;
}
