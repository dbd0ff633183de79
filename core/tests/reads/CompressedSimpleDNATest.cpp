/*
 * Checks a single packed sequence in its two codings: 16-bit words of five 3-bit codes, or bytes
 * of four 2-bit codes for sequences made of A, C, G and T alone. Bases that do not fill a whole
 * word or byte stay as plain characters in a tail, so decoding joins a packed part to an unpacked
 * one. The top bit of each word carries a quality flag for its five bases, and the tail has one
 * flag of its own. Much of the testing is about reuse of one object, where a new sequence must
 * replace coding, length and scores while arrays that are big enough are kept.
 */
#include "reads/CompressedSimpleDNA.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "util/stringbuffer.h"

namespace {

// Decodes packed part and tail together, so comparing the result with the source covers the seam
// between them.
std::string readAll(const CompressedSimpleDNA& d) {
    stringbuffer out;
    d.getSequence(out, 0, d.seqlen);
    return out.c_str();
}

// twoBits is a request only: a sequence with other letters falls back to the 3-bit coding.
void pack(CompressedSimpleDNA& d, const std::string& s, bool twoBits) {
    d.setSequence((int)s.size(), s.c_str(), twoBits);
}

// The alphabet decides which coding is possible; repeating a letter in it would make that letter
// more frequent.
std::string randomBases(std::mt19937& rng, int n, const char* alphabet) {
    std::string s;
    size_t k = strlen(alphabet);
    for (int i = 0; i < n; i++) s += alphabet[rng() % k];
    return s;
}

TEST(CompressedSimpleDNA, ShortSequenceStaysInTail) {
    CompressedSimpleDNA d;
    pack(d, "ACGR", false);
    // Four bases do not fill a word of five, so nothing is packed and R survives as it is.
    EXPECT_EQ(d.packedCount, 0);
    EXPECT_EQ(d.seqlen, 4);
    EXPECT_EQ(readAll(d), "ACGR");  // unpacked characters read back unchanged
    EXPECT_EQ(d.at(3), 'R');
}

TEST(CompressedSimpleDNA, ThreeBitWordsAndForeignLetters) {
    CompressedSimpleDNA d;
    pack(d, "ACGTRACGTA", false);
    EXPECT_FALSE(d.twoBitsFlag);
    EXPECT_EQ(d.packedCount, 10);
    // Only packed letters are reduced to the code table: R gets code 6, which decodes as '*'.
    EXPECT_EQ(readAll(d), "ACGT*ACGTA");
    // The first base sits in the highest code, bits 12 to 14. Here the sum is 0 + 512 + 128 + 24 +
    // 6 = 670, with bit 15 left clear for the quality flag.
    EXPECT_EQ(d.words[0], (0 << 12) | (1 << 9) | (2 << 6) | (3 << 3) | 6);

    pack(d, "acgtn-*acgtacg", false);  // lower case packs to upper case; the tail keeps its letters
    // Ten of the fourteen characters are packed and come back in upper case; the last four, tacg,
    // lie in the tail and keep their case.
    EXPECT_EQ(readAll(d), "ACGTN-*ACGtacg");
    EXPECT_EQ(d.packedCount, 10);
}

// Every byte value at every position of words packed wide or one at a time: the words are the
// 3-bit codes of the byte table, the tail the unpacked rest.
TEST(CompressedSimpleDNA, ThreeBitWordsOfRandomBytesAtEveryLength) {
    std::mt19937 rng(5);
    CompressedSimpleDNA d;
    for (int len = 0; len <= 130; len++) {
        for (int round = 0; round < 20; round++) {
            std::string s(size_t(len), ' ');
            const bool dna = round % 2 == 0;  // mostly bases, or any byte
            for (auto& c : s) c = dna ? "ACGTNacgtn-*RX"[rng() % 14] : char(rng() % 256);
            pack(d, s, false);
            // Integer division rounds down to whole words: 13 characters give 10 packed and 3 in
            // the tail.
            ASSERT_EQ(d.packedCount, len / 5 * 5);
            for (int w = 0; w < d.packedCount / 5; w++) {
                int expect = 0;
                for (int k = 0; k < 5; k++)
                    expect = expect << 3 | CompressedSimpleDNA::char2bits[(unsigned char)s[size_t(5 * w + k)]];
                // Compares the whole word, so a stray quality bit on an unscored sequence would
                // fail as well.
                ASSERT_EQ(d.words[w], expect) << "length " << len << " word " << w;
            }
            ASSERT_EQ(std::string(d.tail, size_t(len - d.packedCount)), s.substr(size_t(d.packedCount)));
        }
    }
}

// A copy is the decoded bases packed again in the 3-bit coding: the same words (no quality
// bits), tail and flags, from sources of either coding, scored or not, built whole or by
// appends, into fresh and reused copies.
TEST(CompressedSimpleDNA, CopyOfBasesIsTheirThreeBitPacking) {
    std::mt19937 rng(8);
    CompressedSimpleDNA reused, reusedRef;
    stringbuffer scratch, decoded;
    for (int len = 0; len <= 60; len++) {
        // Kind 0 is packed in 3 bits, kind 1 in 2 bits, kind 2 is packed in 3 bits and scored, and
        // kind 3 is built by appends.
        for (int kind = 0; kind < 4; kind++) {
            const std::string s = randomBases(rng, len, kind == 1 ? "ACGT" : "ACGTNacgtn-*RX");
            CompressedSimpleDNA src;
            if (kind == 3) {
                for (char c : s) src.append(c);
            } else {
                pack(src, s, kind == 1);
            }
            if (kind == 2) {
                std::vector<unsigned char> q(static_cast<size_t>(len));
                // Mixes scores above and below the limit of 20, so some words of the source can
                // carry the quality bit that the copy must not have.
                for (auto& v : q) v = (unsigned char)(rng() % 2 ? 35 : 10);
                src.setScores(len, q.data());
            }
            CompressedSimpleDNA fresh;
            for (CompressedSimpleDNA* copy : {&fresh, &reused}) {
                CompressedSimpleDNA expectFresh;
                // A reused copy is compared with an object that went through the same series of
                // sequences, a fresh copy with a fresh one.
                CompressedSimpleDNA& expect = copy == &fresh ? expectFresh : reusedRef;
                decoded.clear();
                src.getSequence(decoded, 0, src.seqlen);
                // Packs the decoded text and not s, because packed foreign letters have already
                // turned into '*' in the source.
                expect.setSequence(src.seqlen, decoded.c_str(), false);
                copy->copyBasesOf(src, scratch);
                ASSERT_EQ(copy->seqlen, expect.seqlen);
                ASSERT_EQ(copy->packedCount, expect.packedCount) << len << " " << kind;
                ASSERT_EQ(copy->twoBitsFlag, expect.twoBitsFlag);
                ASSERT_EQ(copy->hasScores, expect.hasScores);
                ASSERT_EQ(copy->tailHighQuality, expect.tailHighQuality);
                for (int w = 0; w < copy->packedCount / 5; w++) ASSERT_EQ(copy->words[w], expect.words[w]) << w;
                // The tail can differ in size from that of a 2-bit source: 11 bases leave 3 over
                // in groups of four but only 1 in groups of five.
                ASSERT_EQ(std::string(copy->tail, size_t(len - copy->packedCount)),
                          std::string(expect.tail, size_t(len - expect.packedCount)));
                ASSERT_EQ(readAll(*copy), readAll(expect));
            }
        }
    }
}

TEST(CompressedSimpleDNA, TwoBitCodingOnlyForPureAcgt) {
    CompressedSimpleDNA d;
    pack(d, "ACGTACGTAC", true);
    EXPECT_TRUE(d.twoBitsFlag);
    // Two whole bytes cover 8 of the 10 bases; the other two go to the tail.
    EXPECT_EQ(d.packedCount, 8);
    EXPECT_EQ(d.twoBitBytes[0], 0x1B);  // A C G T = 00 01 10 11
    EXPECT_EQ(std::string(d.tail, 2), "AC");
    EXPECT_EQ(readAll(d), "ACGTACGTAC");

    pack(d, "ACGTACGTNC", true);
    // The N at index 8 would have landed in the 2-bit tail, yet it still forces the 3-bit coding:
    // the choice depends on the whole sequence, not just on the part that gets packed.
    EXPECT_FALSE(d.twoBitsFlag);
    EXPECT_EQ(d.packedCount, 10);
    EXPECT_EQ(readAll(d), "ACGTACGTNC");

    // Lower-case bases qualify for the 2-bit coding too. Eight of them leave no tail, so all come
    // back in upper case.
    pack(d, "acgtacgt", true);
    EXPECT_TRUE(d.twoBitsFlag);
    EXPECT_EQ(readAll(d), "ACGTACGT");
}

TEST(CompressedSimpleDNA, RangesMatchSourceInBothCodings) {
    std::mt19937 rng(11);
    CompressedSimpleDNA d;  // one object reused across codings and lengths
    for (int round = 0; round < 200; round++) {
        bool two = round % 2 == 0;
        int n = (int)(rng() % 300);
        std::string s = randomBases(rng, n, two ? "ACGT" : "ACGTN-");
        pack(d, s, two);
        ASSERT_EQ(d.twoBitsFlag, two);
        // The test on n keeps an empty sequence away from the modulo below, which would divide by
        // zero.
        for (int k = 0; k < 5 && n > 0; k++) {
            int start = (int)(rng() % n);
            int len = (int)(rng() % (n - start + 1));
            stringbuffer out("x"), shifted("x");
            d.getSequence(out, start, len);
            // Two decoders for the same ranges: both must append the same text to whatever the
            // buffer already holds.
            d.getSequenceByShifts(shifted, start, len);
            ASSERT_EQ(std::string(out.c_str()), "x" + s.substr(start, len)) << "n=" << n << " start=" << start;
            ASSERT_EQ(std::string(shifted.c_str()), "x" + s.substr(start, len)) << "n=" << n << " start=" << start;
        }
        // A stride of 7 shares no factor with 4 or 5, so over a long sequence it reaches every
        // position within a byte and within a word.
        for (int i = 0; i < n; i += 7) ASSERT_EQ(d.at(i), s[i]);
    }
}

TEST(CompressedSimpleDNA, SwitchingCodingsKeepsArraysApart) {
    // A long 2-bit sequence followed by a long 3-bit one must not reuse the byte count as words.
    CompressedSimpleDNA d;
    std::mt19937 rng(3);
    std::string acgt = randomBases(rng, 4000, "ACGT");
    std::string withN = randomBases(rng, 4000, "ACGTN");
    // Leaves a very small word array behind. The 2-bit sequence then needs 1000 bytes and the next
    // one 800 words; taking the byte capacity for the word capacity would write far past that
    // small array.
    pack(d, "ACGTAC", false);
    pack(d, acgt, true);
    pack(d, withN, false);
    EXPECT_EQ(readAll(d), withN);
    pack(d, acgt, true);
    EXPECT_EQ(readAll(d), acgt);
}

// Reuse: a longer, a shorter and a longer sequence again read back whole in either coding; an
// array big enough is kept, and one that must grow does so by half again at least, so that a
// run of ever longer reads reallocates a few times only.
TEST(CompressedSimpleDNA, ReusedArraysKeepContentRightAndGrowByAFactor) {
    struct Case {
        const char* what;
        bool twoBits;
        const char* alphabet;
    };
    const Case cases[] = {{"2-bit", true, "ACGT"}, {"3-bit", false, "ACGTN"}, {"3-bit asked 2-bit", true, "ACGTN-"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::mt19937 rng(11);
        CompressedSimpleDNA d;
        // Follows the coding in use at the time of the call, since the two codings keep separate
        // arrays.
        auto array = [&]() -> const void* { return d.twoBitsFlag ? (const void*)d.twoBitBytes : (const void*)d.words; };
        const std::string longer = randomBases(rng, 1003, k.alphabet), shorter = randomBases(rng, 37, k.alphabet);
        const std::string longest = randomBases(rng, 1004, k.alphabet);
        pack(d, longer, k.twoBits);
        // A fifth letter in the alphabet means the 2-bit coding cannot apply, whatever was asked
        // for.
        ASSERT_EQ(d.twoBitsFlag, k.alphabet[4] == '\0');
        const void* first = array();
        pack(d, shorter, k.twoBits);
        EXPECT_EQ(readAll(d), shorter);
        EXPECT_EQ(array(), first);
        pack(d, longest, k.twoBits);
        EXPECT_EQ(readAll(d), longest);
        // In 2 bits, 1003 bases need 250 bytes and 1004 need 251, so this passes only if the first
        // allocation left some room. In 3 bits both need 200 words.
        EXPECT_EQ(array(), first);  // within the spare room of the first
        pack(d, "", k.twoBits);
        EXPECT_EQ(d.seqlen, 0);
        pack(d, longer, k.twoBits);
        EXPECT_EQ(readAll(d), longer);
        EXPECT_EQ(array(), first);

        int moves = 0;
        const void* last = array();
        for (int n = 1000; n <= 20000; n += 10) {
            const std::string b = randomBases(rng, n, k.alphabet);
            pack(d, b, k.twoBits);
            if (array() != last) moves++;
            last = array();
            if (n % 1990 == 0) {
                ASSERT_EQ(readAll(d), b);
            }
        }
        // The needed size grows about twentyfold over the loop. With a factor of 1.5, eight moves
        // already give more than 25 times the start, whereas growing to the exact size would move
        // the array hundreds of times.
        EXPECT_LE(moves, 10);
    }
}

TEST(CompressedSimpleDNA, ReserveKeepsTheContent) {
    std::mt19937 rng(5);
    CompressedSimpleDNA d;
    const std::string b = randomBases(rng, 23, "ACGTN");
    pack(d, b, false);
    d.reserve(5000);
    // Capacity counts words, not bases: 5000 bases take 1000 words.
    EXPECT_GE(d.capacity, 1000);
    EXPECT_EQ(readAll(d), b);
    const uint16_t* words = d.words;
    const std::string longer = randomBases(rng, 5000, "ACGTN");
    pack(d, longer, false);
    // The reserved room covers the longer sequence, so the array must not move.
    EXPECT_EQ(d.words, words);
    EXPECT_EQ(readAll(d), longer);
}

TEST(CompressedSimpleDNA, QualityClasses) {
    CompressedSimpleDNA d;
    pack(d, "ACGTACGTACGT", false);  // two words and a tail of two
    std::vector<uint8_t> out;
    d.getScores(out, 0, 12);
    EXPECT_EQ(out, std::vector<uint8_t>(12, 20));  // no scores yet

    std::vector<unsigned char> q(12, 20);
    d.setScores(12, q.data());
    // A score of exactly 20 counts as high, and high groups read as 33.
    for (int i = 0; i < 12; i++) EXPECT_EQ(d.getScore(i), 33);

    // One score below 20 lowers its whole group: index 3 brings down word 0, index 11 the tail of
    // two, while word 1 stays high.
    q[3] = 19;
    q[11] = 0;
    d.setScores(12, q.data());
    out.clear();
    d.getScores(out, 0, 12);
    EXPECT_EQ(out, (std::vector<uint8_t>{13, 13, 13, 13, 13, 33, 33, 33, 33, 33, 13, 13}));
    EXPECT_EQ(d.words[0] & 0x8000, 0);
    EXPECT_EQ(d.words[1] & 0x8000, 0x8000);
    EXPECT_EQ(readAll(d), "ACGTACGTACGT");  // the quality bit does not disturb decoding

    pack(d, "ACGTACGTAC", false);  // a new sequence drops the scores
    EXPECT_EQ(d.getScore(0), 20);

    pack(d, "ACGTACGTAC", true);
    std::vector<unsigned char> high(10, 40);
    d.setScores(10, high.data());
    // The 2-bit bytes have no spare bit for quality, so scores are accepted but not kept and every
    // base reads as 20.
    EXPECT_FALSE(d.hasScores);
    for (int i = 0; i < 10; i++) EXPECT_EQ(d.getScore(i), 20);
}

TEST(CompressedSimpleDNA, AppendPacksEveryFifthBase) {
    CompressedSimpleDNA d;
    for (char c : std::string("ACGT")) d.append(c);
    EXPECT_EQ(d.packedCount, 0);
    // The fifth base completes a word, so the tail is packed and emptied.
    d.append('N');
    EXPECT_EQ(d.packedCount, 5);
    EXPECT_EQ(d.seqlen, 5);
    EXPECT_EQ(readAll(d), "ACGTN");

    std::mt19937 rng(5);
    std::string s = randomBases(rng, 1000, "ACGTN-");
    CompressedSimpleDNA grown;
    // Starts from one packed word and a tail of two, so the appends have to continue a tail left
    // by setSequence.
    pack(grown, "ACGTACG", false);
    for (char c : s) grown.append(c);
    EXPECT_EQ(readAll(grown), "ACGTACG" + s);
}

TEST(CompressedSimpleDNADeathTest, Misuse) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CompressedSimpleDNA d;
    pack(d, "ACGTACGT", false);
    EXPECT_EXIT(d.at(8), testing::ExitedWithCode(255), "Assertion:  pos >= 0 && pos < seqlen");
    EXPECT_EXIT(d.at(-1), testing::ExitedWithCode(255), "Assertion:  pos >= 0 && pos < seqlen");
    EXPECT_EXIT(d.getScore(8), testing::ExitedWithCode(255), "Assertion:  pos >= 0 && pos < seqlen");
    stringbuffer out;
    // Start 4 with length 5 would end at position 8, one past the last base.
    EXPECT_EXIT(d.getSequence(out, 4, 5), testing::ExitedWithCode(255),
                "Assertion:  start >= 0 && start \\+ len - 1 < seqlen");
    unsigned char q[4] = {1, 2, 3, 4};
    EXPECT_EXIT(d.setScores(4, q), testing::ExitedWithCode(255), "Assertion:  numScores == seqlen");
    pack(d, "ACGTACGT", true);
    // Appending works only on the 3-bit coding, so the sequence is packed again in 2 bits first.
    EXPECT_EXIT(d.append('A'), testing::ExitedWithCode(255), "Assertion:  !twoBitsFlag");
}

}  // namespace
