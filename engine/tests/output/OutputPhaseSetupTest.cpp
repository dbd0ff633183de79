/*
 * These tests cover how the output phase is set up and how its results reach the disk. They check
 * the initial per-read records, the reuse of read records, the alignment set-up for a section that
 * holds only a reference, and the parsing of alignOut.txt. The last tests use the result file set
 * directly: output goes to temporary files that take their final names together at commit, so an
 * abandoned or killed run leaves earlier results as they were.
 */
#include "output/OutputPhase.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "TempDir.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "chords/ChordNode.h"
#include "consensus/Alignment.h"
#include "consensus/Threshold.h"
#include "contigs/ScaffoldIterJob.h"
#include "output/OutputContig.h"
#include "output/OutputRead.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "util/AtomicFile.h"

namespace {

/// A project (mapping or de novo) and an output phase over it, with an empty scaffold list.
struct PhaseFixture {
    ChordGraphSetup g;
    ScaffoldList list;
    Threshold thr;
    std::unique_ptr<OutputPhase> phase;
    explicit PhaseFixture(bool assembly) : g(assembly) {}
    OutputPhase& start() {
        phase.reset(new OutputPhase(g.ctx.get(), g.matrix, &list, &thr, nullptr));
        return *phase;
    }
};

/// A job over the reference chords of reference refId, set up by the phase.
void referenceJob(PhaseFixture& f, int refId, ScaffoldIterJob& job) {
    // Clearing first lets a used job be passed again. The phase must have been started, as the
    // last step calls into it.
    job.regions.clear();
    int cols = 0;
    // Follows the reference from chord to chord and makes one region of each chord's full length,
    // so the section set below spans all of their columns.
    for (ChordNodePtr n = f.g.matrix->getSeqList(refId); n != nullptr; n = n->getSeqNext()) {
        ChordRegion r;
        r.chordId = n->getChordId();
        r.endCol = f.g.matrix->getChord(r.chordId)->getLength();
        cols += r.endCol;
        job.regions.push_back(r);
    }
    job.sectionStartCol = 0;
    job.sectionEndCol = cols;
    f.phase->setupAlignmentObject(&job);
}

}  // namespace

TEST(OutputPhaseSetup, ConstructionSizesThePerReadRecords) {
    for (bool assembly : {false, true}) {
        SCOPED_TRACE(assembly ? "de novo" : "mapping");
        PhaseFixture f(assembly);
        if (!assembly) f.g.addReference("ACGTACGTAC");
        f.g.addRead(50);
        f.g.addRead(60);
        OutputPhase& p = f.start();
        const size_t n = size_t(f.g.store->getNumSequences());
        // Only the record list for the project's kind is allocated, with one entry per stored
        // sequence, references included; the other stays empty.
        EXPECT_EQ(p.asmReadInfo.size(), assembly ? n : 0u);
        EXPECT_EQ(p.mappedReadInfo.size(), assembly ? 0u : n);
        for (const AsmReadInfo& r : p.asmReadInfo) {
            // -2 marks a position, contig or reference as not set, so it cannot be mistaken for
            // index 0.
            EXPECT_EQ(r.readPos5, -2);
            EXPECT_EQ(r.contig3, -2);
            EXPECT_EQ(r.dir5, 0);
        }
        for (const UniquelyMappedReadInfo& r : p.mappedReadInfo) {
            EXPECT_EQ(r.refId, -2);
            EXPECT_EQ(r.refStart, 0);
        }
        EXPECT_EQ(p.depthHistogram.size(), 1002u);
        EXPECT_FALSE(p.flowWindow);  // no SFF file
        EXPECT_EQ(p.aceStats.curScaffold, -1);
        EXPECT_EQ(p.numAssembled + p.numTooShort + p.numDuplicate, 0);
    }
}

TEST(OutputPhaseSetup, ReadRecordsComeBackFromThePool) {
    PhaseFixture f(true);
    OutputPhase& p = f.start();
    OutputRead* r = p.takeOutputRead();
    r->seqId = 7;
    r->alignedSeq = "AC*GT";
    p.curContig->reads.emplace(7, std::make_pair(1, r));
    // Empties the contig's read map and hands the records to the phase's pool, so the next take
    // returns the same object. Its id and sequence must be blank by then, or data from the
    // previous read would leak into the new one.
    p.curContig->clearRdInfo(p.outReads);
    EXPECT_TRUE(p.curContig->reads.empty());
    OutputRead* again = p.takeOutputRead();
    EXPECT_EQ(again, r);
    EXPECT_EQ(again->seqId, INTNULL);
    EXPECT_TRUE(again->alignedSeq.empty());
    p.outReads.push_back(again);  // the phase deletes its pool
}

TEST(OutputPhaseSetup, ReferenceOnlySectionTakesTheFastPath) {
    PhaseFixture f(false);
    f.g.addReference("ACGTACGTACGG");
    OutputPhase& p = f.start();
    p.gcHalfWindow = 5;
    ScaffoldIterJob job;
    // Entries are put in beforehand to show that the set-up clears them; an empty list would prove
    // nothing.
    job.diffs.resize(3);
    referenceJob(f, 0, job);
    EXPECT_EQ(job.alignment, job.alignmentA);
    EXPECT_FALSE(job.fullAlignment);
    EXPECT_TRUE(job.diffs.empty());
    EXPECT_EQ(job.alignEndCol, 12);
    // A half window of 5 spans 10 bases. The first window, ACGTACGTAC, has 5 of 10 G or C, giving
    // 50; the next, CGTACGTACG, has 6, giving 60. The window that reaches the end is not reported,
    // so 12 columns give 12 - 10 = 2 values.
    EXPECT_EQ(job.gcContent, (std::vector<int>{50, 60}));
}

// GC windows over the reference row: by bases (no flowgram files) and by flows ("TACG").
TEST(OutputPhaseSetup, GCWindows) {
    struct Case {
        const char* what;
        const char* ref;
        int half;
        bool flows;
        std::vector<int> want;
    };
    // In the second case one 12-base window contains three N, and with only 9 bases counted it
    // yields -1 instead of a percentage. In the last case 24 equal bases all stay on one flow, so
    // no window of four flows ever fills.
    const Case cases[] = {
        {"10 bases, two windows", "ACGTACGTACGG", 5, false, {50, 60}},
        {"3 N of 12: 9 counted", "ACGNNNACGTACG", 6, false, {-1}},
        {"last window emits nothing", "ACGTACGTAC", 5, false, {}},
        {"flows: cycle start follows the first base", "ACGTACGTACGG", 5, true, {50, -1, -1}},
        {"flows: a homopolymer stays on its flow", "TTTTTTTTTTTTTTTTTTTTTTTT", 2, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PhaseFixture f(false);
        f.g.addReference(c.ref);
        OutputPhase& p = f.start();
        p.gcHalfWindow = c.half;
        // Overrides the choice made at construction, which is false here because the project has
        // no flowgram file.
        p.flowWindow = c.flows;
        ScaffoldIterJob job;
        referenceJob(f, 0, job);
        EXPECT_EQ(job.gcContent, c.want);
    }
}

TEST(OutputPhaseSetup, AlignOutLines) {
    TempDir dir("alignout");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The phase opens alignOut.txt by its bare name, so the test has to run from the scratch
    // folder.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    PhaseFixture f(true);
    f.g.ctx->alignoutFlag = true;
    {
        testing::internal::CaptureStdout();
        f.start();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: Couldn't open alignOut.txt\n");
        f.phase.reset();
    }
    dir.write("alignOut.txt", "chr1\t100\tSNP\tA/G\n"
                              "short\tline\n"
                              "chr2\tx12\tSNP\tA/G\n" +
                                  std::string(100, 'a') + "\t5\tSNP\tA/G\n"
                              "\n"
                              "chr3 7 INS -/AC\n");
    testing::internal::CaptureStderr();
    f.start();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("line 2 is not four fields"), std::string::npos) << err;
    EXPECT_NE(err.find("line 4 is not four fields"), std::string::npos) << err;
    // Goes back before the remaining assertions, since a failing one returns early and would leave
    // later tests in the scratch folder.
    ASSERT_EQ(chdir(cwd), 0);
    const std::vector<HapMapPos>& h = f.phase->hapMapPositions;
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].accno, "chr1");
    EXPECT_EQ(h[0].pos, 100);
    EXPECT_EQ(h[0].alleles, "A/G");
    EXPECT_EQ(h[1].accno, "chr3");
    EXPECT_EQ(h[1].alignType, "INS");
}

TEST(OutputPhaseSetup, ResultFilesAppearTogetherAtCommit) {
    TempDir dir("results");
    const std::string a = dir.file("JovAllContigs.fna"), b = dir.file("JovContigs.bam");
    {
        ResultFiles r;
        // open() returns a stream that the result set closes itself at commit. add() only
        // registers the name and offers a temporary path, for writers that open and close their
        // own file; such a file must be closed before the commit.
        fputs(">contig00001\n", r.open(a));
        AtomicFile* by = r.add(b);
        FILE* f = fopen(by->tempPath().c_str(), "w");
        fputs("BAM", f);
        fclose(f);
        EXPECT_NE(access(a.c_str(), F_OK), 0);
        r.commitAll();
    }
    EXPECT_EQ(readFileBytes(a), ">contig00001\n");
    EXPECT_EQ(readFileBytes(b), "BAM");
    {
        ResultFiles r;
        fputs("half", r.open(a));
    }  // not committed: the old file stays, no temporary is left
    EXPECT_EQ(readFileBytes(a), ">contig00001\n");
    int entries = 0;
    DIR* d = opendir(dir.path().c_str());
    while (const dirent* e = readdir(d)) entries += e->d_name[0] != '.';
    closedir(d);
    // Just the two results remain, so the abandoned third write left no visible entry behind.
    EXPECT_EQ(entries, 2);
}

// A run killed while it writes leaves every result name as it was.
TEST(OutputPhaseSetup, KilledRunLeavesNoTruncatedResult) {
    TempDir dir("killed");
    const std::string path = dir.write("JovAllContigs.fna", ">contig00001\nACGT\n");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ResultFiles r;
        FILE* f = r.open(path);
        // Writes 100000 records of 19 bytes, about 1.9 MB. With the flush below, a large
        // part-written file really exists when the process dies.
        for (int i = 0; i < 100000; i++) fputs(">contig\nACGTACGTAC\n", f);
        fflush(f);
        // SIGKILL cannot be caught, so no destructor or exit handler cleans up. The _exit is
        // reached only if the signal fails, and keeps the child from going on to run the remaining
        // tests.
        raise(SIGKILL);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Confirms that the child died from the kill; a normal exit would not exercise the interrupted
    // write.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(readFileBytes(path), ">contig00001\nACGT\n");
}
