#include "overlap/OverlapClassifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "align/DiffAlign.h"
#include "overlap/SeedTable.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "readstore/SeqCacheMetadata.h"
#include "util/IntNull.h"
#include "SeqCacheSetup.h"
#include "TempDir.h"

namespace {

typedef std::vector<std::pair<std::string, std::string>> Reads;

std::string randomBases(int n, unsigned seed) {
    std::string s;
    for (int i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        s += "ACGT"[(seed >> 16) & 3];
    }
    return s;
}

const std::string GENOME = randomBases(400, 99);

std::string be32(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
std::string be16(uint32_t v) { return {char(v >> 8), char(v)}; }

struct Entry {
    uint32_t subjId, qs, qe, ss, span, mapLen;
};

void writeFileBytes(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

std::string header(uint32_t version = 1) { return be32(0x2E6F7666) + be32(version); }

std::string record(int n, int flags, const std::string& accno, const std::vector<Entry>& entries) {
    std::string r{char(n), char(flags), char(accno.size())};
    r += accno;
    for (const Entry& e : entries)
        r += be32(e.subjId) + be16(e.qs) + be16(e.qe) + be32(e.ss) + be16(e.span) + be16(e.mapLen);
    return r;
}

/// An alignment record of `cols` columns, `ins` of them query-side gaps.
void setAlign(DiffAlign& a, int queryId, int subjId, int qs, int qe, int ss, int se, int cols,
              int ins = 0) {
    a.clear();
    a.queryId = queryId;
    a.subjId = subjId;
    a.queryStart = qs;
    a.queryEnd = qe;
    a.subjStart = ss;
    a.subjEnd = se;
    a.dir = qs <= qe ? 0 : 1;
    a._startCompact();
    a.origQalignBuf.append(ins, '-');
    a.origQalignBuf.append(cols - ins, 'A');
    a.origSalignBuf.append(cols, 'A');
    a.computeStats();
}

/// A project with a read store; references first, then the reads of one FASTA file.
struct Project {
    TempDir dir{"ovc"};
    std::unique_ptr<Context> ctx;
    std::unique_ptr<SeqCache> store;
    int firstRead = 0;

    Project(bool mapping, const Reads& reads, int numRefs = 0) {
        ctx.reset(new Context(dir.path(), mapping ? "mapping" : "assembly", false));
        ctx->numCPU = 1;
        store.reset(new SeqCache(ctx.get(), false));
        for (int i = 0; i < numRefs; i++) addTestReference(*store, "ref" + std::to_string(i), 5000);
        firstRead = addTestReads(*store, dir.path() + "/reads.fna", reads);
    }
    std::string path(const std::string& name) const { return dir.path() + "/" + name; }
    void setFlags(int id, int flags) { store->scmList[size_t(id)].setFlags(flags); }
};

TEST(SeqMapInfo, WrittenFileHoldsTheTopThreeAndLoadsBack) {
    const std::string longName(300, 'x');
    Project map(true, {{"r1", GENOME.substr(0, 90)}, {"r2", GENOME.substr(100, 70)},
                       {"r3", GENOME.substr(200, 60)}, {"r4", GENOME.substr(0, 80)},
                       {longName, GENOME.substr(0, 60)}},
                3);
    const int r1 = map.firstRead, r2 = r1 + 1, r3 = r1 + 2, r4 = r1 + 3, r5 = r1 + 4;
    map.setFlags(r1, SeqCacheMetadata::REPEAT);
    map.setFlags(r2, SeqCacheMetadata::PAIR_RIGHT);
    map.setFlags(r3, SeqCacheMetadata::REPEAT | SeqCacheMetadata::MATE_RECORDED);
    const std::string file = map.path("map.ovf");
    map.ctx->ovcValues = {file};

    OverlapClassifier c(map.store.get(), false);
    EXPECT_EQ(c.kmerTable, nullptr);  // a mapping builds no k-mer table
    writeFileBytes(file, "records of an earlier project");
    c.openSeqMapInfoFile(true);  // replaces them
    DiffAlign a[5], b, empty, far, named;
    setAlign(a[0], r1, 0, 1, 50, 1, 50, 50);
    setAlign(a[1], r1, 0, 1, 80, 1001, 1080, 80);
    setAlign(a[2], r1, 2, 5, 64, 101, 160, 60);
    setAlign(a[3], r1, 1, 71, 2, 2001, 2070, 70);
    setAlign(a[4], r1, 1, 1, 40, 3001, 3040, 40);
    c.writeSeqMapInfo({{&a[0], &a[1]}, {&a[2], &a[3], &a[4]}});
    setAlign(b, r2, 0, 1, 60, 1021, 1080, 62, 2);  // mapped length 60
    c.writeOneSeqMapInfo(b, true, 1);
    empty.queryId = r3;
    empty.subjId = INTNULL;
    c.writeOneSeqMapInfo(empty, true, 0);
    // Not recordable: never wrapped, left out whole.
    setAlign(far, r4, 0, 1, 70000, 1, 80, 80);
    c.writeOneSeqMapInfo(far, true, 1);
    setAlign(named, r5, 0, 1, 60, 1, 60, 60);
    c.writeOneSeqMapInfo(named, true, 1);
    EXPECT_EQ(c.closeSeqMapInfoFile(), 0);
    EXPECT_EQ(c.closeSeqMapInfoFile(), 0);

    const std::string want = header() +
                             record(3, 0x01, "r1", {{0, 1, 80, 1001, 80, 80},
                                                    {1, 71, 2, 2001, 70, 70},
                                                    {2, 5, 64, 101, 60, 60}}) +
                             record(1, 0x20, "r2", {{0, 1, 60, 1021, 60, 60}}) +
                             record(0, 0x81, "r3", {});
    EXPECT_EQ(readFileBytes(file), want);

    // Appending: records after the earlier ones, no second header.
    OverlapClassifier more(map.store.get(), false);
    more.openSeqMapInfoFile(false);
    setAlign(b, r4, 1, 1, 80, 11, 90, 80);
    more.writeOneSeqMapInfo(b, true, 1);
    more.closeSeqMapInfoFile();
    EXPECT_EQ(readFileBytes(file), want + record(1, 0, "r4", {{1, 1, 80, 11, 80, 80}}));

    // Loaded by an assembly: r2 is too short to be matched and is skipped, r3 has no entries.
    Project asmb(false, {{"r1", GENOME.substr(0, 90)}, {"r2", GENOME.substr(100, 40)},
                         {"r3", GENOME.substr(200, 60)}, {"r4", GENOME.substr(0, 80)},
                         {"r9", GENOME.substr(300, 60)}});
    asmb.ctx->ovcValues = {file};
    OverlapClassifier load(asmb.store.get(), false);
    const int s1 = asmb.firstRead;
    std::vector<SeqMapInfo> out;
    EXPECT_TRUE(load.getSeqMapInfo(uint32_t(s1), out));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].subjId, 0);
    EXPECT_EQ(out[2].subjId, 2);
    const SeqMapInfo& rev = out[1];
    EXPECT_EQ(rev.queryId, s1);
    EXPECT_EQ(rev.fileIdx, 0);
    EXPECT_EQ(rev.queryStart, 71);
    EXPECT_EQ(rev.queryEnd, 2);
    EXPECT_EQ(rev.subjStart, 2001u);
    EXPECT_EQ(rev.subjLen, 70);
    EXPECT_EQ(rev.mapLen, 70);
    EXPECT_EQ(rev.queryAccno, "r1");
    for (int id : {s1 + 1, s1 + 2, s1 + 4}) {
        SCOPED_TRACE(id);
        out.clear();
        EXPECT_FALSE(load.getSeqMapInfo(uint32_t(id), out));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].queryId, id);
        EXPECT_EQ(out[0].subjId, INTNULL);
        EXPECT_EQ(out[0].fileIdx, INTNULL);
        EXPECT_EQ(out[0].mapLen, 0);
        EXPECT_TRUE(out[0].queryAccno.empty());
    }
    out.clear();
    EXPECT_TRUE(load.getSeqMapInfo(uint32_t(s1 + 3), out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].subjStart, 11u);
}

class SeqMapInfoDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(SeqMapInfoDeathTest, BadFilesEndWithTheFormatMessages) {
    Project p(false, {{"r1", GENOME.substr(0, 60)}, {"r2", GENOME.substr(60, 60)}});
    const std::string good = record(1, 0, "r1", {{0, 1, 60, 1, 60, 60}});
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {"version 2", header(2) + good, "Error:  Invalid version of the file : .*bad.ovf\\."},
        {"version 0", header(0) + good, "Error:  Invalid version of the file : .*bad.ovf\\."},
        {"magic", be32(0x2E6F7667) + be32(1), "Error: Invalid format of the file: .*bad.ovf"},
        {"short header", be32(0x2E6F7666), "Error: Can not read file: .*bad.ovf"},
        {"count above 3", header() + record(4, 0, "r1", {{0, 1, 60, 1, 60, 60}, {0, 1, 60, 1, 60, 60},
                                                          {0, 1, 60, 1, 60, 60}, {0, 1, 60, 1, 60, 60}}),
         "Error:  Invalid format of the file: .*bad.ovf\\."},
        {"empty accession", header() + record(0, 0, "", {}), "Error:  Invalid format of the file: .*bad.ovf\\."},
        {"truncated entry", header() + good.substr(0, good.size() - 3),
         "Error:  Invalid format of the file: .*bad.ovf\\."},
        {"truncated accession", header() + good.substr(0, 4), "Error:  Invalid format of the file: .*bad.ovf\\."},
        {"two bytes left", header() + good + std::string(2, '\1'),
         "Error:  Invalid format of the file: .*bad.ovf\\."},
        {"read in two records", header() + good + record(0, 0, "r1", {}),
         "Error:  Invalid format of the file: .*bad.ovf\\."},
    };
    const std::string path = p.path("bad.ovf");
    p.ctx->ovcValues = {p.path("ok.ovf"), path};
    writeFileBytes(p.path("ok.ovf"), header());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFileBytes(path, c.bytes);
        EXPECT_EXIT(OverlapClassifier(p.store.get(), false), ::testing::ExitedWithCode(255),
                    c.message);
    }
    // The same read in two files.
    writeFileBytes(p.path("ok.ovf"), header() + record(0, 0, "r1", {}));
    writeFileBytes(path, header() + good);
    EXPECT_EXIT(OverlapClassifier(p.store.get(), false), ::testing::ExitedWithCode(255),
                "Error:  Invalid format of the file: .*bad.ovf\\.");
}

TEST(SeqMapInfo, UnknownRecordsAreSkipped) {
    Project p(false, {{"r1", GENOME.substr(0, 60)}, {"r2", GENOME.substr(60, 60)}});
    const std::string file = p.path("in.ovf");
    writeFileBytes(file, header() + record(2, 0x02, "zz", {{5, 1, 2, 3, 4, 5}, {6, 1, 2, 3, 4, 5}}) +
                             record(1, 0, "r2", {{7, 1, 60, 11, 60, 58}}));
    p.ctx->ovcValues = {file};
    OverlapClassifier c(p.store.get(), false);
    std::vector<SeqMapInfo> out;
    EXPECT_TRUE(c.getSeqMapInfo(uint32_t(p.firstRead + 1), out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].subjId, 7);
    EXPECT_EQ(out[0].mapLen, 58);
    EXPECT_EQ(c.seqMapInfoList.size(), 1u);
}

/// Three reads tiling 100 bases of the genome: 16-mers occur once, twice or three times.
struct Tiled : Project {
    Tiled()
        : Project(false, {{"q1", GENOME.substr(0, 60)}, {"q2", GENOME.substr(20, 60)},
                          {"q3", GENOME.substr(40, 60)}}) {}
};

TEST(OverlapClassifier, KmerFileAndStatistics) {
    Tiled p;
    const std::string file = p.path("t.ovf");
    writeFileBytes(file, header());
    p.ctx->ovcValues = {file};
    OverlapClassifier c(p.store.get(), false);
    // Bins 1: 40, 2: 40, 3: 5; the smallest bin gives the clip 3.
    const float mean = 135.0f / 85.0f;
    const float sd = std::sqrt((245.0f - 135.0f * mean) / 84.0f);
    char line[200];
    snprintf(line, sizeof line, "## (clip at 0) : mean=%f stddev=%f sumf:135 numf:85 sumsqrf:245\n",
             mean, sd);
    EXPECT_EQ(readFileBytes(file + ".kmers"),
              std::string(line) +
                  "## (clip at 3) : mean=0.000000 stddev=0.000000 sumf:0 numf:0 sumsqrf:0\n"
                  "1\t40\n2\t40\n3\t5\n");
    EXPECT_EQ(c.kmerLen, 16);
    EXPECT_EQ(c.kmerMask, 0xFFFFFFFFull);

    c.calcKmerStats(2);  // only the k-mers seen three times
    ASSERT_EQ(c.kmerBins.size(), 4u);
    EXPECT_EQ(c.kmerBins[3], 5u);
    EXPECT_FLOAT_EQ(c.kmerMean, 3.0f);
    EXPECT_FLOAT_EQ(c.kmerStdDev, 0.0f);

    std::vector<uint64_t> seeds;
    EXPECT_TRUE(c.getSeeds(seeds, p.firstRead, true));
    EXPECT_EQ(seeds.size(), 90u);  // 45 forward, then 45 of the reverse complement
    std::pair<uint64_t, uint64_t> span;
    EXPECT_TRUE(c.kmerTable->getSeedSpan(seeds[0], span));
    EXPECT_EQ(span.second - span.first, 1u);
    EXPECT_TRUE(c.kmerTable->getSeedSpan(seeds[42], span));
    EXPECT_EQ(span.second - span.first, 3u);  // genome position 42: in all three reads
}

TEST(OverlapClassifier, ClipRule) {
    OverlapClassifier c(nullptr, false);
    struct Case {
        std::vector<uint32_t> bins;
        float mean;
        uint32_t clip;
    };
    const Case cases[] = {
        {{0, 10, 3, 4, 5, 6, 7, 8}, 100.0f, 2},  // five rises from count 3
        {{0, 10, 3, 4, 5, 6, 5, 9}, 100.0f, 6},  // a broken rise starts again: the last one counts
        {{0, 10, 3, 4, 5}, 2.5f, 2},             // a rise past the mean stops at once
        {{0, 9, 5, 2, 0, 2}, 100.0f, 3},         // no rise: the smallest bin, earlier on ties
    };
    for (const Case& k : cases) {
        c.kmerBins.assign(k.bins.begin(), k.bins.end());
        c.kmerMean = k.mean;
        EXPECT_EQ(c.clipKmerStats(), k.clip);
    }
    EXPECT_FALSE(c.addKmerToBin(7));
    EXPECT_TRUE(c.addKmerToBin(7));
    EXPECT_EQ(c.kmerBins[7], 2u);
}

TEST(OverlapClassifier, Labels) {
    OverlapClassifier c(nullptr, false);
    auto info = [](int subj, uint32_t start, int len, int mapLen, int file = 0) {
        SeqMapInfo m;
        m.queryId = 1;
        m.subjId = subj;
        m.fileIdx = file;
        m.subjStart = start;
        m.subjLen = uint16_t(len);
        m.mapLen = uint16_t(mapLen);
        return m;
    };
    const SeqMapInfo placeholder;
    struct Case {
        const char* name;
        std::vector<SeqMapInfo> q, s;
        int label;
        double score;
    };
    const Case cases[] = {
        {"agreeing larger", {info(0, 100, 100, 100), info(1, 500, 30, 30)},
         {info(0, 150, 100, 100), info(2, 10, 40, 40)}, 1, std::log2(61.0)},
        {"disagreeing larger", {info(0, 100, 100, 20), info(1, 500, 90, 90)},
         {info(0, 150, 100, 20), info(2, 10, 90, 90)}, 0, -std::log2(141.0)},
        {"single agreeing records", {info(0, 100, 100, 100)}, {info(0, 199, 50, 50)}, 2, 0.0},
        {"touching at one base only agrees", {info(0, 100, 100, 100), info(3, 1, 10, 10)},
         {info(0, 199, 50, 50)}, 1, std::log2(91.0)},
        {"placeholder", {placeholder}, {info(0, 150, 100, 100)}, 2, 0.0},
        {"other file", {info(0, 100, 100, 100), info(1, 1, 10, 10, 1)}, {info(0, 150, 100, 100)}, 2, 0.0},
        {"equal", {info(0, 100, 50, 50), info(1, 1, 50, 50)}, {info(0, 120, 50, 50)}, 2, 0.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TrainingSetElement e;
        EXPECT_TRUE(c.getComparativeGenomicsScore(e, k.q, k.s));
        EXPECT_EQ(e.label, k.label);
        EXPECT_NEAR(e.comparativeScore, k.score, 1e-9);
    }
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t p = 0;
    while (p < text.size()) {
        size_t e = text.find('\n', p);
        if (e == std::string::npos) e = text.size();
        out.push_back(text.substr(p, e - p));
        p = e + 1;
    }
    return out;
}

TEST(OverlapClassifier, TrainingTableRows) {
    Tiled p;
    const int q1 = p.firstRead, q2 = q1 + 1, q3 = q1 + 2;
    const std::string file = p.path("t.ovf");
    // q1 and q2 agree on reference 0 and each disagree elsewhere: the agreement is larger.
    writeFileBytes(file, header() + record(2, 0, "q1", {{0, 1, 60, 1001, 60, 60}, {1, 1, 20, 500, 20, 20}}) +
                             record(2, 0, "q2", {{0, 1, 60, 1021, 60, 60}, {2, 1, 30, 10, 30, 30}}));
    p.ctx->ovcValues = {file};
    OverlapClassifier c(p.store.get(), true);
    DiffAlign dovetail, whole, reversed;
    setAlign(dovetail, q1, q2, 21, 60, 1, 40, 40);
    dovetail.diff = 4;
    dovetail.isTrueOverlap = true;
    setAlign(whole, q1, q3, 1, 60, 1, 60, 60);  // covers the whole query
    setAlign(reversed, q1, q2, 60, 21, 1, 40, 40);
    std::vector<DiffAlign*> overlaps{&dovetail, &whole, &reversed};
    EXPECT_TRUE(c.processOverlapList(q1, overlaps, nullptr));
    fflush(OverlapClassifier::ttfp.load());

    const std::vector<std::string> rows = lines(readFileBytes(file + ".TrainingTable.csv"));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0],
              "CoveragePct,MismatchPct,OverhangPct,ComparativeScore,KmerQ1,KmerQ23,KmerQ4,"
              "KmerQ1Pct,KmerQ23Pct,KmerQ4Pct,T/F-label,LegacyFilterStatus,IsLongOverlapper");
    // Coverage (39 + 39) * 100 / 120; mismatch 4 * 100 / 40; overhang: 1 * 100 / 60 + 0.
    // The clipped statistics have mean 0: every k-mer is frequent. Query indexes 21..44 (the
    // list ends there) and subject indexes 1..39.
    char score[32];
    snprintf(score, sizeof score, "%f", std::log2(31.0));  // agreeing 120, disagreeing 90
    EXPECT_EQ(rows[1], std::string("65,10,1,") + score + ",0,0,63,0,0,100,T,T,T");
    EXPECT_EQ(rows[2], "98,0,0,0.000000,0,0,88,0,0,100,U,F,T");
    // Reverse-complemented: the same forward k-mers of the query are counted.
    EXPECT_EQ(rows[3], std::string("65,0,1,") + score + ",0,0,63,0,0,100,T,F,T");

    uint32_t a = 0, b = 0, d = 0;
    std::vector<uint64_t> none(50, 0);
    EXPECT_EQ(c.getOverlapKmerQuartileCnt(&whole, none, none, a, b, d), 98u);
    EXPECT_EQ(a + b + d, 0u);
}

class OverlapClassifierDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(OverlapClassifierDeathTest, GroundTruthNeedsOneAlignWorker) {
    Tiled p;
    const std::string file = p.path("t.ovf");
    writeFileBytes(file, header());
    p.ctx->ovcValues = {file};
    p.ctx->numCPU = 4;
    OverlapClassifier c(p.store.get(), false);
    DiffAlign d;
    setAlign(d, p.firstRead, p.firstRead + 1, 21, 60, 1, 40, 40);
    std::vector<DiffAlign*> overlaps{&d};
    EXPECT_EXIT(c.processOverlapList(p.firstRead, overlaps, nullptr),
                ::testing::ExitedWithCode(255),
                "Not allowed to generate ground truth \\(TrainingTable.csv\\) file in multi-threaded");
}

}  // namespace
