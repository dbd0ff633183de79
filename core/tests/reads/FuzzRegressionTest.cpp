// Replays every input that once made a fuzz target fail (fuzz/regressions/<target>/), and the
// seed corpus, through the targets' own entry code in the ordinary build: each must end cleanly,
// with status 0 or with status 255 after the system's error message; never with a signal, a
// sanitizer report, an internal error (but for the designed ones) or a hang.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../../fuzz/entries/AnnotEntries.h"
#include "../../../fuzz/entries/FastaEntry.h"
#include "../../../fuzz/entries/FastqEntry.h"
#include "../../../fuzz/entries/FuzzReplay.h"
#include "../../../fuzz/entries/OptcfgEntry.h"
#include "../../../fuzz/entries/ProjectEntry.h"
#include "../../../fuzz/entries/SeqMapInfoEntry.h"
#include "../../../fuzz/entries/SffEntry.h"
#include "../../../fuzz/entries/SniffEntry.h"
#include "../../../fuzz/entries/StateEntries.h"
#include "../../../fuzz/entries/XmlEntry.h"

namespace {

struct Target {
    const char* name;
    void (*entry)(const uint8_t*, size_t);
    std::vector<const char*> designed;  ///< assertions that are the designed report of bad input
};

const std::vector<const char*> kStoreDesigned = {VEL_STORE_STATE_ASSERTIONS};
const std::vector<const char*> kChordDesigned = {VEL_CHORD_STATE_ASSERTIONS};

const Target kTargets[] = {
    {"xml", fuzz::xmlEntry, {}},
    {"project", fuzz::projectEntry, {fuzz::kProjectRootAssertion}},
    {"optcfg", fuzz::optcfgEntry, {}},
    {"sff", fuzz::sffEntry, {}},
    {"fasta", fuzz::fastaEntry, {}},
    {"fastq", fuzz::fastqEntry, {}},
    {"sniff", fuzz::sniffEntry, {}},
    {"gene", fuzz::geneEntry, {}},
    {"snp", fuzz::snpEntry, {}},
    {"region", fuzz::regionEntry, {}},
    {"transcript", fuzz::transcriptEntry, {}},
    {"seqmapinfo", fuzz::seqMapInfoEntry, {}},
    {"seqfile", fuzz::seqFileEntry, kStoreDesigned},
    {"seqcache", fuzz::seqCacheEntry, kStoreDesigned},
    {"pair", fuzz::pairEntry, {}},
    {"chord", fuzz::chordMappingEntry, kChordDesigned},
    {"chordasm", fuzz::chordAssemblyEntry, kChordDesigned},
};

class FuzzRegression : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzRegression, EveryKeptInputEndsCleanly) {
    const Target& t = GetParam();
    for (const char* kind : {"regressions", "corpus"}) {
        const std::string dir = std::string(VEL_SOURCE_DIR) + "/fuzz/" + kind + "/" + t.name;
        for (const std::string& path : fuzz::inputFiles(dir)) {
            SCOPED_TRACE(path);
            const fuzz::ReplayOutcome r = fuzz::replayInChild(t.entry, fuzz::fileBytes(path));
            EXPECT_TRUE(r.clean(t.designed)) << r.describe();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegression, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& i) { return std::string(i.param.name); });

// The judge itself: a crash, a hang and an internal error are caught; a reported error is not.
TEST(FuzzReplay, TellsCleanEndsFromFindings) {
    const fuzz::ReplayOutcome reported = fuzz::replayInChild(
        [](const uint8_t*, size_t) { die("Error:  Bad input.\n"); }, "");
    EXPECT_TRUE(reported.clean()) << reported.describe();
    const fuzz::ReplayOutcome crashed = fuzz::replayInChild([](const uint8_t*, size_t) { abort(); }, "");
    EXPECT_FALSE(crashed.clean());
    EXPECT_EQ(crashed.signal, SIGABRT);
    const fuzz::ReplayOutcome hung = fuzz::replayInChild(
        [](const uint8_t*, size_t) {
            for (;;) pause();
        },
        "", 1);
    EXPECT_FALSE(hung.clean());
    const fuzz::ReplayOutcome internal = fuzz::replayInChild(
        [](const uint8_t*, size_t) { SAFE_ASSERT(1 + 1 == 3); }, "");
    EXPECT_FALSE(internal.clean()) << internal.describe();
    EXPECT_TRUE(internal.clean({"1 + 1 == 3"})) << internal.describe();
}

}  // namespace
