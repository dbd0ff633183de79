#include "overlap/LongOverlapper.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FlowSim.h"
#include "ProjectFixture.h"
#include "align/DiffAlign.h"
#include "overlap/LongSeedTable.h"
#include "project/Context.h"
#include "reads/SeqUtil.h"
#include "readstore/SeqCache.h"
#include "util/stringbuffer.h"

namespace {

/// An assembly project whose read store holds the given reads (ids 0..n-1), indexed in a
/// long-read table with windows of 150.
struct LongSetup {
    ProjectFixture proj{ProjectFixture::ASSEMBLY};
    std::unique_ptr<Context> ctx;
    std::unique_ptr<SeqCache> store;
    std::unique_ptr<LongSeedTable> table;

    explicit LongSetup(const std::vector<std::string>& reads, int identity = 90) {
        proj.edit([&](Context& c) { c.overlapMinMatchIdentity = identity; });
        ctx.reset(proj.open());
        ctx->numCPU = 2;
        store.reset(new SeqCache(ctx.get(), false));
        table.reset(new LongSeedTable(ctx.get(), 150, reads.size()));
        std::vector<unsigned char> scores(5000, 30);
        for (size_t i = 0; i < reads.size(); i++) {
            store->packedReads.setSequence(int(i), int(reads[i].size()), reads[i].c_str(), scores.data());
            table->addSeeds(int(i), stringbuffer(reads[i].c_str()));
        }
        table->buildTree();
    }
};

/// A record of n columns of which `mismatches` differ (substitutions), coordinates 1..n.
DiffAlign* record(DiffAlignBuffer& pool, int subjId, int n, int mismatches) {
    DiffAlign* a = pool.newDiffAlign();
    a->_startCompact();
    a->origQalignBuf.append(n, 'A');
    a->origSalignBuf.append(n - mismatches, 'A');
    a->origSalignBuf.append(mismatches, 'C');
    a->computeStats();
    a->queryId = 0;
    a->subjId = subjId;
    a->queryStart = a->subjStart = 1;
    a->queryEnd = a->subjEnd = n;
    return a;
}

}  // namespace

TEST(LongOverlapper, OverlapsOfSimulatedLongReadsSkipSelfAndKeepOnePerSubject) {
    FlowSim sim(31);
    const std::string genome = sim.randomSequence(6000);
    // Read 0 = 1..1000; read 1 = 501..1500 (forward); read 2 = 801..1800 reversed; read 3
    // unrelated; read 4 = a copy of read 0's last 700 bases twice over (two hits on one subject).
    const std::string r0 = genome.substr(0, 1000);
    const std::vector<std::string> reads = {r0, genome.substr(500, 1000),
                                            SeqUtil::reverseComplement(genome.substr(800, 1000)),
                                            genome.substr(4000, 1000), genome.substr(300, 700)};
    LongSetup s(reads);
    LongOverlapper f(s.table.get(), s.store.get());
    EXPECT_FLOAT_EQ(f.minIdentity, 90.0f);
    f.findOverlaps(0, stringbuffer(r0.c_str()), "r0");
    bool selfHit = false;
    for (const LongHit* h : f.hits) selfHit |= h->subjId == 0;
    EXPECT_TRUE(selfHit);  // the query's own windows are in the table ...
    std::vector<DiffAlign*> out;
    f.doExtensions(out, 0, 0);
    std::vector<int> subjects;
    for (const DiffAlign* a : out) {
        subjects.push_back(a->subjId);
        EXPECT_TRUE(a->isTrueOverlap);
        EXPECT_EQ(a->score, 2 * a->ident - 4 * (a->ins + a->del) - 8 * a->sub);
    }
    EXPECT_EQ(subjects, (std::vector<int>{1, 2, 4}));  // ... but never aligned; one per subject
    EXPECT_EQ(out[0]->queryStart, 501);
    EXPECT_EQ(out[0]->queryEnd, 1000);

    // A job range drops alignments inside it; from = 0 drops nothing.
    f.findOverlaps(0, stringbuffer(r0.c_str()), "r0");
    f.doExtensions(out, 600, 1000);
    subjects.clear();
    for (const DiffAlign* a : out) subjects.push_back(a->subjId);
    EXPECT_EQ(subjects, (std::vector<int>{1, 4}));

    // No hits: an empty list.
    const std::string lone = sim.randomSequence(800);
    f.findOverlaps(9, stringbuffer(lone.c_str()), "lone");
    f.doExtensions(out, 0, 0);
    EXPECT_TRUE(f.hits.empty());
    EXPECT_TRUE(out.empty());
}

TEST(LongOverlapper, AcceptanceIdentityBestPerSubjectAndFalseRanges) {
    LongSetup s({std::string(400, 'A')});
    LongOverlapper f(s.table.get(), s.store.get());
    std::vector<DiffAlign*> out;
    // Identity exactly at the threshold is accepted, just below it is not.
    f.addToOverlaps(out, record(f.alignBuffer, 5, 100, 10));
    ASSERT_EQ(out.size(), 1u);
    f.addToOverlaps(out, record(f.alignBuffer, 6, 1000, 101));
    EXPECT_EQ(out.size(), 1u);

    // Scores 10, 30, 30 on one subject: the first record scoring 30 stays.
    out.clear();
    DiffAlign* a = record(f.alignBuffer, 7, 5, 0);
    DiffAlign* b = record(f.alignBuffer, 7, 15, 0);
    DiffAlign* c = record(f.alignBuffer, 7, 15, 0);
    f.addToOverlaps(out, a);
    f.addToOverlaps(out, b);
    f.addToOverlaps(out, c);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], b);
    EXPECT_EQ(b->score, 30);

    // False range (100, 300, 5).
    f.falseOverlapList() = {{100, 300, 5}};
    struct Case {
        int qs, qe, diffs;
        bool kept;
    };
    for (const Case k : {Case{97, 303, 5, false}, Case{97, 303, 4, true}, Case{95, 300, 5, true}}) {
        out.clear();
        DiffAlign* r = record(f.alignBuffer, 8, 300, 0);
        r->queryStart = k.qs;
        r->queryEnd = k.qe;
        r->origdiff = k.diffs;
        f.addToOverlaps(out, r);
        EXPECT_EQ(out.size(), k.kept ? 1u : 0u) << k.qs << ".." << k.qe << " " << k.diffs;
    }
}
