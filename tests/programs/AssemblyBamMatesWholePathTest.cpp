// A paired de novo assembly with a BAM file, read back by samtools: every paired record names
// its mate's own position and the signed template length of the two, as samtools fixmate
// finds them, and samtools flagstat counts the pairs "JovPairStatus.txt" lists.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "FlowSim.h"
#include "MappingResults.h"
#include "ProgramRun.h"
#include "TempDir.h"
#include "TextLines.h"

namespace {

// Builds one simulated paired project in a temporary directory, runs the assembler on it and
// judges the BAM file three ways. The project must exist before the import, and the import must
// precede the run. SAM text is parsed into records keyed by template and read side, first checked
// against each other and then against a second set recomputed by samtools. The last check needs no
// records: it compares counts from the pair status table with the flagstat totals.
const std::string kBin = std::string(VEL_BIN_DIR);
const char kSamtools[] = "/usr/bin/samtools";

/// One SAM record's fields that the mates share.
struct Rec {
    // The end is inclusive and computed from pos and the CIGAR; the other numbers are taken as the
    // SAM line gives them.
    int flag = 0, pos = 0, end = 0, pnext = 0, tlen = 0;
    std::string ref, rnext;
};

/// The reference span of a CIGAR.
int refSpan(const std::string& cigar) {
    int span = 0, n = 0;
    for (char c : cigar) {
        if (c >= '0' && c <= '9') {
            n = n * 10 + (c - '0');
            continue;
        }
        // Insertions and clips use no reference bases, so 5S10M2I3D7M spans 10 + 3 + 7 = 20. A
        // CIGAR of "*" gives 0.
        if (c == 'M' || c == 'D' || c == 'N' || c == '=' || c == 'X') span += n;
        n = 0;
    }
    return span;
}

using mappingresults::templateOf;

/// Paired records of a SAM text by template name and first/second flag.
std::map<std::pair<std::string, int>, Rec> pairedRecords(const std::string& sam) {
    std::map<std::pair<std::string, int>, Rec> out;
    for (const std::string& l : lines(sam)) {
        if (l.empty() || l[0] == '@') continue;
        const std::vector<std::string> f = fields(l);
        if (f.size() < 11) continue;
        Rec r;
        r.flag = atoi(f[1].c_str());
        if ((r.flag & 1) == 0) continue;
        r.ref = f[2];
        r.pos = atoi(f[3].c_str());
        // Counting at least one base keeps end from falling below pos when the CIGAR spans
        // nothing.
        r.end = r.pos + std::max(refSpan(f[5]), 1) - 1;
        // "=" is replaced by the record's own reference, so that rnext compares directly with the
        // mate's ref.
        r.rnext = f[6] == "=" ? r.ref : f[6];
        r.pnext = atoi(f[7].c_str());
        r.tlen = atoi(f[8].c_str());
        // 0x40 marks the first read and 0x80 the second, so the two mates get separate keys under
        // one template. A later record with the same key replaces the earlier one.
        out[{templateOf(f[0]), r.flag & 0xc0}] = r;
    }
    return out;
}

}  // namespace

TEST(AssemblyBamMatesWholePath, MatesNameEachOthersPositionsAndTemplateLength) {
    if (access(kSamtools, X_OK) != 0) GTEST_SKIP() << "no samtools";
    TempDir t("asmmates");
    ChildResult r = runProgram(kBin + "/velInit", {"-t", "asm", "P"}, t.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string project = t.file("P");
    FlowSimOptions o;
    o.meanLength = 250;
    o.sdLength = 25;
    o.fragmentMean = 2500;
    o.fragmentSd = 250;
    FlowSim sim(6602, o);
    sim.addReference("g", sim.randomSequence(60000));
    const std::string sff = t.file("reads.sff");
    // 20.0 * 60000 / 250 gives 4800 reads, a nominal depth of 20 at the mean length.
    ASSERT_TRUE(FlowSim::writeSff(sff, sim.reads(int(20.0 * 60000 / 250), 0.5), sim.options()));
    ASSERT_EQ(runProgram(kBin + "/velImport", {project, sff}).status, 0);
    r = runProgram(kBin + "/velmor", {"-cpu", "4", "-bam", "-quiet", project}, "", {}, 600000);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string dir = project + "/assembly/";
    const std::string bam = dir + "JovContigs.bam";

    const ChildResult view = runProgram(kSamtools, {"view", bam}, "", {}, 120000);
    ASSERT_EQ(view.status, 0) << view.err;
    const std::map<std::pair<std::string, int>, Rec> recs = pairedRecords(view.out);
    int mates = 0, reverseMates = 0, wrong = 0;
    for (const auto& e : recs) {
        const Rec& a = e.second;
        if ((a.flag & 8) != 0) continue;  // mate unmapped
        // The XOR swaps the sides: 0x40 looks up 0x80 and the reverse.
        auto m = recs.find({e.first.first, (a.flag & 0xc0) ^ 0xc0});
        ASSERT_TRUE(m != recs.end()) << e.first.first << ": the mate is mapped but has no record";
        const Rec& b = m->second;
        // Counts records, so a pair with both mates mapped adds two.
        mates++;
        reverseMates += (b.flag & 16) != 0;
        // Bit 32 says the mate is reversed and must mirror the mate's own bit 16.
        EXPECT_EQ((a.flag & 32) != 0, (b.flag & 16) != 0) << e.first.first;
        int want = 0;
        if (a.ref == b.ref) {
            // Both ends are inclusive, hence the + 1: mates at 100..349 and 2350..2599 give 2500,
            // stored as 2500 on the left one and -2500 on the right. At equal positions the first
            // read takes the plus sign; mates on different references keep 0.
            const int len = std::max(a.end, b.end) - std::min(a.pos, b.pos) + 1;
            const bool leftmost = a.pos < b.pos || (a.pos == b.pos && (a.flag & 0x40) != 0);
            want = leftmost ? len : -len;
        }
        // The counter moves only on a mismatch; the first five are printed and the total is
        // checked after the loop.
        if ((a.rnext != b.ref || a.pnext != b.pos || a.tlen != want) && wrong++ < 5)
            ADD_FAILURE() << e.first.first << " " << a.flag << ": RNEXT " << a.rnext << " PNEXT " << a.pnext << " TLEN "
                          << a.tlen << "; mate " << b.ref << " " << b.pos << ".." << b.end << ", TLEN wanted " << want;
    }
    EXPECT_EQ(wrong, 0);
    // These two minimums keep the loop from passing on too few pairs, or with hardly any reversed
    // mates to test the strand bits.
    EXPECT_GT(mates, 500);
    EXPECT_GT(reverseMates, mates / 4);

    // samtools fixmate, on the records under their template names sorted by name, finds the
    // same mate fields.
    const ChildResult whole = runProgram(kSamtools, {"view", "-h", bam}, "", {}, 120000);
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::string renamed;
    for (const std::string& l : lines(whole.out)) {
        const size_t tab = l.find('\t');
        // Header lines pass unchanged, since samtools needs them to read the text back. Both mates
        // get the same name because fixmate matches records by equal names.
        renamed += (l.empty() || l[0] == '@' || tab == std::string::npos ? l : templateOf(l.substr(0, tab)) + l.substr(tab)) + "\n";
    }
    t.write("renamed.sam", renamed);
    const std::string byName = t.file("byname.bam"), fixed = t.file("fixed.sam");
    // Sorting by name puts mates next to each other, which fixmate requires.
    ASSERT_EQ(runProgram(kSamtools, {"sort", "-n", "-o", byName, t.file("renamed.sam")}, "", {}, 120000).status, 0);
    r = runProgram(kSamtools, {"fixmate", "-O", "sam", byName, fixed}, "", {}, 120000);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::map<std::pair<std::string, int>, Rec> fixedRecs = pairedRecords(readFileBytes(fixed));
    int differ = 0;
    for (const auto& e : recs) {
        if ((e.second.flag & 8) != 0) continue;  // a record without its mate's is fixmate's single read
        auto f = fixedRecs.find(e.first);
        ASSERT_TRUE(f != fixedRecs.end()) << e.first.first;
        const Rec &a = e.second, &b = f->second;
        // Proper pairs are the writer's own judgement: bit 2 is left out.
        if (((a.flag ^ b.flag) & ~2) != 0 || a.rnext != b.rnext || a.pnext != b.pnext || a.tlen != b.tlen) {
            if (differ++ < 5)
                ADD_FAILURE() << e.first.first << ": flag " << a.flag << "/" << b.flag << " RNEXT " << a.rnext << "/"
                              << b.rnext << " PNEXT " << a.pnext << "/" << b.pnext << " TLEN " << a.tlen << "/" << b.tlen;
        }
    }
    EXPECT_EQ(differ, 0);

    // samtools flagstat against the pair status rows.
    long left = 0, right = 0, both = 0, same = 0, one = 0;
    for (const std::string& l : lines(readFileBytes(dir + "JovPairStatus.txt"))) {
        const std::vector<std::string> f = fields(l);
        if (f.size() < 9 || f[0] == "Template") continue;
        // A side counts as placed unless its column says Unmapped or Repeat, so a repeat read is
        // expected to have no record.
        const bool l1 = f[3] != "Unmapped" && f[3] != "Repeat", r1 = f[6] != "Unmapped" && f[6] != "Repeat";
        left += l1;
        right += r1;
        both += l1 && r1;
        same += l1 && r1 && f[3] == f[6];
        // Exactly one side placed.
        one += l1 != r1;
    }
    const ChildResult fs = runProgram(kSamtools, {"flagstat", "-O", "tsv", bam});
    ASSERT_EQ(fs.status, 0) << fs.err;
    std::map<std::string, long> stat;
    for (const std::string& l : lines(fs.out)) {
        const std::vector<std::string> f = fields(l);
        // The columns are passed count, failed count and category; only the passed count is kept.
        if (f.size() == 3) stat[f[2]] = atol(f[0].c_str());
    }
    EXPECT_EQ(stat["read1"], left);
    EXPECT_EQ(stat["read2"], right);
    // flagstat counts records, not pairs, so 1000 pairs placed on both sides show as 2000. A
    // singleton has just one record and is not doubled.
    EXPECT_EQ(stat["with itself and mate mapped"], 2 * both);
    EXPECT_EQ(stat["with mate mapped to a different chr"], 2 * (both - same));
    EXPECT_EQ(stat["singletons"], one);
}
