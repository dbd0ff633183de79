#pragma once
// A random 200 kb genome with five copies each of a 2 kb and a 300-base repeat, read at 15x by
// simulated flowgram reads, set up as an assembly project for the built engine.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "AlignProject.h"
#include "ProjectFixture.h"
#include "project/Context.h"
#include "project/InputFile.h"

namespace repeatproject {

const char* const kFinished = " computation succeeded at: ";
const int kGenome = 200000;
const int kLongRepeat = 2000, kShortRepeat = 300, kCopies = 5;

inline std::string revComp(const std::string& s) {
    std::string r(s.rbegin(), s.rend());
    for (char& c : r) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
    return r;
}

/// A random genome with five copies each of a 2 kb and a 300-base repeat, read at 15x by
/// reads of 150 to 400 bases from random positions and strands.
struct RepeatProject : AlignProject {
    std::vector<int> longAt;  ///< long repeat copy positions
    explicit RepeatProject(uint64_t seed) : AlignProject(false, seed, 1000, 10, readOptions(240)) {
        std::mt19937 rng{static_cast<unsigned>(seed)};
        std::string g = sim.randomSequence(size_t(kGenome));
        const std::string longRep = sim.randomSequence(size_t(kLongRepeat));
        const std::string shortRep = sim.randomSequence(size_t(kShortRepeat));
        for (int i = 0; i < kCopies; i++) {
            longAt.push_back(10000 + i * 40000);
            g.replace(size_t(longAt.back()), size_t(kLongRepeat), longRep);
            g.replace(size_t(30000 + i * 40000), size_t(kShortRepeat), shortRep);
        }
        std::vector<std::pair<std::string, std::string>> inserts;
        std::uniform_int_distribution<int> len(150, 400);
        long long bases = 0;
        for (int i = 0; bases < 15LL * kGenome; i++) {
            const int n = len(rng);
            const int at = std::uniform_int_distribution<int>(0, kGenome - n)(rng);
            std::string in = g.substr(size_t(at), size_t(n));
            if (rng() & 1) in = revComp(in);
            inserts.emplace_back("r" + std::to_string(i), in);
            bases += n;
        }
        setGenomeAndReads(g, inserts);
        for (const char* f : {".SeqCacheMetadata", ".SeqFileMetadata", ".ChordMatrixMetadata", ".StatsMetadata"}) {
            FILE* out = fopen(fx.typeFile(f).c_str(), "w");
            if (out != nullptr) fclose(out);
        }
        fx.edit([&](Context& c) {
            const std::string link = c.sffDir + "/reads.sff";
            EXPECT_EQ(symlink(sffPath.c_str(), link.c_str()), 0);
            c.readFiles.push_back(new InputFile(link, sffPath, "", "", false));
        });
    }
    std::string progress() const { return readFileBytes(fx.typeFile("JovVelmorProgress.txt")); }
    /// The state files of the last checkpoint, by name.
    std::map<std::string, std::string> state() const {
        std::map<std::string, std::string> files;
        for (const char* f : {".SeqCacheMetadata", ".SeqFileMetadata", ".ChordMatrixMetadata", ".StatsMetadata"})
            files[f] = readFileBytes(fx.typeFile(f));
        return files;
    }
    void restore(const std::map<std::string, std::string>& files) const {
        for (const auto& f : files) {
            FILE* out = fopen(fx.typeFile(f.first).c_str(), "wb");
            ASSERT_NE(out, nullptr);
            fwrite(f.second.data(), 1, f.second.size(), out);
            fclose(out);
        }
    }
    /// The run's last progress line is its success line.
    bool finished() const {
        const std::string p = progress();
        const size_t line = p.size() >= 2 ? p.rfind('\n', p.size() - 2) : std::string::npos;
        return !p.empty() && p.back() == '\n' && p.find(kFinished, line == std::string::npos ? 0 : line) != std::string::npos;
    }
};

}  // namespace repeatproject
