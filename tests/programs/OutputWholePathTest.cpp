// The whole path through the output phase: projects made by the built velInit, velGenome and
// velImport from simulated flowgram reads, run by velmor to the end; the results are read back
// by samtools and Biopython where they are installed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FlowSim.h"
#include "MappingResults.h"
#include "ProgramRun.h"
#include "TempDir.h"
#include "TextLines.h"

namespace {

const std::string kBin = std::string(VEL_BIN_DIR);
const char kSamtools[] = "/usr/bin/samtools";
const char kPython[] = "/usr/bin/python3";

using mappingresults::resultFiles;

struct Planted {
    int ref;      ///< 0 or 1
    int pos;      ///< 1-based position on the unmutated reference
    bool indel;
};

/// A mapping project: two chromosomes as references, reads from a copy with planted SNPs and
/// single-base indels, a third of them paired.
struct MappingProject {
    TempDir t{"outwhole"};
    std::string project;
    std::vector<std::string> refs, names{"chrA", "chrB"};
    std::vector<Planted> planted;

    MappingProject(uint64_t seed, int lenA, int lenB, double coverage) {
        ChildResult r = runProgram(kBin + "/velInit", {"-t", "map", "P"}, t.path());
        EXPECT_EQ(r.status, 0) << r.err;
        project = t.file("P");
        FlowSimOptions o;
        o.meanLength = 250;
        o.sdLength = 25;
        FlowSim sim(seed, o);
        std::mt19937_64 rng(seed);
        refs = {sim.randomSequence(lenA), sim.randomSequence(lenB)};
        for (int k = 0; k < 2; k++) {
            std::string mutated;
            const std::string& ref = refs[size_t(k)];
            // Variants every 5,000 bases or so, away from the ends; indels only where the base
            // differs from both neighbours, so that their place is not shifted along a run.
            std::set<int> at;
            for (int p = 3000; p + 3000 < int(ref.size()); p += 5000) at.insert(p + int(rng() % 500));
            int i = 0;
            for (int p : at) {
                mutated += ref.substr(size_t(i), size_t(p - 1 - i));
                const char b = ref[size_t(p - 1)];
                const bool indel = planted.size() % 3 == 2 && ref[size_t(p - 2)] != b && ref[size_t(p)] != b;
                if (indel) {
                    planted.push_back({k, p, true});  // one base deleted
                } else {
                    const char* alt = "ACGT";
                    char c = alt[rng() % 4];
                    while (c == b || c == ref[size_t(p - 2)] || c == ref[size_t(p)]) c = alt[rng() % 4];
                    mutated += c;
                    planted.push_back({k, p, false});
                }
                i = p;
            }
            mutated += ref.substr(size_t(i));
            sim.addReference(names[size_t(k)], mutated);
        }
        const std::string fa = t.file("ref.fa");
        FILE* f = fopen(fa.c_str(), "w");
        for (int k = 0; k < 2; k++) {
            fprintf(f, ">%s\n", names[size_t(k)].c_str());
            const std::string& s = refs[size_t(k)];
            for (size_t p = 0; p < s.size(); p += 60) fprintf(f, "%s\n", s.substr(p, 60).c_str());
        }
        fclose(f);
        r = runProgram(kBin + "/velGenome", {project, fa});
        EXPECT_EQ(r.status, 0) << r.err;
        const int n = int(coverage * (lenA + lenB) / 250.0);
        const std::string sff = t.file("reads.sff");
        EXPECT_TRUE(FlowSim::writeSff(sff, sim.reads(n, 1.0 / 3.0), sim.options()));
        r = runProgram(kBin + "/velImport", {project, sff});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    std::string dir() const { return project + "/mapping"; }
    std::string file(const char* name) const { return dir() + "/" + name; }
};

// Reads a FASTA file and its quality file back with Biopython: names and lengths against the
// headers, 60 bases and 60 values a line, upper case exactly where the quality is 40 or more
// (a scaffold gap's 'N' at quality 0 aside). Prints the entry count.
const char kCheckFasta[] = R"PY(
import sys
from Bio import SeqIO
fna, qual = sys.argv[1], sys.argv[2]
seqs = list(SeqIO.parse(fna, "fasta"))
quals = list(SeqIO.parse(qual, "qual"))
assert len(seqs) == len(quals), (len(seqs), len(quals))
for s, q in zip(seqs, quals):
    assert s.id == q.id, (s.id, q.id)
    length = int(s.description.split("length=")[1].split()[0])
    assert len(s.seq) == length, (s.id, len(s.seq), length)
    values = q.letter_annotations["phred_quality"]
    assert len(values) == length, (s.id, len(values))
    for b, v in zip(str(s.seq), values):
        if b == "N":
            assert v == 0, (s.id, b, v)
        else:
            assert b.isupper() == (v >= 40), (s.id, b, v)
for path in (fna, qual):
    body = [l for l in open(path).read().split("\n") if l and not l.startswith(">")]
    widths = [len(l) if path == fna else len(l.split()) for l in body]
    assert not body or max(widths) <= 60, (path, max(widths))
print(len(seqs))
)PY";

/// Name -> sequence of a FASTA file.
std::map<std::string, std::string> fastaAsWritten(const std::string& path) {
    std::map<std::string, std::string> out;
    std::string name;
    for (const std::string& l : lines(readFileBytes(path))) {
        if (!l.empty() && l[0] == '>') {
            name = l.substr(1, l.find_first_of(" \t") - 1);
            out[name];
        } else if (!name.empty()) {
            out[name] += l;
        }
    }
    return out;
}

/// One SAM record's fields that the mates share.
struct Rec {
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
        if (c == 'M' || c == 'D' || c == 'N' || c == '=' || c == 'X') span += n;
        n = 0;
    }
    return span;
}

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
        r.end = r.pos + std::max(refSpan(f[5]), 1) - 1;
        r.rnext = f[6] == "=" ? r.ref : f[6];
        r.pnext = atoi(f[7].c_str());
        r.tlen = atoi(f[8].c_str());
        out[{mappingresults::templateOf(f[0]), r.flag & 0xc0}] = r;
    }
    return out;
}

/// The mate fields of a paired de novo assembly's BAM records: every paired record names its
/// mate's own position and the signed template length of the two, as samtools fixmate finds
/// them on the records under their template names; samtools flagstat counts the pairs of
/// "JovPairStatus.txt".
void checkAssemblyMates(const TempDir& t, const std::string& dir) {
    const std::string bam = dir + "JovContigs.bam";
    const ChildResult view = runProgram(kSamtools, {"view", bam}, "", {}, 120000);
    ASSERT_EQ(view.status, 0) << view.err;
    const std::map<std::pair<std::string, int>, Rec> recs = pairedRecords(view.out);
    int mates = 0, reverseMates = 0, wrong = 0;
    for (const auto& e : recs) {
        const Rec& a = e.second;
        if ((a.flag & 8) != 0) continue;  // mate unmapped
        auto m = recs.find({e.first.first, (a.flag & 0xc0) ^ 0xc0});
        ASSERT_TRUE(m != recs.end()) << e.first.first << ": the mate is mapped but has no record";
        const Rec& b = m->second;
        mates++;
        reverseMates += (b.flag & 16) != 0;
        EXPECT_EQ((a.flag & 32) != 0, (b.flag & 16) != 0) << e.first.first;
        int want = 0;
        if (a.ref == b.ref) {
            const int len = std::max(a.end, b.end) - std::min(a.pos, b.pos) + 1;
            const bool leftmost = a.pos < b.pos || (a.pos == b.pos && (a.flag & 0x40) != 0);
            want = leftmost ? len : -len;
        }
        if ((a.rnext != b.ref || a.pnext != b.pos || a.tlen != want) && wrong++ < 5)
            ADD_FAILURE() << e.first.first << " " << a.flag << ": RNEXT " << a.rnext << " PNEXT " << a.pnext << " TLEN "
                          << a.tlen << "; mate " << b.ref << " " << b.pos << ".." << b.end << ", TLEN wanted " << want;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(mates, 500);
    EXPECT_GT(reverseMates, mates / 4);

    // samtools fixmate, on the records under their template names sorted by name, finds the
    // same mate fields.
    const ChildResult whole = runProgram(kSamtools, {"view", "-h", bam}, "", {}, 120000);
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::string renamed;
    for (const std::string& l : lines(whole.out)) {
        const size_t tab = l.find('\t');
        const bool record = !l.empty() && l[0] != '@' && tab != std::string::npos;
        renamed += (record ? mappingresults::templateOf(l.substr(0, tab)) + l.substr(tab) : l) + "\n";
    }
    t.write("renamed.sam", renamed);
    const std::string byName = t.file("byname.bam"), fixed = t.file("fixed.sam");
    ASSERT_EQ(runProgram(kSamtools, {"sort", "-n", "-o", byName, t.file("renamed.sam")}, "", {}, 120000).status, 0);
    const ChildResult fix = runProgram(kSamtools, {"fixmate", "-O", "sam", byName, fixed}, "", {}, 120000);
    ASSERT_EQ(fix.status, 0) << fix.err;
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
                              << b.rnext << " PNEXT " << a.pnext << "/" << b.pnext << " TLEN " << a.tlen << "/"
                              << b.tlen;
        }
    }
    EXPECT_EQ(differ, 0);

    // samtools flagstat against the pair status rows.
    long left = 0, right = 0, both = 0, same = 0, one = 0;
    for (const std::string& l : lines(readFileBytes(dir + "JovPairStatus.txt"))) {
        const std::vector<std::string> f = fields(l);
        if (f.size() < 9 || f[0] == "Template") continue;
        const bool l1 = f[3] != "Unmapped" && f[3] != "Repeat", r1 = f[6] != "Unmapped" && f[6] != "Repeat";
        left += l1;
        right += r1;
        both += l1 && r1;
        same += l1 && r1 && f[3] == f[6];
        one += l1 != r1;
    }
    const ChildResult fs = runProgram(kSamtools, {"flagstat", "-O", "tsv", bam});
    ASSERT_EQ(fs.status, 0) << fs.err;
    std::map<std::string, long> stat;
    for (const std::string& l : lines(fs.out)) {
        const std::vector<std::string> f = fields(l);
        if (f.size() == 3) stat[f[2]] = atol(f[0].c_str());
    }
    EXPECT_EQ(stat["read1"], left);
    EXPECT_EQ(stat["read2"], right);
    EXPECT_EQ(stat["with itself and mate mapped"], 2 * both);
    EXPECT_EQ(stat["with mate mapped to a different chr"], 2 * (both - same));
    EXPECT_EQ(stat["singletons"], one);
}

ChildResult velmor(const std::vector<std::string>& args) {
    return runProgram(kBin + "/velmor", args, "", {}, 600000);
}

}  // namespace

TEST(OutputWholePath, MappingRunsToTheEnd) {
    MappingProject p(71, 200000, 100000, 25.0);
    const ChildResult r = velmor({"-cpu", "4", "-quiet", p.project});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string progress = readFileBytes(p.file("JovVelmorProgress.txt"));
    EXPECT_NE(progress.find("Mapping computation succeeded at: "), std::string::npos) << progress;

    // Each planted variant is a high-confidence row at its place, and no row is elsewhere.
    std::vector<bool> found(p.planted.size(), false);
    int rows = 0;
    for (const std::string& l : lines(readFileBytes(p.file("JovHCDiffs.txt")))) {
        if (l.empty() || l[0] != '>' || l.compare(0, 10, ">Reference") == 0 || l.compare(0, 6, ">Accno") == 0)
            continue;
        const std::vector<std::string> f = fields(l.substr(1));
        ASSERT_GE(f.size(), 5u) << l;
        rows++;
        const int ref = f[0] == "chrA" ? 0 : f[0] == "chrB" ? 1 : -1;
        const int start = atoi(f[1].c_str());
        bool matched = false;
        for (size_t i = 0; i < p.planted.size(); i++) {
            const Planted& v = p.planted[i];
            if (v.ref == ref && (v.indel ? std::abs(start - v.pos) <= 1 : start == v.pos)) found[i] = matched = true;
        }
        EXPECT_TRUE(matched) << l;
    }
    for (size_t i = 0; i < p.planted.size(); i++)
        EXPECT_TRUE(found[i]) << p.names[size_t(p.planted[i].ref)] << ":" << p.planted[i].pos
                              << (p.planted[i].indel ? " deletion" : " SNP");
    EXPECT_GE(rows, int(p.planted.size()));

    if (access(kSamtools, X_OK) != 0) return;
    const std::string bam = p.file("JovContigs.bam");
    EXPECT_EQ(runProgram(kSamtools, {"quickcheck", bam}).status, 0);
    const ChildResult index = runProgram(kSamtools, {"index", bam});
    EXPECT_EQ(index.status, 0) << index.err;
    const ChildResult view = runProgram(kSamtools, {"view", bam}, "", {}, 120000);
    ASSERT_EQ(view.status, 0) << view.err;
    const std::vector<std::string> records = lines(view.out);
    EXPECT_GT(records.size(), 20000u);
    const ChildResult count = runProgram(kSamtools, {"view", "-c", bam});
    EXPECT_EQ(count.out, std::to_string(records.size()) + "\n");

    // Every mate position is the mate's own position.
    std::multimap<std::string, std::vector<std::string>> byName;
    for (const std::string& l : records) {
        std::vector<std::string> f = fields(l);
        if (f.size() < 11 || (atoi(f[1].c_str()) & 1) == 0) continue;
        byName.emplace(mappingresults::templateOf(f[0]), std::move(f));
    }
    int mates = 0, wrong = 0;
    for (auto it = byName.begin(); it != byName.end();) {
        auto range = byName.equal_range(it->first);
        std::vector<const std::vector<std::string>*> recs;
        for (auto j = range.first; j != range.second; ++j) recs.push_back(&j->second);
        if (recs.size() == 2) {
            for (int k = 0; k < 2; k++) {
                const std::vector<std::string>& a = *recs[size_t(k)];
                const std::vector<std::string>& b = *recs[size_t(1 - k)];
                if ((atoi(a[1].c_str()) & 8) != 0) continue;  // mate unmapped
                mates++;
                if (a[7] != b[3] && wrong++ < 5) ADD_FAILURE() << a[0] << ": PNEXT " << a[7] << ", mate POS " << b[3];
            }
        }
        it = range.second;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(mates, 100) << runProgram(kSamtools, {"flagstat", bam}).out << records[0] << "\n" << records[1];

    // samtools depth (duplicates kept) against the table's Align Depth at every position.
    EXPECT_GT(mappingresults::expectSamtoolsDepthAsTable(kSamtools, bam, p.file("JovAlignmentInfo.tsv")), 250000);
}

// Copies of one finished state give the same result files for 1, 2 and 8 threads; a run killed
// in the output phase leaves every result name either absent or whole.
TEST(OutputWholePath, SameFilesForAnyThreadCountAndKilledRunsLeaveNoTruncatedFile) {
    MappingProject p(72, 60000, 30000, 20.0);
    ASSERT_EQ(velmor({"-cpu", "2", "-quiet", p.project}).status, 0);
    const std::map<std::string, std::string> finished = resultFiles(p.dir());
    ASSERT_TRUE(finished.count("JovAlignmentInfo.tsv") == 1 && finished.count("JovHCDiffs.txt") == 1);

    mappingresults::expectSameFilesForThreadCounts(kBin, p.t, p.project, {"1", "2", "8"});

    // Kill runs at growing delays; every result file present afterwards is one of the finished
    // run's files, whole.
    const std::string copy = p.t.file("killed");
    ASSERT_EQ(runProgram("/bin/cp", {"-a", p.project, copy}).status, 0);
    for (const char* name : {"JovAlignmentInfo.tsv", "JovHCDiffs.txt", "JovAllDiffs.txt", "JovContigs.bam"})
        unlink((copy + "/mapping/" + std::string(name)).c_str());
    for (int delayMs : {100, 300, 600, 1000, 1500}) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::string path = kBin + "/velmor";
            execl(path.c_str(), "velmor", "-cpu", "2", "-quiet", copy.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        usleep(useconds_t(delayMs) * 1000);
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        for (const auto& e : resultFiles(copy + "/mapping")) {
            auto it = finished.find(e.first);
            if (it == finished.end() || e.first == "JovVelmorProgress.txt" || e.first == "JovVelmorMetrics.txt" ||
                e.first == "JovMappingProject.xml")
                continue;
            EXPECT_EQ(e.second.size(), it->second.size()) << e.first << " after " << delayMs << " ms";
        }
    }
}

// A paired de novo assembly: the sequence files read back by Biopython, the scaffold layout as
// AGP rows that add up to the scaffold sequences, the BAM references the contigs and its mates
// name each other.
TEST(OutputWholePath, PairedAssemblyRunsToTheEnd) {
    TempDir t("outasm");
    ChildResult r = runProgram(kBin + "/velInit", {"-t", "asm", "P"}, t.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string project = t.file("P");
    FlowSimOptions o;
    o.meanLength = 250;
    o.sdLength = 25;
    o.fragmentMean = 2500;
    o.fragmentSd = 250;
    FlowSim sim(81, o);
    sim.addReference("g", sim.randomSequence(60000));
    const std::string sff = t.file("reads.sff");
    ASSERT_TRUE(FlowSim::writeSff(sff, sim.reads(int(20.0 * 60000 / 250), 0.5), sim.options()));
    r = runProgram(kBin + "/velImport", {project, sff});
    ASSERT_EQ(r.status, 0) << r.err;
    r = velmor({"-cpu", "4", "-bam", "-quiet", project});  // BAM is off by default in assembly
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string dir = project + "/assembly/";
    EXPECT_NE(readFileBytes(dir + "JovVelmorProgress.txt").find("Assembly computation succeeded at: "),
              std::string::npos);

    const std::map<std::string, std::string> contigs = fastaAsWritten(dir + "JovAllContigs.fna");
    const std::map<std::string, std::string> scaffolds = fastaAsWritten(dir + "JovScaffolds.fna");
    ASSERT_FALSE(contigs.empty());
    ASSERT_FALSE(scaffolds.empty());

    if (access(kPython, X_OK) == 0 && runProgram(kPython, {"-c", "import Bio"}).status == 0) {
        for (const char* base : {"JovAllContigs", "JovLargeContigs", "JovScaffolds"}) {
            SCOPED_TRACE(base);
            const std::string fna = dir + base + ".fna", qual = dir + base + ".qual";
            if (access(fna.c_str(), F_OK) != 0) continue;
            const ChildResult py = runProgram(kPython, {"-c", kCheckFasta, fna, qual});
            EXPECT_EQ(py.status, 0) << py.err;
        }
    }

    // AGP rows: contiguous from 1 in each scaffold, W rows the contigs with their lengths, N
    // rows the gaps of 'N', the last row ending at the scaffold's length.
    std::map<std::string, int> ends, rowNums;
    for (const std::string& l : lines(readFileBytes(dir + "JovScaffolds.txt"))) {
        const std::vector<std::string> f = fields(l);
        ASSERT_GE(f.size(), 8u) << l;
        const std::string& name = f[0];
        const int from = atoi(f[1].c_str()), to = atoi(f[2].c_str()), row = atoi(f[3].c_str());
        EXPECT_EQ(from, ends[name] + 1) << l;
        EXPECT_EQ(row, ++rowNums[name]) << l;
        ASSERT_EQ(scaffolds.count(name), 1u) << l;
        const std::string& seq = scaffolds.at(name);
        ASSERT_LE(size_t(to), seq.size()) << l;
        const std::string piece = seq.substr(size_t(from - 1), size_t(to - from + 1));
        if (f[4] == "W") {
            ASSERT_EQ(contigs.count(f[5]), 1u) << l;
            const std::string& c = contigs.at(f[5]);
            EXPECT_EQ(atoi(f[7].c_str()), int(c.size())) << l;
            EXPECT_EQ(to - from + 1, int(c.size())) << l;
            EXPECT_TRUE(piece == c || (f.size() > 8 && f[8] == "-")) << l;
        } else {
            EXPECT_EQ(f[4], "N") << l;
            EXPECT_EQ(atoi(f[5].c_str()), to - from + 1) << l;
            EXPECT_EQ(piece, std::string(piece.size(), 'N')) << l;
        }
        ends[name] = to;
    }
    for (const auto& e : scaffolds) EXPECT_EQ(ends[e.first], int(e.second.size())) << e.first;

    // The de novo BAM's references are the contigs, with their lengths.
    if (access(kSamtools, X_OK) != 0) return;
    const std::string bam = dir + "JovContigs.bam";
    EXPECT_EQ(runProgram(kSamtools, {"quickcheck", bam}).status, 0);
    const ChildResult header = runProgram(kSamtools, {"view", "-H", bam});
    ASSERT_EQ(header.status, 0) << header.err;
    int refs = 0;
    for (const std::string& l : lines(header.out)) {
        if (l.compare(0, 3, "@SQ") != 0) continue;
        const std::vector<std::string> f = fields(l);
        ASSERT_EQ(f.size(), 3u) << l;
        const std::string name = f[1].substr(3);
        ASSERT_EQ(contigs.count(name), 1u) << l;
        EXPECT_EQ(atoi(f[2].substr(3).c_str()), int(contigs.at(name).size())) << l;
        refs++;
    }
    EXPECT_GT(refs, 0);
    EXPECT_EQ(runProgram(kSamtools, {"index", bam}).status, 0);
    checkAssemblyMates(t, dir);
}
