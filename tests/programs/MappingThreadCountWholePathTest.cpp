// The mapping whole path at any thread count: 20x over a 200 kb genome with planted SNPs and
// indels and a repeat (within one reference and across both), a third of the reads paired. Every
// state and result file comes out byte-identical for 1, 2, 4 and 16 threads, with searches, the
// look-ahead aligners and the statistics thread held for random times, and after a stop during
// mapping and a second run.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "FlowSim.h"
#include "ProgramRun.h"
#include "SameFiles.h"
#include "TempDir.h"
#include "TextLines.h"

namespace {

const std::string kBin = std::string(VEL_BIN_DIR);

/// The mapping project, made once.
struct ThreadCountProject : RunCopies {
    TempDir t{"mapthreads"};

    ThreadCountProject() {
        EXPECT_EQ(runProgram(kBin + "/velInit", {"-t", "map", "base"}, t.path()).status, 0);
        binDir = kBin;
        base = t.file("base");
        run = t.file("run");
        FlowSimOptions o;
        o.meanLength = 250;
        o.sdLength = 25;
        FlowSim sim(3838, o);
        std::mt19937_64 rng(3838);
        std::string a = sim.randomSequence(140000), b = sim.randomSequence(60000);
        a.replace(90000, 2500, a.substr(20000, 2500));  // a repeat within chrA
        b.replace(30000, 1800, a.substr(60000, 1800));  // and one across the references
        const std::string names[2] = {"chrA", "chrB"};
        const std::string* refs[2] = {&a, &b};
        for (int k = 0; k < 2; k++) {
            // A SNP, a deletion or an insertion every 4,000 bases or so.
            const std::string& ref = *refs[k];
            std::string mutated;
            int i = 0, n = 0;
            for (int p = 2000 + int(rng() % 500); p + 2000 < int(ref.size()); p += 4000 + int(rng() % 500), n++) {
                mutated += ref.substr(size_t(i), size_t(p - 1 - i));
                const char c = ref[size_t(p - 1)];
                if (n % 3 == 1) {
                    // one base deleted
                } else if (n % 3 == 2) {
                    mutated += c;
                    mutated += "ACGT"[(c == 'A') + 1];
                } else {
                    char d = "ACGT"[rng() % 4];
                    while (d == c) d = "ACGT"[rng() % 4];
                    mutated += d;
                }
                i = p;
            }
            mutated += ref.substr(size_t(i));
            sim.addReference(names[k], mutated);
        }
        const std::string fa = t.file("ref.fa");
        FILE* f = fopen(fa.c_str(), "w");
        for (int k = 0; k < 2; k++) {
            fprintf(f, ">%s\n", names[k].c_str());
            for (size_t p = 0; p < refs[k]->size(); p += 60) fprintf(f, "%s\n", refs[k]->substr(p, 60).c_str());
        }
        fclose(f);
        EXPECT_EQ(runProgram(kBin + "/velGenome", {base, fa}).status, 0);
        const std::string sff = t.file("reads.sff");
        EXPECT_TRUE(FlowSim::writeSff(sff, sim.reads(20 * 200000 / 250, 1.0 / 3.0), sim.options()));
        EXPECT_EQ(runProgram(kBin + "/velImport", {base, sff}).status, 0);
    }
};

}  // namespace

TEST(MappingThreadCountWholePath, SameFilesForAnyThreadCountShuffledSearchesAndAStop) {
    ThreadCountProject p;
    p.freshCopy();
    ChildResult r = p.velmor("1");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const std::map<std::string, std::string> want = p.files();
    ASSERT_GT(want.at("mapping/JovPairAlign.txt").size(), 1000000u);
    ASSERT_GT(want.at("mapping/.ChordMatrixMetadata").size(), 0u);

    struct Case {
        const char* cpu;
        const char* delayUs;       ///< random hold of each finished search; "" none
        const char* alignDelayUs;  ///< random holds of the look-ahead aligners; "" none
        const char* statsDelayUs;  ///< random holds of the statistics thread; "" none
        const char* updateDelayUs;  ///< random holds of the update threads; "" none
    } cases[] = {{"2", "", "", "", ""},
                 {"4", "", "", "", ""},
                 {"16", "", "", "", ""},
                 {"4", "4000", "300", "200", "300"},
                 {"16", "2000", "150", "100", "200"},
                 {"16", "", "", "", "1000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("cpu ") + c.cpu + " delay " + c.delayUs + " align delay " + c.alignDelayUs +
                     " stats delay " + c.statsDelayUs + " update delay " + c.updateDelayUs);
        p.freshCopy();
        std::vector<std::string> env;
        if (*c.delayUs != '\0') env.push_back(std::string("VEL_TEST_MAP_DELAY_US=") + c.delayUs);
        if (*c.alignDelayUs != '\0') env.push_back(std::string("VEL_TEST_MAP_ALIGN_DELAY_US=") + c.alignDelayUs);
        if (*c.statsDelayUs != '\0') env.push_back(std::string("VEL_TEST_MAP_STATS_DELAY_US=") + c.statsDelayUs);
        if (*c.updateDelayUs != '\0') env.push_back(std::string("VEL_TEST_MAP_UPDATE_DELAY_US=") + c.updateDelayUs);
        r = p.velmor(c.cpu, env);
        ASSERT_EQ(r.status, 0) << r.err << r.out;
        expectSameFiles(want, p.files());
    }

    // The stop signal during mapping, then a second run to the end.
    p.freshCopy();
    // About 4 s of held searches (160 jobs of 100 reads, 4 workers): mapping lasts past the
    // stop poll, which looks at the disk at most every 2 s, so the stop lands inside it.
    std::string stopped;
    stopRunDuring(kBin + "/velmor", p.run, p.run + "/mapping", "4", "Mapping reads...\n",
                  {{"VEL_TEST_MAP_DELAY_US", "200000"}, {"VEL_TEST_MAP_UPDATE_DELAY_US", "500"}}, stopped);
    if (HasFatalFailure()) return;
    EXPECT_EQ(stopped.find("Checkpointing..."), std::string::npos) << stopped;
    r = p.velmor("4");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    expectSameFiles(want, p.files());
}
