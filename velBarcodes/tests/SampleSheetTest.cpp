/*
 * Checks the parts of SampleSheet that work on strings alone: collecting import options, building
 * run lists, finding repeated MID-run pairs and judging sample names. No project or sheet file is
 * needed; the one piece of shared state is the table of pairs that the duplicate test carries from
 * call to call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "barcodes/SampleSheet.h"

namespace {
TEST(SampleSheet, VelImportArgs) {
    // The expected texts include the leading blank, which is there even when no option is passed
    // on.
    const struct {
        std::vector<std::string> argv;
        const char* want;
    } cases[] = {
        {{"velBarcodes", "-tsv", "s.tsv", "proj"}, " "},
        {{"velBarcodes", "-p", "-mcf", "my.cfg", "proj"}, " -p -mcf my.cfg "},
        {{"velBarcodes", "-lib", "-p", "-d", "-noglob", "-nor", "-nosort", "-np", "-r"},
         " -lib -p -d -noglob -nor -nosort -np -r "},  // the value after -lib is not examined
        {{"velBarcodes", "-custom", "a:acgt:1", "-datapath", "/d", "-clear", "proj", "S1", "M@r"},
         " -custom a:acgt:1 "},
        {{"velBarcodes", "-mcf"}, " -mcf "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(SampleSheet::getVelImportArgs(int(c.argv.size()), c.argv), c.want);
    }
}

TEST(SampleSheet, RunList) {
    // Stands in for runs given on the command line; it should show up just in the cases whose
    // sheet column is empty.
    const std::vector<std::string> cmd = {"a", "b"};
    const struct {
        const char *dataPath, *sheetRuns, *want;
    } cases[] = {
        {"/data", "r1,r2", "/data/r1,/data/r2"},
        {"/data/", "r1", "/data/r1"},
        {"", "r1,,r2,", "r1,,r2"},   // empty pieces between commas count, a trailing one not
        {"", "", "a,b"},             // none in the sheet: the command-line runs
        {"/d", "", "/d/a,/d/b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dataPath) + " " + c.sheetRuns);
        EXPECT_EQ(SampleSheet::getRunList(c.dataPath, cmd, c.sheetRuns), c.want);
    }
    // No runs from either source give an empty list.
    EXPECT_EQ(SampleSheet::getRunList("", {}, ""), "");
}

TEST(SampleSheet, MidRunDuplicates) {
    SampleSheet::SampleDups dups;
    // The clash is reported on standard output, so that is captured before the first call.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(SampleSheet::checkForDups(dups, "S2", "MID1, MID2", "r1"));
    EXPECT_FALSE(SampleSheet::checkForDups(dups, "S1", "MID3", "r1"));
    EXPECT_FALSE(SampleSheet::checkForDups(dups, "S3", "MID1", "r2"));     // same MID, other run
    EXPECT_TRUE(SampleSheet::checkForDups(dups, "S4", "MID9,MID2", " r1 "));  // trimmed pieces
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: S2 and S4 both have mid-run combination MID2-r1.\n");
    // The refused sample must not enter the table.
    EXPECT_EQ(dups.count("S4"), 0u);
}

TEST(SampleSheet, SampleNames) {
    // Blanks and dots are allowed inside a name; only the exact names "." and ".." are refused
    // below, so "..x" passes.
    for (const char* good : {"S1", "sample one", "a.b", "..x"}) EXPECT_TRUE(SampleSheet::isValidSampleName(good)) << good;
    for (const char* bad : {"", ".", "..", "../x", "a/b", "a\tb", "a\r", "a\nb"})
        EXPECT_FALSE(SampleSheet::isValidSampleName(bad)) << bad;
}
}  // namespace
