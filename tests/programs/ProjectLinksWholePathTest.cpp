// A project whose result and state files are symbolic links to files outside it (copies of the
// files, or links to nothing): a run writes only inside the project, replacing each link by a
// regular file, and ends with the files of a run on a plain project.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "TempDir.h"
#include "VelmorRuns.h"

namespace {

using namespace velmorruns;
namespace fs = std::filesystem;

bool isLink(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

/// Inode and modification time of every regular file of the project: a file the run writes
/// changes either.
std::map<std::string, std::pair<ino_t, int64_t>> stamps(SmallProject& p) {
    std::map<std::string, std::pair<ino_t, int64_t>> out;
    const std::string root = p.fx.dir();
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        struct stat st;
        if (lstat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        out[e.path().string().substr(root.size() + 1)] = {st.st_ino, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    return out;
}

std::string flat(std::string name) {
    for (char& c : name)
        if (c == '/') c = '_';
    return name;
}

void expectSameFiles(const std::map<std::string, std::string>& want, const std::map<std::string, std::string>& got) {
    for (const auto& w : want) EXPECT_EQ(got.count(w.first), 1u) << w.first;
    for (const auto& g : got) EXPECT_EQ(want.count(g.first), 1u) << g.first;
    expectSame(want, got);
}

/// The files of a plain run; then the same run with each of them a link to an outside copy (a
/// file the run makes: to an empty file), then with each file the run makes a link to nothing.
void runOverLinks(bool mapping) {
    SmallProject plain(mapping);
    const std::map<std::string, std::string> before = projectFiles(plain);
    const auto stampsBefore = stamps(plain);
    usleep(20000);  // a rewritten file gets a later time
    const ChildResult first = velmor(plain);
    ASSERT_EQ(first.status, 0) << first.err;
    const std::map<std::string, std::string> want = projectFiles(plain);
    // The files the run writes (files it only reads, such as the lock files, stay links).
    std::vector<std::string> written;
    for (const auto& s : stamps(plain)) {
        const auto b = stampsBefore.find(s.first);
        if (b == stampsBefore.end() || b->second != s.second) written.push_back(s.first);
    }
    ASSERT_GT(want.size(), before.size() + 5);
    const std::string type = mapping ? "mapping/" : "assembly/";
    for (const char* name : {"JovVelmorProgress.txt", "JovVelmorMetrics.txt", "JovTrimStatus.txt", "JovPairAlign.txt",
                             ".SeqCacheMetadata", ".StatsMetadata", "JovContigs.ace", "JovAllContigs.fna", mapping ? "JovMappingProject.xml" : "JovAssemblyProject.xml"})
        EXPECT_EQ(std::count(written.begin(), written.end(), type + name), 1) << name;

    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "links to nothing" : "links to outside files");
        SmallProject p(mapping);
        TempDir outside("veloutside");
        std::map<std::string, std::string> outsideText;  // outside path -> its text
        for (const std::string& name : written) {
            const std::string path = p.fx.dir() + "/" + name;
            const bool existed = before.count(name) != 0;
            if (dangling && existed) continue;  // the run reads it first: the project needs it
            const std::string target = outside.file(flat(name));
            if (dangling) {
                outsideText[target + ".missing"] = "";
                ASSERT_EQ(symlink((target + ".missing").c_str(), path.c_str()), 0) << path;
                continue;
            }
            // A file the run makes is read first as the empty file of a new project.
            const std::string text = existed ? readFileBytes(path) : "";
            outside.write(flat(name), text);
            outsideText[target] = text;
            unlink(path.c_str());
            ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
        }
        const ChildResult r = velmor(p);
        ASSERT_EQ(r.status, 0) << r.err << r.out << p.progress();
        for (const auto& o : outsideText) {
            if (dangling)
                EXPECT_FALSE(fs::exists(fs::symlink_status(o.first))) << o.first;
            else
                EXPECT_EQ(readFileBytes(o.first), o.second) << o.first;
        }
        for (const std::string& name : written) EXPECT_TRUE(isRegular(p.fx.dir() + "/" + name)) << name;
        expectSameFiles(want, projectFiles(p));
        EXPECT_TRUE(leftovers(p).empty());
    }
}

TEST(ProjectLinks, AMappingRunWritesOnlyInsideItsProject) { runOverLinks(true); }

TEST(ProjectLinks, AnAssemblyRunWritesOnlyInsideItsProject) { runOverLinks(false); }

// The read file and reference links the project holds are read, never replaced.
TEST(ProjectLinks, ReadFileLinksStayLinks) {
    SmallProject p(true);
    const std::string link = p.fx.dir() + "/sff/reads.sff";
    ASSERT_TRUE(isLink(link));
    const std::string reads = readFileBytes(p.sffPath);
    ASSERT_EQ(velmor(p).status, 0);
    EXPECT_TRUE(isLink(link));
    EXPECT_EQ(readFileBytes(p.sffPath), reads);
}

}  // namespace
