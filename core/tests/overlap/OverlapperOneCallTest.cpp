/*
 * Runs the one-call form of the finder from query to finished lists and checks coordinates,
 * per-file counters and log lines. Subject bases come from a store attached to the finder, from a
 * store passed to the call, or from a chord matrix, and the cases cover these sources in turn. Two
 * cases reuse one finder for a second query, so its counters add up while its records start
 * afresh. The last test pins the preconditions, which end the process when broken.
 */
#include "overlap/Overlapper.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ChordGraphSetup.h"
#include "OverlapTestUtil.h"
#include "SeqCacheSetup.h"
#include "chords/ChordMatrix.h"
#include "reads/SeqFile.h"
#include "reads/SeqUtil.h"
#include "util/Logger.h"

using overlaptest::FinderSetup;

namespace {

// The seed fixes the result, so a query can be rebuilt exactly. The tests give each sequence a
// seed of its own, which keeps fillers unrelated to the references.
std::string randomSeq(uint64_t seed, size_t n) {
    FlowSim sim(seed);
    return sim.randomSequence(n);
}

// Gives an empty string when the file cannot be opened, so a missing log shows up as a failed
// comparison. Lines longer than the buffer arrive in pieces and are joined again.
std::string readFile(const std::string& path) {
    std::string text;
    FILE* fp = fopen(path.c_str(), "r");
    if (fp == nullptr) return text;
    char buf[512];
    while (fgets(buf, sizeof buf, fp)) text += buf;
    fclose(fp);
    return text;
}

/// A special-mode table (mode 2) over two short sequences, as read trimming builds it.
struct SpecialSetup {
    // The project is an assembly, but a nonzero mode makes build() store the sequences as
    // references and seed them uncompressed.
    FinderSetup s{ProjectFixture::ASSEMBLY};
    std::string a = randomSeq(101, 40), b = randomSeq(102, 36);
    SpecialSetup() {
        s.open();
        s.build({a, b}, 2);
        // Names must be added in the order of the table ids: a is 0 and b is 1.
        addTestReference(*s.store, "a", int(a.size()));
        addTestReference(*s.store, "b", int(b.size()));
    }
};

}  // namespace

TEST(OverlapperOneCall, SpecialModeListsLogLineAndCounters) {
    SpecialSetup sp;
    // b reverse-complemented inside the read, a forward: two lists, one alignment each.
    const std::string q = randomSeq(103, 30) + SeqUtil::reverseComplement(sp.b) + randomSeq(104, 25) + sp.a +
                          randomSeq(105, 20);
    // The query is 151 bases long: filler 1..30, reversed b 31..66, filler 67..91, a 92..131,
    // filler 132..151. Both ways of getting subject bases must give the same result.
    for (const bool flag : {true, false}) {
        Overlapper f(sp.s.table.get());
        if (flag) sp.s.attach(f);
        Logger log;
        const std::string path = sp.s.proj.temp().path() + "/onecall.log";
        ASSERT_TRUE(log.add(path, 0, "w"));
        f.logger = &log;
        Overlapper::OverlapLists out;
        // Without useSeqBasesFlag the windows are filled from the store.
        ASSERT_TRUE(f.findOverlaps(nullptr, sp.s.store.get(), 0, stringbuffer(q.c_str()), out, nullptr));
        ASSERT_EQ(out.size(), 2u) << flag;
        for (const auto& list : out) ASSERT_EQ(list.size(), 1u);
        // The order of the two lists is left open, so they are told apart by strand.
        const DiffAlign* fwd = out[0][0]->dir == 0 ? out[0][0] : out[1][0];
        const DiffAlign* rev = out[0][0]->dir == 0 ? out[1][0] : out[0][0];
        EXPECT_EQ(fwd->subjId, 0);
        EXPECT_EQ(fwd->queryStart, 30 + 36 + 25 + 1);
        EXPECT_EQ(fwd->queryEnd, 30 + 36 + 25 + 40);
        EXPECT_EQ(rev->subjId, 1);
        // A reverse alignment runs down the query: b occupies 31..66, so it starts at 66 and ends
        // at 31.
        EXPECT_EQ(rev->queryStart, 30 + 36);
        EXPECT_EQ(rev->queryEnd, 31);
        EXPECT_EQ(f.numFiles, 1);
        // The counters hold one slot per file, and this setup counts as a single file.
        EXPECT_EQ(f.numSearches, std::vector<int>{1});
        EXPECT_EQ(f.numReported, std::vector<int>{2});
        EXPECT_EQ(f.numFound, std::vector<int>{2});

        // A second call recycles the first call's records and starts a new query.
        out.clear();
        // The finder and log are kept, but out must be emptied first because the call insists on
        // an empty result list. With 20 filler bases in front, a starts at 21.
        const std::string q2 = randomSeq(106, 20) + sp.a;
        ASSERT_TRUE(f.findOverlaps(nullptr, sp.s.store.get(), 1, stringbuffer(q2.c_str()), out, nullptr));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0][0]->queryId, 1);
        EXPECT_EQ(out[0][0]->queryStart, 21);
        // One record in use shows that the two of the first call were given back.
        EXPECT_EQ(f.diffAlignPool.usedCount, 1);
        EXPECT_EQ(f.totalSearches, 2);
        EXPECT_EQ(f.numSearches, std::vector<int>{2});
        // Closing the log first makes sure its lines are in the file before it is read.
        log.close();
        // The one-call form never reports hits or windows.
        EXPECT_EQ(readFile(path), ">Query seq 0 [] (0 hits, 0 windows, 2 found, 2 reported):\n"
                                  ">Query seq 1 [] (0 hits, 0 windows, 1 found, 1 reported):\n");
    }
}

TEST(OverlapperOneCall, QueryBelowSeedLengthFindsNothing) {
    SpecialSetup sp;
    Overlapper f(sp.s.table.get());
    sp.s.attach(f);
    Overlapper::OverlapLists out;
    // The nine bases are a true prefix of a, so the length alone prevents a hit. The call still
    // succeeds and counts as a search.
    EXPECT_TRUE(f.findOverlaps(nullptr, sp.s.store.get(), 0, stringbuffer(sp.a.substr(0, 9).c_str()), out, nullptr));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(f.totalSeedHits, 0);
    EXPECT_EQ(f.numSearches, std::vector<int>{1});
    EXPECT_EQ(f.numReported, std::vector<int>{0});
}

TEST(OverlapperOneCall, ChordMatrixFillsWindowsNamesTheQueryAndCountsItsFile) {
    // A mapping graph: one reference in chords, reads in two files; the query read lies in
    // file 1. Its windows are filled from the chord matrix alone.
    ChordGraphSetup g(false);
    const std::string genome = randomSeq(107, 3000);
    const int ref = g.addReference(genome);
    g.store->sfmList.push_back(new SeqFile(g.dir.path() + "/a.fna", g.ctx.get(), InputFile::FASTA_FILE));
    g.store->sfmList.push_back(new SeqFile(g.dir.path() + "/b.fna", g.ctx.get(), InputFile::FASTA_FILE));
    g.addRead(150);
    const int read = g.addRead(150);
    // The counters are kept by the file of the query, so this sends the read's search to slot 1
    // and leaves slot 0 at zero.
    g.store->scmList[size_t(read)].setFileIdx(1);
    g.store->renameMap["ref0"] = RenameInfo{"chrOne", ""};

    // Sized as in FinderSetup::build: one more than the number of sequences, then the longest and
    // the total length, which are equal for a single genome.
    SeedTable table(2, int(genome.size()), g.ctx.get(), 0, false, genome.size());
    table.addSeeds(ref, stringbuffer(genome.c_str()), 1, 0, false, nullptr);
    table.buildTree();
    // No store is attached and none is passed below, which leaves the matrix as the source of
    // bases.
    Overlapper f(&table);
    Logger log;
    const std::string path = g.dir.path() + "/onecall.log";
    ASSERT_TRUE(log.add(path, 0, "w"));
    f.logger = &log;

    // Offset 1200 is 0-based, so the piece covers reference bases 1201..1350. Being reversed, the
    // query is expected to run from 150 down to 1 while the subject runs upwards.
    const std::string q = SeqUtil::reverseComplement(genome.substr(1200, 150));
    Overlapper::OverlapLists out;
    ASSERT_TRUE(f.findOverlaps(g.matrix, nullptr, read, stringbuffer(q.c_str()), out, nullptr));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0][0]->subjId, ref);
    EXPECT_EQ(out[0][0]->queryStart, 150);
    EXPECT_EQ(out[0][0]->queryEnd, 1);
    EXPECT_EQ(out[0][0]->subjStart, 1201);
    EXPECT_EQ(out[0][0]->subjEnd, 1350);
    EXPECT_EQ(f.numFiles, 2);
    EXPECT_EQ(f.numSearches, (std::vector<int>{0, 1}));
    EXPECT_EQ(f.numReported, (std::vector<int>{0, 1}));

    // A renamed entry is logged by its new name.
    out.clear();
    // The query now carries the id of the reference itself, which is what brings the renamed entry
    // into the log. The match of the sequence with itself is still reported.
    ASSERT_TRUE(f.findOverlaps(g.matrix, nullptr, ref, stringbuffer(genome.substr(500, 100).c_str()), out, nullptr));
    log.close();
    EXPECT_EQ(readFile(path), ">Query seq " + std::to_string(read) +
                                  " [read" + std::to_string(read) + "] (0 hits, 0 windows, 1 found, 1 reported):\n"
                                  ">Query seq 0 [chrOne] (0 hits, 0 windows, 1 found, 1 reported):\n");
}

TEST(OverlapperOneCallDeath, Assertions) {
    // The threadsafe style runs the test again from its start in a child process for each death
    // check, so the setup above the check is rebuilt there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SpecialSetup sp;
    const stringbuffer q(randomSeq(108, 80).c_str());
    // The expected messages are regular expressions, hence the escaped parentheses.
    EXPECT_DEATH(
        {
            Overlapper f(sp.s.table.get());
            Overlapper::OverlapLists out;
            f.findOverlaps(nullptr, sp.s.store.get(), 0, stringbuffer(""), out, nullptr);
        },
        "sQuery.size\\(\\) > 0");
    // The result list must be empty on entry; one empty inner list is enough to break that.
    EXPECT_DEATH(
        {
            Overlapper f(sp.s.table.get());
            Overlapper::OverlapLists out(1);
            f.findOverlaps(nullptr, sp.s.store.get(), 0, q, out, nullptr);
        },
        "!overlapsOut.size\\(\\)");
    // The constructor already registered the table, so adding it again makes two, and the one-call
    // form accepts exactly one.
    EXPECT_DEATH(
        {
            Overlapper f(sp.s.table.get());
            f.seedTableList.push_back(sp.s.table.get());
            Overlapper::OverlapLists out;
            f.findOverlaps(nullptr, sp.s.store.get(), 0, q, out, nullptr);
        },
        "seedTableList.size\\(\\) == 1");
    // A special-mode finder with read-store bases but neither store nor chord matrix given.
    EXPECT_DEATH(
        {
            Overlapper f(sp.s.table.get());
            sp.s.attach(f);
            Overlapper::OverlapLists out;
            f.findOverlaps(nullptr, nullptr, 0, q, out, nullptr);
        },
        "chordMatrix != __null \\|\\| \\(isVectorTrim && seqCache != __null\\)");
    // An empty table and windows to fill without any source.
    EXPECT_DEATH(
        {
            FinderSetup e(ProjectFixture::ASSEMBLY);
            e.open();
            e.build({}, 2);
            Overlapper f(e.table.get());
            Overlapper::OverlapLists out;
            f.findOverlaps(nullptr, nullptr, 0, q, out, nullptr);
        },
        "Error: Unable to fill sequences during init phase for trimming\\.");
}
