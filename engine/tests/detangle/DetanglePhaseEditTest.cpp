/*
 * Tests the manual edits of a chord graph in two layers. The first tests call one edit operation
 * directly with contig numbers, chord ids and ends, where 0 is the 5' end and 1 the 3' end. The
 * later ones go through editGraph, which reads lines from an edit file, finds the chord of a
 * contig number in the index file and runs the operation; there the ends are written 5 and 3.
 * Edits share a set of edited ids, and a line naming a contig that was already edited is skipped.
 * Index and edit file must therefore be written before editGraph is called.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "DetangleFixture.h"
#include "chords/ChordEdge.h"

namespace {

using P = HandChordGraph::Piece;

// Copies the string back to front, then swaps each base for its partner: AACG becomes GCAA and
// then CGTT. Whatever is not A, C or G turns into A, so the input may hold only capital A, C, G
// and T.
std::string revComp(const std::string& s) {
    std::string r(s.rbegin(), s.rend());
    for (char& c : r) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
    return r;
}

TEST(DetanglePhaseEdit, JoinTwoThreePrimeEnds) {
    // b's last 20 columns are the reverse complement of a's last 20.
    DetangleFixture f;
    const std::string tail = HandChordGraph::randomBases(20, 3);
    Chord* a = f.chord(HandChordGraph::randomBases(40, 1) + tail);
    Chord* b = f.chord(HandChordGraph::randomBases(40, 2) + revComp(tail));
    f.reads(3, {P{a, 0, 60}});
    f.reads(3, {P{b, 0, 60}});
    std::set<int> edited;
    // Both ends are 3' (1), and 20 characters are taken from each, which is exactly the shared
    // tail. The strands run against each other, so one piece has to be flipped to fit.
    f.phase.editJoin(1, a->getId(), 1, 20, 2, b->getId(), 1, 20, edited);
    EXPECT_NE(f.log.text().find("\nResults:\n\n"), std::string::npos) << f.log.text();
    // The 5' remainders became chords of their own; the end pieces are one chord.
    EXPECT_EQ(f.liveChords(), 3);
    EXPECT_EQ(a->getLength(), 20);
    EXPECT_TRUE(edited.empty());
    EXPECT_EQ(f.check(), "");
}

TEST(DetanglePhaseEdit, JoinAskingForMoreCharactersThanTheChordHolds) {
    DetangleFixture f;
    Chord* a = f.chord(HandChordGraph::randomBases(300, 1));
    Chord* b = f.chord(HandChordGraph::randomBases(300, 2));
    f.reads(3, {P{a, 0, 300}});
    f.reads(3, {P{b, 0, 300}});
    std::set<int> edited;
    // The contig numbers 7 and 9 appear in the message, while the chord ids find the chords.
    // Contig 7 is asked for 500 of its 300 columns, so the join is refused and neither chord is
    // cut.
    f.phase.editJoin(7, a->getId(), 1, 500, 9, b->getId(), 0, 20, edited);
    EXPECT_NE(f.log.text().find("Warning:  Unable to join contigs 7-3' (500) and 9-5' (20), chord for contig 7 does "
                                "not contain enough characters.\n"),
              std::string::npos);
    EXPECT_EQ(f.liveChords(), 2);
    EXPECT_EQ(a->getLength(), 300);
}

TEST(DetanglePhaseEdit, ConcatenateUpToTwoHundredFiftyColumns) {
    struct Case { int len2; bool done; };
    // 130 + 120 gives 250 columns and is joined; 130 + 121 gives 251 and is left as two chords.
    for (const Case& c : {Case{120, true}, Case{121, false}}) {
        SCOPED_TRACE(c.len2);
        DetangleFixture f;
        Chord* a = f.chord(HandChordGraph::randomBases(130, 1));
        Chord* b = f.chord(HandChordGraph::randomBases(c.len2, 2));
        // One read passes a into b and back: its two nodes join in one chord.
        f.reads(3, {P{a, 0, 130}, P{b, 0, c.len2}});
        std::set<int> edited;
        f.phase.editConcatenate(1, a->getId(), 1, 2, b->getId(), 0, edited);
        EXPECT_EQ(f.liveChords(), c.done ? 1 : 2);
        if (c.done) {
            EXPECT_EQ(a->getLength(), 130 + c.len2);
        }
        EXPECT_EQ(f.check(), "");
    }
}

TEST(DetanglePhaseEdit, ConcatenateNeedsAnEdge) {
    DetangleFixture f;
    Chord* a = f.chord(HandChordGraph::randomBases(30, 1));
    Chord* b = f.chord(HandChordGraph::randomBases(30, 2));
    // No read visits both chords, so there is no edge between them, although both have free ends.
    f.read({P{a, 0, 30}});
    f.read({P{b, 0, 30}});
    std::set<int> edited;
    // This warning goes to standard error, unlike the refusal in editJoin above, which lands in
    // the log.
    testing::internal::CaptureStderr();
    f.phase.editConcatenate(1, a->getId(), 1, 2, b->getId(), 0, edited);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Warning:  Cannot concatentate 1-3' -> 2-5'.  No edge connects them.\n"), std::string::npos)
        << err;
    EXPECT_EQ(f.liveChords(), 2);
}

TEST(DetanglePhaseEdit, MergeWholeChordsFlippedOrNot) {
    for (bool flip : {false, true}) {
        SCOPED_TRACE(flip);
        DetangleFixture f;
        const std::string cols = HandChordGraph::randomBases(40, 1);
        Chord* a = f.chord(cols);
        // With flip set, b holds the reverse complement of a's columns, so the two agree only
        // after b is turned round.
        Chord* b = f.chord(flip ? revComp(cols) : cols);
        f.reads(2, {P{a, 0, 40}});
        f.reads(2, {P{b, 0, 40}});
        std::set<int> edited;
        f.phase.editMerge(1, a->getId(), 2, b->getId(), flip, edited);
        EXPECT_EQ(edited.count(a->getId()), 1u);
        EXPECT_EQ(f.liveChords(), 1);
        // The two reads of b have moved into a beside its own two, and b is gone.
        EXPECT_EQ(a->getNumNodes(), 4);
        EXPECT_NE(f.log.text().find(flip ? "Merge contigs 1 and 2  (flipped)\n" : "Merge contigs 1 and 2 \n"),
                  std::string::npos);
        EXPECT_EQ(f.check(), "");
    }
}

TEST(DetanglePhaseEdit, RemoveLinkedAndDeadEndChords) {
    DetangleFixture f;
    Chord* a = f.chord(HandChordGraph::randomBases(100, 1));
    Chord* x = f.chord(HandChordGraph::randomBases(20, 2));
    Chord* b = f.chord(HandChordGraph::randomBases(100, 3));
    // The three reads differ in how much lies on either side of x: 10 against 100 columns, 100
    // against 10, and 60 against 60. The first two keep their long side as a single node; the even
    // one has no side to prefer and is dropped whole.
    const int beyond = f.read({P{a, 90, 10}, P{x, 0, 20}, P{b, 0, 100}});
    const int before = f.read({P{a, 0, 100}, P{x, 0, 20}, P{b, 0, 10}});
    const int balanced = f.read({P{a, 40, 60}, P{x, 0, 20}, P{b, 0, 60}});
    std::set<int> edited;
    // The id is taken first because the call removes x.
    const int xid = x->getId();
    f.phase.editRemoveChord(5, xid, edited);
    EXPECT_EQ(f.chord(xid), nullptr);
    // The id stays in the edited set even though the chord no longer exists.
    EXPECT_EQ(edited.count(xid), 1u);
    EXPECT_EQ(f.numNodes(beyond), 1);
    EXPECT_EQ(f.nodeIn(beyond, b) != nullptr, true);
    EXPECT_EQ(f.numNodes(before), 1);
    EXPECT_TRUE(f.isOutlier(balanced));
    EXPECT_NE(f.log.text().find("\nDoing final removal.\n"), std::string::npos);
    EXPECT_EQ(f.check(), "");
    // A dead end goes at once; an id without a chord does nothing.
    f.phase.editRemoveChord(6, b->getId(), edited);
    EXPECT_NE(f.log.text().find("\nJust removing the chord.\n"), std::string::npos);
    const std::string text = f.log.text();
    // The id now belongs to no chord, so the unchanged log shows that the call returned without
    // doing anything.
    f.phase.editRemoveChord(5, xid, edited);
    EXPECT_EQ(f.log.text(), text);
    EXPECT_EQ(f.check(), "");
}

TEST(DetanglePhaseEdit, DivideAndRemoveEdges) {
    DetangleFixture f;
    Chord* a = f.chord(HandChordGraph::randomBases(60, 1));
    Chord* b = f.chord(HandChordGraph::randomBases(60, 2));
    Chord* c = f.chord(HandChordGraph::randomBases(60, 3));
    // The 3' end of a now forks: 12 reads lead to b, and the 5 laid next lead to c.
    f.reads(12, {P{a, 0, 60}, P{b, 0, 60}});
    f.reads(5, {P{a, 0, 60}, P{c, 0, 60}});
    std::set<int> edited;
    f.phase.editDivideEdge(1, a->getId(), 1, 2, b->getId(), 0, edited);
    // The 12 reads bound for b leave a for a new chord, so a keeps the 5 bound for c. With b, c
    // and the new chord there are four.
    EXPECT_EQ(a->getNumNodes(), 5);
    EXPECT_EQ(f.liveChords(), 4);
    // The reads enter b at its 5' end, so an edge to its 3' end does not exist and the request
    // ends in a warning.
    f.phase.editDivideEdge(1, a->getId(), 1, 2, b->getId(), 1, edited);
    EXPECT_NE(f.log.text().find("Warning:  Unable to find the edge 1-3' -> 2-3', Skipping divide edge.\n"),
              std::string::npos);
    // Reads balanced across the a-c edge leave the graph, and a and c with them.
    const int aid = a->getId();
    f.phase.editRemoveEdge(1, aid, 1, 3, c->getId(), 0, edited);
    EXPECT_NE(f.log.text().find("Chord " + std::to_string(aid) + " is now empty.\n"), std::string::npos);
    EXPECT_EQ(f.check(), "");
}

/// x between a 5' neighbour p and 3' neighbours y and z.
struct Blow : DetangleFixture {
    // The chords start out unconnected; edges appear when a test lays reads across them.
    Chord* p = chord(HandChordGraph::randomBases(40, 1));
    Chord* x = chord(HandChordGraph::randomBases(20, 2));
    Chord* y = chord(HandChordGraph::randomBases(40, 3));
    Chord* z = chord(HandChordGraph::randomBases(40, 4));
};

TEST(DetanglePhaseEdit, BlowoutOneEndTakesTheThinnestEdgesFirst) {
    Blow f;
    Chord* w = f.chord(HandChordGraph::randomBases(40, 5));
    f.reads(5, {P{f.p, 0, 40}, P{f.x, 0, 20}, P{f.y, 0, 40}});
    f.reads(2, {P{f.p, 0, 40}, P{f.x, 0, 20}, P{f.z, 0, 40}});
    f.reads(2, {P{f.p, 0, 40}, P{f.x, 0, 20}, P{w, 0, 40}});
    std::set<int> edited;
    f.phase.editBlowoutEdges(3, f.x->getId(), 1, edited);
    // Of the three edges with 5, 2 and 2 reads, the two thin ones are divided off. The edge to y
    // stays with its 5 reads, and x keeps its identity.
    EXPECT_EQ(f.x->getNumEdges(1), 1);
    EXPECT_EQ(f.x->getNumNodes(), 5);
    EXPECT_EQ(edited.size(), 3u);
    EXPECT_EQ(f.check(), "");
}

TEST(DetanglePhaseEdit, BlowoutBothEndsGivesStoppingReadsToADominantPath) {
    // Beside 8 reads to y, 3 reads to z leave y dominant, but 4 do not.
    struct Case { int toZ; bool joined; };
    for (const Case& c : {Case{3, true}, Case{4, false}}) {
        SCOPED_TRACE(c.toZ);
        Blow f;
        const int toY = f.reads(8, {P{f.p, 0, 40}, P{f.x, 0, 20}, P{f.y, 0, 40}});
        f.reads(c.toZ, {P{f.p, 0, 40}, P{f.x, 0, 20}, P{f.z, 0, 40}});
        // These reads end at column 9 of x, so nothing in them tells whether they belong to the
        // path to y or to z.
        const int stop = f.reads(2, {P{f.p, 0, 40}, P{f.x, 0, 10}});
        std::set<int> edited;
        // An end of -1 asks for both ends.
        f.phase.editBlowoutEdges(3, f.x->getId(), -1, edited);
        // The reads may have been moved out of x, so the search starts from their node in p and
        // steps to the next node in read order.
        const int yChord = f.nodeIn(toY, f.p)->getSeqNext()->getChordId();
        const int stopChord = f.nodeIn(stop, f.p)->getSeqNext()->getChordId();
        EXPECT_EQ(stopChord == yChord, c.joined);
        // Besides p, y and z, x ends up as one chord for each path. Stopping reads that join no
        // path get a chord of their own, which makes six.
        EXPECT_EQ(f.liveChords(), c.joined ? 5 : 6);
        EXPECT_EQ(f.check(), "");
    }
}

TEST(DetanglePhaseEdit, SplitPathOfTwoElementsOnlyPrunes) {
    Blow f;
    f.reads(4, {P{f.p, 0, 40}, P{f.x, 0, 20}, P{f.y, 0, 40}});
    f.reads(4, {P{f.p, 0, 40}, P{f.x, 0, 20}, P{f.z, 0, 40}});
    std::set<int> edited;
    const int x = f.x->getId(), y = f.y->getId(), z = f.z->getId();
    // A path is a list of pairs of chord id and end. Here it runs from the 3' end of x to the 5'
    // end of y, so the competing edge to z is pruned.
    EXPECT_TRUE(f.phase.editSplitPath({{x, 1}, {y, 0}}, edited));
    EXPECT_EQ(f.x->getNumEdges(1), 1);
    // The reads into z were balanced across x's 3' end: they left, and z with them.
    EXPECT_EQ(f.chord(z), nullptr);
    EXPECT_EQ(f.check(), "");
    // A path whose first edge is missing: the line on standard output, no console without a terminal.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(f.phase.editSplitPath({{x, 0}, {y, 0}, {f.p->getId(), 0}}, edited));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cannot find 5' end of path.\n");
}

// The edit file reader on a hand graph with a hand-written index.
struct EditRun : DetangleFixture {
    std::vector<Chord*> contig;  ///< contig number i is chord contig[i]
    EditRun() {
        mkdir(h.g.ctx->typeDir.c_str(), 0755);
        // Fills slot 0, so that contig numbers, which start at 1, can be used directly as
        // positions.
        contig.push_back(nullptr);
        // The contig number is the seed, so the chords differ from one another but are the same in
        // every run.
        for (int i = 1; i <= 9; i++) contig.push_back(chord(HandChordGraph::randomBases(40, unsigned(i))));
        // 3 -> 8 (3' of 3 to 5' of 8... laid as 3 then 8 reversed: 3' to 3'), 7 forks to 1 and 2.
        reads(4, {P{contig[3], 0, 40}, P{contig[8], 0, 40, true}});
        reads(3, {P{contig[7], 0, 40}, P{contig[1], 0, 40}});
        reads(3, {P{contig[7], 0, 40}, P{contig[2], 0, 40}});
        // These four have no edges, which makes them free for merges.
        for (int i : {4, 5, 6, 9}) reads(3, {P{contig[i], 0, 40}});
    }
    // Writes three lines for each contig: number and length, the columns, then the chord id with
    // its range. skipLast cuts characters from contig 9 alone while its header still says 40, so a
    // value of 1 leaves 39 columns and an incomplete index.
    std::string index(int skipLast = 0) {
        std::string s;
        for (int i = 1; i <= 9; i++) {
            const std::string cols = HandChordGraph::cols(contig[size_t(i)]);
            s += std::to_string(i) + "\t40\t1\n" + cols.substr(0, cols.size() - size_t(i == 9 ? skipLast : 0)) +
                 "\n" + std::to_string(contig[size_t(i)]->getId()) + "\t0\t40\n";
        }
        return s;
    }
    void write(const std::string& name, const std::string& text) {
        FILE* fp = fopen((h.g.ctx->typeDir + "/" + name).c_str(), "w");
        // ASSERT_NE leaves only this function when it fails, and it needs a void return type.
        ASSERT_NE(fp, nullptr);
        fputs(text.c_str(), fp);
        fclose(fp);
    }
    // Builds the index from the graph as it stands, runs the given lines through editGraph and
    // returns what went to standard error. The log and the graph stay available in the fixture.
    std::string edit(const std::string& lines) {
        write(".EditIndexMetadata", index());
        write("edits.txt", lines);
        h.g.ctx->editFile = h.g.ctx->typeDir + "/edits.txt";
        testing::internal::CaptureStderr();
        phase.editGraph(h.g.ctx->editFile);
        return testing::internal::GetCapturedStderr();
    }
};

TEST(DetanglePhaseEditFile, BlowoutLines) {
    // The command letter may be lower case and may follow spaces; the end may be missing, 5, 3 or
    // -1.
    for (const char* line : {"B 7\n", "b 7 5\n", "B 7 -1\n", "  B 7 3\n"}) {
        SCOPED_TRACE(line);
        EditRun f;
        const std::string err = f.edit(line);
        EXPECT_EQ(err, "");
        const bool fiveOnly = std::string(line).find(" 5") != std::string::npos;
        EXPECT_EQ(f.log.text().find("Dividing contig 7-") != std::string::npos, true);
        // Contig 7 forks at its 3' end. The line that names end 5 leaves the fork alone, while the
        // other three bring it down to one edge at most.
        EXPECT_EQ(f.contig[7]->getNumEdges(1) <= 1, !fiveOnly);
        EXPECT_EQ(f.check(), "");
    }
}

TEST(DetanglePhaseEditFile, RemoveEdgeThenTheSameContigIsSkipped) {
    EditRun f;
    // Removing the edge counts as an edit of contig 8, so B 8 is refused. The blank lines pass
    // without ending the run, and the merge after them still takes place.
    const std::string err = f.edit("RE 3 3 8 3\nB 8\n\n   \nM 4 5\n");
    EXPECT_NE(err.find("Warning:  Contig 8 already edited, skipping:  B 8\n"), std::string::npos) << err;
    EXPECT_NE(f.log.text().find("Remove Edge 3-3' -> 8-3':"), std::string::npos);
    EXPECT_NE(f.log.text().find("Merge contigs 4 and 5"), std::string::npos);
    EXPECT_EQ(f.check(), "");
}

TEST(DetanglePhaseEditFile, PathLines) {
    EditRun f;
    // An S line holds pairs of contig and end. The first has three pairs, the second none, and the
    // third names a contig the index does not have; the last two are skipped with a warning.
    const std::string err = f.edit("S 3 3 8 3 1 5\nS\nS 3 5 99 3\n");
    EXPECT_NE(err.find("Warning:  No path found in S line, skipping:  S\n"), std::string::npos) << err;
    EXPECT_NE(err.find("Warning:  Unable to find contig 99, skipping:  S 3 5 99 3\n"), std::string::npos);
    // ASSERT rather than EXPECT, because the next line reads element 0.
    ASSERT_EQ(f.matrix().recordedPaths.size(), 1u);
    EXPECT_EQ(f.matrix().recordedPaths[0].size(), 3u);
    EXPECT_NE(f.log.text().find("Path element  8  " + std::to_string(f.contig[8]->getId()) + "-3'\n"),
              std::string::npos);
}

TEST(DetanglePhaseEditFile, IncompleteIndexChangesNothing) {
    EditRun f;
    // Contig 9 is one character short of its stated length. Unlike a missing index, this is
    // reported and editGraph returns, leaving even contig 7, which has a sound entry, unedited.
    f.write(".EditIndexMetadata", f.index(1));
    f.write("edits.txt", "B 7\n");
    testing::internal::CaptureStderr();
    f.phase.editGraph(f.h.g.ctx->typeDir + "/edits.txt");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error:  Incomplete internal data required for editing.\n"), std::string::npos) << err;
    EXPECT_EQ(f.log.text(), "");
    EXPECT_EQ(f.contig[7]->getNumEdges(1), 2);
}

TEST(DetanglePhaseEditFile, DuplicateContigNumbersTakeTheFirst) {
    EditRun f;
    // The second entry for contig 7 is well formed but points at the chord of contig 1.
    f.write(".EditIndexMetadata", f.index() + "7\t40\t1\n" + HandChordGraph::cols(f.contig[1]) + "\n" +
                                     std::to_string(f.contig[1]->getId()) + "\t0\t40\n");
    f.write("edits.txt", "B 7 3\n");
    testing::internal::CaptureStderr();
    f.phase.editGraph(f.h.g.ctx->typeDir + "/edits.txt");
    // The text is not needed, but the call is: it ends the capture.
    testing::internal::GetCapturedStderr();
    // Contig 7's own chord was blown out (and packed after): its fork is gone.
    EXPECT_LE(f.contig[7]->getNumEdges(1), 1);
}

TEST(DetanglePhaseEditFile, ChordReadingReversedAgainstTheIndexIsRefused) {
    // A graph saved without the output phase's flips: contig 7 reads as its reverse complement.
    EditRun f;
    std::string index = f.index();
    const std::string cols = HandChordGraph::cols(f.contig[7]);
    // Only the columns of contig 7 are turned round; its chord id and range still match, so the
    // difference has to be found by comparing bases.
    index.replace(index.find(cols), cols.size(), revComp(cols));
    f.write(".EditIndexMetadata", index);
    f.write("edits.txt", "M 7 4\n");
    testing::internal::CaptureStderr();
    f.phase.editGraph(f.h.g.ctx->typeDir + "/edits.txt");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Warning:  Contig 7 is reversed in the chord graph, skipping:  M 7 4\n"), std::string::npos)
        << err;
    EXPECT_EQ(f.log.text().find("Merge contigs"), std::string::npos);
}

using DetanglePhaseEditFileDeathTest = testing::TestWithParam<std::pair<const char*, const char*>>;

TEST_P(DetanglePhaseEditFileDeathTest, BadLinesEndTheRun) {
    // In this style GoogleTest starts the test program afresh for the child, which builds the
    // fixture and writes its files again before it reaches the exit.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EditRun f;
    f.write(".EditIndexMetadata", f.index());
    f.write("edits.txt", GetParam().first);
    // 255 is the status a POSIX parent sees for exit(-1). The second string of the pair is a
    // pattern looked for in the child's standard error.
    EXPECT_EXIT(f.phase.editGraph(f.h.g.ctx->typeDir + "/edits.txt"), testing::ExitedWithCode(255), GetParam().second);
}

// The lines fail in different ways: an end that is neither 5 nor 3, a surplus word, a contig
// without its end, an unknown command. The last holds printf directives that must come back
// unchanged, so the line may not serve as a format string.
INSTANTIATE_TEST_SUITE_P(
    Lines, DetanglePhaseEditFileDeathTest,
    testing::Values(std::make_pair("B 7 4\n", "Error:  Invalid B edit line:  B 7 4"),
                    std::make_pair("M 3 4 x\n", "Error:  Invalid M edit line:  M 3 4 x"),
                    std::make_pair("S 3 5 8\n", "Error:  Invalid S line:  S 3 5 8"),
                    std::make_pair("# x\n", "Error:  Unknown edit command line:  # x"),
                    std::make_pair("C %n%s\n", "Error:  Invalid C edit line:  C %n%s")));

TEST(DetanglePhaseEditFileDeathTest, EditFileWithoutIndex) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EditRun f;
    f.write("edits.txt", "B 7\n");
    // The pattern stops before the path, which depends on the fixture's directory.
    EXPECT_EXIT(f.phase.editGraph(f.h.g.ctx->typeDir + "/edits.txt"), testing::ExitedWithCode(255),
                "Error:  Unable to open edit metadata file:  ");
}

}  // namespace
