#include "reads/SeqFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FlowSim.h"
#include "ProjectFixture.h"
#include "project/Context.h"
#include "util/stringbuffer.h"

namespace {

const std::string L0 = "GTTGGAACCGAAAGGGTTTGAATTCAAACCCTTTCGGTTCCAAC";
const std::string L1 = "TCGTATAACTTCGTATAATGTATGCTATACGAAGTTATTACG";
const std::string L2 = "CGTAATAACTTCGTATAGCATACATTATACGAAGTTATACGA";

std::string randomSeq(uint64_t seed, size_t n) {
    FlowSim sim(seed);
    return sim.randomSequence(n);
}

/// Changes base k of s to another base.
void substitute(std::string& s, size_t k) { s[k] = s[k] == 'A' ? 'C' : 'A'; }

using Split = std::pair<int, int>;

}  // namespace

/// The search state lives for the whole process: one project (and one file) serve every test.
class LinkerSearch : public ::testing::Test {
protected:
    static ProjectFixture* proj;
    static Context* ctx;
    static SeqFile* file;

    static void SetUpTestSuite() {
        proj = new ProjectFixture(ProjectFixture::ASSEMBLY);
        ctx = proj->open();
        ctx->numCPU = 2;
        file = new SeqFile(proj->temp().path() + "/reads.fna", ctx, InputFile::FASTA_FILE);
    }
    static void TearDownTestSuite() {
        delete file;
        delete ctx;
        delete proj;
    }
    void TearDown() override { ctx->cutLinkerFlag = true; }

    Split find(const std::string& read) { return file->findLinker(read.c_str(), int(read.size())); }
};

ProjectFixture* LinkerSearch::proj = nullptr;
Context* LinkerSearch::ctx = nullptr;
SeqFile* LinkerSearch::file = nullptr;

TEST_F(LinkerSearch, WholeLinkersSplitTheRead) {
    const std::string a = randomSeq(1, 100), b = randomSeq(2, 106);
    struct Case {
        std::string read;
        Split want;
    };
    const Case cases[] = {
        {a + L0 + b, {100, 144}},
        {a + L1 + b, {100, 142}},
        // Linker 1 reverse-complemented reads as linker 2 on the forward strand.
        {a + L2 + b, {100, 142}},
        {L0 + b, {0, 44}},
        {a + b + L0, {206, 250}},
        // Too short to search, linker or not.
        {L0 + a.substr(0, 20), {-1, -1}},
        {a + b, {-1, -1}},
        // Two whole linkers alike: ambiguous.
        {a.substr(0, 60) + L0 + b.substr(0, 50) + L0 + b.substr(50), {-2, -2}},
    };
    for (const Case& c : cases) EXPECT_EQ(find(c.read), c.want) << c.read.size();
    EXPECT_EQ(find(a + L0 + b).first, 100) << "the same answer on a repeated call";

    stringbuffer left("x"), right("y");
    const std::string read = a + L0 + b;
    EXPECT_EQ(file->parsePairTags(read.c_str(), int(read.size()), left, right), Split(0, 144));
    EXPECT_EQ(std::string(left.c_str()), a);
    EXPECT_EQ(std::string(right.c_str()), b);
    // A linker at the very start or end leaves that tag empty; so do 4 bases before it.
    for (const std::string& r : {L0 + b, a.substr(0, 4) + L0 + b}) {
        EXPECT_EQ(file->parsePairTags(r.c_str(), int(r.size()), left, right).first, 0);
        EXPECT_EQ(left.getLen(), 0);
        EXPECT_EQ(std::string(right.c_str()), b);
    }
    const std::string end = a + b + L0.substr(0, 44) + "ACGT";
    EXPECT_EQ(file->parsePairTags(end.c_str(), int(end.size()), left, right), Split(0, 250));
    EXPECT_EQ(std::string(left.c_str()), a + b);
    EXPECT_EQ(right.getLen(), 0);
    // No linker: the tags are left alone.
    left = stringbuffer("keep");
    EXPECT_EQ(file->parsePairTags((a + b).c_str(), 206, left, right), Split(-1, -1));
    EXPECT_EQ(std::string(left.c_str()), "keep");
}

TEST_F(LinkerSearch, PoorAndPartialLinkersWithAndWithoutCutting) {
    const std::string a = randomSeq(3, 100), b = randomSeq(4, 100);
    // A whole linker with 6 substitutions, 10-base exact stretches kept at both ends.
    std::string poor = L0;
    for (size_t k : {12, 16, 20, 24, 28, 32}) substitute(poor, k);
    // 30 linker bases touching its end, with 4 substitutions.
    std::string part = L0.substr(14);
    for (size_t k : {11, 15, 19, 23}) substitute(part, k);
    // The same piece with 2 substitutions: a damaged linker even without cutting.
    std::string cleaner = L0.substr(14);
    for (size_t k : {13, 19}) substitute(cleaner, k);
    struct Case {
        std::string read;
        Split cut, noCut;
    };
    const Case cases[] = {
        {a + poor + b, {-2, -2}, {-1, -1}},
        {a + part + b, {-2, -2}, {-1, -1}},
        {a + cleaner + b, {-2, -2}, {-2, -2}},
        // A poor copy behind a clean linker: the clean one is found first and picked.
        {a.substr(0, 40) + L0 + b.substr(0, 30) + poor + b.substr(30), {40, 84}, {40, 84}},
    };
    for (const Case& c : cases) {
        ctx->cutLinkerFlag = true;
        EXPECT_EQ(find(c.read), c.cut) << c.read.size();
        ctx->cutLinkerFlag = false;
        EXPECT_EQ(find(c.read), c.noCut) << c.read.size();
    }
}

TEST_F(LinkerSearch, SimulatedPairedReadsSplitWhereTheSimulatorJoinedThem) {
    FlowSimOptions opt;
    opt.meanLength = 260;
    opt.sdLength = 30;
    FlowSim sim(77, opt);
    sim.addReference("g", sim.randomSequence(100000));
    const std::vector<SimRead> reads = sim.reads(600, 0.7);
    int paired = 0, exact = 0, unpairedSplit = 0, noisyFound = 0, noisy = 0;
    stringbuffer left, right;
    for (const SimRead& r : reads) {
        const std::string bases = r.clippedBases();
        const Split s = file->parsePairTags(bases.c_str(), int(bases.size()), left, right);
        if (!r.paired) {
            unpairedSplit += s.first != -1;
            continue;
        }
        const int end = r.linkerStart + int(L0.size());
        if (int(bases.size()) < end) continue;  // the clip cuts into the linker
        paired++;
        if (bases.compare(0, size_t(end), r.insert, 0, size_t(end)) != 0) {
            // Calling errors before the linker's end move it; it is still found nearby.
            noisy++;
            noisyFound += s.first == 0 && std::abs(s.second - end) <= 3;
            continue;
        }
        exact++;
        ASSERT_EQ(s, Split(0, end)) << r.entry.name;
        EXPECT_EQ(std::string(left.c_str()), r.linkerStart > 4 ? r.insert.substr(0, size_t(r.linkerStart)) : "");
        EXPECT_EQ(std::string(right.c_str()), int(bases.size()) - end >= 5 ? bases.substr(size_t(end)) : "");
    }
    EXPECT_EQ(unpairedSplit, 0);
    EXPECT_GT(paired, 300);
    EXPECT_GT(exact * 2, paired);
    EXPECT_GE(noisyFound * 10, noisy * 9) << noisyFound << " of " << noisy;
}
