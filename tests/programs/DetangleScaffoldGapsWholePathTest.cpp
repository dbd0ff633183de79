// The built engine detangling a random 200 kb genome with planted repeats read at 15x, a fifth
// of the reads paired (fragments of 3000 +- 300 bases), with gap joining on (stopjoin): level 4
// starts with the scaffold gap passes, and the chains of the saved graph still follow the genome.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "AlignProject.h"
#include "ProgramRun.h"
#include "RepeatProject.h"
#include "chords/ChordMatrix.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "readstore/SeqCache.h"

namespace {

using namespace repeatproject;

const std::string kVelmor = std::string(VEL_BIN_DIR) + "/velmor";

/// The repeat genome's reads, and for every four plain reads one paired read: the fragment's
/// end, the linker, its start (reverse-complemented and swapped on the other strand).
struct PairedGapProject : AlignProject {
    // The one seed goes to both the base class and rng, so two projects built with the same seed
    // draw the same genome, repeats and reads.
    explicit PairedGapProject(uint64_t seed) : AlignProject(false, seed, 1000, 10, readOptions(240)) {
        std::mt19937 rng{static_cast<unsigned>(seed)};
        std::string g = sim.randomSequence(size_t(kGenome));
        const std::string longRep = sim.randomSequence(size_t(kLongRepeat));
        const std::string shortRep = sim.randomSequence(size_t(kShortRepeat));
        // Each replacement puts in as many bases as it takes out, so the genome keeps its length
        // and later positions stay put. The copies interleave: long ones at 10000, 50000 and so
        // on, short ones at 30000, 70000 and so on.
        for (int i = 0; i < kCopies; i++) {
            g.replace(size_t(10000 + i * 40000), size_t(kLongRepeat), longRep);
            g.replace(size_t(30000 + i * 40000), size_t(kShortRepeat), shortRep);
        }
        std::vector<std::pair<std::string, std::string>> inserts;
        std::uniform_int_distribution<int> len(150, 400), half(60, 200);
        std::normal_distribution<double> frag(3000, 300);
        long long bases = 0;
        // The loop ends on bases drawn, not on reads, and overshoots 15x by less than one read.
        // Plain reads average 275 bases and the two halves of a pair 260 together, so five reads
        // bring about 1360 bases, and 3,000,000 bases take about 11,000 reads, some 2,200 of them
        // paired.
        for (int i = 0; bases < 15LL * kGenome; i++) {
            if (i % 5 == 4) {
                const int f = int(std::lround(frag(rng)));
                const int start = std::uniform_int_distribution<int>(0, kGenome - f)(rng);
                const int a = half(rng), b = half(rng);
                // The last a bases of the fragment: with start 1000, f 3000 and a 100 they begin
                // at 3900. This needs f to be at least a; halves end at 200 bases, more than nine
                // standard deviations below the mean fragment.
                const std::string endPart = g.substr(size_t(start + f - a), size_t(a));
                const std::string startPart = g.substr(size_t(start), size_t(b));
                // Only the genome parts are reverse-complemented; the linker goes in unchanged on
                // both strands.
                inserts.emplace_back("p" + std::to_string(i), (rng() & 1) ? endPart + FlowSim::kLinker + startPart
                                                                          : revComp(startPart) + FlowSim::kLinker +
                                                                                revComp(endPart));
                // Linker bases are left out, so the depth counts genome bases alone.
                bases += a + b;
                continue;
            }
            const int n = len(rng);
            const int at = std::uniform_int_distribution<int>(0, kGenome - n)(rng);
            std::string in = g.substr(size_t(at), size_t(n));
            if (rng() & 1) in = revComp(in);
            inserts.emplace_back("r" + std::to_string(i), in);
            bases += n;
        }
        setGenomeAndReads(g, inserts);
        // Opening for writing creates each state file empty, or empties one that is there.
        for (const char* f : {".SeqCacheMetadata", ".SeqFileMetadata", ".ChordMatrixMetadata", ".StatsMetadata"}) {
            FILE* out = fopen(fx.typeFile(f).c_str(), "w");
            if (out != nullptr) fclose(out);
        }
        fx.edit([&](Context& c) {
            const std::string link = c.sffDir + "/reads.sff";
            EXPECT_EQ(symlink(sffPath.c_str(), link.c_str()), 0);
            InputFile* in = new InputFile(link, sffPath, "", "", false);
            in->pairedEnd = true;  // as the import marks a file with linkers
            c.readFiles.push_back(in);
        });
    }
};

}  // namespace

TEST(DetangleScaffoldGapsWholePath, JoiningWithPairs) {
    struct Case {
        const char* what;
        const char* cpu;
        bool large;
    };
    const Case cases[] = {{"stopjoin, 1 thread", "1", false}, {"stopjoin and large, 4 threads", "4", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new project for each case, so the second run does not start from the state the first
        // one saved; seed 43 gives both the same reads.
        PairedGapProject p(43);
        std::vector<std::string> args = {"-cpu", c.cpu, "-quiet", "-npd", "-stopjoin"};
        if (c.large) args.push_back("-large");
        args.push_back(p.fx.dir());
        const ChildResult r = runProgram(kVelmor, args, "", {}, 900000);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string progress = readFileBytes(p.fx.typeFile("JovVelmorProgress.txt"));
        ASSERT_NE(progress.find(kFinished), std::string::npos) << progress << r.err;
        const std::string log = readFileBytes(p.fx.typeFile("detangle.log"));
        EXPECT_NE(log.find("Starting level 4, phase 1...\n"), std::string::npos);
        EXPECT_NE(log.find("Starting level 4, phase 2...\n"), std::string::npos);
        // A missing text gives npos, the largest value, so a log that ends before phase 3 passes
        // here as well.
        EXPECT_LT(log.find("Starting level 4, phase 2...\n"), log.find("Starting level 4, phase 3...\n"));

        std::unique_ptr<AlignProject::Run> run = p.loadState();
        // Without this check the figures below could pass on a run that had taken no read as a
        // pair.
        ASSERT_GT(run->store->getNumPairs(), 0);
        const AlignProject::ChainFigures f = AlignProject::chainCoverage(run->matrix, p.genome, 0.999, 100);
        EXPECT_GE(f.coverage, 0.99);
        EXPECT_GE(f.identity, 0.999);
        EXPECT_EQ(f.misjoins, 0);
        // The longest chain and the two log counts are only printed, not checked.
        int longest = 0;
        for (int n : f.lengths) longest = std::max(longest, n);
        auto count = [&](const std::string& text) {
            int n = 0;
            for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) n++;
            return n;
        };
        printf("%s: coverage %.4f, identity %.5f, misjoins %d, chains %zu, longest %d; covered gaps %d, dead-end "
               "branches %d\n",
               c.what, f.coverage, f.identity, f.misjoins, f.lengths.size(), longest, count("Covered gap from"),
               count("Removing scaffold dead end"));
    }
}
