/*
 * Plants state files in a fixture project, runs the reset functions of InitPhase on it and checks
 * what is left on disk. Two name lists drive the checks: one for files that must end up present
 * with zero bytes, one for those that must be gone. The first test calls four single resets in
 * turn on a filled project. The others call resetProjectMetadataFiles, once with nothing to reset
 * and once in a child process, because there the reset ends the process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "ProjectFixture.h"
#include "driver/InitPhase.h"
#include "project/Context.h"

namespace {

// The first test fills its files from these two lists and the checks loop over them, so a name
// added here is covered without further code.
const std::vector<std::string> kEmptied = {"JovVelmorProgress.txt", ".StatsMetadata", ".ChordMatrixMetadata",
                                           ".SeqFileMetadata", ".SeqCacheMetadata", ".SeedTable"};
const std::vector<std::string> kRemoved = {".GuiMetadata", ".PairMetadata", ".HCDiffsMetadata",
                                           ".RepeatRegionMetadata", ".GeneDepthMetadata", ".RefStatusMetadata",
                                           ".GeneStatusMetadata", ".ChimericMetadata", ".HCStructVarsMetadata"};

// lstat looks at the name itself, so a dangling link still counts as existing and a leftover link
// is not mistaken for a removed file.
bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The -1 for a missing file keeps it apart from an empty one, so a check for 0 also demands that
// the file exists.
off_t size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Every state file filled, some of the removed ones a directory with contents, a link to a file
// outside the project and a dangling link, in a project whose path holds blanks and shell
// characters: the emptied files exist and are empty, the removed ones are gone, link targets
// and the structural rearrangements file stay.
TEST(StateReset, RestartEmptiesAndRemovesTheStateFiles) {
    ProjectFixture fx(ProjectFixture::ASSEMBLY, "proj $(touch x) 'a';b");
    const std::string outside = fx.temp().write("outside.txt", "keep me");
    for (const std::string& f : kEmptied) {
        FILE* out = fopen(fx.typeFile(f).c_str(), "w");
        ASSERT_NE(out, nullptr) << f;
        fputs("old state\n", out);
        fclose(out);
    }
    for (const std::string& f : kRemoved) {
        const std::string path = fx.typeFile(f);
        // The nested directory and file need a recursive removal, and that removal must delete the
        // link inside without following it to outside.txt.
        if (f == ".GuiMetadata") {
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
            ASSERT_EQ(mkdir((path + "/sub").c_str(), 0755), 0);
            FILE* in = fopen((path + "/sub/x").c_str(), "w");
            fclose(in);
            ASSERT_EQ(symlink(outside.c_str(), (path + "/link").c_str()), 0);
        } else if (f == ".PairMetadata") {
            ASSERT_EQ(symlink(outside.c_str(), path.c_str()), 0);
        } else if (f == ".HCDiffsMetadata") {
            ASSERT_EQ(symlink(fx.typeFile("nothing").c_str(), path.c_str()), 0);
        } else {
            FILE* out = fopen(path.c_str(), "w");
            fputs("old\n", out);
            fclose(out);
        }
    }
    // This name is in neither list but shares a prefix with .HCStructVarsMetadata, so a removal by
    // a broad name pattern would show up here.
    const std::string rearr = fx.typeFile(".HCStructRearrangementsMetadata");
    FILE* out = fopen(rearr.c_str(), "w");
    fputs("kept\n", out);
    fclose(out);

    std::unique_ptr<Context> ctx(new Context(fx.dir(), fx.typeWord(), false));
    // The two lists hold for the four calls together, so nothing is checked until the last one has
    // run.
    InitPhase::resetProgressLogFile(ctx.get());
    InitPhase::resetSCMMetadataFile(ctx.get());
    InitPhase::resetCMMMetadataFile(ctx.get());
    InitPhase::resetStatsMetadataFile(ctx.get());

    for (const std::string& f : kEmptied) EXPECT_EQ(size(fx.typeFile(f)), 0) << f;
    for (const std::string& f : kRemoved) EXPECT_FALSE(exists(fx.typeFile(f))) << f;
    EXPECT_EQ(readFileBytes(outside), "keep me");
    EXPECT_EQ(readFileBytes(rearr), "kept\n");
}

TEST(StateReset, AFreshProjectResetsWithoutErrors) {
    ProjectFixture fx(ProjectFixture::MAPPING);
    std::unique_ptr<Context> ctx(new Context(fx.dir(), fx.typeWord(), false));
    InitPhase::resetProjectMetadataFiles(ctx.get());
    for (const std::string& f : kEmptied) {
        if (f == "JovVelmorProgress.txt") continue;
        EXPECT_EQ(size(fx.typeFile(f)), 0) << f;
    }
    EXPECT_FALSE(exists(fx.typeFile("JovVelmorProgress.txt")));  // only the restart empties it
    for (const std::string& f : kRemoved) EXPECT_FALSE(exists(fx.typeFile(f))) << f;
}

// A state file that cannot be replaced (a directory in its place) ends the run before any file
// is emptied or removed.
TEST(StateReset, AFileThatCannotBeEmptiedEndsTheRun) {
    ProjectFixture fx(ProjectFixture::ASSEMBLY);
    // Opening a directory for writing fails for root too, which a permission bit would not ensure.
    ASSERT_EQ(mkdir(fx.typeFile(".ChordMatrixMetadata").c_str(), 0755), 0);
    // Samples of both lists, two files to empty and one to remove; their old content shows whether
    // the reset got as far as touching them.
    for (const char* f : {".SeqCacheMetadata", ".PairMetadata", ".StatsMetadata"}) {
        FILE* out = fopen(fx.typeFile(f).c_str(), "w");
        fputs("old\n", out);
        fclose(out);
    }
    const ChildResult r = runInChild([&] {
        std::unique_ptr<Context> ctx(new Context(fx.dir(), fx.typeWord(), false));
        InitPhase::resetProjectMetadataFiles(ctx.get());
    });
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, "Error:  Unable to update project state files.\n        " + fx.typeFile(".ChordMatrixMetadata") +
                         ":  Is a directory\n");
    for (const char* f : {".SeqCacheMetadata", ".PairMetadata", ".StatsMetadata"})
        EXPECT_EQ(readFileBytes(fx.typeFile(f)), "old\n") << f;
}

}  // namespace
