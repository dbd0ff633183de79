// A mapping of a few hundred reads on small stretches of a long reference of three sequences
// (one without reads): the output phase's many read-free sections give the same state and result
// files (BAM, depth table, ACE, GC statistics) for 1 and 8 threads, with the workers' sections
// finishing in shuffled orders, and the same files as another build (VEL_COMPARE_BIN, a bin
// directory) where one is given.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "FlowSim.h"
#include "ProgramRun.h"
#include "RunFiles.h"
#include "SameFiles.h"
#include "TempDir.h"

namespace {

const std::string kBin = std::string(VEL_BIN_DIR);

TEST(MappingLongReferenceWholePath, ReadFreeSectionsGiveTheSameFilesForAnyThreadCountAndBuild) {
    TempDir t("longref");
    const std::string project = t.file("P");
    ASSERT_EQ(runProgram(kBin + "/velInit", {"-t", "map", "P"}, t.path()).status, 0);
    FlowSimOptions o;
    o.meanLength = 250;
    o.sdLength = 25;
    FlowSim sim(71, o);
    // Reads on 20 kb inside chr1, 12 kb at the end of chr3 (the last section partly read-free
    // before them) and none on chr2; the rest of the 6.5 Mbp is read-free sections.
    const std::string chr1 = sim.randomSequence(2500000), chr2 = sim.randomSequence(2000000),
                      chr3 = sim.randomSequence(2000000);
    sim.addReference("chr1", chr1.substr(1234567, 20000));
    sim.addReference("chr3", chr3.substr(2000000 - 12000));
    FILE* f = fopen(t.file("ref.fa").c_str(), "w");
    ASSERT_TRUE(f != nullptr);
    // GC-rich and N stretches in read-free parts of chr2 move the GC statistics.
    std::string two = chr2;
    for (size_t i = 300000; i < 340000; i++) two[i] = i % 3 == 0 ? 'A' : (i % 2 == 0 ? 'G' : 'C');
    for (size_t i = 900000; i < 905000; i++) two[i] = 'N';
    fprintf(f, ">chr1\n%s\n>chr2\n%s\n>chr3\n%s\n", chr1.c_str(), two.c_str(), chr3.c_str());
    fclose(f);
    ASSERT_EQ(runProgram(kBin + "/velGenome", {project, t.file("ref.fa")}).status, 0);
    ASSERT_TRUE(FlowSim::writeSff(t.file("reads.sff"), sim.reads(400), sim.options()));
    ASSERT_EQ(runProgram(kBin + "/velImport", {project, t.file("reads.sff")}).status, 0);
    const ChildResult aligned = runProgram(kBin + "/velmor", {"-cpu", "4", "-quiet", project}, "", {}, 300000);
    ASSERT_EQ(aligned.status, 0) << aligned.err;
    const std::string saved = t.file("aligned");
    ASSERT_EQ(runProgram("/bin/cp", {"-a", project, saved}).status, 0);

    auto rerun = [&](const std::string& bin, const std::string& cpu, const std::vector<std::string>& env) {
        const std::string copy = t.file("c" + cpu + (bin == kBin ? "" : "other"));
        EXPECT_EQ(runProgram("/bin/cp", {"-a", saved, copy}).status, 0);
        const ChildResult r =
            runProgram(bin + "/velmor", {"-cpu", cpu, "-noa", "-bam", "-info", "-ace", "-quiet", copy}, "", env, 300000);
        EXPECT_EQ(r.status, 0) << r.err;
        return runFiles(copy);
    };
    const std::map<std::string, std::string> one = rerun(kBin, "1", {});
    ASSERT_GT(one.size(), 15u);
    ASSERT_EQ(one.count("mapping/JovContigs.bam"), 1u);
    // Depth rows where reads are, none for the read-free reference.
    const auto depth = one.find("mapping/JovAlignmentInfo.tsv");
    ASSERT_TRUE(depth != one.end());
    for (const char* name : {">chr1", ">chr3"}) EXPECT_NE(depth->second.find(name), std::string::npos) << name;
    EXPECT_EQ(depth->second.find(">chr2"), std::string::npos);
    {
        SCOPED_TRACE("cpu 8");
        expectSameFiles(one, rerun(kBin, "8", {"VEL_TEST_OUTPUT_DELAY_US=300"}));
    }
    const char* other = getenv("VEL_COMPARE_BIN");
    if (other != nullptr && *other != '\0') {
        SCOPED_TRACE("VEL_COMPARE_BIN");
        expectSameFiles(one, rerun(other, "8", {}));
    }
}

}  // namespace
