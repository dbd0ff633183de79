// Mapped reads over a genome rich in homopolymer runs, run through the built programs: each BAM
// record lies where its read truly starts, no record begins or ends with an indel after a base
// or two more often than the reads' own errors give, samtools depth equals the depth table, and
// every result file is the same for one and for eight threads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "FlowSim.h"
#include "MappingResults.h"
#include "ProgramRun.h"
#include "TempDir.h"
#include "TextLines.h"

namespace {

const char kSamtools[] = "/usr/bin/samtools";

const std::string kBin = std::string(VEL_BIN_DIR);

/// Reference span, leading and trailing indel-after-at-most-two-bases of a CIGAR.
struct CigarShape {
    int span = 0;
    bool indelStart = false, indelEnd = false;
};

CigarShape shapeOf(const std::string& cigar) {
    std::vector<std::pair<int, char>> ops;
    for (size_t i = 0; i < cigar.size();) {
        int n = 0;
        while (i < cigar.size() && isdigit(static_cast<unsigned char>(cigar[i]))) n = n * 10 + (cigar[i++] - '0');
        if (i < cigar.size()) ops.emplace_back(n, cigar[i++]);
    }
    CigarShape s;
    std::vector<std::pair<int, char>> core;
    for (const auto& op : ops) {
        if (op.second == 'M' || op.second == 'D' || op.second == '=' || op.second == 'X') s.span += op.first;
        if (op.second != 'S' && op.second != 'H') core.push_back(op);
    }
    auto indel = [](char c) { return c == 'I' || c == 'D'; };
    const size_t n = core.size();
    if (n >= 1 && indel(core[0].second)) s.indelStart = true;
    if (n >= 2 && core[0].second == 'M' && core[0].first <= 2 && indel(core[1].second)) s.indelStart = true;
    if (n >= 1 && indel(core[n - 1].second)) s.indelEnd = true;
    if (n >= 2 && core[n - 1].second == 'M' && core[n - 1].first <= 2 && indel(core[n - 2].second)) s.indelEnd = true;
    return s;
}

/// A mapping project over one reference with reads given as FASTA, run by velmor with a BAM file;
/// the read status, BAM and ACE lines of each read by name.
struct ExactReads {
    TempDir t{"exactstarts"};
    std::map<std::string, std::vector<std::string>> status, bam;
    std::map<std::string, std::string> ace;  ///< "U 123" or "C 123" of the AF line
    std::string err;

    ExactReads(const std::string& ref, const std::vector<std::pair<std::string, std::string>>& reads) {
        const std::string project = t.file("P");
        std::string fa = ">chr1\n" + ref + "\n", rd;
        for (const auto& r : reads) rd += ">" + r.first + "\n" + r.second + "\n";
        t.write("ref.fa", fa);
        t.write("reads.fna", rd);
        ChildResult r = runProgram(kBin + "/velInit", {"-t", "map", project});
        if (r.status == 0) r = runProgram(kBin + "/velGenome", {project, t.file("ref.fa")});
        if (r.status == 0) r = runProgram(kBin + "/velImport", {project, t.file("reads.fna")});
        if (r.status == 0) r = runProgram(kBin + "/velmor", {"-cpu", "2", "-quiet", project}, "", {}, 120000);
        if (r.status != 0) {
            err = r.err + r.out;
            return;
        }
        const std::string dir = project + "/mapping/";
        for (const std::string& l : lines(readFileBytes(dir + "JovReadStatus.txt"))) {
            const std::vector<std::string> f = fields(l);
            if (f.size() >= 8) status[f[0]] = f;
        }
        for (const std::string& l : lines(readFileBytes(dir + "JovContigs.ace")))
            if (l.compare(0, 3, "AF ") == 0) {
                const size_t a = l.find(' ', 3);
                ace[l.substr(3, a - 3)] = l.substr(a + 1);
            }
        if (access(kSamtools, X_OK) != 0) return;
        r = runProgram(kSamtools, {"view", dir + "JovContigs.bam"});
        for (const std::string& l : lines(r.out)) {
            const std::vector<std::string> f = fields(l);
            if (f.size() >= 11) bam[f[0]] = f;
        }
    }
};

/// Random bases of which no two neighbours are equal.
std::string noRuns(std::mt19937_64& rng, int n) {
    std::string s;
    while (int(s.size()) < n) {
        const char c = "ACGT"[rng() % 4];
        if (s.empty() || c != s.back()) s += c;
    }
    return s;
}

}  // namespace

// A read of exactly bases 1003..1202 after a TTT at 1001-1003, among reads tiling a reference
// without other runs, starts at 1003 with no indel: in the read status, the BAM and the ACE file.
TEST(MappingReadStartsWholePath, ReadStartingAtTheLastBaseOfARun) {
    std::mt19937_64 rng(66);
    std::string ref = noRuns(rng, 2000);
    ref.replace(1000, 3, "TTT");
    if (ref[999] == 'T') ref[999] = ref[998] == 'A' ? 'C' : 'A';
    if (ref[1003] == 'T') ref[1003] = ref[1004] == 'A' ? 'C' : 'A';
    std::vector<std::pair<std::string, std::string>> reads;
    for (int s = 0; s + 200 <= 2000 && reads.size() < 18; s += 100)
        reads.push_back({"tile" + std::to_string(s), ref.substr(size_t(s), 200)});
    reads.push_back({"probe", ref.substr(1002, 200)});
    const ExactReads x(ref, reads);
    ASSERT_TRUE(x.err.empty()) << x.err;
    ASSERT_EQ(x.status.count("probe"), 1u);
    const std::vector<std::string>& st = x.status.at("probe");
    EXPECT_EQ(st[1], "Full");
    EXPECT_EQ(st[5], "1003");
    EXPECT_EQ(st[6], "1202");
    EXPECT_EQ(x.ace.at("probe"), "U 1003");
    if (access(kSamtools, X_OK) != 0) return;
    ASSERT_EQ(x.bam.count("probe"), 1u);
    EXPECT_EQ(x.bam.at("probe")[3], "1003");
    EXPECT_EQ(x.bam.at("probe")[5], "200M");
}

// Reads that start or end inside runs of 2, 3, 5 and 8 bases, on both strands, lie on the run
// bases they match; a true deletion right after a read's first base stays where it is.
TEST(MappingReadStartsWholePath, ReadEndsInsideRunsOnBothStrands) {
    std::mt19937_64 rng(6666);
    std::string ref = noRuns(rng, 6000);
    struct Case {
        std::string name;
        int left;           ///< 1-based reference position of the read's leftmost base
        int right;          ///< and of its rightmost
        std::string cigar;
    };
    std::vector<Case> cases;
    std::vector<std::pair<std::string, std::string>> reads;
    for (int s = 0; s + 200 <= int(ref.size()); s += 100) reads.push_back({"tile" + std::to_string(s), ""});
    auto add = [&](const std::string& name, int from, int to, bool reverse, const std::string& cigar, int skip = 0) {
        // Bases from..to (1-based), without the one at skip when given.
        std::string b = ref.substr(size_t(from - 1), size_t(to - from + 1));
        if (skip > 0) b.erase(size_t(skip - from), 1);
        reads.push_back({name, reverse ? FlowSim::reverseComplement(b) : b});
        cases.push_back({name, from, to, cigar});
    };
    int at = 300;
    for (int len : {2, 3, 5, 8}) {
        // The run takes bases at..at+len-1, its base unlike both neighbours.
        char b = "ACGT"[rng() % 4];
        while (b == ref[size_t(at - 2)] || b == ref[size_t(at + len - 1)]) b = "ACGT"[rng() % 4];
        ref.replace(size_t(at - 1), size_t(len), std::string(size_t(len), b));
        const int last = at + len - 1;
        for (bool rev : {false, true}) {
            const std::string tag = std::to_string(len) + (rev ? "r" : "f");
            add("startLast" + tag, last, last + 199, rev, "200M");      // from the run's last base
            add("startMid" + tag, last - 1, last + 198, rev, "200M");   // one base further in
            add("endFirst" + tag, at - 199, at, rev, "200M");           // up to the run's first base
            add("endMid" + tag, at - 198, at + 1, rev, "200M");
        }
        at += 1200;
    }
    // A true deletion after the first base, at bases with no run: 1M1D.
    for (bool rev : {false, true}) {
        const int q = 5000;
        ASSERT_TRUE(ref[size_t(q - 1)] != ref[size_t(q + 1)]);
        add(std::string("deletion") + (rev ? "r" : "f"), q, q + 201, rev, "1M1D200M", q + 1);
    }
    for (auto& r : reads)
        if (r.second.empty()) r.second = ref.substr(size_t(atoi(r.first.c_str() + 4)), 200);
    const ExactReads x(ref, reads);
    ASSERT_TRUE(x.err.empty()) << x.err;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(x.status.count(c.name), 1u);
        const std::vector<std::string>& st = x.status.at(c.name);
        EXPECT_EQ(st[1], "Full");
        EXPECT_EQ(st[5], std::to_string(c.left));
        EXPECT_EQ(st[6], std::to_string(c.right));
        ASSERT_EQ(x.ace.count(c.name), 1u);
        EXPECT_EQ(x.ace.at(c.name).substr(2), std::to_string(c.left));
        if (access(kSamtools, X_OK) != 0) continue;
        ASSERT_EQ(x.bam.count(c.name), 1u);
        EXPECT_EQ(x.bam.at(c.name)[3], std::to_string(c.left));
        EXPECT_EQ(x.bam.at(c.name)[5], c.cigar);
    }
}

TEST(MappingReadStartsWholePath, RecordsStartAtTheirTrueBasesInsideRuns) {
    TempDir t("readstarts");
    ChildResult r = runProgram(kBin + "/velInit", {"-t", "map", "P"}, t.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string project = t.file("P");
    FlowSimOptions o;
    o.meanLength = 250;
    o.sdLength = 25;
    // Moderate noise: the reads' own indels near their ends stay rare.
    o.noiseBase = 0.05;
    o.noisePerBase = 0.03;
    FlowSim sim(6606, o);
    std::mt19937_64 rng(6606);
    // A run of 2, 3, 5 or 8 bases every 40 to 80 bases, its base unlike both neighbours.
    std::string genome = sim.randomSequence(200000);
    const int runLengths[] = {2, 3, 5, 8};
    for (int p = 50, k = 0; p + 20 < int(genome.size()); p += 40 + int(rng() % 41), k++) {
        const int len = runLengths[k % 4];
        char b = "ACGT"[rng() % 4];
        while (b == genome[size_t(p - 1)] || b == genome[size_t(p + len)]) b = "ACGT"[rng() % 4];
        genome.replace(size_t(p), size_t(len), std::string(size_t(len), b));
    }
    sim.addReference("chr1", genome);
    const std::string fa = t.file("ref.fa");
    {
        std::string text = ">chr1\n";
        for (size_t p = 0; p < genome.size(); p += 60) text += genome.substr(p, 60) + "\n";
        t.write("ref.fa", text);
    }
    ASSERT_EQ(runProgram(kBin + "/velGenome", {project, fa}).status, 0);
    const std::vector<SimRead> reads = sim.reads(8 * 200000 / 250);
    const std::string sff = t.file("reads.sff");
    ASSERT_TRUE(FlowSim::writeSff(sff, reads, sim.options()));
    ASSERT_EQ(runProgram(kBin + "/velImport", {project, sff}).status, 0);

    // The same files for one and for eight threads.
    mappingresults::expectSameFilesForThreadCounts(kBin, t, project, {"1", "8"});
    if (HasFatalFailure()) return;
    const std::string dir = t.file("copy1") + "/mapping/";

    if (access(kSamtools, X_OK) != 0) return;
    // Where each read's used bases begin past the key (raw positions, 1-based).
    std::map<std::string, int> trimStart;
    for (const std::string& l : lines(readFileBytes(dir + "JovTrimStatus.txt"))) {
        const std::vector<std::string> f = fields(l);
        if (f.size() < 2 || f[0] == "Accno") continue;
        trimStart[f[0]] = atoi(f[1].c_str());
    }
    std::map<std::string, const SimRead*> byName;
    for (const SimRead& sr : reads) byName[sr.entry.name] = &sr;
    const std::string bam = dir + "JovContigs.bam";
    const ChildResult view = runProgram(kSamtools, {"view", "-F", "0x904", bam}, "", {}, 120000);
    ASSERT_EQ(view.status, 0) << view.err;
    int records = 0, rightStart = 0, indelEnds = 0;
    std::string misplaced;  // the first few
    for (const std::string& l : lines(view.out)) {
        const std::vector<std::string> f = fields(l);
        ASSERT_GE(f.size(), 11u) << l;
        auto it = byName.find(f[0]);
        ASSERT_TRUE(it != byName.end()) << l;
        const SimRead& sr = *it->second;
        const CigarShape s = shapeOf(f[5]);
        const bool reverse = (atoi(f[1].c_str()) & 16) != 0;
        records++;
        indelEnds += s.indelStart || s.indelEnd;
        // The read's first used base lies this many insert bases past the insert's start.
        const int skipped = trimStart.count(f[0]) ? trimStart[f[0]] - sr.clipLeft() : 0;
        const int pos = atoi(f[3].c_str());
        bool right;
        if (!reverse)
            right = pos == sr.origin.start + 1 + skipped;
        else
            right = pos + s.span - 1 == sr.origin.start + sr.origin.length - skipped;
        rightStart += right;
        if (!right && records - rightStart <= 5) misplaced += l.substr(0, 80) + "\n";
    }
    EXPECT_GT(records, int(reads.size()) * 9 / 10);
    EXPECT_GE(rightStart, records * 0.995) << records - rightStart << " of " << records << ", as\n" << misplaced;
    EXPECT_LT(indelEnds, records * 0.005) << indelEnds << " of " << records;

    // samtools depth (duplicates kept) against the table's Align Depth at every position.
    EXPECT_GT(mappingresults::expectSamtoolsDepthAsTable(kSamtools, bam, dir + "JovAlignmentInfo.tsv"), 199000);
}
