/*
 * Checks the tab-separated PSL lines built from pairwise alignments, both for one alignment and
 * for several joined into one line. A fixture holds a subject and a query read and makes
 * alignments from two gapped texts plus 1-based coordinates; the tests then compare the whole line
 * or single columns of it. The expected values pin down the change to 0-based starts, the
 * splitting into blocks at gaps, and the counting of block starts on the reversed query for the
 * minus strand.
 */
#include "output/PSLBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "align/DiffAlign.h"

namespace {

/// read0: a 500-base subject; read1: a 100-base query.
struct PslFixture {
    ChordGraphSetup g{true};
    int subj, query;
    // The order of the two calls matters: the expected lines name the subject read0 and the query
    // read1.
    PslFixture() {
        subj = g.addRead(500);
        query = g.addRead(100);
    }
    /// An alignment in string storage; stats counted from the texts.
    DiffAlign align(const std::string& q, const std::string& s, int qs, int qe, int ss, int se, bool compact = false) {
        // Strand follows from the coordinates: a query start above its end means reverse. The
        // texts go into either the strings or the compact buffers, with the matching flag set, and
        // computeStats comes last because it counts from them.
        DiffAlign a;
        a.dir = qs > qe ? 1 : 0;
        a.queryId = query;
        a.subjId = subj;
        a.queryStart = qs;
        a.queryEnd = qe;
        a.subjStart = ss;
        a.subjEnd = se;
        if (compact) {
            a.newStorageFlag = true;
            a.origQalignBuf.append(q.c_str());
            a.origSalignBuf.append(s.c_str());
        } else {
            a.oldStorageFlag = true;
            a.origQalign = q;
            a.origSalign = s;
        }
        a.computeStats();
        return a;
    }
};

// The newline stays on the last field, which is why the expected final column ends in one.
std::vector<std::string> columns(const std::string& line) {
    std::vector<std::string> v;
    size_t b = 0;
    for (size_t e; (e = line.find('\t', b)) != std::string::npos; b = e + 1) v.push_back(line.substr(b, e - b));
    v.push_back(line.substr(b));
    return v;
}

}  // namespace

TEST(PSLBuilder, GapRuns) {
    struct Case {
        const char* text;
        int runs, total;
    };
    // An asterisk extends a gap just as a dash does, so "a-*-c" is one run of 3, while n is a base
    // and splits "A-n-N" into two runs.
    const Case cases[] = {
        {"", 0, 0},        {"ACGT", 0, 0},   {"A-C", 1, 1},     {"--AC", 1, 2},
        {"AC--", 1, 2},    {"A-C--G", 2, 3}, {"a-*-c", 1, 3},   {"A-n-N", 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PSLBuilder::getInsertData(c.text), std::make_pair(c.runs, c.total));
    }
}

TEST(PSLBuilder, UngappedAlignment) {
    PslFixture f;
    // Query bases 1..10 against subject bases 491..500: starts become 0-based, ends stay.
    DiffAlign a = f.align("ACGTACGTAC", "ACGTACGAAC", 1, 10, 491, 500);
    PSLBuilder b;
    EXPECT_EQ(b.build(f.g.store, &a), "9\t1\t0\t0\t0\t0\t0\t0\t+\tread1\t100\t0\t10\tread0\t500\t490\t500\t1\t10,\t0,\t490,\n");
}

TEST(PSLBuilder, QueryGapAndN) {
    PslFixture f;
    for (bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact storage" : "string storage");
        DiffAlign a = f.align("ACG--TNA", "ACGTTTNA", 21, 26, 11, 18, compact);
        PSLBuilder b;
        const std::vector<std::string> c = columns(b.build(f.g.store, &a));
        ASSERT_EQ(c.size(), 21u);
        EXPECT_EQ(c[3], "1");   // nCount
        EXPECT_EQ(c[4], "0");   // qNumInsert
        EXPECT_EQ(c[5], "0");   // qBaseInsert
        EXPECT_EQ(c[6], "1");   // tNumInsert
        EXPECT_EQ(c[7], "2");   // tBaseInsert
        EXPECT_EQ(c[11], "20");
        EXPECT_EQ(c[12], "26");
        EXPECT_EQ(c[17], "2");
        // The first block covers three bases from 20 and 10. The query gap moves only the subject,
        // so the second starts at 20 + 3 = 23 and 10 + 3 + 2 = 15.
        EXPECT_EQ(c[18], "3,3,");
        EXPECT_EQ(c[19], "20,23,");
        EXPECT_EQ(c[20], "10,15,\n");
    }
}

TEST(PSLBuilder, SubjectGapMovesOnlyTheQueryStart) {
    PslFixture f;
    DiffAlign a = f.align("ACGTTA", "AC--TA", 1, 6, 1, 4);
    PSLBuilder b;
    const std::vector<std::string> c = columns(b.build(f.g.store, &a));
    EXPECT_EQ(c[4], "1");
    EXPECT_EQ(c[5], "2");
    EXPECT_EQ(c[6], "0");
    EXPECT_EQ(c[18], "2,2,");
    EXPECT_EQ(c[19], "0,4,");
    EXPECT_EQ(c[20], "0,2,\n");
}

TEST(PSLBuilder, ReverseStrandCountsOnTheReversedQuery) {
    PslFixture f;
    // Query bases 10..1 of 100 reversed: the blocks' query starts count from 100 - 10.
    DiffAlign a = f.align("AC-GTACGTAC", "ACTGTACGTAC", 10, 1, 31, 41);
    PSLBuilder b;
    const std::vector<std::string> c = columns(b.build(f.g.store, &a));
    EXPECT_EQ(c[8], "-");
    EXPECT_EQ(c[11], "0");
    EXPECT_EQ(c[12], "10");
    EXPECT_EQ(c[18], "2,8,");
    // The first block starts at 100 - 10 = 90 and the next at 92, as the gap is in the query; the
    // subject goes from 30 to 33. Columns 11 and 12 stay in forward coordinates.
    EXPECT_EQ(c[19], "90,92,");
    EXPECT_EQ(c[20], "30,33,\n");
}

TEST(PSLBuilder, CombinedLine) {
    PslFixture f;
    DiffAlign late = f.align("GGGG", "GGGA", 51, 54, 301, 304);
    DiffAlign early = f.align("AAAAA", "AAAAA", 1, 5, 101, 105);
    DiffAlign other = f.align("CC", "CC", 60, 59, 200, 201);  // other strand: dropped
    DiffAlign mid = f.align("TT-T", "TTTT", 20, 22, 201, 204);
    PSLBuilder b;
    // Passed out of order on purpose: the blocks must come out by position. The dropped alignment
    // adds neither its two matches nor a block.
    const std::vector<std::string> c = columns(b.buildPslLine(f.g.store, {&late, &other, &early, &mid}));
    ASSERT_EQ(c.size(), 21u);
    EXPECT_EQ(c[0], "11");  // 5 + 3 + 3
    EXPECT_EQ(c[1], "1");
    EXPECT_EQ(c[6], "1");
    EXPECT_EQ(c[7], "1");
    EXPECT_EQ(c[8], "+");
    EXPECT_EQ(c[11], "0");
    EXPECT_EQ(c[12], "54");
    EXPECT_EQ(c[15], "100");  // first alignment's subject start
    EXPECT_EQ(c[16], "304");  // last alignment's subject end
    EXPECT_EQ(c[17], "4");
    EXPECT_EQ(c[18], "5,2,1,4,");
    EXPECT_EQ(c[19], "0,19,21,50,");
    EXPECT_EQ(c[20], "100,200,203,300,\n");
    EXPECT_EQ(b.buildPslLine(f.g.store, {}), "");
}
