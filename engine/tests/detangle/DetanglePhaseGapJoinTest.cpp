// Scaffold gap joining: two free chord ends facing a gap are merged where their (extended) ends
// overlap.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "RawReadGraph.h"
#include "project/Context.h"

namespace {

const std::string G = HandChordGraph::randomBases(900, 5151);

std::string revcomp(const std::string& s) {
    std::string r(s.rbegin(), s.rend());
    for (char& c : r) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
    return r;
}

struct JoinGraph : RawReadGraph {
    JoinGraph() { h.g.ctx->stopjoinFlag = true; }
    /// A chord of the bases read whole by two FASTA reads without untrimmed bases; the first read.
    int contig(const std::string& bases, Chord*& c) {
        c = chord(bases);
        const int n = int(bases.size());
        const int id = fastaReads({bases, bases}, {n, n});
        lay(id, c, 0, n);
        lay(id + 1, c, 0, n);
        return id;
    }
    /// Whether one chord holds nodes of both reads.
    bool together(int a, int b) {
        std::set<int> chordsA;
        for (ChordNodePtr n = matrix().getSeqList(a); n != nullptr; n = n->getSeqNext()) chordsA.insert(n->getChordId());
        for (ChordNodePtr n = matrix().getSeqList(b); n != nullptr; n = n->getSeqNext())
            if (chordsA.count(n->getChordId()) != 0) return true;
        return false;
    }
    /// The chord holding both reads.
    Chord* shared(int a, int b) {
        for (ChordNodePtr n = matrix().getSeqList(b); n != nullptr; n = n->getSeqNext())
            for (ChordNodePtr m = matrix().getSeqList(a); m != nullptr; m = m->getSeqNext())
                if (m->getChordId() == n->getChordId()) return chord(n->getChordId());
        return nullptr;
    }
    void join(ChordEnd a, ChordEnd b) {
        phase.scaffoldGapEnds.push_back(std::make_pair(a, b));
        phase.joinScaffoldGaps();
        EXPECT_EQ(check(), "");
    }
};

}  // namespace

// C1 = G[0, 200) and C2 starting `overlap` bases before C1's end.
TEST(DetanglePhaseGapJoinTest, OverlapLengths) {
    struct Case {
        const char* what;
        int overlap;
        bool joined;
        int merged;  // columns of the merged chord
    };
    const Case cases[] = {
        {"59 columns", 59, false, 0},
        {"60 columns", 60, true, 60},
        {"140 columns", 140, true, 140},
        {"141 columns narrowed", 141, true, 140},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JoinGraph g;
        Chord *c1, *c2;
        const int r1 = g.contig(G.substr(0, 200), c1);
        const int r2 = g.contig(G.substr(size_t(200 - c.overlap), 200), c2);
        g.join(ChordEnd(c1->getId(), 1), ChordEnd(c2->getId(), 0));
        EXPECT_EQ(g.together(r1, r2), c.joined);
        if (!c.joined) continue;
        Chord* m = g.shared(r1, r2);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->getLength(), c.merged);
    }
}

// The chords flipped so that the gap sides face each other; the flips stay.
TEST(DetanglePhaseGapJoinTest, RecordedFivePrimeAndThreePrimeEnds) {
    JoinGraph g;
    Chord *c1, *c2;
    const int r1 = g.contig(revcomp(G.substr(0, 200)), c1);
    const int r2 = g.contig(revcomp(G.substr(120, 200)), c2);
    g.join(ChordEnd(c1->getId(), 0), ChordEnd(c2->getId(), 1));
    EXPECT_TRUE(g.together(r1, r2));
    Chord* m = g.shared(r1, r2);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(HandChordGraph::cols(m), G.substr(120, 80));
}

// Entries that are not attempted leave the graph as it was.
TEST(DetanglePhaseGapJoinTest, EntriesSkipped) {
    enum Change { NO_STOPJOIN, CDNA, REPEAT_MARK, GAINED_EDGE, ALL_MISMATCH };
    struct Case {
        const char* what;
        Change change;
    };
    const Case cases[] = {
        {"no stopjoin", NO_STOPJOIN}, {"cDNA", CDNA}, {"end mark", REPEAT_MARK},
        {"an end that gained an edge", GAINED_EDGE}, {"all columns mismatch", ALL_MISMATCH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JoinGraph g;
        Chord *c1, *c2;
        const int r1 = g.contig(G.substr(0, 200), c1);
        const int r2 = g.contig(c.change == ALL_MISMATCH ? HandChordGraph::randomBases(200, 3) : G.substr(100, 200), c2);
        if (c.change == NO_STOPJOIN) g.h.g.ctx->stopjoinFlag = false;
        if (c.change == CDNA) g.h.g.ctx->cDNAMode = true;
        if (c.change == REPEAT_MARK) c2->isRepeat = true;
        if (c.change == GAINED_EDGE) {
            Chord* x = g.chord(G.substr(600, 50));
            g.read({HandChordGraph::Piece{c1, 180, 20}, HandChordGraph::Piece{x, 0, 30}});
        }
        const int chords = g.matrix().getNumChords();
        g.join(ChordEnd(c1->getId(), 1), ChordEnd(c2->getId(), 0));
        EXPECT_FALSE(g.together(r1, r2));
        if (c.change != ALL_MISMATCH) {
            EXPECT_EQ(g.matrix().getNumChords(), chords);  // not even the end columns split
            EXPECT_EQ(c1->getLength(), 200);
        }
    }
}

// A chord takes part in one attempt per call: the second entry with C1 is not tried.
TEST(DetanglePhaseGapJoinTest, TwoEntriesSharingAChord) {
    JoinGraph g;
    Chord *c1, *c2, *c3;
    const int r1 = g.contig(G.substr(0, 200), c1);
    const int r2 = g.contig(G.substr(100, 200), c2);
    const int r3 = g.contig(G.substr(100, 200), c3);
    g.phase.scaffoldGapEnds.push_back(std::make_pair(ChordEnd(c1->getId(), 1), ChordEnd(c2->getId(), 0)));
    g.phase.scaffoldGapEnds.push_back(std::make_pair(ChordEnd(c1->getId(), 1), ChordEnd(c3->getId(), 0)));
    g.phase.joinScaffoldGaps();
    EXPECT_EQ(g.check(), "");
    EXPECT_TRUE(g.together(r1, r2));
    EXPECT_FALSE(g.together(r1, r3));
}

// Extension chords from SFF tails: an overlap running from C1 into its extension joins, the
// extension concatenated to C1 first; without an extension on C2's side the window lies in C2.
TEST(DetanglePhaseGapJoinTest, WindowFromC1IntoItsExtension) {
    JoinGraph g;
    Chord *c1, *c2;
    const int r1 = g.contig(G.substr(0, 150), c1);
    // An SFF read ending at C1's end with 41 untrimmed bases after it.
    const int s = g.sffReads({G.substr(50, 141)}, {100});
    g.lay(s, c1, 50, 100);
    const int r2 = g.contig(G.substr(125, 200), c2);
    g.join(ChordEnd(c1->getId(), 1), ChordEnd(c2->getId(), 0));
    EXPECT_TRUE(g.together(r1, r2));
    EXPECT_TRUE(g.together(s, r2));
    Chord* m = g.shared(r1, r2);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(HandChordGraph::cols(m), G.substr(125, 66));
    EXPECT_EQ(g.trimmedLength(s), 141);
}

// The mirror on the second side: a read running reverse through C2's gap-side (5') end brings
// the extension E2; the window runs from E2 into C2, which are concatenated before the merge.
TEST(DetanglePhaseGapJoinTest, WindowFromE2IntoC2) {
    JoinGraph g;
    Chord *c1, *c2;
    const int r1 = g.contig(G.substr(0, 200), c1);
    const int r2 = g.contig(G.substr(160, 200), c2);
    // Trimmed: the first 100 bases of C2 read reverse; untrimmed after them: the 41 before C2.
    const int s = g.sffReads({revcomp(G.substr(119, 141))}, {100});
    stringbuffer t;
    c2->getColChars(t, 0, 100);
    ASSERT_TRUE(g.matrix().addSeqToChord(c2, 0, 100, s, 100, 0, t));
    ASSERT_EQ(g.check(), "");
    g.join(ChordEnd(c1->getId(), 1), ChordEnd(c2->getId(), 0));
    EXPECT_TRUE(g.together(r1, r2));
    EXPECT_TRUE(g.together(r1, s));
    Chord* m = g.shared(r1, r2);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(HandChordGraph::cols(m), G.substr(119, 81));
    EXPECT_EQ(g.trimmedLength(s), 141);
}
