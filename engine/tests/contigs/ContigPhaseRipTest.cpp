#include "contigs/ContigPhase.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "chords/Chord.h"
#include "chords/ChordEdge.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "util/Logger.h"
#include "ChordGraphChecker.h"
#include "HandChordGraph.h"

namespace {

using P = HandChordGraph::Piece;

/// A contig phase on a hand graph with its scaffolding log in a string and standard output
/// in a temporary file.
struct RipFixture {
    HandChordGraph h;
    std::unique_ptr<ContigPhase> p;
    std::ostringstream log;
    FILE* out = nullptr;

    void make() {
        p.reset(new ContigPhase(h.g.ctx.get(), h.g.matrix, nullptr));
        p->scafLog->add(&log);
        out = tmpfile();
        p->termOut = out;
    }
    ~RipFixture() {
        if (p) {
            delete p->scaffoldList;
            delete p->threshold;
        }
        if (out != nullptr) fclose(out);
    }
    std::string output() {
        fflush(out);
        rewind(out);
        std::string s;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, out)) > 0) s.append(buf, n);
        return s;
    }
    int count(const std::string& text) const {
        const std::string s = log.str();
        int n = 0;
        for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) n++;
        return n;
    }
};

std::string fmt(const char* f, int a, const char* b) {
    char buf[200];
    snprintf(buf, sizeof buf, f, a, b);
    return buf;
}

/// Reads of the edge from a's 3' end (in order of the chord's edge list).
std::vector<int> edgeReads(Chord* a, int end) {
    std::vector<int> n;
    for (int k = 0; k < a->getNumEdges(end); k++) n.push_back(a->getEdge(end, k)->getNumNodes());
    return n;
}

}  // namespace

TEST(ContigPhaseRipTest, BranchKeepsTheEdgeMostReadsFollow) {
    // A's 3' end leads to X, Y and Z; the edges carry 5, 9 and 9 reads in edge order.
    RipFixture f;
    Chord* a = f.h.chord(HandChordGraph::randomBases(400, 1));
    Chord* t[3];
    for (int k = 0; k < 3; k++) t[k] = f.h.chord(HandChordGraph::randomBases(300, unsigned(k + 2)));
    // The newest edge comes first: lay the reads so that the counts read 5, 9, 9.
    const int reads[3] = {9, 9, 5};
    f.h.reads(reads[0], {P{a, 100, 300}, P{t[0], 0, 100}});
    f.h.reads(reads[1], {P{a, 100, 300}, P{t[1], 0, 100}});
    f.h.reads(reads[2], {P{a, 100, 300}, P{t[2], 0, 100}});
    std::vector<int> order = edgeReads(a, 1);
    ASSERT_EQ(order.size(), 3u);
    // Which target each edge index reaches.
    int target[3];
    for (int k = 0; k < 3; k++) target[k] = a->getEdge(1, k)->getOtherEnd(ChordEnd(a->getId(), 1)).first;
    EXPECT_EQ(order, (std::vector<int>{5, 9, 9})) << "edge list order changed; the case needs new counts";
    const int numChords = f.h.g.matrix->getNumChords();
    f.make();
    f.p->ripChordMatrix();
    EXPECT_EQ(checkChordGraph(*f.h.g.matrix), "");
    ASSERT_EQ(a->getNumEdges(1), 1);
    EXPECT_EQ(a->getEdge(1, 0)->getOtherEnd(ChordEnd(a->getId(), 1)), ChordEnd(target[1], 0));
    EXPECT_EQ(a->getEdge(1, 0)->getNumNodes(), 9);
    EXPECT_EQ(f.count(fmt("Removing edge 0 to chord %d-%s\n", target[0], "5'")), 1);
    EXPECT_EQ(f.count(fmt("Removing edge 2 to chord %d-%s\n", target[2], "5'")), 1);
    EXPECT_EQ(f.count("Removed all but edge 1.\n"), 1);
    // The detached reads keep their longer side in A (300 bases against 100): no repeats.
    for (int id = 0; id < f.h.g.store->getNumSequences(); id++) EXPECT_FALSE(f.h.g.store->isRepeatSeq(id));
    for (int k : {0, 2}) {
        const Chord* left = f.h.g.matrix->getChord(target[k]);  // emptied chords leave the table
        if (left != nullptr) {
            EXPECT_EQ(left->getNumEdges(0), 0);
        }
    }
    EXPECT_EQ(f.h.g.matrix->getNumChords(), numChords);  // Y holds only the followed reads: no split
    // Marks: chords reached by an extension are 1, the rest INTNULL.
    EXPECT_EQ(t[1]->contigId, 1);
    EXPECT_EQ(a->contigId, INTNULL);
    EXPECT_EQ(f.output(), "");  // no trace read: nothing on standard output
}

TEST(ContigPhaseRipTest, TwoChainsIntoOneRepeat) {
    // L1 (600 columns) and L2 (300) both lead into R (400); R also holds reads of its own.
    RipFixture f;
    Chord* l1 = f.h.chord(HandChordGraph::randomBases(600, 11));
    Chord* r = f.h.chord(HandChordGraph::randomBases(400, 12));
    Chord* l2 = f.h.chord(HandChordGraph::randomBases(300, 13));
    f.h.reads(4, {P{l1, 0, 600}});
    const int fromL1 = f.h.reads(6, {P{l1, 0, 600}, P{r, 0, 100}});
    const int fromL2 = f.h.reads(5, {P{l2, 0, 300}, P{r, 0, 100}});
    f.h.reads(3, {P{r, 0, 400}});
    f.make();
    std::vector<ChainStruct> chains;
    f.p->buildRipChains(chains);
    ASSERT_EQ(chains.size(), 3u);
    EXPECT_EQ(chains[0].startChord, l1->getId());
    EXPECT_EQ(chains[1].startChord, r->getId());
    EXPECT_EQ(chains[2].startChord, l2->getId());
    EXPECT_EQ(chains[0].chainLength, 600);

    const int numChords = f.h.g.matrix->getNumChords();
    f.p->ripChordMatrix();
    EXPECT_EQ(checkChordGraph(*f.h.g.matrix), "");
    // The longer chain went first and took its six reads of R into a new chord.
    const std::string s = f.log.str();
    EXPECT_LT(s.find(fmt("Contig chaining from %d-%s:\n", l1->getId(), "3'")),
              s.find(fmt("Contig chaining from %d-%s:\n", r->getId(), "5'")));
    ASSERT_EQ(f.h.g.matrix->getNumChords(), numChords + 1);
    Chord* split = f.h.g.matrix->getChord(numChords);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->getNumNodes(), 6);
    EXPECT_EQ(f.count(fmt("Did split of chord %d.%s", r->getId(), "\n")), 1);
    for (int k = 0; k < 6; k++) EXPECT_EQ(f.h.g.matrix->getSeqList(fromL1 + k)->getSeqNext()->getChordId(), split->getId());
    ASSERT_EQ(l1->getNumEdges(1), 1);
    EXPECT_EQ(l1->getEdge(1, 0)->getOtherEnd(ChordEnd(l1->getId(), 1)), ChordEnd(split->getId(), 0));
    // R keeps L2's reads and its own; the later chain meets it with a single edge.
    EXPECT_EQ(r->getNumNodes(), 8);
    ASSERT_EQ(r->getNumEdges(0), 1);
    EXPECT_EQ(r->getEdge(0, 0)->getOtherEnd(ChordEnd(r->getId(), 0)), ChordEnd(l2->getId(), 1));
    EXPECT_EQ(f.h.g.matrix->getSeqList(fromL2)->getSeqNext()->getChordId(), r->getId());
    EXPECT_EQ(split->contigId, 1);
    EXPECT_EQ(r->contigId, INTNULL);
}

TEST(ContigPhaseRipTest, CircularGenomeFormsOneChainAndItsExtensionEnds) {
    // S -> A -> B -> S, single edges all round; every read starts in S, runs through A and B
    // and ends in S again, so no edge carries fewer reads than A or B holds.
    RipFixture f;
    Chord* s = f.h.chord(HandChordGraph::randomBases(200, 21));
    Chord* a = f.h.chord(HandChordGraph::randomBases(300, 22));
    Chord* b = f.h.chord(HandChordGraph::randomBases(250, 23));
    f.h.reads(4, {P{s, 120, 80}, P{a, 0, 300}, P{b, 0, 250}, P{s, 0, 80}});
    f.h.reads(2, {P{s, 0, 200}});
    f.make();
    std::vector<ChainStruct> chains;
    f.p->buildRipChains(chains);
    ASSERT_EQ(chains.size(), 1u);
    EXPECT_EQ(chains[0].startChord, s->getId());
    EXPECT_EQ(chains[0].startEnd, 0);
    EXPECT_EQ(chains[0].endChord, b->getId());
    EXPECT_EQ(chains[0].endEnd, 1);
    EXPECT_EQ(chains[0].chainLength, 200 + 300 + 250);
    for (Chord* c : {s, a, b}) EXPECT_EQ(c->contigId, INTNULL);

    const int numChords = f.h.g.matrix->getNumChords();
    f.p->ripChordMatrix();  // returns: the extension stops where it started
    EXPECT_EQ(checkChordGraph(*f.h.g.matrix), "");
    EXPECT_EQ(f.h.g.matrix->getNumChords(), numChords);
    EXPECT_EQ(f.count("Contig chaining from"), 1);  // B's end was reached by then
    EXPECT_EQ(f.count(fmt("Shifting to chord %d-%s:\n", b->getId(), "3'")), 1);
    EXPECT_EQ(f.count(fmt("Shifting to chord %d-%s:\n", a->getId(), "3'")), 1);
    EXPECT_EQ(f.count("Shifting to chord"), 2);
    EXPECT_EQ(f.count("Did split"), 0);
    EXPECT_EQ(s->contigId, INTNULL);
    EXPECT_EQ(a->contigId, 1);
    EXPECT_EQ(b->contigId, 1);
}

TEST(ContigPhaseRipTest, UnbranchedGraphIsLeftAsItIs) {
    // Two separate chords of their own reads, and a pair joined one to one.
    RipFixture f;
    Chord* c[4];
    for (int k = 0; k < 4; k++) {
        c[k] = f.h.chord(HandChordGraph::randomBases(100 + 50 * k, unsigned(31 + k)));
        f.h.reads(3, {P{c[k], 0, 100 + 50 * k}});
    }
    f.h.reads(3, {P{c[2], 150, 50}, P{c[3], 0, 100}});
    f.make();
    std::vector<ChainStruct> chains;
    f.p->buildRipChains(chains);
    ASSERT_EQ(chains.size(), 3u);
    EXPECT_EQ(chains[0].chainLength, 200 + 250);
    EXPECT_EQ(chains[0].startChord, c[2]->getId());
    EXPECT_EQ(chains[0].endChord, c[3]->getId());
    EXPECT_EQ(chains[0].endEnd, 1);
    EXPECT_EQ(chains[1].chainLength, 150);
    EXPECT_EQ(chains[2].chainLength, 100);
    const int numChords = f.h.g.matrix->getNumChords();
    f.p->ripChordMatrix();
    EXPECT_EQ(checkChordGraph(*f.h.g.matrix), "");
    EXPECT_EQ(f.h.g.matrix->getNumChords(), numChords);
    EXPECT_EQ(f.count("Removing"), 0);
    EXPECT_EQ(f.count("Did split"), 0);
    EXPECT_EQ(f.count("Contig chaining from"), 6);
    for (Chord* k : c) EXPECT_EQ(k->contigId, INTNULL);
}

TEST(ContigPhaseRipTest, TraceReadShowsTheExtensionOnStandardOutput) {
    RipFixture f;
    Chord* a = f.h.chord(HandChordGraph::randomBases(200, 41));
    Chord* b = f.h.chord(HandChordGraph::randomBases(200, 42));
    Chord* c = f.h.chord(HandChordGraph::randomBases(200, 43));
    f.h.reads(3, {P{a, 100, 100}, P{b, 0, 100}});
    const int traced = f.h.read({P{a, 100, 100}, P{c, 0, 100}});
    f.h.g.ctx->nonProductionPrintSeqId = traced;
    f.make();
    // The console reads standard input: give it an empty one.
    FILE* saved = freopen("/dev/null", "r", stdin);
    ASSERT_NE(saved, nullptr);
    f.p->ripChordMatrix();
    const std::string out = f.output();
    EXPECT_NE(out.find(fmt("PrintSeq extension from original end %d-%s\n", a->getId(), "3'")), std::string::npos);
    EXPECT_NE(out.find("Removed all but edge"), std::string::npos);
    EXPECT_EQ(checkChordGraph(*f.h.g.matrix), "");
}
