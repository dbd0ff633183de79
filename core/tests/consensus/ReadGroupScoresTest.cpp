// The group score tables give the read's own expected quality and carry-forward scores.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "consensus/ReadGroupScores.h"
#include "reads/Sequence.h"

namespace {

/// A random read: clipped, scores with some zeros, flows rising, falling (flipped) or absent.
void randomRead(std::mt19937& rng, Sequence& s, int flowKind, int maxLen = 300, int maxQ = 40) {
    std::uniform_int_distribution<int> len(1, maxLen), base(0, 3), q(0, maxQ), step(0, 3);
    const int n = len(rng);
    std::string b;
    for (int i = 0; i < n; i++) b += "ACGT"[base(rng)];
    s.clear();
    s.setSequence(b);
    const int cs = 1 + int(rng() % unsigned(std::min(8, n))), ce = std::max(cs, n - int(rng() % 8));
    s.setClipPoints(cs, ce);
    std::vector<unsigned char> qs(static_cast<size_t>(n));
    for (auto& v : qs) v = (rng() % 50 == 0) ? 0 : (unsigned char)q(rng);
    // Scores sometimes missing, sometimes short of the clipped end.
    const int nq = rng() % 6 == 0 ? 0 : rng() % 6 == 0 ? std::max(1, n - int(rng() % 12)) : n;
    s.setQualityScores(nq, qs.data());
    std::vector<uint16_t> flows(static_cast<size_t>(n));
    int f = 1 + int(rng() % 5);
    for (auto& v : flows) {
        f += step(rng) == 0 ? 1 + int(rng() % 6) : 0;
        v = uint16_t(f);
    }
    if (flowKind == 1) std::reverse(flows.begin(), flows.end());
    if (flowKind != 2) s.setFlowIndex(n, flows.data());
}

}  // namespace

TEST(ReadGroupScores, MatchesTheReadsOwnScoresOnRandomReads) {
    std::mt19937 rng(18);
    Sequence s;
    ReadGroupScores t;
    std::vector<int> cafie;
    for (int round = 0; round < 600; round++) {
        randomRead(rng, s, round % 3);
        t.load(s);
        s.getCafieScores(cafie);
        ASSERT_EQ(int(cafie.size()), s.length);
        for (int p = 1; p <= s.length; p++) ASSERT_EQ(t.cafie(p), cafie[size_t(p - 1)]) << round << " " << p;
        const int qlen = s.numQualityScores == 0 ? s.length : std::min(s.length, s.numQualityScores - s.clipOffset);
        for (int a = 1; a <= qlen; a++)
            for (int b = a; b <= std::min(qlen, a + 6); b++) {
                ASSERT_EQ(t.expQuality(a, b), s.getExpQualityScore(a, b)) << round << " " << a << ".." << b;
                ASSERT_EQ(t.expQualityOrdered(a, b), s.getExpQualityScore(a, b)) << round << " " << a << ".." << b;
            }
    }
}

// Long reads and the highest scores: windows past the reciprocal table and the largest sums.
TEST(ReadGroupScores, ExpectedQualityOfLongReadsAndHighScores) {
    std::mt19937 rng(19);
    Sequence s;
    ReadGroupScores t;
    for (int round = 0; round < 12; round++) {
        randomRead(rng, s, 2, round < 6 ? 9000 : 300, 255);
        t.load(s);
        const int qlen = s.numQualityScores == 0 ? s.length : std::min(s.length, s.numQualityScores - s.clipOffset);
        for (int a = 1; a <= qlen; a += 1 + int(rng() % 3))
            for (int b = a; b <= std::min(qlen, a + 4100); b += b - a < 8 ? 1 : 997) {
                ASSERT_EQ(t.expQuality(a, b), s.getExpQualityScore(a, b)) << round << " " << a << ".." << b;
                ASSERT_EQ(t.expQualityOrdered(a, b), s.getExpQualityScore(a, b)) << round << " " << a << ".." << b;
            }
    }
}

// Scored positions at the tables' limit and past it, then a short read on the same buffers: windows
// near the ends, and ones of nearly the whole read.
TEST(ReadGroupScores, ExpectedQualityAtTheTableLimit) {
    std::mt19937 rng(20);
    Sequence s;
    ReadGroupScores t;
    for (const int n : {65535, 65536, 70000, 12}) {
        SCOPED_TRACE(n);
        s.clear();
        s.setSequence(std::string(size_t(n), 'A'));
        std::vector<unsigned char> qs(static_cast<size_t>(n));
        for (auto& v : qs) v = (unsigned char)(1 + rng() % 255);  // no zero: a window's lowest would be 0 whatever its mean
        s.setQualityScores(n, qs.data());
        t.load(s, false);
        for (const int from : {1, n / 2, n - 20})
            for (int a = std::max(1, from); a <= std::min(n, from + 20); a++)
                for (int b = a; b <= std::min(n, a + 10); b++) {
                    ASSERT_EQ(t.expQuality(a, b), s.getExpQualityScore(a, b)) << a << ".." << b;
                    ASSERT_EQ(t.expQualityOrdered(a, b), s.getExpQualityScore(a, b)) << a << ".." << b;
                }
        for (const auto& [a, b] : {std::make_pair(1, n), std::make_pair(1, n - 9), std::make_pair(9, n)}) {
            ASSERT_EQ(t.expQuality(a, b), s.getExpQualityScore(a, b)) << a << ".." << b;
            ASSERT_EQ(t.expQualityOrdered(a, b), s.getExpQualityScore(a, b)) << a << ".." << b;
        }
    }
}
