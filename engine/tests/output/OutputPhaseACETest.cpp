/*
 * Drives OutputPhase through the life of its ACE output and compares the resulting files and
 * folders with expected ones. The usual path is to open the ACE files, set counters or records
 * directly in aceStats, close, commit, and then read what lies under the context's typeDir.
 * AceFixture owns everything the phase points to and builds the phase only on request, so that
 * options and old files can be put in place first. The last tests call the helpers for chromat
 * names, phd entries and read names directly.
 */
#include "output/OutputPhase.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "ChordGraphSetup.h"
#include "TempDir.h"
#include "chords/Chord.h"
#include "chords/ChordMatrix.h"
#include "consensus/Alignment.h"
#include "consensus/Threshold.h"
#include "output/OutputContig.h"
#include "output/OutputRead.h"
#include "project/Context.h"
#include "readstore/SeqCache.h"
#include "scaffold/ScaffoldList.h"
#include "util/stringbuffer.h"

namespace {

// The phase keeps pointers to the graph, list and threshold, so it is declared last and thereby
// destroyed first.
struct AceFixture {
    ChordGraphSetup g;
    ScaffoldList list;
    Threshold thr;
    std::unique_ptr<OutputPhase> phase;
    // assembly is true for an assembly project and false for a mapping one. typeDir has to exist
    // before a test puts anything below it.
    explicit AceFixture(bool assembly, int mode) : g(assembly) {
        mkdir(g.ctx->typeDir.c_str(), 0755);
        g.ctx->aceMode = mode;
    }
    // Built late on purpose: a test changes the context and the folders between the constructor
    // and this call.
    OutputPhase& start() {
        phase.reset(new OutputPhase(g.ctx.get(), g.matrix, &list, &thr, nullptr));
        return *phase;
    }
    std::string dir(const std::string& rel) const { return g.ctx->typeDir + "/" + rel; }
};

// Uses lstat, which looks at the link itself; stat would follow it and fail when the target does
// not exist.
bool isLink(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

TEST(OutputPhaseACE, HeaderCounts) {
    struct Case {
        bool mapping;
        int contigs, reads, extra;
        const char* header;
    };
    // The counts fill a field of 16 characters after "AS ": contigs right-aligned in 7, a space,
    // reads left-aligned in 8. The reads are numReads plus numExtraReads, here 100 + 20 = 120. The
    // last case needs 9 + 1 + 10 = 20 characters and so outgrows the field.
    const Case cases[] = {
        {false, 3, 100, 20, "AS       3 120     \n"},
        {true, 3, 100, 20, "AS       3 120     \n"},
        {false, 0, 100, 20, "AS       0 0       \n"},  // no contigs: no reads
        {false, 123456789, 1234567890, 0, "AS 123456789 1234567890\n"},  // wider than the placeholder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        AceFixture f(!c.mapping, Context::ACE_FILE_MODE);
        OutputPhase& p = f.start();
        p.openACEFiles();
        // Stands directly behind the placeholder, so a longer header that overwrote the text after
        // it would be noticed.
        fputs("CO contig00001 4 1 1 U\nACGT\n", p.aceStats.aceFile);
        // A mapping project takes the number of contigs from numContigs, an assembly from
        // contigIdx.
        if (c.mapping)
            p.aceStats.numContigs = c.contigs;
        else
            p.aceStats.contigIdx = c.contigs;
        p.aceStats.numReads = c.reads;
        p.aceStats.numExtraReads = c.extra;
        p.closeACEFiles();
        p.commitResultFiles();
        EXPECT_EQ(readFileBytes(f.dir("JovContigs.ace")), std::string(c.header) + "CO contig00001 4 1 1 U\nACGT\n");
    }
}

TEST(OutputPhaseACE, ConsedTree) {
    for (bool consed16 : {false, true}) {
        SCOPED_TRACE(consed16 ? "Consed16" : "Consed");
        AceFixture f(true, Context::ACE_CONSED_MODE);
        f.g.ctx->aceConsed16 = consed16;
        // Made beforehand so that an old sff_dir can be planted in it; openACEFiles() has to cope
        // with a consed folder that is already there.
        ASSERT_EQ(mkdir(f.dir("consed").c_str(), 0755), 0);
        FILE* old = fopen(f.dir("consed/sff_dir").c_str(), "w");  // an old plain file goes
        ASSERT_NE(old, nullptr);
        fclose(old);
        OutputPhase& p = f.start();
        p.openACEFiles();
        EXPECT_EQ(p.aceStats.contigName, "scaffold0");
        EXPECT_EQ(p.aceStats.chromatDir, f.dir("consed/chromat_dir"));
        p.closeACEFiles();
        p.commitResultFiles();
        for (const char* d : {"consed/chromat_dir", "consed/edit_dir", "consed/phd_dir"})
            EXPECT_EQ(access(f.dir(d).c_str(), F_OK), 0) << d;
        // The plain file planted above has been replaced by a symbolic link.
        EXPECT_TRUE(isLink(f.dir("consed/sff_dir")));
        const std::string ace = readFileBytes(f.dir("consed/edit_dir/JovContigs.ace.1"));
        // The path is relative to edit_dir, where the ACE file lies. With aceConsed16 the ball
        // lies in edit_dir itself and the ACE file gets no such block.
        const std::string wa = "\nWA{\nphdBall velmor 080416:144002\n../phdball_dir/phd.ball.1\n}\n\n";
        EXPECT_EQ(ace, std::string("AS       0 0       \n") + (consed16 ? "" : wa));
        // Comparing the outcome of access() with the flag checks both directions: present in one
        // mode and absent in the other.
        EXPECT_EQ(access(f.dir("consed/edit_dir/.consedrc").c_str(), F_OK) == 0, consed16);
        EXPECT_EQ(access(f.dir("consed/edit_dir/phd.ball").c_str(), F_OK) == 0, consed16);
        EXPECT_EQ(access(f.dir("consed/phdball_dir/phd.ball.1").c_str(), F_OK) == 0, !consed16);
        if (consed16) {
            EXPECT_EQ(readFileBytes(f.dir("consed/edit_dir/badLibraries.txt")), "JovPairedRead\n");
        }
    }
}

// A folder in place of the link may hold data, so it must survive. The link then cannot be made,
// and the program ends with a message.
TEST(OutputPhaseACE, SffDirThatIsADirectoryIsKept) {
    AceFixture f(true, Context::ACE_CONSED_MODE);
    ASSERT_EQ(mkdir(f.dir("consed").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(f.dir("consed/sff_dir").c_str(), 0755), 0);
    // symlink() does not look at its target, so the missing path is not what makes the call fail;
    // the folder in the way is.
    f.g.ctx->sffDir = "/nonexistent-sff";
    const std::string keep = f.dir("consed/sff_dir/keep");
    FILE* k = fopen(keep.c_str(), "w");
    ASSERT_NE(k, nullptr);
    fclose(k);
    // The statement runs in a child process, so the exit does not end the test program. Changes to
    // the disk are shared, which is why the parent can check the kept file afterwards.
    EXPECT_EXIT(
        {
            OutputPhase& p = f.start();
            p.openACEFiles();
        },
        ::testing::ExitedWithCode(255), "Unable 1 to create symbolic link");
    EXPECT_EQ(access(keep.c_str(), F_OK), 0);
}

TEST(OutputPhaseACE, DirectoryModeMakesTheFolder) {
    AceFixture f(true, Context::ACE_DIR_MODE);
    OutputPhase& p = f.start();
    p.openACEFiles();
    p.closeACEFiles();
    EXPECT_EQ(access(f.dir("ace").c_str(), F_OK), 0);
    // No contig was written, so there is no result file waiting for the commit.
    EXPECT_EQ(p.results.size(), 0u);
}

TEST(OutputPhaseACE, MappingContigGetsItsReferenceRead) {
    AceFixture f(false, Context::ACE_FILE_MODE);
    OutputPhase& p = f.start();
    p.openACEFiles();
    // Handed over to the phase by the push_back below; the test must not delete it.
    OutputContig* record = new OutputContig();
    record->name = "chr1";
    record->start = 1;
    record->open = true;
    record->consensus = "ACgT";
    p.aceStats.contigs.push_back(record);
    p.aceStats.contigIdx = 1;
    p.aceStats.contigOpen = true;
    // Differs from the record's own consensus to tell the two sources apart. The end is counted
    // here without the pad: six bases from start 1 give 6, while the four bases of the record
    // would give 4.
    p.aceStats.workContig->consensus = "ACGT*AC";
    p.closeCurrentACEContig();
    EXPECT_FALSE(record->open);
    EXPECT_FALSE(p.aceStats.contigOpen);
    EXPECT_EQ(record->end, 6);
    ASSERT_EQ(record->reads.size(), 1u);
    const OutputRead* r = record->reads.begin()->second.second;
    // INTNULL shows that this read stands for the reference and has no id of a stored read.
    EXPECT_EQ(r->seqId, INTNULL);
    EXPECT_EQ(r->name, "chr1");
    EXPECT_EQ(r->alignedSeq, "ACgT");  // the mapped contig's consensus, not the reference's
    EXPECT_EQ(r->mapStart, 1);
    EXPECT_EQ(r->refIndex, 0);
    EXPECT_EQ(p.aceStats.numReads, 1);
    EXPECT_EQ(p.aceStats.reads.size(), 1u);
    p.closeACEFiles();  // the phase frees the record once, though two indexes hold it
}

TEST(OutputPhaseACE, ChromatNamesAndPhdEntries) {
    // Each slash becomes ":_:"; a name without slashes stays as it is.
    EXPECT_EQ(OutputPhase::convertChromat("run/a/b"), "run:_:a:_:b");
    EXPECT_EQ(OutputPhase::convertChromat("plain"), "plain");

    TempDir dir("phd");
    const std::string entry = "BEGIN_SEQUENCE old\n\nBEGIN_COMMENT\n\nCHROMAT_FILE: old\nTIME: Mon Jan 1\n"
                              "CHEM: term\nDYE:   big\nEND_COMMENT\nEND_SEQUENCE\n";
    // "junk\n" takes 5 bytes, so the entry starts at offset 5, which the suffix ":::5" passes on
    // below. The entry behind it must not be copied.
    const std::string path = dir.write("reads.phd", "junk\n" + entry + "BEGIN_SEQUENCE next\nmore\n");
    AceFixture f(true, Context::NO_ACE_MODE);
    OutputPhase& p = f.start();
    OutputRead read;
    char* buf = nullptr;
    size_t len = 0;
    FILE* out = open_memstream(&buf, &len);
    EXPECT_TRUE(p.writePhdFile(out, "r1", path + ":::5", "r1.sff", &read));
    // A missing file gives false and adds nothing to the stream, as the comparison of the whole
    // buffer shows.
    EXPECT_FALSE(p.writePhdFile(out, "r1", dir.file("missing.phd"), "", nullptr));
    // buf and len are reliable only after the stream is closed or flushed. The buffer then belongs
    // to the caller, hence the free() below.
    fclose(out);
    // The sequence name and the chromat file are replaced; the other lines are copied unchanged,
    // and one empty line follows the entry.
    EXPECT_EQ(std::string(buf, len), "BEGIN_SEQUENCE r1\n\nBEGIN_COMMENT\n\nCHROMAT_FILE:  r1.sff\nTIME: Mon Jan 1\n"
                                     "CHEM: term\nDYE:   big\nEND_COMMENT\nEND_SEQUENCE\n\n");
    free(buf);
    EXPECT_EQ(read.traceTime, "Mon Jan 1");
    EXPECT_EQ(read.chemistry, "term");
    // The blanks after "DYE:" are not part of the value.
    EXPECT_EQ(read.dye, "big");

    // Without the offset suffix the file is read from its start.
    const std::string plain = dir.write("plain.phd", entry);
    buf = nullptr, len = 0;
    out = open_memstream(&buf, &len);
    EXPECT_TRUE(p.writePhdFile(out, "r2", plain, "", nullptr));
    fclose(out);
    // With an empty chromat name the CHROMAT_FILE line stays as it was, so only the first line
    // differs from the source.
    EXPECT_EQ(std::string(buf, len), "BEGIN_SEQUENCE r2\n" + entry.substr(entry.find('\n') + 1) + "\n");
    free(buf);
}

TEST(OutputPhaseACE, AssemblyReadNames) {
    struct Case {
        bool accnoNames;
        int alignStart, alignEnd;
        const char* suffix;
    };
    // The read has 40 bases, so 1-40 and the reverse 40-1 are whole and get no range, while 3-30
    // does. "SID0" holds only as long as the fixture gives the read id 0.
    const Case cases[] = {{true, 1, 40, ""}, {false, 1, 40, "SID0"}, {true, 3, 30, ".3-30"}, {true, 40, 1, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suffix);
        AceFixture f(true, Context::ACE_FILE_MODE);
        f.g.ctx->npoFlag = c.accnoNames;
        Chord* chord = f.g.addChord(std::string(60, 'A'));
        const int id = f.g.addRead(40);
        // The end position is exclusive: 1 to 41 covers read positions 1..40 on columns 0..39.
        ASSERT_TRUE(f.g.matrix->addSeqToChord(chord, 0, 40, id, 1, 41, stringbuffer(std::string(40, 'A').c_str())));
        OutputPhase& p = f.start();
        Alignment a;
        a.set(f.g.matrix, chord, false, 0);
        OutputRead read;
        read.seqId = id;
        read.refIndex = 0;
        read.alignStart = c.alignStart;
        read.alignEnd = c.alignEnd;
        p.setACEReadAccnoAssy(&a, a.getRowNum(id), &read, 0);
        EXPECT_EQ(read.name, "read" + std::to_string(id) + c.suffix);
    }
}
