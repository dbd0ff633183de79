/*
 * Measures the installed quality tables against simulated reads whose true errors are known. A
 * simulator draws reads, rescore passes them through the global proxy, and the error rate the new
 * qualities promise is compared with the errors counted. Further tests check that reading a marked
 * SFF file gives the same scores as calling the proxy directly, and that the table builder, run as
 * a separate program, writes a table the proxy can load. Each test must create the proxy before
 * rescoring, since the fixture removes it on both sides.
 */
#include "QualValProxy.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../../tools/QualityTableSim.h"
#include "project/InputFile.h"
#include "PhredTableReader.h"
#include "reads/SeqFile.h"
#include "reads/Sequence.h"
#include "SffWriter.h"
#include "TempDir.h"

namespace {
// Test reads are drawn with seeds the default tables were not built from.
constexpr uint64_t kHeldOutSeed = 7919;

// Tables loaded by one test would otherwise still score the reads of the next, as the proxy is
// global.
class QualityTablesTest : public ::testing::Test {
protected:
    void SetUp() override { qualDeleteProxy(); }
    void TearDown() override { qualDeleteProxy(); }
};

// Rescores a simulated read as the SFF reader does: all bases, flows and flow index widened to int.
std::vector<unsigned char> rescore(const SimRead& r) {
    const SffEntry& e = r.entry;
    // Works on a copy, so the entry keeps its simulated qualities for later comparison with the
    // rescored ones.
    std::vector<unsigned char> q(e.quals.begin(), e.quals.end());
    const std::vector<int> flows(e.flowgram.begin(), e.flowgram.end());
    const std::vector<uint16_t> idx16 = e.flowIndex();
    const std::vector<int> idx(idx16.begin(), idx16.end());
    qualRescoreRead(int(flows.size()), int(e.bases.size()), e.bases.c_str(), q.data(), flows.data(), idx.data());
    return q;
}

// Returns the program's exit status, or -1 when it could not be started as a child or was ended by
// a signal. args[0] must be a path, since execv does not search PATH.
int runTool(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which outlive the fork and exec.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Text still buffered here would be copied into the child and written a second time when its
    // streams are reopened.
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and buffers inherited from
        // the test process.
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

TEST_F(QualityTablesTest, DefaultTablesLoadFromTheInstallationConfig) {
    // A null path selects the default tables and fills all four slots; the empty path at the end
    // of the test is accepted as well.
    ASSERT_EQ(qualCreateProxy(nullptr), 0);
    for (PhredTableReader* t : qualProxyPtr->readers) {
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->npredictors(), 6);
        // The grid must hold one cell for each combination of bins, so its size is the product of
        // the dimensions, formed in 64 bits.
        EXPECT_EQ(t->compacted.size(), [&] {
            uint64_t n = 1;
            for (uint32_t d : t->dimensions) n *= d;
            return n;
        }());
    }
    EXPECT_EQ(qualCreateProxy(""), 0);
}

class QualityTableCalibration : public QualityTablesTest, public ::testing::WithParamInterface<const char*> {};

// On held-out reads, the mean error probability of the rescored qualities in each band of ten
// matches the observed error rate within a factor of 2. Bands where fewer than 30 errors are
// expected or seen cannot be measured on this many reads and are only printed.
TEST_P(QualityTableCalibration, PredictedErrorMatchesObservedPerBandOfTen) {
    const QualityTableClass* c = findQualityTableClass(GetParam());
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(qualCreateProxy(nullptr), 0);
    // Shifting the training seed gives reads the table has not seen; with the same seed the test
    // would only repeat the fit.
    FlowSim sim = makeQualityTableSim(*c, c->trainSeed + kHeldOutSeed);
    // Aims at about 1.2 million bases for each class, counting two called bases per three flows. A
    // class of 600 flows would get 1200000 / 400 = 3000 reads.
    const int reads = 1200000 / (c->numFlows * 2 / 3);

    constexpr int kBands = 11;
    double bases[kBands] = {}, predicted[kBands] = {}, observed[kBands] = {};
    std::vector<uint8_t> wrong;
    for (int i = 0; i < reads; ++i) {
        const SimRead r = sim.read();
        calledBaseErrors(r, wrong);
        const std::vector<unsigned char> q = rescore(r);
        for (size_t j = 0; j < q.size(); ++j) {
            // Quality 37 falls in band 3. Everything from 100 upwards shares the last band, which
            // keeps the index inside the arrays.
            const int band = std::min(q[j] / 10, kBands - 1);
            bases[band] += 1;
            // Sums the error probabilities, which gives the expected number of errors: 1000 bases
            // of quality 20 add 0.01 each, 10 in all.
            predicted[band] += std::pow(10.0, -q[j] / 10.0);
            observed[band] += wrong[j];
        }
    }
    int checked = 0;
    for (int b = 0; b < kBands; ++b) {
        if (bases[b] == 0) continue;
        printf("  %s Q%d-%d: %8.0f bases, predicted errors %8.1f, observed %6.0f\n", c->name, 10 * b, 10 * b + 9,
               bases[b], predicted[b], observed[b]);
        // The larger count decides, so a band that predicts 5 errors but shows 40 is still tested,
        // and fails as 40 exceeds 10.
        if (std::max(predicted[b], observed[b]) < 30) continue;
        ++checked;
        EXPECT_LE(observed[b], 2 * predicted[b]) << "band " << b;
        EXPECT_GE(observed[b], 0.5 * predicted[b]) << "band " << b;
    }
    // Without this a run in which every band was skipped would pass.
    EXPECT_GE(checked, 3);
}

// The parameters are the names looked up with findQualityTableClass, and they also serve as
// readable test names.
INSTANTIATE_TEST_SUITE_P(Classes, QualityTableCalibration, ::testing::Values("alder", "birch", "cedar", "dogwood"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

TEST_F(QualityTablesTest, SffReadsOfAFileMarkedForRescoringGetTheTableQualities) {
    ASSERT_EQ(qualCreateProxy(nullptr), 0);
    const QualityTableClass* c = findQualityTableClass("cedar");
    FlowSim sim = makeQualityTableSim(*c, 99);
    const std::vector<SimRead> reads = sim.reads(5);
    SffWriter w(c->numFlows);
    for (const auto& r : reads) w.add(r.entry);
    TempDir dir("qualtables");
    const std::string path = dir.write("reads.sff", w.bytes());

    // Reads the same bytes both ways, so the mark alone accounts for the difference in scores.
    for (bool marked : {true, false}) {
        SCOPED_TRACE(marked ? "marked" : "not marked");
        InputFile input(path, path, "", "", false);
        input.rescore = marked;
        SeqFile file(&input, nullptr, 0, true);
        // The layout is set by hand from the writer. Offsets and sizes are appended in the order
        // of the reads, so index i below addresses the same read in both.
        file.numFlows = c->numFlows;
        file.bytesPerFlow = 2;
        for (size_t i = 0; i < reads.size(); ++i) {
            file.appendFileOffset(w.entryOffsets()[i]);
            file.appendFileSize(uint32_t(w.entrySizes()[i]));
        }
        file.fileEndOffset = w.endOffset();
        Sequence s;
        for (size_t i = 0; i < reads.size(); ++i) {
            uint16_t tagStart = 0;
            // One Sequence serves all reads, so the previous read is cleared first.
            s.clear();
            file.readSequence(&s, int(i), 0, tagStart, false, false, true, true, false, false, false);
            const std::vector<unsigned char> got(s.quals, s.quals + s.numQualityScores);
            const std::vector<unsigned char> expect =
                marked ? rescore(reads[i]) : std::vector<unsigned char>(reads[i].entry.quals.begin(),
                                                                        reads[i].entry.quals.end());
            EXPECT_EQ(got, expect) << "read " << i;
            if (marked) {
                // Guards the comparison above: if the tables reproduced the stored qualities, a
                // reader that ignored the mark would pass too.
                EXPECT_NE(got, std::vector<unsigned char>(reads[i].entry.quals.begin(), reads[i].entry.quals.end()));
            }
        }
    }
}

TEST_F(QualityTablesTest, TableBuilderWritesALoadableTable) {
#ifdef VEL_TOOLS_DIR
    // This part exists only when the build names a tools directory; otherwise the test reports
    // itself as skipped.
    const std::string tool = std::string(VEL_TOOLS_DIR) + "/buildQualityTable";
    TempDir dir("qualtables");
    const std::string out = dir.file("alder.dat");
    ASSERT_EQ(runTool({tool, "alder", out, "--reads", "300", "--seed", "5", "--min-errors", "5"}), 0);
    // A single path fills slot 0, which then serves reads of every length.
    ASSERT_EQ(qualCreateProxy(out.c_str()), 0);
    EXPECT_EQ(qualProxyPtr->readers[0]->npredictors(), 6);
    // Seed 6 differs from the 5 given to the builder, so the scored read does not come from the
    // same seed as the table.
    FlowSim sim = makeQualityTableSim(*findQualityTableClass("alder"), 6);
    const SimRead r = sim.read();
    const std::vector<unsigned char> q = rescore(r);
    ASSERT_EQ(q.size(), r.entry.quals.size());
    for (unsigned char v : q) EXPECT_LE(v, 60);

    // Three calls that must fail: a class name the tool does not know, --reads without its number,
    // and an output path in a directory that does not exist.
    EXPECT_NE(runTool({tool, "elm", out}), 0);
    EXPECT_NE(runTool({tool, "alder", out, "--reads"}), 0);
    EXPECT_NE(runTool({tool, "alder", dir.file("no/such/dir.dat"), "--reads", "10"}), 0);
#else
    GTEST_SKIP() << "table builder not built";
#endif
}
