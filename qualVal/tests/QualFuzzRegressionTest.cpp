// Replays the inputs kept for the quality lookup table's fuzz target (fuzz/regressions/qualtable/
// and its seed corpus) through the target's entry code in the ordinary build: each must end with
// status 0, or with status 255 after the library's error message; never with a signal or a hang.
#include <gtest/gtest.h>

#include <string>

#include "../../fuzz/entries/FuzzReplay.h"
#include "../../fuzz/entries/QualTableEntry.h"

TEST(QualFuzzRegression, EveryKeptInputEndsCleanly) {
    for (const char* kind : {"regressions", "corpus"}) {
        const std::string dir = std::string(VEL_SOURCE_DIR) + "/fuzz/" + kind + "/qualtable";
        for (const std::string& path : fuzz::inputFiles(dir)) {
            SCOPED_TRACE(path);
            const fuzz::ReplayOutcome r = fuzz::replayInChild(fuzz::qualTableEntry, fuzz::fileBytes(path));
            EXPECT_TRUE(r.clean()) << r.describe();
        }
    }
}
