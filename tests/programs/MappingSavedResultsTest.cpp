// A saved mapping project (two references with a repeat, planted SNPs and indels, a third of the
// reads paired) run by the build: the same pair-alignment records, metrics counts and consensus
// as the results saved with it under tests/data/mapsaved.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TempDir.h"
#include "TextLines.h"

namespace {

const std::string kBin = std::string(VEL_BIN_DIR);
const std::string kData = std::string(VEL_SOURCE_DIR) + "/tests/data/mapsaved";

/// The records of a pair-alignment file (a '>' line and the lines up to the next), sorted.
std::vector<std::string> sortedRecords(const std::string& text) {
    std::vector<std::string> recs;
    std::string cur;
    for (const std::string& l : lines(text)) {
        if (!l.empty() && l[0] == '>' && !cur.empty()) {
            recs.push_back(cur);
            cur.clear();
        }
        cur += l + "\n";
    }
    if (!cur.empty()) recs.push_back(cur);
    std::sort(recs.begin(), recs.end());
    return recs;
}

}  // namespace

TEST(MappingSavedResults, SameRecordsCountsAndConsensusForAnyThreadCount) {
    const std::vector<std::string> savedRecords = sortedRecords(readFileBytes(kData + "/JovPairAlign.sorted.txt"));
    ASSERT_GT(savedRecords.size(), 500u);
    for (const char* cpu : {"1", "4"}) {
        SCOPED_TRACE(std::string("cpu ") + cpu);
        TempDir t("mapsaved");
        ASSERT_EQ(runProgram(kBin + "/velInit", {"-t", "map", "P"}, t.path()).status, 0);
        const std::string project = t.file("P");
        ASSERT_EQ(runProgram(kBin + "/velGenome", {project, kData + "/ref.fa"}).status, 0);
        ASSERT_EQ(runProgram(kBin + "/velImport", {project, kData + "/reads.sff"}).status, 0);
        const ChildResult r = runProgram(kBin + "/velmor", {"-cpu", cpu, "-quiet", project}, "", {}, 600000);
        ASSERT_EQ(r.status, 0) << r.err << r.out;

        const std::string dir = project + "/mapping/";
        const std::vector<std::string> records = sortedRecords(readFileBytes(dir + "JovPairAlign.txt"));
        EXPECT_EQ(records.size(), savedRecords.size());
        EXPECT_TRUE(records == savedRecords);
        EXPECT_EQ(metricsCounts(readFileBytes(dir + "JovVelmorMetrics.txt")),
                  readFileBytes(kData + "/JovVelmorMetrics.counts.txt"));
        EXPECT_EQ(readFileBytes(dir + "JovAllContigs.fna"), readFileBytes(kData + "/JovAllContigs.fna"));
    }
}
