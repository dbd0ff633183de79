#include "readstore/SeqTrim.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ExitCleanup.h"
#include "FlowSim.h"
#include "ProjectFixture.h"
#include "project/Context.h"

TEST(SeqTrim, ConstructorsTakeTheProjectSettings) {
    ProjectFixture fx(ProjectFixture::MAPPING);
    removeTreeAtExit(fx.temp().path());
    Context ctx(fx.dir(), fx.typeWord(), false);
    ctx.vectorDatabase = "/db/vec.fna";
    ctx.tesselMappingMode = true;
    SeqTrim t(&ctx);
    EXPECT_EQ(t.ctx, &ctx);
    EXPECT_EQ(t.logger, ctx.logger);
    EXPECT_EQ(t.vectorDatabase, "/db/vec.fna");
    EXPECT_EQ(t.screeningDatabase, "");
    EXPECT_TRUE(t.tesselMode);
    EXPECT_EQ(t.cdnaMode, ctx.cDNAMode);
    ASSERT_EQ(t.primerSeqs.size(), 2u);
    EXPECT_EQ(t.primerSeqs[0], BIRCH_PRIMER_SEQ);
    EXPECT_EQ(t.primerSeqs[1], CEDAR_PRIMER_SEQ);
    EXPECT_EQ(t.primerSeqs[0].size(), 44u);
    EXPECT_EQ(t.primerSeqs[1].size(), 30u);

    SeqTrim empty;
    EXPECT_EQ(empty.ctx, nullptr);
    EXPECT_TRUE(empty.primerSeqs.empty());
}

TEST(SeqTrim, PrimerTrimming) {
    ProjectFixture fx(ProjectFixture::MAPPING);
    removeTreeAtExit(fx.temp().path());
    Context ctx(fx.dir(), fx.typeWord(), false);
    SeqTrim t(&ctx);
    FlowSim sim(17);
    const std::string insert = sim.randomSequence(60);
    const std::string birch = BIRCH_PRIMER_SEQ, cedar = CEDAR_PRIMER_SEQ;
    std::string mutated = birch;
    mutated[10] = mutated[10] == 'A' ? 'C' : 'A';  // one difference inside the primer
    struct Case {
        const char* what;
        std::string bases;
        int left, want;
    };
    const Case cases[] = {
        {"first primer", insert + birch, 5, 60},
        {"second primer", insert + cedar, 5, 60},
        {"primer with one difference", insert + mutated, 5, 60},
        {"primer then N and A: both go first", insert + cedar + "NA", 5, 60},
        {"N at the end only", insert + "N", 5, 60},
        {"no primer", insert, 5, 60},
        {"a short primer end is not enough", insert + cedar.substr(0, 20), 5, 80},
        {"never below left", birch, 20, 20},
        {"Ns down to left", "ACGTNN", 4, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(t.doPrimerTrimming(c.bases.c_str(), c.left, int(c.bases.size())), c.want);
    }
    SeqTrim empty;  // no primers: only the Ns go
    EXPECT_EQ(empty.doPrimerTrimming((insert + birch + "N").c_str(), 1, 105), 104);
}
