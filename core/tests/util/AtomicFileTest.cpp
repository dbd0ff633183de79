#include "util/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>

#include "TempDir.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int entries(const std::string& dir) {
    int n = 0;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.' || (e->d_name[1] && e->d_name[1] != '.')) ++n;
    closedir(d);
    return n;
}

TEST(AtomicFile, CommitReplacesTheFileKeepingItsModeAndLeavesNoTemporary) {
    TempDir dir;
    const std::string path = dir.file("state");
    { std::ofstream(path) << "old"; }
    chmod(path.c_str(), 0640);
    AtomicFile f(path);
    ASSERT_TRUE(f.open());
    fputs("new", f.file());
    EXPECT_EQ(slurp(path), "old");  // nothing visible before commit
    ASSERT_TRUE(f.commit());
    EXPECT_EQ(slurp(path), "new");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(dir.path()), 1);
}

TEST(AtomicFile, WithoutCommitTheOldFileStaysAndTheTemporaryGoes) {
    TempDir dir;
    const std::string path = dir.file("state");
    { std::ofstream(path) << "old"; }
    {
        AtomicFile f(path);
        ASSERT_TRUE(f.open());
        fputs("half", f.file());
    }
    EXPECT_EQ(slurp(path), "old");
    EXPECT_EQ(entries(dir.path()), 1);
}

TEST(AtomicFile, ALinkIsKeptAndItsTargetReplaced) {
    TempDir dir;
    const std::string target = dir.file("target"), link = dir.file("link");
    { std::ofstream(target) << "old"; }
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    AtomicFile f(link);
    ASSERT_TRUE(f.open());
    fputs("new", f.file());
    ASSERT_TRUE(f.commit());
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(slurp(target), "new");
}

TEST(AtomicFile, AMissingDirectoryFailsToOpen) {
    TempDir dir;
    AtomicFile f(dir.file("no/such/state"));
    EXPECT_FALSE(f.open());
    EXPECT_EQ(f.file(), nullptr);
    EXPECT_FALSE(f.commit());
}

namespace {
bool writeCommitted(const std::string& path, const char* text) {
    AtomicFile f(path);
    if (!f.open()) return false;
    fputs(text, f.file());
    return f.commit();
}
}  // namespace

TEST(AtomicFileBatch, FilesAreReplacedOnlyWhenTheBatchCommits) {
    TempDir dir;
    const std::string a = dir.file("a"), b = dir.file("b");
    { std::ofstream(a) << "oldA"; }
    {
        AtomicFile::Batch batch;
        ASSERT_TRUE(writeCommitted(a, "newA"));
        ASSERT_TRUE(writeCommitted(b, "newB"));
        EXPECT_EQ(slurp(a), "oldA");
        EXPECT_FALSE(std::ifstream(b).good());
        EXPECT_EQ(entries(dir.path()), 3);  // a and two temporaries
        ASSERT_TRUE(batch.commit());
    }
    EXPECT_EQ(slurp(a), "newA");
    EXPECT_EQ(slurp(b), "newB");
    EXPECT_EQ(entries(dir.path()), 2);
    // With the batch closed a commit renames at once again.
    ASSERT_TRUE(writeCommitted(a, "again"));
    EXPECT_EQ(slurp(a), "again");
}

TEST(AtomicFileBatch, WithoutCommitOrWithAFailedRenameNoTemporaryStays) {
    TempDir dir;
    const std::string a = dir.file("a"), blocked = dir.file("blocked");
    { std::ofstream(a) << "old"; }
    {
        AtomicFile::Batch batch;
        ASSERT_TRUE(writeCommitted(a, "new"));
    }
    EXPECT_EQ(slurp(a), "old");
    EXPECT_EQ(entries(dir.path()), 1);

    ASSERT_EQ(mkdir(blocked.c_str(), 0755), 0);
    { std::ofstream(blocked + "/x") << "x"; }  // a non-empty directory takes no rename
    {
        AtomicFile::Batch batch;
        ASSERT_TRUE(writeCommitted(blocked, "new"));
        ASSERT_TRUE(writeCommitted(a, "new"));
        EXPECT_FALSE(batch.commit());
    }
    EXPECT_EQ(slurp(a), "old");
    EXPECT_EQ(entries(dir.path()), 2);
}

}  // namespace
