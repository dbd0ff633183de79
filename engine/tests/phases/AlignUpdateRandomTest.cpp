#include <gtest/gtest.h>

#include <algorithm>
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
#include "chords/ChordMatrix.h"
#include "phases/AlignUpdate.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"

// Simulated reads over a random reference, merged into the chord graph one by one: after every
// update the graph is consistent, every read path spells its read, and bases of the same true
// origin share a chord column.

namespace {

struct TrueRead {
    std::string bases;          ///< read orientation
    int start = 0;              ///< 0-based reference start
    int span = 0;               ///< reference bases covered
    bool reverse = false;
    std::vector<int> origin;    ///< per read position (index p - 1): reference position, -1 for an inserted base
};

// Reads with about 1% substitutions and 0.5% single-base insertions and deletions.
std::vector<TrueRead> simulate(const std::string& ref, uint64_t seed, int n, int minLen, int maxLen) {
    std::mt19937_64 rng(seed);
    std::vector<TrueRead> out;
    for (int k = 0; k < n; k++) {
        TrueRead r;
        r.span = minLen + int(rng() % uint64_t(maxLen - minLen + 1));
        r.start = int(rng() % uint64_t(ref.size() - size_t(r.span)));
        r.reverse = rng() % 2 == 1;
        std::string fwd;
        std::vector<int> org;
        for (int g = r.start; g < r.start + r.span; g++) {
            const int roll = int(rng() % 1000);
            if (roll < 5 && g > r.start && g + 1 < r.start + r.span) continue;  // deletion
            if (roll >= 5 && roll < 10 && g > r.start) {                       // insertion
                fwd += "ACGT"[rng() % 4];
                org.push_back(-1);
            }
            char c = ref[size_t(g)];
            if (roll >= 10 && roll < 20 && g > r.start && g + 1 < r.start + r.span) {
                c = "ACGT"[(std::string("ACGT").find(c) + 1 + rng() % 3) % 4];
                org.push_back(-1);
            } else {
                org.push_back(g);
            }
            fwd += c;
        }
        if (r.reverse) {
            r.bases = FlowSim::reverseComplement(fwd);
            std::reverse(org.begin(), org.end());
        } else {
            r.bases = fwd;
        }
        r.origin = org;
        out.push_back(r);
    }
    std::sort(out.begin(), out.end(), [](const TrueRead& a, const TrueRead& b) { return a.start < b.start; });
    return out;
}

int overlap(const TrueRead& a, const TrueRead& b) {
    return std::min(a.start + a.span, b.start + b.span) - std::max(a.start, b.start);
}

// Fraction of reference positions held correctly by both reads that lie in one column.
double shared(ChordMatrix& m, int idA, const TrueRead& a, int idB, const TrueRead& b, int refLen) {
    std::vector<std::pair<int, int>> at(size_t(refLen), std::make_pair(-1, -1));
    const auto ca = readColumns(m, idA, int(a.bases.size()));
    for (size_t p = 0; p < a.origin.size(); p++)
        if (a.origin[p] >= 0) at[size_t(a.origin[p])] = ca[p];
    const auto cb = readColumns(m, idB, int(b.bases.size()));
    int both = 0, same = 0;
    for (size_t p = 0; p < b.origin.size(); p++) {
        const int g = b.origin[p];
        if (g < 0 || at[size_t(g)].first == -1 || cb[p].first == -1) continue;
        both++;
        if (at[size_t(g)] == cb[p]) same++;
    }
    return both == 0 ? 1.0 : double(same) / both;
}

}  // namespace

TEST(AlignUpdateRandom, ReadAgainstReadAssembly) {
    const std::string ref = FlowSim(11).randomSequence(20000);
    const std::vector<TrueRead> reads = simulate(ref, 12, 160, 250, 400);
    ChordGraphSetup g(true);
    std::vector<std::pair<std::string, std::string>> named;
    for (size_t i = 0; i < reads.size(); i++) named.emplace_back("r" + std::to_string(i), reads[i].bases);
    const int first = addTestReads(*g.store, g.dir.path() + "/reads.fa", named);
    g.matrix->constructorPart2();
    AlignUpdate update(g.matrix, nullptr);
    int merged = 0;
    for (size_t i = 1; i < reads.size(); i++) {
        // The earlier read that overlaps this one most.
        size_t best = i;
        for (size_t j = 0; j < i; j++)
            if (overlap(reads[j], reads[i]) >= 80 && (best == i || overlap(reads[j], reads[i]) > overlap(reads[best], reads[i])))
                best = j;
        if (best == i) continue;
        DiffAlign a;
        const bool rev = reads[i].reverse != reads[best].reverse;
        ASSERT_TRUE(overlapAlign(reads[i].bases, first + int(i), reads[best].bases, first + int(best), 0, rev, false, a));
        update.updateChords(nullptr, nullptr, &a, false, false, false, nullptr, nullptr);
        merged++;
        SCOPED_TRACE("read " + std::to_string(i) + " on " + std::to_string(best));
        ASSERT_EQ(checkChordGraph(*g.matrix), "");
        for (size_t k = 0; k <= i; k++) ASSERT_EQ(checkReadPath(*g.matrix, first + int(k), reads[k].bases), "");
        EXPECT_GE(shared(*g.matrix, first + int(i), reads[i], first + int(best), reads[best], int(ref.size())), 0.95);
    }
    EXPECT_GT(merged, 100);
}

TEST(AlignUpdateRandom, ReadAgainstReferenceMapping) {
    const std::string ref = FlowSim(21).randomSequence(20000);
    const std::vector<TrueRead> reads = simulate(ref, 22, 120, 100, 400);
    ChordGraphSetup g(false);
    const int refId = g.addReference(ref);
    std::vector<std::pair<std::string, std::string>> named;
    for (size_t i = 0; i < reads.size(); i++) named.emplace_back("r" + std::to_string(i), reads[i].bases);
    const int first = addTestReads(*g.store, g.dir.path() + "/reads.fa", named);
    g.matrix->constructorPart2();
    AlignUpdate update(g.matrix, nullptr);
    TrueRead refRead;
    refRead.bases = ref;
    refRead.span = int(ref.size());
    for (int p = 0; p < int(ref.size()); p++) refRead.origin.push_back(p);
    for (size_t i = 0; i < reads.size(); i++) {
        const TrueRead& r = reads[i];
        const int from = std::max(0, r.start - 20), to = std::min(int(ref.size()), r.start + r.span + 20);
        DiffAlign a, fin;
        ASSERT_TRUE(overlapAlign(r.bases, first + int(i), ref.substr(size_t(from), size_t(to - from)), refId, from,
                                 r.reverse, true, a));
        Sequence seq;
        seq.setSequence(r.bases);
        seq.setClipPoints(1, int(r.bases.size()));
        seq.id = first + int(i);
        update.updateChords(&seq, nullptr, &a, false, false, false, &fin, nullptr);
        SCOPED_TRACE("read " + std::to_string(i));
        ASSERT_EQ(checkChordGraph(*g.matrix), "");
        ASSERT_EQ(checkReadPath(*g.matrix, first + int(i), r.bases), "");
        EXPECT_GE(shared(*g.matrix, refId, refRead, first + int(i), r, int(ref.size())), 0.95);
    }
}

TEST(AlignUpdateRandom, EveryOverlapAssembly) {
    const std::string ref = FlowSim(31).randomSequence(20000);
    // Reads in random order: islands form and later reads join them through chord merges.
    std::vector<TrueRead> reads = simulate(ref, 32, 200, 250, 400);
    std::shuffle(reads.begin(), reads.end(), std::mt19937_64(33));
    ChordGraphSetup g(true);
    std::vector<std::pair<std::string, std::string>> named;
    for (size_t i = 0; i < reads.size(); i++) named.emplace_back("r" + std::to_string(i), reads[i].bases);
    const int first = addTestReads(*g.store, g.dir.path() + "/reads.fa", named);
    g.matrix->constructorPart2();
    AlignUpdate update(g.matrix, nullptr);
    double sum = 0;
    int pairs = 0;
    for (size_t i = 1; i < reads.size(); i++) {
        for (size_t j = 0; j < i; j++) {
            if (overlap(reads[j], reads[i]) < 80) continue;
            DiffAlign a;
            const bool rev = reads[i].reverse != reads[j].reverse;
            ASSERT_TRUE(overlapAlign(reads[i].bases, first + int(i), reads[j].bases, first + int(j), 0, rev, false, a));
            update.updateChords(nullptr, nullptr, &a, false, false, false, nullptr, nullptr);
            SCOPED_TRACE("read " + std::to_string(i) + " on " + std::to_string(j));
            ASSERT_EQ(checkChordGraph(*g.matrix), "");
            ASSERT_EQ(checkReadPath(*g.matrix, first + int(i), reads[i].bases), "");
            ASSERT_EQ(checkReadPath(*g.matrix, first + int(j), reads[j].bases), "");
            sum += shared(*g.matrix, first + int(i), reads[i], first + int(j), reads[j], int(ref.size()));
            pairs++;
        }
    }
    for (size_t k = 0; k < reads.size(); k++) ASSERT_EQ(checkReadPath(*g.matrix, first + int(k), reads[k].bases), "");
    EXPECT_GT(pairs, 300);
    EXPECT_GE(sum / pairs, 0.95);
}
