#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ChordGraphChecker.h"
#include "HandChordGraph.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "phases/AlignUpdate.h"
#include "util/stringbuffer.h"

namespace {

using P = HandChordGraph::Piece;

/// The side pieces a merge leaves: the query chord q is a piece u of `pieceLen` columns followed
/// by `mergeLen` columns equal to the subject chord s; z leads into q's 5' end and directly into
/// s's 5' end, so after the merge of q's tail with s, u lies between z and the merged chord,
/// which are also joined directly.
struct SideMerge {
    HandChordGraph h;
    Chord* z;
    Chord* q;
    Chord* s;
    int qId, sId, zId;
    /// zEndsLikeU: z's last columns are u's, so the two branches at the merged chord's 5' end zip.
    SideMerge(int pieceLen, int mergeLen, bool zEndsLikeU = false) {
        const std::string m = HandChordGraph::randomBases(mergeLen, 31);
        const std::string u = HandChordGraph::randomBases(pieceLen, 33);
        z = h.chord(zEndsLikeU ? HandChordGraph::randomBases(20 - pieceLen, 32) + u
                               : HandChordGraph::randomBases(20, 32));
        q = h.chord(u + m);
        s = h.chord(m);
        qId = q->getId(), sId = s->getId(), zId = z->getId();
        h.read({P{z, 0, 20}});
        h.read({P{q, 0, q->getLength()}});
        h.read({P{s, 0, mergeLen}});
        h.read({P{z, 10, 10}, P{q, 0, pieceLen + 10}});
        h.read({P{z, 10, 10}, P{s, 0, 10}});
    }
    Chord* merge(Chord** sides) {
        AlignUpdate update(h.g.matrix, nullptr);
        std::vector<std::pair<int, int>> pairs;
        stringbuffer qb, sb;
        bool tooDifferent = true, changed = true;
        const int pieceLen = q->getLength() - s->getLength();
        return update.shiftOrMergeChords(0, q, pieceLen, s->getLength(), 0, s, 0, s->getLength(), qb, sb, pairs, false,
                                         false, tooDifferent, changed, &sides[0], &sides[1], &sides[2], &sides[3]);
    }
};

TEST(DetangleUtilSidePieces, PieceBetweenDirectlyJoinedChordsIsJoinedBackUpTo9ColumnsAnd239InAll) {
    struct Case {
        int pieceLen, mergeLen;
        bool joined;
    };
    for (const Case& c : {Case{9, 50, true}, Case{10, 50, false}, Case{9, 230, true}, Case{9, 231, false}}) {
        SideMerge f(c.pieceLen, c.mergeLen);
        Chord* sides[4];
        Chord* merged = f.merge(sides);
        const std::string at = std::to_string(c.pieceLen) + "+" + std::to_string(c.mergeLen);
        ASSERT_NE(merged, nullptr) << at;
        EXPECT_EQ(merged->getLength(), c.joined ? c.pieceLen + c.mergeLen : c.mergeLen) << at;
        // The query's left piece is the only side piece; joined back, it is forgotten.
        EXPECT_EQ(sides[0] != nullptr, !c.joined) << at;
        if (!c.joined && sides[0] != nullptr) {
            EXPECT_EQ(sides[0]->getLength(), c.pieceLen) << at;
        }
        EXPECT_TRUE(sides[1] == nullptr && sides[2] == nullptr && sides[3] == nullptr) << at;
        EXPECT_EQ(f.z->getNumEdges(1), c.joined ? 1 : 2) << at;
        EXPECT_EQ(checkChordGraph(*f.h.g.matrix), "") << at;
    }
}

TEST(DetangleUtilSidePieces, ZippingTheMergedChordForgetsEverySidePiece) {
    SideMerge f(10, 50, true);
    Chord* sides[4];
    Chord* merged = f.merge(sides);
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->getLength(), 50);
    EXPECT_TRUE(sides[0] == nullptr && sides[1] == nullptr && sides[2] == nullptr && sides[3] == nullptr);
    EXPECT_EQ(merged->getNumEdges(0), 1);
    EXPECT_EQ(checkChordGraph(*f.h.g.matrix), "");
}

}  // namespace
