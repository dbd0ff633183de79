#include "consensus/Alignment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ChordGraphSetup.h"
#include "FlowSim.h"
#include "chords/Chord.h"
#include "chords/ChordCache.h"
#include "chords/ChordMatrix.h"
#include "project/Context.h"
#include "reads/SeqUtil.h"
#include "readstore/SeqCache.h"
#include "util/IntNull.h"

namespace {

Chord* newChord(ChordGraphSetup& g, const std::string& cols, const std::vector<int>& spaces = {}) {
    stringbuffer sb(cols.c_str());
    Chord* c = new Chord(INTNULL, int(cols.size()), sb, spaces, !g.matrix->isMapping());
    g.matrix->getChordCache()->addChord(c);
    c->recomputeColDepthDiff();
    return c;
}

/// A region over the whole of chord c.
ChordRegion wholeRegion(const Chord* c) {
    ChordRegion r;
    r.chordId = c->getId();
    r.endCol = c->getLength();
    return r;
}

/// Lays a read's gapped text over columns from.. of the chord, read positions start.. (forward).
int layRead(ChordGraphSetup& g, Chord* c, int from, const std::string& gapped, int start = 1, int length = 0) {
    int bases = 0;
    for (char ch : gapped) bases += ch != '-';
    const int id = g.addRead(length > 0 ? length : start + bases - 1);
    EXPECT_TRUE(g.matrix->addSeqToChord(c, from, int(gapped.size()), id, start, start + bases,
                                        stringbuffer(gapped.c_str())));
    return id;
}

std::string rowText(const Alignment& a, int row) {
    std::string s;
    for (int c = 0; c < a.numCols; c++) s += a.getChar(row, c);
    return s;
}

std::string consText(const Alignment& a) {
    std::string s;
    for (int c = 0; c < a.numCols; c++) s += a.cols[size_t(c)].consensus;
    return s;
}

std::string groups(const Alignment& a) {
    std::string s;
    for (int c = 0; c < a.numCols; c = a.cols[size_t(c)].nmerEndCol + 1)
        s += "[" + std::to_string(c) + "," + std::to_string(a.cols[size_t(c)].nmerEndCol) + "]";
    return s;
}

/// Depths and base counts of the columns, read spans and N flags of the rows, and the default
/// scores of reads without states, as the rows' cells give them.
void expectCountsOfCells(const Alignment& a, const char* what, bool plain) {
    std::vector<int32_t> counts(size_t(a.numCols) * 8, 0);
    for (int r = 0; r < a.numRows; r++) {
        const AlignRow& row = a.rows[size_t(r)];
        int first = -1, last = -1;
        bool hasN = false;
        for (int c = row.startCol; c < row.endCol; c++) {
            const AlignCell& cell = a.cells[r][c];
            counts[size_t(c) * 8 + size_t(SeqUtil::charToThreeBits(cell.base))]++;
            if (cell.base == '-') continue;
            if (first < 0) first = c;
            last = c;
            hasN |= cell.base == 'N';
            if (plain && !row.isRef) {
                EXPECT_EQ(int(cell.quality), 20) << what << " " << r << " " << c;
                EXPECT_EQ(int(cell.quality2), 20) << what << " " << r << " " << c;
            }
        }
        EXPECT_EQ(row.seqStart, first < 0 ? INTNULL : a.cells[r][first].seqPos) << what << " " << r;
        EXPECT_EQ(row.seqEnd, first < 0 ? INTNULL : a.cells[r][last].seqPos) << what << " " << r;
        EXPECT_EQ(row.hasN, hasN) << what << " " << r;
    }
    for (int c = 0; c < a.numCols; c++) {
        int32_t depth = 0;
        for (int b = 0; b < 8; b++) {
            EXPECT_EQ(a.cols[size_t(c)].baseCounts[b], counts[size_t(c) * 8 + size_t(b)]) << what << " " << c << " " << b;
            depth += counts[size_t(c) * 8 + size_t(b)];
        }
        EXPECT_EQ(a.getDepth(c), depth) << what << " " << c;
    }
}

}  // namespace

// Rows cut by the region count the cells they keep: gaps trimmed at both ends, one base, gaps
// only, an N; and rows over several chords: holes between pieces, and many pieces.
TEST(Alignment, TrimmedRowsCountTheirCells) {
    struct Case {
        const char* what;
        int from, to;                                    // region columns
        std::vector<std::pair<int, const char*>> reads;  // chord column, gapped text
    } cases[] = {
        {"both ends", 0, 12, {{0, "ACGTACGTACGT"}, {0, "--GT-CG-AC--"}, {2, "-TA"}}},
        {"one base", 3, 6, {{0, "ACGTACGTACGT"}, {0, "AC-T--GT"}, {4, "-A-"}}},
        {"gaps only", 4, 7, {{0, "ACGTACGTACGT"}, {0, "ACGT---TACGT"}, {1, "CGT---T"}}},
        {"an N", 0, 12, {{0, "ACGTACGTACGT"}, {1, "CGNACG"}, {6, "G--N"}}},
    };
    for (const Case& k : cases) {
        ChordGraphSetup g;
        Chord* c = newChord(g, "ACGTACGTACGT");
        for (const auto& rd : k.reads) layRead(g, c, rd.first, rd.second);
        Alignment a;
        a.set(g.matrix, c, k.from, k.to, false, 0);
        ASSERT_EQ(a.numRows, int(k.reads.size())) << k.what;
        expectCountsOfCells(a, k.what, true);
    }
    ChordGraphSetup g;
    std::vector<ChordRegion> regs;
    const int id = g.addRead(40), id2 = g.addRead(20), id3 = g.addRead(6);
    for (int i = 0; i < 10; i++) {
        Chord* c = newChord(g, "ACGT");
        ASSERT_TRUE(g.matrix->addSeqToChord(c, 0, 4, id, 1 + 4 * i, 5 + 4 * i, stringbuffer("ACGT")));
        ASSERT_TRUE(g.matrix->addSeqToChord(c, 0, 4, id2, 1 + 2 * i, 3 + 2 * i, stringbuffer("AC--")));
        // Three pieces with a hole after each of the first two, which the row fills with gaps.
        if (i < 3) {
            ASSERT_TRUE(g.matrix->addSeqToChord(c, 0, 2, id3, 1 + 2 * i, 3 + 2 * i, stringbuffer("AC")));
        }
        regs.push_back(wholeRegion(c));
    }
    Alignment a;
    a.set(g.matrix, regs, false, 0);
    ASSERT_EQ(a.numRows, 3);
    EXPECT_EQ(a.rows[0].endCol, 10);
    EXPECT_EQ(a.rows[1].endCol, 38);  // its last gaps trimmed
    EXPECT_EQ(a.rows[2].endCol, 40);
    EXPECT_EQ(a.getChar(0, 2), '-');
    expectCountsOfCells(a, "ten chords", true);
    // A read in more pieces than the layout follows run by run, with a hole after each: laid out
    // over the cells of the set above (a full row there), its row holds what a fresh one's does.
    ChordGraphSetup g2;
    const int one = g2.addRead(4), other = g2.addRead(4), holed = g2.addRead(20);
    std::vector<ChordRegion> regs2;
    for (int i = 0; i < 10; i++) {
        Chord* c = newChord(g2, "ACGT");
        if (i == 0) {
            ASSERT_TRUE(g2.matrix->addSeqToChord(c, 0, 4, one, 1, 5, stringbuffer("ACGT")));
            ASSERT_TRUE(g2.matrix->addSeqToChord(c, 0, 4, other, 1, 5, stringbuffer("ACGT")));
        }
        ASSERT_TRUE(g2.matrix->addSeqToChord(c, 0, 2, holed, 1 + 2 * i, 3 + 2 * i, stringbuffer("AC")));
        regs2.push_back(wholeRegion(c));
    }
    Alignment fresh;
    fresh.set(g2.matrix, regs2, false, 0);
    a.set(g2.matrix, regs2, false, 0);
    ASSERT_EQ(a.numRows, 3);
    ASSERT_EQ(fresh.numRows, 3);
    EXPECT_EQ(a.rows[2].endCol, 38);
    for (int r = 0; r < 3; r++) {
        ASSERT_EQ(a.rows[size_t(r)].startCol, fresh.rows[size_t(r)].startCol);
        ASSERT_EQ(a.rows[size_t(r)].endCol, fresh.rows[size_t(r)].endCol);
        for (int c = a.rows[size_t(r)].startCol; c < a.rows[size_t(r)].endCol; c++)
            EXPECT_EQ(std::memcmp(&a.cells[r][c], &fresh.cells[r][c], sizeof(AlignCell)), 0)
                << r << " " << c;
    }
    EXPECT_EQ(a.getChar(2, 2), '-');
    EXPECT_EQ(a.getChar(2, 34), '-');
    expectCountsOfCells(a, "holes after more pieces than runs", true);
    // A read whose first piece holds only gaps in its region: leading gaps trimmed.
    ChordGraphSetup h;
    const int lead = h.addRead(6), full = h.addRead(8);
    std::vector<ChordRegion> two(2);
    for (int i = 0; i < 2; i++) {
        Chord* c = newChord(h, "ACGT");
        ASSERT_TRUE(h.matrix->addSeqToChord(c, 0, 4, lead, i == 0 ? 1 : 3, i == 0 ? 3 : 7, stringbuffer(i == 0 ? "AC--" : "ACGT")));
        ASSERT_TRUE(h.matrix->addSeqToChord(c, 0, 4, full, 1 + 4 * i, 5 + 4 * i, stringbuffer("ACGT")));
        two[size_t(i)].chordId = c->getId();
        two[size_t(i)].endCol = 4;
    }
    two[0].startCol = 2;
    a.set(h.matrix, two, false, 0);
    ASSERT_EQ(a.numRows, 2);
    EXPECT_EQ(a.rows[0].startCol, 2);
    expectCountsOfCells(a, "leading gaps", true);
}

TEST(Alignment, LaysOutRowsAndAccessors) {
    ChordGraphSetup g;
    Chord* c = newChord(g, "ACGTACGTAC");
    const int r1 = layRead(g, c, 0, "ACGTACGT", 11);
    const int r2 = layRead(g, c, 2, "GTA-GTAC", 1);
    Alignment a;
    a.set(g.matrix, c, false, 0);
    ASSERT_EQ(a.numRows, 2);
    ASSERT_EQ(a.numCols, 10);
    EXPECT_EQ(a.rows[0].seqId, r1);
    EXPECT_EQ(a.rows[1].seqId, r2);
    EXPECT_EQ(rowText(a, 0), "ACGTACGT--");
    EXPECT_EQ(rowText(a, 1), "--GTA-GTAC");
    EXPECT_EQ(consText(a), "ACGTACGTAC");
    EXPECT_EQ(a.getDepth(5), 2);
    EXPECT_EQ(a.getUniqueColDepth(0), 1);
    EXPECT_EQ(a.getSeqStart(0), 11);
    EXPECT_EQ(a.getSeqEnd(0), 18);
    // Row ends: one past the last base at endCol, 0 before startCol; a gap carries the next base.
    EXPECT_EQ(a.getSeqPos(0, 8, 0), 19);
    EXPECT_EQ(a.getSeqPos(1, 1, 0), 0);
    EXPECT_EQ(a.getSeqPos(1, 5, 0), 4);
    EXPECT_EQ(a.getSeqPos(1, 5, 1), 3);
    EXPECT_EQ(a.getReference(3), 'X');
    EXPECT_EQ(a.getRefAccNo(), "NONE");
    EXPECT_EQ(a.getRefSeqId(), INTNULL);
    EXPECT_EQ(a.getReferencePos(3), 0);
    EXPECT_EQ(a.getRowNum(r2), 1);
    EXPECT_EQ(a.getRowNum(12345), -1);
    stringbuffer buf;
    EXPECT_EQ(a.getAlignedSeq(1, buf, 0, 4), std::make_pair(2, 4));
    EXPECT_STREQ(buf.c_str(), "GTA");
    // Column ids come from one running counter.
    EXPECT_EQ(a.getUniqueColId(9), a.getUniqueColId(0) + 9);
    const int firstId = a.getUniqueColId(0);
    a.set(g.matrix, c, false, 0);
    EXPECT_GE(a.getUniqueColId(0), firstId + 10);
    // Preset ids serve one set and leave the counter alone; the next set takes from it again.
    const int32_t counter = Alignment::uniqueIdCounter;
    a.presetColumnIds(5000, 10);
    a.set(g.matrix, c, false, 0);
    EXPECT_EQ(a.getUniqueColId(0), 5000);
    EXPECT_EQ(a.getUniqueColId(9), 5009);
    EXPECT_EQ(Alignment::uniqueIdCounter, counter);
    a.set(g.matrix, c, false, 0);
    EXPECT_EQ(a.getUniqueColId(0), counter);
    // A preset for another column count is dropped: the set takes its ids from the counter.
    const int32_t before = Alignment::uniqueIdCounter;
    a.presetColumnIds(7000, 11);
    a.set(g.matrix, c, false, 0);
    EXPECT_EQ(a.getUniqueColId(0), before);
    EXPECT_EQ(Alignment::uniqueIdCounter, before + 10);

    Alignment empty;
    EXPECT_EQ(empty.getRefAccNo(), "NONE");
}

TEST(Alignment, ScaffoldGapsYieldNoRows) {
    ChordGraphSetup g;
    std::vector<ChordRegion> regs(2);
    regs[0].endCol = 5;
    regs[1].startCol = 10;
    regs[1].endCol = 13;
    Alignment a;
    a.set(g.matrix, regs, false, 2);
    EXPECT_EQ(a.numRows, 0);
    ASSERT_EQ(a.numCols, 8);
    for (int c = 0; c < 8; c++) {
        EXPECT_EQ(a.cols[size_t(c)].colBase, 'N');
        EXPECT_EQ(a.cols[size_t(c)].consensus, '-');
        EXPECT_EQ(a.getDepth(c), 0);
    }
}

TEST(Alignment, MappingReadOverTwoChordsSplitsBeyondSixtyUnalignedColumns) {
    for (int unaligned : {60, 61}) {
        ChordGraphSetup g(false);
        const std::string ref = FlowSim(12345).randomSequence(1600);
        const int refId = g.addReference(ref);
        Chord* c0 = g.matrix->getChord(0);
        Chord* c1 = g.matrix->getChord(1);
        ASSERT_TRUE(c0 != nullptr && c1 != nullptr);
        const int id = g.addRead(80);
        const int from = 800 - unaligned - 40;
        ASSERT_TRUE(g.matrix->addSeqToChord(c0, from, 40, id, 1, 41, stringbuffer(ref.substr(size_t(from), 40).c_str())));
        ASSERT_TRUE(g.matrix->addSeqToChord(c1, 0, 40, id, 41, 81, stringbuffer(ref.substr(800, 40).c_str())));
        std::vector<ChordRegion> regs(2);
        regs[0].chordId = 0;
        regs[0].endCol = 800;
        regs[1].chordId = 1;
        regs[1].endCol = 800;
        Alignment a;
        a.set(g.matrix, regs, false, 0);
        ASSERT_EQ(a.numRows, unaligned == 60 ? 2 : 3) << unaligned;
        EXPECT_TRUE(a.rows[0].isRef);
        EXPECT_EQ(a.getRefSeqId(), refId);
        EXPECT_EQ(a.getReference(805), ref[805]);
        EXPECT_EQ(a.getReferencePos(805), 806);
        int col = -1;
        EXPECT_TRUE(a.getColFromRefPos(1000, 0, col));
        EXPECT_EQ(col, 999);
        EXPECT_EQ(a.getRefAccNo(), std::string(g.store->getAccno(refId)));
        EXPECT_EQ(a.rows[1].startCol, from);
        if (unaligned == 60) {
            EXPECT_EQ(a.rows[1].endCol, 840);
            EXPECT_EQ(a.getSeqPos(1, 800, 0), 41);
        } else {
            EXPECT_EQ(a.rows[1].endCol, from + 40);
            EXPECT_EQ(a.rows[2].startCol, 800);
        }
    }
}

// The regions' node lists are walked side by side: lists of uneven lengths, and a list holding
// more nodes than its chord counts, give every node's row in the same order as one list at a time.
TEST(Alignment, RegionsOfUnevenListsGiveEveryRow) {
    ChordGraphSetup g;
    Chord* c0 = newChord(g, "ACGTACGTAC");
    Chord* c1 = newChord(g, "TTGCAGGATC");
    Chord* c2 = newChord(g, "GATTACAGGA");
    layRead(g, c0, 0, "ACGTAC", 1);
    layRead(g, c0, 4, "ACGTAC", 1);
    for (int k = 0; k < 5; k++) layRead(g, c1, k, "TGCA", 1);
    layRead(g, c2, 3, "TACAG", 1);
    std::vector<ChordRegion> regs(3);
    for (int i = 0; i < 3; i++) {
        regs[size_t(i)].chordId = (i == 0 ? c0 : i == 1 ? c1 : c2)->getId();
        regs[size_t(i)].endCol = 10;
    }
    auto layout = [&]() {
        Alignment a;
        a.set(g.matrix, regs, false, 0);
        std::vector<std::string> out;
        for (int r = 0; r < a.numRows; r++) out.push_back(std::to_string(a.rows[size_t(r)].seqId) + ":" + rowText(a, r));
        return out;
    };
    const std::vector<std::string> want = layout();
    ASSERT_EQ(want.size(), 8u);
    // The walk takes at most a chord's count from its list side by side, the rest after it.
    c1->numNodes = 2;
    EXPECT_EQ(layout(), want);
    c1->numNodes = 0;
    EXPECT_EQ(layout(), want);
}

TEST(Alignment, MaxDepthDropsLaterRows) {
    ChordGraphSetup g;
    Chord* c = newChord(g, "ACGTACGTACGT");
    for (int i = 0; i < 4; i++) layRead(g, c, 0, "ACGTACGTAC");
    layRead(g, c, 10, "GT");  // starts after the others end: takes a freed slot
    g.ctx->maxDepth = 2;
    Alignment a;
    a.set(g.matrix, c, false, 0);
    ASSERT_EQ(a.numRows, 4);
    EXPECT_EQ(a.rows[2].seqId, 2);
    EXPECT_EQ(a.rows[3].seqId, 4);
    g.ctx->maxDepth = 0;
    a.set(g.matrix, c, false, 0);
    EXPECT_EQ(a.numRows, 5);
}

TEST(Alignment, FlippedRegionShowsReverseComplement) {
    ChordGraphSetup g;
    Chord* c = newChord(g, "AACGTTTG");
    layRead(g, c, 0, "AACGTTTG");
    ChordRegion r = wholeRegion(c);
    r.flipFlag = true;
    Alignment a;
    a.set(g.matrix, r, false, 0);
    ASSERT_EQ(a.numRows, 1);
    EXPECT_EQ(rowText(a, 0), "CAAACGTT");
    EXPECT_EQ(a.rows[0].isReverse, 1);
    EXPECT_EQ(a.getSeqStart(0), 8);
    EXPECT_EQ(a.getSeqEnd(0), 1);
}

TEST(AlignmentGroups, ConsensusGroupsKeepOwnGapsAndCutForeignTrailingGaps) {
    ChordGraphSetup g;
    // Column 3 is a C column (same base as the run), column 7 a T column, both all gaps.
    Chord* c = newChord(g, "ACCCGTTTAG", {3, 7});
    for (int i = 0; i < 3; i++) layRead(g, c, 0, "ACC-GTT-AG");
    Alignment a;
    a.set(g.matrix, c, false, 0);
    EXPECT_EQ(consText(a), "ACC-GTT-AG");
    // The trailing gap column of the C run has the run's base: it stays. Column 7 too (T).
    EXPECT_EQ(groups(a), "[0,0][1,3][4,4][5,7][8,8][9,9]");
    EXPECT_EQ(a.cols[1].consNmerLen, 2);
    EXPECT_EQ(a.cols[1].refNmerLen, 0);

    ChordGraphSetup g2;
    Chord* d = newChord(g2, "ACCTG", {3});
    for (int i = 0; i < 3; i++) layRead(g2, d, 0, "ACC-G");
    a.set(g2.matrix, d, false, 1);
    EXPECT_EQ(groups(a), "[0,0][1,2][3,3][4,4]");
    EXPECT_EQ(a.cols[3].consNmerLen, 0);
}

namespace {

/// Gives every read row's bases the running homopolymer number as flow index, as loaded flows
/// would, and regroups.
void fakeFlows(Alignment& a) {
    for (int r = 0; r < a.numRows; r++) {
        if (a.rows[size_t(r)].isRef) continue;
        int n = 0;
        char prev = 0;
        for (int c = a.rows[size_t(r)].startCol; c < a.rows[size_t(r)].endCol; c++) {
            AlignCell& cell = a.cells[r][c];
            if (cell.base == '-') {
                cell.flowIndex = 0;
                continue;
            }
            if (cell.base != prev) n++;
            prev = cell.base;
            cell.flowIndex = uint16_t(n);
        }
    }
    a.setNmerCols();
}

}  // namespace

// Outside mode 2 the groups' lengths are the reference's bases in them: a T run of 3 where the
// reads have 2 (the third column a gap consensus within the run), and single bases around it.
TEST(AlignmentGroups, ReferenceBasesGiveTheGroupLengths) {
    ChordGraphSetup g(false);
    g.addReference("ACGTTTCAGTACGATCGTCATG");
    Chord* c = g.matrix->getChord(0);
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(g.matrix->addSeqToChord(c, 0, 10, g.addRead(10), 1, 10, stringbuffer("ACGTT-CAGT")));
    Alignment a;
    a.set(g.matrix, c, 0, 10, false, 1);
    struct Want {
        int start, end, len;
    } groups[] = {{0, 0, 1}, {2, 2, 1}, {3, 5, 3}, {6, 6, 1}};
    for (const Want& w : groups) {
        SCOPED_TRACE(w.start);
        EXPECT_EQ(a.cols[size_t(w.start)].nmerStartCol, w.start);
        EXPECT_EQ(a.cols[size_t(w.start)].nmerEndCol, w.end);
        EXPECT_EQ(a.cols[size_t(w.start)].consNmerLen, w.len);
        EXPECT_EQ(a.cols[size_t(w.start)].refNmerLen, w.len);
    }
}

TEST(AlignmentGroups, ReferenceHomopolymerStates) {
    struct Case {
        const char* read;
        int snpMode;
    } cases[] = {{"ACGTT-CAGT", 3}, {"ACGTTTCAGT", 1}};
    for (const Case& k : cases) {
        ChordGraphSetup g(false);
        const std::string ref = "ACGTTTCAGTACGATCGTCATG";
        g.addReference(ref);
        Chord* c = g.matrix->getChord(0);
        for (int i = 0; i < 3; i++)
            ASSERT_TRUE(g.matrix->addSeqToChord(c, 0, 10, g.addRead(10), 1, 1 + (k.snpMode == 3 ? 9 : 10),
                                                stringbuffer(k.read)));
        Alignment a;
        a.set(g.matrix, c, 0, 10, false, 2);
        fakeFlows(a);
        ASSERT_EQ(a.cols[3].nmerStartCol, 3);
        EXPECT_EQ(a.cells[0][3].nmerLen, 3);
        EXPECT_EQ(a.cells[0][3].snpMode, k.snpMode) << k.read;
    }
    // Reads with one inserted column after the T run; mode 2 groups from the reads' flows.
    const std::string ref = "ACGTTTCAGTACGATCGTCATG";
    auto withInsertion = [&](ChordGraphSetup& gi, const char* base, const char* read, Alignment& al) {
        gi.addReference(ref);
        Chord* c = gi.matrix->getChord(0);
        stringbuffer ins(base);
        c->addColumns(6, ins);
        for (int i = 0; i < 3; i++)
            ASSERT_TRUE(gi.matrix->addSeqToChord(c, 0, 11, gi.addRead(11), 1, 12, stringbuffer(read)));
        al.set(gi.matrix, c, 0, 11, false, 2);
        fakeFlows(al);
    };
    // A reference run of 3 under 4 consensus bases.
    ChordGraphSetup g(false);
    Alignment a;
    withInsertion(g, "T", "ACGTTTTCAGT", a);
    EXPECT_EQ(a.cols[3].nmerEndCol, 6);
    EXPECT_EQ(a.cells[0][3].snpMode, 4);
    // A group without reference bases: an inserted G.
    ChordGraphSetup g2(false);
    withInsertion(g2, "G", "ACGTTTGCAGT", a);
    ASSERT_EQ(a.cols[6].nmerStartCol, 6);
    ASSERT_EQ(a.cols[6].nmerEndCol, 6);
    EXPECT_EQ(a.cols[6].refNmerLen, 0);
    EXPECT_EQ(a.cells[0][6].snpMode, 2);
    EXPECT_EQ(a.cells[0][3].snpMode, 1);
}

TEST(AlignmentGroups, DuplicatesByStartDistance) {
    struct Case {
        int startDiff;
        bool ud;
        bool dup;
    } cases[] = {{2, false, true}, {3, false, false}, {2, true, false}};
    for (const Case& k : cases) {
        ChordGraphSetup g;
        g.ctx->udFlag = k.ud;
        Chord* c = newChord(g, "ACGTACGTACGTACGTACGT");
        const int a1 = layRead(g, c, 2, "GTACGTAC", 1);
        // Longer: scores higher, represents the group.
        const int a2 = layRead(g, c, 2, "GTACGTACGTAC", 1 + k.startDiff);
        // A reverse read at the same place is never a duplicate.
        const int rev = g.addRead(8);
        ASSERT_TRUE(g.matrix->addSeqToChord(c, 2, 8, rev, 8, 0, stringbuffer("GTACGTAC")));
        Alignment a;
        a.set(g.matrix, c, false, 2);
        ASSERT_EQ(a.numRows, 3);
        const int ra1 = a.getRowNum(a1), ra2 = a.getRowNum(a2), rr = a.getRowNum(rev);
        EXPECT_EQ(a.rows[size_t(rr)].dupRow, rr);
        EXPECT_EQ(a.rows[size_t(rr)].dupCount, 1);
        if (k.dup) {
            EXPECT_EQ(a.rows[size_t(ra1)].dupRow, ra2);
            EXPECT_EQ(a.rows[size_t(ra2)].dupRow, ra2);
            EXPECT_EQ(a.rows[size_t(ra1)].dupCount, 2);
            EXPECT_EQ(a.rows[size_t(ra2)].dupCount, 2);
            EXPECT_EQ(a.getUniqueColDepth(3), 2);
        } else {
            EXPECT_EQ(a.rows[size_t(ra1)].dupRow, ra1);
            EXPECT_EQ(a.rows[size_t(ra2)].dupRow, ra2);
            EXPECT_EQ(a.getUniqueColDepth(3), 3);
        }
        std::vector<int> ids;
        a.getSeqIdsCoveringCol(3, ids, false);
        EXPECT_EQ(int(ids.size()), k.dup ? 2 : 3);
    }
}

namespace {

/// Mode 1 alignment of reads over "ACGTTTACGA" (the T run at columns 3..5), states computed as
/// with loaded reads.
struct StateFixture {
    ChordGraphSetup g;
    Chord* c;
    Alignment a;
    StateFixture() { c = newChord(g, "ACGTTTACGA"); }
    int state(const std::string& read, int from = 0) {
        const int id = layRead(g, c, from, read);
        for (int i = 0; i < 3; i++) layRead(g, c, 0, "ACGTTTACGA");
        a.set(g.matrix, c, false, 1);
        a.setConsSnpMode(1);
        const int row = a.getRowNum(id);
        const int s = a.cols[3].nmerStartCol;
        EXPECT_EQ(s, 3);
        if (s < a.rows[size_t(row)].startCol) return a.cells[row][a.rows[size_t(row)].startCol].snpMode;
        return a.cells[row][s].snpMode;
    }
};

}  // namespace

TEST(AlignmentStates, ReadNmerStates) {
    struct Case {
        const char* read;
        int from;
        int want;
    } cases[] = {
        {"ACGTTTACGA", 0, 1}, {"ACGTT-ACGA", 0, 4}, {"ACG-TTACGA", 0, 5}, {"ACGTNTACGA", 0, 6},
        {"ACGNTTACGA", 0, 6}, {"TTACGA", 4, 7},     {"TTTACGA", 3, 7},
    };
    for (const Case& k : cases) {
        StateFixture f;
        EXPECT_EQ(f.state(k.read, k.from), k.want) << k.read;
    }
    // Longer than the consensus: one more T column.
    ChordGraphSetup g;
    Chord* c = newChord(g, "ACGTTTTACGA", {6});
    const int id = layRead(g, c, 0, "ACGTTTTACGA");
    for (int i = 0; i < 3; i++) layRead(g, c, 0, "ACGTTT-ACGA");
    Alignment a;
    a.set(g.matrix, c, false, 1);
    a.setConsSnpMode(1);
    const int row = a.getRowNum(id);
    EXPECT_EQ(a.cells[row][3].snpMode, 3);
    EXPECT_EQ(a.cells[row][3].nmerLen, 4);
    EXPECT_EQ(a.cells[row][3].cafieScore, 4);
    EXPECT_EQ(a.cells[row][3].quality2, 20);
    EXPECT_EQ(a.cells[row][3].snpModeVsRef, 2);  // no reference
    // Without loaded reads every group is 2 (7 at the ends), with no bases counted.
    a.set(g.matrix, c, false, 1);
    EXPECT_EQ(a.cells[row][3].snpMode, 2);
    EXPECT_EQ(a.cells[row][3].nmerLen, 0);
    EXPECT_EQ(a.cells[row][0].snpMode, 7);
}

// A column's majority consensus takes the first code (A C G T N - *) of equal counts.
TEST(AlignmentGroups, MajorityConsensusTiesGoToTheFirstCode) {
    struct Case {
        const char* first;
        const char* second;  // two reads of each
        char want;           // at column 2
    } cases[] = {{"ACGTA", "ACTTA", 'G'}, {"ACTTA", "ACGTA", 'G'}, {"ACNTA", "ACATA", 'A'},
                 {"AC-TA", "ACTTA", 'T'}, {"ACNTA", "AC-TA", 'N'}, {"ACCTA", "ACCTA", 'C'}};
    for (const Case& k : cases) {
        ChordGraphSetup g;
        Chord* c = newChord(g, "ACGTA");
        for (int i = 0; i < 2; i++) {
            layRead(g, c, 0, k.first);
            layRead(g, c, 0, k.second);
        }
        Alignment a;
        a.set(g.matrix, c, false, 1);
        EXPECT_EQ(a.getConsensus(2), k.want) << k.first << " " << k.second;
    }
}

// Groups of two columns (the T run at columns 3..4, flows numbered by runs): both bases, one of
// them a gap or an N, at the row's ends, longer than the consensus, split over two flows, the
// first base in an end n-mer. The group's flow is its first base's once that starts it clean.
TEST(AlignmentStates, TwoColumnGroupStates) {
    struct Case {
        const char* read;
        int from;
        const char* others;  // the three other reads
        int want, flow;
    } cases[] = {
        {"ACGTTACGA", 0, "ACGTTACGA", 1, 4}, {"ACGT-ACGA", 0, "ACGTTACGA", 4, 4}, {"ACG-TACGA", 0, "ACGTTACGA", 5, 0},
        {"ACGCTACGA", 0, "ACGTTACGA", 5, 0}, {"ACGNTACGA", 0, "ACGTTACGA", 6, 0}, {"ACGTNACGA", 0, "ACGTTACGA", 6, 4},
        {"TTACGA", 3, "ACGTTACGA", 7, 0},    {"ACGTT", 0, "ACGTTACGA", 7, 0},     {"ACGTTACGA", 0, "ACGT-ACGA", 3, 4},
        {"ACGTTACGA", 0, "ACGTTACGA", 5, 4},  // split
        {"ACGTTACGA", 0, "ACGTTACGA", 7, 0},  // end n-mer
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case& k = cases[i];
        SCOPED_TRACE(i);
        ChordGraphSetup g;
        Chord* c = newChord(g, "ACGTTACGA");
        const int id = layRead(g, c, k.from, k.read);
        for (int j = 0; j < 3; j++) layRead(g, c, 0, k.others);
        Alignment a;
        a.set(g.matrix, c, false, 1);
        fakeFlows(a);
        ASSERT_EQ(a.cols[3].nmerStartCol, 3);
        ASSERT_EQ(a.cols[3].nmerEndCol, 4);
        AlignCell* rc = a.cells[a.getRowNum(id)];
        if (i == 9) rc[4].flowIndex = 5;
        if (i == 10) rc[3].inEndNmer = 1;
        a.setConsSnpMode(1);
        EXPECT_EQ(rc[3].snpMode, k.want) << k.read;
        EXPECT_EQ(rc[3].nmerLen, (rc[3].base != '-') + (rc[4].base != '-')) << k.read;
        EXPECT_EQ(rc[3].flowIndex, k.flow) << k.read;
    }
}

TEST(AlignmentStates, GapQualitySmoothing) {
    ChordGraphSetup g;
    Chord* c = newChord(g, "ACGTACGTAC", {2, 3});
    const int id = layRead(g, c, 0, "AC--ACGTAC");
    layRead(g, c, 0, "ACGTACGTAC");
    Alignment a;
    a.set(g.matrix, c, false, 2);
    const int r = a.getRowNum(id);
    AlignCell* rc = a.cells[r];
    rc[1].quality = 30;
    rc[1].quality2 = 31;
    rc[4].quality = 21;
    rc[4].quality2 = 10;
    rc[2].inEndNmer = 1;
    a.rows[size_t(r)].startCol = 0;
    rc[0].base = '-';
    rc[0].quality = 0;
    a.setAvgQualityScore();
    EXPECT_EQ(rc[2].quality, 25);
    EXPECT_EQ(rc[3].quality, 25);
    EXPECT_EQ(rc[3].quality2, 20);
    EXPECT_EQ(rc[2].inEndNmer, 1);
    EXPECT_EQ(rc[0].quality, 30);  // leading gap takes the first base's quality
}

TEST(AlignmentStates, NucFreqsByStrand) {
    ChordGraphSetup g;
    Chord* c = newChord(g, "ACGTACGT");
    layRead(g, c, 0, "ACGTACGT");
    const int rev = g.addRead(8);
    ASSERT_TRUE(g.matrix->addSeqToChord(c, 0, 8, rev, 7, 0, stringbuffer("ACG-ACGT")));
    Alignment a;
    a.set(g.matrix, c, false, 0);
    std::vector<std::pair<int, int>> f(6);
    EXPECT_TRUE(a.getNucFreqs(3, f));
    EXPECT_EQ(f[3], std::make_pair(1, 0));
    EXPECT_EQ(f[5], std::make_pair(0, 1));
    char* buf = nullptr;
    size_t len = 0;
    FILE* fp = open_memstream(&buf, &len);
    a.printSignalDistribution(fp, 3);
    std::map<int, int> h = {{100, 3}, {120, 1}, {200, 85}};
    Alignment::writeSignalHistogram(fp, h);
    fclose(fp);
    const std::string stars80(80, '*');
    EXPECT_EQ(std::string(buf, len), "\nSignal Distribution:\nTOTAL: 0\n\n"
                                     "\t1.0: [3 ] ***\n\t1.1: [0 ]\n\t1.2: [1 ] *\n\n\t2.0: [85] " +
                                         stars80 + "(85)\nTOTAL: 84\n\n");
    free(buf);
}

TEST(Alignment, FastsetLaysTheReferenceAlone) {
    ChordGraphSetup g(false);
    const std::string ref = FlowSim(99).randomSequence(1600);
    const int refId = g.addReference(ref);
    std::vector<ChordRegion> regs(2);
    regs[0].chordId = 0;
    regs[0].startCol = 100;
    regs[0].endCol = 800;
    regs[1].chordId = 1;
    regs[1].endCol = 300;
    Alignment a;
    a.fastset(g.matrix, regs);
    ASSERT_EQ(a.numRows, 1);
    ASSERT_EQ(a.numCols, 1000);
    EXPECT_EQ(a.getRefSeqId(), refId);
    EXPECT_EQ(a.getSeqStart(0), 101);
    EXPECT_EQ(a.getSeqEnd(0), 1100);
    for (int c : {0, 699, 700, 999}) {
        EXPECT_EQ(a.getReference(c), ref[size_t(100 + c)]);
        EXPECT_EQ(a.getConsensus(c), '-');
        EXPECT_EQ(a.getDepth(c), 1);
        EXPECT_EQ(a.getReferencePos(c), 101 + c);
    }
    int col = -1;
    EXPECT_TRUE(a.getColFromRefPos(900, 0, col));
    EXPECT_EQ(col, 799);
    EXPECT_FALSE(a.getColFromRefPos(1101, 0, col));
}

TEST(Alignment, ReadContinuingOutsideIsPaddedInOutputMode) {
    ChordGraphSetup g;
    Chord* a = newChord(g, "ACGTACGTACGTACGTACGT");
    Chord* b = newChord(g, "GATCCGATCCGATCCGATCC");
    const int id = g.addRead(30);
    ASSERT_TRUE(g.matrix->addSeqToChord(a, 10, 10, id, 1, 11, stringbuffer("ACGTACGTAC")));
    ASSERT_TRUE(g.matrix->addSeqToChord(b, 5, 15, id, 11, 26, stringbuffer("GATCCGATCCGATCC")));
    const int other = layRead(g, b, 0, "GATCCGATCCGATCCGATCC");
    Alignment al;
    al.set(g.matrix, b, false, 0);
    int r = al.getRowNum(id);
    EXPECT_EQ(al.rows[size_t(r)].leftExt, 0);  // no extensions in mode 0
    EXPECT_EQ(al.rows[size_t(r)].startCol, 5);
    al.set(g.matrix, b, false, 2);
    r = al.getRowNum(id);
    EXPECT_EQ(al.rows[size_t(r)].leftExt, 5);
    EXPECT_EQ(al.rows[size_t(r)].startCol, 0);
    EXPECT_EQ(al.getChar(r, 0), '-');
    EXPECT_EQ(al.cells[r][0].nmerEnd, 4);
    EXPECT_EQ(al.cells[r][2].seqPos, 11);
    EXPECT_EQ(al.cols[0].firstRow, al.getRowNum(other));
    // The reads' unique depth counts the padded row over its new range.
    EXPECT_EQ(al.getUniqueColDepth(0), 2);
}

// Rows padded to the first or the last column keep their cells apart from the other rows'.
TEST(Alignment, PaddedRowsKeepTheirCellsApart) {
    ChordGraphSetup g;
    Chord* a = newChord(g, "ACGTACGTACGTACGTACGT");
    Chord* b = newChord(g, "GATCCGATCCGATCCGATCC");
    Chord* c = newChord(g, "TTGACTTGACTTGACTTGAC");
    // Reads over a and b, and over b and c, starting or ending inside b.
    const int left = g.addRead(25);
    ASSERT_TRUE(g.matrix->addSeqToChord(a, 10, 10, left, 1, 11, stringbuffer("ACGTACGTAC")));
    ASSERT_TRUE(g.matrix->addSeqToChord(b, 5, 15, left, 11, 26, stringbuffer("GATCCGATCCGATCC")));
    const int right = g.addRead(22);
    ASSERT_TRUE(g.matrix->addSeqToChord(b, 0, 12, right, 1, 13, stringbuffer("GATCCGATCCGA")));
    ASSERT_TRUE(g.matrix->addSeqToChord(c, 0, 10, right, 13, 23, stringbuffer("TTGACTTGAC")));
    for (int i = 0; i < 4; i++) layRead(g, b, 3 * i, std::string("GATCCGATCCGATCCGATCC").substr(size_t(3 * i), 8));
    Alignment al;
    al.set(g.matrix, b, false, 2);
    ASSERT_EQ(al.numRows, 6);
    EXPECT_EQ(al.rows[size_t(al.getRowNum(left))].startCol, 0);
    EXPECT_EQ(al.rows[size_t(al.getRowNum(right))].endCol, 20);
    std::vector<std::pair<const AlignCell*, const AlignCell*>> spans;
    for (int r = 0; r < al.numRows; r++)
        spans.emplace_back(al.cells[r] + al.rows[size_t(r)].startCol, al.cells[r] + al.rows[size_t(r)].endCol);
    std::sort(spans.begin(), spans.end(), std::less<>());
    for (size_t j = 1; j < spans.size(); j++) EXPECT_FALSE(std::less<>()(spans[j].first, spans[j - 1].second)) << j;
}

TEST(Alignment, WorkersBuildTheirOwnAlignments) {
    ChordGraphSetup g;
    std::vector<Chord*> chords;
    for (int k = 0; k < 4; k++) {
        chords.push_back(newChord(g, "ACGTTACGGATCCATGACGTTACGGATCCATG"));
        for (int i = 0; i < 6; i++) layRead(g, chords.back(), i, std::string("ACGTTACGGATCCATGACGTTACGGATCCATG").substr(size_t(i), 20));
    }
    std::vector<ChordRegion> regs;
    for (Chord* c : chords) regs.push_back(wholeRegion(c));
    Alignment ref;
    ref.set(g.matrix, regs, false, 1);
    const std::string want = consText(ref);
    std::vector<std::vector<int>> ids(4);
    std::vector<std::thread> threads;
    std::vector<int> ok(4, 0);
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([&, t] {
            Alignment a;
            for (int k = 0; k < 50; k++) {
                a.set(g.matrix, regs, false, 1);
                ok[size_t(t)] += consText(a) == want && a.numRows == ref.numRows;
                for (int c = 0; c < a.numCols; c++) ids[size_t(t)].push_back(a.getUniqueColId(c));
            }
        });
    }
    for (std::thread& th : threads) th.join();
    std::set<int> all;
    size_t total = 0;
    for (int t = 0; t < 4; t++) {
        EXPECT_EQ(ok[size_t(t)], 50);
        all.insert(ids[size_t(t)].begin(), ids[size_t(t)].end());
        total += ids[size_t(t)].size();
    }
    EXPECT_EQ(all.size(), total);  // every column id is taken once
}

TEST(Alignment, ReadTurningStrandBetweenChordsGivesTwoRows) {
    ChordGraphSetup g;
    Chord* a = newChord(g, "ACGTACGTAC");
    Chord* b = newChord(g, "ACGTACGTAC");
    Chord* c = newChord(g, "ACGTACGTAC");
    const int id = g.addRead(30);
    ASSERT_TRUE(g.matrix->addSeqToChord(a, 0, 10, id, 1, 11, stringbuffer("ACGTACGTAC")));
    ASSERT_TRUE(g.matrix->addSeqToChord(b, 0, 10, id, 20, 10, stringbuffer("ACGTACGTAC")));
    ASSERT_TRUE(g.matrix->addSeqToChord(c, 0, 10, id, 21, 31, stringbuffer("ACGTACGTAC")));
    std::vector<ChordRegion> regs(3);
    for (int i = 0; i < 3; i++) {
        regs[size_t(i)].chordId = i;
        regs[size_t(i)].endCol = 10;
    }
    regs[1].flipFlag = true;  // b's reverse node runs forward here: one row through all three
    Alignment al;
    al.set(g.matrix, regs, false, 0);
    ASSERT_EQ(al.numRows, 1);
    EXPECT_EQ(al.getSeqStart(0), 1);
    EXPECT_EQ(al.getSeqEnd(0), 30);
    regs[1].flipFlag = false;
    al.set(g.matrix, regs, false, 0);
    EXPECT_EQ(al.numRows, 3);
    EXPECT_EQ(al.rows[1].isReverse, 1);
}

TEST(Alignment, RowAndRegionLookups) {
    ChordGraphSetup g;
    Chord* a = newChord(g, "ACGTACGTAC");
    Chord* b = newChord(g, "ACGTACGTAC");
    const int r0 = layRead(g, a, 0, "ACGTACGTAC");
    const int r1 = layRead(g, a, 2, "GTACGTAC");
    const int r2 = layRead(g, b, 0, "ACGTACGTAC");
    std::vector<ChordRegion> regs(3);
    regs[0].chordId = a->getId();
    regs[0].endCol = 10;
    regs[1].endCol = 4;  // scaffold gap
    regs[2].chordId = b->getId();
    regs[2].startCol = 2;
    regs[2].endCol = 10;
    Alignment al;
    al.set(g.matrix, regs, false, 0);
    ASSERT_EQ(al.numCols, 22);
    std::vector<ChordRegion> out;
    EXPECT_EQ(al.getChordRegionList(9, 15, out), 2);
    ASSERT_EQ(out.size(), 3u);
    out.clear();
    al.getChordRegionList(10, 14, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].chordId, INTNULL);
    EXPECT_EQ(al.getChar(al.getRowNum(r2), 14), 'G');  // b's column 2
    // Rows by read id, optionally ordered by duplicate group, then differences.
    al.rows[0].dupRow = 2;
    al.rows[2].dupRow = 1;
    al.rows[1].dupRow = 1;
    al.rows[1].numDiffs = 3;
    std::vector<int> rowsOut;
    al.getRowNums({r0, r1, r2}, rowsOut, false);
    EXPECT_EQ(rowsOut, (std::vector<int>{0, 1, 2}));
    rowsOut.clear();
    al.getRowNums({r0, r1, r2}, rowsOut, true);
    EXPECT_EQ(rowsOut, (std::vector<int>{2, 1, 0}));
}
