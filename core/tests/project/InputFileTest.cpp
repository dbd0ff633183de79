/*
 * Tests how an input file object classifies a path, names it for display, finds its quality
 * companion, derives an SRA pair number and trims reads by MID sequence. The tests build InputFile
 * objects directly, partly through the helpers at the top, and write real files only where the
 * companion lookup depends on the disk. Calls that end the process run in a child, whose exit
 * status 255 and error text are then checked. The MID test is a table of lists, reads and expected
 * (5' length, 3' length) pairs, where (-2, -2) means the read is rejected.
 */
#include "project/InputFile.h"
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ProjectFixture.h"
#include "util/stringbuffer.h"

namespace {
// Giving a 3' sequence also sets its flag and an allowance of 2 differences, whatever the 5'
// allowance in errors is.
MIDInfo mid(const std::string& seq, int errors, const std::string& threep = "") {
    MIDInfo m;
    m.seq = seq;
    m.numErrors = errors;
    if (!threep.empty()) {
        m.threepSeq = threep;
        m.hasThreepSeq = true;
        m.threepNumErrors = 2;
    }
    return m;
}

// Complements each base of the reversed copy and keeps other characters as they are. ACGAGTGCGT
// becomes ACGCACTCGT.
std::string revcomp(const std::string& s) {
    std::string r(s.rbegin(), s.rend());
    for (char& c : r) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : c == 'T' ? 'A' : c;
    return r;
}

InputFile fastq(const std::string& path, InputFile::FastqAccnoType accno) {
    return InputFile(false, path, InputFile::FASTQ_FILE, InputFile::STANDARD_SCORES, accno, false);
}

const std::string kBody = "TTGACCTAGGCATGCAATCGGATCCTTAGGCA";  // shares no start with the MIDs below
}  // namespace

TEST(InputFile, ConstructorsAndDisplayNames) {
    InputFile region("/p/sff/R_2.sff", "/runs/R_2", "R_2", "2", true);
    EXPECT_TRUE(region.isSFFFile());
    EXPECT_EQ(region.displayName, "R_2, region 2");
    EXPECT_EQ(region.sffDirFilename, "R_2.sff");
    EXPECT_EQ(region.getProjectFilePath(), "/p/sff/R_2.sff");
    EXPECT_TRUE(region.removeFlag);
    EXPECT_FALSE(region.hasQual());

    // A region alone does not change the name: with an empty third argument the display name is
    // just the file name.
    InputFile plain("/p/sff/a.sff", "/data/a.sff", "", "2", false);
    EXPECT_EQ(plain.displayName, "a.sff");

    InputFile fq = fastq("/d/r.fastq", InputFile::GENERAL_ACCNO);
    EXPECT_TRUE(fq.hasQual());
    EXPECT_EQ(fq.getProjectFilePath(), "/d/r.fastq");
    // Same path and type as fq, but marked as a reference, which reports no quality.
    InputFile ref(true, "/d/r.fastq", InputFile::FASTQ_FILE, InputFile::STANDARD_SCORES, InputFile::GENERAL_ACCNO,
                  false);
    EXPECT_FALSE(ref.hasQual());
}

TEST(InputFile, QualityCompanionOfFastaReads) {
    TempDir tmp("velinput");
    // Both naming styles are covered: .qual added to the full name (a.fna.qual) and .qual in place
    // of the extension (b.qual).
    const std::string appended = tmp.write("a.fna", ">r\nA\n");
    tmp.write("a.fna.qual", ">r\n20\n");
    const std::string replaced = tmp.write("b.fna", ">r\nA\n");
    tmp.write("b.qual", ">r\n20\n");
    const std::string none = tmp.write("c.fna", ">r\nA\n");
    const auto fasta = [](bool ref, const std::string& p) {
        return InputFile(ref, p, InputFile::FASTA_FILE, InputFile::STANDARD_SCORES, InputFile::GENERAL_ACCNO, false);
    };
    EXPECT_EQ(fasta(false, appended).getQualPath(), appended + ".qual");
    EXPECT_EQ(fasta(false, replaced).getQualPath(), tmp.file("b.qual"));
    EXPECT_FALSE(fasta(false, none).hasQual());
    // b.qual is on disk here, so these two results come from how the objects are built and not
    // from an absent file.
    EXPECT_FALSE(fasta(true, replaced).hasQual());
    EXPECT_FALSE(InputFile(replaced, InputFile::FASTA_FILE, false).hasQual());
    // Only a regular file is a companion; a FIFO without writer is passed over at once.
    const std::string piped = tmp.write("d.fna", ">r\nA\n");
    // Opening a FIFO for reading blocks until a writer appears, so a lookup that opened it before
    // asking for its type would hang the test.
    ASSERT_EQ(mkfifo((piped + ".qual").c_str(), 0644), 0);
    EXPECT_FALSE(fasta(false, piped).hasQual());
    ASSERT_EQ(mkdir(tmp.file("e.fna.qual").c_str(), 0755), 0);
    EXPECT_FALSE(fasta(false, tmp.write("e.fna", ">r\nA\n")).hasQual());

    // Asking for the path when there is no companion breaks a precondition and ends the process,
    // so the call needs a child.
    const ChildResult r = runInChild([&] { fasta(false, none).getQualPath(); });
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("hasQual() && fileType == FASTA_FILE"), std::string::npos);
}

TEST(InputFile, SetPath) {
    InputFile ref("/r/a.fna", InputFile::FASTA_FILE, true);
    ref.setPath("/s/b.fna");
    EXPECT_EQ(ref.getPath(), "/s/b.fna");
    EXPECT_EQ(ref.displayName, "b.fna");
    const ChildResult r = runInChild([] { InputFile("/r/a.fastq", InputFile::FASTQ_FILE, true).setPath("/x"); });
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("isFastaFile()"), std::string::npos);
}

TEST(InputFile, SraPairNumber) {
    struct Case {
        const char* path;
        InputFile::FastqAccnoType accno;
        char pair;
    };
    const Case cases[] = {
        {"/d/SRR012345_2.fastq", InputFile::SRA_ACCNO, '2'},
        {"/d/SRR012345_1.fastq", InputFile::SRAJOV_ACCNO, '1'},
        {"/d/SRR012345.fastq", InputFile::SRA_ACCNO, ' '},
        {"/d/anything", InputFile::GENERAL_ACCNO, ' '},
        {"/d/anything", InputFile::ILLUMINA_ACCNO, ' '},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        InputFile f = fastq(c.path, c.accno);
        EXPECT_EQ(f.getSRAPairNumberFromFile(), c.pair);
        // "changed" has no SRA form, so deriving the number from the name again would end the
        // process for the SRA types.
        f.displayName = "changed";  // computed once
        EXPECT_EQ(f.getSRAPairNumberFromFile(), c.pair);
    }
    // Each name breaks the accepted form in its own way: pair 3, prefix XRR, no underscore before
    // the last digit, and no accession at all.
    for (const char* bad : {"/d/SRR012345_3.fastq", "/d/XRR012345_1.fastq", "/d/SRR0123451.fastq", "/d/r.fq"}) {
        SCOPED_TRACE(bad);
        const ChildResult r = runInChild([&] { fastq(bad, InputFile::SRA_ACCNO).getSRAPairNumberFromFile(); });
        EXPECT_EQ(r.status, 255);
        EXPECT_NE(r.err.find("displayName"), std::string::npos) << r.err;
    }
}

TEST(InputFile, MidFilter) {
    const std::string midA = "ACGAGTGCGT", midB = "ACGCTCGACA", prefixOfA = "ACGAGTG";
    struct Case {
        const char* what;
        std::vector<MIDInfo> mids;
        std::string read;
        std::pair<int, int> expected;
    };
    // Lengths count bases of the read: with one T lost, the 10-base MID covers only 9. ACCAGTCCGT
    // differs from midA in two places and exceeds an allowance of 1. In the tie both MIDs are one
    // difference away, so neither is chosen. TTAGCCA differs once from the body's last 7 bases,
    // TTAGGCA, which is within the 3' allowance of 2.
    const Case cases[] = {
        {"exact prefix", {mid(midB, 2), mid(midA, 2)}, midA + kBody, {10, 0}},
        {"first exact in list order", {mid(prefixOfA, 0), mid(midA, 0)}, midA + kBody, {7, 0}},
        {"exact beats a listed alignment", {mid("ACGAGAGCGT", 2), mid(midA, 0)}, midA + kBody, {10, 0}},
        {"one substitution within errors", {mid(midA, 1)}, "ACGAGTCCGT" + kBody, {10, 0}},
        {"one deletion in the read", {mid(midA, 1)}, "ACGAGGCGT" + kBody, {9, 0}},
        {"too many errors", {mid(midA, 1)}, "ACCAGTCCGT" + kBody, {-2, -2}},
        {"no allowance means exact only", {mid(midA, -2)}, "ACGAGTCCGT" + kBody, {-2, -2}},
        {"fewest differences wins", {mid("ACGAGTCCAA", 3), mid(midA, 3)}, "ACGAGTCCGT" + kBody, {10, 0}},
        {"tie rejects", {mid("ACGAGTGCAT", 2), mid("ACGAGTGCTT", 2)}, "ACGAGTGCGT" + kBody, {-2, -2}},
        {"shorter than every MID", {mid(midA, 2), mid(midB, 2)}, "ACGAGT", {-2, -2}},
        {"3' sequence found", {mid(midA, 2, "TTAGGCA")}, midA + kBody, {10, 7}},
        {"3' sequence with a difference", {mid(midA, 2, "TTAGCCA")}, midA + kBody, {10, 7}},
        {"3' sequence absent", {mid(midA, 2, "GGGGGGG")}, midA + kBody, {10, 0}},
        {"5' MID read through at the end", {mid(midA, 1)}, midA + kBody + revcomp(midA), {10, 10}},
        {"5' MID not at the end", {mid(midA, 1)}, midA + kBody + "GGGGGGGGGG", {10, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InputFile f = fastq("/d/r.fastq", InputFile::GENERAL_ACCNO);
        f.midList = c.mids;
        stringbuffer read(c.read.c_str());
        EXPECT_EQ(f.filterSeq(read), c.expected);
        EXPECT_EQ(f.filterSeq(read), c.expected);  // the shared scratch carries nothing over
    }
    // midList is left empty here, which filterSeq treats as an internal error and not as a
    // rejected read.
    const ChildResult r = runInChild([] {
        stringbuffer read("ACGT");
        fastq("/d/r.fastq", InputFile::GENERAL_ACCNO).filterSeq(read);
    });
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("midListSize > 0"), std::string::npos);
}
