#include "output/OutputPhase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "HandChordGraph.h"
#include "LogCapture.h"
#include "consensus/Threshold.h"
#include "contigs/ScaffoldIterJob.h"
#include "output/OutputContig.h"
#include "project/Context.h"
#include "readstore/SeqCacheMetadata.h"
#include "scaffold/ScaffoldList.h"

namespace {

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

/// A de novo phase over an empty scaffold list; the project lives in a temporary directory.
struct EmptyRun {
    HandChordGraph h;
    ScaffoldList list;
    Threshold thr;
    LogCapture cap;
    std::unique_ptr<OutputPhase> phase;

    EmptyRun() {
        Context& c = *h.g.ctx;
        mkdir(c.typeDir.c_str(), 0777);
        c.logger = &cap.log;
        c.bamFlag = false;
        c.sqoFlag = false;
        c.numCPU = 8;
        c.readStatusReportFlag = true;
        phase.reset(new OutputPhase(&c, h.g.matrix, &list, &thr, nullptr));
    }
    Context& ctx() { return *h.g.ctx; }
};

}  // namespace

// Every section output is opened and closed; no worker gets a job; the last progress line
// shows 0 as both numbers.
TEST(OutputPhaseDriver, EmptyScaffoldListOpensAndClosesEverything) {
    EmptyRun r;
    r.phase->outputScaffolds();
    const std::string log = r.cap.text();
    EXPECT_NE(log.find("Generating output...\n"), std::string::npos);
    const std::string end = "\r  -> 0 of 0...\n";
    ASSERT_GE(log.size(), end.size());
    EXPECT_EQ(log.substr(log.size() - end.size()), end);
    EXPECT_TRUE(exists(r.ctx().guiMetadataPath));
    EXPECT_TRUE(exists(r.ctx().allContigsFNAPath));
    EXPECT_TRUE(exists(r.ctx().readStatusPath));
}

// Option no: no section output is opened, the whole-project reports are still written.
TEST(OutputPhaseDriver, NoOptionKeepsTheReports) {
    EmptyRun r;
    r.ctx().contigMetricsOnly = true;
    r.phase->outputScaffolds();
    EXPECT_EQ(r.cap.text().find("  -> "), std::string::npos);
    EXPECT_FALSE(exists(r.ctx().guiMetadataPath));
    EXPECT_FALSE(exists(r.ctx().allContigsFNAPath));
    EXPECT_TRUE(exists(r.ctx().readStatusPath));
}

// A section with endCol 0 contributes nothing, not even the end of its contig.
TEST(OutputPhaseDriver, EndColZeroWritesNothing) {
    EmptyRun r;
    OutputPhase& p = *r.phase;
    p.openContigFiles();
    OutputContig& c = *p.curContig;
    c.number = 1;
    c.open = true;
    c.consensus = "ACGT";
    c.quals = std::string(4, char(40));
    p.numQ40Bases = 4;
    ScaffoldIterJob job;
    job.sectionInContig = job.contigEnds = true;
    job.sectionContigNum = 1;
    job.alignStartCol = 0;
    job.alignEndCol = 0;
    p.aceStats.contigIdx = 1;  // an ACE contig exists: only endCol 0 keeps the sequence back
    p.generateOutputSections(&job);
    EXPECT_TRUE(c.open);
    EXPECT_EQ(c.consensus, "ACGT");
    EXPECT_EQ(p.numQ40Bases, 4);
    EXPECT_TRUE(p.contigLengths.empty());
}

// Half the mean stored length of the first 1,000 reads that are not references, rounded.
TEST(OutputPhaseDriver, HalfReadLengthEstimate) {
    struct Case { const char* what; std::vector<int> lengths; int refs; int want; };
    const Case cases[] = {{"no reads", {}, 0, 0},
                          {"references only", {}, 2, 0},
                          {"100 and 101", {100, 101}, 1, 50},   // 100.5 / 2 + 0.5 = 50.75
                          {"101 and 102", {101, 102}, 0, 51},   // 51.25
                          {"one of 1", {1}, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChordGraphSetup g(true);
        for (int i = 0; i < c.refs; i++) g.addRead(5000, SeqCacheMetadata::REF_SEQ);
        for (int len : c.lengths) g.addRead(len);
        ScaffoldList list;
        Threshold thr;
        OutputPhase p(g.ctx.get(), g.matrix, &list, &thr, nullptr);
        EXPECT_EQ(p.gcHalfWindow, c.want);
        EXPECT_FALSE(p.flowWindow);
    }
}

// Only the first 1,000 counted reads make the estimate.
TEST(OutputPhaseDriver, HalfReadLengthStopsAfterAThousandReads) {
    ChordGraphSetup g(true);
    for (int i = 0; i < 1000; i++) g.addRead(200);
    g.addRead(100000);
    ScaffoldList list;
    Threshold thr;
    OutputPhase p(g.ctx.get(), g.matrix, &list, &thr, nullptr);
    EXPECT_EQ(p.gcHalfWindow, 100);
}
