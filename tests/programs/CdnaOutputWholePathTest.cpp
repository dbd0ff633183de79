// A cDNA assembly to the end: a project made by the built velInit (-cdna) and velImport from
// simulated reads of three transcripts of one gene and one unrelated transcript, run by velmor;
// the isotig and contig sequence files read back by Biopython, the isotig layout against them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "FlowSim.h"
#include "ProgramRun.h"
#include "TempDir.h"
#include "TextLines.h"

namespace {

const std::string kBin = std::string(VEL_BIN_DIR);
const char kPython[] = "/usr/bin/python3";

// Reads a FASTA file and its quality file with Biopython: names and lengths against the headers,
// 60 bases and 60 values a line, upper case exactly where the quality is 40 or more. Prints the
// entry count and, per entry, the name and the isogroup of its header.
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
        assert b.isupper() == (v >= 40), (s.id, b, v)
for path in (fna, qual):
    body = [l for l in open(path).read().split("\n") if l and not l.startswith(">")]
    widths = [len(l) if path == fna else len(l.split()) for l in body]
    assert not body or max(widths) <= 60, (path, max(widths))
print(len(seqs))
for s in seqs:
    group = [w[5:] for w in s.description.split() if w.startswith("gene=")]
    print(s.id, group[0] if group else "-")
)PY";

// Reads an ACE file with Biopython: prints each contig's name and unpadded upper-case consensus.
const char kCheckAce[] = R"PY(
import sys
from Bio.Sequencing import Ace
with open(sys.argv[1]) as h:
    rec = Ace.read(h)
assert rec.ncontigs == len(rec.contigs)
assert rec.nreads == sum(c.nreads for c in rec.contigs)
for c in rec.contigs:
    print(c.name, c.sequence.replace("*", "").upper())
)PY";

/// Edit distance of q against its best-fitting stretch of s.
int fitDistance(const std::string& q, const std::string& s) {
    std::vector<int> prev(q.size() + 1), cur(q.size() + 1);
    for (size_t i = 0; i <= q.size(); i++) prev[i] = int(i);
    int best = prev[q.size()];
    for (size_t j = 1; j <= s.size(); j++) {
        cur[0] = 0;
        for (size_t i = 1; i <= q.size(); i++)
            cur[i] = std::min({prev[i - 1] + (q[i - 1] == s[j - 1] ? 0 : 1), prev[i] + 1, cur[i - 1] + 1});
        best = std::min(best, cur[q.size()]);
        prev.swap(cur);
    }
    return best;
}

}  // namespace

TEST(CdnaOutputWholePath, IsotigFilesReadByBiopython) {
    TempDir t("cdnaout");
    ChildResult r = runProgram(kBin + "/velInit", {"-cdna", "-t", "asm", "P"}, t.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string project = t.file("P");
    FlowSimOptions o;
    o.meanLength = 250;
    o.sdLength = 25;
    FlowSim sim(91, o);
    std::vector<std::string> exons;
    for (int len : {400, 350, 300, 450, 400, 350, 1500}) exons.push_back(sim.randomSequence(size_t(len)));
    const std::vector<std::vector<int>> transcripts = {{0, 1, 2, 3, 4}, {0, 1, 3, 4}, {0, 1, 2, 3, 5}, {6}};
    int total = 0;
    for (size_t k = 0; k < transcripts.size(); k++) {
        std::string seq;
        for (int e : transcripts[k]) seq += exons[size_t(e)];
        sim.addReference("t" + std::to_string(k + 1), seq);
        total += int(seq.size());
    }
    const std::string sff = t.file("reads.sff");
    ASSERT_TRUE(FlowSim::writeSff(sff, sim.reads(30 * total / 250), sim.options()));
    r = runProgram(kBin + "/velImport", {project, sff});
    ASSERT_EQ(r.status, 0) << r.err;
    r = runProgram(kBin + "/velmor", {"-cpu", "4", "-quiet", project}, "", {}, 300000);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string dir = project + "/assembly/";
    EXPECT_NE(readFileBytes(dir + "JovVelmorProgress.txt").find("Assembly computation succeeded at: "),
              std::string::npos);

    const std::map<std::string, std::string> isotigs = fastaOf(dir + "JovIsotigs.fna");
    const std::map<std::string, std::string> contigs = fastaOf(dir + "JovAllContigs.fna");
    ASSERT_FALSE(isotigs.empty());
    ASSERT_FALSE(contigs.empty());

    // Every exon's middle lies in some isotig, on either strand, up to a homopolymer miscalled
    // by the consensus.
    for (size_t e = 0; e < exons.size(); e++) {
        const std::string mid = exons[e].substr(exons[e].size() / 2 - 20, 40);
        const std::string rc = FlowSim::reverseComplement(mid);
        bool found = false;
        for (const auto& i : isotigs)
            found = found || fitDistance(mid, i.second) <= 2 || fitDistance(rc, i.second) <= 2;
        EXPECT_TRUE(found) << "exon " << e;
    }

    // Layout rows: contiguous from 1 in each isotig, W rows the contigs with their lengths and
    // bases (reverse complemented on '-'), ending at the isotig's length.
    std::map<std::string, int> ends;
    for (const std::string& l : lines(readFileBytes(dir + "JovIsotigs.txt"))) {
        const std::vector<std::string> f = fields(l);
        ASSERT_GE(f.size(), 9u) << l;
        if (isotigs.count(f[0]) == 0) continue;  // a lone contig's row names the contig
        const int from = atoi(f[1].c_str()), to = atoi(f[2].c_str());
        EXPECT_EQ(from, ends[f[0]] + 1) << l;
        ASSERT_EQ(f[4], "W") << l;
        ASSERT_EQ(contigs.count(f[5]), 1u) << l;
        const std::string& c = contigs.at(f[5]);
        const std::string& iso = isotigs.at(f[0]);
        ASSERT_LE(size_t(to), iso.size()) << l;
        EXPECT_EQ(atoi(f[7].c_str()), to - from + 1) << l;
        const std::string piece = iso.substr(size_t(from - 1), size_t(to - from + 1));
        // A contig shared by isotigs is written once, with the first; its consensus in another
        // isotig's alignment may differ at the junctions by a few bases (a homopolymer's length).
        const std::string bases = f[8] == "-" ? FlowSim::reverseComplement(piece) : piece;
        if (bases.size() == c.size()) {
            int differ = 0;
            for (size_t i = 0; i < c.size(); i++) differ += bases[i] != c[i];
            EXPECT_LE(differ, 2) << l;
        } else {
            EXPECT_LE(std::abs(int(bases.size()) - int(c.size())), 5) << l;
            EXPECT_NE(c.find(bases.substr(10, bases.size() - 20)), std::string::npos) << l;
        }
        ends[f[0]] = to;
    }
    for (const auto& i : isotigs) {
        if (i.first.compare(0, 6, "isotig") == 0) {
            EXPECT_EQ(ends[i.first], int(i.second.size())) << i.first;
        }
    }

    if (access(kPython, X_OK) != 0 || runProgram(kPython, {"-c", "import Bio"}).status != 0) return;
    for (const char* base : {"JovIsotigs", "JovAllContigs"}) {
        SCOPED_TRACE(base);
        const ChildResult py = runProgram(kPython, {"-c", kCheckFasta, dir + base + ".fna", dir + base + ".qual"});
        ASSERT_EQ(py.status, 0) << py.err;
        const std::vector<std::string> out = lines(py.out);
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(atoi(out[0].c_str()), int((base[3] == 'I' ? isotigs : contigs).size()));
        if (base[3] != 'I') continue;
        // Two genes: the three transcripts of one and the unrelated one.
        std::map<std::string, int> groups;
        for (size_t i = 1; i < out.size(); i++) groups[out[i].substr(out[i].find(' ') + 1)]++;
        EXPECT_EQ(groups.size(), 2u) << py.out;
    }

    // The isotig ACE file: one contig per isotig, by its name, its consensus the isotig's bases;
    // every other one a contig outside isotigs. Those are all written to the ACE file, but to
    // "JovIsotigs.fna" only from largeContigThresh bases on (a junction contig of one base, too
    // short to enter an isotig, is one of them).
    const ChildResult ace = runProgram(kPython, {"-c", kCheckAce, dir + "JovIsotigs.ace"});
    ASSERT_EQ(ace.status, 0) << ace.err;
    std::map<std::string, std::string> aceContigs;
    for (const std::string& l : lines(ace.out)) {
        const size_t sp = l.find(' ');
        if (sp != std::string::npos) aceContigs[l.substr(0, sp)] = l.substr(sp + 1);
    }
    for (const auto& i : isotigs) {
        ASSERT_EQ(aceContigs.count(i.first), 1u) << i.first << "\n" << ace.out.substr(0, 300);
        EXPECT_EQ(aceContigs[i.first], i.second) << i.first;
    }
    for (const auto& a : aceContigs) {
        if (isotigs.count(a.first) != 0) continue;
        ASSERT_EQ(a.first.compare(0, 6, "contig"), 0) << a.first;
        ASSERT_EQ(contigs.count(a.first), 1u) << a.first;
        EXPECT_LT(a.second.size(), 500u) << a.first;
        EXPECT_EQ(a.second, contigs.at(a.first)) << a.first;
    }
}
