// More reads than one output batch holds (100,000), run through the built programs: a read that
// crosses the cut between two batches has one BAM record, as every other read has, and samtools
// depth equals the depth table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "FlowSim.h"
#include "MappingResults.h"
#include "ProgramRun.h"
#include "TempDir.h"
#include "TextLines.h"

namespace {

const std::string kBin = std::string(VEL_BIN_DIR);
const char kSamtools[] = "/usr/bin/samtools";

}  // namespace

TEST(MappingReadBatchesWholePath, ReadsAcrossABatchCutHaveOneRecordEach) {
    TempDir t("batches");
    FlowSimOptions o;
    o.meanLength = 120;
    o.sdLength = 10;
    FlowSim sim(6503, o);
    const std::string ref = sim.randomSequence(60000);
    sim.addReference("chr", ref);
    const std::string fa = t.write("ref.fa", ">chr\n" + ref + "\n"), sff = t.file("reads.sff");
    ASSERT_TRUE(FlowSim::writeSff(sff, sim.reads(110000), sim.options()));
    const std::string run = t.file("run");
    ASSERT_EQ(runProgram(kBin + "/velInit", {"-t", "map", run}).status, 0);
    ASSERT_EQ(runProgram(kBin + "/velGenome", {run, fa}).status, 0);
    ASSERT_EQ(runProgram(kBin + "/velImport", {run, sff}).status, 0);
    const ChildResult r = runProgram(kBin + "/velmor", {"-cpu", "8", run}, "", {}, 600000);
    ASSERT_EQ(r.status, 0) << r.err << r.out.substr(0, 4000);

    // Reads placed on the reference, by the read status.
    int placed = 0;
    for (const std::string& l : lines(readFileBytes(run + "/mapping/JovReadStatus.txt"))) {
        char name[128], status[32], refName[64], strand[4];
        int acc = 0, pct = 0, start = 0, stop = 0;
        placed += sscanf(l.c_str(), "%127s %31s %d %d %63s %d %d %3s", name, status, &acc, &pct, refName, &start,
                         &stop, strand) == 8;
    }
    ASSERT_GT(placed, 100000);

    if (access(kSamtools, X_OK) != 0) return;
    const std::string bam = run + "/mapping/JovContigs.bam";
    EXPECT_EQ(runProgram(kSamtools, {"quickcheck", bam}).status, 0);
    const ChildResult view = runProgram(kSamtools, {"view", bam}, "", {}, 120000);
    ASSERT_EQ(view.status, 0) << view.err;
    std::map<std::string, int> records;
    for (const std::string& l : lines(view.out))
        if (!l.empty()) records[l.substr(0, l.find('\t'))]++;
    int twice = 0;
    for (const auto& n : records)
        if (n.second > 1 && twice++ < 5) ADD_FAILURE() << n.first << ": " << n.second << " records";
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(int(records.size()), placed);
    // Every position of the table compared, nearly the whole reference.
    EXPECT_GT(mappingresults::expectSamtoolsDepthAsTable(kSamtools, bam, run + "/mapping/JovAlignmentInfo.tsv"),
              59000);
}
