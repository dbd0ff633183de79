// DiffUtil::align against the full-matrix scalar recurrence it replaced (kept below as the
// reference): every kernel must give the same score, columns and rows on random pairs.
#include "align/DiffUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

namespace {

using Kernel = DiffUtil::AlignKernel;

// When ok is false the rows are partial and still reversed, so just the flag is of use.
struct RefResult {
    bool ok = true;  ///< false: the traceback met an unreachable cell
    int score = 0, cols = 0;
    std::string row1, row2;
};

/// The former DiffUtil::align: the whole (n + 1) x (m + 1) matrix, row by row.
RefResult referenceAlign(const std::string& s1, const std::string& s2, bool freeEndGaps, bool caseWeight,
                         bool allowMismatch) {
    // kBad is both the starting value of a cell and the price of a forbidden mismatch. A move has
    // to beat it strictly, so a cell whose moves all score -10000 or less keeps direction 255 and
    // cannot be traced back.
    const int kBad = -10000, mismatch = allowMismatch ? -6 : kBad;
    const int n = int(s1.size()), m = int(s2.size());
    const char *A = s1.c_str(), *B = s2.c_str();
    std::string a1 = s1, b1 = s2;
    if (caseWeight) {
        // The cast matters because mutate can insert bytes above 127, which are negative where
        // char is signed, and toupper does not accept those.
        for (char& c : a1) c = (char)toupper((unsigned char)c);
        for (char& c : b1) c = (char)toupper((unsigned char)c);
    }
    std::vector<int> colUp(size_t(m) + 1);
    std::vector<int> colNoRun(size_t(m) + 1), colLower(size_t(m) + 1);
    std::vector<char> colNext(size_t(m) + 1);
    for (int j = 0; j <= m; j++) {
        // True when a gap after base j would split a run of equal bases. Such a gap costs 6
        // instead of 4, which drives gaps to the edge of a run: in AAC it costs 6 after the first
        // A and 4 after the second.
        const bool run = j > 0 && j < m && b1[size_t(j)] == b1[size_t(j) - 1];
        colNoRun[size_t(j)] = (j > 0 && !run) ? 1 : 0;
        // 127 stands for the end of the sequence. No ASCII character is greater, so the order
        // penalty below never applies there for ASCII text.
        colNext[size_t(j)] = j < m ? b1[size_t(j)] : (char)127;
        colUp[size_t(j)] = ((freeEndGaps && (j == 0 || j == m)) ? 0 : -4) - (run ? 2 : 0);
        colLower[size_t(j)] = (caseWeight && j > 0 && islower((unsigned char)B[j - 1])) ? 2 : 0;
    }
    const size_t w = size_t(m) + 1;
    std::vector<int> score(size_t(n + 1) * w);
    std::vector<unsigned char> dirs(size_t(n + 1) * w);
    auto S = [&](int i, int j) -> int& { return score[size_t(i) * w + size_t(j)]; };
    auto Dr = [&](int i, int j) -> unsigned char& { return dirs[size_t(i) * w + size_t(j)]; };
    S(0, 0) = 0;
    Dr(0, 0) = 255;
    for (int i = 0; i <= n; i++) {
        const bool hasA = i > 0, hasAn = i < n;
        const char a = hasA ? a1[size_t(i) - 1] : 0, an = hasAn ? a1[size_t(i)] : 0;
        const bool aRun = hasA && hasAn && an == a;
        const int leftBase = ((freeEndGaps && (i == 0 || i == n)) ? 0 : -4) - (aRun ? 2 : 0);
        const int lowA = (caseWeight && hasA && islower((unsigned char)A[i - 1])) ? 2 : 0;
        for (int j = 0; j <= m; j++) {
            if (i == 0 && j == 0) continue;
            int best = kBad, dir = 255;
            if (hasA && j > 0) {
                const char b = b1[size_t(j) - 1];
                // Under case weighting a match is worth 8, less 2 for each lower-case base: A with
                // A gives 8, a with A gives 6, and a with a gives 4, the same as an unweighted
                // match.
                const int ds = a == b ? (caseWeight ? 8 - lowA - colLower[size_t(j)] : 4) : mismatch;
                const int v = S(i - 1, j - 1) + ds;
                // Moves are tried in the order diagonal, left, up, and a later one must be
                // strictly better. This settles ties, so changing the order or the comparison can
                // change the rows even where the score stays the same.
                if (v > best) best = v, dir = 2;
            }
            if (j > 0) {
                int v = S(i, j - 1) + leftBase;
                // A gap outside a run costs one more when the next base of B sorts before a, for
                // example 5 instead of 4 with a = T and C next. The up move has the mirror rule,
                // and together they favour one order of neighbouring gaps.
                if (hasA && !aRun && colNext[size_t(j)] < a) v -= 1;
                if (v > best) best = v, dir = 3;
            }
            if (hasA) {
                const char b = j > 0 ? b1[size_t(j) - 1] : 0;
                int v = S(i - 1, j) + colUp[size_t(j)];
                if (colNoRun[size_t(j)] && (hasAn ? an : (char)127) < b) v -= 1;
                if (v > best) best = v, dir = 1;
            }
            S(i, j) = best;
            Dr(i, j) = (unsigned char)dir;
        }
    }
    RefResult r;
    r.score = S(n, m);
    int i = n, j = m;
    // Walks from the end cell to the origin, so the rows are built backwards and reversed
    // afterwards. Letters come from A and B, not from the upper-cased copies, which keeps their
    // case.
    while (i > 0 || j > 0) {
        const int d = Dr(i, j);
        if (d == 1) {
            r.row1 += A[i - 1], r.row2 += '-', i--;
        } else if (d == 2) {
            r.row1 += A[i - 1], r.row2 += B[j - 1], i--, j--;
        } else if (d == 3) {
            r.row1 += '-', r.row2 += B[j - 1], j--;
        } else {
            r.ok = false;
            return r;
        }
        r.cols++;
    }
    std::reverse(r.row1.begin(), r.row1.end());
    std::reverse(r.row2.begin(), r.row2.end());
    return r;
}

/// Restores the automatic kernel choice at the end of a test.
struct KernelGuard {
    explicit KernelGuard(Kernel k) { DiffUtil::alignKernel = k; }
    // The kernel choice is shared by all DiffUtil objects. It goes back to Auto and not to the
    // previous value, so an inner guard would undo an outer one.
    ~KernelGuard() { DiffUtil::alignKernel = Kernel::Auto; }
};

struct Got {
    int score, cols;
    std::string row1, row2;
};

Got runAlign(DiffUtil& u, Kernel k, const std::string& a, const std::string& b, bool freeEnds, bool caseWeight,
             bool mism) {
    KernelGuard g(k);
    stringbuffer s1(a.c_str()), s2(b.c_str()), o1, o2;
    const int cols = u.align(s1, s2, o1, o2, freeEnds, caseWeight, mism);
    return Got{u.alignScore, cols, o1.c_str(), o2.c_str()};
}

char randomBase(std::mt19937& rng, bool mixedCase) {
    static const char kBases[] = "ACGT";
    const char c = kBases[rng() % 4];
    // The second draw happens only with mixedCase, so that flag also shifts the random numbers
    // that follow.
    return mixedCase && rng() % 3 == 0 ? char(tolower(c)) : c;
}

/// A homopolymer-rich sequence: runs of 1 to 8 equal bases.
std::string runs(std::mt19937& rng, int n, bool mixedCase) {
    std::string s;
    while (int(s.size()) < n) {
        // Two runs in a row may draw the same base and join into one longer than 8.
        const char c = randomBase(rng, mixedCase);
        for (int k = 1 + int(rng() % 8); k > 0 && int(s.size()) < n; k--) s += c;
    }
    return s;
}

/// A copy with substitutions, homopolymer-length changes and odd characters.
std::string mutate(std::mt19937& rng, const std::string& s, int perMille, bool mixedCase) {
    static const char kOdd[] = {'N', '*', '-', 'x', char(0xC3), char(0x80), 'a'};
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        // With perMille 90, r below 30 replaces the base, 30 to 59 doubles it, 60 to 89 drops it,
        // and 90 or 91 puts an odd character in its place. A replacement may happen to draw the
        // same base.
        const int r = int(rng() % 1000);
        if (r < perMille / 3) {
            out += randomBase(rng, mixedCase);
        } else if (r < 2 * perMille / 3) {
            out += s[i];
            out += s[i];
        } else if (r < perMille) {
            // deletion
        } else if (r < perMille + 2) {
            out += kOdd[rng() % sizeof(kOdd)];
        } else {
            out += s[i];
        }
    }
    // A short input can lose all its bases; the result is still never empty.
    if (out.empty()) out += randomBase(rng, mixedCase);
    return out;
}

int randomLength(std::mt19937& rng) {
    // Mostly short pairs, some up to 2,000 bases.
    const int r = int(rng() % 100);
    if (r < 70) return 1 + int(rng() % 60);
    if (r < 97) return 1 + int(rng() % 400);
    return 1 + int(rng() % 2000);
}

TEST(DiffUtilAlignKernels, RandomPairsMatchTheFullMatrix) {
    // The fixed seed gives the same pairs on each run. Adding, removing or moving a draw changes
    // the pairs that come after it.
    std::mt19937 rng(23);
    // One object serves all pairs and kernels, so state left over from a longer pair would show up
    // as a difference.
    DiffUtil u;
    int compared = 0;
    for (int t = 0; t < 3000; t++) {
        const int kind = t % 4;  // related, homopolymer-rich related, unrelated, length-skewed
        const bool caseWeight = rng() % 3 == 0, freeEnds = rng() % 2 == 0, mism = rng() % 5 != 0;
        const int n = randomLength(rng);
        std::string a, b;
        if (kind == 0) {
            a = std::string();
            for (int k = 0; k < n; k++) a += randomBase(rng, caseWeight);
            b = mutate(rng, a, 10 + int(rng() % 100), caseWeight);
        } else if (kind == 1) {
            a = runs(rng, n, caseWeight);
            b = mutate(rng, a, 20 + int(rng() % 60), caseWeight);
        } else if (kind == 2) {
            for (int k = 0; k < n; k++) a += randomBase(rng, caseWeight);
            const int m = randomLength(rng);
            for (int k = 0; k < m; k++) b += randomBase(rng, caseWeight);
        } else {
            a = runs(rng, n, caseWeight);
            // b comes from a random tail of a, which makes the lengths uneven; the swap below lets
            // either side be the longer one.
            b = mutate(rng, a.substr(rng() % a.size()), 30, caseWeight);
        }
        if (rng() % 2) std::swap(a, b);
        const RefResult ref = referenceAlign(a, b, freeEnds, caseWeight, mism);
        if (!ref.ok) continue;  // forbidden mismatches on unrelated pairs: the fatal case below
        for (Kernel k : {Kernel::Auto, Kernel::Sse2, Kernel::Scalar}) {
            SCOPED_TRACE(testing::Message() << "pair " << t << " kernel " << int(k) << " lengths " << a.size()
                                            << "/" << b.size());
            const Got g = runAlign(u, k, a, b, freeEnds, caseWeight, mism);
            ASSERT_EQ(g.score, ref.score);
            ASSERT_EQ(g.cols, ref.cols);
            ASSERT_EQ(g.row1, ref.row1);
            ASSERT_EQ(g.row2, ref.row2);
        }
        compared++;
    }
    // Guards against a test that passes by skipping: at most 499 of the 3000 pairs may be left
    // out.
    EXPECT_GT(compared, 2500);
}

TEST(DiffUtilAlignKernels, EmptyAndOneSided) {
    DiffUtil u;
    for (Kernel k : {Kernel::Auto, Kernel::Sse2, Kernel::Scalar})
        for (const auto& p : std::vector<std::pair<std::string, std::string>>{{"", ""}, {"ACG", ""}, {"", "TT"}}) {
            // Just gap moves remain here: ACG against nothing scores 3 x -4 = -12, and nothing
            // against TT scores 2 x -4 = -8.
            const RefResult ref = referenceAlign(p.first, p.second, false, false, true);
            const Got g = runAlign(u, k, p.first, p.second, false, false, true);
            EXPECT_EQ(g.score, ref.score);
            EXPECT_EQ(g.row1, ref.row1);
            EXPECT_EQ(g.row2, ref.row2);
        }
}

// At the 16-bit limit: 8 x 4,094 + 8 fits a 16-bit lane, 8 x 4,095 + 8 does not and the
// scalar kernel takes the pair; the score is exact either way.
TEST(DiffUtilAlignKernels, LongestPairsOfTheSimdLanes) {
    std::mt19937 rng(5);
    DiffUtil u;
    // The larger sums are 32,760 and 32,768, on either side of the 16-bit maximum of 32,767.
    for (int n : {4094, 4095}) {
        std::string a;
        for (int k = 0; k < n; k++) a += randomBase(rng, false);
        for (Kernel k : {Kernel::Auto, Kernel::Scalar}) {
            // Case weighting is on and the bases are upper case, so each match earns the full 8
            // and the score is 8 x n.
            const Got g = runAlign(u, k, a, a, false, true, true);
            EXPECT_EQ(g.score, 8 * n);
            EXPECT_EQ(g.cols, n);
            EXPECT_EQ(g.row1, a);
            EXPECT_EQ(g.row2, a);
        }
    }
}

TEST(DiffUtilAlignKernelsDeathTest, UnreachableEndIsFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No mismatches and no shared base: the end cell is reached only through gaps that sink
    // below the floor.
    const std::string a(1300, 'A'), b(1300, 'C');
    // Without a diagonal the path needs 2,600 gap steps of at least 4 points, or 10,400 in all,
    // which is past the floor of -10,000. Much shorter sequences would still reach the end cell.
    ASSERT_FALSE(referenceAlign(a, b, false, false, false).ok);
    for (Kernel k : {Kernel::Auto, Kernel::Scalar}) {
        DiffUtil u;
        EXPECT_EXIT(runAlign(u, k, a, b, false, false, false), ::testing::ExitedWithCode(255),
                    "DiffUtil::align - Invalid alignment state");
    }
}

}  // namespace
