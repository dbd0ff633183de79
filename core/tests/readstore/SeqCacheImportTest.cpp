/*
 * Imports small SFF, FASTA and FASTQ files into a SeqCache and checks what each import leaves
 * behind: the read entries, the per-file totals, the log text and the trim status report.
 * ImportProject builds a throwaway project, and its helpers write an input file, register it in
 * the context's readFiles and hand back the InputFile for more setup. Exclusions, MIDs and pairing
 * have to be set before addSFFFile or addFastaFile, because the filtering happens during that
 * call. Read ids follow the order of import, so the ids in the checks depend on which earlier
 * reads got an entry. The death tests cover imports that end the process with code 255.
 */
#include "readstore/SeqCache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "ExitCleanup.h"
#include "FlowSim.h"
#include "ProjectFixture.h"
#include "SffWriter.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "project/MIDInfo.h"
#include "readstore/PairedEndInfo.h"
#include "reads/SeqFile.h"
#include "util/Logger.h"
#include "util/stringbuffer.h"

namespace {

typedef SeqCacheMetadata M;

/// A project with a logger and the trim status report open.
struct ImportProject {
    // Members are destroyed in reverse order of declaration, so the store goes while the logger
    // and the context it was built with still exist, and the fixture goes last.
    ProjectFixture fx;
    std::unique_ptr<Context> ctx;
    Logger log;
    std::unique_ptr<SeqCache> store;
    FlowSim sim{11};

    // The logger writes to its own file in the temporary directory so that logText can read it
    // back, and it is attached to the context before the store is built.
    explicit ImportProject(ProjectFixture::Kind kind = ProjectFixture::MAPPING) : fx(kind) {
        removeTreeAtExit(fx.temp().path());
        ctx.reset(new Context(fx.dir(), fx.typeWord(), false));
        log.add(fx.temp().file("log.txt"), 0, "w");
        ctx->logger = &log;
        store.reset(new SeqCache(ctx.get(), false));
        store->openTrimFile(true);
    }
    std::string logText() {
        // The log goes through a buffered FILE, so text not yet flushed would be absent from the
        // bytes read back.
        fflush(log.getFP());
        return readFileBytes(fx.temp().file("log.txt"));
    }
    std::string status() {
        // The null check matters because fflush(nullptr) does not do nothing: it flushes every
        // open output stream.
        if (store->trimStatusFile) fflush(store->trimStatusFile);
        return readFileBytes(ctx->typeDir + "/JovTrimStatus.txt");
    }
    /// The status line of an accession ("" when none).
    std::string statusLine(const std::string& accno) {
        const std::string s = status();
        // The leading newline and the trailing tab make the match a whole first column, so "r4"
        // does not find "r49". The very first line of the report can't be found this way, which
        // suits a header line.
        const size_t at = s.find("\n" + accno + "\t");
        if (at == std::string::npos) return "";
        // The returned line has no newline. If the last line lacks one, find gives npos and the
        // huge count is cut to the rest of the text.
        return s.substr(at + 1, s.find('\n', at + 1) - at - 1);
    }
    InputFile* sffFile(const std::string& name, const std::string& bytes, bool paired = false) {
        const std::string path = fx.temp().write(name, bytes);
        InputFile* in = new InputFile(path, path, "", "", false);
        in->pairedEnd = paired;
        ctx->readFiles.push_back(in);
        return in;
    }
    // The file name matters as well as the style: with the SRA styles, the read suffix and the
    // library name are derived from it.
    InputFile* fastqFile(const std::string& name, const std::string& text, InputFile::FastqAccnoType style,
                         bool paired = false) {
        const std::string path = fx.temp().write(name, text);
        InputFile* in = new InputFile(false, path, InputFile::FASTQ_FILE, InputFile::STANDARD_SCORES, style, false);
        in->pairedEnd = paired;
        ctx->readFiles.push_back(in);
        return in;
    }
    std::string accno(int id) { return store->getAccno(id); }
};

// Repeats one quality character for the whole read, so the scores and bases have equal length as
// FASTQ demands. The default 'I' is score 40 with the usual offset of 33.
std::string fastq(const std::string& name, const std::string& bases, char q = 'I') {
    return "@" + name + "\n" + bases + "\n+\n" + std::string(bases.size(), q) + "\n";
}

// Moves on by one character after a hit, so overlapping matches count too: "aa" is found twice in
// "aaa".
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class SeqCacheImportDeathTest : public ::testing::Test {
protected:
    // In the threadsafe style the child process runs the test again from its start up to the death
    // statement, so the project and input file are built anew there.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

// The kept range starts at the larger of the two left clips and ends at the smaller right clip,
// where 0 means no clip. For z3 the left clips 5 and 8 give 8, both right clips are 0, so bases
// 8-100 remain, which is 93 of 100.
TEST(SeqCacheImport, SffClipFieldsAndIndexBlock) {
    for (ProjectFixture::Kind kind : {ProjectFixture::MAPPING, ProjectFixture::ASSEMBLY}) {
        ImportProject p(kind);
        SffWriter w(400);
        auto entry = [&](const std::string& name, int qL, int qR, int aL, int aR) {
            SffEntry e = SffWriter::idealEntry(name, p.sim.randomSequence(100), 400);
            e.clipQualLeft = uint16_t(qL);
            e.clipQualRight = uint16_t(qR);
            e.clipAdapterLeft = uint16_t(aL);
            e.clipAdapterRight = uint16_t(aR);
            w.add(e);
        };
        entry("z0", 0, 0, 0, 0);
        entry("z1", 0, 100, 0, 0);
        w.addIndex("<manifest/>");  // in the middle: skipped
        entry("z2", 0, 90, 0, 90);
        entry("z3", 5, 0, 8, 0);
        p.store->addSFFFile(p.sffFile("clips.sff", w.bytes()));
        SeqCache& s = *p.store;
        ASSERT_EQ(s.getNumSequences(), 4);
        EXPECT_NE(p.statusLine("z0").find("\t1-100\t100\t100"), std::string::npos) << p.statusLine("z0");
        EXPECT_NE(p.statusLine("z1").find("\t1-100\t100\t100"), std::string::npos);
        EXPECT_NE(p.statusLine("z2").find("\t1-90\t90\t100"), std::string::npos);
        EXPECT_NE(p.statusLine("z3").find("\t8-100\t93\t100"), std::string::npos);
        EXPECT_EQ(s.scmList[3].clipOffset(), 8);
        EXPECT_EQ(s.getSeqFileCnt(), 1);
        EXPECT_EQ(s.errorCounts.size(), 4u);
        EXPECT_EQ(s.sfmList[0]->numReads, 4);
        EXPECT_EQ(s.sfmList[0]->numBases, 100u + 100 + 90 + 93);
        // Entry 2 is the first one behind the index block, so its offset is right only if the size
        // of that block was skipped exactly.
        EXPECT_EQ(s.sfmList[0]->getFileByteOffset(2), w.entryOffsets()[2]);
        EXPECT_EQ(s.sfmList[0]->getFileByteSize(3), w.entrySizes()[3]);
        // Packed bases are held after import for an assembly project but not for a mapping
        // project.
        EXPECT_EQ(s.hasSeqBases(0), kind == ProjectFixture::ASSEMBLY);
        EXPECT_NE(p.logText().find("Indexing clips.sff...\n\r  -> 4 reads, 383 bases.\n"), std::string::npos);
    }
}

TEST_F(SeqCacheImportDeathTest, SffVersion2) {
    ImportProject p;
    std::string bytes = SffWriter::oneRead(SffWriter::idealEntry("a", "ACGTACGTAC", 40), 40);
    // The four bytes after the SFF magic number hold the format version, here overwritten with 2.
    patchBE(bytes, 4, 2, 4);
    InputFile* in = p.sffFile("v2.sff", bytes);
    EXPECT_EXIT(p.store->addSFFFile(in), ::testing::ExitedWithCode(255), "Invalid SFF file format:  .*v2\\.sff");
}

TEST(SeqCacheImport, SffPairedSplits) {
    ImportProject p(ProjectFixture::ASSEMBLY);
    const std::string linker = FlowSim::kLinker;
    const std::string a = p.sim.randomSequence(60), b = p.sim.randomSequence(60), c = p.sim.randomSequence(60);
    SffWriter w(800);
    w.add(SffWriter::idealEntry("rp", a + linker + b, 800));
    // Three bases before the linker are too few for a left half, so this read yields one entry.
    w.add(SffWriter::idealEntry("r4", "ACG" + linker + c, 800));  // the linker at base 4
    w.add(SffWriter::idealEntry("rx", b + linker + c, 800));
    p.ctx->filterExcludeNames.insert("rx_right");
    p.store->addSFFFile(p.sffFile("paired.sff", w.bytes(), true));
    SeqCache& s = *p.store;
    // Three reads give four entries: two for the halves of rp and one each for r4 and rx.
    ASSERT_EQ(s.getNumSequences(), 4);
    EXPECT_EQ(p.accno(0), "rp_left");
    EXPECT_EQ(p.accno(1), "rp_right");
    EXPECT_EQ(s.scmList[0].flags(), M::PAIR_LEFT);
    EXPECT_EQ(s.scmList[1].flags(), M::PAIR_RIGHT);
    EXPECT_EQ(s.getPairOtherId(0), 1);
    // Left half stored reverse-complemented, right half forward.
    stringbuffer got;
    s.getSeqBases(0, got);
    EXPECT_EQ(std::string(got.c_str()), FlowSim::reverseComplement(a));
    s.getSeqBases(1, got);
    EXPECT_EQ(std::string(got.c_str()), b);
    // The left half's clip is counted on the reverse-complemented raw read, where its 60 bases
    // come last. With a linker of n bases the raw length is 120 + n, so the clip starts at 61 + n,
    // the same number as for the right half on the forward read.
    const int raw = int(a.size() + linker.size() + b.size());
    EXPECT_EQ(s.scmList[0].clipOffset(), raw - 60 + 1);
    EXPECT_EQ(s.scmList[1].clipOffset(), 60 + int(linker.size()) + 1);
    // Right half alone under the plain name.
    EXPECT_EQ(p.accno(2), "r4");
    EXPECT_EQ(s.scmList[2].flags(), 0);
    EXPECT_EQ(s.scmList[2].clipOffset(), 3 + int(linker.size()) + 1);
    // "_right" excluded: the left half alone, no pair.
    EXPECT_EQ(p.accno(3), "rx");
    s.getSeqBases(3, got);
    // Without a partner the left half stays in forward direction, unlike the left half of a pair.
    EXPECT_EQ(std::string(got.c_str()), b);
    EXPECT_EQ(s.sfmList[0]->numPairedReads, 1);
    const int lib = s.sfmList[0]->libraryId;
    EXPECT_EQ(s.pairInfo->libraries[size_t(lib)].name, "paired.sff");
    EXPECT_EQ(s.pairInfo->libraries[size_t(lib)].numPairs, 1);
    // The log counts reads of the file, not entries, hence 3 here against 4 in the store.
    EXPECT_NE(p.logText().find("\r  -> 3 reads, "), std::string::npos);
    EXPECT_NE(p.logText().find(" bases, 1 paired reads.\n"), std::string::npos);
}

TEST(SeqCacheImport, SffMostlyShortPairs) {
    ImportProject p;
    const std::string linker = FlowSim::kLinker;
    SffWriter w(600);
    // Three of the four reads split into halves of 25 bases, giving entries 0 to 5, and the
    // unsplit read becomes entry 6.
    for (int i = 0; i < 3; ++i)
        w.add(SffWriter::idealEntry("s" + std::to_string(i), p.sim.randomSequence(25) + linker + p.sim.randomSequence(25), 600));
    w.add(SffWriter::idealEntry("long", p.sim.randomSequence(100), 600));
    p.store->addSFFFile(p.sffFile("short.sff", w.bytes(), true));
    SeqCache& s = *p.store;
    ASSERT_EQ(s.getNumSequences(), 7);
    EXPECT_EQ(p.accno(6), "long");
    // The entry stays in place with length 1 instead of being erased, so the ids of other reads
    // don't shift. The file's long read count drops to 0 with it.
    EXPECT_EQ(s.getSeqLength(6), 1);  // withdrawn
    EXPECT_EQ(s.getSeqLength(0), 25);
    EXPECT_EQ(s.sfmList[0]->numLongReads, 0);
    EXPECT_EQ(s.sfmList[0]->numShortReads, 6);
    EXPECT_EQ(s.sfmList[0]->numPairedReads, 3);
}

TEST(SeqCacheImport, SffLongReadWarnings) {
    ImportProject p;
    SffWriter w(8000);
    for (int i = 0; i < 12; ++i) w.add(SffWriter::idealEntry("L" + std::to_string(i), p.sim.randomSequence(2100), 8000));
    w.add(SffWriter::idealEntry("ok", p.sim.randomSequence(1999), 8000));
    p.store->addSFFFile(p.sffFile("long.sff", w.bytes()));
    const std::string log = p.logText();
    // L0 to L8 are named one by one. The tenth long read, L9, triggers the general message
    // instead, and L10 and L11 add nothing to the log.
    EXPECT_EQ(count(log, "        Warning:  Long read "), 9u);
    EXPECT_NE(log.find("        Warning:  Long read L0 (2100 bp) too long to be mapped.  Skipping...\n"),
              std::string::npos);
    EXPECT_EQ(log.find("Long read L9 "), std::string::npos);
    EXPECT_EQ(count(log, "        Warning:  Input contains many reads too long to be mapped.\n"), 1u);
    ASSERT_EQ(p.store->getNumSequences(), 1);
    EXPECT_EQ(p.store->getSeqLength(0), 1999);
    // Every read still has its status line.
    EXPECT_EQ(count(p.status(), "\n"), 14u);
}

TEST(SeqCacheImport, FastaReads) {
    ImportProject p;
    const std::string r49 = p.sim.randomSequence(49), r50 = p.sim.randomSequence(50), r60 = p.sim.randomSequence(60);
    const std::string path = p.fx.temp().write(
        "reads.fna", ">r49\n" + r49 + "\n>r50\n" + r50 + "\n>gone\n" + r60 + "\n>lower template=t1 dir=F\n" +
                         r60 + "\n>mate template=t2 dir=F library=L1\n" + r60 + "\n");
    InputFile* in = new InputFile(false, path, InputFile::FASTA_FILE, InputFile::STANDARD_SCORES,
                                  InputFile::GENERAL_ACCNO, false);
    p.ctx->readFiles.push_back(in);
    p.ctx->filterExcludeNames.insert("gone");
    p.store->addFastaFile(in);
    SeqCache& s = *p.store;
    // r49 is one base below the shortest length kept here, and "gone" is excluded by name, which
    // leaves r50, lower and mate.
    ASSERT_EQ(s.getNumSequences(), 3);
    EXPECT_EQ(p.accno(0), "r50");
    EXPECT_EQ(p.accno(1), "lower");
    EXPECT_EQ(s.scmList[1].flags(), 0);  // no library: no mate
    EXPECT_EQ(s.scmList[2].flags(), 0x41);
    // r49 is counted and has a status line although it got no entry, so numReads can exceed the
    // number of entries.
    EXPECT_EQ(s.sfmList[0]->numReads, 4);  // the excluded read is not counted
    EXPECT_EQ(s.sfmList[0]->numPairedReads, 1);
    EXPECT_NE(p.statusLine("r49"), "");
    EXPECT_EQ(p.statusLine("gone"), "");
    EXPECT_NE(p.logText().find("Indexing reads.fna...\n    Warning:  No quality scores file found.\n"), std::string::npos);
    EXPECT_NE(p.logText().find(" bases, 1 marked as matepairs.\n"), std::string::npos);
}

TEST(SeqCacheImport, FastqQualityTailAndSraPairs) {
    ImportProject p(ProjectFixture::ASSEMBLY);
    const std::string bases = p.sim.randomSequence(80);
    // The last ten scores are '#', which is 2 with offset 33, so the end of the read is trimmed
    // back to base 70.
    InputFile* tail = p.fastqFile("tail.fastq", "@t\n" + bases + "\n+\n" + std::string(70, 'I') + std::string(10, '#') + "\n",
                                  InputFile::GENERAL_ACCNO);
    p.store->addFastaFile(tail);
    EXPECT_NE(p.statusLine("t").find("\t1-70\t70\t80"), std::string::npos) << p.statusLine("t");
    EXPECT_EQ(p.store->getSeqLength(0), 70);

    const std::string x = p.sim.randomSequence(70), y = p.sim.randomSequence(70);
    InputFile* one = p.fastqFile("SRR000001_1.fastq", fastq("s1", x), InputFile::SRA_ACCNO, true);
    InputFile* two = p.fastqFile("SRR000001_2.fastq", fastq("s1", y), InputFile::SRA_ACCNO, true);
    p.store->addFastaFile(one);
    p.store->addFastaFile(two);
    SeqCache& s = *p.store;
    ASSERT_EQ(s.getNumSequences(), 3);
    EXPECT_EQ(p.accno(1), "s1/1");
    EXPECT_EQ(p.accno(2), "s1/2");
    EXPECT_EQ(s.scmList[1].flags(), 0x41);
    EXPECT_EQ(s.scmList[2].flags(), 0x42);
    // Both file names reduce to the same stem once "_1" and "_2" are removed, and that shared
    // library is what brings the two files together. Index 0 of sfmList is the tail file.
    EXPECT_EQ(s.sfmList[1]->libraryId, s.sfmList[2]->libraryId);
    EXPECT_EQ(s.pairInfo->libraries[size_t(s.sfmList[1]->libraryId)].name, "SRR000001");

    // A name of another form: no pair number, no suffix.
    InputFile* odd = p.fastqFile("SRRodd.fastq", fastq("o1", x), InputFile::SRA_ACCNO);
    p.store->addFastaFile(odd);
    EXPECT_EQ(p.accno(3), "o1");

    // SRA-Jov: the reads of the "_1" file are stored reverse-complemented.
    InputFile* jov = p.fastqFile("SRR000002_1.fastq", fastq("j1", x), InputFile::SRAJOV_ACCNO);
    p.store->addFastaFile(jov);
    stringbuffer got;
    s.getSeqBases(4, got);
    EXPECT_EQ(std::string(got.c_str()), FlowSim::reverseComplement(x));
    // The file isn't flagged as paired, yet its read gets the suffix.
    EXPECT_EQ(p.accno(4), "j1/1");
}

TEST(SeqCacheImport, SffMidRejectsLeaveNoStatusLine) {
    ImportProject p;
    const std::string mid = "ACGAGTGCGT";
    SffWriter w(800);
    w.add(SffWriter::idealEntry("tagged", mid + p.sim.randomSequence(100), 800));
    w.add(SffWriter::idealEntry("other", "TTTTCCCCAA" + p.sim.randomSequence(100), 800));
    InputFile* in = p.sffFile("mid.sff", w.bytes());
    MIDInfo m;
    m.name = m.nameKey = "MID1";
    m.seq = mid;
    // With no errors allowed, only a read that starts with the exact tag passes.
    m.numErrors = 0;
    in->midList.push_back(m);
    in->multiplexed = true;
    p.store->addSFFFile(in);
    ASSERT_EQ(p.store->getNumSequences(), 1);
    EXPECT_EQ(p.accno(0), "tagged");
    // The ten tag bases are clipped, so the kept range starts at base 11.
    EXPECT_EQ(p.store->scmList[0].clipOffset(), 11);
    // A read rejected for its MID leaves no trace in the report or in numReads, whereas one
    // dropped for its length keeps its status line.
    EXPECT_EQ(p.statusLine("other"), "");
    EXPECT_EQ(p.store->sfmList[0]->numReads, 1);
    EXPECT_NE(p.logText().find("Indexing/Filtering mid.sff...\n"), std::string::npos);
}

TEST(SeqCacheImport, StartBeyondTheClipField) {
    ImportProject p;
    // The kept range starts at 16401: the entry's 14-bit clip field cannot hold it.
    const std::string path = p.fx.temp().write(
        "far.fna", ">far trim=16401-16500\n" + p.sim.randomSequence(16500) + "\n>near trim=16301-16400\n" +
                       p.sim.randomSequence(16500) + "\n");
    InputFile* in = new InputFile(false, path, InputFile::FASTA_FILE, InputFile::STANDARD_SCORES,
                                  InputFile::GENERAL_ACCNO, false);
    p.ctx->readFiles.push_back(in);
    p.store->addFastaFile(in);
    ASSERT_EQ(p.store->getNumSequences(), 1);
    EXPECT_EQ(p.accno(0), "near");
    // A 14-bit field holds at most 16383, so 16301 fits and 16401 does not. Both reads keep 100
    // bases, so only the start position separates them.
    EXPECT_EQ(p.store->scmList[0].clipOffset(), 16301);
    EXPECT_NE(p.logText().find("Long read far (100 bp) too long to be mapped."), std::string::npos);
}

TEST_F(SeqCacheImportDeathTest, FileListFull) {
    ImportProject p;
    // Fills the list directly, without importing reads, so that the next file would be one more
    // than the limit.
    for (int i = 0; i < SeqCacheMetadata::MAX_FILES; ++i)
        p.store->sfmList.push_back(new SeqFile("unused", p.ctx.get(), InputFile::FASTA_FILE));
    InputFile* in = p.fastqFile("one_more.fastq", fastq("x", p.sim.randomSequence(60)), InputFile::GENERAL_ACCNO);
    EXPECT_EXIT(p.store->addFastaFile(in), ::testing::ExitedWithCode(255),
                "at most 1024 read and reference files; cannot add:  .*one_more\\.fastq");
}
