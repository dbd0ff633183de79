/*
 * Checks how PairwiseStats saves its state to disk, restores it and refuses bad input. A test
 * fills records with generated numbers or composes a file's text by hand, passes it through
 * write() or read(), then compares fields or whole file bytes. The reference is added first and
 * takes record 0, so read files start at rfsList[1]. The flag given to read() chooses between
 * records that come from the store (false) and records rebuilt from the file (true). Input that
 * ends the process is tried in a child, so that the test itself survives.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "MemoryLimit.h"
#include "StatsFixture.h"
#include "TempDir.h"
#include "annotation/Gene.h"
#include "stats/PairwiseStats.h"

namespace {

// Distinct values in every counter and histogram of a record.
void fillRecord(ReadFileStats& r, int seed) {
    // The recurrence is a fixed sequence, so a seed gives the same record on each run. Seed 3
    // starts with 3 * 37 + 11 = 122. Values stay below 100003, so the product cannot overflow an
    // int.
    int v = seed;
    auto next = [&v]() { return v = (v * 37 + 11) % 100003; };
    r.numReads = next(), r.numReadsCur = next();
    // Five thousand million is above 4294967295, so a total squeezed through 32 bits on its way to
    // disk or back would come out changed.
    r.numBases = 5000000000ULL + uint64_t(next()), r.numBasesCur = uint64_t(next());
    r.numRepeats = next(), r.numRepeatsCur = next();
    r.numSearches = next(), r.numSearchesCur = next();
    // 4000000000 fits an unsigned 32-bit counter but not a signed one, which ends at 2147483647.
    r.numSeedHits = 4000000000U, r.numSeedHitsCur = uint32_t(next());
    r.numFound = next(), r.numFoundCur = next(), r.numReported = next(), r.numReportedCur = next();
    r.numUsed = next(), r.numUsedCur = next(), r.numSeedHitLimit = next();
    r.numSeedHitLimitCur = next(), r.numHitPosLimit = next(), r.numHitPosLimitCur = next();
    r.numGCReadCnts = next(), r.numGCReadCntsCur = next();
    // Elements are overwritten in place and the vectors keep the lengths they came with, because
    // the number of values on a line is part of the file layout.
    for (auto* vec : {&r.accStats, &r.accStatsCur, &r.acc3PEndStats, &r.acc3PEndStatsCur,
                      &r.gcReadCnts, &r.gcReadCntsCur, &r.readLenStats, &r.readLenStatsCur,
                      &r.mapLenStats, &r.mapLenStatsCur, &r.mapDiffStats, &r.mapDiffStatsCur,
                      &r.basePosErrors, &r.basePosErrorsCur, &r.qualScoreBases,
                      &r.qualScoreBasesCur, &r.qualScoreErrors, &r.qualScoreErrorsCur})
        for (auto& x : *vec) x = next();
    // The largest product is 100002 * 40000 = 4000080000, still under 2^32, so these values pass
    // the signed range without wrapping.
    for (auto* vec : {&r.basePosBases, &r.basePosBasesCur, &r.nmerMultiStats, &r.nmerMultiStatsCur})
        for (auto& x : *vec) x = uint32_t(next()) * 40000U;
    for (auto* m : {&r.nmerStats, &r.nmerStatsCur})
        for (auto& row : *m)
            for (auto& x : row) x = uint32_t(next());
}

// A run of n tab-separated values counting up from base, closed by a newline: vals(3, 7) holds 7,
// 8 and 9. A value is its line's base plus its index, which is how the expected numbers in the
// tests are found.
std::string vals(int n, int base) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? "\t" : "") + std::to_string(base + i);
    return s + "\n";
}

// One block of the versioned layout with values base, base + 1, ... per line.
std::string block(const std::string& path, int histLen, bool with3p) {
    // In each pair of lines the current figures come before the totals: 5, 500, 1 go to the Cur
    // counters and 10, 1000, 2 to the totals. The seven-value pair works alike, so numHitPosLimit,
    // the last total, is 11 + 6 = 17.
    std::string s = path + "\n" + "5\t500\t1\n" + "10\t1000\t2\n" + vals(7, 1) + vals(7, 11) +
                    vals(14, 100) + vals(14, 200);
    // Version 1 has no such pair; its histograms follow the accuracy lines directly.
    if (with3p) s += vals(14, 300) + vals(14, 400);
    // Ten histograms whose bases run from 1000 to 10000. The first holds the current read lengths,
    // the last the total errors by position.
    for (int k = 0; k < 10; ++k) s += vals(histLen, 1000 * (k + 1));
    for (int k = 0; k < 4; ++k) s += vals(61, 50 * k);
    // Two matrices of 21 rows, current then total, one row per line. Row 20 of the total is
    // therefore k = 41, and its last value is 41 + 20 = 61.
    for (int k = 0; k < 42; ++k) s += vals(21, k);
    s += vals(21, 7) + vals(21, 8) + "3\t4\n" + vals(101, 9) + vals(101, 10);
    return s;
}

// Gives a test a store with one reference and two read files. Members are initialised in
// declaration order, so a.fna becomes record 1 and b.fna record 2; reordering them would shift the
// indexes the tests use.
class StateFiles : public ::testing::Test {
protected:
    StatsFixture f;
    int ref = f.addFile("/refs/genome.fna", true);
    int fileA = f.addFile("/data/a.fna");
    int fileB = f.addFile("/data/b.fna");
    std::string statsPath() const { return f.ctx->statsPath; }
};

// The second write starts from an object that got its contents by reading, so equal bytes in the
// four files mean that what the first write stored survived the trip.
TEST_F(StateFiles, WriteReadWriteIsByteIdentical) {
    f.ctx->cDNAMode = true;
    f.ctx->referenceMode = Context::REFERENCE_CDNA;
    PairwiseStats a(f.store.get());
    fillRecord(a.rfsList[1], 3);
    fillRecord(a.rfsList[2], 5);
    a.rfsList[1].readLenStats.assign(1601, 1234567);  // a line of about 12,800 characters
    a.numRefSeqs = 2;
    a.numRefSeqBases = 123456789012ULL;
    // Six different values, so two swapped words of the last line would be noticed.
    a.last100Bases = 1, a.last100Errors = 2, a.last50Bases = 3, a.last50Errors = 4;
    a.last20Bases = 5, a.last20Errors = 6;
    Gene g1, g2;
    g1.name = g1.id = "GENE1", g1.description = "first gene", g1.depth = 4;
    g2.name = g2.id = "GENE2", g2.description = "second", g2.depth = 9;
    // Genes go in with the smaller depth first, while the file expected below lists depth 9 before
    // depth 4: insertion order is not kept.
    a.rfsList[1].geneTable.addGene(g1);
    a.rfsList[1].geneTable.addGene(g2);
    a.repeatRegions.push_back({7, 0, 10, 40});
    a.repeatRegions.push_back({7, 1, 5, 9});
    a.chimericSegments.addSegment({9, 1, 1, 50, 100, 149, 2});
    a.chimericSegments.addSegment({8, 0, 60, 20, 300, 340, 0});
    ASSERT_TRUE(a.write(statsPath()));
    const std::string files[] = {statsPath(), f.ctx->repeatRegionMetadataPath,
                                 f.ctx->chimericMetadataPath, f.ctx->geneDepthMetadataPath};
    // The bytes are held in memory because the second write goes to the same paths.
    std::vector<std::string> first;
    for (const std::string& p : files) first.push_back(readFileBytes(p));
    size_t longest = 0;
    std::istringstream lines(first[0]);
    for (std::string l; std::getline(lines, l);) longest = std::max(longest, l.size());
    // Makes sure the long line really reached the file; without it the test could pass and say
    // nothing about long lines.
    EXPECT_GT(longest, 10000u);
    EXPECT_EQ(first[0].substr(0, 7), "ver.\t3\n");
    // A read file without genes still gets its line, with count 0, and a blank line closes each
    // list.
    EXPECT_EQ(first[3], "/data/a.fna\t2\nGENE2\t9\tsecond\nGENE1\t4\tfirst gene\n\n"
                        "/data/b.fna\t0\n\n");

    PairwiseStats b(f.store.get());
    ASSERT_TRUE(b.read(statsPath(), false));
    EXPECT_EQ(b.rfsList[1].readLenStats, a.rfsList[1].readLenStats);
    EXPECT_EQ(b.rfsList[2].nmerStats, a.rfsList[2].nmerStats);
    EXPECT_EQ(b.rfsList[1].geneTable.genes.size(), 2u);
    EXPECT_EQ(b.getNumChimeric(), 2);
    ASSERT_TRUE(b.write(statsPath()));
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(readFileBytes(files[i]), first[i]) << files[i];

    // Rebuilding takes the records (and their paths) from the file alone.
    PairwiseStats c(f.store.get());
    ASSERT_TRUE(c.read(statsPath(), true));
    ASSERT_EQ(c.rfsList.size(), 3u);
    EXPECT_EQ(c.rfsList[2].path, "/data/b.fna");
    EXPECT_EQ(c.rfsList[2].numBases, a.rfsList[2].numBases);
}

// Paths with blanks, quotes, ';' and '$' come back whole from both statistics files, in the
// engine's reading, in the removal's rebuilding and in the removal itself.
TEST(StateFilePaths, HostileNamesRoundTrip) {
    // The last path is the beginning of the first, so a path cut at its first blank would collide
    // with another entry. The blanks at the start and end of a name would be lost by a reader that
    // trims.
    const std::vector<std::string> paths = {"/data/a b.fna", "/data/c;d.fna", "/data/e'f.fna",
                                            "/d ir/$HOME \"q\".fna", "/data/ lead.fna", "/data/tail.fna ",
                                            "/data/a"};
    StatsFixture f;
    f.ctx->cDNAMode = true;
    f.ctx->referenceMode = Context::REFERENCE_CDNA;
    f.addFile("/refs/genome.fna", true);
    for (const std::string& p : paths) f.addFile(p);
    PairwiseStats a(f.store.get());
    // Index 0 is the reference and stays unfilled, so record i goes with paths[i - 1].
    for (size_t i = 1; i < a.rfsList.size(); ++i) {
        fillRecord(a.rfsList[i], int(i));
        Gene g;
        g.name = g.id = "G" + std::to_string(i), g.description = "gene of " + a.rfsList[i].path, g.depth = int(i);
        a.rfsList[i].geneTable.addGene(g);
    }
    const std::string statsPath = f.ctx->statsPath, genePath = f.ctx->geneDepthMetadataPath;
    ASSERT_TRUE(a.write(statsPath));
    const std::string stats = readFileBytes(statsPath), genes = readFileBytes(genePath);
    for (const std::string& p : paths) {
        // The newlines on both sides demand a line with the path and nothing else; without them
        // "/data/a" would also be found inside "/data/a b.fna".
        EXPECT_NE(stats.find("\n" + p + "\n"), std::string::npos) << p;
        EXPECT_NE(genes.find(p + "\t1\n"), std::string::npos) << p;
    }

    PairwiseStats b(f.store.get());
    ASSERT_TRUE(b.read(statsPath, false));
    for (size_t i = 1; i < b.rfsList.size(); ++i) {
        SCOPED_TRACE(paths[i - 1]);
        EXPECT_EQ(b.rfsList[i].path, paths[i - 1]);
        EXPECT_EQ(b.rfsList[i].numBases, a.rfsList[i].numBases);
        EXPECT_EQ(b.rfsList[i].gcReadCnts, a.rfsList[i].gcReadCnts);
        EXPECT_EQ(b.rfsList[i].geneTable.genes.size(), 1u);
    }
    ASSERT_TRUE(b.write(statsPath));
    EXPECT_EQ(readFileBytes(statsPath), stats);
    EXPECT_EQ(readFileBytes(genePath), genes);

    // The removal rebuilds the records from the files and finds each by its whole path.
    for (size_t k = 0; k < paths.size(); ++k) {
        SCOPED_TRACE(paths[k]);
        PairwiseStats c(f.store.get());
        // Each round reads the files afresh and expects the full list again, since the earlier
        // removal changed just its own object and was not written.
        ASSERT_TRUE(c.read(statsPath, true));
        ASSERT_EQ(c.rfsList.size(), paths.size() + 1);
        for (size_t i = 1; i < c.rfsList.size(); ++i) EXPECT_EQ(c.rfsList[i].path, paths[i - 1]);
        ASSERT_TRUE(c.removeReadFileStats(paths[k]));
        ASSERT_EQ(c.rfsList.size(), paths.size());
        // Here i walks the shortened list and j the original paths, jumping over the removed one.
        // With k = 2, i = 1, 2, 3 meets j = 0, 1, 3, so record 3 must hold what was record 4.
        for (size_t i = 1, j = 0; i < c.rfsList.size(); ++i, ++j) {
            if (j == k) ++j;
            EXPECT_EQ(c.rfsList[i].path, paths[j]);
            EXPECT_EQ(c.rfsList[i].numReads, a.rfsList[j + 1].numReads);
        }
    }
}

// A read file moved (its path rewritten in the statistics file only, as velMoveReads does): the
// gene depth file's older copy of the path neither wins on reading nor survives the next write.
TEST(StateFilePaths, MovedPathWinsOverTheGeneFilesCopy) {
    StatsFixture f;
    f.ctx->cDNAMode = true;
    f.ctx->referenceMode = Context::REFERENCE_CDNA;
    f.addFile("/refs/genome.fna", true);
    f.addFile("/old dir/a b.fna");
    PairwiseStats a(f.store.get());
    fillRecord(a.rfsList[1], 1);
    Gene g;
    g.name = g.id = "G1", g.description = "gene", g.depth = 3;
    a.rfsList[1].geneTable.addGene(g);
    const std::string statsPath = f.ctx->statsPath, genePath = f.ctx->geneDepthMetadataPath;
    ASSERT_TRUE(a.write(statsPath));
    std::string stats = readFileBytes(statsPath);
    const size_t at = stats.find("\n/old dir/a b.fna\n");
    ASSERT_NE(at, std::string::npos);
    stats.replace(at, 19, "\n/new dir/a b.fna\n");
    TempDir t;
    t.write("moved", stats);
    // rename() replaces the statistics file in one step, but works only within one file system, so
    // the temporary directory and the statistics path must share one.
    ASSERT_EQ(rename(t.file("moved").c_str(), statsPath.c_str()), 0);
    // The input file and the list entry each hold the path, so both are changed before a new
    // PairwiseStats is made from the store.
    f.store->sfmList[1]->inputFile->setPath("/new dir/a b.fna");
    f.store->sfmList[1]->path = "/new dir/a b.fna";

    PairwiseStats b(f.store.get());
    ASSERT_TRUE(b.read(statsPath, false));
    EXPECT_EQ(b.rfsList[1].path, "/new dir/a b.fna");
    // The gene depth file still names the old path at this point, yet its gene has to reach the
    // renamed record.
    EXPECT_EQ(b.rfsList[1].geneTable.genes.size(), 1u);
    ASSERT_TRUE(b.write(statsPath));
    EXPECT_NE(readFileBytes(genePath).find("/new dir/a b.fna\t1\n"), std::string::npos);
    EXPECT_EQ(readFileBytes(genePath).find("/old dir"), std::string::npos);
}

TEST_F(StateFiles, OlderVersionsRead) {
    // Version 1: 1001-value histograms, no 3'-end lines, no last line.
    TempDir t;
    // The second line holds the reference count, the reference bases and the number of records.
    // That number includes the reference, hence 3 for two blocks.
    t.write("v1", "ver.\t1\n2\t5000\t3\n" + block("/data/a.fna", 1001, false) +
                      block("/data/b.fna", 1001, false));
    PairwiseStats s1(f.store.get());
    // Histograms of 1001 values fill indexes 0 to 1000. The value at 1300 is set before reading to
    // see whether the read clears what lies beyond them.
    s1.rfsList[1].readLenStats[1300] = 77;
    ASSERT_TRUE(s1.read(t.file("v1"), false));
    const ReadFileStats& r = s1.rfsList[1];
    EXPECT_EQ(r.numReadsCur, 5);
    EXPECT_EQ(r.numBases, 1000u);
    EXPECT_EQ(r.numHitPosLimit, 17);
    EXPECT_EQ(r.accStats[13], 213);
    EXPECT_EQ(r.acc3PEndStats[0], 0);
    EXPECT_EQ(r.readLenStatsCur[1000], 2000);
    EXPECT_EQ(r.readLenStats[1300], 77);  // beyond the file's histogram: kept
    EXPECT_EQ(r.nmerStats[20][20], 41 + 20);
    EXPECT_EQ(r.gcReadCnts[100], 110);
    EXPECT_EQ(s1.numRefSeqBases, 5000u);
    EXPECT_EQ(s1.last100Bases, 0u);

    // Version 2: 3'-end lines and a last line of two words.
    t.write("v2", "ver.\t2\n2\t5000\t3\n" + block("/x/a.fna", 1001, true) +
                      block("/data/b.fna", 1001, true) + "8\t9\n");
    PairwiseStats s2(f.store.get());
    ASSERT_TRUE(s2.read(t.file("v2"), false));
    EXPECT_EQ(s2.rfsList[1].path, "/data/a.fna");  // same file name elsewhere: accepted
    // The 3'-end lines have bases 300 and 400, so index 5 of the total is 405.
    EXPECT_EQ(s2.rfsList[2].acc3PEndStats[5], 405);
    EXPECT_EQ(s2.last100Bases, 8u);
    EXPECT_EQ(s2.last100Errors, 9u);
    EXPECT_EQ(s2.last50Bases, 0u);
    EXPECT_FALSE(s2.oldFormat);
}

TEST_F(StateFiles, UnversionedLayoutFillsTheFirstReadFile) {
    // There is no version line, path or record count; the reference count 4 and its bases 123456
    // sit at the end of the totals line instead. Without a path the values can go by position
    // only.
    std::string s = "5\t500\t1\n10\t1000\t2\t4\t123456\n" + vals(7, 1) + vals(7, 11) +
                    vals(14, 100) + vals(14, 200);
    for (int k = 0; k < 10; ++k) s += vals(1601, 1000 * (k + 1));
    for (int k = 0; k < 4; ++k) s += vals(61, 50 * k);
    for (int k = 0; k < 42; ++k) s += vals(21, k);
    // The contig line has to be skipped, or the pair 3, 4 after it would be looked for on the
    // wrong line.
    s += vals(21, 7) + vals(21, 8) + "ignored contig line\n" + "3\t4\n" + vals(101, 9) + vals(101, 10);
    TempDir t;
    PairwiseStats st(f.store.get());
    ASSERT_TRUE(st.read(t.write("old", s), false));
    EXPECT_TRUE(st.oldFormat);
    EXPECT_EQ(st.numRefSeqs, 4);
    EXPECT_EQ(st.numRefSeqBases, 123456u);
    const ReadFileStats& r = st.rfsList[1];
    EXPECT_EQ(r.path, "/data/a.fna");
    EXPECT_EQ(r.numRepeats, 2);
    // The tenth histogram has base 10000, so its last index gives 11600.
    EXPECT_EQ(r.basePosErrors[1600], 10000 + 1600);
    EXPECT_EQ(r.numGCReadCnts, 4);
    EXPECT_EQ(st.rfsList[2].numReads, 0);

    // Removing that file moves its statistics to the next record, which keeps its path.
    ASSERT_TRUE(st.removeReadFileStats("/data/a.fna"));
    ASSERT_EQ(st.rfsList.size(), 2u);
    EXPECT_EQ(st.rfsList[1].path, "/data/b.fna");
    EXPECT_EQ(st.rfsList[1].numRepeats, 2);
}

TEST_F(StateFiles, EmptyFileReadsNothing) {
    TempDir t;
    PairwiseStats st(f.store.get());
    // A value set beforehand shows that a read returning false leaves the record as it was.
    st.rfsList[1].numReads = 3;
    EXPECT_FALSE(st.read(t.write("empty", ""), false));
    EXPECT_EQ(st.rfsList[1].numReads, 3);
}

TEST_F(StateFiles, BadInputEndsTheRunNamingIt) {
    // The threadsafe style starts the test program again for a death test and runs this test up to
    // that statement, so the setup before it must be repeatable.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir t;
    struct Case {
        std::string text;
        // A regular expression, so literal parentheses are escaped. The label inside them names
        // the part of the file that could not be read.
        const char* message;
    } cases[] = {
        {"ver.\tx\n", "Invalid version of project state files \\(x\\)"},
        {"ver.\t0\n", "Invalid version of project state files \\(0\\)"},
        {"ver.\t3\n2\t5000\n", "Cannot read project state files \\(RefSeq stats\\)"},
        {"ver.\t3\n2\t5000\t3\n/data/a.fna\n5\t500\t1\n10\t1000\t2\n" + vals(7, 1) + vals(7, 1) +
             vals(14, 0) + vals(13, 0),
         "\\(accStats\\)"},
        {"ver.\t3\n2\t5000\t3\n/data/a.fna\n5\t500\t1\n10\t1000\t2\n" + vals(7, 1) + vals(7, 1) +
             vals(14, 0) + "-1" + vals(13, 0).substr(1),
         "\\(accStats\\)"},
        {"ver.\t3\n2\t5000\t3\n" + block("/data/a.fna", 1600, true),
         "\\(read length stats - current\\)"},
        {"ver.\t3\n2\t5000\t3\n" + block("/data/a.fna", 1601, true) +
             block("/data/b.fna", 1601, true) + "1\t2\t3\n",
         "\\(3'-End cumulative error stats\\)"},
    };
    // The cases fail at successive points: the version, a reference line with two values for
    // three, an accuracy line that is too short, a histogram of 1600 values where version 3 needs
    // 1601, and a last line of three words for six.
    for (const Case& c : cases) {
        const std::string p = t.write("bad", c.text);
        EXPECT_EXIT(
            {
                PairwiseStats st(f.store.get());
                st.read(p, false);
            },
            testing::ExitedWithCode(255), c.message)
            << c.text.substr(0, 40);
    }
    // A block of another file ends the run as an internal error.
    const std::string p = t.write("other", "ver.\t3\n2\t5000\t3\n" + block("/data/zz.fna", 1601, true));
    // No record has a file called zz.fna. A differing directory alone is accepted, as
    // OlderVersionsRead shows with /x/a.fna, but here the file name itself has no match.
    EXPECT_EXIT(
        {
            PairwiseStats st(f.store.get());
            st.read(p, false);
        },
        testing::ExitedWithCode(255), "__xpg_basename");
}

TEST_F(StateFiles, RecordCountBeyondTheFileIsRefusedBeforeSizing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir t;
    const std::string one = block("/data/a.fna", 1601, true);
    // The counts are the largest 32-bit int, a number past it, a negative one, and two that are
    // plausible but far beyond the single block that follows, in the newest and the oldest layout.
    const std::string cases[] = {
        "ver.\t3\n2\t5000\t2147483647\n",
        "ver.\t3\n2\t5000\t99999999999\n",
        "ver.\t3\n2\t5000\t-4\n",
        "ver.\t3\n2\t5000\t1000\n" + one,
        "ver.\t1\n2\t5000\t100000\n" + block("/data/a.fna", 1001, false),
    };
    for (const std::string& text : cases) {
        const std::string p = t.write("count", text);
        // Under the memory limit, making room for the huge counts would fail in another way, so
        // the expected message shows that the count was checked first.
        EXPECT_EXIT(runUnderMemoryLimit([&] {
                        PairwiseStats st(f.store.get());
                        // Rebuilding is the mode in which the file's count decides how many
                        // records are made.
                        st.read(p, true);
                    }),
                    testing::ExitedWithCode(255), "Cannot read project state files \\(RefSeq stats\\)")
            << text.substr(0, 30);
    }
    // A count the file's blocks fill is read whole.
    PairwiseStats st(f.store.get());
    ASSERT_TRUE(st.read(t.write("fits", "ver.\t3\n2\t5000\t3\n" + one + block("/data/b.fna", 1601, true) +
                                            "1\t2\t3\t4\t5\t6\n"),
                        true));
    EXPECT_EQ(st.rfsList.size(), 3u);
    EXPECT_EQ(st.rfsList[2].path, "/data/b.fna");
}

TEST_F(StateFiles, RegionAndSegmentFiles) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir t;
    const std::string empty = t.write("empty", "");
    {
        // The temporary stream is destroyed at the end of the statement, which closes the file
        // before read() opens it. The first line has six fields and no seventh for the
        // differences, hence numDiffs 0 below.
        std::ofstream(f.ctx->chimericMetadataPath) << "4\t1\t10\t60\t100\t150\n3\t0\t1\t9\t1\t9\t2\n";
        std::ofstream(f.ctx->repeatRegionMetadataPath) << "5\t0\t10\t20\n";
        PairwiseStats st(f.store.get());
        EXPECT_FALSE(st.read(empty, false));  // the side files are read all the same
        ASSERT_EQ(st.getNumChimeric(), 2);
        EXPECT_EQ(st.getChimericSegment(4, 0).numDiffs, 0);
        EXPECT_EQ(st.getChimericSegment(4, 0).subjEnd, 150);
        ASSERT_EQ(st.repeatRegions.size(), 1u);
        EXPECT_EQ(st.repeatRegions[0].end, 20);
    }
    // Three fields where a region has four. The chimeric file stays as it was, so the failure
    // comes from the regions.
    std::ofstream(f.ctx->repeatRegionMetadataPath) << "5\t0\t10\n";
    EXPECT_EXIT(
        {
            PairwiseStats st(f.store.get());
            st.read(empty, false);
        },
        testing::ExitedWithCode(255), "Invalid format of project state files");
}

TEST_F(StateFiles, FailedWriteLeavesThePreviousFiles) {
    f.ctx->cDNAMode = true;
    f.ctx->referenceMode = Context::REFERENCE_CDNA;
    PairwiseStats a(f.store.get());
    fillRecord(a.rfsList[1], 1);
    ASSERT_TRUE(a.write(statsPath()));
    const std::string before = readFileBytes(statsPath());
    // The gene depth file cannot be replaced: the run ends before the statistics file is.
    ASSERT_EQ(remove(f.ctx->geneDepthMetadataPath.c_str()), 0);
    // A regular file can be neither renamed onto a directory nor opened for writing in its place.
    // The old file had to go first, or mkdir() would fail.
    ASSERT_EQ(mkdir(f.ctx->geneDepthMetadataPath.c_str(), 0755), 0);
    // New contents, so a statistics file written after all would differ from the bytes saved
    // above.
    fillRecord(a.rfsList[1], 2);
    // The failing write ends its process, so a child takes the exit and the parent goes on to
    // inspect the files.
    const ChildResult res = runInChild([&] { a.write(statsPath()); });
    EXPECT_EQ(res.status, 255);
    EXPECT_NE(res.err.find("Could not write gene stats state file"), std::string::npos);
    EXPECT_EQ(readFileBytes(statsPath()), before);
    PairwiseStats b(f.store.get());
    // The gene depth path is a directory now, so the mode that uses it is switched off before
    // reading back.
    f.ctx->cDNAMode = false;
    EXPECT_TRUE(b.read(statsPath(), false));
}

TEST_F(StateFiles, OnlyReferenceFiles) {
    // A separate fixture, because the inherited one already holds two read files.
    StatsFixture g;
    g.addFile("/refs/r.fna", true);
    PairwiseStats a(g.store.get());
    ASSERT_TRUE(a.write(g.ctx->statsPath));
    // The record count 1 stands for the reference, which has no block, so the last line follows
    // the header at once.
    EXPECT_EQ(readFileBytes(g.ctx->statsPath), "ver.\t3\n0\t0\t1\n0\t0\t0\t0\t0\t0\n");
    PairwiseStats b(g.store.get());
    EXPECT_TRUE(b.read(g.ctx->statsPath, false));
}

}  // namespace
