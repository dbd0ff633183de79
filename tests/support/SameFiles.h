#pragma once
// Whole-path comparison of two runs of one project: every regular file below the project
// directory, byte for byte, without the times, dates and thread count a run records of itself.
#include <dirent.h>
#include <sys/stat.h>

#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "ProgramRun.h"
#include "TextLines.h"

/// Every regular file below dir by relative path (the progress file left out), with the lines
/// of dates and of the thread count taken out of the metrics and project files.
inline void collectRunFiles(const std::string& dir, const std::string& rel, std::map<std::string, std::string>& out) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = dir + "/" + name, key = rel.empty() ? name : rel + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            collectRunFiles(path, key, out);
            continue;
        }
        if (!S_ISREG(st.st_mode) || name == "JovVelmorProgress.txt") continue;
        std::string text = readFileBytes(path);
        if (name == "JovVelmorMetrics.txt" || name == "JovMappingProject.xml" ||
            name == "JovAssemblyProject.xml" || name == "JovProject.xml") {
            std::string kept;
            for (const std::string& l : lines(text))
                if (l.find("Date of") == std::string::npos && l.find("<date") == std::string::npos &&
                    l.find("<numCPU>") == std::string::npos)
                    kept += l + "\n";
            text = kept;
        }
        out[key] = text;
    }
    closedir(d);
}

/// One failure per file that is in one run only or differs.
inline void expectSameRunFiles(const std::map<std::string, std::string>& want,
                               const std::map<std::string, std::string>& got) {
    std::set<std::string> names;
    for (const auto& e : want) names.insert(e.first);
    for (const auto& e : got) names.insert(e.first);
    for (const std::string& n : names) {
        auto w = want.find(n), g = got.find(n);
        if (w == want.end() || g == got.end()) {
            ADD_FAILURE() << n << " only in one run";
            continue;
        }
        EXPECT_TRUE(w->second == g->second) << n << ": sizes " << w->second.size() << " and " << g->second.size();
    }
}
