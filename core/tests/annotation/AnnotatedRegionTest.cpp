/*
 * Checks how one annotated interval builds its semicolon-joined annotation text, hands single
 * fields back, names its type and relates to other intervals. The constructor cuts the texts,
 * turns alleles to the plus strand and enforces its invariants; getGeneAnnotation then reads
 * fields out of the joined string. The interval functions are static and work on plain pairs with
 * both ends included.
 */
#include "annotation/AnnotatedRegion.h"

#include <gtest/gtest.h>

#include "util/IntNull.h"

namespace {

typedef AnnotatedRegion AR;

AR gene(const std::string& name, const std::string& s1 = "", const std::string& s3 = "") {
    return AR(0, 1, 10, 0, 0, AR::GENE_REGION, name, s1, "", s3, "", "");
}

}  // namespace

TEST(AnnotatedRegion, TextsAreCutAtTheirFirstSeparator) {
    // The name is cut at the semicolon because that character separates the fields. Six fields are
    // joined, so a lone name is followed by five separators.
    EXPECT_EQ(gene("chr1;x").annotation, "chr1;;;;;");
    EXPECT_EQ(gene("G", "A,B").getGeneAnnotation(AR::GENE_ID), "A");
    EXPECT_EQ(gene("G", "a:b").getGeneAnnotation(AR::GENE_ID), "a");
    // A text that starts with a separator is cut to nothing, but its field keeps its place, so the
    // later fields do not shift.
    EXPECT_EQ(gene(";lead", "x", "desc").annotation, ";x;;desc;;");
    EXPECT_EQ(gene(";lead").getGeneAnnotation(AR::GENE_NAME), "");
}

TEST(AnnotatedRegion, VariationAllelesOnTheMinusStrandAreReverseComplemented) {
    struct Case { int strand; const char* alleles; const char* stored; };
    // With strand 1 each allele is reversed and complemented by itself: CCT reads backwards as TCC
    // and becomes AGG. The order around the slash stays, a dash is kept, and "A/G,C" loses its
    // part from the comma on.
    const Case cases[] = {{1, "A/G", "T/C"}, {1, "A/CCT", "T/AGG"}, {0, "A/G", "A/G"},
                          {1, "A/G,C", "T/C"}, {1, "-/AC", "-/GT"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alleles);
        AR snp(0, 5, 5, c.strand, 0, AR::VARIATION_REGION, "rs1", "A", c.alleles, "x", "y", "z");
        EXPECT_EQ(snp.annotation, std::string("rs1;A;") + c.stored);
        EXPECT_EQ(snp.getGeneAnnotation(AR::SNP_OBSERVED), c.stored);
        EXPECT_EQ(snp.getGeneAnnotation(AR::SNP_REF_ALLELE), "A");
        EXPECT_EQ(snp.getGeneAnnotation(AR::GENE_DESCRIPTION), "");  // only three fields
    }
}

TEST(AnnotatedRegion, MissingFieldsReadAsEmpty) {
    AR r = gene("G", "id", "desc");
    EXPECT_EQ(r.getGeneAnnotation(AR::GENE_DESCRIPTION), "desc");
    // Index 5 is the last of the six fields, present but empty; index 9 lies past the end. Both
    // read as an empty string.
    EXPECT_EQ(r.getGeneAnnotation((AR::GeneAnnotation)5), "");
    EXPECT_EQ(r.getGeneAnnotation((AR::GeneAnnotation)9), "");
}

TEST(AnnotatedRegion, OtherRegionIsStoredAs255AndNamed) {
    AR r(0, 1, 2, 0, 0, AR::OTHER_REGION, "n", "n", "", "", "", "");
    EXPECT_EQ(r.type, 255);
    EXPECT_STREQ(AR::typeName(r.type), "OTHER_REGION");
    EXPECT_STREQ(AR::typeName(AR::CDS_REGION), "CDS_REGION");
    EXPECT_STREQ(AR::typeName(77), "UNKNOWN_REGION_TYPE");
}

TEST(AnnotatedRegion, IntervalRelations) {
    struct Case { AR::Interval a, b; AR::Relation rel; unsigned dist; AR::Interval cut; };
    // Disjoint intervals give this null value for both ends of their intersection.
    const unsigned N = (unsigned)INTNULL;
    // The distance is the difference of the facing ends, so the neighbours 1..5 and 6..9 are 1
    // apart and 1..5 and 10..12 are 5 apart. Sharing the single base 5 is already an overlap with
    // distance 0.
    const Case cases[] = {
        {{1, 5}, {6, 9}, AR::BEFORE, 1, {N, N}},
        {{6, 9}, {1, 5}, AR::AFTER, 1, {N, N}},
        {{1, 5}, {10, 12}, AR::BEFORE, 5, {N, N}},
        {{1, 9}, {3, 4}, AR::CONTAINS, 0, {3, 4}},
        {{3, 4}, {1, 9}, AR::INSIDE, 0, {3, 4}},
        {{2, 7}, {2, 7}, AR::SAME, 0, {2, 7}},
        {{1, 6}, {4, 9}, AR::OVERLAP_LEFT, 0, {4, 6}},
        {{4, 9}, {1, 6}, AR::OVERLAP_RIGHT, 0, {4, 6}},
        {{1, 5}, {5, 9}, AR::OVERLAP_LEFT, 0, {5, 5}},
        {{1, 9}, {1, 4}, AR::CONTAINS, 0, {1, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a.first << ".." << c.a.second << " vs " << c.b.first
                                        << ".." << c.b.second);
        EXPECT_EQ(AR::compare(c.a, c.b), c.rel);
        EXPECT_EQ(AR::distance(c.a, c.b), c.dist);
        EXPECT_EQ(AR::getIntersection(c.a, c.b), c.cut);
    }
}

TEST(AnnotatedRegionDeathTest, InvariantsAreInternalErrors) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each death case breaks one invariant, and the expected text is the failed condition itself,
    // so rewording a condition in the constructor breaks the match.
    EXPECT_EXIT(AR(0, 9, 5, 0, 0, AR::GENE_REGION, "", "", "", "", "", ""),
                testing::ExitedWithCode(255), "start >= 0 && end >= 0 && start <= end");
    EXPECT_EXIT(AR(0, 1, 5, 2, 0, AR::GENE_REGION, "", "", "", "", "", ""),
                testing::ExitedWithCode(255), "strand == 0 \\|\\| strand == 1");
    EXPECT_EXIT(AR(0, 1, 5, 0, 3, AR::CDS_REGION, "", "", "", "", "", ""),
                testing::ExitedWithCode(255), "frame == 0 \\|\\| frame == 1");
    EXPECT_EXIT(AR(0, 1, 5, 0, 0, 12, "", "", "", "", "", ""), testing::ExitedWithCode(255),
                "isValidType");
}
