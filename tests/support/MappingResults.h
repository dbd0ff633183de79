#pragma once
// Header only: checks of a finished mapping project's result files in whole-program tests.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ProgramRun.h"
#include "TempDir.h"
#include "TextLines.h"

namespace mappingresults {

/// Every regular file of a directory (not below it) whose name does not start with '.', by name.
inline std::map<std::string, std::string> resultFiles(const std::string& dir) {
    std::map<std::string, std::string> out;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return out;
    while (dirent* e = readdir(d)) {
        const std::string path = dir + "/" + e->d_name;
        struct stat st;
        if (e->d_name[0] == '.' || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        out[e->d_name] = readFileBytes(path);
    }
    closedir(d);
    return out;
}

/// A read name without the "_left" or "_right" that the halves of a paired read carry.
inline std::string templateOf(std::string name) {
    for (const char* suffix : {"_left", "_right"}) {
        const size_t n = std::char_traits<char>::length(suffix);
        if (name.size() > n && name.compare(name.size() - n, n, suffix) == 0) name.resize(name.size() - n);
    }
    return name;
}

/// Runs velmor (from bin) on a copy of the project for each thread count ("copy<cpu>" in t) and
/// expects the same result files but for the run's times, dates and paths.
inline void expectSameFilesForThreadCounts(const std::string& bin, const TempDir& t, const std::string& project,
                                           const std::vector<std::string>& cpus) {
    std::map<std::string, std::string> first;
    for (const std::string& cpu : cpus) {
        SCOPED_TRACE("cpu " + cpu);
        const std::string copy = t.file("copy" + cpu);
        ASSERT_EQ(runProgram("/bin/cp", {"-a", project, copy}).status, 0);
        const ChildResult r = runProgram(bin + "/velmor", {"-cpu", cpu, "-quiet", copy}, "", {}, 600000);
        ASSERT_EQ(r.status, 0) << r.err;
        std::map<std::string, std::string> files = resultFiles(copy + "/mapping");
        files.erase("JovVelmorProgress.txt");  // times
        files.erase("JovVelmorMetrics.txt");
        files.erase("JovMappingProject.xml");  // paths and dates of the copy
        if (first.empty()) {
            first = files;
            continue;
        }
        ASSERT_EQ(files.size(), first.size());
        for (const auto& e : first) {
            SCOPED_TRACE(e.first);
            ASSERT_EQ(files.count(e.first), 1u);
            EXPECT_TRUE(files[e.first] == e.second) << "sizes " << e.second.size() << " and " << files[e.first].size();
        }
    }
}

/// samtools depth (duplicates kept) of a BAM file against the Align Depth column of
/// "JovAlignmentInfo.tsv" at every reference position; a position the table leaves out (an
/// uncovered end) has depth 0. Returns the number of positions compared.
inline int expectSamtoolsDepthAsTable(const std::string& samtools, const std::string& bam, const std::string& table) {
    std::map<std::pair<std::string, int>, int> depth;
    std::string refName;
    for (const std::string& l : lines(readFileBytes(table))) {
        if (l.empty() || l[0] == 'P') continue;
        if (l[0] == '>') {
            refName = l.substr(1, l.find_first_of(" \t") - 1);
            continue;
        }
        int pos = 0, q = 0, u = 0, align = 0;
        char ref = 0, cons = 0;
        if (sscanf(l.c_str(), "%d\t%c\t%c\t%d\t%d\t%d", &pos, &ref, &cons, &q, &u, &align) != 6) continue;
        if (ref != '-') depth[{refName, pos}] = align;
    }
    const ChildResult sd = runProgram(samtools, {"depth", "-a", "-J", "-g", "0x400", bam}, "", {}, 120000);
    EXPECT_EQ(sd.status, 0) << sd.err;
    int compared = 0, differ = 0;
    for (const std::string& l : lines(sd.out)) {
        char name[256];
        int pos = 0, d = 0;
        if (sscanf(l.c_str(), "%255s\t%d\t%d", name, &pos, &d) != 3) continue;
        auto it = depth.find({name, pos});
        if (it == depth.end()) {
            if (d != 0 && differ++ < 5) ADD_FAILURE() << name << ":" << pos << ": not in the table, samtools " << d;
            continue;
        }
        compared++;
        if (it->second != d && differ++ < 5)
            ADD_FAILURE() << name << ":" << pos << ": table " << it->second << ", samtools " << d;
    }
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(compared, int(depth.size()));
    return compared;
}

}  // namespace mappingresults
