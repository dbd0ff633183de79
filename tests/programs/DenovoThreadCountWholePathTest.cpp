// The de novo whole path at any thread count: 15x over a 200 kb genome with two planted repeats,
// a fifth of the reads paired. Every state and result file comes out byte-identical for 1, 2, 4
// and 8 threads and for three runs at 8 with the overlap searches held for random times, and
// after a stop during alignment and a second run; and the same as another build's run
// (VEL_COMPARE_BIN, a bin directory; skipped when unset).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "FlowSim.h"
#include "ProgramRun.h"
#include "SameFiles.h"
#include "TempDir.h"

namespace {

const std::string kBin = std::string(VEL_BIN_DIR);

/// The de novo project, made once.
struct DenovoProject : RunCopies {
    TempDir t{"asmthreads"};

    DenovoProject() {
        EXPECT_EQ(runProgram(kBin + "/velInit", {"-t", "asm", "base"}, t.path()).status, 0);
        binDir = kBin;
        base = t.file("base");
        run = t.file("run");
        FlowSimOptions o;
        o.meanLength = 250;
        o.sdLength = 25;
        FlowSim sim(7171, o);
        std::string g = sim.randomSequence(200000);
        g.replace(120000, 2500, g.substr(30000, 2500));  // two copies of a 2.5 kb repeat
        g.replace(170000, 1200, g.substr(80000, 1200));  // and of a 1.2 kb one
        sim.addReference("chr1", g);
        const std::string sff = t.file("reads.sff");
        EXPECT_TRUE(FlowSim::writeSff(sff, sim.reads(15 * 200000 / 250, 0.2), sim.options()));
        EXPECT_EQ(runProgram(kBin + "/velImport", {base, sff}).status, 0);
    }
};

}  // namespace

TEST(DenovoThreadCountWholePath, SameFilesForAnyThreadCountShuffledSearchesAndAStop) {
    DenovoProject p;
    p.freshCopy();
    ChildResult r = p.velmor("1");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const std::map<std::string, std::string> want = p.files();
    ASSERT_GT(want.at("assembly/.ChordMatrixMetadata").size(), 0u);
    ASSERT_GT(want.at("assembly/JovAllContigs.fna").size(), 100000u);

    struct Case {
        const char* cpu;
        const char* delayUs;  ///< random hold of each finished search; "" none
    } cases[] = {{"2", ""}, {"4", ""}, {"8", ""}, {"8", "300"}, {"8", "1000"}, {"8", "3000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("cpu ") + c.cpu + " delay " + c.delayUs);
        p.freshCopy();
        std::vector<std::string> env;
        if (*c.delayUs != '\0') env.push_back(std::string("VEL_TEST_ASM_SEARCH_DELAY_US=") + c.delayUs);
        r = p.velmor(c.cpu, env);
        ASSERT_EQ(r.status, 0) << r.err << r.out;
        expectSameFiles(want, p.files());
    }

    // The stop signal during alignment, then a second run to the end.
    p.freshCopy();
    // Held searches make the alignment last well past the stop poll, which looks at the disk at
    // most every 2 s, so that the stop lands inside it.
    std::string stopped;
    stopRunDuring(kBin + "/velmor", p.run, p.run + "/assembly", "4", "Computing alignments...\n",
                  {{"VEL_TEST_ASM_SEARCH_DELAY_US", "40000"}}, stopped);
    if (HasFatalFailure()) return;
    EXPECT_EQ(stopped.find("Computation succeeded"), std::string::npos) << stopped;
    r = p.velmor("4");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    expectSameFiles(want, p.files());
}

TEST(DenovoThreadCountWholePath, SameFilesAsAnotherBuild) {
    const char* other = getenv("VEL_COMPARE_BIN");
    if (other == nullptr || *other == '\0') GTEST_SKIP() << "VEL_COMPARE_BIN not set";
    DenovoProject p;
    p.freshCopy();
    p.binDir = other;
    ChildResult r = p.velmor("8");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const std::map<std::string, std::string> want = p.files();
    for (const char* cpu : {"1", "8"}) {
        SCOPED_TRACE(std::string("cpu ") + cpu);
        p.freshCopy();
        p.binDir = kBin;
        r = p.velmor(cpu, {"VEL_TEST_ASM_SEARCH_DELAY_US=300"});
        ASSERT_EQ(r.status, 0) << r.err << r.out;
        expectSameFiles(want, p.files());
    }
}
