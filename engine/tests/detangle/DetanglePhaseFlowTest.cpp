#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DetangleFixture.h"

namespace {

using P = HandChordGraph::Piece;

/// A repeat chord r between inputs a[i] and outputs b[i] (30 columns each).
struct Flows : DetangleFixture {
    Chord* r = chord(HandChordGraph::randomBases(30, 1));
    std::vector<Chord*> a, b;
    Flows() {
        for (int i = 0; i < 2; i++) a.push_back(chord(HandChordGraph::randomBases(30, 10 + unsigned(i))));
        for (int i = 0; i < 2; i++) b.push_back(chord(HandChordGraph::randomBases(30, 20 + unsigned(i))));
    }
    /// n distinct reads (no two start alike) from a[from] through r into b[to].
    int path(int from, int to, int n) {
        int first = -1;
        for (int j = 0; j < n; j++) {
            const int cut = j % 8;
            const int id = read({P{a[size_t(from)], cut, 30 - cut}, P{r, 0, 30}, P{b[size_t(to)], 0, 30 - cut}});
            if (first < 0) first = id;
        }
        return first;
    }
};

TEST(DetanglePhaseFlow, TwoFlowsThroughARepeatAreSeparated) {
    Flows f;
    const int first = f.path(0, 0, 8);
    const int second = f.path(1, 1, 8);
    const int inside = f.read({P{f.r, 5, 20}});
    f.phase.avgDepth = 8;
    ASSERT_TRUE(f.phase.splitFlow(f.r, 3)) << f.log.text();
    EXPECT_NE(f.log.text().find("  Successful split found!  Splitting flows:\n"), std::string::npos) << f.log.text();
    EXPECT_NE(f.log.text().find("Split completed.\n"), std::string::npos);
    // Each flow has a repeat chord of its own; the read wholly inside the repeat is dropped.
    const int c1 = f.nodeIn(first, f.a[0])->getSeqNext()->getChordId();
    const int c2 = f.nodeIn(second, f.a[1])->getSeqNext()->getChordId();
    EXPECT_NE(c1, c2);
    EXPECT_TRUE(f.h.g.store->isRepeatSeq(inside));
    EXPECT_EQ(f.numNodes(inside), 0);
    EXPECT_EQ(f.check(), "");
}

TEST(DetanglePhaseFlow, InputEdgesOfThreeOrMoreThanFiveHundredReadsAreNotUsed) {
    for (int n : {3, 501}) {
        SCOPED_TRACE(n);
        Flows f;
        f.path(0, 0, n);
        f.path(1, 1, n);
        f.phase.avgDepth = n;
        EXPECT_FALSE(f.phase.splitFlow(f.r, 3));
        EXPECT_EQ(f.log.text().find("--> Checking to split flow"), std::string::npos);
    }
}

TEST(DetanglePhaseFlow, ExitTakenByTooFewOfTheFlowIsAmbiguous) {
    // The second input's flow is ambiguous too (4 and 4), so the first input decides.
    struct Case { int toFirst, toSecond; bool ambiguous; };
    for (const Case& c : {Case{7, 3, true}, Case{3, 9, false}}) {
        SCOPED_TRACE(testing::Message() << c.toFirst << "/" << c.toSecond);
        Flows f;
        f.path(0, 0, c.toFirst);
        f.path(0, 1, c.toSecond);
        f.path(1, 0, 4);
        f.path(1, 1, 4);
        f.phase.avgDepth = 10;
        f.phase.splitFlow(f.r, 3);
        // Edge indices follow the chord's edge order: either exit may be edge 0.
        const std::string a = std::to_string(c.toFirst), b = std::to_string(c.toSecond);
        const std::string text = f.log.text(), head = "No unambiguous outgoing edge.\n";
        const bool listed = text.find(head + "    0:  " + a + "\n    1:  " + b + "\n") != std::string::npos ||
                            text.find(head + "    0:  " + b + "\n    1:  " + a + "\n") != std::string::npos;
        EXPECT_EQ(listed, c.ambiguous) << text;
        EXPECT_EQ(f.check(), "");
    }
}

}  // namespace
