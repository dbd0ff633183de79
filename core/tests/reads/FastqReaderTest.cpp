/*
 * Checks FastqReader along its two ways of reading: readNextAndTell walks a file entry by entry
 * and returns each entry's offset and size, and readSequence decodes one entry from an offset and
 * size, or from a buffer the caller passes. FastqFixture writes the text to a temporary file and
 * builds the reader over an InputFile on it; the tests then compare bases and scores as plain
 * strings and vectors. Malformed input ends the process with status 255, so those cases run as
 * death tests that match the message on stderr.
 */
#include "reads/FastqReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "ExitCleanup.h"
#include "project/InputFile.h"
#include "reads/Sequence.h"
#include "TempDir.h"

namespace {
std::string fullBases(const Sequence& s) {
    stringbuffer b;
    s.bases.getSequence(b, 0, s.bases.seqlen);
    return b.c_str();
}

// The vector takes its length from numQualityScores, so a wrong score count fails the comparison
// just as a wrong value does.
std::vector<int> scoresOf(const Sequence& s) { return std::vector<int>(s.quals, s.quals + s.numQualityScores); }

// Member order matters: destruction runs in reverse, so the reader goes before the InputFile whose
// raw pointer it was given, and both go before the directory that holds the file.
struct FastqFixture {
    TempDir dir{"fastq"};
    std::unique_ptr<InputFile> input;
    std::unique_ptr<FastqReader> reader;

    explicit FastqFixture(const std::string& text, bool phred64 = false) {
        // exit() does not destroy local objects, so a child that ends inside EXPECT_EXIT never
        // runs the TempDir destructor; the path is registered for exit cleanup as well.
        removeTreeAtExit(dir.path());
        const std::string p = dir.write("reads.fastq", text);
        input.reset(new InputFile(false, p, InputFile::FASTQ_FILE,
                                  phred64 ? InputFile::ILLUMINA_SCORES : InputFile::STANDARD_SCORES,
                                  InputFile::GENERAL_ACCNO, false));
        reader.reset(new FastqReader(input.get(), 0, 0));
    }
};

class FastqReaderDeathTest : public ::testing::Test {
protected:
    // The threadsafe style starts the test binary again for a death test and runs the test body up
    // to that statement. Whatever stands before an EXPECT_EXIT therefore also runs in the child
    // and must come out the same there.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};
}  // namespace

TEST(FastqReader, QualityEncodings) {
    struct Case {
        bool phred64;
        const char* quals;
        std::vector<int> want;
    };
    // A score is the character code less 33, or less 64 for phred64, held within 0 to 64. 'I' is
    // 73 - 33 = 40 and 'h' is 104 - 64 = 40; '!' (33) lies below the offset 64 and gives 0, while
    // '~' gives 126 - 64 = 62 in one encoding and 93, cut to 64, in the other.
    const Case cases[] = {
        {false, "II5", {40, 40, 20}},
        {true, "hhT", {40, 40, 20}},
        {true, "!@~", {0, 0, 62}},   // below the offset: 0
        {false, "a~!", {64, 64, 0}}, // above offset + 64: 64
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quals);
        FastqFixture fx(std::string("@r1 desc\nacg\n+r1\n") + c.quals + "\n", c.phred64);
        Sequence s;
        const auto at = fx.reader->readNextAndTell(&s, nullptr, nullptr, true, false);
        EXPECT_EQ(at.first, 0u);
        // The accession ends at the first blank, so "desc" is not part of it; the lower-case bases
        // come back in upper case.
        EXPECT_STREQ(s.accno.c_str(), "r1");
        EXPECT_EQ(fullBases(s), "ACG");
        EXPECT_EQ(scoresOf(s), c.want);
    }
}

TEST(FastqReader, OffsetsSizesAndTheLastEntryWithoutNewline) {
    // Entries a and b take 15 bytes each (3+5+2+5 and 5+4+2+4), and c takes 7, so they begin at 0,
    // 15 and 30, and d begins at 37. Entry d has no final newline and its size is the 10 bytes up
    // to the end of the file.
    const std::string text = "@a\nACGT\n+\nIIII\n@b x\nNNa\n+\n###\n@c\n\n+\n\n@d\nTT\n+\nII";
    FastqFixture fx(text);
    Sequence s;
    std::vector<std::pair<int, int>> runs;
    auto e = fx.reader->readNextAndTell(&s, nullptr, &runs, true, false);
    EXPECT_EQ(e, std::make_pair(uint64_t(0), uint64_t(15)));
    // The third argument is optional: here it receives one pair for the four-base read, and the
    // other calls pass nullptr.
    EXPECT_EQ(runs, (std::vector<std::pair<int, int>>{{1, 4}}));
    e = fx.reader->readNextAndTell(&s, nullptr, nullptr, true, false);
    EXPECT_EQ(e, std::make_pair(uint64_t(15), uint64_t(15)));
    EXPECT_EQ(fullBases(s), "NNA");
    EXPECT_EQ(scoresOf(s), (std::vector<int>{2, 2, 2}));
    // An empty entry only warns.
    testing::internal::CaptureStderr();
    // The record still holds NNA from entry b, so it is emptied first and the length checked below
    // belongs to entry c.
    s.clear();
    e = fx.reader->readNextAndTell(&s, nullptr, nullptr, true, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error:  Invalid fastq file format (no sequence for description):  @c\n");
    EXPECT_EQ(s.bases.seqlen, 0);
    e = fx.reader->readNextAndTell(&s, nullptr, nullptr, true, false);
    EXPECT_EQ(e, std::make_pair(uint64_t(text.find("@d")), uint64_t(text.size() - text.find("@d"))));
    EXPECT_EQ(fullBases(s), "TT");
    EXPECT_TRUE(fx.reader->isEof());
    // Without readEntry only the accession is taken.
    FastqFixture again(text);
    s.clear();
    // The size comes back as 0 because the entry's end is not reached when only its description is
    // taken.
    EXPECT_EQ(again.reader->readNextAndTell(&s, nullptr, nullptr, false, false), std::make_pair(uint64_t(0), uint64_t(0)));
    EXPECT_STREQ(s.accno.c_str(), "a");
}

TEST(FastqReader, RandomAccessByOffsetAndSize) {
    const std::string text = "@a\nACGT\n+\nIIII\n@b x\nggtN\n+b x\n5I5I\n";
    FastqFixture fx(text, false);
    Sequence s;
    // Offset 15 and size 20 are what a sequential pass would report for entry b. Its plus line
    // repeats the description, which must not upset the decode.
    fx.reader->readSequence(&s, 15, text.size() - 15, true, true);
    EXPECT_STREQ(s.accno.c_str(), "b");
    EXPECT_EQ(fullBases(s), "GGTN");
    EXPECT_EQ(scoresOf(s), (std::vector<int>{20, 40, 20, 40}));
    s.clear();
    fx.reader->readSequence(&s, 0, 15, false, true);  // scores only
    EXPECT_EQ(s.bases.seqlen, 0);
    EXPECT_EQ(scoresOf(s), (std::vector<int>{40, 40, 40, 40}));
    // The quality line starts with '+', which is score 43 - 33 = 10 here and must not be taken for
    // the plus line.
    std::string buf = "@m\nAC\n+\n+I\n";
    // With a buffer given, the entry comes from there and not from the file, whose entry at offset
    // 0 is a. The record is not cleared, so its four old scores must give way to the two new ones.
    fx.reader->readSequence(&s, 0, buf.size(), true, true, reinterpret_cast<unsigned char*>(&buf[0]));
    EXPECT_STREQ(s.accno.c_str(), "m");
    EXPECT_EQ(scoresOf(s), (std::vector<int>{10, 40}));
}

// A record with room for the quality line takes the scores straight; one without goes through
// the reader's buffer: both must hold the same read, whatever the record held before.
TEST(FastqReader, RandomAccessScoresAlikeIntoRecordsOfAnyRoom) {
    struct Case {
        const char* what;
        std::string entry;
        std::string bases;
        std::vector<int> scores;
    };
    const std::string odd(33, 'a'), oddQuals(33, '~');
    const std::vector<int> oddScores(33, 64);
    // Letters other than A, C, G and T become N, as R, y and X do in the first case. Carriage
    // returns, blanks and tabs take up no score position: "I 5\tI" is three scores. Scores past
    // the last base are cut off.
    const Case cases[] = {
        {"every base character and case", "@r1\nACGTNacgtnRyX\n+\n!!!!!!!!!!!!~\n", "ACGTNACGTNNNN",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64}},
        {"quality 0 and 93", "@r2 d\nACG\n+\n!~!\n", "ACG", {0, 64, 0}},
        {"CRLF line ends", "@r3\r\nACGT\r\n+\r\nI5I5\r\n", "ACGT", {40, 20, 40, 20}},
        {"blanks among the scores", "@r4\nACG\n+\nI 5\tI\n", "ACG", {40, 20, 40}},
        {"extra scores dropped", "@r5\nAC\n+\nIII5\n", "AC", {40, 40}},
        {"odd length, no final newline", "@r6\n" + odd + "\n+\n" + oddQuals, std::string(33, 'A'), oddScores},
    };
    // This one-base file only serves to construct the reader, since the reads below bring their
    // own buffers.
    FastqFixture fx("@x\nA\n+\nI\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string buf = c.entry;
        // Stderr is captured and thrown away because this test compares decoded values only; the
        // wording of the extra-score warning has its own test.
        auto decode = [&](Sequence& s) {
            testing::internal::CaptureStderr();
            fx.reader->readSequence(&s, 0, buf.size(), true, true, reinterpret_cast<unsigned char*>(&buf[0]));
            testing::internal::GetCapturedStderr();
        };
        // The same entry goes into four records: one with nothing reserved, one with ample room,
        // one with room for exactly the expected bases and scores, and one that has already held a
        // longer read.
        Sequence fresh, roomy, tight, reused;
        roomy.reserve(200, 200, 0, 0);
        tight.reserve(int(c.bases.size()), int(c.bases.size()), 0, 0);
        reused.reserve(200, 200, 0, 0);
        // At 150 bases this read is longer than any case, the longest being 33, so leftovers of it
        // would show behind a shorter result.
        std::string longer = "@long\n" + std::string(150, 'C') + "\n+\n" + std::string(150, '5') + "\n";
        fx.reader->readSequence(&reused, 0, longer.size(), true, true, reinterpret_cast<unsigned char*>(&longer[0]));
        for (Sequence* s : {&fresh, &roomy, &tight, &reused}) {
            s->clear();
            decode(*s);
            EXPECT_EQ(fullBases(*s), c.bases);
            EXPECT_EQ(scoresOf(*s), c.scores);
        }
    }
}

// Generated entries against a character-by-character decode: lines of every length to 80 (the
// wide conversions and their last block), every base character in either case, characters the
// base line skips, blanks among the scores, scores 0 to 93, CRLF ends, the entry at the
// buffer's end with or without its final newline.
TEST(FastqReader, RandomAccessMatchesACharacterByCharacterDecode) {
    // The four repeats of ACGT make plain bases likelier than the rest. The last four characters,
    // '-', '.', '*' and carriage return, are no letters and must vanish from the result.
    const std::string baseChars = "ACGTACGTACGTACGTNacgtnRYKMSWBDHVryxX-.*\r";
    // The order matters: indexes 0 to 7 are score characters, and 8 and 9 are the blanks, which
    // the loop below picks by index.
    const std::string qualChars = "!\"#5?I^~ \t";
    // A fixed seed gives the same entries on every run, so a failure can be repeated. The
    // multiplication wraps modulo 2^32, which is well defined for unsigned values, and the upper
    // 16 bits are used because the low bits of such a generator repeat after short periods.
    uint32_t rng = 12345;
    auto next = [&](uint32_t n) {
        rng = rng * 1103515245u + 12345u;
        return (rng >> 16) % n;
    };
    FastqFixture fx("@x\nA\n+\nI\n");
    Sequence reused;
    reused.reserve(200, 200, 0, 0);
    for (int len = 1; len <= 80; len++) {
        // Variants 0 and 1 hold plain bases only. From 2 on about one character in twelve is drawn
        // from baseChars, in 5 about half; from 3 on blanks are mixed into the scores, and 4 adds
        // three extra scores. Odd variants end lines with CRLF, and variant 1 has no final
        // newline.
        for (int variant = 0; variant < 6; variant++) {
            // Mostly plain bases, so that the wide paths see long runs before anything else.
            std::string line, quals;
            for (int i = 0; i < len; i++) {
                const bool odd = variant >= 2 && next(variant == 5 ? 2 : 12) == 0;
                line += odd ? baseChars[next(uint32_t(baseChars.size()))] : "ACGT"[next(4)];
            }
            std::string wantBases;
            // The expected bases follow the plain rule one character at a time: "aR-" gives "AN",
            // as '-' is dropped and R is no plain base.
            for (char c : line)
                if (isalpha(static_cast<unsigned char>(c)))
                    wantBases += strchr("ACGT", toupper(c)) != nullptr ? char(toupper(c)) : 'N';
            std::vector<int> wantScores;
            // The loop counts scores, not characters, so blanks lengthen the line without using up
            // a score. It stops right after a score, so the quality line never ends in a blank.
            while (wantScores.size() < wantBases.size() + (variant == 4 ? 3 : 0)) {
                const bool blank = variant >= 3 && next(8) == 0;
                const char q = blank ? qualChars[8 + next(2)] : qualChars[next(8)];
                quals += q;
                if (!blank) wantScores.push_back(std::min(64, q - 33));
            }
            // Cuts the three extra scores of variant 4, which the reader has to drop too.
            wantScores.resize(wantBases.size());
            const char* eol = variant % 2 ? "\r\n" : "\n";
            std::string entry = std::string("@g") + std::to_string(len) + eol + line + eol + "+" + eol + quals;
            if (variant != 1) entry += eol;
            SCOPED_TRACE(entry);
            Sequence fresh;
            // The fresh record is new for each entry, while the reused one lives through all 480
            // and so meets shorter reads after longer ones and the reverse.
            for (Sequence* s : {&fresh, &reused}) {
                s->clear();
                testing::internal::CaptureStderr();
                fx.reader->readSequence(s, 0, entry.size(), true, true, reinterpret_cast<unsigned char*>(&entry[0]));
                testing::internal::GetCapturedStderr();
                ASSERT_EQ(fullBases(*s), wantBases);
                ASSERT_EQ(scoresOf(*s), wantScores);
            }
        }
    }
}

TEST(FastqReader, ExtraScoresAreWarnedAndDropped) {
    FastqFixture fx("@r\nACG\n+\nIIII\n");
    Sequence s;
    testing::internal::CaptureStderr();
    // Too many scores only bring a warning and the first three are kept; too few, tested below,
    // end the process.
    fx.reader->readNextAndTell(&s, nullptr, nullptr, true, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "New read num scores differs from seq length (seq=3 scores=4):  @r\n");
    EXPECT_EQ(scoresOf(s), (std::vector<int>{40, 40, 40}));
}

TEST_F(FastqReaderDeathTest, MalformedEntries) {
    struct Case {
        const char* what;
        const char* text;
        // A regular expression matched against the child's stderr. With ^ and $ around it nothing
        // else may be printed; the last case has no ^, so other output may come first.
        const char* message;
    };
    const Case cases[] = {
        {"no '@' on the first line", "r1\nACGT\n+\nIIII\n",
         "^Error:  Invalid fastq file format \\(no beginning '@' found in file\\):  reads\\.fastq\n$"},
        {"empty file", "", "^Error:  Invalid fastq file format \\(no beginning '@' found in file\\):  reads\\.fastq\n$"},
        {"sequence line begins with '+'", "@r1\n+\nIIII\n",
         "^Error:  Invalid fastq file format \\(sequence line began with '\\+' for entry\\):  @r1\n$"},
        {"wrapped sequence", "@r1\nACGT\nACGT\n+\nIIIIIIII\n",
         "^Error:  Invalid fastq file format \\('\\+' line not found as third line of entry\\):  @r1\n$"},
        {"wrapped qualities", "@r1\nACGT\n+\nII\nII\n@r2\nA\n+\nI\n",
         "^Error:  Invalid fastq file format \\(multiple lines used in entry\\):  @r1\n$"},
        {"fewer scores than bases", "@r1\nACGT\n+\nIII\n",
         "Error:  Number of quality scores \\(3\\) for r1 differs from raw seq length \\(4\\):  reads\\.fastq\n$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FastqFixture fx(c.text);
        Sequence s;
        EXPECT_EXIT(fx.reader->readNextAndTell(&s, nullptr, nullptr, true, false), ::testing::ExitedWithCode(255),
                    c.message);
    }
    FastqFixture fx("@r1\nACGT\n+\nIIII\n");
    Sequence s;
    // This read takes the only entry. The next call finds the end of the file and ends the process
    // with an empty description in the message, so a caller has to ask isEof before reading on.
    fx.reader->readNextAndTell(&s, nullptr, nullptr, true, false);
    EXPECT_EXIT(fx.reader->readNextAndTell(&s, nullptr, nullptr, true, false), ::testing::ExitedWithCode(255),
                "Error:  No '@' found at beginning of Fastq description line:  \n");
}

TEST_F(FastqReaderDeathTest, RandomAccessChecksTheEntrySize) {
    const std::string text = "@r1\nACGT\n+\nIII\n";
    FastqFixture fx(text);
    Sequence s;
    // The file holds 15 bytes. The sizes 100100 and 16 both reach past its end, by far and by a
    // single byte, while 7 stops inside the sequence line.
    EXPECT_EXIT(fx.reader->readSequence(&s, 0, 100100, true, true), ::testing::ExitedWithCode(255),
                "^Error:  Unable to read Fastq entry\\.\n$");
    EXPECT_EXIT(fx.reader->readSequence(&s, 0, text.size() + 1, true, true), ::testing::ExitedWithCode(255),
                "^Error:  Unable to read Fastq entry\\.\n$");
    EXPECT_EXIT(fx.reader->readSequence(&s, 0, 7, true, true), ::testing::ExitedWithCode(255),
                "^Error:  Unable to read Fastq entry\\.\n$");  // the plus line lies outside the entry
    // With the right size the entry can be read, and only then does the comparison of three scores
    // with four bases fail.
    EXPECT_EXIT(fx.reader->readSequence(&s, 0, text.size(), true, true), ::testing::ExitedWithCode(255),
                "Error:  Number of quality scores \\(3\\) for r1 differs from raw seq length \\(4\\)");
}

// A quality line of 2^31 bytes (a sparse file: a few KB of disk) is refused as soon as it passes
// the largest entry the reader can read back, before it costs its size in memory.
TEST_F(FastqReaderDeathTest, OverLongLinesAreRefused) {
    TempDir dir("fastqlong");
    removeTreeAtExit(dir.path());
    const std::string head = "@r1\nACGT\n+\n";
    const std::string path = dir.write("big.fastq", head);
    // Mode "r+" keeps the 11 bytes already written, where "w" would empty the file.
    FILE* f = fopen(path.c_str(), "r+");
    ASSERT_NE(f, nullptr);
    // The shift is done in off_t because 1 << 31 does not fit a 32-bit int. The line starts after
    // the 11 bytes of the head and ends at 11 + 2^31.
    const off_t lineEnd = off_t(head.size()) + (off_t(1) << 31);
    // Growing the file this way leaves a hole that reads as zero bytes, so the quality line holds
    // no newline before lineEnd.
    ASSERT_EQ(ftruncate(fileno(f), lineEnd), 0);
    ASSERT_EQ(fseeko(f, lineEnd, SEEK_SET), 0);
    ASSERT_GE(fputs("\n@r2\nA\n+\nI\n", f), 0);
    // Buffered output may reach the file only at the close, so a failure here would mean that the
    // tail is missing.
    ASSERT_EQ(fclose(f), 0);
    InputFile in(false, path, InputFile::FASTQ_FILE, InputFile::STANDARD_SCORES, InputFile::GENERAL_ACCNO, false);
    FastqReader reader(&in, 0, 0);
    Sequence s;
    EXPECT_EXIT(reader.readNextAndTell(&s, nullptr, nullptr, true, false), ::testing::ExitedWithCode(255),
                "^Error:  Invalid fastq file format \\(line too long\\):  big\\.fastq\n$");

    // The longest line an entry can hold still reads.
    const std::string longest = std::string(100099, 'A');
    FastqFixture fx("@r1\n" + longest + "\n+\n" + std::string(100099, 'I') + "\n");
    fx.reader->readNextAndTell(&s, nullptr, nullptr, true, false);
    EXPECT_EQ(s.bases.seqlen, 100099);
    // One more base makes 100100 characters. The message shows that the length stops the read,
    // before the single score could be compared with the bases.
    FastqFixture over("@r1\n" + longest + "A\n+\nI\n");
    EXPECT_EXIT(over.reader->readNextAndTell(&s, nullptr, nullptr, true, false), ::testing::ExitedWithCode(255),
                "^Error:  Invalid fastq file format \\(line too long\\):  reads\\.fastq\n$");
}
