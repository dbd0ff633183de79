#include "consensus/Alignment.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "ChordGraphSetup.h"
#include "HandAlignment.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Threshold.h"
#include "project/Context.h"
#include "consensus/Diff.h"

namespace {

// Thirteen columns: five single-column groups, the group "f" over columns 5-7, five more.
const char* const kGroups = "abcdefffghijk";
const char* const kRef = "ACGTAGGGTCAGT";

/// The reference and reads (texts of 13 columns); every read in state `m` at the group.
HandAlignment* mapping(const std::vector<std::string>& reads, int m) {
    std::vector<std::string> rows = {kRef};
    rows.insert(rows.end(), reads.begin(), reads.end());
    auto* h = new HandAlignment(rows, kGroups, true);
    for (int r = 1; r < h->a.numRows; r++) {
        h->cell(r, 5).snpModeVsRef = uint8_t(m);
        h->cell(r, 5).snpMode = uint8_t(m);
    }
    return h;
}

std::vector<Diff> differences(HandAlignment& h) {
    std::vector<Diff> d;
    h.a.newGetDifferences(0, h.a.numCols, d);
    return d;
}

}  // namespace

TEST(AlignmentDiffs, EqualBaseStringsShareAVariantNumber) {
    std::unique_ptr<HandAlignment> h(
        mapping({"ACGTAGTGTCAGT", "ACGTAG-CTCAGT", "ACGTAGTGTCAGT", "ACGTAGC-TCAGT", "ACGTAGCCTCAGT"}, 5));
    h->cell(1, 5).cafieScore = 3;
    std::vector<Diff> d = differences(*h);
    ASSERT_EQ(d.size(), 5u);
    const int values[] = {0, 1, 0, 1, 2};  // GTG, G-C, GTG, GC-, GCC: gaps do not count
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d[size_t(i)].diffType, 1);
        EXPECT_EQ(d[size_t(i)].row, i + 1);
        EXPECT_EQ(d[size_t(i)].startCol, 5);
        EXPECT_EQ(d[size_t(i)].endCol, 8);
        EXPECT_EQ(d[size_t(i)].nmerQuality, 20);
        EXPECT_EQ(h->cell(i + 1, 5).diffFlag, 1);
    }
    for (int i = 0; i < 5; i++) EXPECT_EQ(d[size_t(i)].diffValue, values[i]) << i;
    // "ACGTAG-CTCAGT": positions 6 and 7 of the read are its bases in the group.
    EXPECT_EQ(d[1].seqStartPos, 6);
    EXPECT_EQ(d[1].seqEndPos, 7);
    EXPECT_EQ(d[0].cafieScore, 3);
    EXPECT_EQ(d[0].grouped, 0);
}

TEST(AlignmentDiffs, ReadsEndingNearTheGroupGiveNone) {
    struct Case {
        const char* read;
        bool record;
    };
    const Case cases[] = {
        {"ACGTAGTGTCAGT", true},  {" CGTAGTGTCAGT", false},  // starts 4 columns before the group
        {"ACGTAGTGTCA  ", true},  {"ACGTAGTGTC   ", false},   // ends 5 columns after its start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read);
        std::unique_ptr<HandAlignment> h(mapping({c.read}, 5));
        EXPECT_EQ(differences(*h).size(), c.record ? 1u : 0u);
    }
}

TEST(AlignmentDiffs, LengthChanges) {
    struct Case {
        const char* what;
        int readSignal, refSignal, quality2;
        int type;  ///< 0: no record
    };
    const Case cases[] = {
        {"same signal as the reference", 300, 300, 20, 0},
        {"longer than the reference", 400, 300, 20, 2},
        {"reference matched no signal", 300, -1, 20, 2},
        {"low quality in a group that is not significant", 400, 300, 19, 0},
        {"multiflow group: no signal assigned", -2, 0, 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<HandAlignment> h(mapping({"ACGTAGGGTCAGT"}, 1));
        h->cell(1, 5).assignedSignal = int16_t(c.readSignal);
        h->cell(1, 5).quality2 = uint8_t(c.quality2);
        h->cell(0, 5).assignedSignal = int16_t(c.refSignal);
        std::vector<Diff> d = differences(*h);
        ASSERT_EQ(d.size(), c.type == 0 ? 0u : 1u);
        if (c.type == 0) continue;
        EXPECT_EQ(d[0].diffType, c.type);
        EXPECT_EQ(d[0].diffValue, c.readSignal);
    }

    // A significant group (the consensus differs from the reference with a score above 29)
    // makes length changes type 3, whatever the quality.
    std::unique_ptr<HandAlignment> h(mapping({"ACGTAGGGTCAGT"}, 1));
    h->cell(1, 5).assignedSignal = 200;
    h->cell(1, 5).quality2 = 10;
    h->cell(0, 5).assignedSignal = 300;
    h->a.cols[7].consensus = '-';
    h->a.cols[7].score = 30;
    std::vector<Diff> d = differences(*h);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].diffType, 3);

    // In an assembly the read's signal is compared with the consensus signal.
    std::string read = "ACGTAGGGTCAGT";
    HandAlignment a({read, read}, kGroups);
    a.a.cols[5].consSignalInt = 300;
    a.cell(0, 5).assignedSignal = 300;
    a.cell(1, 5).assignedSignal = 200;
    std::vector<Diff> ad;
    a.a.newGetDifferences(0, a.a.numCols, ad);
    ASSERT_EQ(ad.size(), 1u);
    EXPECT_EQ(ad[0].row, 1);
    EXPECT_EQ(ad[0].diffType, 2);
    EXPECT_EQ(ad[0].refStartPos, 0);  // no reference row
}

TEST(AlignmentDiffs, StatesThatGiveNoRecord) {
    struct Case {
        const char* what;
        int m;
        bool endNmer, duplicate;
    };
    const Case cases[] = {
        {"state 0", 0, false, false}, {"N in the group", 6, false, false}, {"end group", 7, false, false},
        {"first or last homopolymer", 5, true, false}, {"duplicate", 5, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<HandAlignment> h(mapping({"ACGTAGTGTCAGT", "ACGTAGTGTCAGT"}, c.m));
        h->cell(2, 5).inEndNmer = c.endNmer;
        h->cell(2, 5).diffFlag = 1;
        if (c.duplicate) h->a.rows[2].dupRow = 1;
        std::vector<Diff> d = differences(*h);
        for (const Diff& x : d) EXPECT_NE(x.row, 2);
        EXPECT_EQ(h->cell(2, 5).diffFlag, 0);
    }

    // A reference that is not one homopolymer: a read in state 5 differs only where bases differ.
    std::unique_ptr<HandAlignment> h(mapping({"ACGTAGGGTCAGT", "ACGTAGGCTCAGT"}, 5));
    h->cell(0, 5).snpMode = 5;
    std::vector<Diff> d = differences(*h);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].row, 2);
}

TEST(AlignmentDiffs, StartInsideAGroupSkipsIt) {
    std::unique_ptr<HandAlignment> h(mapping({"ACGTAGTGTCAGT"}, 5));
    std::vector<Diff> d;
    h->a.newGetDifferences(6, 13, d);
    EXPECT_TRUE(d.empty());
    h->a.newGetDifferences(5, 6, d);
    EXPECT_EQ(d.size(), 1u);
}

TEST(AlignmentDiffs, MultimerChange) {
    HandAlignment h({"AAAA", "AAAA"}, "aaaa", true);
    struct Case {
        int cons, ref, score;
        bool change;
    };
    const Case cases[] = {{4, 2, 20, true}, {4, 2, 19, false}, {3, 2, 50, false}, {0, 2, 20, true}};
    for (const Case& c : cases) {
        h.a.cols[0].consNmerLen = c.cons;
        h.a.cols[0].refNmerLen = c.ref;
        h.a.cols[2].score = c.score;
        EXPECT_EQ(h.a.isMultimerChange(2), c.change) << c.cons << " " << c.score;
    }
}

TEST(AlignmentDiffs, MatchingRows) {
    // Rows 1-3 span columns 0-12; row 4 starts too late; row 0 is never considered.
    HandAlignment h({"ACGTAGGGTCAGT", "ACGTAGTGTCAGT", "ACGTAGTCTCAGT", "ACGTAGGCTCAGT", "     GTGTCAGT"}, kGroups);
    stringbuffer t1, t2;
    struct Case {
        std::vector<std::pair<int, char>> tests;
        std::vector<int> match, other;
    };
    const Case cases[] = {
        {{{6, 'T'}, {7, 'G'}}, {1}, {2, 3}},              // two tests: both must match
        {{{6, 'T'}, {7, 'G'}, {5, 'G'}}, {1, 2}, {3}},   // three tests: two
    };
    for (const Case& c : cases) {
        std::vector<int> match, other;
        h.a.getMatchingRows(5, 8, c.tests, t1, t2, match, other, false);
        EXPECT_EQ(match, c.match);
        EXPECT_EQ(other, c.other);
    }
}

TEST(AlignmentDiffs, ExpandMatchingRowsStopsAtTheEnds) {
    // Four carriers differ from the reference in every single-column group.
    const std::string ref = "ACGTACGTAC";
    std::vector<std::string> rows(5, ref);
    HandAlignment h(rows, "abcdefghij", true);
    for (int r = 1; r <= 4; r++)
        for (int c = 0; c < 10; c++) h.cell(r, c).snpMode = 2;
    const std::vector<int> carriers = {1, 2, 3, 4};
    EXPECT_EQ(h.a.expandMatchingRows(5, 6, carriers, {}, false), std::make_pair(0, 9));

    // Where the carriers agree with the reference the range stops.
    for (int r = 1; r <= 4; r++) h.cell(r, 3).snpMode = 1;
    EXPECT_EQ(h.a.expandMatchingRows(5, 6, carriers, {}, false), std::make_pair(4, 9));

    // Carriers that already have a difference recorded there do not count.
    for (int r = 1; r <= 4; r++) h.cell(r, 7).diffFlag = 1;
    EXPECT_EQ(h.a.expandMatchingRows(5, 6, carriers, {}, false), std::make_pair(4, 7));

    // Three carriers of three are not enough (3 x 10 / 8 <= 3); no reference: unchanged.
    EXPECT_EQ(h.a.expandMatchingRows(5, 6, {1, 2, 3}, {}, false), std::make_pair(5, 6));
    HandAlignment a(rows, "abcdefghij");
    EXPECT_EQ(a.a.expandMatchingRows(5, 6, carriers, {}, false), std::make_pair(5, 6));
}

TEST(AlignmentDiffs, AceBaseSegmentsPreferConsensusRowsWithFewDifferences) {
    HandAlignment h({"ACGTA", "ACCTA", "ACG  ", "     "}, "abcde");
    h.a.rows[0].numDiffs = 3;
    h.a.rows[1].numDiffs = 1;
    h.a.rows[2].numDiffs = 1;
    h.a.rows[3].startCol = h.a.rows[3].endCol = 0;
    for (int c = 0; c < 5; c++) h.a.cols[size_t(c)].endRow = 3;
    h.a.cols[4].firstRow = h.a.cols[4].endRow = INTNULL;
    std::vector<std::pair<int, int>> bs;
    h.a.computeACEBS(0, 5, bs);
    ASSERT_EQ(bs.size(), 5u);
    EXPECT_EQ(bs[0].first, 101);  // ties on differences: the longer row
    EXPECT_EQ(bs[2].first, 102);  // G is the consensus: row 1 shows C
    EXPECT_EQ(bs[3].first, 101);
    EXPECT_EQ(bs[4].first, 103);  // nothing covers: the last row
    EXPECT_EQ(bs[2].second, 3);
}

TEST(AlignmentDiffs, GroupsPastARowsEndReadOnlyItsCells) {
    // The group "f" over columns 5-12 runs past the reads' end (column 10): a base in a cell past
    // it belongs to no read and must not count.
    const std::string groups = "abcdeffffffffghij", ref = "ACGTAGGGGGGGGTCAG", read = "ACGTAGGGGGG      ";
    auto make = [&] {
        auto* h = new HandAlignment({ref, read, read}, groups, true);
        for (int r = 1; r <= 2; r++) h->cell(r, 5).snpModeVsRef = h->cell(r, 5).snpMode = 5;
        h->cell(2, 12).base = 'T';
        return h;
    };
    // Reads differing from the reference: the two carry one base string.
    std::unique_ptr<HandAlignment> h(make());
    std::vector<Diff> d = differences(*h);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].diffValue, 0);
    EXPECT_EQ(d[1].diffValue, 0);
    EXPECT_EQ(d[1].seqEndPos, d[0].seqEndPos);
    // The reference in the same state: reads with its bases give no record.
    h.reset(make());
    h->cell(0, 5).snpMode = 5;
    EXPECT_TRUE(differences(*h).empty());
}

namespace {

/// A mapping alignment built the way a run builds it: the reference chord with inserted
/// columns where `cols` has a lower-case letter (the reference has a gap there), the reads' gapped
/// texts over all columns (reads with `reverse` set on the reverse strand), groups from the reads'
/// flows (one flow per run of a base), read states from their bases, consensus signals called.
struct MappedIndel {
    ChordGraphSetup g{false};
    Alignment a;
    std::vector<int> rowOf;  ///< alignment row of each read

    MappedIndel(const std::string& cols, const std::vector<std::string>& reads, const std::vector<bool>& reverse) {
        g.ctx->udFlag = true;  // reads that start together are not duplicates here
        std::string ref;
        for (char ch : cols)
            if (isupper(static_cast<unsigned char>(ch))) ref += ch;
        g.addReference(ref);
        Chord* c = g.matrix->getChord(0);
        for (size_t i = 0; i < cols.size(); i++) {
            if (!islower(static_cast<unsigned char>(cols[i]))) continue;
            c->addColumns(int(i), stringbuffer(std::string(1, char(toupper(cols[i]))).c_str()));
        }
        std::vector<int> ids;
        for (size_t i = 0; i < reads.size(); i++) {
            int bases = 0;
            for (char ch : reads[i]) bases += ch != '-';
            const int id = g.addRead(bases);
            const bool rev = reverse[i];
            EXPECT_TRUE(g.matrix->addSeqToChord(c, 0, int(cols.size()), id, rev ? bases : 1, rev ? 0 : bases + 1,
                                                stringbuffer(reads[i].c_str())));
            ids.push_back(id);
        }
        a.set(g.matrix, c, 0, int(cols.size()), false, 2);
        for (int r = 0; r < a.numRows; r++) {
            if (a.rows[size_t(r)].isRef) continue;
            int n = 0;
            char prev = 0;
            for (int col = a.rows[size_t(r)].startCol; col < a.rows[size_t(r)].endCol; col++) {
                AlignCell& cell = a.cells[r][col];
                if (cell.base != '-' && cell.base != prev) n++;
                if (cell.base != '-') prev = cell.base;
                cell.flowIndex = uint16_t(cell.base == '-' ? 0 : n);
            }
        }
        a.setNmerCols();
        a.setConsSnpMode(1);
        for (int r = 0; r < a.numRows; r++)
            for (int col = 0; col < a.numCols; col = a.cols[size_t(col)].nmerEndCol + 1)
                a.cells[r][col].signal = uint16_t(100 * a.cells[r][col].nmerLen);
        Threshold thr;
        thr.reset();
        thr.computeDistribution();  // no signals learnt: peaks at whole bases
        a.computeConsensus(&thr);
        for (int id : ids) rowOf.push_back(a.getRowNum(id));
    }
};

}  // namespace

// Deletions and insertions of 1 to 7 bases after a single base or a run, laid as the reads' flows
// lay them: every read that carries one gets one record over its columns, the others none. The
// deleted text ending in the base before it joins that base's group, whose reference bases are
// then no homopolymer; a deletion ending in an inserted column (another read's extra base) too.
TEST(AlignmentDiffs, EveryCarrierOfAnIndelHasOneRecord) {
    struct Case {
        const char* anchor;  ///< the run before the change
        const char* change;  ///< deleted or inserted bases
        bool insertion;
        bool endsInInsertedColumn;  ///< a deletion followed by a column only one other read has a base in
        bool refNotOneRun;          ///< the record's group has reference bases that are no homopolymer
    };
    const Case cases[] = {
        {"G", "AG", false, false, true},       {"G", "AACG", false, false, true},   {"G", "TACAG", false, false, true},
        {"G", "CATTCAG", false, false, true},  {"GG", "AG", false, false, true},    {"GGG", "TCG", false, false, true},
        {"AA", "GTCTA", false, false, true},   {"G", "AAC", false, true, true},     {"GG", "TCATG", false, true, true},
        {"G", "AAC", false, false, true},      {"G", "G", false, false, false},    {"G", "AG", true, false, false},
        {"G", "AACG", true, false, false},     {"GG", "TCATCAG", true, false, false}, {"A", "CA", true, false, false},
    };
    const std::string left = "CATGCATCAGTC", right = "TGACTCAGTACG";
    for (const Case& k : cases) {
        for (int strand = 0; strand < 2; strand++) {
            SCOPED_TRACE(std::string(k.anchor) + (k.insertion ? " +" : " -") + k.change +
                         (k.endsInInsertedColumn ? " before an inserted column" : "") + (strand ? " reverse" : ""));
            const std::string change = k.change, gaps(change.size(), '-'), anchor = k.anchor;
            const std::string extra = k.endsInInsertedColumn ? std::string(1, char(tolower(anchor[0]))) : "";
            const std::string pad = k.endsInInsertedColumn ? "-" : "";
            std::string lowerChange = change;
            for (char& ch : lowerChange) ch = char(tolower(ch));
            const std::string cols = left + anchor + (k.insertion ? lowerChange : change) + extra + "T" + right;
            const std::string with = left + anchor + (k.insertion ? change : gaps) + pad + "T" + right;
            const std::string without = left + anchor + (k.insertion ? gaps : change) + pad + "T" + right;
            // Five carriers on the given strand and one on the other, two reads without the change;
            // with the inserted column a third read without it holds the column's base.
            std::vector<std::string> reads;
            for (int i = 0; i < 8; i++) reads.push_back(i < 6 ? with : without);
            if (!extra.empty()) reads.push_back(left + anchor + change + anchor[0] + "T" + right);
            std::vector<bool> reverse(reads.size(), strand == 1);
            reverse[5] = strand == 0;
            MappedIndel m(cols, reads, reverse);
            std::vector<Diff> d;
            m.a.newGetDifferences(0, m.a.numCols, d);
            const int first = int(left.size() + anchor.size()), last = first + int(change.size()) - 1;
            // A deletion is one record; inserted bases are one per group they make (the reference
            // has none there: length changes).
            int groups = 1;
            if (k.insertion) {
                groups = 0;
                for (int col = first; col <= last; col = m.a.cols[size_t(col)].nmerEndCol + 1) groups++;
            }
            for (size_t i = 0; i < 8; i++) {
                const int row = m.rowOf[i];
                int n = 0;
                for (const Diff& x : d) {
                    if (x.row != row) continue;
                    n++;
                    EXPECT_LE(x.startCol, last) << i;
                    EXPECT_GT(x.endCol, first) << i;
                    if (k.insertion) continue;
                    EXPECT_EQ(x.diffType == 1, k.refNotOneRun) << i;  // else a length change
                    EXPECT_EQ(m.a.cells[0][x.startCol].snpMode == 5, k.refNotOneRun) << i;
                }
                EXPECT_EQ(n, i < 6 ? groups : 0) << "read " << i;
            }
        }
    }
}
