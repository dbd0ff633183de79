#include "import/ReadFileChecks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "FlowSim.h"
#include "ProjectFixture.h"
#include "SffWriter.h"
#include "TempDir.h"
#include "project/Context.h"
#include "project/ProjectDirectory.h"
#include "project/InputFile.h"
#include "util/IntNull.h"

namespace {
const int kFlows = 800;

// An SFF file of n reads; the reads with index < linkerReads carry the paired-end linker.
std::string sffBytes(int n, int linkerReads, const std::string& manifest = "") {
    FlowSim sim(5);
    SffWriter w(kFlows);
    for (int i = 0; i < n; ++i) {
        std::string bases = sim.randomSequence(60);
        if (i < linkerReads) bases += FlowSim::kLinker;
        bases += sim.randomSequence(60);
        w.add(SffWriter::idealEntry("R" + std::to_string(i), bases, kFlows));
    }
    if (!manifest.empty()) w.addIndex(manifest);
    return w.bytes();
}

struct Project {
    ProjectFixture fixture{ProjectFixture::ASSEMBLY};
    std::unique_ptr<Context> ctx{fixture.open()};
    ReadFileChecks checks{ctx.get()};
    std::string file(const std::string& name, const std::string& bytes) {
        return realPathOf(fixture.temp().write(name, bytes));
    }
};

TEST(ReadFileChecks, RegionLists) {
    const struct {
        const char* text;
        const char* dir;
        std::vector<int> regions;
    } cases[] = {
        {"1-3,7:/d", "/d", {1, 2, 3, 7}},
        {"7,1-2,2:/d", "/d", {1, 2, 7}},
        {"3-1:/d", "3-1:/d", {}},
        {"1,,2:/d", "1,,2:/d", {}},
        {"1-2-3:/d", "1-2-3:/d", {}},
        {"1,:/d", "1,:/d", {}},
        {"/d", "/d", {}},
        {"a1:/d", "a1:/d", {}},
        {"9999:/d", "/d", {9999}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string dir;
        std::vector<int> regions;
        EXPECT_EQ(ReadFileChecks::parseFileWithRegions(c.text, dir, regions), int(c.regions.size()));
        EXPECT_EQ(dir, c.dir);
        EXPECT_EQ(regions, c.regions);
    }
    const ChildResult r = runInChild([] {
        std::string dir;
        std::vector<int> regions;
        ReadFileChecks::parseFileWithRegions("5-20000:/d", dir, regions);
    });
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Error: Invalid region:  20000\n");
}

TEST(ReadFileChecks, GlobKeepsTextsWhole) {
    TempDir dir("glob");
    dir.write("b.fna", ">r\nACGT\n");
    dir.write("a.fna", ">r\nACGT\n");
    dir.write("x y.fna", ">r\nACGT\n");
    const struct {
        std::string text;
        std::vector<std::string> want;
    } cases[] = {
        {dir.file("*.fna"), {dir.file("a.fna"), dir.file("b.fna"), dir.file("x y.fna")}},
        {dir.file("x y.fna"), {dir.file("x y.fna")}},
        {dir.file("*.none"), {dir.file("*.none")}},
        {"$HOME/r.sff", {"$HOME/r.sff"}},
        {"$(touch " + dir.file("pwned") + ")", {"$(touch " + dir.file("pwned") + ")"}},
        {"`id`", {"`id`"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> out;
        EXPECT_EQ(ReadFileChecks::globCmdLine(c.text, false, out), int(c.want.size()));
        EXPECT_EQ(out, c.want);
    }
    EXPECT_EQ(access(dir.file("pwned").c_str(), F_OK), -1);
    std::vector<std::string> out;
    ReadFileChecks::globCmdLine(dir.file("*.fna"), true, out);
    EXPECT_EQ(out, std::vector<std::string>{dir.file("*.fna")});
    out.clear();
    // '~' is the home directory; a text that names nothing stays as written.
    const char* home = getenv("HOME");
    const std::string savedHome = home ? home : "";
    setenv("HOME", dir.path().c_str(), 1);
    ReadFileChecks::globCmdLine("~/a.fna", false, out);
    ReadFileChecks::globCmdLine("~/none.fna", false, out);
    if (home) setenv("HOME", savedHome.c_str(), 1);
    else unsetenv("HOME");
    EXPECT_EQ(out, (std::vector<std::string>{dir.file("a.fna"), "~/none.fna"}));
}

TEST(ReadFileChecks, DuplicatesMergeTheirMids) {
    TempDir dir("uniq");
    const std::string a = dir.write("a.fna", ">r\nACGT\n");
    dir.write("b.fna", ">r\nACGT\n");
    auto mid = [](const char* name, int errors) {
        MIDInfo m;
        m.name = name;
        m.nameKey = name;
        m.numErrors = errors;
        return m;
    };
    std::vector<std::string> files = {a, dir.file("b.fna"), dir.path() + "/./a.fna", "1:missing", "1:missing"};
    std::vector<std::vector<MIDInfo>> mids = {{mid("MID1", 2)}, {}, {mid("MID2", 1), mid("MID1", 0)}, {}, {}};
    std::vector<std::string> sets = {"KORAMIDS", "", "TANMIDS", "", ""};
    ReadFileChecks::uniquefyCmdLineFiles(files, mids, &sets);
    EXPECT_EQ(files, (std::vector<std::string>{a, dir.file("b.fna"), "1:missing"}));
    ASSERT_EQ(mids[0].size(), 2u);
    EXPECT_EQ(mids[0][0].name, "MID1");
    EXPECT_EQ(mids[0][0].numErrors, 0);  // the lower error number sorts first and stays
    EXPECT_EQ(mids[0][1].name, "MID2");
    EXPECT_EQ(sets[0], "KORAMIDS");
}

std::string makeDir(TempDir& t, const std::string& name) {
    const std::string p = t.file(name);
    mkdir(p.c_str(), 0777);
    return p;
}

TEST(ReadFileChecks, SffLinks) {
    Project p;
    TempDir& t = p.fixture.temp();
    makeDir(t, "one");
    makeDir(t, "two");
    const std::string bytes = sffBytes(3, 0);
    const std::string lower = p.file("one/reads.sff", bytes), upper = p.file("two/reads.SFF", bytes);
    std::unique_ptr<InputFile> first(p.checks.checkInputFile(lower));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->projectFilePath, p.ctx->sffDir + "/reads.sff");
    EXPECT_EQ(first->path, lower);
    EXPECT_TRUE(first->isSFFFile());
    std::unique_ptr<InputFile> second(p.checks.checkInputFile(upper));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->sffDirFilename, "reads.1.sff");
    EXPECT_EQ(realPathOf(second->projectFilePath), upper);
    EXPECT_EQ(p.checks.linksMade.size(), 2u);

    ChildResult r = runInChild([&] {
        std::unique_ptr<InputFile> again(p.checks.checkInputFile(upper));
        printf("%s %zu\n", again ? again->sffDirFilename.c_str() : "-", p.checks.linksMade.size());
    });
    EXPECT_EQ(r.out, "reads.1.sff 2\n");
    EXPECT_EQ(r.err, "Warning:  A symbolic link file for the physical file " + upper +
                         " \n          is already present in the project sff subdirectory, \n          and therefore "
                         "will not be added in that location.\n");
}

TEST(ReadFileChecks, SffPairedEndFromTheLinker) {
    Project p;
    const std::string with101 = p.file("a.sff", sffBytes(1000, 101)), with100 = p.file("b.sff", sffBytes(1000, 100));
    bool pairedEnd = false, rescore = false;
    ASSERT_TRUE(p.checks.testSFFFile(with101, pairedEnd, rescore));
    EXPECT_TRUE(pairedEnd);
    EXPECT_TRUE(rescore);
    ASSERT_TRUE(p.checks.testSFFFile(with100, pairedEnd, rescore));
    EXPECT_FALSE(pairedEnd);
    p.checks.pairedEndFlag = true;
    ASSERT_TRUE(p.checks.testSFFFile(with100, pairedEnd, rescore));
    EXPECT_TRUE(pairedEnd);
    p.checks.pairedEndFlag = false;
    p.checks.notPairedEndFlag = true;
    ASSERT_TRUE(p.checks.testSFFFile(with101, pairedEnd, rescore));
    EXPECT_FALSE(pairedEnd);
}

TEST(ReadFileChecks, SffManifestAndHeader) {
    Project p;
    const std::string quality = "<manifest><qualityScoreVersion>1.1.03</qualityScoreVersion></manifest>";
    const std::string scored = p.file("q.sff", sffBytes(2, 0, quality));
    const std::string plain = p.file("p.sff", sffBytes(2, 0, "<manifest/>"));
    bool pairedEnd = true, rescore = true;
    ASSERT_TRUE(p.checks.testSFFFile(scored, pairedEnd, rescore));
    EXPECT_FALSE(rescore);
    EXPECT_FALSE(pairedEnd);
    ASSERT_TRUE(p.checks.testSFFFile(plain, pairedEnd, rescore));
    EXPECT_TRUE(rescore);
    p.checks.rescoreFlag = false;
    ASSERT_TRUE(p.checks.testSFFFile(plain, pairedEnd, rescore));
    EXPECT_FALSE(rescore);
    p.checks.rescoreFlag = true;

    // A manifest length beyond the end of the file.
    SffWriter w(kFlows);
    w.add(SffWriter::idealEntry("r", "ACGTACGT", kFlows));
    w.addIndex("<manifest/>");
    std::string bytes = w.bytes();
    patchBE(bytes, size_t(w.indexOffset() + 8), 1u << 30, 4);
    const std::string broken = p.file("broken.sff", bytes);
    ChildResult r = runInChild([&] { p.checks.testSFFFile(broken, pairedEnd, rescore); });
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Error:  Invalid SFF file format:  " + broken + "\n");

    // Entries start at the header length as written, here far beyond the flows and key.
    std::string linkers = sffBytes(5, 5);
    const size_t oldLength = size_t(linkers[24] & 0xff) << 8 | size_t(linkers[25] & 0xff);
    std::string wide = linkers.substr(0, oldLength) + std::string(60000 - oldLength, '\0') + linkers.substr(oldLength);
    patchBE(wide, 24, 60000, 2);
    const std::string widePath = p.file("wide.sff", wide);
    ASSERT_TRUE(p.checks.testSFFFile(widePath, pairedEnd, rescore));
    EXPECT_TRUE(pairedEnd);

    // Item-level header errors give no record.
    std::string version = sffBytes(1, 0);
    version[4] = 1;
    std::string format = sffBytes(1, 0);
    format[30] = 2;
    const struct {
        std::string path, message;
    } cases[] = {
        {p.file("v.sff", version), "Error:  Unsupported SFF file version number.\n"},
        {p.file("f.sff", format), "Error:  Unsupported flowgram_format_code:  2\n"},
        {p.file("text.txt", "hello there, no reads in here\n"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        r = runInChild([&] { printf("%s", p.checks.checkInputFile(c.path) ? "record" : "none"); });
        EXPECT_EQ(r.out, "none");
        EXPECT_EQ(r.err, c.message.empty() ? "Error:  Not an SFF, FASTA or FASTQ file:  " + c.path + "\n" : c.message);
    }
}

TEST(ReadFileChecks, FastaAndFastqFiles) {
    Project p;
    const std::string fastq = "@SRR123456.1 a\nACGTACGTAC\n+\nIIIIIIIIII\n@SRR123456.2 b\nACGTACGTAC\n+\nIIIIIIIIII\n";
    const std::string pairNames = "@r1/1\nACGTACGTAC\n+\nIIIIIIIIII\n@r1/2\nACGTACGTAC\n+\nIIIIIIIIII\n";
    const std::string tiny = ">r1\nACGTACGTACGTACG\n";
    ASSERT_EQ(tiny.size(), 20u);
    const struct {
        const char* name;
        std::string bytes;
        InputFile::FileType type;
        InputFile::FastqAccnoType accno;
        bool pairedEnd;
    } cases[] = {
        {"SRR123456_2.fastq", fastq, InputFile::FASTQ_FILE, InputFile::SRA_ACCNO, true},
        {"SRR123456.fastq", fastq, InputFile::FASTQ_FILE, InputFile::SRA_ACCNO, false},
        {"pairs.fastq", pairNames, InputFile::FASTQ_FILE, InputFile::GENERAL_ACCNO, true},
        {"tiny.fna", tiny, InputFile::FASTA_FILE, InputFile::GENERAL_ACCNO, false},
        {"pairs.fna", ">a template=t1 dir=F library=L\nACGT\n>b template=t1 dir=R library=L\nACGT\n",
         InputFile::FASTA_FILE, InputFile::GENERAL_ACCNO, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<InputFile> f(p.checks.checkInputFile(p.file(c.name, c.bytes)));
        ASSERT_TRUE(f);
        EXPECT_EQ(f->fileType, c.type);
        EXPECT_EQ(f->fastqAccnoType, c.accno);
        EXPECT_EQ(f->isPairedEnd(), c.pairedEnd);
    }
    EXPECT_TRUE(p.checks.linksMade.empty());
}

struct RunDir {
    std::string dir;
    explicit RunDir(TempDir& t) {
        dir = makeDir(t, "R_run");
        makeDir(t, "R_run/sff");
        const std::string bytes = sffBytes(2, 0);
        t.write("R_run/sff/ABCDEFG01.sff", bytes);
        t.write("R_run/sff/ABCDEFG02.sff", bytes);
        t.write("R_run/sff/notes.txt", "x");
        dir = realPathOf(dir);
    }
};

TEST(ReadFileChecks, AnalysisDirectory) {
    Project p;
    RunDir run(p.fixture.temp());
    std::vector<InputFile*> recs = p.checks.checkAnalysisDirectory("2:" + run.dir, run.dir, {2});
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0]->projectFilePath, p.ctx->sffDir + "/ABCDEFG02.sff");
    EXPECT_EQ(recs[0]->path, run.dir);
    EXPECT_EQ(recs[0]->runName, "R_run");
    EXPECT_EQ(recs[0]->region, "2");
    EXPECT_EQ(recs[0]->displayName, "R_run, region 2");
    for (InputFile* f : recs) delete f;
    recs = p.checks.checkAnalysisDirectory(run.dir, run.dir, {});
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0]->region, "1");
    EXPECT_EQ(recs[1]->region, "2");
    for (InputFile* f : recs) delete f;
    // Only the first call made ABCDEFG02.sff; the second made ABCDEFG01.sff.
    EXPECT_EQ(p.checks.linksMade, (std::vector<std::string>{p.ctx->sffDir + "/ABCDEFG02.sff",
                                                            p.ctx->sffDir + "/ABCDEFG01.sff"}));

    const struct {
        std::string text;
        std::vector<int> regions;
        std::string message;
    } cases[] = {
        {"1,3:" + run.dir, {1, 3}, "Error:  No data found for region 3 of " + run.dir + ".\n"},
        {"5:" + run.dir, {5}, "Error:  Unable to find run's sff files at " + run.dir + "/sff.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ChildResult r = runInChild([&] { p.checks.checkAnalysisDirectory(c.text, run.dir, c.regions); });
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(r.err, c.message);
    }
    const std::string bare = realPathOf(p.fixture.temp().path());
    const ChildResult r = runInChild([&] { p.checks.checkAnalysisDirectory(bare, bare, {}); });
    EXPECT_EQ(r.err, "Error: Cannot open the sff sub-directory of the analysis directory:  " + bare + "/sff\n");
}

TEST(ReadFileChecks, ReadFileOrder) {
    Project p;
    const std::string small = p.file("small.fna", ">a\nACGT\n");
    const std::string big = p.file("big.fna", ">a\nACGTACGTACGTACGTACGT\n");
    const std::string mid = p.file("mid.fna", ">a\nACGTACGTACGT\n");
    for (const std::string& f : {small, big, mid})
        p.ctx->readFiles.push_back(
            new InputFile(false, f, InputFile::FASTA_FILE, InputFile::STANDARD_SCORES, InputFile::GENERAL_ACCNO, false));
    const int count = p.ctx->readSetCount;

    const ChildResult missing = runInChild([&] { p.checks.sortReadFiles(); });
    EXPECT_EQ(missing.err, "Error:  Unable to read project state files.\n");
    p.fixture.temp().write("proj/assembly/.SeqFileMetadata", "x\n");
    const ChildResult bad = runInChild([&] { p.checks.sortReadFiles(); });
    EXPECT_EQ(bad.err, "Error:  Invalid format of project state files.\n");

    p.fixture.temp().write("proj/assembly/.SeqFileMetadata", "0\n" + small + "\t0\t0\t0\n");
    p.checks.sortReadFiles();
    ASSERT_EQ(p.ctx->readFiles.size(), 3u);
    EXPECT_EQ(p.ctx->readFiles[0]->path, small);
    EXPECT_EQ(p.ctx->readFiles[1]->path, big);
    EXPECT_EQ(p.ctx->readFiles[2]->path, mid);
    EXPECT_EQ(p.ctx->readSetCount, count + 1);
}
}  // namespace
