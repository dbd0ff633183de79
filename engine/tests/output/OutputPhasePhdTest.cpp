/*
 * Checks what OutputPhase::writePhdEntry appends to a PHD ball and what it stores back in the
 * OutputRead, for plain reads, contigs, copied PHD files and SCF traces. PhdFixture builds a small
 * store and a phase; a test adds its reads, calls start(), writes entries and reads the ball back
 * from disk. For a read with an SCF trace the chemistry field tells which path made the entry:
 * "Unknown" comes from a parsed trace, "unknown" from a synthetic entry. The two error counters
 * are static and outlive a single test, so the fixture clears them.
 */
#include "output/OutputPhase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "ScfWriter.h"
#include "TempDir.h"
#include "consensus/Threshold.h"
#include "output/OutputContig.h"
#include "output/OutputRead.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "reads/SeqFile.h"
#include "reads/Sequence.h"
#include "readstore/SeqCache.h"
#include "readstore/SeqCacheMetadata.h"
#include "scaffold/ScaffoldList.h"
#include "SeqCacheSetup.h"

namespace {

// The TIME line carries this text as it is, while the WR tags print the same moment in short form,
// here 000727:123348.
const char kTime[] = "Thu Jul 27 12:33:48 2000";

/// An output phase whose PHD ball is a file of the test directory.
struct PhdFixture {
    // Member order matters on teardown: phase is declared after the graph, list and threshold, so
    // it is destroyed before the objects it was given pointers to.
    ChordGraphSetup g{true};
    ScaffoldList list;
    Threshold thr;
    TempDir work{"phd"};
    std::unique_ptr<OutputPhase> phase;
    std::string ballPath;
    // Keeps the decoded reads alive until the fixture ends, so pointers handed out by seq() stay
    // valid; growing the vector moves the owners, not the Sequences.
    std::vector<std::unique_ptr<Sequence>> seqs;

    PhdFixture() {
        mkdir(g.ctx->typeDir.c_str(), 0755);
        g.ctx->aceMode = Context::ACE_CONSED_MODE;
        // The number of warnings printed depends on these counters, so without the reset a test's
        // result would depend on which tests ran before it.
        OutputPhase::phdErrCount = 0;
        OutputPhase::linkErrCount = 0;
    }
    ~PhdFixture() {
        // Runs before any member is destroyed, while phase still exists. phase is null until
        // start() has been called, hence the first check.
        if (phase && phase->aceStats.phdBallFile != nullptr) fclose(phase->aceStats.phdBallFile);
    }
    // Builds the phase over the current graph and points it at an empty ball and a new
    // chromat_dir, where links to SCF files are made. The tests add their reads before this call.
    OutputPhase& start() {
        phase.reset(new OutputPhase(g.ctx.get(), g.matrix, &list, &thr, nullptr));
        ballPath = work.file("phd.ball");
        phase->aceStats.phdBallFile = fopen(ballPath.c_str(), "w");
        phase->aceStats.chromatDir = work.path() + "/chromat_dir";
        mkdir(phase->aceStats.chromatDir.c_str(), 0755);
        return *phase;
    }
    std::string ball() {
        // The ball is written through a buffered FILE but read back by path, so without the flush
        // the latest entry could be missing from the result.
        fflush(phase->aceStats.phdBallFile);
        return readFileBytes(ballPath);
    }
    /// Reads of one FASTA file (made an SFF file's entries when sff is set: runA.sff).
    std::vector<int> reads(const std::vector<std::pair<std::string, std::string>>& rs, int flags = 0, bool sff = false) {
        // The store's file count goes into the name so that repeated calls in one test, as in
        // ChromatNames, get separate files.
        const std::string path = work.file("reads" + std::to_string(g.store->getSeqFileCnt()) + ".fna");
        const int first = addTestReads(*g.store, path, rs, flags);
        // The file is loaded as FASTA and relabelled afterwards. Just the type and path change, so
        // no real SFF file is needed.
        if (sff) {
            SeqFile* f = g.store->getSeqFile(first);
            f->fileType = InputFile::SFF_FILE;
            f->path = "/data/runs/runA.sff";
        }
        std::vector<int> ids;
        // Ids run on from the first one: three reads starting at id 4 would give 4, 5 and 6.
        for (size_t i = 0; i < rs.size(); i++) ids.push_back(first + int(i));
        return ids;
    }
    /// The decoded read id, with its accession and bases; annotations when given.
    Sequence* seq(int id, const std::string& accno, const std::string& bases, const std::string& phd = "",
                  const std::string& scf = "") {
        seqs.emplace_back(new Sequence());
        Sequence* s = seqs.back().get();
        s->id = id;
        s->accno.append(accno.c_str());
        s->setSequence(bases);
        // With both paths empty no annotation object is attached, which is how the tests model a
        // read without a trace.
        if (!phd.empty() || !scf.empty()) {
            s->annot = new SeqAnnot();
            s->annot->phd = phd;
            s->annot->scf = scf;
        }
        return s;
    }
};

/// A cleared record showing raw bases start..end.
void shown(OutputRead& r, int start, int end) {
    // Clearing comes first so that it cannot undo the range; tests set direction and names after
    // this call for the same reason. The range is 1-based and includes both ends, so 3 and 5 show
    // three bases.
    r.clear();
    r.phdStart = start;
    r.phdEnd = end;
}

// Returns the text from the first match of prefix to the end of that line, or an empty string when
// there is no match. The match may sit anywhere in a line. With no newline after it, the computed
// length is huge and substr stops at the end of the text.
std::string lineWith(const std::string& text, const std::string& prefix) {
    const size_t at = text.find(prefix);
    if (at == std::string::npos) return "";
    return text.substr(at, text.find('\n', at) - at);
}

// Splits the part between BEGIN_DNA and END_DNA of the first entry in the text, so a caller with
// several entries in the ball must cut out the one it wants. A missing marker gives an empty list.
std::vector<std::string> baseLines(const std::string& entry) {
    std::vector<std::string> out;
    const size_t b = entry.find("BEGIN_DNA\n"), e = entry.find("END_DNA\n");
    if (b == std::string::npos || e == std::string::npos) return out;
    // 10 is the length of BEGIN_DNA plus its newline. Each step continues behind the newline found
    // at q and stops once p reaches END_DNA.
    for (size_t p = b + 10, q; p < e && (q = entry.find('\n', p)) != std::string::npos; p = q + 1)
        out.push_back(entry.substr(p, q - p));
    return out;
}

/// A script in dir that runs body with "$1" the chromat name; returns its path.
std::string script(const TempDir& dir, const std::string& name, const std::string& body) {
    const std::string path = dir.write(name, "#!/bin/sh\n" + body + "\n");
    // The script's path alone is given as scfCmd, so the file itself has to be executable.
    chmod(path.c_str(), 0755);
    return path;
}

}  // namespace

// Without scores each shown base gets quality 20. Peaks are made up, 19 samples apart starting at
// 15, so base 1 lies at 15 and base 2 at 34. The maximum index covers the whole read and not the
// shown part: 100 bases give 19 * 100 + 11 = 1911.
TEST(OutputPhasePhd, SyntheticReadEntry) {
    PhdFixture f;
    const std::string bases = std::string(98, 'A') + "CG";
    const int id = f.reads({{"r1", bases}})[0];
    OutputPhase& p = f.start();
    Sequence* s = f.seq(id, "r1", bases);  // no quality scores
    OutputRead r;
        shown(r, 1, 2);
    // These two fields fill the name and lib lines of the template tag, and direction R becomes
    // "univ rev" in the primer tag.
    r.templateName = "tmpl7";
    r.libraryName = "libA";
    r.direction = 'R';
    p.writePhdEntry(s, "r1.entry", false, false, INTNULL, &r);
    EXPECT_EQ(f.ball(),
              "BEGIN_SEQUENCE r1.entry 1\n\nBEGIN_COMMENT\n\n"
              "CHROMAT_FILE: r1.entry\n"
              "QUALITY_LEVELS: 99\n"
              "TIME: Thu Jul 27 12:33:48 2000\n"
              "TRACE_ARRAY_MIN_INDEX: 0\n"
              "TRACE_ARRAY_MAX_INDEX: 1911\n"
              "CHEM: unknown\n"
              "\nEND_COMMENT\n\nBEGIN_DNA\n"
              "a 20 15\n"
              "a 20 34\n"
              "END_DNA\n\nEND_SEQUENCE\n\n"
              "WR{\ntemplate velmor 000727:123348\nname: tmpl7\nlib: libA\n}\n\n"
              "WR{\nprimer velmor 000727:123348\ntype: univ rev\n}\n\n");
    // The record gets back the values the entry printed, and also a dye, for which the synthetic
    // entry has no line.
    EXPECT_EQ(r.chromatFile, "r1.entry");
    EXPECT_EQ(r.traceTime, kTime);
    EXPECT_EQ(r.chemistry, "unknown");
    EXPECT_EQ(r.dye, "unknown");
}

// Scores and peaks follow a base's place in the whole read, not in the shown range: base 3 takes
// q[2] = 13 and the peak 15 + 19 * 2 = 53. Eight bases give a maximum index of 19 * 8 + 11 = 163.
TEST(OutputPhasePhd, ReadQualitiesAndRange) {
    PhdFixture f;
    const int id = f.reads({{"r2", "ACGTACGT"}})[0];
    OutputPhase& p = f.start();
    Sequence* s = f.seq(id, "r2", "ACGTACGT");
    const unsigned char q[8] = {11, 12, 13, 14, 15, 16, 17, 18};
    s->setQualityScores(8, q);
    OutputRead r;
        shown(r, 3, 5);
    r.direction = 'F';
    p.writePhdEntry(s, "r2", false, false, INTNULL, &r);
    const std::string b = f.ball();
    EXPECT_EQ(baseLines(b), (std::vector<std::string>{"g 13 53", "t 14 72", "a 15 91"}));
    EXPECT_EQ(lineWith(b, "TRACE_ARRAY_MAX_INDEX"), "TRACE_ARRAY_MAX_INDEX: 163");
    EXPECT_NE(b.find("END_SEQUENCE\n\nWR{\nprimer velmor 000727:123348\ntype: univ fwd\n}\n\n"), std::string::npos);
    // templateName stays cleared in this test, so the template tag is left out and the primer tag
    // comes straight after the entry.
    EXPECT_EQ(b.find("template"), std::string::npos);
}

// A contig entry steps over gaps. In a*CG the star takes no line, no score and no position, so
// three scores serve four characters and c gets score 31 at position 1. Bases are written in lower
// case, peaks are one sample apart, and the maximum index equals the number of bases, 3.
TEST(OutputPhasePhd, ConsensusEntries) {
    PhdFixture f;
    OutputPhase& p = f.start();
    const std::string want =
        "BEGIN_SEQUENCE ctg 1\n\nBEGIN_COMMENT\n\nCHROMAT_FILE: ctg\nQUALITY_LEVELS: 99\n"
        "TIME: Thu Jul 27 12:33:48 2000\nTRACE_ARRAY_MIN_INDEX: 0\nTRACE_ARRAY_MAX_INDEX: 3\nCHEM: unknown\n"
        "\nEND_COMMENT\n\nBEGIN_DNA\na 30 0\nc 31 1\ng 32 2\nEND_DNA\n\nEND_SEQUENCE\n\n"
        "WR{\ntemplate velmor 000727:123348\nname: ctg\ntype: fake\n}\n";
    p.aceStats.workContig = new OutputContig();
    p.aceStats.workContig->consensus = "a*CG";
    p.aceStats.workContig->quals = std::string{char(30), char(31), char(32)};
    // The first flag selects workContig as the source; no read and no OutputRead take part, so
    // both pointers are null.
    p.writePhdEntry(nullptr, "ctg", true, false, INTNULL, nullptr);
    EXPECT_EQ(f.ball(), want);

    OutputContig* other = new OutputContig();
    // An empty contig fills slot 0 because the call below asks for index 1; using the wrong slot
    // would lose the bases.
    p.aceStats.contigs.push_back(new OutputContig());
    p.aceStats.contigs.push_back(other);
    other->consensus = "A*cg";
    other->quals = p.aceStats.workContig->quals;
    p.writePhdEntry(nullptr, "ctg", false, true, 1, nullptr);
    // Both sources give the same text, and the second entry is appended behind the first.
    EXPECT_EQ(f.ball(), want + want);
}

// Each row sends a read through a different naming rule. The two SFF halves share the name R1,
// with the _left or _right ending removed, and -f marks the left half. The remaining rows use the
// entry name, the accession or a name built from the trace path.
TEST(OutputPhasePhd, ChromatNames) {
    PhdFixture f;
    const std::vector<int> left = f.reads({{"R1_left", "ACGT"}}, SeqCacheMetadata::PAIR_LEFT, true);
    const std::vector<int> right = f.reads({{"R1_right", "ACGT"}}, SeqCacheMetadata::PAIR_RIGHT, true);
    const std::vector<int> plain = f.reads({{"s1", "ACGT"}});
    struct Case {
        const char* what;
        int id;
        const char* accno;
        const char* scf;
        bool consed16;
        const char* scfCmd;
        const char* chromat;
        const char* chem;
    };
    // With aceConsed16 each slash of the trace path turns into ":_:". A file path also gets the
    // prefix "file:", so /no/such/x.scf becomes file::_:no:_:such:_:x.scf, while a cmd: path keeps
    // its own prefix. Without the flag a file is named by its last path part, and the accession is
    // used when that part is empty or "..".
    const Case cases[] = {
        {"sff left half", left[0], "R1_left", "", false, "", "sff:-f:runA.sff:R1", "Jov"},
        {"sff right half", right[0], "R1_right", "", false, "", "sff:runA.sff:R1", "Jov"},
        {"no trace", plain[0], "s1", "", false, "", "entry", "unknown"},
        {"trace command, no path", plain[0], "s1", "", false, "/nonexistent/tracer", "s1", "unknown"},
        {"cmd: path", plain[0], "s1", "cmd:get s1", false, "", "s1", "unknown"},
        {"consed16 file", plain[0], "s1", "/no/such/x.scf", true, "", "file::_:no:_:such:_:x.scf", "unknown"},
        {"consed16 cmd", plain[0], "s1", "cmd:a/b", true, "", "cmd:a:_:b", "unknown"},
        {"scf file link", plain[0], "s1", "/no/such/x.scf", false, "", "x.scf", "unknown"},
        {"link name '..'", plain[0], "s1", "/no/such/..", false, "", "s1", "unknown"},
        {"link name empty", plain[0], "s1", "/no/such/", false, "", "s1", "unknown"},
    };
    OutputPhase& p = f.start();
    // The traces named in the table do not exist, so warnings are expected; capturing them keeps
    // them out of the test log.
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.g.ctx->aceConsed16 = c.consed16;
        f.g.ctx->scfCmd = c.scfCmd;
        Sequence* s = f.seq(c.id, c.accno, "ACGT", "", c.scf);
        OutputRead r;
        shown(r, 1, 4);
        p.writePhdEntry(s, "entry", false, false, INTNULL, &r);
        EXPECT_EQ(r.chromatFile, c.chromat);
        EXPECT_EQ(r.chemistry, c.chem);
    }
    testing::internal::GetCapturedStderr();
    char target[256] = {0};
    // The link is made although its target is missing, and it stores the full path. readlink adds
    // no terminating zero, so one byte of the zeroed buffer is kept back.
    ASSERT_GT(readlink((p.aceStats.chromatDir + "/x.scf").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "/no/such/x.scf");
}

// Eight failing links give five warnings, x0 to x4, and one summary at the sixth failure. The
// counter then stays at 6, which keeps the later failures silent.
TEST(OutputPhasePhd, LinkWarningsAreCounted) {
    PhdFixture f;
    const int id = f.reads({{"s1", "ACGT"}})[0];
    OutputPhase& p = f.start();
    p.aceStats.chromatDir = f.work.file("missing_dir");  // every link fails
    testing::internal::CaptureStderr();
    for (int i = 0; i < 8; i++) {
        OutputRead r;
        shown(r, 1, 4);
        p.writePhdEntry(f.seq(id, "s1", "ACGT", "", "/t/x" + std::to_string(i) + ".scf"), "e", false, false, INTNULL,
                        &r);
        // The record keeps the link's name even when the link could not be made.
        EXPECT_EQ(r.chromatFile, "x" + std::to_string(i) + ".scf");
    }
    const std::string err = testing::internal::GetCapturedStderr();
    size_t n = 0;
    // The missing traces raise warnings of their own in the same output, so the count searches for
    // the text of the link message.
    for (size_t at = 0; (at = err.find("Unable to create symbolic link for SCF file", at)) != std::string::npos; at++) n++;
    EXPECT_EQ(n, 5u);
    EXPECT_NE(err.find("/t/x4.scf"), std::string::npos);
    // Trace warnings obey the same limit of five, so neither kind names x5.
    EXPECT_EQ(err.find("/t/x5.scf"), std::string::npos);
    EXPECT_NE(err.find("Unable to create many symbolic links for SCF files."), std::string::npos);
    EXPECT_EQ(OutputPhase::linkErrCount, 6);

    // An entry of that name already there is no failure.
    p.aceStats.chromatDir = f.work.path() + "/chromat_dir";
    ASSERT_EQ(symlink("/elsewhere", (p.aceStats.chromatDir + "/y.scf").c_str()), 0);
    // The counter must start from zero again: at 6 a wrongly counted failure would neither print
    // nor change the number.
    OutputPhase::linkErrCount = 0;
    OutputRead r;
        shown(r, 1, 4);
    testing::internal::CaptureStderr();
    p.writePhdEntry(f.seq(id, "s1", "ACGT", "", "/t/y.scf"), "e", false, false, INTNULL, &r);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("symbolic link"), std::string::npos);
    EXPECT_EQ(OutputPhase::linkErrCount, 0);
}

// PHD and SCF failures share one counter. Reads 0 to 4 each get a warning of their own kind, read
// 5 brings the summary, and reads 6 and 7 stay silent while the counter remains at 6.
TEST(OutputPhasePhd, FailedTracesWarnFiveTimesThenOnceMore) {
    PhdFixture f;
    const int id = f.reads({{"s1", "ACGT"}})[0];
    OutputPhase& p = f.start();
    f.g.ctx->aceConsed16 = true;  // no links
    testing::internal::CaptureStderr();
    for (int i = 0; i < 8; i++) {
        OutputRead r;
        shown(r, 1, 4);
        const std::string missing = f.work.file("none" + std::to_string(i));
        // Even reads name a PHD file, odd ones an SCF file; none exists.
        if (i % 2 == 0)
            p.writePhdEntry(f.seq(id, "s1", "ACGT", missing), "e", false, false, INTNULL, &r);
        else
            p.writePhdEntry(f.seq(id, "s1", "ACGT", "", missing), "e", false, false, INTNULL, &r);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Warning:  Unable to read phd file for read.  Fake PHD entry created:  " + f.work.file("none0")),
              std::string::npos);
    EXPECT_NE(err.find("Warning:  Unable to read SCF file for read.  Fake PHD entry created:  " + f.work.file("none1")),
              std::string::npos);
    EXPECT_NE(err.find("none4"), std::string::npos);
    EXPECT_EQ(err.find("none5"), std::string::npos);
    const std::string summary = "Unable to construct true phd files for many Sanger reads.";
    ASSERT_NE(err.find(summary), std::string::npos);
    // Searching again from one character past the first match shows that the summary is printed
    // once.
    EXPECT_EQ(err.find(summary, err.find(summary) + 1), std::string::npos);
    EXPECT_EQ(OutputPhase::phdErrCount, 6);
    // Every read still has its (synthetic) entry.
    size_t entries = 0;
    const std::string b = f.ball();
    for (size_t at = 0; (at = b.find("BEGIN_SEQUENCE e 1\n", at)) != std::string::npos; at++) entries++;
    EXPECT_EQ(entries, 8u);
}

// A readable PHD file is copied, not rebuilt. Its sequence name and CHROMAT_FILE value change to
// the entry name, and a blank line is added at the end. The shown range has no effect: the file's
// single base is written although the range is 1 to 4.
TEST(OutputPhasePhd, CopiesTheReadsPhdFile) {
    PhdFixture f;
    const int id = f.reads({{"s1", "ACGT"}})[0];
    const std::string phd = f.work.write("s1.phd", "BEGIN_SEQUENCE s1\nCHROMAT_FILE: old\nTIME: T1\nCHEM: term\n"
                                                   "DYE: big\nBEGIN_DNA\na 9 1\nEND_DNA\nEND_SEQUENCE\n");
    OutputPhase& p = f.start();
    OutputRead r;
        shown(r, 1, 4);
    r.templateName = "t";  // a copied entry gets no tags
    p.writePhdEntry(f.seq(id, "s1", "ACGT", phd), "s1.new", false, false, INTNULL, &r);
    EXPECT_EQ(f.ball(), "BEGIN_SEQUENCE s1.new\nCHROMAT_FILE:  s1.new\nTIME: T1\nCHEM: term\nDYE: big\n"
                        "BEGIN_DNA\na 9 1\nEND_DNA\nEND_SEQUENCE\n\n");
    // Time, chemistry and dye are picked up from the copied lines, so they replace the run time
    // and the "unknown" values of a synthetic entry.
    EXPECT_EQ(r.traceTime, "T1");
    EXPECT_EQ(r.chemistry, "term");
    EXPECT_EQ(r.dye, "big");
    EXPECT_EQ(r.chromatFile, "s1.new");
}

TEST(OutputPhasePhd, EntriesFromScfTraces) {
    PhdFixture f;
    const std::string bases = "ACGTNACGTA";
    const int id = f.reads({{"s1", bases}})[0];
    OutputPhase& p = f.start();
    f.g.ctx->aceConsed16 = true;
    // The same ten-base trace is stored in three SCF versions, and the entry must not depend on
    // which one was read.
    for (int version : {1, 2, 3}) {
        SCOPED_TRACE(version);
        const std::string v = std::to_string(version);
        const ScfTrace t = ScfWriter::simple("ACGTnacgtA", version);
        ASSERT_TRUE(ScfWriter::write(f.work.file("t" + v + ".scf"), t));
        OutputRead r;
        // The range starts inside the trace. Index i counts from 0, so position 3 is i = 2 and its
        // peak lies at 10 + 12 * 2 = 34.
        shown(r, 3, 7);
        r.direction = 'F';
        r.templateName = "tp";
        // The ball grows with each pass of the loop, so its size before the call marks where this
        // version's entry begins.
        const size_t before = f.ball().size();
        p.writePhdEntry(f.seq(id, "s1", bases, "", f.work.file("t" + v + ".scf")), "s1", false, false, INTNULL, &r);
        const std::string e = f.ball().substr(before);
        // Here the maximum index comes from the trace's own sample count, not from the 19 samples
        // per base of a synthetic entry.
        EXPECT_EQ(lineWith(e, "TRACE_ARRAY_MAX_INDEX"), "TRACE_ARRAY_MAX_INDEX: " + std::to_string(t.numSamples - 1));
        EXPECT_NE(e.find("CHEM: Unknown\nDYE: Unknown\n"), std::string::npos);
        // Positions 3..7: g (32), t (33), n (0), a (35), c (36); peaks 10 + 12 * i.
        EXPECT_EQ(baseLines(e), (std::vector<std::string>{"g 32 34", "t 33 46", "n 0 58", "a 35 70", "c 36 82"}));
        EXPECT_NE(e.find("END_SEQUENCE\n\nWR{\ntemplate velmor 000727:123348\nname: tp\n}\n\n"
                         "WR{\nprimer velmor 000727:123348\ntype: univ fwd\n}\n\n"),
                  std::string::npos);
        EXPECT_EQ(r.traceTime, kTime);
        EXPECT_EQ(r.chemistry, "Unknown");
        EXPECT_EQ(r.dye, "Unknown");
    }
}

// The range takes the last ten of 5000 calls, so an error that builds up along a long version 3
// trace would show. The last base is t because 4999 % 4 = 3, and its peak lies at 10 + 12 * 4999 =
// 59998.
TEST(OutputPhasePhd, LongVersion3Trace) {
    PhdFixture f;
    std::string bases;
    for (int i = 0; i < 5000; i++) bases += "ACGT"[i % 4];
    const int id = f.reads({{"s1", bases}})[0];
    OutputPhase& p = f.start();
    f.g.ctx->aceConsed16 = true;
    const ScfTrace t = ScfWriter::simple(bases, 3);
    ASSERT_TRUE(ScfWriter::write(f.work.file("long.scf"), t));
    OutputRead r;
        shown(r, 4991, 5000);
    p.writePhdEntry(f.seq(id, "s1", bases, "", f.work.file("long.scf")), "s1", false, false, INTNULL, &r);
    const std::vector<std::string> lines = baseLines(f.ball());
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines.back(), "t " + std::to_string(ScfWriter::quality(t, 4999)) + " " + std::to_string(10 + 12 * 4999));
    EXPECT_EQ(r.chemistry, "Unknown");
}

// These failures are soft: the read gets a synthetic entry and the counter goes up by one. A
// version 3 trace cut in its bases belongs here, whereas a cut version 2 trace ends the program,
// as ShortTraces checks.
TEST(OutputPhasePhd, UnusableTracesGiveSyntheticEntries) {
    PhdFixture f;
    const int id = f.reads({{"s1", "ACGT"}})[0];
    OutputPhase& p = f.start();
    f.g.ctx->aceConsed16 = true;
    std::string v3 = ScfWriter::bytes(ScfWriter::simple("ACGT", 3));
    std::string badVersion = v3;
    // In an SCF header the magic number comes first and the version text starts at byte 36, so one
    // changed character is enough to spoil either of them.
    badVersion[36] = '4';
    std::string notScf = v3;
    notScf[0] = 'X';
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"not an SCF file", notScf},
        {"version 4", badVersion},
        {"version 3 cut in its bases", v3.substr(0, v3.size() - 30)},
    };
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = f.work.write("bad.scf", c.bytes);
        OutputRead r;
        shown(r, 1, 4);
        p.writePhdEntry(f.seq(id, "s1", "ACGT", "", path), "s1", false, false, INTNULL, &r);
        EXPECT_EQ(r.chemistry, "unknown");  // the synthetic entry's
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Unable to read SCF file for read."), std::string::npos);
    // Checked before the directory case below, so 3 means one failure for each row of the table.
    EXPECT_EQ(OutputPhase::phdErrCount, 3);
    // A directory in place of the trace: no hang, no crash.
    OutputRead r;
        shown(r, 1, 4);
    testing::internal::CaptureStderr();
    p.writePhdEntry(f.seq(id, "s1", "ACGT", "", f.work.path()), "s1", false, false, INTNULL, &r);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(r.chemistry, "unknown");
}

TEST(OutputPhasePhdDeathTest, ShortTraces) {
    // In this style each EXPECT_EXIT statement runs in a newly started copy of the test program,
    // which repeats the set-up up to that point. The exit therefore ends the copy, and the phase
    // and counters of the parent stay as they were.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    PhdFixture f;
    const int id = f.reads({{"s1", "ACGTACGT"}})[0];
    OutputPhase& p = f.start();
    f.g.ctx->aceConsed16 = true;
    const std::string v2 = ScfWriter::bytes(ScfWriter::simple("ACGT", 2));
    {
        SCOPED_TRACE("version 2 cut in its bases");
        const std::string path = f.work.write("cut.scf", v2.substr(0, v2.size() - 5));
        OutputRead r;
        shown(r, 1, 4);
        EXPECT_EXIT(p.writePhdEntry(f.seq(id, "s1", "ACGTACGT", "", path), "s1", false, false, INTNULL, &r),
                    ::testing::ExitedWithCode(255), "getBytes\\(\\) unable to read SFF file:  .*cut.scf");
    }
    {
        SCOPED_TRACE("header cut");
        // An SCF header is 128 bytes long, so 100 bytes end inside it.
        const std::string path = f.work.write("head.scf", v2.substr(0, 100));
        OutputRead r;
        shown(r, 1, 4);
        EXPECT_EXIT(p.writePhdEntry(f.seq(id, "s1", "ACGTACGT", "", path), "s1", false, false, INTNULL, &r),
                    ::testing::ExitedWithCode(255), "getBytes\\(\\) unable to read SFF file");
    }
    {
        SCOPED_TRACE("fewer base calls than shown bases");
        const std::string path = f.work.write("few.scf", v2);
        OutputRead r;
        // The file is complete this time, but it holds 4 calls and the range asks for 8.
        shown(r, 1, 8);
        EXPECT_EXIT(p.writePhdEntry(f.seq(id, "s1", "ACGTACGT", "", path), "s1", false, false, INTNULL, &r),
                    ::testing::ExitedWithCode(255), "fewer base calls");
    }
}

// scfCmd names a program that gets the accession as its argument and is expected to leave a trace
// of that name in /tmp. If that works the trace is read as SCF; otherwise the read falls back to a
// synthetic entry.
TEST(OutputPhasePhd, TraceCommand) {
    PhdFixture f;
    // The process id in the names keeps test runs going on at the same time from sharing files in
    // /tmp.
    const std::string tag = std::to_string(getpid());
    const std::string okName = "phdtest_ok_" + tag, dashName = "-phdtest_" + tag;
    const std::vector<int> ids = f.reads({{okName, "ACGT"}, {dashName, "ACGT"}, {"../phdtest_y", "ACGT"}});
    const std::string trace = f.work.file("trace.scf");
    ASSERT_TRUE(ScfWriter::write(trace, ScfWriter::simple("ACGT", 3)));
    const std::string calls = f.work.file("calls.txt");
    // Logs its argument before delivering the trace, so calls.txt shows afterwards which names
    // reached the program.
    const std::string writer =
        script(f.work, "writer.sh", "echo \"$1\" >> '" + calls + "'\ncat '" + trace + "' > \"/tmp/$1\"");
    // Delivers a complete trace but exits with 3, which shows that a failing exit status outweighs
    // a usable file.
    const std::string failing = script(f.work, "failing.sh", "cat '" + trace + "' > \"/tmp/$1\"\nexit 3");
    OutputPhase& p = f.start();
    struct Case {
        const char* what;
        std::string program;
        int read;
        std::string accno;
        bool fromTrace;
    };
    // The first two rows succeed. The path-like name, the failing program and the missing program
    // are the three failures counted at the end.
    const Case cases[] = {
        {"writes a trace", writer, ids[0], okName, true},
        {"name starting with '-'", writer, ids[1], dashName, true},
        {"name that is a path", writer, ids[2], "../phdtest_y", false},
        {"fails", failing, ids[0], okName, false},
        {"missing", f.work.file("no-such-program"), ids[0], okName, false},
    };
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.g.ctx->scfCmd = c.program;
        OutputRead r;
        shown(r, 1, 4);
        p.writePhdEntry(f.seq(c.read, c.accno, "ACGT", "", "cmd:fetch"), "e", false, false, INTNULL, &r);
        EXPECT_EQ(r.chromatFile, c.accno);
        EXPECT_EQ(r.chemistry, c.fromTrace ? "Unknown" : "unknown");
        // The produced trace is gone whatever happened.
        EXPECT_NE(access(("/tmp/" + c.accno).c_str(), F_OK), 0);
        // okName is used again by later rows, so a trace left over after a failed check must not
        // reach them.
        unlink(("/tmp/" + c.accno).c_str());
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(OutputPhase::phdErrCount, 3);
    EXPECT_NE(err.find("Unable to read SCF file for read.  Fake PHD entry created:  cmd:fetch"), std::string::npos);
    // The program saw each plain name as its one argument; never the path.
    EXPECT_EQ(readFileBytes(calls), okName + "\n" + dashName + "\n");
}

TEST(OutputPhasePhd, CmdPathNamesNoFile) {
    PhdFixture f;
    const int id = f.reads({{"s1", "ACGT"}})[0];
    OutputPhase& p = f.start();
    f.g.ctx->aceConsed16 = true;
    // A trace that a file open of "cmd:fetch" in the working directory would find.
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(f.work.path().c_str()), 0);
    // A valid trace now lies under the exact name of the path. If the path were opened as a file,
    // the read would succeed and the chemistry would be "Unknown".
    ASSERT_TRUE(ScfWriter::write("cmd:fetch", ScfWriter::simple("ACGT", 3)));
    OutputRead r;
    shown(r, 1, 4);
    testing::internal::CaptureStderr();
    p.writePhdEntry(f.seq(id, "s1", "ACGT", "", "cmd:fetch"), "s1", false, false, INTNULL, &r);
    const std::string err = testing::internal::GetCapturedStderr();
    // The old working directory is restored ahead of the checks, since it is shared by the whole
    // process and later tests.
    ASSERT_EQ(chdir(here), 0);
    EXPECT_EQ(r.chemistry, "unknown");  // synthetic
    EXPECT_EQ(r.chromatFile, "cmd:fetch");
    EXPECT_NE(err.find("Unable to read SCF file for read.  Fake PHD entry created:  cmd:fetch"), std::string::npos);
}
