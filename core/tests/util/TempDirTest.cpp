#include "TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(TempDir, RemovesTreeWithoutFollowingLinks) {
    std::string outside;
    {
        TempDir keep("keep");
        outside = keep.write("precious", "data");
        std::string root;
        {
            TempDir t;
            root = t.path();
            t.write("a", "x");
            ASSERT_EQ(mkdir(t.file("sub").c_str(), 0755), 0);
            t.write("sub/b", "y");
            ASSERT_EQ(symlink(keep.path().c_str(), t.file("link").c_str()), 0);
            EXPECT_EQ(readFileBytes(t.file("sub/b")), "y");
        }
        struct stat st;
        EXPECT_NE(stat(root.c_str(), &st), 0);
        EXPECT_EQ(readFileBytes(outside), "data");
    }
}
