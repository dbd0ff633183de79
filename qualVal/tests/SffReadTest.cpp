#include "SffRead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "SffPredictorParameters.h"
#include "SffWriter.h"

namespace {
// The caller-owned vectors an SffRead points to.
struct ReadData {
    std::vector<char> bases;
    std::vector<uint8_t> quals;
    std::vector<uint16_t> flows, flowIndex;

    ReadData(const std::string& b, std::vector<uint16_t> f, std::vector<uint16_t> idx)
        : bases(b.begin(), b.end()), quals(b.size(), 30), flows(std::move(f)), flowIndex(std::move(idx)) {}
    /// Ideal flows for the bases (signal 100 per base), flow order TACG.
    static ReadData ideal(const std::string& b, int numFlows) {
        const SffEntry e = SffWriter::idealEntry("r", b, numFlows);
        return ReadData(e.bases, e.flowgram, e.flowIndex());
    }
    /// The read as the rescoring interface builds it: clip points over all bases.
    std::unique_ptr<SffRead> read() {
        return std::make_unique<SffRead>(&bases, &quals, "r", &flows, &flowIndex, 1, int16_t(bases.size()));
    }
};

void resetParameters() {
    SffPredictorParameters::cafieValue_ = 0;
    SffPredictorParameters::otherWidth_ = 10;
    SffPredictorParameters::otherType_ = 2;
    SffPredictorParameters::flowalign_ = 0;
    SffPredictorParameters::flowalignRadius_ = 2;
    SffPredictorParameters::flowalignMaxRadius_ = 1;
    SffPredictorParameters::posType_ = 0;
    SffPredictorParameters::posStart_ = 35;
}

class SffReadTest : public ::testing::Test {
protected:
    void SetUp() override { resetParameters(); }
    void TearDown() override { resetParameters(); }
    std::vector<float> p;
};

// A random-looking 60-base read.
const std::string kBases = "TACGGATTCAGCCATGACTTGCAGTACCGATGCATTGACAGGCTATCGGATCCATGCAAT";
}  // namespace

TEST_F(SffReadTest, SixPredictorsWithTheInitialParameters) {
    ReadData d = ReadData::ideal(kBases, 200);
    ASSERT_EQ(d.bases.size(), kBases.size());
    auto r = d.read();
    r->GetPredictors(p, 10);
    EXPECT_EQ(p.size(), 6u);
    struct Case {
        int pos;
        float position;
    };
    for (const Case c : {Case{0, 35}, Case{35, 0}, Case{50, 15}}) {
        r->GetPredictors(p, c.pos);
        EXPECT_EQ(p[0], c.position) << "base " << c.pos;
    }
    // Position by flow instead.
    SffPredictorParameters::posType_ = 1;
    r->GetPredictors(p, 50);
    EXPECT_EQ(p[0], std::abs(35 - (d.flowIndex[50] - 1)));
}

TEST_F(SffReadTest, CalledLengthRoundsTheSignal) {
    struct Case {
        uint16_t signal;
        float called;
    };
    for (const Case c : {Case{49, 0}, Case{50, 1}, Case{149, 1}, Case{150, 2}}) {
        ReadData d("A", {0, c.signal, 0, 0}, {2});
        d.read()->GetPredictors(p, 0);
        EXPECT_EQ(p[3], c.called) << c.signal;
    }
}

TEST_F(SffReadTest, NeighbouringCycleVariants) {
    // The base is called in flow 5 (1-based); flow 1 called 2 bases, flow 9 one.
    ReadData d("TA", {200, 0, 0, 0, 100, 0, 0, 0, 100, 0, 0, 0}, {1, 5});
    struct Case {
        int variant;
        std::vector<float> values;
    };
    const Case cases[] = {{0, {2}}, {1, {1}}, {2, {3}}, {3, {2}}, {4, {2, 1}}};
    for (const auto& c : cases) {
        SffPredictorParameters::cafieValue_ = c.variant;
        d.read()->GetPredictors(p, 1);
        EXPECT_EQ(std::vector<float>(p.begin() + 4, p.end() - 1), c.values) << "variant " << c.variant;
    }
    // Flows 1 to 4 have no earlier cycle; the last cycle has no later one.
    SffPredictorParameters::cafieValue_ = 4;
    d.read()->GetPredictors(p, 0);
    EXPECT_EQ(p[4], 0);
    ReadData late("TT", {100, 0, 0, 0, 100, 0, 0, 0, 100, 0, 0, 0}, {1, 9});
    late.read()->GetPredictors(p, 1);
    EXPECT_EQ(p[4], 1);
    EXPECT_EQ(p[5], 0);
}

TEST_F(SffReadTest, SeparationOfNoBaseAndOneBaseSignals) {
    // Bases in every second flow; the range runs from the first base's flow to the last base's.
    ReadData d("ACGTAC", {10, 90, 0, 110, 10, 90, 0, 110, 10, 90, 0, 110}, {2, 4, 6, 8, 10, 12});
    d.read()->GetPredictors(p, 0);
    // Flows 2..11: no-base signals 0, 10, 0, 10, 0; one-base signals 90, 110, 90, 110, 90.
    const double expect = -(98.0 - 4.0 - std::sqrt(96.0) - std::sqrt(24.0)) / 98.0;
    EXPECT_NEAR(p[2], expect, 1e-5);

    // No signal below 50: the no-base class is empty, the classes cannot be told apart.
    ReadData high("ACGT", {60, 100, 120, 100, 100}, {1, 2, 3, 4});
    high.read()->GetPredictors(p, 0);
    EXPECT_EQ(p[2], 1);
}

TEST_F(SffReadTest, OneBaseReads) {
    // Its flow range is empty ...
    ReadData one("C", {10, 0, 100, 0, 10, 90}, {3});
    one.read()->GetPredictors(p, 0);
    EXPECT_EQ(p[2], 1);
    EXPECT_EQ(p[1], 0.0f);  // flow-alignment windows hold the base alone: residual of 100
    // ... unless its flow is the first, which stands for all flows.
    ReadData first("T", {100, 0, 10, 90, 0, 110}, {1});
    first.read()->GetPredictors(p, 0);
    // No-base signals 0, 10, 0; one-base signals 100, 90, 110.
    EXPECT_NEAR(p[2], -(100.0 - 10.0 / 3 - std::sqrt(200.0 / 3) - std::sqrt(200.0 / 9)) / 100.0, 1e-5);
}

TEST_F(SffReadTest, NearlyConstantSignalsScoreAsInseparableWithoutCrashing) {
    // One-base signals: 3000 of 97 and one of 98, whose variance computes just below zero.
    std::vector<uint16_t> flows{97};
    for (int i = 0; i < 10; ++i) {
        flows.push_back(0);
        flows.push_back(10);
    }
    const size_t firstOnes = flows.size();
    flows.insert(flows.end(), 2999, 97);
    flows.push_back(98);
    flows.push_back(97);  // the last base's flow, outside the range
    std::vector<uint16_t> idx{1};
    for (size_t f = firstOnes; f < flows.size(); ++f) idx.push_back(uint16_t(f + 1));
    ReadData d(std::string(idx.size(), 'A'), flows, idx);
    d.read()->GetPredictors(p, 0);
    EXPECT_EQ(p[2], 1);
}

TEST_F(SffReadTest, FlowResidualsAndAlignmentWindows) {
    ReadData d("GAAAT", {0, 0, 0, 103, 150, 0, 270, 0}, {4, 5, 5, 5, 7});
    auto r = d.read();
    r->CacheFlowAlign();
    EXPECT_NEAR(r->flowResiduals[3], 0.03, 1e-6);
    EXPECT_NEAR(r->flowResiduals[4], 0.5, 1e-6);
    EXPECT_NEAR(r->flowResiduals[6], 0.3, 1e-6);
    // Mode 0, middle A: its neighbours are A's too, so its own flow alone.
    EXPECT_NEAR(r->flowAlignCache[2], 0.5, 1e-6);
    // Mode 1: the window reaches the G and the T that border the run (flows 4 to 7).
    SffPredictorParameters::flowalign_ = 1;
    auto r1 = d.read();
    r1->CacheFlowAlign();
    EXPECT_NEAR(r1->flowAlignCache[2], (0.03 + 0.5 + 0 + 0.3) / 4, 1e-6);
    // Mode 2: residuals smoothed over 2 flows each side, taken at the base's flow.
    SffPredictorParameters::flowalign_ = 2;
    auto r2 = d.read();
    r2->CacheFlowAlign();
    EXPECT_NEAR(r2->flowAlignCache[0], (0 + 0 + 0.03 + 0.5 + 0) / 5, 1e-6);
    EXPECT_NEAR(r2->flowAlignCache[4], (0.5 + 0 + 0.3 + 0) / 4, 1e-6);

    // Windows: maximum and mean of bases 1..3 around base 2; cut at the read's ends.
    SffPredictorParameters::flowalign_ = 0;
    auto w = d.read();
    EXPECT_NEAR(w->MaxFlowAlign(2, 1), 0.5, 1e-6);
    EXPECT_NEAR(w->MaxFlowAlign(0, 10), 0.5, 1e-6);
    EXPECT_NEAR(w->MeanFlowAlign(4, 0), w->flowAlignCache[4], 1e-6);
    EXPECT_NEAR(w->MeanFlowAlign(0, 100), (w->flowAlignCache[0] + w->flowAlignCache[1] + w->flowAlignCache[2] +
                                            w->flowAlignCache[3] + w->flowAlignCache[4]) / 5,
                1e-6);
    ReadData flat = ReadData::ideal("ACGT", 8);  // whole-base signals: every residual 0
    EXPECT_EQ(flat.read()->MaxFlowAlign(1, 1), 0);
}

TEST_F(SffReadTest, MeanWindowIsACentredMovingMean) {
    const std::vector<float> in{1, 2, 3, 4, 5};
    std::vector<float> out(5);
    MeanWindow(in.begin(), in.end(), out.begin(), 2);
    EXPECT_EQ(out, (std::vector<float>{2, 2.5f, 3, 3.5f, 4}));
    MeanWindow(in.begin(), in.end(), out.begin(), 0);
    EXPECT_EQ(out, in);
}

TEST_F(SffReadTest, ClipsAndDebugView) {
    ReadData d("TACG", {100, 100, 100, 100, 0}, {1, 2, 3, 4});
    SffRead r(&d.bases, &d.quals, "name", &d.flows, &d.flowIndex, 2, 3);
    EXPECT_EQ(r.Clips(), (std::pair<int16_t, int16_t>(1, 2)));
    r.clipQualRight = -1;
    EXPECT_EQ(r.Clips(), (std::pair<int16_t, int16_t>(1, 2)));
    r.clipAdapterRight = -1;
    EXPECT_EQ(r.Clips(), (std::pair<int16_t, int16_t>(1, 4)));
    r.clipQualLeft = -1;
    r.clipAdapterLeft = -1;
    EXPECT_EQ(r.Clips().first, 0);
    std::ostringstream out;
    out << r;
    EXPECT_EQ(out.str(), "name\nTACG\ncycle\tT\tA\tC\tG\n0\t100\t100\t100\t100\t\n");
}

TEST_F(SffReadTest, PredictorParametersAsText) {
    SffPredictorParameters params;
    EXPECT_EQ(params.GetPredictorParameters(),
              "cafie\t0\totherwidth\t10\tothertype\t2\tflowalign\t0\tflowalignRadius\t2\tflowalignMaxRadius\t1\t"
              "postype\t0\tposstart\t35\t");
    params.SetPredictorParameters("cafie 4 posstart 0");
    EXPECT_EQ(SffPredictorParameters::cafieValue_, 4);
    EXPECT_EQ(SffPredictorParameters::posStart_, 0);
    params.SetPredictorParameters("cafie");
    EXPECT_EQ(SffPredictorParameters::cafieValue_, 4);
    params.SetPredictorParameters("othertype x1 flowalignmaxradius 3");
    EXPECT_EQ(SffPredictorParameters::otherType_, 0);
    EXPECT_EQ(SffPredictorParameters::flowalignMaxRadius_, 3);
    params.SetFromFile("/nonexistent");
    EXPECT_EQ(SffPredictorParameters::flowalignMaxRadius_, 3);
}

class SffReadDeathTest : public SffReadTest {
protected:
    void SetUp() override {
        SffReadTest::SetUp();
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(SffReadDeathTest, UnknownVariantsEndTheProcess) {
    ReadData d = ReadData::ideal(kBases, 200);
    SffPredictorParameters params;
    EXPECT_EXIT(params.SetPredictorParameters("cafie 1 colour 3"), ::testing::ExitedWithCode(255),
                "Unknown parameter type colour");
    EXPECT_EXIT((SffPredictorParameters::posType_ = 7, d.read()->GetPredictors(p, 3)),
                ::testing::ExitedWithCode(255), "Unknown posType_ 7");
    EXPECT_EXIT((SffPredictorParameters::cafieValue_ = 9, d.read()->GetPredictors(p, 3)),
                ::testing::ExitedWithCode(255), "Unknown type in SffRead::PushCafie: 9");
    EXPECT_EXIT((SffPredictorParameters::otherType_ = 5, d.read()->GetPredictors(p, 3)),
                ::testing::ExitedWithCode(255), "Unknown type in SffRead::PushOther: 5");
}

TEST_F(SffReadDeathTest, BrokenPreconditionsAbortNamingTheCondition) {
    ReadData d("TACG", {100, 100, 100, 100}, {1, 2, 3, 4});
    std::vector<char> noBases;
    std::vector<uint16_t> noFlows;
    EXPECT_DEATH({ SffRead bad(&noBases, &d.quals, "r", &d.flows, &d.flowIndex, 1, 1); }, "vbases->size\\(\\) > 0");
    EXPECT_DEATH({ SffRead bad(&d.bases, &d.quals, "r", &noFlows, &d.flowIndex, 1, 1); }, "vflows->size\\(\\) > 0");
    EXPECT_DEATH({ SffRead bad(&d.bases, &d.quals, "r", &d.flows, &noFlows, 1, 1); },
                 "vcorrespondence->size\\(\\) > 0");
    SffRead r(&d.bases, &d.quals, "r", &d.flows, &d.flowIndex, 4, 2);
    EXPECT_DEATH(r.Clips(), "Assertion `0' failed");
    SffRead ok(&d.bases, &d.quals, "r", &d.flows, &d.flowIndex, 1, 4);
    EXPECT_DEATH(ok.SeparationScore(0, 5, 2), "endflow <= Flows\\(\\).size\\(\\)");
    EXPECT_DEATH(ok.MeanFlowAlign(2, -3), "start < end");
}
