/*
 * Tests the process-wide proxy that holds up to four quality tables and rescores reads in place.
 * Each table written here answers with one constant, so the quality a read comes back with tells
 * which table was used. Reads start with scores of 99, which makes an untouched read recognisable.
 * A table must be installed with one of the create functions before rescoring changes anything.
 * Because the proxy is global, the fixture deletes it before and after each test.
 */
#include "QualValProxy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PhredTableReader.h"
#include "TempDir.h"

namespace {
// A table of the six predictors that gives every base quality q (values above the single rule's
// bounds are lowered to them, so the rule matches everything).
std::string constantTable(int q) {
    // Six zero bounds, the extra column and q form the only rule, followed by its one-cell grid.
    // For q = 10 the cell is character 58, a colon.
    return "1 rules 6 predictors\n0 0 0 0 0 0 0 " + std::to_string(q) + "\n" + std::string(1, char(q + 48)) + "\n";
}

// A read of the given flow count: bases called in the first flows, one per flow.
struct Read {
    std::string bases;
    std::vector<unsigned char> quals;
    std::vector<int> flows, flowIndex;

    // numFlows must be at least the number of bases, as base j writes its signal of 100 into flow
    // j. Flow indices count from 1, so that base stores j + 1; flows without a base keep the
    // signal 5.
    Read(int numFlows, const std::string& b = "TACGTACG") : bases(b), quals(b.size(), 99), flows(size_t(numFlows), 5) {
        for (size_t j = 0; j < b.size(); ++j) {
            flows[j] = 100;
            flowIndex.push_back(int(j) + 1);
        }
    }
    // Changes quals itself and returns a copy, so a second call starts from the scores left by the
    // first.
    std::vector<unsigned char> rescored() {
        qualRescoreRead(int(flows.size()), int(bases.size()), bases.c_str(), quals.data(), flows.data(),
                        flowIndex.data());
        return quals;
    }
    int quality() { return rescored()[0]; }
};

class QualValProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Removes a proxy left by an earlier test, so each test starts without tables.
        qualDeleteProxy();
        for (int q : {10, 20, 30, 40, 50}) paths[q] = dir.write("q" + std::to_string(q) + ".dat", constantTable(q));
    }
    void TearDown() override { qualDeleteProxy(); }
    TempDir dir{"qualproxy"};
    std::string paths[51];
    // The pointer refers to the fixture's own string. Only 10, 20, 30, 40 and 50 have a file;
    // other indices give an empty path.
    const char* p(int q) { return paths[q].c_str(); }
};
}  // namespace

// The slots run opposite to the flow count: slot 3 serves reads below 250 flows, slot 2 from 250,
// slot 1 from 550 and slot 0 from 950. The cases sit on both sides of each limit.
TEST_F(QualValProxyTest, FlowCountChoosesTheTable) {
    // Slots in order: dogwood, cedar, birch, alder.
    ASSERT_EQ(qualCreateProxy2(p(40), p(30), p(20), p(10)), 0);
    struct Case {
        int flows, quality;
    };
    for (const Case c : {Case{8, 10}, Case{249, 10}, Case{250, 20}, Case{549, 20}, Case{550, 30}, Case{949, 30},
                         Case{950, 40}, Case{1600, 40}}) {
        EXPECT_EQ(Read(c.flows).quality(), c.quality) << c.flows << " flows";
    }
}

TEST_F(QualValProxyTest, ReadsOfAnEmptySlotUseSlotZero) {
    // An empty string and a null pointer both leave their slot empty. The reads of 100 and 700
    // flows would use slots 3 and 1, and so fall back to slot 0 with 40.
    ASSERT_EQ(qualCreateProxy2(p(40), "", p(20), nullptr), 0);
    EXPECT_EQ(Read(100).quality(), 40);
    EXPECT_EQ(Read(300).quality(), 20);
    EXPECT_EQ(Read(700).quality(), 40);
    // One table for everything.
    ASSERT_EQ(qualCreateProxy(p(50)), 0);
    // 300 flows gave 20 before, so a new proxy replaces the old slot 2 table as well.
    for (int flows : {100, 300, 700, 1000}) EXPECT_EQ(Read(flows).quality(), 50);
}

// Only the capital letter is special; a lower-case n is scored from the table like any other base.
TEST_F(QualValProxyTest, UpperCaseNGetsZero) {
    ASSERT_EQ(qualCreateProxy(p(30)), 0);
    Read r(400, "ANNA");
    EXPECT_EQ(r.rescored(), (std::vector<unsigned char>{30, 0, 0, 30}));
    Read lower(400, "AnnA");
    EXPECT_EQ(lower.rescored(), (std::vector<unsigned char>{30, 30, 30, 30}));
}

TEST_F(QualValProxyTest, PathChecksComeFirst) {
    const std::string absent = dir.file("absent.dat");
    EXPECT_EQ(qualCreateProxy(absent.c_str()), -1);
    EXPECT_EQ(qualProxyPtr, nullptr);
    EXPECT_EQ(Read(400).quality(), 99);  // no proxy: scores unchanged

    ASSERT_EQ(qualCreateProxy2(p(40), p(30), p(20), p(10)), 0);
    // One bad path among four rejects the whole call before the tables in use are touched.
    EXPECT_EQ(qualCreateProxy2(p(50), p(50), p(50), absent.c_str()), -1);
    EXPECT_EQ(Read(100).quality(), 10);  // nothing changed
    // A first path and three empty ones load one table.
    EXPECT_EQ(qualCreateProxy2(p(50), "", "", ""), 0);
    EXPECT_EQ(Read(100).quality(), 50);
    EXPECT_EQ(qualProxyPtr->readers[3], nullptr);
}

TEST_F(QualValProxyTest, DeleteTwiceAndRescoreAfterwards) {
    ASSERT_EQ(qualCreateProxy(p(20)), 0);
    EXPECT_EQ(qualDeleteProxy(), 0);
    // With no proxy left, deleting still reports success.
    EXPECT_EQ(qualDeleteProxy(), 0);
    EXPECT_EQ(Read(400).quality(), 99);
}

TEST_F(QualValProxyTest, TableThatCannotBeOpenedIsReportedAndStopsTheLoad) {
    // Uses a proxy object directly, because the create functions reject a missing path before
    // setReader is reached. Note the return values: setReader gives 1 for success, the create
    // functions 0.
    QualValProxy proxy;
    ASSERT_EQ(proxy.setReader(p(10), p(10), p(10), p(10)), 1);
    PhredTableReader* oldSlot3 = proxy.readers[3];
    const std::string absent = dir.file("absent.dat");
    testing::internal::CaptureStderr();
    EXPECT_EQ(proxy.setReader(p(40), p(30), absent.c_str(), p(20)), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning:  Cannot open quality lookup table:  " + absent + "\n");
    std::vector<float> v(6, 0);
    // The slots are loaded in order from 0, so slots 0 and 1 already hold their new tables when
    // slot 2 fails.
    EXPECT_EQ(proxy.lookupQV(v, false, false, false), 40);  // set before the failure
    EXPECT_EQ(proxy.lookupQV(v, true, false, false), 30);
    EXPECT_EQ(proxy.readers[2], nullptr);                   // the failing slot
    EXPECT_EQ(proxy.readers[3], oldSlot3);                  // after it: as before
    // A failing slot 0 keeps its table and changes nothing else.
    testing::internal::CaptureStderr();
    EXPECT_EQ(proxy.setReader(absent.c_str(), p(50), p(50), p(50)), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(proxy.lookupQV(v, false, false, false), 40);
    EXPECT_EQ(proxy.lookupQV(v, true, false, false), 30);
    // Flags pick slots 3, 2, 1 in that order of preference when they hold a table.
    EXPECT_EQ(proxy.lookupQV(v, true, true, true), 10);
    // Slot 2 is empty after the failed load, so its flag is passed over and slot 1 answers with
    // 30.
    EXPECT_EQ(proxy.lookupQV(v, true, true, false), 30);
}

// The bad flow index belongs to the third or fourth base, yet the first base keeps 99 too: the
// whole read is checked before a score is written. The three cases are an index of 0, one beyond
// the 400 flows, and one lower than its predecessor.
TEST_F(QualValProxyTest, ReadsOutsideTheDataModelKeepTheirScores) {
    ASSERT_EQ(qualCreateProxy(p(30)), 0);
    Read noFlowIndex(400);
    noFlowIndex.flowIndex[2] = 0;
    EXPECT_EQ(noFlowIndex.rescored()[0], 99);
    Read pastTheFlows(400);
    pastTheFlows.flowIndex[3] = 401;
    EXPECT_EQ(pastTheFlows.rescored()[0], 99);
    Read backwards(400);
    backwards.flowIndex[3] = 2;
    EXPECT_EQ(backwards.rescored()[0], 99);
    Read r(400);
    qualRescoreRead(400, 0, r.bases.c_str(), r.quals.data(), r.flows.data(), r.flowIndex.data());
    qualRescoreRead(0, 4, r.bases.c_str(), r.quals.data(), r.flows.data(), r.flowIndex.data());
    EXPECT_EQ(r.quals[0], 99);
    // The same read is rescored once its real counts are passed, so it was the zero counts that
    // left it alone.
    EXPECT_EQ(r.quality(), 30);
}

// The name ends in DeathTest so that googletest runs this suite ahead of the ordinary ones.
class QualValProxyDeathTest : public QualValProxyTest {};

TEST_F(QualValProxyDeathTest, CorruptTableEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The rule is complete but its grid line is absent. The file can be opened, so the path check
    // passes and the load ends the process instead of returning -1.
    const std::string bad = dir.write("bad.dat", "1 rules 6 predictors\n0 0 0 0 0 0 0 30\n");
    EXPECT_EXIT(qualCreateProxy(bad.c_str()), ::testing::ExitedWithCode(255), "could not read compacted table");
}
