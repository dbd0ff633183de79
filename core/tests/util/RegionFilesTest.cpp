#include "util/RegionFiles.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "EnvGuard.h"
#include "TempDir.h"

namespace {

struct Parsed {
    int n;
    std::string path;
    std::vector<int> regions;
};

Parsed parse(const char* source) {
    std::vector<int> buf(1000, -1);
    Parsed p;
    p.n = parseFileWithRegions(nullptr, source, p.path, buf.data());
    p.regions.assign(buf.begin(), buf.begin() + std::max(p.n, 0));
    return p;
}

std::string linkTarget(const std::string& path) {
    char buf[4096];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    return n < 0 ? "" : std::string(buf, size_t(n));
}

}  // namespace

TEST(RegionFiles, ParsesRegionLists) {
    EnvGuard home("HOME", "/home/u");
    struct Case { const char* source; std::vector<int> regions; const char* path; };
    const Case cases[] = {
        {"1,3-5:/data/run.sff", {1, 3, 4, 5}, "/data/run.sff"},
        {"3,3:x", {3}, "x"},
        {"7,0-2,1:y:z", {0, 1, 2, 7}, "y:z"},   // only the first ':' ends the list
        {"998-999:r", {998, 999}, "r"},
        {"2:~/x.sff", {2}, "/home/u/x.sff"},
        {"2:~bob/x.sff", {2}, "/home/bob/x.sff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const Parsed p = parse(c.source);
        EXPECT_EQ(p.n, int(c.regions.size()));
        EXPECT_EQ(p.regions, c.regions);
        EXPECT_EQ(p.path, c.path);
    }
}

TEST(RegionFiles, CopiesSourceWithoutValidRegionList) {
    EnvGuard home("HOME", "/home/u");
    const char* cases[] = {"/data/run.sff", "a:b", "5-3:x", "1,:x", "1-:x", "1,,2:x", "1-2-3:x",
                           "1 :x",          "3:",  "-3:x",  "~/r.sff", "4x:y"};
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        const Parsed p = parse(c);
        EXPECT_EQ(p.n, 0);
        EXPECT_EQ(p.path, c);   // unchanged, no home expansion
    }
}

TEST(RegionFiles, HomeExpansionEdges) {
    {
        EnvGuard home("HOME", nullptr);
        EXPECT_EQ(parse("2:~/x.sff").path, "~/x.sff");
    }
    {
        EnvGuard home("HOME", "/root");   // no parent to hold a sibling user's home
        EXPECT_EQ(parse("2:~bob/x.sff").path, "~bob/x.sff");
        EXPECT_EQ(parse("2:~/x.sff").path, "/root/x.sff");
    }
}

TEST(RegionFilesDeathTest, RegionAbove999Dies) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(parse("1000:x"), ::testing::ExitedWithCode(255), "^Error: Invalid region:  1000\n$");
    EXPECT_EXIT(parse("5-1200:x"), ::testing::ExitedWithCode(255), "^Error: Invalid region:  1200\n$");
    EXPECT_EXIT(parse("99999999999999999999:x"), ::testing::ExitedWithCode(255), "Invalid region");
}

class LinkRunRegions : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(mkdir(project.file("sff").c_str(), 0755), 0);
        for (const char* name : {"ABCDEFG01.sff", "ABCDEFG02.sff", "HIJKLMN02.sff", "notes.txt",
                                 "ABCDEFG07.sffx", "ABCDEFGx7.sff", "ABCDEF07.sff"})
            project.write(std::string("sff/") + name, name);
    }
    TempDir project{"proj"};
    TempDir target{"target"};
};

TEST_F(LinkRunRegions, LinksChosenRegionsOnly) {
    std::vector<std::pair<int, std::string>> regions{{7, ""}, {1, ""}};
    target.write("ABCDEFG01.sff", "stale");   // replaced by the link
    EXPECT_EQ(linkRunRegionSffFiles(project.path(), regions, target.path()), 1);
    EXPECT_EQ(regions[0].second, "");
    EXPECT_EQ(regions[1].second, "ABCDEFG01.sff");
    EXPECT_EQ(linkTarget(target.file("ABCDEFG01.sff")), project.file("sff/ABCDEFG01.sff"));
    EXPECT_EQ(readFileBytes(target.file("ABCDEFG01.sff")), "ABCDEFG01.sff");
    EXPECT_EQ(linkTarget(target.file("ABCDEFG02.sff")), "");
}

TEST_F(LinkRunRegions, LinksEveryFileOfARegion) {
    std::vector<std::pair<int, std::string>> regions{{2, ""}, {2, ""}};
    EXPECT_EQ(linkRunRegionSffFiles(project.path(), regions, target.path()), 2);
    EXPECT_EQ(linkTarget(target.file("ABCDEFG02.sff")), project.file("sff/ABCDEFG02.sff"));
    EXPECT_EQ(linkTarget(target.file("HIJKLMN02.sff")), project.file("sff/HIJKLMN02.sff"));
    // The first pair of the region keeps the name linked last (directory order).
    EXPECT_TRUE(regions[0].second == "ABCDEFG02.sff" || regions[0].second == "HIJKLMN02.sff");
    EXPECT_EQ(regions[1].second, "");
}

TEST_F(LinkRunRegions, EmptyListOrNoSffDirectoryLinksNothing) {
    std::vector<std::pair<int, std::string>> none;
    EXPECT_EQ(linkRunRegionSffFiles(project.path(), none, target.path()), 0);
    std::vector<std::pair<int, std::string>> regions{{1, ""}};
    EXPECT_EQ(linkRunRegionSffFiles(target.path(), regions, project.path()), 0);
    target.write("sff", "a plain file");
    EXPECT_EQ(linkRunRegionSffFiles(target.path(), regions, project.path()), 0);
}

using LinkRunRegionsDeathTest = LinkRunRegions;

TEST_F(LinkRunRegionsDeathTest, FailedLinkDies) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::vector<std::pair<int, std::string>> regions{{1, ""}};
    EXPECT_EXIT(linkRunRegionSffFiles(project.path(), regions, target.file("missing")),
                ::testing::ExitedWithCode(255), "^Error:  Unable to link existing SFF files\\.\n$");
#ifndef __SANITIZE_ADDRESS__   // the sanitizer runtime itself needs descriptors at exit
    // No descriptor left for opendir (works for root too, unlike a mode of 0).
    EXPECT_EXIT(
        {
            struct rlimit none;
            none.rlim_cur = none.rlim_max = 0;
            setrlimit(RLIMIT_NOFILE, &none);
            linkRunRegionSffFiles(project.path(), regions, target.path());
        },
        ::testing::ExitedWithCode(255), "^Error: Cannot open the sff directory:  .*/sff\n$");
#endif
}
