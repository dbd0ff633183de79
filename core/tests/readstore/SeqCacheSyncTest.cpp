/*
 * Runs the whole cycle of a store over real files: importing what the project lists, writing the
 * state, loading it again and adding files that came later. SyncProject writes the input files
 * once, and each open() gives a new context on the same directory, so successive stores see the
 * state their predecessors wrote. describe() turns a store into text that can be compared even
 * between processes. The last test changes the order of the project files, which a reader of a
 * finished project reports as stale and an update refuses.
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
#include "readstore/PairedEndInfo.h"
#include "readstore/SeqTrim.h"
#include "reads/SeqFile.h"

namespace {

/// Everything the state files keep of a store, as one comparable text.
std::string describe(const SeqCache& s) {
    // Writes one line for each file and one for each entry, both in store order, so two stores
    // give the same text only if their numbering and file offsets agree as well.
    std::string d;
    for (const SeqFile* f : s.sfmList) {
        d += f->path + " first " + std::to_string(f->firstSeqId) + " reads " + std::to_string(f->numReads) + " bases " +
             std::to_string(f->numBases) + " long " + std::to_string(f->numLongReads) + " short " +
             std::to_string(f->numShortReads) + " pairs " + std::to_string(f->numPairedReads) + " max " +
             std::to_string(f->maxReadLength) + " end " + std::to_string(f->fileEndOffset) + "\n";
    }
    for (int id = 0; id < s.getNumSequences(); ++id) {
        const SeqFile* f = s.sfmList[size_t(s.scmList[size_t(id)].fileIdx())];
        d += std::string(s.getAccno(id)) + " " + std::to_string(s.scmList[size_t(id)].length) + " " +
             std::to_string(s.scmList[size_t(id)].word1) + " " + std::to_string(s.errorCounts[size_t(id)]) + " " +
             std::to_string(f->getFileByteOffset(id)) + "+" + std::to_string(f->getFileByteSize(id)) + "\n";
    }
    return d;
}

/// A mapping project listing a reference file, a plain and a paired SFF file and a FASTQ file.
struct SyncProject {
    ProjectFixture fx;
    FlowSim sim{23};
    std::string refPath, plainPath, pairedPath, fastqPath;
    std::string primerRead;

    SyncProject() : fx(ProjectFixture::MAPPING) {
        removeTreeAtExit(fx.temp().path());
        const std::string genome = sim.randomSequence(3000);
        // The first 2000 of the 3000 bases become chr1, the other 1000 chr2. The reads below are
        // cut from the same genome.
        refPath = fx.temp().write("ref.fna", ">chr1\n" + genome.substr(0, 2000) + "\n>chr2\n" + genome.substr(2000) + "\n");
        SffWriter plain(800);
        primerRead = genome.substr(100, 120);
        // 120 bases of the genome followed by the primer; the import has to bring the length back
        // to 120.
        plain.add(SffWriter::idealEntry("withPrimer", primerRead + CEDAR_PRIMER_SEQ, 800));
        for (int i = 0; i < 5; ++i) plain.add(SffWriter::idealEntry("p" + std::to_string(i), genome.substr(200 + 300 * i, 150), 800));
        plainPath = fx.temp().write("plain.sff", plain.bytes());
        SffWriter paired(800);
        // Each entry holds two stretches of 70 bases with the linker between them. The import
        // splits it into a left and a right read, so 3 entries become 6 in the store.
        for (int i = 0; i < 3; ++i)
            paired.add(SffWriter::idealEntry("q" + std::to_string(i),
                                             genome.substr(300 * i, 70) + FlowSim::kLinker + genome.substr(1500 + 300 * i, 70), 800));
        pairedPath = fx.temp().write("paired.sff", paired.bytes());
        std::string fq;
        // FASTQ needs as many quality characters as bases, 90 of each here.
        for (int i = 0; i < 4; ++i)
            fq += "@f" + std::to_string(i) + "\n" + genome.substr(50 + 500 * i, 90) + "\n+\n" + std::string(90, 'I') + "\n";
        fastqPath = fx.temp().write("reads.fastq", fq);
    }
    /// A context listing the project's files (the paired file's link in the sff directory).
    std::unique_ptr<Context> open(bool withLater = false) {
        // Only lists the files; importing them is left to the store. It can be called repeatedly,
        // as the context is new each time while the directory stays the same.
        std::unique_ptr<Context> ctx(new Context(fx.dir(), fx.typeWord(), false));
        ctx->refFiles.push_back(new InputFile(true, refPath, InputFile::FASTA_FILE, InputFile::STANDARD_SCORES,
                                              InputFile::GENERAL_ACCNO, false));
        for (const std::string* p : {&plainPath, &pairedPath}) {
            const std::string link = ctx->sffDir + "/" + p->substr(p->rfind('/') + 1);
            // A link from an earlier call is kept, because symlink() fails when the name exists.
            if (access(link.c_str(), F_OK) != 0 && symlink(p->c_str(), link.c_str()) != 0) abort();
            InputFile* in = new InputFile(link, *p, "", "", false);
            // Compares addresses, not texts: p points at one of the two path members.
            in->pairedEnd = p == &pairedPath;
            ctx->readFiles.push_back(in);
        }
        ctx->readFiles.push_back(new InputFile(false, fastqPath, InputFile::FASTQ_FILE, InputFile::STANDARD_SCORES,
                                               InputFile::GENERAL_ACCNO, false));
        // The new file goes to the end of the list, so the files already imported keep their
        // places.
        if (withLater) {
            const std::string later = fx.temp().write("later.fastq", "@late\n" + sim.randomSequence(80) + "\n+\n" +
                                                                          std::string(80, 'I') + "\n");
            ctx->readFiles.push_back(new InputFile(false, later, InputFile::FASTQ_FILE, InputFile::STANDARD_SCORES,
                                                   InputFile::GENERAL_ACCNO, false));
        }
        return ctx;
    }
};

}  // namespace

TEST(SeqCacheSync, ImportWriteReloadAndExtend) {
    SyncProject p;
    std::unique_ptr<Context> ctx = p.open();
    std::string imported;
    {
        // The block ends the life of this store before the state is loaded by others.
        SeqCache s(ctx.get(), false);
        s.readAndUpdate(nullptr, false, false);
        ASSERT_EQ(s.getSeqFileCnt(), 4);
        EXPECT_EQ(s.getNumRefSeq(), 2);
        EXPECT_EQ(s.numRefFiles, 1);
        EXPECT_STREQ(s.getAccno(0), "chr1");
        EXPECT_STREQ(s.getAccno(2), "withPrimer");
        EXPECT_EQ(s.getSeqLength(2), int(p.primerRead.size()));  // the trailing primer is cut
        EXPECT_EQ(s.sfmList[2]->numPairedReads, 3);
        EXPECT_EQ(s.sfmList[3]->numReads, 4);
        // Two references, 6 plain reads, 3 pairs split in two and 4 FASTQ reads make 18 entries.
        EXPECT_EQ(s.getNumSequences(), 2 + 6 + 6 + 4);
        EXPECT_EQ(s.storedRefSetCount, ctx->refSetCount);
        s.write(true, true);
        imported = describe(s);
    }

    // Reloaded in a new process, the store holds the same entries.
    const ChildResult r = runInChild([&] {
        // The child opens a context of its own, so what it prints can come only from the files on
        // disk.
        std::unique_ptr<Context> c = p.open();
        SeqCache s(c.get(), false);
        s.readAndUpdate(nullptr, true, false);
        fputs(describe(s).c_str(), stdout);
    });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, imported);

    // A file added later is imported alone, with the next ids.
    std::unique_ptr<Context> more = p.open(true);
    SeqCache s(more.get(), false);
    // The same call as for the first import. With a state present, it loads the 18 known entries
    // and imports only the file not yet among them.
    s.readAndUpdate(nullptr, false, false);
    ASSERT_EQ(s.getSeqFileCnt(), 5);
    EXPECT_EQ(s.getNumSequences(), 19);
    EXPECT_STREQ(s.getAccno(18), "late");
    EXPECT_EQ(s.sfmList[4]->firstSeqId, 18);
    s.write(true, true);
    const std::string status = readFileBytes(more->typeDir + "/JovTrimStatus.txt");
    EXPECT_NE(status.find("\nlate\t"), std::string::npos);
    EXPECT_NE(status.find("\nwithPrimer\t"), std::string::npos);  // appended to, not replaced
}

TEST(SeqCacheSync, ProjectFilesInAnotherOrder) {
    SyncProject p;
    {
        std::unique_ptr<Context> ctx = p.open();
        SeqCache s(ctx.get(), false);
        s.readAndUpdate(nullptr, false, false);
        s.write(true, true);
    }
    std::unique_ptr<Context> ctx = p.open();
    // The plain SFF file and the FASTQ file change places; the paired file stays in the middle.
    std::swap(ctx->readFiles[0], ctx->readFiles[2]);
    // Readers of a finished project mark the state stale.
    {
        SeqCache s(ctx.get(), false);
        s.readAndUpdate(nullptr, true, true);
        EXPECT_TRUE(s.stale);
    }
    {
        // The counterpart: with the same arguments but the files in their first order, the store
        // is not stale, so the mark above is due to the order.
        std::unique_ptr<Context> same = p.open();
        SeqCache s(same.get(), false);
        s.readAndUpdate(nullptr, true, true);
        EXPECT_FALSE(s.stale);
    }
    // Set here because this test has no fixture that would do it. The child then starts the
    // program again and runs the import above once more.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With the arguments of an import, the changed order is an error that ends the process, since
    // the stored ids no longer fit the list of files.
    EXPECT_EXIT(
        {
            SeqCache s(ctx.get(), false);
            s.readAndUpdate(nullptr, false, false);
        },
        ::testing::ExitedWithCode(255), "Cannot synchronize the project metadata files");
}
