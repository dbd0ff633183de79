/*
 * Checks a table of genes keyed by id, with a depth count for each gene, and the text lines
 * written from it. Genes enter through incrDepth, which counts, or addGene, which does not; tables
 * can be merged and genes renamed through the rename map of a SeqCache. Printing takes its order
 * from a GeneSorter that wraps a comparison object, and its line format from the print mode or
 * from two totals.
 */
#include "annotation/GeneTable.h"

#include <gtest/gtest.h>

#include <sstream>

#include "project/Context.h"
#include "annotation/GeneSorter.h"
#include "readstore/SeqCache.h"
#include "TempDir.h"

namespace {

Gene makeGene(const std::string& name, const std::string& id, int depth = 0,
              const std::string& description = "") {
    Gene g;
    g.name = name;
    g.id = id;
    g.depth = depth;
    g.description = description;
    return g;
}

class ByDepth : public GeneSorterImpl {
public:
    // Deeper genes come first. Equal depths compare false both ways, and the printing test expects
    // such genes, a and c, in the order a, c.
    bool compare(const Gene& a, const Gene& b) const override { return a.depth > b.depth; }
};

}  // namespace

TEST(GeneTable, GenesAreKeyedByIdNotName) {
    GeneTable t;
    t.incrDepth(makeGene("first", "ID1"));
    // The id is known, so only the depth grows; the name of the first gene stays.
    t.incrDepth(makeGene("second", "ID1"));
    ASSERT_EQ(t.genes.size(), 1u);
    EXPECT_EQ(t.getGene("ID1").depth, 2);
    EXPECT_EQ(t.getGeneName("ID1"), "first");
    EXPECT_EQ(t.getGeneId("ID1"), "ID1");
    // addGene hands back the stored gene and leaves its depth at 0.
    EXPECT_EQ(t.addGene(makeGene("x", "ID2")).depth, 0);
}

TEST(GeneTable, AppendTableAddsDepths) {
    GeneTable a, b;
    a.addGene(makeGene("A", "A", 2));
    b.addGene(makeGene("A", "A", 3));
    b.addGene(makeGene("B", "B", 1));
    a.appendTable(b);
    EXPECT_EQ(a.getGene("A").depth, 5);
    EXPECT_EQ(a.getGene("B").depth, 1);
}

TEST(GeneTable, RenameGenesThroughTheStoreTable) {
    TempDir dir("genetable");
    Context ctx(dir.path(), "mapping", false);
    SeqCache store(&ctx, false);
    // The map is searched by gene name, not by id. A hit replaces the description too, so the
    // empty text here wipes "was described", while gene Z has no entry and keeps both.
    store.renameMap["OLD"] = RenameInfo{"NEW", ""};
    store.renameMap["K"] = RenameInfo{"K2", "kinase two"};
    GeneTable t;
    t.addGene(makeGene("OLD", "id1", 4, "was described"));
    t.addGene(makeGene("K", "id2", 1));
    t.addGene(makeGene("Z", "id3", 1, "kept"));
    t.renameGenes(&store);
    EXPECT_EQ(t.getGene("id1").name, "NEW");
    EXPECT_EQ(t.getGene("id1").description, "");
    EXPECT_EQ(t.getGene("id2").description, "kinase two");
    EXPECT_EQ(t.getGene("id3").name, "Z");
    EXPECT_EQ(t.getGene("id3").description, "kept");
}

TEST(GeneTable, GeneLines) {
    Gene g = makeGene("ABC1", "ABC1", 7, "kinase");
    std::ostringstream meta, depth, display;
    g.writeMetadata(meta);
    EXPECT_EQ(meta.str(), "ABC1\t7\tkinase\n");
    g.depth = 5;
    // The last two numbers are percentages of the two totals: 5 of 50 is 10 and 5 of 200 is 2.5.
    g.printDepth(depth, 50, 200);
    EXPECT_EQ(depth.str(), "ABC1\t5\t10\t2.5\tkinase\n");
    g.txDescription = "tx";
    g.print(display);
    EXPECT_EQ(display.str(), "ABC1                     \t\t \t0\ttx\n");

    std::ostringstream modes;
    // This mode writes nothing, not even a line end, so the metadata line is all that reaches the
    // stream.
    g.printMode = Gene::PRINT_NONE;
    modes << g;
    g.printMode = Gene::PRINT_METADATA;
    modes << g;
    EXPECT_EQ(modes.str(), "ABC1\t5\tkinase\n");
}

TEST(GeneTable, PrintSortedAndInModes) {
    GeneTable t;
    t.addGene(makeGene("a", "a", 1, "d1"));
    t.addGene(makeGene("b", "b", 9, "d2"));
    t.addGene(makeGene("c", "c", 1, "d3"));
    ByDepth impl;
    GeneSorter sorter(&impl);

    std::ostringstream out1, out2;
    t.print(out1, out2, &sorter, 100, 10);
    // Depth 9 is 9 percent of 100 and 90 percent of 10. The first stream ends with an extra blank
    // line, the second does not.
    EXPECT_EQ(out1.str(), "b\t9\t9\t90\td2\na\t1\t1\t10\td1\nc\t1\t1\t10\td3\n\n");
    EXPECT_EQ(out2.str(), "b\t9\t9\t90\td2\na\t1\t1\t10\td1\nc\t1\t1\t10\td3\n");

    std::ostringstream meta, none;
    t.print(meta, nullptr, Gene::PRINT_METADATA);
    EXPECT_EQ(meta.str(), "a\t1\td1\nb\t9\td2\nc\t1\td3\n\n");
    t.print(none, &sorter, Gene::PRINT_NONE);
    // The genes are silent in this mode, but the blank line that closes the table is still
    // written.
    EXPECT_EQ(none.str(), "\n");
}

TEST(GeneTableDeathTest, MissingGeneIsAnInternalError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GeneTable t;
    EXPECT_EXIT(t.getGene("nope"), testing::ExitedWithCode(255), "it != genes.end\\(\\)");
}
