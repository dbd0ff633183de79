// The chain check the detangle benchmark and whole-path test rely on: chains of one-to-one
// linked chords on hand-built graphs against a genome with one repeat placed twice.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "AlignProject.h"
#include "HandChordGraph.h"
#include "chords/Chord.h"

namespace {

using P = HandChordGraph::Piece;

const int kRepeat = 2500, kFirstCopy = 3000, kSecondCopy = 8000;

/// 20 kb of random bases with one 2.5 kb repeat at 3000 and at 8000.
std::string genome() {
    std::string g = HandChordGraph::randomBases(20000, 7);
    const std::string rep = HandChordGraph::randomBases(kRepeat, 11);
    g.replace(kFirstCopy, kRepeat, rep);
    g.replace(kSecondCopy, kRepeat, rep);
    return g;
}

std::string revComp(const std::string& s) {
    std::string r(s.rbegin(), s.rend());
    for (char& c : r) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
    return r;
}

/// Four substitutions 20 bases apart from position at: one 2 kb window below 99.9% identity.
std::string withSubstitutions(std::string s, int at) {
    for (int i = 0; i < 4; i++) {
        char& c = s[size_t(at + 20 * i)];
        c = c == 'A' ? 'C' : 'A';
    }
    return s;
}

/// Chords of the given stretches (cut into chords of at most 900 columns) linked one to one
/// in order by reads over each two neighbours whole (a read starting inside a run would
/// leave a difference there). Returns the number of chords.
int chain(HandChordGraph& h, const std::vector<std::string>& stretches) {
    Chord* prev = nullptr;
    int n = 0;
    for (const std::string& s : stretches)
        for (size_t from = 0; from < s.size(); from += 900, n++) {
            Chord* c = h.chord(s.substr(from, 900));
            if (prev != nullptr) h.read({P{prev, 0, prev->getLength()}, P{c, 0, c->getLength()}});
            prev = c;
        }
    return n;
}

TEST(DetangleChainCheck, MisjoinsFollowWhereWindowsLie) {
    const std::string g = genome();
    auto at = [&](int from, int to) { return g.substr(size_t(from), size_t(to - from)); };
    struct Case {
        const char* name;
        std::vector<std::string> stretches;
        int misjoins;
    };
    // Chains of two or three 2 kb windows (a short last one placed too): each window is aligned
    // in full, so the stretches stay short.
    const std::string rep = at(kFirstCopy, kFirstCopy + kRepeat);
    const Case cases[] = {
        // A window placed once but below the identity bar still shows where the chain runs.
        {"weak middle window", {withSubstitutions(at(12000, 16100), 2500)}, 0},
        {"weak middle window, reverse strand", {revComp(withSubstitutions(at(12000, 16100), 1500))}, 0},
        {"two distant regions", {at(0, 2000), at(10500, 12100)}, 1},
        {"two regions on opposite strands", {at(12000, 14000), revComp(at(14000, 15600))}, 1},
        // Windows of the repeat match both copies: the chain is followed across them.
        {"through the repeat", {at(1000, kFirstCopy), rep, at(5500, 7000)}, 0},
        {"through the repeat, reverse strand",
         {revComp(at(5500, 7000)), revComp(rep), revComp(at(1000, kFirstCopy))},
         0},
        {"into the other copy's flank", {at(1000, kFirstCopy), rep, at(10500, 12000)}, 1},
    };
    for (const Case& c : cases) {
        HandChordGraph h;
        const int numChords = chain(h, c.stretches);
        const AlignProject::ChainFigures f = AlignProject::chainCoverage(h.g.matrix, g, 0.999, 100);
        ASSERT_EQ(f.lengths.size(), 1u) << c.name;
        EXPECT_EQ(int(f.chords[0].size()), numChords) << c.name;
        EXPECT_EQ(f.misjoins, c.misjoins) << c.name;
        EXPECT_EQ(f.misjoined.size(), size_t(c.misjoins)) << c.name;
    }
}

}  // namespace
