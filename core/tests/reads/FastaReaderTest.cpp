/*
 * Runs the FASTA reader over small files written to a temporary directory and checks both of its
 * ways of reading. The sequential calls return the byte offset of each entry, first for the
 * sequence and then for its quality scores, and the two files must stay in step. Random access
 * takes such an offset and a size, or a buffer supplied by the caller, and has to give the same
 * content. Input that cannot be used ends the process with a message, which the death tests match,
 * while lesser problems only lead to warnings.
 */
#include "reads/FastaReader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>
#include <memory>

#include "ExitCleanup.h"
#include "project/InputFile.h"
#include "reads/Sequence.h"
#include "TempDir.h"

namespace {
// Returns all stored bases whatever the clip points say, so trimmed reads can be compared with
// their full text.
std::string fullBases(const Sequence& s) {
    stringbuffer b;
    s.bases.getSequence(b, 0, s.bases.seqlen);
    return b.c_str();
}

// Copies the raw score array into a vector, which gtest can compare and print.
std::vector<int> scoresOf(const Sequence& s) { return std::vector<int>(s.quals, s.quals + s.numQualityScores); }

// A FASTA file (and quality file when qual is not null) with a reader over it.
struct FastaFixture {
    TempDir dir{"fasta"};
    std::unique_ptr<InputFile> input;
    std::unique_ptr<FastaReader> reader;

    FastaFixture(const std::string& fasta, const char* qual = nullptr, bool ref = false) {
        removeTreeAtExit(dir.path());
        const std::string p = dir.write("reads.fna", fasta);
        // The quality file is not passed on to InputFile; it is found through its name, which
        // matches the sequence file except for the extension. It therefore has to exist before the
        // reader is built.
        if (qual) dir.write("reads.qual", qual);
        input.reset(new InputFile(ref, p, InputFile::FASTA_FILE, InputFile::STANDARD_SCORES,
                                  InputFile::GENERAL_ACCNO, false));
        reader.reset(new FastaReader(input.get(), 0, 0));
    }
};

// Runs fn with the standard error stream captured.
template <class Fn>
std::string captureStderr(Fn fn) {
    // Anything still buffered must go to the real stderr before the descriptor changes hands. The
    // flush after fn does the same in the other direction.
    fflush(stderr);
    FILE* tmp = tmpfile();
    const int saved = dup(fileno(stderr));
    // Redirects the descriptor itself, so output that bypasses the stdio stream is caught as well.
    // The saved duplicate is what brings the old target back, so fn has to return normally.
    dup2(fileno(tmp), fileno(stderr));
    fn();
    fflush(stderr);
    dup2(saved, fileno(stderr));
    close(saved);
    std::string out;
    // Writing through the duplicated descriptor moved the shared file position to the end; without
    // the rewind nothing would be read.
    rewind(tmp);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, tmp)) > 0) out.append(buf, n);
    fclose(tmp);
    return out;
}

int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    // Moves on by one character after each hit, so overlapping matches would be counted too.
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

class FastaReaderDeathTest : public ::testing::Test {
protected:
    // Each death test runs in a newly started copy of the program, which builds its own fixture
    // files.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};
}  // namespace

TEST(FastaReader, BasesAreUpperCasedIubLettersBecomeNAndOtherCharactersDropped) {
    const std::string text = "; comment before the first entry\n\n>r1 some text\nacgtNNxx\nAC-G T1\r\n>r2\nRYKM\n";
    FastaFixture fx(text);
    Sequence s;
    EXPECT_EQ(fx.reader->readNextAndTell(&s, nullptr, nullptr, true, false), text.find(">r1"));
    EXPECT_STREQ(s.accno.c_str(), "r1");
    // Letters other than A, C, G and T, such as x, become N, while '-', the space, the digit and
    // the carriage return disappear. The two sequence lines join into one read.
    EXPECT_EQ(fullBases(s), "ACGTNNNNACGT");
    // The description of r1 stands on the third line, after the comment and an empty line.
    EXPECT_EQ(fx.reader->numLinesBeforeFirst, 3);
    s.clear();
    EXPECT_EQ(fx.reader->readNextAndTell(&s, nullptr, nullptr, true, false), text.find(">r2"));
    EXPECT_EQ(fullBases(s), "NNNN");
    EXPECT_TRUE(fx.reader->isEof());
}

TEST(FastaReader, UpperCaseRunsAndCallerBuffer) {
    FastaFixture fx(">r\naaCCG\ntTT\n");
    std::vector<std::pair<int, int>> runs;
    stringbuffer out;
    Sequence s;
    fx.reader->readNextAndTell(&s, &out, &runs, true, false);
    EXPECT_STREQ(out.c_str(), "AACCGTTT");
    // Runs are 1-based with both ends included, and they count across line breaks: CCG covers 3 to
    // 5, and TT, after the lower-case t, covers 7 to 8.
    EXPECT_EQ(runs, (std::vector<std::pair<int, int>>{{3, 5}, {7, 8}}));
    EXPECT_EQ(s.bases.seqlen, 0);  // the bases went to the caller's buffer
}

TEST(FastaReader, DescriptionAnnotations) {
    struct Case {
        const char* what;
        const char* desc;
        int clipStart, clipEnd;  // 1-based clip on the 100-base read
        char dir;
    };
    const Case cases[] = {
        {"zero trim points mean the whole read", "trim=0-0", 1, 100, char(255)},
        {"end beyond the read is cut to its length", "trim=20-150 dir=Forward", 20, 100, 'F'},
        {"plain text only", "from a sample", 1, 100, char(255)},
        {"dir rev", "dir=rev trim=5-60", 5, 60, 'R'},
        {"unknown dir value", "dir=x", 1, 100, char(255)},
    };
    const std::string bases(100, 'A');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FastaFixture fx(std::string(">r1 ") + c.desc + "\n" + bases + "\n");
        Sequence s;
        fx.reader->readNextAndTell(&s, nullptr, nullptr, true, true);
        // The clip is kept 0-based with an inclusive end: trim=20-150 on 100 bases is cut to
        // 20-100 and stored as 19 and 99.
        EXPECT_EQ(s.clipOffset, c.clipStart - 1);
        EXPECT_EQ(s.clipEnd, c.clipEnd - 1);
        ASSERT_NE(s.annot, nullptr);
        // A direction is stored as F or R; without a recognised dir value the field holds
        // char(255).
        EXPECT_EQ(s.annot->direction, c.dir);
        EXPECT_EQ(s.annot->description, c.desc);
    }
    // The space at the end of this description is not kept, and the unknown key other raises no
    // problem.
    FastaFixture fx(">r1 phd=a.phd.1 scf=a.scf scfpoints=12 template=t1 library=lib other=1 \nACGT\n");
    Sequence s;
    fx.reader->readNextAndTell(&s, nullptr, nullptr, true, true);
    EXPECT_EQ(s.annot->phd, "a.phd.1");
    EXPECT_EQ(s.annot->scf, "a.scf");
    EXPECT_EQ(s.annot->scfPoints, 12);
    EXPECT_EQ(s.annot->templateName, "t1");
    EXPECT_EQ(s.annot->library, "lib");
    // Without a trim annotation the field stays at INTNULL, which differs from an explicit 0.
    EXPECT_EQ(s.annot->trimStart, INTNULL);
    EXPECT_EQ(s.annot->description, "phd=a.phd.1 scf=a.scf scfpoints=12 template=t1 library=lib other=1");
}

TEST(FastaReader, OutOfRangeTrimWarningsStopAfterNine) {
    std::string text;
    // An end point of 50 on ten bases is a warning and not an error, so all twelve reads are
    // returned.
    for (int i = 0; i < 12; ++i) text += ">r" + std::to_string(i) + " trim=2-50\nACGTACGTAC\n";
    FastaFixture fx(text);
    const std::string err = captureStderr([&] {
        Sequence s;
        for (int i = 0; i < 12; ++i) fx.reader->readNextAndTell(&s, nullptr, nullptr, true, true);
    });
    // Nine reads get their own warning; after that a single summary line stands for the rest.
    EXPECT_EQ(countOf(err, "Warning:  End trim point 50 for sequence "), 9);
    EXPECT_EQ(countOf(err, "Warning:  Many sequences in file contain out-of-range trimpoints:  reads.fna\n"), 1);
    const std::string unknown = captureStderr([&] {
        // Both annotations are unusable, yet the read is still delivered, with one warning for
        // each.
        FastaFixture other(">q dir=x trim=a-3\nACGT\n");
        Sequence s;
        other.reader->readNextAndTell(&s, nullptr, nullptr, true, true);
    });
    EXPECT_NE(unknown.find("Warning: Unknown value 'x' appears in 'dir' annotation for accno 'q' in file: reads.fna\n"),
              std::string::npos);
    EXPECT_NE(unknown.find("Warning: Non-digit character 'a-3' appears in 'trim' annotation for accno 'q'"),
              std::string::npos);
}

TEST(FastaReader, ReferenceDescriptionsAreNotParsed) {
    FastaFixture fx(">chr1 trim=5-8\nACGTACGTAC\n", nullptr, true);
    Sequence s;
    fx.reader->readNextAndTell(&s, nullptr, nullptr, true, true);
    // For a reference, text such as trim=5-8 is plain description: no annotation object is made
    // and all ten bases count.
    EXPECT_EQ(s.annot, nullptr);
    EXPECT_EQ(s.length, 10);
}

TEST(FastaReader, QualityEntriesInStep) {
    // The scores of r2 are spread over two lines, with a leading space and a leading zero; line
    // ends merely separate scores.
    FastaFixture fx(">r1\nACG\n>r2\nAC\nGT\n", ">r1\n40 9 37\n>r2\n1\n2 3\n 04\n");
    Sequence s;
    EXPECT_EQ(fx.reader->readNextAndTell(&s, nullptr, nullptr, true, true), 0u);
    EXPECT_EQ(fx.reader->readNextQualAndTell(&s, true), 0u);
    EXPECT_EQ(scoresOf(s), (std::vector<int>{40, 9, 37}));
    s.clear();
    // Offsets belong to each file separately: r2 starts at byte 8 of the sequence file but at byte
    // 12 of the quality file.
    EXPECT_EQ(fx.reader->readNextAndTell(&s, nullptr, nullptr, true, true), 8u);
    EXPECT_EQ(fx.reader->readNextQualAndTell(&s, true), 12u);
    EXPECT_EQ(scoresOf(s), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(fx.reader->isQualEof());
}

TEST(FastaReader, RandomAccessMatchesTheSequentialWalk) {
    const std::string fasta = ">r1 trim=2-3\nAAC\n>r2 library=L\ncgta\nCC\n";
    FastaFixture fx(fasta, ">r1\n10 20 30\n>r2\n1 2 3 4 5 6\n");
    Sequence s;
    // Random access into a used object must replace its old bases, here without a call to clear.
    s.setSequence("GGGGGG");  // stale content is replaced
    const size_t at = fasta.find(">r2");
    fx.reader->readSequence(&s, at, fasta.size() - at, true);
    EXPECT_STREQ(s.accno.c_str(), "r2");
    EXPECT_EQ(fullBases(s), "CGTACC");
    EXPECT_EQ(s.annot->library, "L");
    // The first quality entry takes 13 bytes and the second 16, so these two numbers select
    // exactly r2.
    fx.reader->readScores(&s, 13, 16);
    EXPECT_EQ(scoresOf(s), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    // The large-entry path restarts the sequential reader at the offset.
    s.clear();
    fx.reader->readSequence(&s, 0, 0, true);
    // Trimming to 2-3 sets only the clip points; all three bases remain stored.
    EXPECT_EQ(fullBases(s), "AAC");
    fx.reader->readScores(&s, 0, 0);
    EXPECT_EQ(scoresOf(s), (std::vector<int>{10, 20, 30}));
    // From a caller's buffer: the two-digit score that ends the buffer is complete.
    std::string q = ">r1\n10 20 33";
    fx.reader->readScores(&s, 0, q.size(), reinterpret_cast<unsigned char*>(&q[0]));
    EXPECT_EQ(scoresOf(s), (std::vector<int>{10, 20, 33}));
}

TEST(FastaReader, ExtraScoresInRandomAccessAreDroppedWithoutATerminal) {
    // The replacement lasts for the rest of this process, not just for this test.
    FILE* in = freopen("/dev/null", "r", stdin);  // no terminal: no question is asked
    ASSERT_NE(in, nullptr);
    FastaFixture fx(">r1\nACG\n", ">r1\n1 2 3 4\n");
    Sequence s;
    fx.reader->readSequence(&s, 0, 8, true);
    testing::internal::CaptureStdout();
    // The sequence has to be read first, because the number of scores is checked against its
    // length.
    fx.reader->readScores(&s, 0, 12);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "New read num scores differs from seq length (seq=3 scores=4)\n");
    // Surplus scores are cut from the end, which leaves the first three.
    EXPECT_EQ(scoresOf(s), (std::vector<int>{1, 2, 3}));
}

TEST_F(FastaReaderDeathTest, FileAndEntryErrors) {
    struct Case {
        const char* what;
        const char* fasta;
        const char* qual;
        bool applyTrim;
        const char* message;
    };
    const Case cases[] = {
        {"no description line", "ACGT\nACGT\n", nullptr, true,
         "^Error:  Invalid fasta file format \\(no beginning '>' found in file\\):  reads\\.fna\n$"},
        {"description line ends the file", ">r1", nullptr, true,
         "^Error:  Invalid fasta file format \\(no beginning '>' found in file\\):  reads\\.fna\n$"},
        {"start after end", ">r1 trim=50-10\nACGT\n", nullptr, true,
         "^Error:  Invalid trim points 50 and 10 for sequence r1 of length 4 in file:  reads\\.fna\n$"},
        {"start beyond the read", ">r1 trim=8-9\nACGT\n", nullptr, true,
         "^Error:  Invalid trim points 8 and 9 for sequence r1 of length 4 in file:  reads\\.fna\n$"},
        {"score of three digits", ">r1\nACG\n", ">r1\n10 100 3\n", true,
         "^Error:  Invalid quality score '100' in quality score file:  reads\\.qual\n$"},
        {"score of eleven digits", ">r1\nACG\n", ">r1\n10 12345678901 3\n", true,
         "^Error:  Invalid quality score '12345678901' in quality score file:  reads\\.qual\n$"},
        {"score with leading zeros", ">r1\nACG\n", ">r1\n10 0007\n3\n", true,
         "^Error:  Invalid quality score '0007' in quality score file:  reads\\.qual\n$"},
        {"non-digit score", ">r1\nACG\n", ">r1\n10 x 3\n", true,
         "^Error:  Non-digit character 'x' appears in quality score file:  reads\\.qual\n$"},
        {"accessions out of step", ">read1\nACG\n", ">read10\n1 2 3\n", true,
         "^Error:  accno read1 appears next in fasta file, but read10 appears next in qual file\\.\n$"},
        {"fewer scores than bases", ">r1\nACGT\n", ">r1\n1 2 3\n", true,
         "^Error:  Number of quality scores \\(3\\) for r1 differs from raw seq length \\(4\\):  reads\\.qual\n$"},
        {"fewer scores without the check", ">r1\nACGT\n", ">r1\n1 2 3\n", false,
         "^Error:  Number of quality scores \\(3\\) for r1 differs from raw seq length \\(4\\):  reads\\.qual\n$"},
        {"more scores than bases", ">r1\nACG\n", ">r1\n1 2 3 4\n", true,
         "^Error:  Number of quality scores \\(4\\) for r1 differs from raw seq length \\(3\\):  reads\\.qual\n$"},
        {"quality file without description", ">r1\nACG\n", "1 2 3\n", true,
         "^Error:  Invalid quality score file format \\(no beginning '>' found in file\\):  reads\\.qual\n$"},
    };
    // The patterns are anchored at both ends, so the message must be the only thing on stderr. Two
    // limits show up only by comparing cases: a start beyond the read is fatal, though an end
    // beyond it is just cut back, and a score is judged by its number of digits, so 0007 is
    // refused despite its small value.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FastaFixture fx(c.fasta, c.qual);
        Sequence s;
        // Both calls belong to the statement, since errors in the sequence file appear in the
        // first and those in the quality file in the second.
        EXPECT_EXIT(
            {
                fx.reader->readNextAndTell(&s, nullptr, nullptr, true, c.applyTrim);
                fx.reader->readNextQualAndTell(&s, c.applyTrim);
            },
            ::testing::ExitedWithCode(255), c.message);
    }
}

TEST_F(FastaReaderDeathTest, RandomAccessErrors) {
    FastaFixture fx(">r1\nACGT\n", ">r1\n1 2 3\n");
    Sequence s;
    // Asks for 100 bytes from offset 5 of a nine-byte file; a short read is an error and does not
    // give a partial entry.
    EXPECT_EXIT(fx.reader->readSequence(&s, 5, 100, true), ::testing::ExitedWithCode(255),
                "^Error:  Unable to read FASTA entry\\.\n$");
    // Loads the four bases outside the death tests, since the score checks that follow need a
    // sequence to compare with.
    fx.reader->readSequence(&s, 0, 9, true);
    // Too few scores are fatal in random access too, unlike surplus ones, which can be dropped.
    EXPECT_EXIT(
        {
            FILE* in = freopen("/dev/null", "r", stdin);
            (void)in;
            fx.reader->readScores(&s, 0, 10);
        },
        ::testing::ExitedWithCode(255), "Error:  Number of quality scores \\(3\\) for r1 differs");
    std::string bad = ">r1\n1 x 3\n";
    // The scores come from the caller's buffer and not from disk, yet the message still names the
    // quality file.
    EXPECT_EXIT(
        {
            FILE* in = freopen("/dev/null", "r", stdin);
            (void)in;
            fx.reader->readScores(&s, 0, bad.size(), reinterpret_cast<unsigned char*>(&bad[0]));
        },
        ::testing::ExitedWithCode(255), "^Error:  Non-digit character 'x' appears in quality score file:  reads\\.qual\n$");
    // Reading on after the last entry is an error and not an empty result, so a caller has to ask
    // isEof first. The quoted description line is empty because nothing was left to read.
    EXPECT_EXIT(
        {
            FastaFixture empty(">r1\nACGT\n");
            Sequence t;
            empty.reader->readNextAndTell(&t, nullptr, nullptr, true, true);
            empty.reader->readNextAndTell(&t, nullptr, nullptr, true, true);
        },
        ::testing::ExitedWithCode(255), "Error:  No '>' found at beginning of FASTA description line:  \n");
}
