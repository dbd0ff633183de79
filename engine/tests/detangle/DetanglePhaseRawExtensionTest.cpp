// Raw chord-end extension: re-trimming reads up to the chord end, and the extension chord built
// from untrimmed tails.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "RawReadGraph.h"

namespace {

const std::string G = HandChordGraph::randomBases(600, 4242);

/// Chord G[0, len) read whole by two FASTA reads without untrimmed bases.
Chord* baseChord(RawReadGraph& g, int len) {
    Chord* c = g.chord(G.substr(0, size_t(len)));
    const int id = g.fastaReads({G.substr(0, size_t(len)), G.substr(0, size_t(len))}, {len, len});
    g.lay(id, c, 0, len);
    g.lay(id + 1, c, 0, len);
    return c;
}

}  // namespace

TEST(DetanglePhaseRawExtensionTest, EndZeroAndTheEndColumns) {
    struct Case {
        const char* what;
        int length, end;
        int keptLength, newChords;
    };
    const Case cases[] = {
        {"end 0", 200, 0, 200, 0},
        {"180 columns", 180, 1, 180, 0},
        {"181 columns", 181, 1, 180, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawReadGraph g;
        Chord* x = baseChord(g, c.length);
        const int before = g.matrix().getNumChords();
        EXPECT_EQ(g.phase.rawExtension(x, c.end), nullptr);
        EXPECT_EQ(x->getLength(), c.keptLength);
        EXPECT_EQ(g.matrix().getNumChords(), before + c.newChords);
        EXPECT_EQ(HandChordGraph::cols(x), G.substr(size_t(c.length - c.keptLength), size_t(c.keptLength)));
        EXPECT_EQ(g.check(), "");
    }
}

// Step A: a read whose last node stops `before` columns short of the chord end, with `tail`
// untrimmed bases after it that continue the chord (then differ from it).
TEST(DetanglePhaseRawExtensionTest, RetrimToTheChordEnd) {
    struct Case {
        const char* what;
        int before, tail, agreeing;  // agreeing: tail bases that match the chord
        bool sff, used;
    };
    const Case cases[] = {
        {"3 before", 3, 20, 20, false, false},
        {"4 before", 4, 20, 20, false, true},
        {"30 before", 30, 40, 40, false, true},
        {"31 before", 31, 40, 40, false, false},
        {"6 untrimmed bases", 4, 6, 6, false, false},
        {"7 untrimmed bases", 4, 7, 7, false, true},
        {"subject end 3 before the end", 10, 7, 7, false, false},
        {"subject end 2 before the end", 10, 8, 8, false, true},
        {"SFF read (10 bases left: no extension)", 4, 14, 14, true, true},
    };
    const int len = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawReadGraph g;
        Chord* x = baseChord(g, len);
        const int stop = len - c.before;  // the read's node ends before this column
        std::string raw = G.substr(20, size_t(stop - 20 + c.agreeing));
        // Differing bases after the agreeing ones.
        for (int i = c.agreeing; i < c.tail; i++) raw += G[size_t(stop + i)] == 'A' ? 'C' : 'A';
        const int trimmed = stop - 20;
        const int id = c.sff ? g.sffReads({raw}, {trimmed}) : g.fastaReads({raw}, {trimmed});
        g.lay(id, x, 20, trimmed);
        ASSERT_EQ(g.check(), "");
        EXPECT_EQ(g.phase.rawExtension(x, 1), nullptr);  // no read reaches the end with a tail
        EXPECT_EQ(g.check(), "");
        if (c.used) {
            // The trimmed region now ends where the tail stops agreeing, or at the chord end.
            EXPECT_EQ(g.trimmedLength(id), trimmed + std::min(c.agreeing, c.before));
            if (c.agreeing >= c.before) {
                EXPECT_EQ(g.lastNode(id)->getChordEndOffset(), len);
            }
            EXPECT_GT(g.lastNode(id)->getChordEndOffset(), stop);
        } else {
            EXPECT_EQ(g.trimmedLength(id), trimmed);
            EXPECT_EQ(g.lastNode(id)->getChordEndOffset(), stop);
        }
    }
}

// Step B: SFF reads reaching the end donate their tails.
TEST(DetanglePhaseRawExtensionTest, ExtensionChordFromTails) {
    enum Kind { SFF, FASTA, LINKER_LEFT, LINKER_LEFT_MATE_RECORDED };
    struct Case {
        const char* what;
        std::vector<int> tails;  // tail lengths of the reads reaching the end, all agreeing with G
        Kind kind;
        int extension;           // columns of the extension chord, 0 for none
        bool disagree = false;   // the second tail is unrelated to the first
    };
    const Case cases[] = {
        {"tail of 10", {10}, SFF, 0},
        {"tail of 11", {11}, SFF, 11},
        {"tail of 50 used as 41", {50}, SFF, 41},
        {"FASTA read", {30}, FASTA, 0},
        {"linker left half", {30}, LINKER_LEFT, 0},
        {"half whose mate is recorded", {30}, LINKER_LEFT_MATE_RECORDED, 30},
        {"two agreeing tails", {30, 20}, SFF, 20},
        {"two tails that do not align", {30, 30}, SFF, 0, true},
    };
    const int len = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawReadGraph g;
        Chord* x = baseChord(g, len);
        std::vector<std::string> raws;
        std::vector<int> trims;
        for (size_t i = 0; i < c.tails.size(); i++) {
            std::string raw = G.substr(10 + 5 * i, size_t(len - 10 - 5 * int(i) + c.tails[i]));
            if (c.disagree && i == 1)
                raw = G.substr(10 + 5 * i, size_t(len - 10 - 5 * int(i))) +
                      HandChordGraph::randomBases(c.tails[i], 77);
            raws.push_back(raw);
            trims.push_back(len - 10 - 5 * int(i));
        }
        int flags = 0;
        if (c.kind == LINKER_LEFT) flags = SeqCacheMetadata::PAIR_LEFT;
        if (c.kind == LINKER_LEFT_MATE_RECORDED) flags = SeqCacheMetadata::PAIR_LEFT | SeqCacheMetadata::MATE_RECORDED;
        const int first = c.kind == FASTA ? g.fastaReads(raws, trims) : g.sffReads(raws, trims);
        for (size_t i = 0; i < raws.size(); i++) {
            const int id = first + int(i);
            // The halves' marks only after decoding: the reads are whole reads of the file.
            g.h.g.store->getSequence(id, true, true, true, false);
            if (flags != 0) g.h.g.store->scmList[size_t(id)].setFlags(flags);
            g.lay(id, x, 10 + 5 * int(i), trims[i]);
        }
        ASSERT_EQ(g.check(), "");
        Chord* e = g.phase.rawExtension(x, 1);
        EXPECT_EQ(g.check(), "");
        if (c.extension == 0) {
            EXPECT_EQ(e, nullptr);
            for (size_t i = 0; i < raws.size(); i++) EXPECT_EQ(g.trimmedLength(first + int(i)), trims[i]);
            continue;
        }
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->getLength(), c.extension);
        EXPECT_EQ(HandChordGraph::cols(e), G.substr(size_t(len), size_t(c.extension)));
        // Every read the chord holds has its trimmed region lengthened into it.
        for (size_t i = 0; i < raws.size(); i++) {
            const int id = first + int(i);
            const int added = std::min(c.tails[i], c.extension);
            EXPECT_EQ(g.trimmedLength(id), trims[i] + added);
            EXPECT_EQ(g.lastNode(id)->getChordId(), e->getId());
        }
    }
}
