#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ChordGraphChecker.h"
#include "ChordGraphSetup.h"
#include "FlowSim.h"
#include "OverlapAlign.h"
#include "ReadColumns.h"
#include "SeqCacheSetup.h"
#include "align/DiffAlign.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "phases/AlignUpdate.h"
#include "readstore/SeqCache.h"
#include "util/Logger.h"

namespace {

std::string randomBases(uint64_t seed, size_t n) {
    std::mt19937_64 rng(seed);
    std::string s(n, 'A');
    for (char& c : s) c = "ACGT"[rng() % 4];
    return s;
}

// An assembly graph over reads with stored bases, and an update with a log in memory.
struct AsmFixture {
    ChordGraphSetup g{true};
    std::vector<std::string> bases;
    int first = 0;
    std::unique_ptr<AlignUpdate> update;

    explicit AsmFixture(const std::vector<std::string>& reads, Logger* log = nullptr) : bases(reads) {
        std::vector<std::pair<std::string, std::string>> named;
        for (size_t i = 0; i < reads.size(); i++) named.emplace_back("r" + std::to_string(i), reads[i]);
        first = addTestReads(*g.store, g.dir.path() + "/reads.fa", named);
        g.matrix->constructorPart2();
        update.reset(new AlignUpdate(g.matrix, log));
    }
    int id(int i) const { return first + i; }
    bool merge(int q, int s, bool reverse) {
        DiffAlign a;
        if (!overlapAlign(bases[size_t(q)], id(q), bases[size_t(s)], id(s), 0, reverse, false, a)) return false;
        update->updateChords(nullptr, nullptr, &a, false, false, false, nullptr, nullptr);
        return true;
    }
    std::string problems() {
        std::string p = checkChordGraph(*g.matrix);
        for (size_t i = 0; i < bases.size(); i++) p += checkReadPath(*g.matrix, id(int(i)), bases[i]);
        return p;
    }
};

}  // namespace

TEST(AlignUpdateMerge, TwoReadsOnEmptyGraphShareColumns) {
    const std::string genome = randomBases(1, 600);
    AsmFixture f({genome.substr(0, 400), genome.substr(200, 400)});
    ASSERT_TRUE(f.merge(0, 1, false));
    EXPECT_EQ(f.problems(), "");
    const auto a = readColumns(*f.g.matrix, f.id(0), 400);
    const auto b = readColumns(*f.g.matrix, f.id(1), 400);
    for (int p = 200; p < 400; p++) {
        SCOPED_TRACE(p);
        ASSERT_NE(a[size_t(p)].first, -1);
        EXPECT_EQ(a[size_t(p)], b[size_t(p - 200)]);
    }
}
