/*
 * Puts one read across the end of a repeat chord and the start of a second chord, then checks what
 * divideSeqs does when it takes the read out of the repeat. Depending on the two lengths, the read
 * either keeps its part in the second chord or is dropped whole and marked as a repeat. The log
 * line, the read's flags and its remaining placement must all tell the same story.
 */
#include "contigs/ContigPhase.h"

#include <gtest/gtest.h>

#include <sstream>

#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "util/Logger.h"
#include "ChordGraphChecker.h"
#include "HandChordGraph.h"

namespace {
using P = HandChordGraph::Piece;
}

TEST(ContigPhaseRepeatReadsTest, SidesKeptOrReadDroppedAsRepeat) {
    struct Case {
        int inRepeat, beyond;
        const char* log;
        bool dropped;
    };
    // The log's toLen is the part inside the repeat and fromLen the part beyond it. With 250
    // against 100 bases the outer part is kept; with 150 against 200 the read goes.
    const Case cases[] = {
        {100, 300, "   -> Separating 'to' end for seq %d (fromLen=300  toLen=100).\n", false},
        {200, 150, "   -> Removing as repeat seq %d (fromLen=150  toLen=200).\n", true},
        {100, 250, "   -> Separating 'to' end for seq %d (fromLen=250  toLen=100).\n", false},
    };
    for (const Case& c : cases) {
        HandChordGraph h;
        Chord* r = h.chord(HandChordGraph::randomBases(400, 1));
        Chord* x = h.chord(HandChordGraph::randomBases(400, 2));
        h.reads(2, {P{r, 0, 400}});
        h.reads(2, {P{x, 0, 400}});
        // The read takes the last inRepeat columns of r, from column 300 when that is 100, and
        // goes on at column 0 of x.
        const int id = h.read({P{r, 400 - c.inRepeat, c.inRepeat}, P{x, 0, c.beyond}});
        ContigPhase p(h.g.ctx.get(), h.g.matrix, nullptr);
        std::ostringstream log;
        p.scafLog->add(&log);
        const ChordNodePtr cn = h.g.matrix->getSeqList(id);
        ASSERT_EQ(cn->getChordId(), r->getId());
        p.divideSeqs({cn, cn}, 1);  // the second entry has left its chord already
        char want[200];
        snprintf(want, sizeof want, c.log, id);
        EXPECT_EQ(log.str(), want);
        EXPECT_EQ(h.g.store->isRepeatSeq(id), c.dropped);
        EXPECT_FALSE(h.g.store->isOutlierSeq(id));
        const ChordNodePtr head = h.g.matrix->getSeqList(id);
        if (c.dropped) {
            EXPECT_EQ(head, nullptr);
        } else {
            ASSERT_NE(head, nullptr);
            // A kept read loses only its piece in the repeat, so its list now starts in x.
            EXPECT_EQ(head->getChordId(), x->getId());
        }
        EXPECT_EQ(checkChordGraph(*h.g.matrix), "");
        delete p.scaffoldList;
        delete p.threshold;
    }
}
