/*
 * Checks codon lookup, translation of strings and ranges, codon base positions, the search for
 * open reading frames and their printed alignment against results worked out by hand. Ranges and
 * OrfInfo count bases from 0 and include their end, while the printed alignment counts from 1. The
 * helpers describe and printed turn a frame list and FILE output into strings, so one comparison
 * covers order, bounds and counts together.
 */
#include "reads/GeneticCode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "util/IntNull.h"
#include "util/stringbuffer.h"

namespace {

TEST(GeneticCode, CodonLookup) {
    EXPECT_EQ(aaCode("atg"), 'M');
    EXPECT_EQ(aaCode("TGA"), '*');
    // Fewer than three letters, an N or a U match no codon and give X. In a longer string the
    // first three letters decide, as TAAxyz shows below.
    EXPECT_EQ(aaCode("AT"), 'X');
    EXPECT_EQ(aaCode("ANG"), 'X');
    EXPECT_EQ(aaCode("AUG"), 'X');
    EXPECT_EQ(aaCode(""), 'X');
    EXPECT_EQ(aaName("TGG"), "Tryptophan");
    EXPECT_EQ(aaAbriv("TGG"), "Trp");
    EXPECT_EQ(aaName("TAAxyz"), "Stop Codon");
    EXPECT_EQ(aaAbriv("TAG"), "Term");
    EXPECT_EQ(aaName("zz"), "Unknown Amino Acid");
    EXPECT_EQ(aaAbriv("a"), "Xaa");
    EXPECT_EQ(aaName("gac"), "Aspartic acid");
}

TEST(GeneticCode, WholeTableMatchesStandardCode) {
    // NCBI table 1 with the bases of each codon position in the order T, C, A, G.
    const char* standard = "FFLLSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG";
    // The loops visit codon number 16i + 4j + m, in step with k. ATG is i = 2, j = 0, m = 3, so k
    // = 35, where the table holds M.
    const char* order = "TCAG";
    int k = 0;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            for (int m = 0; m < 4; m++, k++) {
                const char codon[4] = {order[i], order[j], order[m], 0};
                EXPECT_EQ(aaCode(codon), standard[k]) << codon;
            }
}

TEST(GeneticCode, TranslateString) {
    EXPECT_EQ(dna2aa(std::string("ATGAAATAG")), "MK*");
    // Two bases are left after the second codon and are dropped, whereas a whole codon of unknown
    // bases still gives an X.
    EXPECT_EQ(dna2aa(std::string("ATGAAATA")), "MK");
    EXPECT_EQ(dna2aa(std::string("AT")), "");
    EXPECT_EQ(dna2aa(std::string("ATGNNN")), "MX");
}

TEST(GeneticCode, TranslateRange) {
    stringbuffer dna("ATGAAATAG"), out;
    // The last argument picks the form: true gives one character per base, with the amino acid at
    // the codon's first base and dots elsewhere, so the result lines up under the read; false
    // gives the amino acids alone.
    ASSERT_TRUE(dna2aa(dna, out, 0, 8, 0, 0, true));
    EXPECT_STREQ(out.c_str(), "M..K..*..");
    ASSERT_TRUE(dna2aa(dna, out, 0, 8, 1, 0, true));  // CTATTTCAT, reversed to line up
    EXPECT_STREQ(out.c_str(), "..H..F..L");
    ASSERT_TRUE(dna2aa(dna, out, 0, 8, 1, 0, false));
    EXPECT_STREQ(out.c_str(), "LFH");
    ASSERT_TRUE(dna2aa(dna, out, 0, 8, 0, 0, false));
    EXPECT_STREQ(out.c_str(), "MK*");
    ASSERT_TRUE(dna2aa(dna, out, 0, 8, 0, 1, false));  // codons at 1 and 4
    EXPECT_STREQ(out.c_str(), "*N");
    // The bases before the start still get dots, which keeps the columns those of the whole read.
    ASSERT_TRUE(dna2aa(dna, out, 3, 8, 0, 0, true));
    EXPECT_STREQ(out.c_str(), "...K..*..");

    struct Refused { int start, end; char strand, frame; };
    // In turn: one base only, start after end, a strand other than 0 or 1, a frame above 2, two
    // bases only, and a negative start. A refused call must leave the output buffer as it was.
    const Refused refused[] = {{4, 4, 0, 0}, {5, 2, 0, 0}, {0, 8, 2, 0}, {0, 8, 0, 3}, {0, 1, 0, 0}, {-3, 8, 0, 0}};
    for (const auto& r : refused) {
        stringbuffer keep("kept");
        EXPECT_FALSE(dna2aa(dna, keep, r.start, r.end, r.strand, r.frame, false)) << r.start << " " << r.end;
        EXPECT_STREQ(keep.c_str(), "kept");
    }
    ASSERT_TRUE(dna2aa(dna, out, 0, 100, 1, 0, false));  // an end past the sequence is clamped
    EXPECT_STREQ(out.c_str(), "LFH");
}

TEST(GeneticCode, CodonBasePosition) {
    struct Case { int pos, cds, strand, phase, want; };
    // On strand 0 with cds 3 the codons start at 3, 6 and 9, so base 10 gives 9; phase 1 shifts
    // them to 5 and 8 and gives 8. On strand 1 they run down from 12 to 9, so bases 10 and 11 give
    // 12. A base before the start in reading direction, a strand of 2 or a phase of 3 gives
    // INTNULL.
    const Case cases[] = {{10, 3, 0, 0, 9},  {10, 3, 0, 1, 8},        {10, 12, 1, 0, 12},     {11, 12, 1, 0, 12},
                          {9, 12, 1, 0, 9},  {2, 3, 0, 0, INTNULL},   {13, 12, 1, 0, INTNULL}, {10, 3, 2, 0, INTNULL},
                          {10, 3, 0, 3, INTNULL}, {0, 3, 0, 0, INTNULL}, {10, 1, 1, 2, INTNULL}};
    for (const auto& c : cases)
        EXPECT_EQ(base2codonBasePos(c.pos, c.cds, c.strand, c.phase), c.want)
            << c.pos << " " << c.cds << " " << c.strand << " " << c.phase;
}

// Writes each frame as signed frame, start, end and number of start codons: "+2:1-3/0" is frame +2
// over bases 1 to 3 without a start.
std::string describe(const std::vector<OrfInfo>& orfs) {
    std::string s;
    for (const auto& o : orfs) {
        char b[64];
        snprintf(b, sizeof b, "%+d:%d-%d/%d ", o.frame, o.start, o.end, o.numStarts);
        s += b;
    }
    return s;
}

TEST(GeneticCode, OpenReadingFrames) {
    std::vector<OrfInfo> orfs;
    // Reverse frames are given in positions of the forward read: -2 skips the last base and covers
    // bases 7 down to 2, hence 2-7.
    EXPECT_FALSE(findOrfs(stringbuffer("ATGAAATAG"), orfs, 0, 0));
    // +1: the whole read; +2: TGA with no start before it; +3: no stop, whole codons;
    // reverse frames have neither starts nor stops.
    EXPECT_EQ(describe(orfs), "+1:0-8/1 +2:1-3/0 +3:2-7/0 -1:0-8/0 -2:2-7/0 -3:1-6/0 ");

    orfs.clear();
    EXPECT_FALSE(findOrfs(stringbuffer("atgaaaaaaa"), orfs, 5, 0));  // no stop: runs to the end in whole codons
    ASSERT_FALSE(orfs.empty());
    EXPECT_EQ(describe({orfs[0]}), "+1:0-8/1 ");

    // Frame +1: ATG AAA TAA ATG ATG TGA CCC ATG CC
    orfs.clear();
    // After a stop the next frame opens at the next ATG, so CCC at 18 to 20 belongs to none. The
    // second ATG at 12 opens no frame of its own but raises the count to 2, and the last two bases
    // fill no codon.
    findOrfs(stringbuffer("ATGAAATAAATGATGTGACCCATGCC"), orfs, 0, 0);
    std::vector<OrfInfo> plus1;
    for (const auto& o : orfs)
        if (o.frame == 1) plus1.push_back(o);
    EXPECT_EQ(describe(plus1), "+1:0-8/1 +1:9-17/2 +1:21-23/1 ");

    // A stop before the first start gives a leading frame without a start.
    orfs.clear();
    findOrfs(stringbuffer("TAAATGCCCTAG"), orfs, 0, 0);
    plus1.clear();
    for (const auto& o : orfs)
        if (o.frame == 1) plus1.push_back(o);
    EXPECT_EQ(describe(plus1), "+1:0-2/0 +1:3-11/1 ");

    orfs.clear();
    // The result is no success flag: an N in the sequence gives true, and a sequence too short for
    // a codon gives false with an empty list.
    EXPECT_TRUE(findOrfs(stringbuffer("ATGNAATAG"), orfs, 0, 0));
    orfs.clear();
    EXPECT_FALSE(findOrfs(stringbuffer("AT"), orfs, 0, 0));
    EXPECT_TRUE(orfs.empty());
}

TEST(GeneticCode, OrfSorting) {
    std::vector<OrfInfo> orfs;
    // Order 1 sorts by start (0, 0, 1, 1, 2, 2). Order 2 below puts the longest first: 9, 9, 6, 6,
    // 6 and 3 bases.
    findOrfs(stringbuffer("ATGAAATAG"), orfs, 0, 1);
    EXPECT_EQ(describe(orfs), "+1:0-8/1 -1:0-8/0 +2:1-3/0 -3:1-6/0 +3:2-7/0 -2:2-7/0 ");
    orfs.clear();
    findOrfs(stringbuffer("ATGAAATAG"), orfs, 0, 2);
    EXPECT_EQ(describe(orfs), "-1:0-8/0 +1:0-8/1 +3:2-7/0 -2:2-7/0 -3:1-6/0 +2:1-3/0 ");
}

std::string printed(const std::string& name, const char* seq, const std::vector<OrfInfo>& orfs,
                    const std::vector<std::string>& proteins, int width) {
    char* buf = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buf, &size);
    printOrfAlign(f, name, stringbuffer(seq), orfs, proteins, width);
    // The close comes before buf and size are used, since open_memstream brings them up to date
    // only on a flush or close. The buffer then belongs to the caller, hence the free.
    fclose(f);
    std::string s(buf, size);
    free(buf);
    return s;
}

TEST(GeneticCode, OrfAlignmentPrint) {
    // Each protein belongs to the frame at the same index. The reverse protein LFH is printed from
    // right to left, so its counters run from 3 down to 1.
    const std::vector<OrfInfo> both = {{0, 8, 1, 1}, {0, 8, 0, -1}};
    EXPECT_EQ(printed("iso1", "ATGAAATAG", both, {"MK*", "LFH"}, 80),
              "iso1            1 ATGAAATAG 9\n"
              "+1:1..9*        1 M..K..*.. 3\n"
              "-1:1..9         3 ..H..F..L 1\n"
              "===============\n");
    // Blocks of four bases: the frame's counters carry over from block to block.
    EXPECT_EQ(printed("iso1", "ATGAAATAG", {both[0]}, {"MK*"}, 4),
              "iso1            1 ATGA 4\n"
              "+1:1..9         1 M..K 2\n"
              "---------------\n"
              "iso1            5 AATA 8\n"
              "+1:1..9         3 ..*. 3\n"
              "---------------\n"
              "iso1            9 G 9\n"
              "+1:1..9         3 . 3\n"
              "===============\n");
    // A frame that starts inside the block is indented to its first base.
    EXPECT_EQ(printed("c", "CCATGTAA", {{2, 7, 1, 3}}, {"M*"}, 80),
              "c               1 CCATGTAA 8\n"
              "+3:3..8         1   M..*.. 2\n"
              "===============\n");
    // Without frames nothing is printed, not even the sequence or the closing rule.
    EXPECT_EQ(printed("c", "ACGT", {}, {}, 80), "");
}

}  // namespace
