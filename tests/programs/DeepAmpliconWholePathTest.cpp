// A deep amplicon through the mapping path: 3 kb at 2,000x of flowgram reads on both strands,
// with a SNP in every read, a SNP in 5% of them, a two-base deletion and a longer homopolymer.
// The run ends well at one and at eight threads with byte-identical files, every planted
// variant is in the difference file at its frequency, no chord split trouble is reported, and
// samtools reads the BAM with the depths of the depth table.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "FlowSim.h"
#include "MappingResults.h"
#include "ProgramRun.h"
#include "RunFiles.h"
#include "TempDir.h"
#include "TextLines.h"

namespace {

const std::string kBin = std::string(VEL_BIN_DIR);
const char kSamtools[] = "/usr/bin/samtools";

/// True when deleting n bases at p gives the same text as deleting them one base further on:
/// the deletion could be placed elsewhere.
bool shiftable(const std::string& s, size_t p, size_t n) {
    std::string a = s, b = s;
    a.erase(p, n);
    b.erase(p + 1, n);
    std::string c = s;
    c.erase(p - 1, n);
    return a == b || a == c;
}

/// A difference row: start, end, reference and variant bases, frequency in percent.
struct DiffRow {
    int start, end;
    std::string ref, var;
    int freq;
};

std::vector<DiffRow> diffRows(const std::string& path) {
    std::vector<DiffRow> out;
    for (const std::string& l : lines(readFileBytes(path))) {
        if (l.compare(0, 4, ">amp") != 0) continue;
        char ref[64], var[64];
        int s = 0, e = 0, depth = 0, freq = 0;
        if (sscanf(l.c_str(), ">amp %d %d %63s %63s %d %d%%", &s, &e, ref, var, &depth, &freq) == 6)
            out.push_back({s, e, ref, var, freq});
    }
    return out;
}

}  // namespace

TEST(DeepAmpliconWholePath, VariantsAtTheirFrequenciesForAnyThreadCount) {
    TempDir t("deepamp");
    FlowSimOptions o;
    o.meanLength = 470;
    o.sdLength = 40;
    o.noiseBase = 0.03;  // homopolymers of four called right in nearly every read
    o.noisePerBase = 0.02;
    FlowSim major(6565, o);
    std::string ref = major.randomSequence(3000);
    // The planted changes, 1-based on the reference, each in unambiguous context.
    auto plainBase = [&](size_t from) {
        size_t p = from;
        while (ref[p - 2] == ref[p - 1] || ref[p] == ref[p - 1]) p++;
        return p;
    };
    const size_t snp = plainBase(700), rare = plainBase(2300);
    size_t del = 1300;
    while (ref[del - 1] == ref[del] || shiftable(ref, del - 1, 2)) del++;
    size_t run = 1900;  // a run of exactly three
    while (!(ref[run - 1] == ref[run] && ref[run] == ref[run + 1] && ref[run - 2] != ref[run - 1] &&
             ref[run + 2] != ref[run + 1]))
        run++;
    const char snpBase = ref[snp - 1] == 'A' ? 'C' : 'A';
    const char rareBase = ref[rare - 1] == 'G' ? 'T' : 'G';
    std::string hap = ref;  // changes from the right, so that positions stay put
    hap.insert(run - 1, 1, ref[run - 1]);
    hap.erase(del - 1, 2);
    hap[snp - 1] = snpBase;
    std::string minor = hap;
    minor[rare - 2] = rareBase;  // one base left of its reference position after the deletion
    ASSERT_LT(del, rare);
    ASSERT_GT(run, del);
    ASSERT_LT(run, rare);

    major.addReference("amp", hap);
    FlowSimOptions mo = o;
    mo.namePrefix = "MSIM";
    FlowSim few(6566, mo);
    few.addReference("amp", minor);
    const int reads = 3000 * 2000 / 470;
    std::vector<SimRead> all = major.reads(reads - reads / 20);
    const std::vector<SimRead> some = few.reads(reads / 20);
    all.insert(all.end(), some.begin(), some.end());

    const std::string fa = t.write("ref.fa", ">amp\n" + ref + "\n"), sff = t.file("reads.sff");
    ASSERT_TRUE(FlowSim::writeSff(sff, all, major.options()));
    ASSERT_EQ(runProgram(kBin + "/velInit", {"-t", "map", "base"}, t.path()).status, 0);
    const std::string base = t.file("base"), run1 = t.file("run");
    ASSERT_EQ(runProgram(kBin + "/velGenome", {base, fa}).status, 0);
    ASSERT_EQ(runProgram(kBin + "/velImport", {base, sff}).status, 0);

    // Both runs at one path, so that files naming the project compare as well.
    std::map<std::string, std::string> files[2];
    const char* cpus[2] = {"1", "8"};
    for (int k = 0; k < 2; k++) {
        runProgram("/bin/rm", {"-rf", run1});
        ASSERT_EQ(runProgram("/bin/cp", {"-a", base, run1}).status, 0);
        const ChildResult r = runProgram(kBin + "/velmor", {"-cpu", cpus[k], run1}, "", {}, 600000);
        ASSERT_EQ(r.status, 0) << r.err << r.out.substr(0, 4000);
        EXPECT_EQ(r.out.find("SplitNode problem"), std::string::npos) << r.out.substr(0, 4000);
        files[k] = runFiles(run1);
    }
    ASSERT_EQ(files[0].size(), files[1].size());
    for (const auto& f : files[0]) {
        auto g = files[1].find(f.first);
        ASSERT_NE(g, files[1].end()) << f.first;
        EXPECT_TRUE(f.second == g->second) << f.first << " differs between 1 and 8 threads";
    }

    // Every read placed where it came from (the haplotypes' coordinates lie within three bases
    // of the reference's).
    std::map<std::string, const SimOrigin*> origin;
    for (const SimRead& r : all) origin[r.entry.name] = &r.origin;
    int placed = 0, misplaced = 0;
    for (const std::string& l : lines(readFileBytes(run1 + "/mapping/JovReadStatus.txt"))) {
        char name[128], status[32], refName[64], strand[4];
        int acc = 0, pct = 0, start = 0, stop = 0;
        if (sscanf(l.c_str(), "%127s %31s %d %d %63s %d %d %3s", name, status, &acc, &pct, refName, &start, &stop,
                   strand) != 8)
            continue;
        auto o = origin.find(name);
        if (o == origin.end()) continue;
        placed++;
        // The flows may end before the insert does: a read's first base fixes its place. A read
        // that starts inside a homopolymer may be shown from the run's end.
        const SimOrigin& from = *o->second;
        const int first = from.reverse ? from.start + from.length : from.start + 1;
        const int at = from.reverse ? stop : start;
        bool inRun = at >= 1 && first >= 1 && at <= int(ref.size()) && first <= int(ref.size());
        for (int k = std::min(at, first); inRun && k < std::max(at, first); k++)
            inRun = ref[size_t(k - 1)] == ref[size_t(k)];
        const bool here = (std::abs(at - first) <= 3 || inRun) && (strand[0] == '-') == from.reverse;
        if (!here && misplaced++ < 5)
            ADD_FAILURE() << name << " at " << start << ".." << stop << strand << ", first base from " << first
                          << (from.reverse ? "-" : "+");
    }
    EXPECT_EQ(placed, int(all.size()));
    EXPECT_EQ(misplaced, 0);

    // Each planted change at its frequency.
    const std::vector<DiffRow> rows = diffRows(run1 + "/mapping/JovAllDiffs.txt");
    struct Want {
        const char* what;
        int start, end;
        std::string ref, var;
        int freq;
    } wants[] = {{"SNP", int(snp), int(snp), std::string(1, ref[snp - 1]), std::string(1, snpBase), 100},
                 {"rare SNP", int(rare), int(rare), std::string(1, ref[rare - 1]), std::string(1, rareBase), 5},
                 {"deletion", int(del), int(del + 1), ref.substr(del - 1, 2), "-", 100},
                 {"homopolymer", int(run - 1), int(run + 3), "-", std::string(1, ref[run - 1]), 100}};
    for (const Want& w : wants) {
        int found = -1, listed = 0;
        for (const DiffRow& r : rows)
            if (r.ref == w.ref && r.var == w.var && r.start >= w.start && r.end <= w.end) {
                found = r.freq;
                listed++;
            }
        EXPECT_LE(listed, 1) << w.what << " at " << w.start << " in more than one row";
        EXPECT_NE(found, -1) << w.what << " at " << w.start << " not listed\n"
                             << readFileBytes(run1 + "/mapping/JovAllDiffs.txt").substr(0, 3000);
        if (found != -1) {
            EXPECT_LE(std::abs(found - w.freq), 2) << w.what << " at " << w.start;
        }
    }

    // The BAM read back by samtools, with the table's depths.
    if (access(kSamtools, X_OK) != 0) return;
    const std::string bam = run1 + "/mapping/JovContigs.bam";
    EXPECT_EQ(runProgram(kSamtools, {"quickcheck", bam}).status, 0);
    EXPECT_EQ(mappingresults::expectSamtoolsDepthAsTable(kSamtools, bam, run1 + "/mapping/JovAlignmentInfo.tsv"), 3000);
}
