/*
 * Checks that checkFastaFile and checkFastqFile recognize their format from a file's content, and
 * that checkFastqFile reports the score encoding and a number for the name style through its
 * reference arguments. Each case writes a small file to a temporary directory and passes its path.
 * The last test writes the same reads as SFF, FASTA and FASTQ and expects each file to be claimed
 * by exactly one of the three format tests.
 */
#include "reads/ReadFileCheck.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "reads/SffFormat.h"
#include "SffWriter.h"
#include "TempDir.h"

namespace {
// nameFmt is used as the format string and must hold a single %d, which receives numbers from 1.
// The text in second follows the name after a blank, and the quality line repeats one character to
// the length of the sequence.
std::string fastqEntries(int n, const std::string& nameFmt, const std::string& seq, char qual,
                         const std::string& second = "") {
    std::string out;
    for (int i = 0; i < n; ++i) {
        char name[200];
        snprintf(name, sizeof name, nameFmt.c_str(), i + 1);
        out += "@" + std::string(name) + (second.empty() ? "" : " " + second) + "\n" + seq + "\n+\n" +
               std::string(seq.size(), qual) + "\n";
    }
    return out;
}

// The first test of the project commands: the SFF magic number at offset 0.
bool hasSffMagic(const std::string& path) {
    unsigned char b[4];
    FILE* fp = fopen(path.c_str(), "rb");
    if (!fp) return false;
    const bool got = fread(b, 1, 4, fp) == 4;
    fclose(fp);
    // The number is stored with its highest byte first. The bytes are widened to uint32_t before
    // the shift, as a byte of 128 or more shifted by 24 would overflow an int.
    const uint32_t magic = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    return got && magic == SffFormat::MAGIC;
}
}  // namespace

TEST(ReadFileCheck, Fasta) {
    TempDir dir("sniff");
    struct Case {
        const char* what;
        std::string text;
        bool want;
    };
    // Three bytes above 127 are let through and four are not. The blank after \x83 is needed: a
    // hex escape takes in all hex digits that follow, so the A and C of ACGT would become part of
    // it.
    const Case cases[] = {
        {"blank lines and comments first", "\n# made by hand\n;x\n>r1\nacgtn\n", true},
        {"empty first sequence before the next entry", ">r1\n\n>r2\nACGT\n", false},
        {"no description line", "ACGT\nACGT\n", false},
        {"no base letters", ">r1\n1234\n", false},
        {"binary bytes", ">r1\n\x80\x81\x82\x83 ACGT\n", false},
        {"three binary bytes pass", ">r1 \x80\x81\x82\nACGT\n", true},
        {"fastq is not fasta", "@r1\nACGT\n+\nIIII\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(checkFastaFile(dir.write("f.fna", c.text).c_str()), c.want);
    }
    // A directory and a missing file give a plain false and do not end the process.
    EXPECT_FALSE(checkFastaFile(dir.path().c_str()));
    EXPECT_FALSE(checkFastaFile(dir.file("missing").c_str()));
    // Not regular files: refused at once (a FIFO without writer would block the open).
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
    for (const std::string& p : {dir.file("fifo"), std::string("/dev/null")}) {
        EXPECT_FALSE(checkFastaFile(p.c_str())) << p;
        bool phred64 = false;
        int style = 0;
        EXPECT_FALSE(checkFastqFile(p.c_str(), phred64, style)) << p;
    }
}

TEST(ReadFileCheck, FastqEncodingAndNameStyles) {
    TempDir dir("sniff");
    struct Case {
        const char* what;
        const char* file;
        std::string text;
        bool want, phred64;
        int style;  // expected; the caller passes 9
    };
    // 'h' is 104, which would be score 71 at offset 33 but is 40 at offset 64, so it marks
    // phred+64. General names leave the style at 9 unless the file name is that of an SRA run,
    // which sets 0. SRA names give 1 or 3 depending on the second word, and 2 for color space;
    // Illumina names give 4 even in a file named like an SRA run.
    const Case cases[] = {
        {"phred+33", "a.fastq", fastqEntries(5, "r%d", "ACGTACGT", 'I'), true, false, 9},
        {"phred+64", "a.fastq", fastqEntries(5, "r%d", "ACGTACGT", 'h'), true, true, 9},
        {"SRA with instrument names", "SRR012345_1.fastq",
         fastqEntries(6, "SRR012345.%d", "ACGTACGT", 'I', "FXYZ12301ABCDE length=100"), true, false, 1},
        {"SRA names", "SRR012345.fastq", fastqEntries(6, "SRR012345.%d", "ACGTACGT", 'I', "other"), true, false, 3},
        {"SRA run file without SRA names", "SRR012345_2.fastq", fastqEntries(6, "x%d", "ACGT", 'I'), true, false, 0},
        {"Illumina names", "a.fastq", fastqEntries(6, "EAS1:6:73:941:197%d#0/1", "ACGT", 'I'), true, false, 4},
        {"Illumina names in an SRA run file", "SRR000001.fastq", fastqEntries(6, "EAS1:6:73:941:197%d#0/2", "ACGT", 'I'),
         true, false, 4},
        {"color space", "SRR012345_1.fastq",
         fastqEntries(6, "SRR012345.%d", "T0123012301230123012301", '5', "1_2_3"), true, false, 2},
        {"no quality lines", "a.fastq", "@r1\nACGT\nACGT\n", false, false, 9},
        {"binary", "a.fastq", "@r1\nAC\xF0\xF1GT\n+\n\xF2\xF3II\n", false, false, 9},
        {"fasta is not fastq", "a.fastq", ">r1\nACGT\n", false, false, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool phred64 = false;
        int style = 9;
        // The case chooses the file name because the name counts in the result: the x%d reads get
        // style 0 only through SRR012345_2.fastq.
        const std::string p = dir.write(c.file, c.text);
        EXPECT_EQ(checkFastqFile(p.c_str(), phred64, style), c.want);
        EXPECT_EQ(phred64, c.phred64);
        EXPECT_EQ(style, c.style);
        // Names such as a.fastq recur, so each file is removed before the next case writes its
        // own.
        unlink(p.c_str());
    }
}

TEST(ReadFileCheck, SffFastaAndFastqOfTheSameReadsAreToldApart) {
    TempDir dir("sniff");
    // The same reads three ways. Their two-base runs give flow values of 200 (bytes 00 C8), so
    // the SFF entries hold many high-bit bytes.
    const std::vector<std::pair<std::string, std::string>> reads = {
        {"r1", "TTAACCGGTACGTTAACCGGAATTCCGG"},
        {"r2", "GGCCAATTGCATGGCCAATTACGTACGT"},
        {"r3", "AACCTTGGAACCTTGGTACG"}};
    SffWriter sff(120);
    std::string fasta, fastq;
    for (const auto& r : reads) {
        const SffEntry e = SffWriter::idealEntry(r.first, r.second, 120);
        sff.add(e);
        // Both text formats take name and bases from the entry that went into the SFF file, so the
        // three files differ in format and not in their reads.
        fasta += ">" + e.name + "\n" + e.bases + "\n";
        fastq += "@" + e.name + "\n" + e.bases + "\n+\n" + std::string(e.bases.size(), '?') +
                 "\n";
    }
    sff.addIndex("<manifest/>");
    struct Case {
        const char* what;
        std::string path;
        bool sff, fasta, fastq;
    };
    const Case cases[] = {
        {"SFF", dir.write("reads.sff", sff.bytes()), true, false, false},
        {"FASTA", dir.write("reads.fna", fasta), false, true, false},
        {"FASTQ", dir.write("reads.fastq", fastq), false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hasSffMagic(c.path), c.sff);
        EXPECT_EQ(checkFastaFile(c.path.c_str()), c.fasta);
        // Starts as true, unlike in the tests above, so the check below shows that the call itself
        // sets it to false. '?' is 63, one below the phred+64 offset, so only offset 33 fits.
        bool phred64 = true;
        int style = 9;
        EXPECT_EQ(checkFastqFile(c.path.c_str(), phred64, style), c.fastq);
        if (c.fastq) {
            EXPECT_FALSE(phred64);  // '?' is phred+33 score 30
            EXPECT_EQ(style, 9);    // general names, no SRA run file name: kept
        }
    }
}
