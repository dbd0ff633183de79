// Targeted regions given on a rerun of a mapped project: the run's results are those of a fresh
// project run with the same regions, and stay so on the runs after it; taking the regions away
// again gives the results of a project that never had them.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "RunSetup.h"
#include "TextLines.h"

namespace {

using namespace runsetup;

struct Results {
    std::string metrics, refStatus, readStatus;
};

Results runVelmor(const std::string& project, const std::vector<std::string>& options) {
    std::vector<std::string> args{"-quiet", "-cpu", "2"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(project);
    const ChildResult r = runProgram(kBin + "/velmor", args, "", {}, 300000);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string dir = project + "/mapping/";
    return {metricsCounts(readFileBytes(dir + "JovVelmorMetrics.txt")), readFileBytes(dir + "JovRefStatus.txt"),
            readFileBytes(dir + "JovReadStatus.txt")};
}

void expectSame(const Results& got, const Results& want, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(got.metrics, want.metrics);
    EXPECT_EQ(got.refStatus, want.refStatus);
    EXPECT_EQ(got.readStatus, want.readStatus);
}

int inRegions(const std::string& metrics) {
    const size_t at = metrics.find("numUniqueInRegions    = ");
    return at == std::string::npos ? -1 : atoi(metrics.c_str() + at + 24);
}

}  // namespace

TEST(TargetRegionRerunWholePath, RegionsAddedOnARerunCountAsOnAFreshProject) {
    ReadData data(12000, 12, 6161);
    // Many short regions, so that reads end on and next to their bounds, and one long one.
    std::mt19937 rng(17);
    std::string regions;
    for (int at = 200; at < 9000; at += 150 + int(rng() % 150))
        regions += "chr1\t" + std::to_string(at) + "\t" + std::to_string(at + int(rng() % 4)) + "\tr" +
                   std::to_string(at) + "\n";
    regions += "chr1\t10001\t11000\tlong\n";
    const std::string regionFile = data.dir.write("regions.txt", regions);

    const std::string fresh = data.file("fresh"), rerun = data.file("rerun");
    makeProject(fresh, true, data.refPath, data.sffPath);
    makeProject(rerun, true, data.refPath, data.sffPath);

    const Results withRegions = runVelmor(fresh, {"-reg", regionFile});
    EXPECT_GT(inRegions(withRegions.metrics), 50);
    const Results without = runVelmor(rerun, {});
    EXPECT_EQ(inRegions(without.metrics), -1);
    expectSame(runVelmor(rerun, {"-reg", regionFile}), withRegions, "regions added on the rerun");
    expectSame(runVelmor(rerun, {}), withRegions, "the run after, the regions kept by the project");
    expectSame(runVelmor(rerun, {"-noreg"}), without, "regions taken away");
}
