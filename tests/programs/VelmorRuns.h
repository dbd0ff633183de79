#pragma once
// A small project run by the built engine, and the files a run must leave the same, for the
// whole-path tests that stop, fault or redirect a run.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "AlignProject.h"
#include "ProgramRun.h"
#include "ProjectFixture.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "util/AtomicFile.h"

namespace velmorruns {

inline const std::string kVelmor = std::string(VEL_BIN_DIR) + "/velmor";
inline const char* const kFinished = " computation succeeded at: ";

/// A small project: a random genome read at about 15x, one SFF file (and the genome as the
/// reference of a mapping project).
struct SmallProject : AlignProject {
    explicit SmallProject(bool mapping, int genomeLength = 4000, uint64_t seed = 3030)
        : AlignProject(mapping, seed, genomeLength, genomeLength * 15 / 240, readOptions(240)) {
        addEmptyStateFiles(fx);
        fx.edit([&](Context& c) {
            if (mapping)
                c.refFiles.push_back(new InputFile(true, refPath, InputFile::FASTA_FILE, InputFile::STANDARD_SCORES,
                                                   InputFile::GENERAL_ACCNO, false));
            const std::string link = c.sffDir + "/reads.sff";
            EXPECT_EQ(symlink(sffPath.c_str(), link.c_str()), 0);
            c.readFiles.push_back(new InputFile(link, sffPath, "", "", false));
        });
    }

    /// A second SFF file of other reads, entered in the project as "extra.sff".
    void addExtraReads(uint64_t seed) {
        AlignProject other(false, seed, 2000, 2000 * 10 / 240, readOptions(240));
        const std::string path = fx.temp().file("extra.sff");
        ASSERT_TRUE(FlowSim::writeSff(path, other.reads, other.sim.options()));
        fx.edit([&](Context& c) {
            const std::string link = c.sffDir + "/extra.sff";
            EXPECT_EQ(symlink(path.c_str(), link.c_str()), 0);
            c.readFiles.push_back(new InputFile(link, path, "", "", false));
        });
    }

    void markForRemoval(const std::string& linkName) {
        fx.edit([&](Context& c) {
            for (InputFile* f : c.readFiles)
                if (f->sffDirFilename == linkName) f->removeFlag = true;
        });
    }

    std::string progress() const { return readFileBytes(fx.typeFile("JovVelmorProgress.txt")); }
};

inline const std::vector<std::string> kArgs = {"-cpu", "1", "-pairt", "-quiet"};

inline ChildResult velmor(const SmallProject& p, const std::vector<std::string>& env = {}) {
    std::vector<std::string> args = kArgs;
    args.push_back(p.fx.dir());
    return runProgram(kVelmor, args, "", env, 120000);
}

/// Replaces every occurrence of from with to.
inline void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

/// Removes every line that holds marker (times of the run).
inline void eraseLines(std::string& text, const char* marker) {
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at)) {
        const size_t begin = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
        text.erase(begin, text.find('\n', at) + 1 - begin);
        at = begin;
    }
}

/// The files a run must leave the same: the state, the record of the appended outputs, the
/// project file and the outputs, with the project's own directory replaced by a mark.
inline std::map<std::string, std::string> outcome(SmallProject& p) {
    std::map<std::string, std::string> out;
    const std::string tmp = p.fx.temp().path();
    for (const char* name :
         {".SeqFileMetadata", ".SeqCacheMetadata", ".PairMetadata", ".ChordMatrixMetadata", ".RepeatRegionMetadata",
          ".ChimericMetadata", ".StatsMetadata", ".AppendedLengths", "JovPairAlign.txt", "JovTrimStatus.txt",
          "JovVelmorMetrics.txt"}) {
        std::string text = readFileBytes(p.fx.typeFile(name));
        replaceAll(text, tmp, "<tmp>");
        eraseLines(text, "**      Date of ");
        out[name] = text;
    }
    std::string xml = p.fx.readProjectFile();
    replaceAll(xml, tmp, "<tmp>");
    eraseLines(xml, "<dateCreated>");
    eraseLines(xml, "<dateModified>");
    out["project file"] = xml;
    return out;
}

/// Names of temporary files and journals left in the type directory.
inline std::vector<std::string> leftovers(const SmallProject& p) {
    std::vector<std::string> names;
    DIR* d = opendir(p.fx.typeDir().c_str());
    while (const dirent* e = readdir(d)) {
        long process = 0;
        const std::string name = e->d_name;
        if (AtomicFile::isTempName(name, process) || name == ".StateJournal") names.push_back(name);
    }
    closedir(d);
    return names;
}

inline void expectSame(const std::map<std::string, std::string>& want, const std::map<std::string, std::string>& got) {
    for (const auto& w : want) {
        const auto g = got.find(w.first);
        ASSERT_NE(g, got.end());
        if (g->second == w.second) continue;
        size_t at = 0;
        while (at < g->second.size() && at < w.second.size() && g->second[at] == w.second[at]) ++at;
        const size_t from = at < 60 ? 0 : at - 60;
        ADD_FAILURE() << w.first << ": " << g->second.size() << " bytes, want " << w.second.size()
                      << "; first difference at " << at << ":\n" << g->second.substr(from, 120) << "\nwant:\n"
                      << w.second.substr(from, 120);
    }
}

inline bool isRegular(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

/// Every regular file of the project by its path in the project, with the run's times and the
/// project's own directory blanked out.
inline std::map<std::string, std::string> projectFiles(SmallProject& p) {
    std::map<std::string, std::string> files;
    const std::string root = p.fx.dir(), tmp = p.fx.temp().path();
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        if (!isRegular(e.path().string())) continue;
        std::string text = readFileBytes(e.path().string());
        replaceAll(text, tmp, "<tmp>");
        for (const char* marker : {"**      Date of ", "<dateCreated>", "<dateModified>", " computation starting at: ",
                                   kFinished, "Date:"})
            eraseLines(text, marker);
        files[e.path().string().substr(root.size() + 1)] = text;
    }
    return files;
}

}  // namespace velmorruns
