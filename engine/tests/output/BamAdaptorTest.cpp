/*
 * Feeds hand-made reads to BamAdaptor and checks the CIGAR operations it builds in memory and the
 * BAM files it writes, read back with BamTools. In direct mode the references and any pair records
 * are added before the first read is put. In temporary file mode the reads come first, and the
 * references added afterwards decide which of them reach the BAM when the file is closed.
 * Positions go in 1-based and come out 0-based, so the expected values are one lower.
 */
#include "output/BamAdaptor.h"

#include <api/BamReader.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "TempDir.h"
#include "output/BamProxy.h"

using BamTools::BamAlignment;
using BamTools::CigarOp;

namespace {

/// One read as the output phase hands it over.
struct Read {
    // Also gives the read its name, so id 11 comes back as r11; mates and pair records refer to
    // the same number.
    int id;
    int pos;  ///< 1-based registered position
    // Compared with ref column by column; '*' is a gap in either row.
    const char* row;
    const char* ref;
    bool forward = true;
    bool paired = false, left = false;
    // Id of the other read of the pair; the unpaired reads leave it at 0.
    int mate = 0;
    // In direct mode this is the index in the order of the addRef calls, so 1 is chr2. In
    // temporary file mode it is the number in the name, so 3 is contig00003.
    int refId = 0;
    bool isotig = false;
};

// Position and reference column are registered under the read's id, the rest describes the current
// query. writeEntry comes last because it makes the record from what the setters left in the
// adaptor.
void put(BamAdaptor& b, const Read& r, bool subs = false) {
    const int n = int(std::string(r.row).size());
    b.assignRefId(r.refId, r.isotig);
    b.assignRefPos(r.id, r.pos);
    b.assignRefCol(r.id, 0);
    b.setQueryId(r.id);
    b.setQueryLen(n);
    // A reverse read runs from n down to 1. Start and end span the whole length in both
    // directions, so these records have nothing to clip.
    b.setQueryStart(r.forward ? 1 : n);
    b.setQueryEnd(r.forward ? n : 1);
    b.setStrandDir(r.forward);
    b.setQueryIsDuplicate(false);
    b.setQueryIsPairedRead(r.paired);
    b.setQueryIsLeftPair(r.left);
    b.setQueryOtherId(r.mate);
    const std::string name = "r" + std::to_string(r.id);
    b.setQueryAccno(name.c_str());
    b.setFastQ("");
    b.setQueryStrAligned(r.row);
    b.assignRefStr(r.ref);
    b.writeEntry("2.7 (20120228_1408)", 0, "reads.sff", subs);
}

// The helper returns a value, so it cannot use ASSERT_TRUE. A failed open is reported and the
// helper goes on, which is why callers check the number or names of the records.
std::vector<BamAlignment> readBam(const std::string& path, std::vector<BamTools::RefData>* refs = nullptr) {
    BamTools::BamReader r;
    EXPECT_TRUE(r.Open(path)) << path;
    if (refs != nullptr) *refs = r.GetReferenceData();
    std::vector<BamAlignment> out;
    BamAlignment a;
    while (r.GetNextAlignment(a)) out.push_back(a);
    return out;
}

std::vector<CigarOp> parseCigar(const char* s) {
    std::vector<CigarOp> ops;
    BamAdaptor::buildCigarFromString(s, ops);
    return ops;
}

}  // namespace

TEST(BamAdaptor, CigarFromRows) {
    // start and end are 1-based positions in the read of length len, with start above end for a
    // reverse read.
    struct Case {
        const char* what;
        const char* row;
        const char* ref;
        int len, start, end;
        bool forward;
        const char* want;
    };
    // Bases outside start and end become hard clips in the order of the row. Forward 3..6 of 10
    // leaves 2 in front and 4 behind; reverse 8..5 of 10 leaves 10 - 8 = 2 in front and 5 - 1 = 4
    // behind. In the last case, columns 1 and 4 are gaps in both rows and vanish, and column 2 has
    // a base in ref alone, which gives 1M, 1D and 2M.
    const Case cases[] = {
        {"match", "ACGT", "ACGT", 4, 1, 4, true, "4M"},
        {"both-gap columns dropped", "AC**GT", "AC**GT", 6, 1, 4, true, "4M2H"},
        {"deletion", "AC*GT", "ACAGT", 4, 1, 4, true, "2M1D2M"},
        {"insertion", "ACGGT", "AC*GT", 5, 1, 5, true, "2M1I2M"},
        {"forward clips", "ACGT", "ACGT", 10, 3, 6, true, "2H4M4H"},
        {"reverse clips", "ACGT", "ACGT", 10, 8, 5, false, "2H4M4H"},
        {"gap next to padding", "A**G*T", "A*CG*T", 4, 1, 4, true, "1M1D2M"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BamAdaptor b;
        b.setQueryId(1);
        b.assignRefCol(1, 0);
        b.setQueryLen(c.len);
        b.setQueryStart(c.start);
        b.setQueryEnd(c.end);
        b.setStrandDir(c.forward);
        b.setQueryStrAligned(c.row);
        b.assignRefStr(c.ref);
        std::vector<CigarOp> ops;
        b.buildCigarString(ops);
        EXPECT_EQ(BamAdaptor::cigarText(ops), c.want);
    }
}

TEST(BamAdaptor, ReferenceColumnSelectsTheRowStart) {
    BamAdaptor b;
    b.setQueryId(4);
    // The column is 0-based and gaps in the reference row count, so 3 skips "TT*".
    b.assignRefCol(4, 3);
    b.setQueryLen(3);
    b.setQueryStart(1);
    b.setQueryEnd(3);
    b.setStrandDir(true);
    b.setQueryStrAligned("ACG");
    b.assignRefStr("TT*A*CG");
    std::vector<CigarOp> ops;
    b.buildCigarString(ops);
    EXPECT_EQ(BamAdaptor::cigarText(ops), "1M1I1M");  // ref from column 3: "A*CG"
    b.assignRefCol(4, -5);  // negative counts as 0
    b.assignRefStr("ACG");
    // ops still holds the first result; expecting 3M alone also shows that the call replaces the
    // list and does not append to it.
    b.buildCigarString(ops);
    EXPECT_EQ(BamAdaptor::cigarText(ops), "3M");
}

TEST(BamAdaptor, SubstitutionCorrection) {
    struct Case {
        const char* in;
        const char* want;
    };
    // Insertions and deletions of equal length side by side become matches and join their
    // neighbours: 5M2I2D3M gives 5 + 2 + 3 = 10M, and the chain gives 4 + 1 + 4 + 2 + 3 = 14M.
    // Unequal lengths (2I1D) stay as they are, and so do the equal pairs behind 3H and behind 1M.
    const Case cases[] = {
        {"5M2I2D3M", "10M"}, {"3I3D4M", "7M"},       {"4M1D1I", "5M"},
        {"3H2I2D10M", "3H2I2D10M"}, {"1M2I2D5M", "1M2I2D5M"}, {"5M2I1D3M", "5M2I1D3M"},
        {"4M1I1D4M2D2I3M", "14M"},  // chains merge
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        std::vector<CigarOp> ops = parseCigar(c.in);
        BamAdaptor::cigarSubsCorrection(ops);
        EXPECT_EQ(BamAdaptor::cigarText(ops), c.want);
    }
}

TEST(BamAdaptor, TemporaryLinesNeedElevenFields) {
    // Tab-separated: the name is field 1, the id 2, the reference index 7, the position 8, the
    // flags 10 and the CIGAR 11. The position is already 0-based, so 99 is read back unchanged.
    const std::string good = "r1\t7\t5\tACGT\tAC*GT\tIIII\t3\t99\t100\t16\t2M1D2M\n";
    BamAlignment al;
    int id = 0;
    ASSERT_TRUE(BamAdaptor::initBamAlignFromStr(good, al, id));
    EXPECT_EQ(id, 7);
    EXPECT_EQ(al.Name, "r1");
    EXPECT_EQ(al.RefID, 3);
    EXPECT_EQ(al.Position, 99);
    EXPECT_EQ(al.AlignmentFlag, 16u);
    EXPECT_EQ(BamAdaptor::cigarText(al.CigarData), "2M1D2M");
    // One field too few, one too many, and the right count with a word where the id belongs; each
    // must be refused.
    const std::string ten = "r1\t7\t5\tACGT\tAC*GT\tIIII\t3\t99\t100\t16\n";
    const std::string twelve = "r1\t7\t5\tACGT\tAC*GT\tIIII\t3\t99\t100\t16\t2M1D2M\tx\n";
    const std::string badNumber = "r1\tseven\t5\tACGT\tAC*GT\tIIII\t3\t99\t100\t16\t2M1D2M\n";
    for (const std::string& l : {ten, twelve, badNumber}) EXPECT_FALSE(BamAdaptor::initBamAlignFromStr(l, al, id)) << l;
    // A line longer than any fixed buffer.
    const std::string row(30000, 'A');
    // The sixth field is empty here and still counts, otherwise the line would have ten fields and
    // be refused.
    EXPECT_TRUE(BamAdaptor::initBamAlignFromStr("r\t1\t30000\t" + row + "\t" + row + "\t\t1\t0\t100\t0\t30000M\n", al, id));
    EXPECT_EQ(al.QueryBases.size(), 30000u);
}

// Direct mode: flags, mate fields and the order records reach the file.
TEST(BamAdaptor, DirectModeFlagsAndMates) {
    TempDir dir("bam");
    const std::string path = dir.file("JovContigs.bam");
    BamAdaptor b;
    // References come before openMapFile because a BAM file lists them in its header, ahead of the
    // records.
    b.addRef("chr1", 10000, true);
    b.addRef("chr2", 10000, true);
    // 11 and 12 pair on chr1, 13 has its mate 14 on chr2, 15's mate is nowhere.
    b.addPairInfo(11, true, 0, 100, 103, true);
    // Arguments are the read id, left or right end, reference, first and last position, and
    // strand. With these known up front, r11 can carry the data of its mate r12 although r12 is
    // put later.
    b.addPairInfo(12, false, 0, 400, 403, false);
    b.addPairInfo(13, true, 0, 200, 203, true);
    b.addPairInfo(14, false, 1, 50, 53, false);
    ASSERT_TRUE(b.openMapFile(path));
    put(b, {11, 100, "ACGT", "ACGT", true, true, true, 12});
    put(b, {13, 200, "AC*T", "ACGT", true, true, true, 14});
    put(b, {15, 200, "ACGT", "ACGT", true, true, false, 16});
    put(b, {12, 400, "ACGT", "ACGT", false, true, false, 11});
    put(b, {20, 300, "ACGT", "ACGT"});  // unpaired, 100 behind the newest: still sorted
    put(b, {14, 50, "ACGT", "ACGT", false, true, false, 13, 1});  // chr2: flushes chr1
    ASSERT_TRUE(b.closeFile());
    const std::vector<BamAlignment> al = readBam(path);
    ASSERT_EQ(al.size(), 6u);
    std::vector<std::string> names;
    for (const BamAlignment& a : al) names.push_back(a.Name);
    // Sorted by reference, then position: r20 at 300 was put after r12 at 400 but comes out before
    // it.
    EXPECT_EQ(names, (std::vector<std::string>{"r11", "r13", "r15", "r20", "r12", "r14"}));
    const BamAlignment& r11 = al[0];
    EXPECT_TRUE(r11.IsPaired() && r11.IsFirstMate() && r11.IsProperPair() && r11.IsMateMapped());
    EXPECT_EQ(r11.Position, 99);
    EXPECT_EQ(r11.MateRefID, 0);
    EXPECT_EQ(r11.MatePosition, 399);  // the mate's POS
    EXPECT_EQ(r11.InsertSize, 304);    // 100..403
    EXPECT_TRUE(r11.IsMateReverseStrand());
    // r12 is the right end of the same span of 403 - 100 + 1 = 304 bases, so its size has the
    // opposite sign.
    EXPECT_EQ(al[4].InsertSize, -304);
    EXPECT_TRUE(al[4].IsReverseStrand() && al[4].IsSecondMate());
    const BamAlignment& r13 = al[1];  // mate on another reference
    EXPECT_TRUE(r13.IsMateMapped());
    EXPECT_FALSE(r13.IsProperPair());
    EXPECT_EQ(r13.MateRefID, 1);
    EXPECT_EQ(r13.InsertSize, 0);
    int nm = -1;
    EXPECT_TRUE(r13.GetTag("NM", nm));
    // The row AC*T against ACGT differs in one deleted base, which counts as an edit distance of
    // 1.
    EXPECT_EQ(nm, 1);
    EXPECT_EQ(r13.GetTagNames(), std::vector<std::string>{"NM"});
    const BamAlignment& r15 = al[2];  // mate absent
    EXPECT_TRUE(r15.IsPaired() && r15.IsSecondMate());
    // No pair record exists for id 16, so the read stays paired but its mate counts as unmapped,
    // with -1 for both mate fields.
    EXPECT_FALSE(r15.IsMateMapped());
    EXPECT_EQ(r15.MateRefID, -1);
    EXPECT_EQ(r15.MatePosition, -1);
    EXPECT_EQ(r15.InsertSize, 0);
    EXPECT_FALSE(al[3].IsPaired());
    for (const BamAlignment& a : al) EXPECT_EQ(a.MapQuality, 100);
}

TEST(BamAdaptor, EqualPositionsKeepArrivalOrderAndLateRecordsAreSorted) {
    TempDir dir("bam");
    const std::string path = dir.file("JovContigs.bam");
    BamAdaptor b;
    b.addRef("chr1", 20000, true);
    ASSERT_TRUE(b.openMapFile(path));
    put(b, {1, 500, "ACGT", "ACGT"});
    put(b, {2, 500, "ACGT", "ACGT"});
    // Its distance of 4500 pushes out the reads at 500, so 4 and 5 arrive when 1 and 2 have
    // already been written.
    put(b, {3, 5000, "ACGT", "ACGT"});  // writes out 1 and 2
    put(b, {4, 500, "ACGT", "ACGT"});   // later than the window allows
    put(b, {5, 500, "ACGT", "ACGT"});
    ASSERT_TRUE(b.closeFile());
    std::vector<std::string> names;
    for (const BamAlignment& a : readBam(path)) names.push_back(a.Name);
    // The late reads must end up before r3 and still behind r1 and r2, so the sort that repairs
    // the order has to keep equal positions as they arrived.
    EXPECT_EQ(names, (std::vector<std::string>{"r1", "r2", "r4", "r5", "r3"}));
}

// De novo: records go through the temporary file and find their contigs by name.
TEST(BamAdaptor, TemporaryFileModeFindsReferencesByName) {
    TempDir dir("bam");
    const std::string bam = dir.file("JovContigs.bam"), tmp = dir.file(".TempBamAssyMetadata");
    BamAdaptor b;
    ASSERT_TRUE(b.openAssyTmpFile(tmp, bam, false));
    // Contig 2 is below the size threshold and never added; 3 is written before 1.
    put(b, {7, 30, "ACGT", "ACGT", true, true, true, 8, 3});
    put(b, {9, 10, "ACGT", "ACGT", true, false, false, 0, 2});
    put(b, {8, 60, "ACGT", "ACGT", false, true, false, 7, 3});
    put(b, {10, 5, "AC*T", "ACGT", true, true, true, 11, 1});
    // The order of these calls sets the index in the BAM: contig 1 becomes 0 and contig 3 becomes
    // 1, whatever order the reads came in. r9 lies on contig 2, finds no reference of that name
    // and is dropped.
    b.addRef("contig00001", 500, true);
    b.addRef("contig00003", 800, true);
    b.addPairInfo(7, true, 3, 30, 33, true);
    b.addPairInfo(8, false, 3, 60, 63, false);
    b.addPairInfo(11, false, 2, 40, 43, true);  // on the contig never added
    ASSERT_TRUE(b.closeFile());
    EXPECT_NE(access(tmp.c_str(), F_OK), 0);  // removed
    std::vector<BamTools::RefData> refs;
    const std::vector<BamAlignment> al = readBam(bam, &refs);
    ASSERT_EQ(refs.size(), 2u);  // the contigs added, nothing else
    EXPECT_EQ(refs[0].RefName, "contig00001");
    EXPECT_EQ(refs[1].RefName, "contig00003");
    ASSERT_EQ(al.size(), 3u);
    EXPECT_EQ(al[0].Name, "r10");
    EXPECT_EQ(al[0].RefID, 0);
    // Read 11 does have a pair record, but a mate on a contig that is not in the header cannot be
    // referred to.
    EXPECT_FALSE(al[0].IsMateMapped());  // its mate lies on contig 2
    // The same rows gave an NM tag of 1 in direct mode; records that pass through the temporary
    // file carry none.
    EXPECT_FALSE(al[0].HasTag("NM"));
    EXPECT_EQ(al[1].Name, "r7");
    EXPECT_EQ(al[1].RefID, 1);
    EXPECT_TRUE(al[1].IsProperPair());
    EXPECT_EQ(al[1].MateRefID, 1);
    EXPECT_EQ(al[1].MatePosition, 59);
    EXPECT_EQ(al[2].Name, "r8");
    EXPECT_TRUE(al[2].IsReverseStrand() && al[2].IsSecondMate());
}

TEST(BamAdaptor, IsotigsNeverAddedAreDropped) {
    TempDir dir("bam");
    const std::string bam = dir.file("JovIsotigs.bam"), tmp = dir.file(".TempBamAssyMetadata");
    // Opening, adding references and closing go through the proxy while the reads go straight to
    // its adaptor, so both must work on the same state.
    BamProxy b;
    ASSERT_TRUE(b.openAssyTmpFile(tmp, bam, true));
    put(b.adaptor(), {1, 10, "ACGT", "ACGT", true, false, false, 0, 1, true});
    put(b.adaptor(), {2, 10, "ACGT", "ACGT", true, false, false, 0, 2, true});
    b.addRef("isotig00002", 100, true);
    ASSERT_TRUE(b.closeFile());
    const std::vector<BamAlignment> al = readBam(bam);
    ASSERT_EQ(al.size(), 1u);
    EXPECT_EQ(al[0].Name, "r2");
    // isotig00002 is the only reference added, so the read's number 2 turns into index 0.
    EXPECT_EQ(al[0].RefID, 0);
    // Negative numbers name isotigs and positive ones contigs, with the number padded to five
    // digits.
    EXPECT_EQ(BamAdaptor::getRefName(-2), "isotig00002");
    EXPECT_EQ(BamAdaptor::getRefName(17), "contig00017");
}
