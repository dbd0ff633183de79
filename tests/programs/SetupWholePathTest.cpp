// The whole path from an empty directory: velInit creates the project, velImport records read
// files, velmor imports them; the read files move and velMoveReads relinks them, after which
// velmor starts again without missing any file.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "FlowSim.h"
#include "ProgramRun.h"
#include "TempDir.h"
#include "project/Context.h"
#include "project/ProjectDirectory.h"
#include "readstore/SeqCache.h"

namespace {
// Drives the built command-line programs one after another on a single project in a temporary
// directory, so each step depends on the files left by the one before. Checks read the programs'
// exit status, error text and the metrics and progress files under assembly. The read directory's
// resolved path, before and after the rename, ties the steps together: it is imported, searched
// for in the output, and passed to the relink.
const std::string kBin = std::string(VEL_BIN_DIR);

TEST(SetupWholePath, InitImportEngineMoveRelink) {
    TempDir t("setupwhole");
    ChildResult r = runProgram(kBin + "/velInit", {"-t", "asm", "P"}, t.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string project = t.file("P");

    FlowSimOptions o;
    o.meanLength = 200;
    o.sdLength = 20;
    FlowSim sim(31, o);
    sim.addReference("g", sim.randomSequence(20000));
    // The directory has to exist before its real path can be resolved; the expected texts below
    // are built from that resolved path.
    mkdir(t.file("runs").c_str(), 0777);
    const std::string runs = realPathOf(t.file("runs"));
    // The three files hold 20, 15 and 10 reads, so a count found in the metrics points to one
    // file.
    ASSERT_TRUE(FlowSim::writeSff(runs + "/a.sff", sim.reads(20), sim.options()));
    ASSERT_TRUE(FlowSim::writeFasta(runs + "/b.fna", runs + "/b.qual", sim.reads(15)));
    ASSERT_TRUE(FlowSim::writeFastq(runs + "/c.fastq", sim.reads(10)));
    r = runProgram(kBin + "/velImport", {project, runs + "/a.sff", runs + "/b.fna", runs + "/c.fastq"});
    ASSERT_EQ(r.status, 0) << r.err;

    r = runProgram(kBin + "/velmor", {"-quiet", project}, "", {}, 120000);
    std::string metrics = readFileBytes(project + "/assembly/JovVelmorMetrics.txt");
    // Path and count are matched as one string, which ties the 15 reads to b.fna; the next two
    // checks accept their counts anywhere.
    EXPECT_NE(metrics.find("path = \"" + runs + "/b.fna\";\n\n\t\tnumberOfReads = 15,"), std::string::npos)
        << metrics << r.err;
    EXPECT_NE(metrics.find("numberOfReads = 20,"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("numberOfReads = 10,"), std::string::npos) << metrics;

    // The read store's state as a finished run leaves it.
    r = runInChild([&] {
        std::unique_ptr<Context> ctx(checkProjectDirectory(project.c_str()));
        // Declared after ctx, so it is destroyed first, while the context it was given still
        // exists.
        SeqCache store(ctx.get(), false);
        store.readAndUpdate(nullptr, false, false);
        store.write(true, true);
        ctx->releaseProjectLock();
    });
    ASSERT_EQ(r.status, 0) << r.err;

    // The files move: the engine cannot find them.
    ASSERT_EQ(rename(runs.c_str(), t.file("moved").c_str()), 0);
    const std::string moved = realPathOf(t.file("moved"));
    r = runProgram(kBin + "/velmor", {"-quiet", project}, "", {}, 120000);
    EXPECT_EQ(r.status, 255);
    // The text stops at the directory's slash, so any of the moved files may be the one reported
    // first.
    EXPECT_NE(r.err.find("Error:  Cannot open input file " + runs + "/"), std::string::npos) << r.err;

    r = runProgram(kBin + "/velMoveReads", {"-relink", project, runs, moved});
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole error output must be this line. The count is 3 although four files moved: b.qual
    // is not counted apart from b.fna.
    EXPECT_EQ(r.err, "Total of 3 read files successfully changed.\n");

    r = runProgram(kBin + "/velmor", {"-quiet", project}, "", {}, 120000);
    EXPECT_EQ(r.err.find("Cannot open input file"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Unable to synchronize"), std::string::npos) << r.err;
    const std::string progress = readFileBytes(project + "/assembly/JovVelmorProgress.txt");
    EXPECT_NE(progress.rfind("Assembly computation starting at: "), std::string::npos);
    metrics = readFileBytes(project + "/assembly/JovVelmorMetrics.txt");
    // Metrics left over from the first run would still name the old directory and fail here.
    EXPECT_NE(metrics.find("path = \"" + moved + "/b.fna\";\n\n\t\tnumberOfReads = 15,"), std::string::npos)
        << metrics << r.err;
}
}  // namespace
