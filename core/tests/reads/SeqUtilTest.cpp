/*
 * Pins down the SeqUtil helpers with short literal inputs and known answers, from base tables and
 * reverse complements to window hashing and gap shifting. Two wrappers build a stringbuffer from a
 * literal, so calls that edit or read such a buffer can be compared in one expression. Bad
 * arguments that end the process are tried in death tests, where a child process does the exiting.
 */
#include "reads/SeqUtil.h"

#include <gtest/gtest.h>

#include <string>

#include "util/stringbuffer.h"

namespace {

// The buffer is reversed in place, and its text is copied into the returned string before the
// buffer goes out of scope.
std::string revcomped(const char* s) {
    stringbuffer b(s);
    SeqUtil::revcomplement(b);
    return b.c_str();
}

// On strand 0 the window starts at pos and runs right; on strand 1 it starts at pos and runs left,
// taking complements.
uint64_t hashOf(const char* s, int pos, int len, int strand) {
    stringbuffer b(s);
    return SeqUtil::getHash64(b, pos, len, strand);
}

TEST(SeqUtil, ComplementTable) {
    // The two strings pair up by index. U maps to A but A maps to T, so complementing twice does
    // not restore a U.
    const char* from = "ACGTRYMKSWHDBVUXNacgtrymkswhdbvuxn-./";
    const char* to = "TGCAYRKMSWDHVBAXNtgcayrkmswdhvbaxn-./";
    for (int i = 0; from[i]; i++) {
        SCOPED_TRACE(from[i]);
        EXPECT_EQ(SeqUtil::revcomp[(unsigned char)from[i]], to[i]);
        EXPECT_EQ(SeqUtil::isIUBChar[(unsigned char)from[i]], from[i] != '/');
    }
    // The explicit length 6 keeps the embedded NUL and the byte after it, and the unsigned loop
    // variable makes 0xC8 index 200 rather than a negative slot.
    for (unsigned char c : std::string("Qz* \0\xC8", 6)) {
        EXPECT_EQ(SeqUtil::revcomp[c], '*') << int(c);
        EXPECT_FALSE(SeqUtil::isIUBChar[c]) << int(c);
    }
    EXPECT_EQ(SeqUtil::doStaticInit(), SeqUtil::revcomp);
}

TEST(SeqUtil, ReverseComplementForms) {
    struct Case { const char* in; const char* out; };
    const Case cases[] = {{"ACGTN", "NACGT"}, {"a-c", "g-t"}, {"R", "Y"}, {"Q", "*"}, {"", ""}, {"AACG", "CGTT"}};
    // The three forms, two in place and one returning a new string, must agree on every input.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(revcomped(c.in), c.out);
        std::string s = c.in;
        SeqUtil::revcompString(s);
        EXPECT_EQ(s, c.out);
        EXPECT_EQ(SeqUtil::reverseComplement(c.in), c.out);
    }
    EXPECT_EQ(SeqUtil::complement(std::string("ACGtn-")), "TGCan-");
    stringbuffer b("ACGtn-");
    SeqUtil::complement(b);
    EXPECT_STREQ(b.c_str(), "TGCan-");
    EXPECT_EQ(SeqUtil::reverse("ACGT"), "TGCA");
}

TEST(SeqUtil, ThreeBitCodes) {
    // Several characters share a code, so decoding is lossy: 'R' becomes 4, and 4 decodes to 'N'.
    struct Case { char c; int code; };
    const Case cases[] = {{'A', 0}, {'a', 0}, {'C', 1}, {'g', 2}, {'T', 3}, {'n', 4}, {'N', 4},
                          {'R', 4}, {'z', 4}, {'-', 5}, {'*', 6}, {'.', 6}, {'1', 6}, {'\0', 6}};
    for (const auto& c : cases) EXPECT_EQ(SeqUtil::charToThreeBits(c.c), c.code) << c.c;
    const char* chars = "ACGTN-*";
    for (int code = 0; code < 7; code++) EXPECT_EQ(SeqUtil::threeBitsToChar(code), chars[code]);
}

TEST(SeqUtil, CodonDigits) {
    // These digits follow the order A, T, C, G, so they are not interchangeable with the three-bit
    // codes, where C is 1 and T is 3.
    const char* bases = "ATCGatcg";
    for (int i = 0; i < 8; i++) EXPECT_EQ(SeqUtil::baseEncodedVal[(unsigned char)bases[i]], i % 4);
    EXPECT_EQ(SeqUtil::baseEncodedVal[(unsigned char)'N'], 255);
    EXPECT_EQ(SeqUtil::baseEncodedVal[(unsigned char)'U'], 255);
}

TEST(SeqUtil, CountingAndValidation) {
    EXPECT_EQ(SeqUtil::countBases(std::string("A-C--G")), 3);
    EXPECT_EQ(SeqUtil::countBases(stringbuffer("A-C--G")), 3);
    EXPECT_TRUE(SeqUtil::isDna(std::string("ACGTNacgtn")));
    EXPECT_TRUE(SeqUtil::isDna(std::string("")));
    // isDna is narrower than checkDnaSeq below: the ambiguity code R and the gap fail here but
    // pass there.
    EXPECT_FALSE(SeqUtil::isDna(std::string("ACGR")));
    EXPECT_FALSE(SeqUtil::isDna(stringbuffer("AC-G")));
    EXPECT_TRUE(SeqUtil::isDna(stringbuffer("ACGTN")));

    EXPECT_TRUE(SeqUtil::checkDnaSeq("ACGR"));
    EXPECT_TRUE(SeqUtil::checkDnaSeq(""));
    EXPECT_TRUE(SeqUtil::checkDnaSeq("uxn-."));
    // Capture has to begin before the call. The exact match also shows that the position counts
    // from zero and that the later Z adds no second message.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(SeqUtil::checkDnaSeq("AC/GZ"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error:  SeqUtil::checkDnaSeq : non-IUB char: (/) at position 2 .\n");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(SeqUtil::checkDnaSeq(std::string("A\xC8", 2)));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("at position 1 ."), std::string::npos);

    EXPECT_EQ(SeqUtil::cleanDnaSeq("A C\tG\nT\r\va\fc"), "ACGTac");
}

TEST(SeqUtil, FormatSeq) {
    std::string s61(61, 'A');
    // 61 bases are one more than the default width of 60, so one base spills over; exactly 60 must
    // not leave an extra blank line.
    EXPECT_EQ(SeqUtil::formatSeq(s61), std::string(60, 'A') + "\nA\n");
    EXPECT_EQ(SeqUtil::formatSeq(std::string(60, 'C')), std::string(60, 'C') + "\n");
    EXPECT_EQ(SeqUtil::formatSeq(""), "");
    EXPECT_EQ(SeqUtil::formatSeq("ACGTA", 2), "AC\nGT\nA\n");
}

TEST(SeqUtil, Hash64) {
    EXPECT_EQ(hashOf("", 0, 0, 0), 5381u);
    // h = h * 33 ^ c from 5381
    EXPECT_EQ(hashOf("AC", 0, 2, 0), ((5381ull * 33) ^ 'A') * 33 ^ 'C');
    // A length of 0 takes the whole sequence, so "AC" hashes like the two-base window at position
    // 2 of "GGAC".
    EXPECT_EQ(hashOf("GGAC", 2, 2, 0), hashOf("AC", 0, 0, 0));
    // A window and its reverse complement read on the other strand hash alike.
    EXPECT_EQ(hashOf("ACG", 0, 3, 0), hashOf("CGT", 2, 3, 1));
    // Strand 0 reads ACG from index 2. Strand 1 starts at index 4 and reads T, G, C leftwards,
    // whose complements are again A, C, G.
    EXPECT_EQ(hashOf("TTACGTT", 2, 3, 0), hashOf("AACGTAA", 4, 3, 1));
    EXPECT_NE(hashOf("ACG", 0, 3, 0), hashOf("ACG", 2, 3, 1));
    // Bytes above 127 are sign-extended before the XOR.
    EXPECT_EQ(hashOf("\xC8", 0, 1, 0), (5381ull * 33) ^ 0xFFFFFFFFFFFFFFC8ull);
    // A negative length reads nothing and leaves the seed, unlike 0.
    EXPECT_EQ(hashOf("ACGT", 0, -1, 0), 5381u);
}

TEST(SeqUtilDeathTest, Hash64WindowOutsideSequence) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The message is matched as a regular expression, hence the escaped parentheses and plus sign.
    const char* msg = "Assertion:  \\(strand == 0 && pos \\+ len - 1 < seq.length\\(\\)\\)";
    // The last index would be 1 + 3 - 1 = 3, just past the end of a three-base sequence. On strand
    // 1 the same numbers run off the left end instead.
    EXPECT_EXIT(hashOf("ACG", 1, 3, 0), testing::ExitedWithCode(255), msg);
    EXPECT_EXIT(hashOf("ACG", 1, 3, 1), testing::ExitedWithCode(255), msg);
    EXPECT_EXIT(hashOf("ACG", -1, 2, 0), testing::ExitedWithCode(255), msg);
    EXPECT_EXIT(hashOf("ACG", 3, 2, 1), testing::ExitedWithCode(255), msg);
    // The window itself fits here; only the strand value is refused.
    EXPECT_EXIT(hashOf("ACG", 0, 1, 2), testing::ExitedWithCode(255), msg);
}

TEST(SeqUtilDeathTest, BadThreeBitCode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(SeqUtil::threeBitsToChar(7), testing::ExitedWithCode(255), "Assertion:  false");
    EXPECT_EXIT(SeqUtil::threeBitsToChar(-1), testing::ExitedWithCode(255), "Assertion:  false");
}

TEST(SeqUtil, ShiftGaps) {
    struct Case { const char *r1, *r2, *want1, *want2; };
    // A gap moves right while the base after it equals the other row's base at the gap. In the
    // first case it passes the A at index 2, then stops because C differs from A.
    const Case cases[] = {
        {"A-AC", "AAAC", "AA-C", "AAAC"},
        {"AAAC", "-AAC", "AAAC", "AA-C"},
        {"-AAAAG", "AAAAAG", "AAAA-G", "AAAAAG"},   // crosses a whole run in one call
        {"A-ACC-CG", "AAACCCCG", "AA-CCC-G", "AAACCCCG"},  // one gap per run
        {"A-C", "AGC", "A-C", "AGC"},              // a mismatch next to the gap stays
        {"--A", "--A", "--A", "--A"},              // gap columns in both rows: no endless swapping
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.r1) + "/" + c.r2);
        stringbuffer a(c.r1), b(c.r2);
        SeqUtil::shiftGaps(a, b);
        EXPECT_STREQ(a.c_str(), c.want1);
        EXPECT_STREQ(b.c_str(), c.want2);
    }
}

TEST(SeqUtil, HomopolymerBits) {
    EXPECT_EQ(SeqUtil::hpLen2Val(1), 0);
    EXPECT_EQ(SeqUtil::hpLen2Val(2), 1);
    EXPECT_EQ(SeqUtil::hpLen2Val(0), 1);
    // 5 is binary 101, so bits 0 and 2 are set; position 34 wraps to bit 2.
    EXPECT_EQ(SeqUtil::getBit(5, 0), 1);
    EXPECT_EQ(SeqUtil::getBit(5, 1), 0);
    EXPECT_EQ(SeqUtil::getBit(5, 34), 1);  // bit taken modulo 32
    EXPECT_EQ(SeqUtil::getBit(-1, 31), 1);
    // The base code sits above the lowest bit, which holds the homopolymer flag: 3 * 2 + 1 = 7.
    EXPECT_EQ(SeqUtil::encodeHp(3, 1), 7);
    EXPECT_EQ(SeqUtil::encodeHp(2, 0), 4);
}

}  // namespace
