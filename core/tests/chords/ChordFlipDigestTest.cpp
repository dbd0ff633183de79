// Flip, node trimming and whole-chord trimming of random chords give what the former
// per-column code gave: every column, count array, logged difference count, node and tag
// field goes into a digest taken from that code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Fnv64.h"
#include "chords/Chord.h"
#include "chords/ChordConst.h"
#include "chords/TagChordNode.h"
#include "reads/SeqUtil.h"
#include "util/stringbuffer.h"

namespace {

/// FNV-1a over the whole observable state of a chord.
struct Digest : Fnv64 {
    using Fnv64::add;
    void add(const Chord& c) {
        add(c.getLength());
        add(c.numSpaces);
        add(c.colDepthType);
        add(c.colDepthSize);
        add(c.modified);
        for (int col = 0; col < c.getLength(); col++) {
            add(c.getColChar(col));
            add(c.spaces_test(col));
            if (c.hasColArrays()) {
                add(c.getDepthAt(col));
                add(c.getDiffAt(col));
            }
        }
        // The log as its readers see it: the sum of each column and base.
        std::map<std::pair<int, int>, int> logged;
        for (Ptr<Chord::DiffCnt> d = c.diffCnts; d != nullptr; d = d->next)
            logged[{d->column, SeqUtil::charToThreeBits(d->base)}] += d->count;
        for (const auto& l : logged) {
            if (l.second == 0) continue;
            add(l.first.first);
            add(l.first.second);
            add(l.second);
        }
        add(c.getNumNodes());
        for (ChordNodePtr cn = c.getNodeList(); cn != nullptr; cn = cn->getChordNext()) {
            add(cn->getChordOffset());
            add(cn->getChordLength());
            add(cn->getSeqStart());
            add(cn->getSeqLength());
            add(cn->getNumDiffs());
            for (int i = 0; i < cn->getNumDiffs(); i++) {
                add(cn->getDiffCol(i));
                add(cn->getDiffChar(i));
            }
        }
        for (const TagChordNode* t = c.tagList; t != nullptr; t = t->chordNext) {
            add(t->start);
            add(t->end);
            add(t->strand);
        }
    }
};

char randomBase(std::mt19937& rng) { return "ACGTACGTACGTN"[rng() % 13]; }

/// Homopolymer-rich columns with scattered space columns, and reads along them with
/// substitutions, gaps, bases in space columns and gaps at their ends.
Chord* randomChord(std::mt19937& rng, bool assembly, int numNodes, int maxNodeLen) {
    const int len = 2 + int(rng() % 990);
    std::string cols;
    std::vector<int> spaces;
    for (int i = 0; i < len; i++) {
        cols += i > 0 && rng() % 100 < 40 ? cols.back() : randomBase(rng);
        if (rng() % 100 < 9) spaces.push_back(i);
    }
    stringbuffer sb;
    sb.append(cols.c_str());
    Chord* c = new Chord(3, len, sb, spaces, assembly);
    c->recomputeColDepthDiff();
    std::vector<char> space(size_t(len), 0);
    for (int s : spaces) space[size_t(s)] = 1;
    for (int n = 0; n < numNodes; n++) {
        const int off = int(rng() % unsigned(len));
        const int nlen = std::min(len - off, 1 + int(rng() % unsigned(maxNodeLen)));
        std::string text;
        for (int i = 0; i < nlen; i++) {
            const int col = off + i;
            char ch = space[size_t(col)] ? '-' : cols[size_t(col)];
            const unsigned r = rng() % 100;
            if (space[size_t(col)]) {
                if (r < 30) ch = r < 20 ? cols[size_t(col)] : randomBase(rng);
            } else if (r < 5) {
                ch = '-';
            } else if (r < 9) {
                ch = randomBase(rng);
            }
            text += ch;
        }
        if (rng() % 8 == 0) text.front() = '-';
        if (rng() % 8 == 0) text.back() = '-';
        if (text.find_first_not_of('-') == std::string::npos) text[0] = cols[size_t(off)];
        const int bases = int(std::count_if(text.begin(), text.end(), [](char ch) { return ch != '-'; }));
        ChordNodePtr cn = ChordNode::newNode();
        const bool reverse = rng() % 2 == 0;
        const int start = 1 + int(rng() % 500) + (reverse ? bases : 0);
        cn->setChordId(c->getId());
        cn->setSeqId(n);
        cn->setChordOffset(off);
        cn->setChordLength(nlen);
        cn->setSeqRange(start, reverse ? start - bases : start + bases);
        stringbuffer t;
        t.append(text.c_str());
        c->addToList(cn, t, false);
        if (rng() % 10 == 0) {
            // A difference record equal to its column, as edits of the columns can leave one.
            std::vector<std::pair<int, char>> diffs;
            for (int i = 0; i < cn->getNumDiffs(); i++) diffs.emplace_back(cn->getDiffCol(i), cn->getDiffChar(i));
            const int at = int(rng() % unsigned(nlen));
            auto atColumn = [at](const std::pair<int, char>& x) { return x.first == at; };
            if (std::none_of(diffs.begin(), diffs.end(), atColumn)) {
                diffs.emplace_back(at, space[size_t(off + at)] ? '-' : cols[size_t(off + at)]);
                std::sort(diffs.begin(), diffs.end());
                cn->setDiffs(diffs);
            }
        }
    }
    return c;
}

void dispose(Chord* c) {
    while (TagChordNode* t = c->tagList) c->removeFromTagList(t);
    for (ChordNodePtr cn = c->getNodeList(), next; cn != nullptr; cn = next) {
        next = cn->getChordNext();
        ChordNode::deleteNode(cn);
    }
    delete c;
}

struct Case {
    bool assembly;
    int numNodes;
    int maxNodeLen;
};

// Thin and thick chords of both kinds (arrays from the 21st node on a mapping chord, two-byte
// depths past 255), each flipped, node-trimmed, gap-trimmed, trimmed and flipped back.
TEST(ChordFlipDigest, RandomChordsAsBefore) {
    const Case cases[] = {{true, 1, 40}, {true, 6, 300}, {true, 30, 300}, {true, 120, 250},
                          {true, 320, 60}, {true, 700, 400}, {false, 4, 300}, {false, 19, 200}, {false, 45, 300}};
    std::mt19937 rng(29);
    Digest byKind[2];  // mapping, assembly
    int wide = 0;
    for (const Case& k : cases) {
        Digest& d = byKind[k.assembly];
        for (int round = 0; round < 12; round++) {
            Chord* c = randomChord(rng, k.assembly, k.numNodes, k.maxNodeLen);
            std::vector<TagChordNode> tags(round % 3 == 0 && k.numNodes >= 6 ? 2 : 0);
            for (TagChordNode& t : tags) {
                t.chordId = c->getId();
                const int a = int(rng() % unsigned(c->getLength() / 3 + 1));
                const int b = c->getLength() - int(rng() % unsigned(c->getLength() / 3 + 1));
                t.start = rng() % 2 ? a : b;
                t.end = t.start == a ? b : a;
                c->addToTagList(&t);
            }
            d.add(*c);
            c->flip();
            d.add(*c);
            std::vector<ChordNodePtr> nodes;
            for (ChordNodePtr cn = c->getNodeList(); cn != nullptr; cn = cn->getChordNext()) nodes.push_back(cn);
            for (int i = 0; i < 5; i++) {
                c->trimNode(nodes[rng() % nodes.size()]);
                d.add(*c);
            }
            c->trimGaps();
            d.add(*c);
            c->trim();
            d.add(*c);
            c->flip();
            d.add(*c);
            c->flip();
            d.add(*c);
            wide += c->colDepthType >= 2;
            dispose(c);
        }
    }
    EXPECT_GT(wide, 0);
    EXPECT_EQ(byKind[1].h, 5844468338503009370ull);
    // Mapping chords keep a node's head run at the run's right end.
    EXPECT_EQ(byKind[0].h, 11528427465478577054ull);
}

// In a mapping chord a trimmed node is trimmed already: a second trimNode of any node changes
// nothing, and its bases stay those of its read.
TEST(ChordFlipDigest, MappingTrimNodeReachesItsCanonicalPlace) {
    std::mt19937 rng(31);
    for (int round = 0; round < 60; round++) {
        SCOPED_TRACE(round);
        Chord* c = randomChord(rng, false, 12, 200);
        for (ChordNodePtr cn = c->getNodeList(); cn != nullptr; cn = cn->getChordNext()) {
            const int bases = cn->getSeqLength();
            c->trimNode(cn);
            Digest once;
            once.add(*c);
            c->trimNode(cn);
            Digest twice;
            twice.add(*c);
            ASSERT_EQ(once.h, twice.h);
            EXPECT_EQ(cn->getSeqLength(), bases);
        }
        dispose(c);
    }
}

}  // namespace
