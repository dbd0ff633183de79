/*
 * Checks two operations of PathMove against real files in a temporary directory: replacing paths
 * that fill a whole line of a text file, and repointing a set of symbolic links so that either the
 * full set changes or nothing does. The tests compare file bytes and link targets, and count
 * directory entries to see that no helper file or link stays behind.
 */
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "TempDir.h"
#include "move/PathMove.h"

namespace {
// readlink adds no terminator, so the string is built from the returned length; a failure gives an
// empty string.
std::string target(const std::string& link) {
    char buf[4096];
    const ssize_t n = readlink(link.c_str(), buf, sizeof buf);
    return n < 0 ? "" : std::string(buf, size_t(n));
}

int entries(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    int n = 0;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        n += name != "." && name != "..";
    }
    closedir(d);
    return n;
}

TEST(PathMove, RewritesWholePathLinesOnly) {
    TempDir t("pathmove");
    // Two lines contain /a/r.fna but are longer, so they must stay. The last line has no newline
    // and must still match, with none added.
    const std::string stats = t.write(".StatsMetadata",
                                      "Stats\t3\n/a/r.fna\n1\t2\n/a/r.fna.bak\nx/a/r.fna\n/a/s.fna\n/a/r.fna");
    ASSERT_TRUE(PathMove::rewritePathLines(stats, {{"/a/r.fna", "/b/r.fna"}, {"/a/s.fna", "/b/s.fna"}}));
    EXPECT_EQ(readFileBytes(stats), "Stats\t3\n/b/r.fna\n1\t2\n/a/r.fna.bak\nx/a/r.fna\n/b/s.fna\n/b/r.fna");
    EXPECT_EQ(entries(t.path()), 1);  // no temporary left
    EXPECT_FALSE(PathMove::rewritePathLines(t.file("missing"), {{"/a", "/b"}}));
}

TEST(PathMove, LinksChangeAllOrNothing) {
    TempDir t("relink");
    mkdir(t.file("sff").c_str(), 0777);
    const std::string a = t.file("sff/a.sff"), b = t.file("sff/b.sff");
    ASSERT_EQ(symlink("/old/a.sff", a.c_str()), 0);
    ASSERT_EQ(symlink("/old/b.sff", b.c_str()), 0);

    // The second new link cannot be made (its directory does not exist): nothing changes.
    EXPECT_FALSE(PathMove::relinkAll({{a, "/new/a.sff"}, {t.file("gone/c.sff"), "/new/c.sff"}}));
    EXPECT_EQ(target(a), "/old/a.sff");
    // The two entries are a.sff and b.sff; a leftover from preparing the first link would make
    // three.
    EXPECT_EQ(entries(t.file("sff")), 2);

    // A link in the way of a rename (a directory of that name): the first link gets its old
    // target back.
    mkdir(t.file("sff/d.sff").c_str(), 0777);
    t.write("sff/d.sff/x", "x");
    EXPECT_FALSE(PathMove::relinkAll({{a, "/new/a.sff"}, {t.file("sff/d.sff"), "/new/d.sff"}}));
    EXPECT_EQ(target(a), "/old/a.sff");
    EXPECT_EQ(entries(t.file("sff")), 3);

    EXPECT_TRUE(PathMove::relinkAll({{a, "/new/a.sff"}, {b, "/new/b.sff"}}));
    EXPECT_EQ(target(a), "/new/a.sff");
    EXPECT_EQ(target(b), "/new/b.sff");
    EXPECT_EQ(entries(t.file("sff")), 3);
    // An empty list counts as success.
    EXPECT_TRUE(PathMove::relinkAll({}));
}
}  // namespace
