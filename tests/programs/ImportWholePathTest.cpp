// The whole path of read files from the shell to the engine: velImport records simulated SFF,
// FASTA and FASTQ files (and a run directory's regions) in a new project, velmor imports them,
// velExclude marks one and the next velmor run drops its reads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FlowSim.h"
#include "ProgramRun.h"
#include "ProjectFixture.h"
#include "TempDir.h"
#include "project/Context.h"
#include "project/ProjectDirectory.h"
#include "project/InputFile.h"

namespace {
// Drives the built programs as child processes on one assembly project, so each step sees only
// what the step before left on disk. Simulated read files go through velImport, a first velmor run
// is judged by its metrics file, then velExclude and a second velmor run must leave the FASTQ file
// out. At the end the project is opened in-process to check the list of read files it has stored.
const std::string kBin = std::string(VEL_BIN_DIR);

// The metrics entry of one read file: its path line and its read count line.
std::string runEntry(const std::string& path, int reads) {
    // The exact whitespace ties the count to its own path: a search for this text fails if another
    // entry's count follows the path. The closing comma keeps 30 from matching 300.
    return "path = \"" + path + "\";\n\n\t\tnumberOfReads = " + std::to_string(reads) + ",";
}

TEST(ImportWholePath, CommandsThenEngine) {
    ProjectFixture project(ProjectFixture::ASSEMBLY);
    addEmptyStateFiles(project);
    TempDir& t = project.temp();
    FlowSimOptions o;
    o.meanLength = 220;
    o.sdLength = 20;
    FlowSim sim(77, o);
    sim.addReference("g", sim.randomSequence(30000));

    // Each input gets a different number of reads (30, 25, 12, 14, 20, 10), so a count in the
    // metrics points to one input.
    const std::string plain = t.file("plain.sff"), paired = t.file("paired.sff");
    ASSERT_TRUE(FlowSim::writeSff(plain, sim.reads(30), sim.options()));
    ASSERT_TRUE(FlowSim::writeSff(paired, sim.reads(25, 1.0), sim.options()));
    // mkdir makes one level at a time, so the run directory has to come before its sff
    // subdirectory.
    mkdir(t.file("R_2026_run").c_str(), 0777);
    mkdir(t.file("R_2026_run/sff").c_str(), 0777);
    ASSERT_TRUE(FlowSim::writeSff(t.file("R_2026_run/sff/RUNXXXX01.sff"), sim.reads(12), sim.options()));
    ASSERT_TRUE(FlowSim::writeSff(t.file("R_2026_run/sff/RUNXXXX02.sff"), sim.reads(14), sim.options()));
    const std::string fasta = t.file("reads.fna"), fastq = t.file("reads.fastq");
    // Only reads.fna is passed to velImport below; the expected "with quality scores" shows that
    // reads.qual beside it was picked up.
    ASSERT_TRUE(FlowSim::writeFasta(fasta, t.file("reads.qual"), sim.reads(20)));
    ASSERT_TRUE(FlowSim::writeFastq(fastq, sim.reads(10)));

    ChildResult r = runProgram(kBin + "/velImport",
                               {project.dir(), plain, paired, t.file("R_2026_run"), fasta, fastq});
    ASSERT_EQ(r.status, 0) << r.err;
    // Five arguments give six entries, in argument order, because the run directory counts once
    // per region file.
    EXPECT_EQ(r.out, "6 files/regions successfully added.\n"
                     "    plain.sff\n"
                     "    paired.sff  (paired-end)\n"
                     "    R_2026_run, region 1\n"
                     "    R_2026_run, region 2\n"
                     "    reads.fna  (Fasta dataset with quality scores)\n"
                     "    reads.fastq  (Fastq dataset, with standard scores)\n");

    r = runProgram(kBin + "/velmor", {"-quiet", project.dir()}, "", {}, 120000);
    const std::string metrics = readFileBytes(project.typeFile("JovVelmorMetrics.txt"));
    EXPECT_NE(metrics.find(runEntry(realPathOf(plain), 30)), std::string::npos) << metrics << r.err;
    EXPECT_NE(metrics.find(runEntry(realPathOf(fasta), 20)), std::string::npos) << metrics;
    EXPECT_NE(metrics.find(runEntry(realPathOf(fastq), 10)), std::string::npos) << metrics;
    // The regions are looked up by count alone, without their paths; no other input has 12 or 14
    // reads.
    EXPECT_NE(metrics.find("numberOfReads = 12,"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("numberOfReads = 14,"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("pairedReadData"), std::string::npos) << metrics;

    r = runProgram(kBin + "/velExclude", {project.dir(), fastq});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Total of 1 fasta file successfully marked for removal.\n");

    r = runProgram(kBin + "/velmor", {"-quiet", project.dir()}, "", {}, 120000);
    const std::string again = readFileBytes(project.typeFile("JovVelmorMetrics.txt"));
    EXPECT_EQ(again.find(realPathOf(fastq)), std::string::npos) << again << r.err;
    // An empty metrics file would also lack the FASTQ path, so finding the plain SFF entry shows
    // that the second run did report its reads.
    EXPECT_NE(again.find(runEntry(realPathOf(plain), 30)), std::string::npos) << again;
    std::unique_ptr<Context> ctx(project.open());
    ctx->releaseProjectLock();
    // Six imported entries less the excluded one, with the two regions counted separately.
    EXPECT_EQ(ctx->readFiles.size(), 5u);
    for (const InputFile* f : ctx->readFiles) EXPECT_NE(f->path, realPathOf(fastq));
}
}  // namespace
