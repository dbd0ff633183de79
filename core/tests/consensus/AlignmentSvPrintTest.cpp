/*
 * Checks the exact text that svPrint writes for a structural variant, using alignments small
 * enough to lay out by hand. SvFixture owns one reference-led alignment, its reads and the marked
 * columns; its print helper passes row 2 as the row with the difference and rows 0, 1 and 3 as the
 * others. The SVstats argument then steers the result: its flags choose group order and compact
 * text, and its cluster pointers receive summary rows. Expected strings are assembled from
 * readLabel, refLine and marker, so they depend on the same label width.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "HandAlignment.h"
#include "consensus/SVstats.h"
#include "consensus/VarStats.h"
#include "reads/Sequence.h"
#include "structvar/SVfalsePairCluster.h"
#include "structvar/SVpointCluster.h"

namespace {

/// Reference row 0 and three named reads over 12 columns; r2 differs at column 3.
struct SvFixture {
    // The final true makes row 0 the reference. Blanks are columns outside a read: r2 ends after
    // column 7 and r3 starts at column 4.
    HandAlignment h{{"ACGTACGTACGT", "ACGTACGTACGT", "ACGAACGT    ", "    ACGTACGT"}, "abcdefghijkl", true};
    // Owns the reads; the alignment rows hold only raw pointers to them, so these must live as
    // long as anything is printed.
    std::vector<std::unique_ptr<Sequence>> seqs;
    VarStats v;
    SvFixture() {
        for (int r = 1; r < 4; r++) {
            seqs.emplace_back(new Sequence());
            seqs.back()->accno.append(("r" + std::to_string(r)).c_str());
            h.a.rows[size_t(r)].seq = seqs.back().get();
        }
        v.markStartCol = 3;
        v.markEndCol = 5;
        v.varStartCol = 3;
        v.varEndCol = 5;
    }
    // Fails the test unless svPrint reports that it printed. The text is returned as a std::string
    // because the local buffer ends with the call.
    std::string print(int startCol, SVstats* s, bool compact) {
        stringbuffer out;
        EXPECT_TRUE(h.a.svPrint(out, startCol, 12, 120, true, true, false, {2}, v, {}, false, s, {0, 1, 3}, compact));
        return out.c_str();
    }
};

std::string readLabel(const char* name, int pos) {
    char b[64];
    // The label is 15+1+5+1+9+1+1 = 33 characters wide, which is why marker lines begin with 33
    // spaces.
    snprintf(b, sizeof b, "%-15s %-5s %9d+ ", name, "", pos);
    return b;
}

const std::string refLine = "reference                     1+ ACGTACGTACGT 12\n";
// Stars through the column of the reference position after the marked end (column 5).
const std::string marker = std::string(33, ' ') + "   ***\n";

}  // namespace

TEST(AlignmentSvPrint, GroupOrderFollowsSide) {
    SvFixture f;
    const std::string diff = "Reads with Difference:\n";
    const std::string other = "Other Reads:\n";
    // Sequence text is padded to the full 12 columns before the end position, so r2's 8 bases are
    // followed by four blanks, a space and its last position, 8.
    const std::string r2 = readLabel("r2", 1) + "ACGAACGT     8\n";
    const std::string r1r3 = readLabel("r1", 1) + "ACGTACGTACGT 12\n" + readLabel("r3", 1) + "    ACGTACGT 8\n";
    SVstats s;
    s.isPair = true;
    s.side1 = false;
    // Each group is framed by a marker line above and below, but the reference row is printed
    // once, in the leading group.
    EXPECT_EQ(f.print(0, &s, false),
              diff + refLine + marker + r2 + marker + "\n" + other + marker + r1r3 + marker + "\n");
    s.side1 = true;  // other reads first; the reference row leads whichever group comes first
    EXPECT_EQ(f.print(0, &s, false),
              other + refLine + marker + r1r3 + marker + "\n" + diff + marker + r2 + marker + "\n");
}

TEST(AlignmentSvPrint, CompactAndPaddedStart) {
    SvFixture f;
    SVstats s;
    s.isPair = true;
    s.side1 = true;
    // Compact text drops the headings and read rows, leaving the reference, one marker line and a
    // blank line.
    EXPECT_EQ(f.print(0, &s, true), refLine + marker + "\n");
    // The padding is one less than the distance below zero: -1 gives 0 and -3 gives 2.
    EXPECT_EQ(f.print(-1, &s, true), refLine + marker + "\n");
    // A start of -3 pads each line by 2 after its label; the range still starts at column 0.
    EXPECT_EQ(f.print(-3, &s, true), "reference                     1+   ACGTACGTACGT 12\n" + std::string(35, ' ') +
                                         "   ***\n\n");
    // Without a reference row, row 0 shows only when it has the difference.
    HandAlignment plain({"ACGTACGTACGT", "ACGTACGTACGT"}, "abcdefghijkl");
    stringbuffer out;
    plain.a.svPrint(out, 0, 12, 120, true, true, false, {1}, f.v, {}, false, &s, {0}, true);
    EXPECT_EQ(std::string(out.c_str()), std::string(33, ' ') + "   **\n\n");  // no reference: stars to the end column
    out.clear();
    // The row lists are swapped here, making row 0 the one with the difference.
    plain.a.svPrint(out, 0, 12, 120, true, true, false, {0}, f.v, {}, false, &s, {1}, true);
    EXPECT_EQ(std::string(out.c_str()), "reference                     1+ ACGTACGTACGT 12\n" + std::string(33, ' ') +
                                            "   **\n\n");
}

TEST(AlignmentSvPrint, HiddenColumnsNeedSpanningRowsOnlyWithoutClusters) {
    // Column 3 holds a base only in row 2, which starts too late to span the region.
    HandAlignment h({"ACG-TACGTACG", "ACG-TACGTACG", "  GATACGTACG"}, "abcdefghijkl", true);
    VarStats v;
    // Only the variant columns are set; the marked columns keep their defaults, and no star line
    // is expected.
    v.varStartCol = 6;
    v.varEndCol = 6;
    SVstats s;
    s.isPair = true;
    s.side1 = true;
    stringbuffer without, with;
    h.a.svPrint(without, 0, 12, 120, true, true, false, {}, v, {}, false, nullptr, {0, 1, 2}, false);
    h.a.svPrint(with, 0, 12, 120, true, true, false, {}, v, {}, false, &s, {0, 1, 2}, false);
    // Hiding column 3 removes row 2's A from the text but not from its numbering: 9 letters are
    // shown, yet the row still ends at 10. No row was given a Sequence, so all three are labelled
    // as reference.
    const std::string rowsWithout = "reference                     1+ ACGTACGTACG 11\n"
                                    "reference                     1+ ACGTACGTACG 11\n"
                                    "reference                     1+   GTACGTACG 10\n\n";
    const std::string rowsWith = "reference                     1+ ACG-TACGTACG 11\n"
                                 "reference                     1+ ACG-TACGTACG 11\n"
                                 "reference                     1+   GATACGTACG 10\n\n";
    // One group: the consensus line leads, dots where it equals the reference.
    EXPECT_EQ(std::string(without.c_str()), "Consensus:                    1  ........... 12\n\n" + rowsWithout);
    EXPECT_EQ(std::string(with.c_str()), "Consensus:                    1  ............ 12\n\n" + rowsWith);
}

TEST(AlignmentSvPrint, ClusterRowsComeFirst) {
    struct Case {
        const char* what;
        bool isPair, side1, compact;
        // Expected outcome: which cluster receives summary text. Compact text builds neither, a
        // breakpoint fills the point cluster, and a pair fills its cluster only when side1 is
        // false.
        bool pointRows, pairRows;
    };
    const Case cases[] = {
        {"breakpoint", false, false, false, true, false},
        {"pair found by side 2", true, false, false, false, true},
        {"pair found by side 1", true, true, false, false, false},
        {"compact text", false, false, true, false, false},
        {"compact pair text", true, false, true, false, false},
    };
    SvFixture f;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Fresh clusters for each case, since summary text left by an earlier one would satisfy or
        // break the null checks below.
        SVpointCluster point;
        SVfalsePairCluster pair(10, true);
        pair.varCount1 = pair.varCount2 = 2;
        pair.depth1 = pair.depth2 = 4;
        SVstats s;
        s.isPair = k.isPair;
        s.side1 = k.side1;
        s.pointCluster = &point;
        s.pairCluster = &pair;
        stringbuffer out;
        // The true after the empty list asks for cluster rows only: the call returns false and
        // writes no text, even when it fills a cluster.
        EXPECT_FALSE(f.h.a.svPrint(out, 0, 12, 120, true, true, false, {2}, f.v, {}, true, &s, {0, 1, 3}, k.compact));
        EXPECT_EQ(out.getLen(), 0);
        EXPECT_EQ(point.summaryText != nullptr, k.pointRows);
        EXPECT_EQ(pair.summaryText != nullptr, k.pairRows);
    }
    // A full call builds the rows, then prints the block.
    SVpointCluster point;
    SVstats s;
    s.pointCluster = &point;
    const std::string text = f.print(0, &s, false);
    ASSERT_TRUE(point.summaryText != nullptr);
    EXPECT_EQ(*point.summaryText, ">0\t0\t-->\t\t?\t?\t?\t\t0\t0.00\t-\tPoint");
    // The heading is 23 characters long including its newline.
    EXPECT_EQ(text.substr(0, 23), "Reads with Difference:\n");
    // Without clusters nothing is built; an empty range prints nothing.
    stringbuffer out;
    EXPECT_FALSE(f.h.a.svPrint(out, 0, 12, 120, true, true, false, {2}, f.v, {}, true, nullptr, {1}, false));
    // The rows-only flag is false here, so the empty range 5 to 5 alone accounts for the false
    // result.
    EXPECT_FALSE(f.h.a.svPrint(out, 5, 5, 120, true, true, false, {2}, f.v, {}, false, nullptr, {1}, false));
    EXPECT_EQ(out.getLen(), 0);
}
