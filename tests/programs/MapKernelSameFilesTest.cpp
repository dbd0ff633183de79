// A mapping run by this build and by another one (VEL_COMPARE_BIN, a bin directory; skipped
// when unset) on copies of one project at one thread: every file of the project byte-identical
// but for the progress file's times, the run's dates and the copy's own path. 20x over 200 kb with planted SNPs and indels, a
// repeat, a third of the reads paired.
#include <gtest/gtest.h>
#include <ftw.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "FlowSim.h"
#include "ProgramRun.h"
#include "TempDir.h"
#include "TextLines.h"

namespace {

const std::string kBin = std::string(VEL_BIN_DIR);

std::map<std::string, std::string>* gFiles = nullptr;
size_t gRootLen = 0;

int collect(const char* path, const struct stat* st, int type, struct FTW*) {
    if (type == FTW_F && S_ISREG(st->st_mode)) (*gFiles)[std::string(path).substr(gRootLen)] = readFileBytes(path);
    return 0;
}

/// Every regular file below dir, by path relative to it.
std::map<std::string, std::string> allFiles(const std::string& dir) {
    std::map<std::string, std::string> out;
    gFiles = &out;
    gRootLen = dir.size();
    nftw(dir.c_str(), collect, 16, FTW_PHYS);
    gFiles = nullptr;
    return out;
}

TEST(MapKernelSameFiles, SameFilesAsTheOtherBuild) {
    const char* other = getenv("VEL_COMPARE_BIN");
    if (other == nullptr || *other == '\0') GTEST_SKIP() << "VEL_COMPARE_BIN not set";
    TempDir t("mapsame");
    ChildResult r = runProgram(kBin + "/velInit", {"-t", "map", "P"}, t.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string project = t.file("P");
    FlowSimOptions o;
    o.meanLength = 250;
    o.sdLength = 25;
    FlowSim sim(38, o);
    std::mt19937_64 rng(38);
    std::string ref = sim.randomSequence(200000);
    ref.replace(120000, 3000, ref.substr(40000, 3000));  // a repeat
    std::string mutated = ref;
    for (size_t p = 2000; p + 2000 < mutated.size(); p += 3000 + rng() % 1000) {
        if (rng() % 3 == 0)
            mutated.erase(p, 1);
        else
            mutated[p] = mutated[p] == 'A' ? 'C' : 'A';
    }
    sim.addReference("chrA", mutated);
    FILE* f = fopen(t.file("ref.fa").c_str(), "w");
    fprintf(f, ">chrA\n");
    for (size_t p = 0; p < ref.size(); p += 60) fprintf(f, "%s\n", ref.substr(p, 60).c_str());
    fclose(f);
    r = runProgram(kBin + "/velGenome", {project, t.file("ref.fa")});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(FlowSim::writeSff(t.file("reads.sff"), sim.reads(16000, 1.0 / 3.0), sim.options()));
    r = runProgram(kBin + "/velImport", {project, t.file("reads.sff")});
    ASSERT_EQ(r.status, 0) << r.err;

    std::map<std::string, std::string> files[2];
    const std::string bins[2] = {std::string(other), kBin};
    for (int k = 0; k < 2; k++) {
        const std::string copy = t.file("P" + std::to_string(k));
        ASSERT_EQ(runProgram("/bin/cp", {"-a", project, copy}).status, 0);
        r = runProgram(bins[k] + "/velmor", {"-cpu", "1", "-quiet", copy}, "", {}, 600000);
        ASSERT_EQ(r.status, 0) << r.err;
        files[k] = allFiles(copy);
        files[k].erase("/mapping/JovVelmorProgress.txt");  // times
        // The copy's own path and the run's date.
        for (auto& e : files[k]) {
            std::string& b = e.second;
            for (size_t at = b.find(copy); at != std::string::npos; at = b.find(copy, at))
                b.replace(at, copy.size(), "<project>");
            for (const char* dated : {"Date of Mapping:", "<dateModified>"})
                for (size_t at = b.find(dated); at != std::string::npos; at = b.find(dated, at + 1))
                    b.erase(at, b.find('\n', at) - at);
        }
    }
    ASSERT_GT(files[0].size(), 10u);
    ASSERT_EQ(files[0].count("/mapping/JovPairAlign.txt"), 1u);
    ASSERT_GT(files[0]["/mapping/JovPairAlign.txt"].size(), 100000u);
    for (const auto& e : files[0]) {
        SCOPED_TRACE(e.first);
        ASSERT_EQ(files[1].count(e.first), 1u);
        const std::string& a = e.second;
        const std::string& b = files[1][e.first];
        size_t at = 0;
        while (at < a.size() && at < b.size() && a[at] == b[at]) at++;
        const size_t from = a.rfind('\n', at) == std::string::npos ? 0 : a.rfind('\n', at) + 1;
        EXPECT_TRUE(a == b) << "first difference at byte " << at << ":\n"
                            << a.substr(from, a.find('\n', at) - from) << "\n"
                            << b.substr(from, b.find('\n', at) - from);
    }
    EXPECT_EQ(files[0].size(), files[1].size());
}

}  // namespace
