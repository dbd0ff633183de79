/*
 * Simulated reads are written as SFF and handed to Biopython in a child Python process, whose
 * tab-separated output is compared with lines built from the same entries in memory. A second test
 * goes the other way: Biopython rewrites the file, and the project's own reader walks it by file
 * position. The remaining tests need no Python and check the simulator itself, because the others
 * rest on its reads: equal seeds must repeat, and the recorded origins must lead back to the
 * inserted bases. The Python tests fail, rather than skip, when Biopython is absent.
 */
#include "SffWriter.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "FlowSim.h"
#include "reads/SffFormat.h"
#include "TempDir.h"

namespace {
// Prints every record of an SFF file as Biopython's SFF parser reads it; warnings are errors.
const char* kBiopythonDump = R"PY(
import sys, warnings
warnings.simplefilter("error")
try:
    from Bio import SeqIO
except ImportError:
    sys.exit(3)
n = 0
for r in SeqIO.parse(sys.argv[1], "sff"):
    a = r.annotations
    j = lambda v: ",".join(str(x) for x in v)
    print("\t".join([r.id, str(r.seq).upper(), j(r.letter_annotations["phred_quality"]), j(a["flow_values"]),
                     j(a["flow_index"]), str(a["clip_qual_left"]), str(a["clip_qual_right"]),
                     str(a["clip_adapter_left"]), str(a["clip_adapter_right"]), a["flow_chars"], a["flow_key"]]))
    n += 1
print("records", n)
)PY";

// Rewrites an SFF file with Biopython's SFF writer, renaming the last read (suffix "x", "xx", ...)
// until the index at the end is followed by padding its length leaves out; prints that length.
const char* kBiopythonRewrite = R"PY(
import io, struct, sys
try:
    from Bio import SeqIO
except ImportError:
    sys.exit(3)
recs = list(SeqIO.parse(sys.argv[1], "sff"))
base = recs[-1].id
for k in range(16):
    recs[-1].id = base + "x" * k
    h = io.BytesIO()
    SeqIO.write(recs, h, "sff")
    d = h.getvalue()
    off, length = struct.unpack(">QI", d[8:20])
    if length and off + length < len(d):
        open(sys.argv[2], "wb").write(d)
        print(recs[-1].id)
        sys.exit(0)
sys.exit(4)
)PY";

// Runs /usr/bin/python3 on a script with the given arguments (fork/exec, no shell); returns its output.
std::string runPython(const char* script, const std::vector<std::string>& args, int& status) {
    int out[2];
    if (pipe(out) != 0) return "";
    const pid_t pid = fork();
    if (pid == 0) {
        // Only standard output goes into the pipe, so Python's error messages still appear on the
        // test's own standard error.
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        // The array borrows the characters of script and args, which stay alive until execv
        // replaces the process; execv needs the null pointer at the end.
        std::vector<const char*> argv = {"/usr/bin/python3", "-c", script};
        for (const std::string& a : args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        execv(argv[0], const_cast<char* const*>(argv.data()));
        // Reached only when execv fails. _exit leaves out the exit handlers and the stdio buffers
        // copied from the parent, which exit would run and flush a second time.
        _exit(127);
    }
    // The parent has to give up its own write end, or the read loop would never see end of file
    // after the child is done.
    close(out[1]);
    std::string text;
    char buf[65536];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    close(out[0]);
    // Waiting comes after the pipe is drained: a child with more output than the pipe holds would
    // block in its write and never exit.
    waitpid(pid, &status, 0);
    return text;
}

// Matches the script's comma-joined lists. to_string takes the byte as an int, so the values 30
// and 7 give "30,7" and not two characters; an empty vector gives an empty string.
std::string joined(const std::vector<uint8_t>& v) {
    std::string s;
    for (size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
    return s;
}

std::string joined(const std::vector<uint16_t>& v) {
    std::string s;
    for (size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
    return s;
}

// The line Biopython should print for an entry (its left clips are 0-based when set).
std::string expectedLine(const SffEntry& e, const FlowSimOptions& o) {
    // The flow order is repeated until there is one character per flow: an order of four bases
    // goes round 50 times for 200 flows.
    std::string flowChars;
    for (int i = 0; i < o.numFlows; ++i) flowChars.push_back(o.flowOrder[size_t(i) % o.flowOrder.size()]);
    // The fields must stand in the order of the script's join. Left clips are stored counting from
    // 1, with 0 for unset, so 5 is printed as 4 and 0 stays 0. Right clips need no shift, since
    // the last base counted from 1 is also the end of a half-open range counted from 0.
    std::ostringstream s;
    s << e.name << '\t' << e.bases << '\t' << joined(e.quals) << '\t' << joined(e.flowgram) << '\t'
      << joined(e.flowIndexInc) << '\t' << (e.clipQualLeft ? e.clipQualLeft - 1 : 0) << '\t' << e.clipQualRight
      << '\t' << (e.clipAdapterLeft ? e.clipAdapterLeft - 1 : 0) << '\t' << e.clipAdapterRight << '\t'
      << flowChars << '\t' << o.key;
    return s.str();
}
// Reads of about 90 bases over 200 flows.
FlowSimOptions bioOptions() {
    FlowSimOptions opt;
    opt.numFlows = 200;
    opt.meanLength = 90;
    opt.sdLength = 10;
    return opt;
}
}  // namespace

// An independent check that the fixtures are real SFF: Biopython reads back what was written.
TEST(SffWriter, BiopythonReadsWhatWasWritten) {
    TempDir dir("sffbio");
    const FlowSimOptions opt = bioOptions();
    // The fixed seed gives the same reads on each run, so a failure can be repeated.
    FlowSim sim(42, opt);
    sim.addReference("chr", sim.randomSequence(5000));
    std::vector<SimRead> reads = sim.reads(12, 0.25);
    reads.push_back(sim.read("ACGAGTGCGT"));
    SffWriter w(opt.numFlows, opt.flowOrder, opt.key);
    ASSERT_TRUE(w.open(dir.file("sim.sff")));
    for (size_t i = 0; i < reads.size(); ++i) {
        w.add(reads[i].entry);
        // The index lands after the sixth of 13 entries, so the parser has to step over it and
        // still find the seven that follow.
        if (i == 5) w.addIndex("<manifest/>");  // an index between entries
    }
    ASSERT_TRUE(w.finish());

    int status = 0;
    const std::string out = runPython(kBiopythonDump, {dir.file("sim.sff")}, status);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit code 3 is the script's sign for a failed import; it is tested ahead of the general
    // check so that the message names the cause.
    ASSERT_NE(WEXITSTATUS(status), 3) << "Biopython is not installed for /usr/bin/python3";
    ASSERT_EQ(WEXITSTATUS(status), 0) << out;
    std::istringstream lines(out);
    std::string line;
    for (const auto& r : reads) {
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line, expectedLine(r.entry, opt));
    }
    // The count line must come right after the last read; a record made up from the index bytes
    // would show here.
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "records " + std::to_string(reads.size()));
}

// Biopython pads the index at the end of its files without counting the padding: such files
// must read to the end like any other.
TEST(SffWriter, AFileWrittenByBiopythonWalksToItsEnd) {
    TempDir dir("sffbio");
    const FlowSimOptions opt = bioOptions();
    FlowSim sim(11, opt);
    sim.addReference("chr", sim.randomSequence(5000));
    const std::vector<SimRead> reads = sim.reads(9);
    ASSERT_TRUE(FlowSim::writeSff(dir.file("ours.sff"), reads, opt));

    int status = 0;
    const std::string out = runPython(kBiopythonRewrite, {dir.file("ours.sff"), dir.file("bio.sff")}, status);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 3) << "Biopython is not installed for /usr/bin/python3";
    // Exit code 4 would mean that none of the 16 names tried gave an index with uncounted padding,
    // leaving nothing to test.
    ASSERT_EQ(WEXITSTATUS(status), 0) << out;
    // The script renamed the last read and printed its new name, which the walk below needs in
    // place of the simulated one.
    const std::string lastName = out.substr(0, out.find('\n'));

    const std::string path = dir.file("bio.sff");
    FILE* fp = fopen(path.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    SffHeader h;
    SffFormat::readHeader(fp, path, h);
    // Without an index in the file there would be no padding, and the walk would prove nothing.
    ASSERT_GT(h.indexLength, 0u);
    // Entries begin where the header ends. From there nextEntry moves pos forward itself, and buf
    // is reused from entry to entry.
    uint64_t pos = h.headerLength;
    std::vector<unsigned char> buf;
    SffEntryInfo info;
    size_t n = 0;
    while (SffFormat::nextEntry(fp, h, path, pos, info, buf)) {
        // Guards the index into reads, and stops the test if padding were taken for one more
        // entry.
        ASSERT_LT(n, reads.size());
        EXPECT_EQ(info.name, n + 1 == reads.size() ? lastName : reads[n].entry.name);
        EXPECT_EQ(info.header.numBases, reads[n].entry.bases.size());
        ++n;
    }
    fclose(fp);
    EXPECT_EQ(n, reads.size());
    EXPECT_EQ(h.numReads, reads.size());
}

// Checks that the seed alone decides the reads, and that the truth kept with each read agrees with
// its bases.
TEST(FlowSim, SameSeedSameReadsAndConsistentTruth) {
    FlowSimOptions opt;
    opt.numFlows = 400;
    opt.meanLength = 150;
    // Each call starts a new simulator and draws in the same order, two references and then the
    // reads, so the seed is the only thing that can change the result.
    auto make = [&](uint64_t seed) {
        FlowSim sim(seed, opt);
        sim.addReference("a", sim.randomSequence(3000));
        sim.addReference("b", sim.randomSequence(2000));
        return std::make_pair(sim.reads(40, 0.3), sim.refSeqs());
    };
    const auto one = make(7), two = make(7), other = make(8);
    ASSERT_EQ(one.first.size(), 40u);
    int paired = 0, errors = 0;
    for (size_t i = 0; i < one.first.size(); ++i) {
        const SimRead& r = one.first[i];
        EXPECT_EQ(r.entry.bases, two.first[i].entry.bases);
        EXPECT_EQ(r.entry.flowgram, two.first[i].entry.flowgram);
        EXPECT_EQ(r.entry.quals.size(), r.entry.bases.size());
        EXPECT_EQ(r.entry.flowIndexInc.size(), r.entry.bases.size());
        EXPECT_EQ(r.entry.bases.substr(0, 4), "TCAG");
        // The four key bases TCAG come first, so the first usable base is number 5 counting from
        // 1.
        EXPECT_EQ(r.clipLeft(), 5);
        const auto idx = r.entry.flowIndex();
        ASSERT_FALSE(idx.empty());
        // Flow positions count from 1, so the last base may sit on flow 400 itself but not beyond
        // it.
        EXPECT_LE(idx.back(), opt.numFlows);
        // Truth: the insert comes from its origin.
        const auto& refs = one.second;
        // Rebuilds a piece from the stored reference, start and length. The cut is made on the
        // forward strand first and only then reverse-complemented.
        auto from = [&](const SimOrigin& o) {
            const std::string s = refs[size_t(o.ref)].substr(size_t(o.start), size_t(o.length));
            return o.reverse ? FlowSim::reverseComplement(s) : s;
        };
        if (r.paired) {
            ++paired;
            // A paired insert is first half, linker, second half. The linker therefore starts,
            // counting from 0, at the length of the first half.
            EXPECT_EQ(r.insert, from(r.halves[0]) + FlowSim::kLinker + from(r.halves[1]));
            EXPECT_EQ(r.linkerStart, r.halves[0].length);
        } else {
            EXPECT_EQ(r.insert, from(r.origin));
        }
        // Calls differ from the truth only by flow errors, which are rare in the early flows.
        if (r.clippedBases().compare(0, 50, r.insert, 0, 50) != 0) ++errors;
        EXPECT_NE(r.entry.flowgram, other.first[i].entry.flowgram);
    }
    // A pair share of 0.3 would give about 12 of the 40 reads, so this bound is loose; up to 7
    // reads may differ from the truth in their first 50 bases.
    EXPECT_GT(paired, 4);
    EXPECT_LT(errors, 8);
}

TEST(FlowSim, WritesFastaQualAndFastq) {
    TempDir dir("flowsim");
    FlowSimOptions opt;
    opt.numFlows = 120;
    opt.meanLength = 50;
    FlowSim sim(3, opt);
    sim.addReference("r", sim.randomSequence(1000));
    const auto reads = sim.reads(3);
    ASSERT_TRUE(FlowSim::writeFasta(dir.file("a.fna"), dir.file("a.qual"), reads));
    ASSERT_TRUE(FlowSim::writeFastq(dir.file("a.fastq"), reads, true));
    ASSERT_TRUE(sim.writeTruth(dir.file("a.truth"), reads));
    const std::string fq = readFileBytes(dir.file("a.fastq"));
    EXPECT_EQ(fq.substr(0, fq.find('\n')), "@" + reads[0].entry.name);
    const std::string clipped = reads[0].clippedBases();
    // The newlines on both sides make the clipped bases match as a whole sequence line, so
    // leftover key bases would fail the test.
    EXPECT_NE(fq.find("\n" + clipped + "\n+\n"), std::string::npos);
    const std::string fa = readFileBytes(dir.file("a.fna"));
    EXPECT_EQ(fa.substr(0, fa.find('\n')), ">" + reads[0].entry.name);
    const std::string truth = readFileBytes(dir.file("a.truth"));
    EXPECT_NE(truth.find(reads[2].entry.name + "\t0\tr\t"), std::string::npos);
}
