/*
 * Checks text output of chord alignments, variant reports and chord summaries against exact
 * expected strings, so spacing and column positions count as behaviour. A test builds chords in a
 * small matrix, places reads on them, and lets the printers write into an in-memory stream whose
 * text is compared. The alignment tests load their Alignment from the chord after placing the
 * reads, and then print. The chord tests print straight from the matrix.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "TempDir.h"
#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "chords/ChordMatrix.h"
#include "consensus/Alignment.h"
#include "consensus/ChordPrint.h"
#include "consensus/VarStats.h"
#include "consensus/SVstats.h"
#include "project/Context.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"
#include "util/IntNull.h"

namespace {

// Builds a chord from its consensus letters alone. It starts with INTNULL as id and gets its
// number when added to the cache, so the order of calls decides the ids that appear in expected
// output. Callers keep the raw pointer and never delete it.
Chord* newChord(ChordGraphSetup& g, const std::string& cols) {
    stringbuffer sb(cols.c_str());
    Chord* c = new Chord(INTNULL, int(cols.size()), sb, {}, !g.matrix->isMapping());
    g.matrix->getChordCache()->addChord(c);
    c->recomputeColDepthDiff();
    return c;
}

// Repeats a ten-letter cycle, so the base at any column follows from column % 10: column 30 is A
// and column 25 is C.
std::string pattern(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += "ACGGTCATTG"[i % 10];
    return s;
}

/// Captures what a printer writes.
struct Capture {
    char* buf = nullptr;
    size_t len = 0;
    // Declared after buf and len because its initializer passes their addresses, and members are
    // initialized in declaration order.
    FILE* fp = open_memstream(&buf, &len);
    std::string text() {
        // The stream updates buf and len only on a flush or close, so reading them without this
        // could give stale text.
        fflush(fp);
        return std::string(buf, len);
    }
    ~Capture() {
        // Closing comes before freeing, since the stream still uses the buffer until it is closed.
        fclose(fp);
        free(buf);
    }
};

}  // namespace

TEST(AlignmentPrint, PrintBlocksAndMarks) {
    ChordGraphSetup g;
    Chord* c = newChord(g, "ACGTACGTAC");
    ASSERT_TRUE(g.matrix->addSeqToChord(c, 0, 8, g.addRead(8), 1, 9, stringbuffer("ACGTACGT")));
    // Read positions are one-based with an exclusive end, and a start above the end means reverse.
    // Here 20 down to 13 covers 20..14, seven bases, while the width of 8 also counts the gap.
    ASSERT_TRUE(g.matrix->addSeqToChord(c, 2, 8, g.addRead(20), 20, 13, stringbuffer("GTA-GTAC")));
    Alignment a;
    a.set(g.matrix, c, false, 0);
    {
        Capture out;
        // An end of -1 prints through the last column, and INTNULL asks for no marker.
        a.print(out.fp, 0, -1, 100, INTNULL);
        EXPECT_EQ(out.text(),
                  " Consensus:              1  ACGTACGTAC 10\n"
                  " 0                       1+ ACGTACGT   8\n"
                  " 1                      20-   GTA-GTAC 14\n"
                  "\n");
    }
    {
        Capture out;
        // Columns 2..7 in blocks of four give 2..5 and 6..7. The gap uses up no read position, so
        // the reverse read shows 20 to 18 in the first block and resumes at 17 in the second.
        a.print(out.fp, 2, 8, 4, INTNULL);
        EXPECT_EQ(out.text(),
                  " Consensus:              3  GTAC 6\n"
                  " 0                       3+ GTAC 6\n"
                  " 1                      20- GTA- 18\n"
                  "\n"
                  "--------------------------\n\n"
                  " Consensus:              7  GT 8\n"
                  " 0                       7+ GT 8\n"
                  " 1                      17- GT 16\n"
                  "\n");
    }
    a.print(nullptr, 0, -1, 100, INTNULL);  // nothing, no crash
}

TEST(AlignmentPrint, MappingMarkerOnlyInsideBlock) {
    ChordGraphSetup g(false);
    const std::string ref = pattern(60);
    g.addReference(ref);
    Chord* c = g.matrix->getChord(0);
    ASSERT_TRUE(g.matrix->addSeqToChord(c, 10, 20, g.addRead(20), 1, 21, stringbuffer(ref.substr(10, 20).c_str())));
    Alignment a;
    a.set(g.matrix, c, false, 0);
    Capture out;
    // The marker argument is one-based: 21 is printed as column [20].
    a.print(out.fp, 0, -1, 10, 21);
    const std::string t = out.text();
    EXPECT_NE(t.find(std::string(28 - 2, ' ') + "->    V  [20]:21\n"), std::string::npos) << t;
    // A fresh capture keeps the marker from the first print out of this search.
    Capture edge;
    a.print(edge.fp, 0, -1, 10, 1);  // marked column 0 opens the block: no marker
    EXPECT_EQ(edge.text().find("->"), std::string::npos);
}

namespace {

/// 100 forward reads spanning columns 0..59 of a chord, variant region at column 30.
struct VarFixture {
    ChordGraphSetup g;
    Chord* c;
    Alignment a;
    std::vector<Sequence*> seqs;
    // With the default 100 reads, a count of reads with the variant is also its percentage.
    // Placement uses EXPECT_TRUE because the fatal ASSERT macros return from the function, which a
    // constructor does not allow.
    VarFixture(int numReads = 100) {
        const std::string cols = pattern(60);
        c = newChord(g, cols);
        for (int i = 0; i < numReads; i++)
            EXPECT_TRUE(g.matrix->addSeqToChord(c, 0, 60, g.addRead(60), 1, 61, stringbuffer(cols.c_str())));
        // Must follow the placements, as name() and the tests index the rows filled here.
        a.set(g.matrix, c, false, 0);
    }
    ~VarFixture() {
        for (Sequence* s : seqs) delete s;
    }
    // The region is column 30 alone, given as the half-open range 30..31 and as one-based position
    // 31. The count fwd is supplied by hand; the reads themselves are all identical and match the
    // consensus.
    VarStats stats(int fwd) {
        VarStats v;
        v.accno = "chr1";
        v.startPos = 31;
        v.endPos = 31;
        v.refBases = "A";
        v.varBases = "G";
        v.varStartCol = 30;
        v.varEndCol = 31;
        v.fwdWithVar = fwd;
        return v;
    }
    // Attaches a name to a row so that it is printed as the label. The fixture owns the Sequence
    // and deletes it; the row only borrows the pointer.
    void name(int row, const char* accno) {
        Sequence* s = new Sequence();
        s->accno.append(accno);
        seqs.push_back(s);
        a.rows[size_t(row)].seq = s;
    }
};

}  // namespace

TEST(AlignmentPrint, VariantFrequencyThreshold) {
    VarFixture f;
    for (int fwd : {9, 10}) {
        Capture out;
        // The result reports whether the frequency reaches the limit, which lies above 9% and at
        // or below 10%. The header and its percentage are written either way.
        const bool pass = f.a.varPrint(out.fp, 20, 40, 0, true, false, false, {}, f.stats(fwd), {}, false);
        EXPECT_EQ(pass, fwd == 10);
        const std::string t = out.text();
        EXPECT_EQ(t.substr(0, t.find('\n')), ">chr1\t31\t31\tA\tG\t100\t" + std::to_string(fwd) + "%");
    }
    Capture hdr;
    // With the last argument true, only a tab-separated line is written and the result is false,
    // even at the 10% that passed above.
    EXPECT_FALSE(f.a.varPrint(hdr.fp, 20, 40, 0, true, false, false, {}, f.stats(10), {}, true));
    EXPECT_EQ(hdr.text(), "chr1\t31\t31\tA\tG\t\t\t\t100\t\t\t\t10\t0\t100\t0\t0\t0\t100\t0\t0\t31\n");
    // A null stream also gives false for the arguments that passed with a real one.
    EXPECT_FALSE(f.a.varPrint(nullptr, 20, 40, 0, true, false, false, {}, f.stats(10), {}, false));
}

TEST(AlignmentPrint, VariantZeroTotalPrintsZeroFrequency) {
    VarFixture f(1);
    VarStats v = f.stats(0);
    v.varStartCol = 2;  // the only row starts at column 0: too close to span the region
    Capture out;
    EXPECT_FALSE(f.a.varPrint(out.fp, 0, 20, 0, true, false, false, {}, v, {}, false));
    const std::string t = out.text();
    // No read is counted, so the percentage is 0 over 0 and must come out as 0%.
    EXPECT_EQ(t.substr(0, t.find('\n')), ">chr1\t31\t31\tA\tG\t0\t0%");
}

TEST(AlignmentPrint, VariantRowsDuplicateMarkAndGroups) {
    VarFixture f(4);
    f.name(0, "readA_with_a_very_long_name");
    f.name(1, "readB");
    f.name(2, "readC");
    f.name(3, "readD");
    // Rows 1 to 3 form one duplicate group led by row 1. Only readB is printed, with (3) after it,
    // and the group counts once: the total is 2, so one read with the variant is 50%.
    for (int r = 1; r < 4; r++) f.a.rows[size_t(r)].dupRow = 1, f.a.rows[size_t(r)].dupCount = 3;
    Capture out;
    VarStats v = f.stats(1);
    v.markStartCol = 30;
    v.markEndCol = 31;
    f.a.varPrint(out.fp, 25, 35, 0, true, false, false, {0}, v, {}, false);
    const std::string t = out.text();
    // Label and position take 33 characters before the first base. The view starts at column 25,
    // so marked column 30 sits five further on.
    const std::string mark = std::string(33 + 5, ' ') + "*\n";
    EXPECT_EQ(t, ">chr1\t31\t31\tA\tG\t2\t50%\n\n"
                 "Reads with Difference:\n"
                 "Consensus:                   26  CATTGACGGT 35\n\n" +
                     mark + "readA_with_a_ve              26+ CATTGACGGT 35\n" + mark +
                     "\nOther Reads:\n" + mark + "readB           (3)          26+ CATTGACGGT 35\n" + mark + "\n");
    // The structural-variant block is the same without the header line; with no reference row
    // the stars end at the marked end, and the other rows come from their list alone.
    stringbuffer sv;
    EXPECT_TRUE(f.a.svPrint(sv, 25, 35, 120, true, true, false, {0}, v, {}, false, nullptr, {1}, false));
    EXPECT_EQ(sv.c_str(), t.substr(t.find("\n\n") + 2));
}

TEST(ChordPrint, SeqOneLineForms) {
    ChordGraphSetup g;
    // Three filler chords take ids 0 to 2, so the next one gets the id 3 seen in the expected
    // lines.
    for (int i = 0; i < 3; i++) newChord(g, pattern(40));
    Chord* c3 = newChord(g, pattern(40));
    ASSERT_EQ(c3->getId(), 3);
    const int fwd = g.addRead(30);
    ASSERT_TRUE(g.matrix->addSeqToChord(c3, 5, 10, fwd, 11, 21, stringbuffer("TCATTGACGG")));
    const int rev = g.addRead(30);
    // The consensus at columns 20..29 is ACGGTCATTG, so the last two bases differ and are listed
    // as 28/A and 29/C. The flag that lists differences is off for the forward read.
    ASSERT_TRUE(g.matrix->addSeqToChord(c3, 20, 10, rev, 20, 10, stringbuffer("ACGGTCATAC")));
    // Never placed on a chord, so its line holds just the name and length.
    const int none = g.addRead(12);
    Capture out;
    printSeqOneLine("lab", g.matrix, fwd, out.fp, false);
    printSeqOneLine("lab", g.matrix, rev, out.fp, true);
    printSeqOneLine("lab", g.matrix, none, out.fp, true);
    printSeqOneLine("lab", g.matrix, fwd, nullptr, true);
    EXPECT_EQ(out.text(),
              "   lab read0 [0] (30bp):      F:11..20->3:5..14   \n"
              "   lab read1 [1] (30bp):      R:20..11->3:20..29    [28/A,29/C]\n"
              "   lab read2 [2] (12bp):   \n");
}

TEST(ChordPrint, ChordHeadSummaryAndAlign) {
    ChordGraphSetup g;
    Chord* c = newChord(g, "ACGTTG");
    ASSERT_TRUE(g.matrix->addSeqToChord(c, 0, 6, g.addRead(6), 1, 7, stringbuffer("ACGTTG")));
    Capture out;
    printChordSummary(g.matrix, c, out.fp, true, "x");
    // Appears in the head line padded to five digits, and stays set for the later prints in this
    // test. The second Align row is the reverse complement of the first.
    c->contigId = 7;
    printChordSummary(g.matrix, c, out.fp, false, "x");
    EXPECT_EQ(out.text(),
              "Chord 0  (6):\n       5' Edges:  \n       3' Edges:  \n\n       Flows:  \n"
              "\nChord 0  (6):   contig00007\n       5' Edges:  \n       3' Edges:  \n\n       Flows:  \n"
              "\nAlign: ACGTTG\n       CAACGT\n");
    Capture al;
    printChordAndAlign(g.matrix, c, al.fp, false, false, -1, -1);
    EXPECT_EQ(al.text(),
              "\nChord 0  (6):   contig00007\n       5' Edges:  \n       3' Edges:  \n\n       Flows:  \n\n"
              " Consensus:              1  ACGTTG 6\n 0                       1+ ACGTTG 6\n\n\n");
    Capture edges;
    printEdges(g.matrix, c, edges.fp);
    EXPECT_EQ(edges.text(), "\n");
    TempDir dir("chordprint");
    // The matrix holds a single chord, so the whole file must equal the one-chord print captured
    // above, contig label included.
    EXPECT_EQ(printAllChords(g.matrix, dir.file("all.txt")), 0);
    EXPECT_EQ(readFileBytes(dir.file("all.txt")), al.text());
}

TEST(ChordPrint, EdgesTwoDeep) {
    ChordGraphSetup g;
    Chord* a = newChord(g, pattern(20));
    Chord* b = newChord(g, pattern(30));
    const int id = g.addRead(40);
    ASSERT_TRUE(g.matrix->addSeqToChord(a, 0, 20, id, 1, 21, stringbuffer(pattern(20).c_str())));
    // The same read continues here: bases 1..20 lie on the first chord and 21..40 on the second.
    // Placing both pieces is what creates the edge asserted next, with no separate linking call.
    ASSERT_TRUE(g.matrix->addSeqToChord(b, 0, 20, id, 21, 41, stringbuffer(pattern(30).substr(0, 20).c_str())));
    ASSERT_EQ(a->getNumEdges(1), 1);
    Capture out;
    printEdges(g.matrix, a, out.fp);
    // The only neighbour has no far edges: the second neighbour's places stay tabs.
    EXPECT_EQ(out.text(), "\t\t\t\t0\t[1]\t1\t\t\t\n\t\t\t\t(20)\t\t(30)\t\t\t\n\n");
    Capture head;
    printChord(g.matrix, a, head.fp, false, true, true);
    EXPECT_EQ(head.text(), "Chord 0  (20):\n       5' Edges:  \n       3' Edges:  1-5'[19:1]\n\n       Flows:  \n");
}

TEST(AlignmentPrint, VariantBlockWithReference) {
    ChordGraphSetup g(false);
    const std::string ref = pattern(60);
    g.addReference(ref);
    Chord* c = g.matrix->getChord(0);
    // Two reads match; one lacks the base at column 30.
    for (int i = 0; i < 2; i++)
        ASSERT_TRUE(g.matrix->addSeqToChord(c, 0, 60, g.addRead(60), 1, 61, stringbuffer(ref.c_str())));
    std::string del = ref;
    del[30] = '-';
    // One base is missing, so the read has 59 bases and ends at 60 while still spanning 60
    // columns. In the view, T and G are 29 and 30, the gap takes no number, and C and G are 31 and
    // 32.
    ASSERT_TRUE(g.matrix->addSeqToChord(c, 0, 60, g.addRead(59), 1, 60, stringbuffer(del.c_str())));
    Alignment a;
    a.set(g.matrix, c, false, 0);
    ASSERT_TRUE(a.rows[0].isRef);
    VarStats v;
    v.accno = "chr1";
    v.startPos = v.endPos = 31;
    v.refBases = "A";
    v.varBases = "-";
    v.varStartCol = 30;
    v.varEndCol = 31;
    v.fwdWithVar = 1;
    v.posOffset = 0;
    // Printers take row indexes, not read ids, so the id is translated after the alignment is set.
    const int delRow = a.getRowNum(3);
    Capture out;
    // The reference row is left out of the total: one of three reads gives 33%. The other reads
    // are found without being listed by the caller.
    EXPECT_TRUE(a.varPrint(out.fp, 28, 33, 0, true, false, false, {delRow}, v, {}, false));
    EXPECT_EQ(out.text(), ">chr1\t31\t31\tA\t-\t3\t33%\n\n"
                          "Reads with Difference:\n"  // the reference leads; no consensus line
                          "reference                    29+ TGACG 33\n"
                          "3                      29+ TG-CG 32\n\n"
                          "Other Reads:\n"
                          "1                      29+ TGACG 33\n"
                          "2                      29+ TGACG 33\n\n");
    // In the structural-variant block rows without a decoded read are labelled "reference", and
    // row 0 leads only the first group.
    std::vector<int> others;
    // Row 0 is in this list too, yet just the two matching reads are printed under the second
    // heading.
    for (int r = 0; r < a.getNumRows(); r++)
        if (r != delRow) others.push_back(r);
    stringbuffer sv;
    a.svPrint(sv, 28, 33, 120, true, true, false, {delRow}, v, {}, false, nullptr, others, false);
    EXPECT_EQ(sv.c_str(), std::string("Reads with Difference:\n"
                                      "reference                    29+ TGACG 33\n"
                                      "reference                    29+ TG-CG 32\n\n"
                                      "Other Reads:\n"
                                      "reference                    29+ TGACG 33\n"
                                      "reference                    29+ TGACG 33\n\n"));
}
