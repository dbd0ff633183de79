/*
 * Checks how overlaps of one query read are thinned out by comparing the chords that hold the
 * query with those that hold each subject. A setup lays reads into chords and keeps a list of
 * overlaps; the filter works through that list and marks entries, and the tests read the marks
 * back as one of three outcomes. Further tests cover the region check, the difference list of a
 * single overlap and its printing, and the filter for uneven depth with its log file.
 */
#include "phases/AlignFilter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "PhaseTestUtil.h"
#include "SeqCacheSetup.h"
#include "TempDir.h"
#include "align/DiffAlign.h"
#include "align/DiffList.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "project/Context.h"
#include "reads/SeqFile.h"
#include "readstore/SeqCache.h"
#include "util/IntNull.h"
#include "util/Logger.h"
#include "util/stringbuffer.h"

namespace {

/// A chord graph of 100-base reads laid in chords, with owned overlaps of matching rows.
struct CoveredSetup {
    ChordGraphSetup g;
    std::vector<Chord*> chords;
    // Keeps the overlaps alive, while the vector below holds plain pointers to the same objects,
    // in the order added, for the filter to take.
    std::vector<std::unique_ptr<DiffAlign>> owned;
    std::vector<DiffAlign*> overlaps;

    // Creates chords on demand up to index i, so asking for chord 1 in a new setup also makes
    // chord 0. Each has 300 columns, room for several 100-base reads side by side.
    Chord* chord(size_t i) {
        while (chords.size() <= i) chords.push_back(g.addChord(acgtPattern(300)));
        return chords[i];
    }
    /// Read positions from..to (forward) over columns starting at col of chord i.
    void lay(size_t i, int read, int from, int to, int col = 0) {
        // Both ends of the read range are included here, whereas addSeqToChord takes an end one
        // past the last position: 1..50 gives n = 50 and an end of 51. A failed assertion leaves
        // only this helper, and the calling test goes on.
        const int n = to - from + 1;
        ASSERT_TRUE(g.matrix->addSeqToChord(chord(i), col, n, read, from, to + 1,
                                            stringbuffer(acgtPattern(n, col).c_str())));
    }
    DiffAlign* add(int query, int subj, int qs, int qe, int ss, int se) {
        return addOverlap(owned, overlaps, query, subj, qs, qe, ss, se);
    }
};

enum Outcome { DROPPED, STOQ, UNCHANGED };

// The used flag is tested first, so a dropped overlap reports DROPPED whatever its StoQ flag says.
Outcome outcome(const DiffAlign* a) { return !a->used ? DROPPED : a->isStoQOverlap ? STOQ : UNCHANGED; }

}  // namespace

TEST(AlignFilterCovered, ChainRunsWithTheSameChords) {
    CoveredSetup t;
    const int q = t.g.addRead(100), s = t.g.addRead(100), r = t.g.addRead(100);
    t.lay(0, q, 1, 50);
    t.lay(1, q, 51, 100);
    // Placed at columns away from the query's, yet the overlap is still covered: what counts is
    // being in the same chord, not in the same column.
    t.lay(0, s, 1, 50, 100);
    t.lay(1, s, 51, 100, 100);
    // r holds the chords in the other order: covered against a reverse subject.
    t.lay(1, r, 1, 50, 200);
    t.lay(0, r, 51, 100, 200);
    DiffAlign* same = t.add(q, s, 1, 100, 1, 100);
    // Running backwards, query position 1 meets position 100 of r, and both lie in chord 0;
    // position 51 meets 50, both in chord 1.
    DiffAlign* flipped = t.add(q, r, 1, 100, 100, 1);
    DiffAlign* flippedWrongWay = t.add(q, r, 1, 100, 1, 100);
    AlignFilter filter(t.g.matrix, false);
    LogCapture log;
    filter.filterCoveredOverlaps(&log.logger, q, t.overlaps);
    EXPECT_EQ(outcome(same), DROPPED);
    EXPECT_EQ(outcome(flipped), DROPPED);
    // Not a chain match: the column walk finds 100 conflicting positions.
    EXPECT_EQ(outcome(flippedWrongWay), UNCHANGED);
    const std::string text = log.text();
    EXPECT_EQ(text.find("Query Gaps for seq 0:  \n"), 0u);
    EXPECT_NE(text.find("Covered overlap found:  0:1..100 and 1:1..100\n"), std::string::npos);
    EXPECT_NE(text.find("Covered overlap found:  0:1..100 and 2:100..1\n"), std::string::npos);
}

TEST(AlignFilterCovered, ConflictsAndHoles) {
    struct Case {
        const char* what;
        int subjSplit;      // subject positions from here on lie in a second chord (0: none)
        int queryHole;      // a query position in no chord (0: none)
        Outcome want;
    };
    // A split at 96 puts subject positions 96..100 into the other chord, five conflicts, and the
    // overlap is still dropped. A split at 95 makes six, and it is kept.
    const Case cases[] = {
        {"5 conflicting positions", 96, 0, DROPPED},
        {"6 conflicting positions", 95, 0, UNCHANGED},
        {"hole of one position is no run", 0, 51, STOQ},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CoveredSetup t;
        const int q = t.g.addRead(100), s = t.g.addRead(100);
        if (k.queryHole) {
            t.lay(0, q, 1, k.queryHole - 1);
            // The second part begins at column 52, matching its read position, so position 51
            // belongs to no chord. The subject does have a chord there, which closes the gap and
            // makes the overlap StoQ.
            t.lay(0, q, k.queryHole + 1, 100, k.queryHole + 1);
        } else {
            t.lay(0, q, 1, 100);
        }
        if (k.subjSplit) {
            t.lay(0, s, 1, k.subjSplit - 1, 150);
            t.lay(1, s, k.subjSplit, 100);
        } else {
            t.lay(0, s, 1, 100, 150);
        }
        DiffAlign* a = t.add(q, s, 1, 100, 1, 100);
        AlignFilter filter(t.g.matrix, false);
        LogCapture log;
        filter.filterCoveredOverlaps(&log.logger, q, t.overlaps);
        EXPECT_EQ(outcome(a), k.want);
        if (k.queryHole) {
            const std::string text = log.text();
            EXPECT_NE(text.find("Query Gaps for seq 0:    51..51\n"), std::string::npos);
            EXPECT_NE(text.find("StoQ overlap found:  0:1..100 and 1:1..100\n   Query:  read0 [0] (100bp):"), std::string::npos);
            EXPECT_NE(text.find("        New query gaps:  \n"), std::string::npos);
            EXPECT_NE(text.find("Final Gaps for seq 0:  \n"), std::string::npos);
        }
    }
}

TEST(AlignFilterCovered, StoQFillsGapsOnceAndShortSubjectChainsAreNeverCovered) {
    CoveredSetup t;
    const int q = t.g.addRead(100), first = t.g.addRead(100), sameChord = t.g.addRead(100),
              otherChord = t.g.addRead(100), shortChain = t.g.addRead(100), loose = t.g.addRead(100);
    t.lay(0, first, 1, 100);
    t.lay(0, sameChord, 1, 100, 100);
    t.lay(1, otherChord, 1, 100);
    t.lay(2, shortChain, 1, 80);
    t.g.matrix->constructorPart2();
    // The order of these calls is part of the test. The query lies in no chord, so it starts with
    // one gap of 1..100; shortOne takes 1..80, filler takes the remaining 81..100, and nothing is
    // left for the last two.
    DiffAlign* none = t.add(q, loose, 1, 100, 1, 100);
    DiffAlign* shortOne = t.add(q, shortChain, 1, 100, 1, 100);
    DiffAlign* filler = t.add(q, first, 1, 100, 1, 100);
    DiffAlign* again = t.add(q, sameChord, 1, 100, 1, 100);
    DiffAlign* clash = t.add(q, otherChord, 1, 100, 1, 100);
    AlignFilter filter(t.g.matrix, false);
    // Passing a null logger runs the filter without any log text.
    filter.filterCoveredOverlaps(nullptr, q, t.overlaps);
    EXPECT_EQ(outcome(none), UNCHANGED);
    // Fills 1..80 but its chain ends before the last column.
    EXPECT_EQ(outcome(shortOne), STOQ);
    // Fills 81..100; 1..80 already hold chord 2, so it conflicts there but fills.
    EXPECT_EQ(outcome(filler), STOQ);
    // Everything filled: covered only where the chords agree.
    EXPECT_EQ(outcome(again), UNCHANGED);
    EXPECT_EQ(outcome(clash), UNCHANGED);
}

TEST(AlignFilterCovered, RegionCoverage) {
    CoveredSetup t;
    const int r = t.g.addRead(100), loose = t.g.addRead(100);
    // Positions 41..45 lie in no chord. The region 30..41 therefore fails on its last position
    // alone, and 44..60 on its first two.
    t.lay(0, r, 1, 40);
    t.lay(1, r, 46, 100);
    AlignFilter filter(t.g.matrix, false);
    struct Case {
        int a, b;
        bool want;
    };
    for (const Case& k : {Case{10, 30, true}, Case{60, 45, true}, Case{44, 60, false}, Case{30, 41, false},
                          Case{90, 100, true}}) {
        SCOPED_TRACE(std::to_string(k.a) + ".." + std::to_string(k.b));
        EXPECT_EQ(filter.isRegionCovered(r, k.a, k.b), k.want);
    }
    EXPECT_FALSE(filter.isRegionCovered(loose, 1, 10));
}

TEST(AlignFilterCovered, DiffListOfOneOverlap) {
    CoveredSetup t;
    const int q = t.g.addRead(100), s = t.g.addRead(100);
    DiffAlign a;
    // Switches the alignment to compact storage before the texts are appended; the statistics are
    // then counted from those buffers.
    a._startCompact();
    // Columns: substitution at 3, deletion at 8, insertion "GG" before 12.
    a.origQalignBuf.append("ACGTACGTAC--GTAC");
    a.origSalignBuf.append("ACCTACG-ACGGGTAC");
    a.computeStats();
    a.queryId = q;
    a.subjId = s;
    a.queryStart = 11;
    a.queryEnd = 24;
    a.subjStart = 21;
    a.subjEnd = 35;
    AlignFilter filter(t.g.matrix, false);
    stringbuffer qb, sb;
    DiffList list;
    filter.fillDiffList(&a, qb, sb, list);
    ASSERT_EQ(list.diffs.size(), 5u);
    struct Want {
        int pos, type;
        const char* bases;
    };
    // Positions count along the query from 11: column 3 is 11 + 2 = 13 and column 8 is 18.
    // Substitutions and insertions carry the subject's bases, a deletion carries none, and a start
    // and an end entry enclose the list.
    const Want want[] = {{11, STARTDIFF, ""}, {13, SUBDIFF, "C"}, {18, DELDIFF, ""}, {22, INSDIFF, "GG"},
                         {24, ENDDIFF, ""}};
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(list.diffs[i].pos, want[i].pos);
        EXPECT_EQ(list.diffs[i].type, want[i].type);
        EXPECT_STREQ(list.diffs[i].bases, want[i].bases);
    }
    FILE* f = tmpfile();
    // Printing to a null file must simply do nothing; the lines read back below come from the
    // second call.
    filter.printDiffList(nullptr, list, -1);
    filter.printDiffList(f, list, 1);
    rewind(f);
    char line[128];
    ASSERT_NE(fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "      Range:  11..25,  1 reads\n");
    ASSERT_NE(fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "        11:  Beg    (1, 0)\n");
    fclose(f);
}

TEST(AlignFilterCovered, DipFilterOverPairedSubjects) {
    CoveredSetup t;
    const int q = t.g.addRead(100);
    const int s = addTestReads(*t.g.store, t.g.dir.file("pairs.fna"), {{"mate", acgtPattern(100)}});
    // Set before constructorPart2 runs, so the subject's file already counts as paired when the
    // matrix is completed.
    t.g.store->getSeqFile(s)->numPairedReads = 1;
    t.g.matrix->constructorPart2();
    std::vector<DiffAlign*> deep;
    // Ten overlaps over 20..80 on top of two full-length ones give depths of 2, 12 and 2. Dropping
    // the ten flattens the depth to 2, and dropping the one with 5 differences leaves 1
    // throughout, as the log shows.
    for (int i = 0; i < 10; i++) deep.push_back(t.add(q, s, 20, 80, 1, 61));
    DiffAlign* keep = t.add(q, s, 1, 100, 1, 100);
    DiffAlign* diffs = t.add(q, s, 1, 100, 1, 100);
    diffs->diff = 5;
    AlignFilter filter(t.g.matrix, false);
    TempDir cwd("cluster");
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    // The filter writes cluster.log into the working directory, so the test moves to a temporary
    // one. No ASSERT stands between here and the change back, as an early return would leave later
    // tests in the wrong directory.
    ASSERT_EQ(chdir(cwd.path().c_str()), 0);
    t.g.ctx->dipFlag = false;
    // With the flag off no log is opened. The overlaps stay in use as well, since the log of the
    // second call still starts from a depth of 12.
    filter.filterDippedOverlaps(q, t.overlaps);
    EXPECT_EQ(filter.clusterLog, nullptr);
    t.g.ctx->dipFlag = true;
    filter.filterDippedOverlaps(q, t.overlaps);
    ASSERT_EQ(chdir(old), 0);
    for (DiffAlign* a : deep) EXPECT_FALSE(a->used);
    EXPECT_TRUE(keep->used);
    EXPECT_FALSE(diffs->used);
    EXPECT_EQ(readFileBytes(cwd.file("cluster.log")),
              "Seq 0 [read0], 100 bp, results:\n\nOrig Depth:\n   1..19:  2\n   20..80:  12\n   81..100:  2\n\n"
              "\nNew Depth:\n   1..100:  1\n\n---------------------------------------\n");
    // The log is still open after the filter returns, so the test closes it, after having read its
    // contents by path.
    fclose(filter.clusterLog);
}
