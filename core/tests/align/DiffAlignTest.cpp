/*
 * Checks DiffAlign's two storage forms and the operations that convert or edit them. The compact
 * form shows a mismatch as one column of two bases, while the indel form splits it into two gap
 * columns. makeCompact fills a record and computes its counts before a test acts on it, and a call
 * to getQalign is then enough to move the record to string storage. The death tests expect a
 * broken record to end a child process with status 255.
 */
#include "align/DiffAlign.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "reads/SeqUtil.h"

namespace {

/// A compact record holding the substitution-form rows q/s.
void makeCompact(DiffAlign& a, const char* q, const char* s, int qs, int qe, int ss, int se) {
    // Clearing first lets a test refill the same record, as the indel-form test does.
    a.clear();
    a._startCompact();
    a.origQalignBuf.append(q);
    a.origSalignBuf.append(s);
    a.queryStart = qs;
    a.queryEnd = qe;
    a.subjStart = ss;
    a.subjEnd = se;
    // The counts are derived from the rows, so this has to follow the appends.
    a.computeStats();
}

std::string indelQ(DiffAlign& a) {
    stringbuffer q, s;
    a.getIndelAlign(q, s);
    return q.c_str();
}

std::string indelS(DiffAlign& a) {
    stringbuffer q, s;
    a.getIndelAlign(q, s);
    return s.c_str();
}

// Drops the gaps, so that two rows can be compared by their bases even when the gaps sit in
// different columns.
std::string bases(const std::string& row) {
    std::string out;
    for (char c : row)
        if (c != '-') out += c;
    return out;
}

// A gap in q counts as ins and a gap in s as del. A substitution adds 1 to origdiff but 2 to diff,
// as it takes two columns in indel form: one gap and one substitution give origdiff 2 and diff 3.
struct CountCase {
    const char* what;
    const char* q;
    const char* s;
    int ident, ins, del, sub, origdiff, diff;
};
const CountCase kCounts[] = {
    {"one substitution", "ACGT", "AGGT", 3, 0, 0, 1, 1, 2},
    {"gap in query and substitution", "AC-T", "AGGT", 2, 1, 0, 1, 2, 3},
    {"gap in subject", "ACGT", "AC-T", 3, 0, 1, 0, 1, 1},
    {"identical", "ACGT", "ACGT", 4, 0, 0, 0, 0, 0},
};

TEST(DiffAlign, CompactCountsFollowTheColumnRule) {
    for (const auto& c : kCounts) {
        SCOPED_TRACE(c.what);
        DiffAlign a;
        // A leftover value, so that the check for 0 below proves a reset and not just a fresh
        // record.
        a.errors = 7;
        makeCompact(a, c.q, c.s, 1, 4, 1, 4);
        EXPECT_EQ(a.ident, c.ident);
        EXPECT_EQ(a.ins, c.ins);
        EXPECT_EQ(a.del, c.del);
        EXPECT_EQ(a.sub, c.sub);
        EXPECT_EQ(a.origdiff, c.origdiff);
        EXPECT_EQ(a.diff, c.diff);
        EXPECT_EQ(a.errors, 0);
    }
}

TEST(DiffAlign, IndelFormOrdersMismatchColumns) {
    DiffAlign a;
    // Next subject base G equals the mismatch's subject base: query base first.
    makeCompact(a, "ACGT", "AGGT", 1, 4, 1, 4);
    // The C/G column becomes C over a gap followed by a gap over G, which turns four columns into
    // five.
    EXPECT_EQ(indelQ(a), "AC-GT");
    EXPECT_EQ(indelS(a), "A-GGT");
    // Neither neighbour repeats a base: subject base first.
    makeCompact(a, "ACTT", "AGTT", 1, 4, 1, 4);
    EXPECT_EQ(indelQ(a), "A-CTT");
    EXPECT_EQ(indelS(a), "AG-TT");
}

TEST(DiffAlign, StringAccessorConvertsAndRecounts) {
    DiffAlign a;
    makeCompact(a, "ACGT", "AGGT", 1, 4, 1, 4);
    a.errors = 3;
    // This read converts the record: the flags swap, the counts are redone for string storage and
    // the error count set above is lost. The substitution-form rows can still be read afterwards.
    EXPECT_EQ(a.getQalign(), "AC-GT");
    EXPECT_TRUE(a.oldStorageFlag);
    EXPECT_FALSE(a.newStorageFlag);
    EXPECT_EQ(a.errors, 0);
    EXPECT_EQ(a.getOrigSalign(), "AGGT");
    EXPECT_EQ(a.sub, 1);
    EXPECT_EQ(a.diff, 2);  // string storage: differing indel-form columns
    // Back to compact storage: same rows, compact counts.
    a.doConversionToNewStorage();
    EXPECT_TRUE(a.newStorageFlag);
    EXPECT_STREQ(a.origQalignBuf.c_str(), "ACGT");
    EXPECT_EQ(a.qalignBuf.getLen(), 0);
    EXPECT_EQ(a.getAlignLength(), 4);
}

TEST(DiffAlign, GetAlignAppends) {
    DiffAlign a;
    makeCompact(a, "AC-T", "AGGT", 1, 3, 1, 4);
    // The leading x shows that getAlign adds to what a buffer holds; the second call then repeats
    // the row instead of replacing it.
    stringbuffer q("x"), s;
    a.getAlign(q, s);
    a.getAlign(q, s);
    EXPECT_STREQ(q.c_str(), "xAC-TAC-T");
    EXPECT_STREQ(s.c_str(), "AGGTAGGT");
}

TEST(DiffAlign, AssignCopiesIntoCompactStorage) {
    DiffAlign src;
    makeCompact(src, "ACG-T", "A-GCT", 5, 8, 10, 13);
    src.getQalign();  // string storage now
    src.score = 42;
    src.isTrueOverlap = true;
    src.isStitched = true;
    DiffAlign dst;
    // Old string rows in the target must go, since they would not match the compact rows that
    // assign copies in.
    dst.qalignBuf.append("stale");
    dst.assign(src);
    EXPECT_TRUE(dst.newStorageFlag);
    EXPECT_FALSE(dst.oldStorageFlag);
    EXPECT_STREQ(dst.origQalignBuf.c_str(), "ACG-T");
    EXPECT_STREQ(dst.origSalignBuf.c_str(), "A-GCT");
    EXPECT_EQ(dst.qalignBuf.getLen(), 0);
    EXPECT_EQ(dst.score, 42);
    EXPECT_TRUE(dst.isTrueOverlap);
    EXPECT_TRUE(dst.isStitched);
    EXPECT_EQ(dst.queryStart, 5);
    EXPECT_EQ(dst.subjEnd, 13);
    dst.clear();
    EXPECT_FALSE(dst.isStitched);
}

TEST(DiffAlign, FlipTwiceRestoresCoordinatesAndBases) {
    for (bool stringStorage : {false, true}) {
        SCOPED_TRACE(stringStorage ? "string" : "compact");
        DiffAlign a;
        // Each row has nine bases, which fits the inclusive ranges 11..19 and 31..39.
        makeCompact(a, "ACCG-TAGGA", "AC-GATAGCA", 11, 19, 31, 39);
        if (stringStorage) a.getQalign();
        a.flip();
        // Both sides turn round together, so start exceeds end on each until the second flip.
        EXPECT_EQ(a.queryStart, 19);
        EXPECT_EQ(a.queryEnd, 11);
        EXPECT_EQ(a.subjStart, 39);
        EXPECT_EQ(a.subjEnd, 31);
        stringbuffer q, s;
        a.getAlign(q, s);
        EXPECT_EQ(bases(q.c_str()), SeqUtil::reverseComplement("ACCGTAGGA"));
        EXPECT_EQ(bases(s.c_str()), SeqUtil::reverseComplement("ACGATAGCA"));
        a.flip();
        EXPECT_EQ(a.queryStart, 11);
        EXPECT_EQ(a.queryEnd, 19);
        EXPECT_EQ(a.subjStart, 31);
        EXPECT_EQ(a.subjEnd, 39);
        stringbuffer q2, s2;
        a.getAlign(q2, s2);
        EXPECT_EQ(bases(q2.c_str()), "ACCGTAGGA");
        EXPECT_EQ(bases(s2.c_str()), "ACGATAGCA");
        // A query base lies in an ident, sub or del column, a subject base in an ident, sub or ins
        // column. In the rows as built that is 7 + 1 + 1 = 9 for both.
        EXPECT_EQ(a.ident + a.sub + a.del, 9);
        EXPECT_EQ(a.ident + a.sub + a.ins, 9);
    }
}

TEST(DiffAlign, ShiftGapsMovesGapsRight) {
    // Input rows and the rows wanted after the shift. In the mismatch case the query C moves one
    // column left to meet the subject C, so the C/T mismatch turns into a gap over T.
    struct Case {
        const char* what;
        const char* q;
        const char* s;
        const char* wantQ;
        const char* wantS;
    } cases[] = {
        {"query gap to run end", "A-AAC", "AAAAC", "AAA-C", "AAAAC"},
        {"subject gap to run end", "AAAAC", "-AAAC", "AAAAC", "AAA-C"},
        {"gap meets mismatch", "A-CG", "ACTG", "AC-G", "ACTG"},
        {"nothing to move", "ACGT", "ACGT", "ACGT", "ACGT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DiffAlign a;
        makeCompact(a, c.q, c.s, 1, 4, 1, 4);
        // Stands for string rows made before the shift; they would show the old gap places, so
        // shiftGaps must empty them.
        a.qalignBuf.append("stale");
        a.shiftGaps();
        EXPECT_STREQ(a.origQalignBuf.c_str(), c.wantQ);
        EXPECT_STREQ(a.origSalignBuf.c_str(), c.wantS);
        EXPECT_EQ(a.qalignBuf.getLen(), 0);
    }
}

TEST(DiffAlign, QuerySwitchComposesTwoAlignmentsOfOneQuery) {
    // This: Q (1..8) against S1 with an extra T; other: Q against S2 missing a T.
    DiffAlign t, o;
    makeCompact(t, "ACGT-ACGT", "ACGTTACGT", 1, 8, 1, 9);
    t.subjId = 11;
    makeCompact(o, "ACGTACGT", "ACG-ACGT", 1, 8, 21, 27);
    o.subjId = 22;
    // The shared query drops out: o's subject becomes t's query, with its id and its range 21..27,
    // while t's subject stays.
    t.querySwitch(o);
    EXPECT_STREQ(t.origQalignBuf.c_str(), "ACG--ACGT");
    EXPECT_STREQ(t.origSalignBuf.c_str(), "ACGTTACGT");
    EXPECT_EQ(t.queryId, 22);
    EXPECT_EQ(t.subjId, 11);
    EXPECT_EQ(t.queryStart, 21);
    EXPECT_EQ(t.queryEnd, 27);
    EXPECT_EQ(t.subjStart, 1);
    EXPECT_EQ(t.subjEnd, 9);
    // Two subject bases face gaps: the fourth, whose query base is missing from o's subject, and
    // the extra T, which had no query base to begin with.
    EXPECT_EQ(t.ins, 2);
    EXPECT_EQ(t.ident, 7);
}

TEST(DiffAlign, QuerySwitchTrimsGappedEnds) {
    // Other covers only query 3..8: S1's first two bases face nothing and are trimmed.
    DiffAlign t, o;
    makeCompact(t, "ACGTACGT", "ACGTACGT", 1, 8, 1, 8);
    makeCompact(o, "GTACGT", "GTACGT", 3, 8, 5, 10);
    t.querySwitch(o);
    EXPECT_STREQ(t.origQalignBuf.c_str(), "GTACGT");
    EXPECT_STREQ(t.origSalignBuf.c_str(), "GTACGT");
    // The query range is o's subject range 5..10, and the subject loses its first two bases, so
    // 1..8 becomes 3..8.
    EXPECT_EQ(t.queryStart, 5);
    EXPECT_EQ(t.queryEnd, 10);
    EXPECT_EQ(t.subjStart, 3);
    EXPECT_EQ(t.subjEnd, 8);
}

TEST(DiffAlign, PrintShowsBothForms) {
    DiffAlign a;
    makeCompact(a, "ACGT", "AGGT", 1, 4, 1, 4);
    a.queryId = 3;
    a.subjId = 9;
    char* buf = nullptr;
    size_t len = 0;
    FILE* f = open_memstream(&buf, &len);
    a.print(f);
    // A null stream must add nothing to f: the expected text holds the record once.
    a.print(nullptr);
    // buf and len are final only after the stream is closed, and the caller must free the memory.
    fclose(f);
    std::string out(buf, len);
    free(buf);
    EXPECT_EQ(out,
              "Alignment of 3:1..4 and 9:1..4, alignlen=4, score=0\n"
              "  ident=3  ins=0  del=0  sub=1  diff=2  origdiff=1  errors=0 alignId=-1 "
              "isBestPath=false\n"
              "   OrigAlign:\n      ACGT\n      AGGT\n"
              "   Align:\n      AC-GT\n      A-GGT\n"
              "isLeftTrimmed=false, isRightTrimmed=false oldStorageFlag=false newStorageFlag=true\n");
}

class DiffAlignDeathTest : public ::testing::Test {
protected:
    // The threadsafe style starts the test program afresh for the child, which runs the test again
    // up to the death statement.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// A consistent record passes verify: it returns without an assertion (which would end the
// child with status 255 and its message).
TEST_F(DiffAlignDeathTest, VerifyAcceptsAConsistentRecord) {
    DiffAlign a;
    makeCompact(a, "CG-TA", "CGATA", 2, 5, 11, 15);
    // Holds just subject bases 11 to 15; the 11 passed to verify equals subjStart.
    stringbuffer subj("CGATA");
    EXPECT_EXIT(
        {
            a.verify("ACGTAC", 6, &subj, 5, 11);
            fputs("verified", stderr);
            exit(0);
        },
        ::testing::ExitedWithCode(0), "^verified$");
}

TEST_F(DiffAlignDeathTest, ReadingAnEmptyRecordIsAnInternalError) {
    DiffAlign a;
    stringbuffer q, s;
    // No storage form has been started, so neither flag is set and there are no rows to read or
    // convert.
    EXPECT_EXIT(a.getAlign(q, s), ::testing::ExitedWithCode(255), "newStorageFlag \\|\\| oldStorageFlag");
    EXPECT_EXIT(a.getQalign(), ::testing::ExitedWithCode(255), "Assertion:  oldStorageFlag");
}

TEST_F(DiffAlignDeathTest, VerifyCatchesAWrongBase) {
    DiffAlign a;
    // The two rows agree with each other, so the fault shows only against the query: position 5 of
    // ACGTAC is A, but the row has T there.
    makeCompact(a, "CGTTA", "CGTTA", 2, 6, 1, 5);
    stringbuffer subj("CGTTA");
    EXPECT_EXIT(a.verify("ACGTAC", 6, &subj, 5, 1), ::testing::ExitedWithCode(255),
                "ach == queryseq\\[pos-1\\]");
}

}  // namespace
