// The checkcons trace: its input is process-wide, so these cases live in their own program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "ChordGraphSetup.h"
#include "HandAlignment.h"
#include "TempDir.h"
#include "consensus/Threshold.h"
#include "project/Context.h"

namespace {

/// Runs f in dir, with standard input away from any terminal so that the pause goes on.
template <class F> std::string inDir(const std::string& dir, F f) {
    char old[4096];
    EXPECT_NE(getcwd(old, sizeof old), nullptr);
    EXPECT_EQ(chdir(dir.c_str()), 0);
    int in = dup(STDIN_FILENO);
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, STDIN_FILENO);
    testing::internal::CaptureStdout();
    f();
    std::string out = testing::internal::GetCapturedStdout();
    dup2(in, STDIN_FILENO);
    close(in);
    close(devnull);
    EXPECT_EQ(chdir(old), 0);
    return out;
}

}  // namespace

TEST(ConsensusTrace, ListedGroupsOfCallsWithAThresholdAreTraced) {
    ChordGraphSetup g;
    g.ctx->checkconsFlag = true;
    TempDir dir("checkcons");
    dir.write("checkcons.txt", "2 first\n5 second\n");
    Threshold thr;
    thr.reset();
    thr.computeDistribution();

    // A signals-only pass reads the list (ids 0-3: up to "5") but prints nothing.
    HandAlignment first({"ACGT", "ACGT", "ACGT"}, "abcd");
    first.a.seqCache = g.store;
    EXPECT_EQ(inDir(dir.path(), [&] { first.a.computeConsensusSignals(); }), "");

    // Column ids 4-7: the group of id 5 is traced.
    HandAlignment second({"ACGT", "ACGT", "ACTT"}, "abcd");
    second.a.seqCache = g.store;
    for (int c = 0; c < 4; c++) second.a.cols[size_t(c)].uniqueColId = 4 + c;
    const std::string out = inDir(dir.path(), [&] { second.a.computeConsensus(&thr); });
    EXPECT_EQ(out.find("Unique Cols:  4..4"), std::string::npos);
    EXPECT_EQ(out.rfind("Unique Cols:  5..5\n\n5 second\n\n", 0), 0u) << out;
    EXPECT_NE(out.find("Difference:  1..1  before=1  after=1\n C   ACGT\n C   ACGT\n\n"), std::string::npos);
    EXPECT_NE(out.find("Call Mode:  Quick Signal Mode\n\nAll signals (3):  \n"), std::string::npos);
    // The one label of the quick call is listed with each signal.
    EXPECT_NE(out.find("\n  0:    100 (20)   100     0   0   under=0  over=0   seqid=100\n"), std::string::npos) << out;
    // Row 2 ("ACTT") has one base off the consensus in the window.
    EXPECT_NE(out.find("   under=0  over=1   seqid=102\n"), std::string::npos);
    EXPECT_NE(out.find("\nCons Signal:  1.00\nRow count:  0\nMultiflow count:  0\n\n"), std::string::npos);
    EXPECT_NE(out.find("\nForward Strand:  3  60  100\nReverse Strand:  0  0  0\n\n"), std::string::npos);
    EXPECT_EQ(out.find("Unique Cols:  6"), std::string::npos);
}

TEST(ConsensusTraceDeathTest, MissingInputEndsTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ChordGraphSetup g;
    g.ctx->checkconsFlag = true;
    TempDir dir("nocheckcons");
    HandAlignment h({"ACGT", "ACGT"}, "abcd");
    h.a.seqCache = g.store;
    EXPECT_EXIT(
        {
            if (chdir(dir.path().c_str()) != 0) abort();
            h.a.computeConsensusSignals();
        },
        testing::ExitedWithCode(255), "Error:  Unable to open checkcons.txt");
}
