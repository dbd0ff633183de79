/*
 * Checks edits that AlignUpdate makes to a read's node in a chord: extending it over adjoining
 * bases of the read, and moving a base into a gap of the same homopolymer. Each test lays reads
 * with a known layout, runs one edit, and then looks at the node or chord columns, the log text
 * and, where the graph was changed, its agreement with the stored reads.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "FlowSim.h"
#include "LogCapture.h"
#include "ReadColumns.h"
#include "StoredReads.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "phases/AlignUpdate.h"
#include "util/stringbuffer.h"

namespace {

// The log capture is declared before AlignUpdate, which takes the address of its log, so it is
// built first and destroyed last. The reads are kept for the later comparison.
struct EditFixture {
    ChordGraphSetup g;
    std::vector<std::string> reads;
    int first;
    LogCapture lc;
    AlignUpdate u{g.matrix, &lc.log};
    EditFixture(const std::vector<std::string>& r, bool assembly = true)
        : g(assembly), reads(r), first(addStoredReads(g, r)) {}
    // Here gapped counts columns, '-' included, while start and end count read bases. EXPECT is
    // used because a fatal assertion cannot return from a function with a value.
    Chord* lay(const std::string& cols, int read, int offset, int start, int end, const std::string& gapped) {
        Chord* c = g.addChord(cols);
        EXPECT_TRUE(g.matrix->addSeqToChord(c, offset, int(gapped.size()), first + read, start, end,
                                            stringbuffer(gapped.c_str())));
        return c;
    }
    std::string problems() { return checkGraphAndReads(*g.matrix, first, reads); }
};

}  // namespace

TEST(AlignUpdateEdits, ExtensionAfterAForwardNode) {
    EditFixture f({"ACGTACGTTTGGCA"});
    Chord* c = f.lay("ACGTACGT", 0, 0, 1, 9, "ACGTACGT");
    ASSERT_TRUE(f.u.extendChordNode(f.first, f.g.matrix->getSeqList(f.first), 9, 12, false, nullptr));
    EXPECT_EQ(c->getLength(), 12);
    ChordNodePtr cn = f.g.matrix->getSeqList(f.first);
    EXPECT_EQ(cn->getSeqStart(), 1);
    EXPECT_EQ(cn->getSeqLength(), 12);
    // The logged end is exclusive: bases 9 to 12 appear as 9..13, and they enter at column 8, just
    // after the old last column.
    EXPECT_NE(f.lc.text().find("Chord extension insert " + std::to_string(f.first) + ":9..13 (4) at chord " +
                               std::to_string(c->getId()) + ", column 8:  TTGG\n"),
              std::string::npos);
    EXPECT_EQ(f.problems(), "");
}

TEST(AlignUpdateEdits, ExtensionBeforeAReverseNode) {
    const std::string cols = "GATTACAG";
    EditFixture f({FlowSim::reverseComplement(cols) + "GA"});
    Chord* c = f.lay(cols, 0, 0, 8, 0, cols);
    ASSERT_TRUE(f.u.extendChordNode(f.first, f.g.matrix->getSeqList(f.first), 9, 10, false, nullptr));
    stringbuffer sb;
    c->getColChars(sb, 0, c->getLength());
    // Read bases 9 and 10 are GA. On a reverse node later bases lie further left, so they enter as
    // TC before column 0.
    EXPECT_STREQ(sb.c_str(), "TCGATTACAG");
    EXPECT_LT(f.g.matrix->getSeqList(f.first)->getSeqStart(), 0);
    EXPECT_EQ(f.problems(), "");
}

TEST(AlignUpdateEdits, HomopolymerBaseMovesIntoTheRunsGap) {
    for (bool assembly : {true, false}) {
        SCOPED_TRACE(assembly);
        EditFixture f({"AAACGT", "AAACGT"}, assembly);
        Chord* c = f.lay("AAACGT", 0, 0, 1, 7, "AAACGT");
        // The second read's node holds bases 2 to 6, with a gap inside the A run; its first A is
        // left outside the chord.
        ASSERT_TRUE(f.g.matrix->addSeqToChord(c, 0, 6, f.first + 1, 2, 7, stringbuffer("A-ACGT")));
        f.u.fillHomopolymer(f.first + 1);
        ChordNodePtr cn = f.g.matrix->getSeqList(f.first + 1);
        if (assembly) {
            EXPECT_EQ(cn->getSeqStart(), 1);
            EXPECT_EQ(cn->getSeqLength(), 6);
            EXPECT_EQ(f.problems(), "");
            // The gap may sit anywhere in the run: the line names the column it took.
            const std::string log = f.lc.text();
            // A search with rfind from position 0 can match only at the front, so this tests that
            // the log begins with the text.
            EXPECT_EQ(log.rfind("FillHomopolymer for seq " + std::to_string(f.first + 1) + ", chord " +
                                    std::to_string(c->getId()) + ", column ",
                                0),
                      0u);
            EXPECT_NE(log.find(":  inserting A at column 1\n"), std::string::npos);
        } else {
            // In a mapping graph the same call leaves the node as it was and logs nothing.
            EXPECT_EQ(cn->getSeqStart(), 2);
            EXPECT_EQ(f.lc.text(), "");
        }
    }
}
