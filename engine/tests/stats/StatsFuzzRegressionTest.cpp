// Replays the inputs kept for the fuzz targets of the run statistics' state files
// (fuzz/regressions/<target>/ and the seed corpus) through the targets' entry code in the
// ordinary build: each must end with status 0, or with status 255 after the system's error
// message (or a designed internal error); never with a signal, a sanitizer report or a hang.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../../fuzz/entries/FuzzReplay.h"
#include "../../../fuzz/entries/StatsEntries.h"

namespace {

struct Target {
    const char* name;
    void (*entry)(const uint8_t*, size_t);
};

const Target kTargets[] = {
    {"stats", fuzz::statsEntry},
    {"genedepth", fuzz::geneDepthEntry},
    {"repeatregion", fuzz::repeatRegionEntry},
    {"chimeric", fuzz::chimericEntry},
};

class StatsFuzzRegression : public ::testing::TestWithParam<Target> {};

TEST_P(StatsFuzzRegression, EveryKeptInputEndsCleanly) {
    const Target& t = GetParam();
    const std::vector<const char*> designed = {VEL_STATS_STATE_ASSERTIONS};
    for (const char* kind : {"regressions", "corpus"}) {
        const std::string dir = std::string(VEL_SOURCE_DIR) + "/fuzz/" + kind + "/" + t.name;
        for (const std::string& path : fuzz::inputFiles(dir)) {
            SCOPED_TRACE(path);
            const fuzz::ReplayOutcome r = fuzz::replayInChild(t.entry, fuzz::fileBytes(path));
            EXPECT_TRUE(r.clean(designed)) << r.describe();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, StatsFuzzRegression, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& i) { return std::string(i.param.name); });

}  // namespace
