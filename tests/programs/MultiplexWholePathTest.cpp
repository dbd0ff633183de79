// A multiplex master from an empty directory with the real programs: velInit -multi, velGenome,
// velBarcodes, then the engine on the master sets up one sub-project per sample and runs them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "FlowSim.h"
#include "ProgramRun.h"
#include "TempDir.h"
#include "project/ProjectDirectory.h"

namespace {
const std::string kBin = std::string(VEL_BIN_DIR);

/// A project file without its modification time, which every engine run rewrites.
std::string withoutDate(std::string xml) {
    const size_t p = xml.find("<dateModified>");
    if (p != std::string::npos) xml.erase(p, xml.find('\n', p) - p);
    return xml;
}

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
    return n;
}

TEST(MultiplexWholePath, SetUpOnceRunEverySampleRerunSome) {
    TempDir t("mplexwhole");
    ASSERT_EQ(runProgram(kBin + "/velInit", {"-t", "map", "-multi", "M"}, t.path()).status, 0);
    const std::string master = realPathOf(t.file("M"));
    const std::string typeDir = master + "/mapping";

    FlowSimOptions o;
    o.meanLength = 200;
    o.sdLength = 20;
    FlowSim sim(41, o);
    const std::string genome = sim.randomSequence(6000);
    sim.addReference("g", genome);
    std::ofstream(t.file("ref.fna")) << ">g\n" << genome << "\n";
    ChildResult r = runProgram(kBin + "/velGenome", {master, t.file("ref.fna")});
    ASSERT_EQ(r.status, 0) << r.err;

    const std::string runs = t.file("runs");
    mkdir(runs.c_str(), 0777);
    ASSERT_TRUE(FlowSim::writeSff(runs + "/a.sff", sim.reads(40, 0.0, "TGCCGGTCAA"), sim.options()));
    ASSERT_TRUE(FlowSim::writeSff(runs + "/b.sff", sim.reads(40, 0.0, "TGACTCAGCC"), sim.options()));
    ASSERT_TRUE(FlowSim::writeFastq(runs + "/d.fastq", sim.reads(40)));
    // S3's read file is missing: its set-up fails in velImport and its engine fails; the others go on.
    const std::string sheet = t.write("sheet.tsv",
                                      "S1\tMID1\ta.sff\nS2\tMID2\tb.sff\nS3\tMID3\tc.sff\nS4\t-\td.fastq\n");
    r = runProgram(kBin + "/velBarcodes", {"-tsv", sheet, "-datapath", runs, master});
    ASSERT_EQ(r.status, 0) << r.err;

    r = runProgram(kBin + "/velmor", {"-batchsize", "2", "-cpu", "2", master}, "", {}, 300000);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE((r.out + r.err).find("Warning:  Setting up sample S3: velImport failed"), std::string::npos) << r.out << r.err;
    const std::vector<std::string> samples = {"S1", "S2", "S3", "S4"};
    std::vector<std::string> projectFiles;
    for (const std::string& s : samples) {
        SCOPED_TRACE(s);
        const std::string xml = readFileBytes(typeDir + "/" + s + "/mapping/JovMappingProject.xml");
        ASSERT_FALSE(xml.empty());
        EXPECT_NE(xml.find("<Path>" + realPathOf(t.file("ref.fna")) + "</Path>"), std::string::npos) << xml;
        if (s == "S1" || s == "S2") {
            EXPECT_NE(xml.find(s == "S1" ? "MID1" : "MID2"), std::string::npos) << xml;
        }
        projectFiles.push_back(withoutDate(xml));
        // The sample's engine ran on its sub-project.
        EXPECT_FALSE(readFileBytes(typeDir + "/" + s + "/mapping/JovVelmorProgress.txt").empty());
    }
    std::string progress = readFileBytes(typeDir + "/JovVelmorProgress.txt");
    for (const std::string& s : samples) {
        EXPECT_EQ(countOf(progress, "Running sample " + s + "...\n"), 1u) << progress;
        EXPECT_EQ(countOf(progress, "Finished sample " + s + ".\n") +
                      countOf(progress, "Warning:  Non-zero exit value for sample " + s + ".\n"),
                  1u);
    }
    EXPECT_EQ(countOf(progress, "Warning:  Non-zero exit value for sample S3.\n"), 1u);
    EXPECT_EQ(countOf(progress, "All samples completed.\n"), 1u);
    for (const char* f : {"JovMultiplexMetrics.txt", "JovHCMultiplexReport.txt", ".multiplexHCReportMetadata",
                          "JovAllSampleVariantFrequency.txt", ".multiplexAllSampleVariantFrequencyMetadata"})
        EXPECT_EQ(access((typeDir + "/" + f).c_str(), F_OK), 0) << f;

    // Again: nothing is set up again, every sample runs.
    r = runProgram(kBin + "/velmor", {"-batchsize", "2", master}, "", {}, 300000);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ((r.out + r.err).find("Setting up sample"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.find("Created mapping project"), std::string::npos) << r.out;
    for (size_t i = 0; i < samples.size(); i++) {
        EXPECT_EQ(withoutDate(readFileBytes(typeDir + "/" + samples[i] + "/mapping/JovMappingProject.xml")),
                  projectFiles[i]);
        EXPECT_EQ(countOf(r.out, "Running sample " + samples[i] + "...\n"), 1u) << r.out;
    }

    // Run inside the master, without a project argument: the last option's value stays.
    r = runProgram(kBin + "/velmor", {"-mrerun", "S2,S4", "-batchsize", "2"}, master, {}, 300000);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(countOf(r.out, "Running sample "), 2u) << r.out;
    EXPECT_EQ(countOf(r.out, "Running sample S2...\n") + countOf(r.out, "Running sample S4...\n"), 2u) << r.out;
    EXPECT_NE(r.out.find("All samples completed.\n"), std::string::npos);
}

}  // namespace
