/*
 * Pins the layout of the two state files of a store, a text table with one line for each file and
 * a binary list with one record for each entry, and checks how they are loaded. Most tests fill a
 * StateProject by hand, call write() and then reload() into a fresh store on the same context.
 * Tests of older layouts and of damaged files build the bytes themselves with record() and
 * header(). A bad state file ends the process with status 255, so those cases run as death tests.
 * The last test kills writers midway to show that a readable state stays behind.
 */
#include "readstore/SeqCache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "ExitCleanup.h"
#include "MemoryLimit.h"
#include "ProjectFixture.h"
#include "SffWriter.h"
#include "TempDir.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "readstore/PairedEndInfo.h"
#include "reads/SeqFile.h"

namespace {

typedef SeqCacheMetadata M;

/// A project with a store whose files and entries the test sets by hand.
struct StateProject {
    ProjectFixture fx;
    std::unique_ptr<Context> ctx;
    std::unique_ptr<SeqCache> store;

    StateProject() : fx(ProjectFixture::MAPPING) {
        removeTreeAtExit(fx.temp().path());
        ctx.reset(new Context(fx.dir(), fx.typeWord(), false));
        store.reset(new SeqCache(ctx.get(), false));
    }
    /// Appends a project file and its read file record.
    SeqFile* addFile(InputFile* in) {
        (in->refSeq ? ctx->refFiles : ctx->readFiles).push_back(in);
        // The first id of the file is the number of entries so far. The entries of one file must
        // therefore all be added before the next file is.
        SeqFile* f = new SeqFile(in, ctx.get(), store->getNumSequences(), false);
        store->sfmList.push_back(f);
        return f;
    }
    // Appends an entry to the file added last: the file index stored is that of the last file, so
    // f has to be that one. The entry list, the error counts and the offset lists of the file grow
    // together, which keeps them indexed by the same id. Returns the new id.
    int addEntry(SeqFile* f, const std::string& accno, int length, int flags, int clip, uint64_t offset,
                 uint32_t size, uint8_t errors = 0) {
        const int id = store->getNumSequences();
        store->scmList.push_back(M(length, flags, store->getSeqFileCnt() - 1, clip));
        store->errorCounts.push_back(errors);
        if (!accno.empty()) store->accnos.put(id, accno.data(), int(accno.size()));
        f->appendFileOffset(offset);
        f->appendFileSize(size);
        // A FASTQ file also keeps quality offsets and sizes for its entries, so these lists must
        // grow at the same pace.
        if (f->fileType == InputFile::FASTQ_FILE) {
            f->appendQualOffset(0);
            f->appendQualSize(0);
        }
        // Kept up by hand, since the entry does not go through an import.
        if (flags & M::COMPLETE) ++store->numCompleteSeqs;
        return id;
    }
    /// A fresh store loaded from the state files.
    void reload(bool keepStale = false) {
        // The context and its file lists stay, so only the store is read anew. If the reference
        // set has changed since the write, keepStale decides: true loads the entries and marks the
        // store stale, false loads nothing and requests a reset.
        store.reset(new SeqCache(ctx.get(), false));
        store->readMetadata(ctx->sfmPath, ctx->scmPath, ctx->sffDir, ctx->refSetCount, keepStale);
    }
    // The table lists an SFF file by its bare name in this directory, and other files by their
    // full path.
    std::string sffLink(const std::string& name) const { return ctx->sffDir + "/" + name; }
};

/// A store of three files: a reference file, a paired SFF file with offsets above 4 GiB and a
/// FASTQ file.
void fillThreeFiles(StateProject& p) {
    // The entries get ids 0 and 1 here, 2 to 4 in the SFF file and 5 and 6 in the FASTQ file.
    SeqFile* ref = p.addFile(new InputFile(p.fx.temp().file("ref.fna"), InputFile::FASTA_FILE, true));
    p.addEntry(ref, "chr1", 5000, M::REF_SEQ | M::COMPLETE, 1, 0, 5100);
    p.addEntry(ref, "chr2", 300, M::REF_SEQ | M::COMPLETE, 1, 5100, 320);
    ref->numReads = 2;
    ref->numBases = 5300;
    ref->maxReadLength = 5000;
    // The end of the data is the last offset plus its size: 5100 + 320.
    ref->fileEndOffset = 5420;

    InputFile* sffIn = new InputFile(p.sffLink("run1.sff"), "/data/run1.sff", "", "", false);
    sffIn->pairedEnd = true;
    sffIn->library = "libA";
    SeqFile* sff = p.addFile(sffIn);
    sff->numFlows = 800;
    sff->bytesPerFlow = 2;
    // This is 4294967312. Cut down to 32 bits it would come back as 16, so a loss of the upper
    // half shows.
    const uint64_t big = (uint64_t(1) << 32) + 16;
    // Both halves of a pair come from one SFF entry, so they share offset 1000 and size 2000. This
    // is also why numReads is 2 for three entries.
    p.addEntry(sff, "r1_left", 120, M::PAIR_LEFT, 33, 1000, 2000, 7);
    p.addEntry(sff, "r1_right", 90, M::PAIR_RIGHT, 200, 1000, 2000);
    // The error count 255 is the largest that fits its single byte in the record.
    p.addEntry(sff, "r2", 400, 0, 16383, big, 2400, 255);
    sff->numReads = 2;
    // The two base totals lie above 2^32 for the same reason as the offset. The counters are
    // nearly all different, so that swapped columns in the table would be noticed.
    sff->numBases = 5000000000ull;
    sff->numLongReads = 3;
    sff->numLongBases = 610;
    sff->numShortReads = 1;
    sff->numShortBases = 12;
    sff->numMappedReads = 4;
    sff->numMappedBases = 6000000000ull;
    sff->numMappingErrors = 5;
    sff->numRepeatReads = 6;
    sff->numRepeatBases = 77;
    sff->maxReadLength = 400;
    sff->numPairedReads = 1;
    sff->numOnTargetReads = 8;
    sff->numOffTargetReads = 9;
    sff->fileEndOffset = big + 2400;

    SeqFile* fq = p.addFile(new InputFile(false, p.fx.temp().file("reads.fastq"), InputFile::FASTQ_FILE,
                                          InputFile::STANDARD_SCORES, InputFile::GENERAL_ACCNO, false));
    p.addEntry(fq, "q1/1", 150, M::PAIR_LEFT | M::MATE_RECORDED, 1, 0, 400);
    p.addEntry(fq, "q1/2", 151, M::PAIR_RIGHT | M::MATE_RECORDED, 2, 400, 402);
    fq->numReads = 2;
    fq->fileEndOffset = 802;
    p.store->numRefSeqs = 2;
    // Ties the store to the current reference set. The number ends up in the first line of the
    // table, and a later load compares it with the count of the context.
    p.store->storedRefSetCount = p.ctx->refSetCount;
}

// Reads four bytes from position at, highest byte first. The casts to unsigned char keep bytes
// from 0x80 up from being sign-extended where char is signed.
uint32_t be32(const std::string& b, size_t at) {
    return uint32_t((unsigned char)b[at]) << 24 | uint32_t((unsigned char)b[at + 1]) << 16 |
           uint32_t((unsigned char)b[at + 2]) << 8 | uint32_t((unsigned char)b[at + 3]);
}

/// One version-2 record.
std::string record(int fileIdx, uint64_t offset, uint64_t qualOffset, uint32_t size, uint32_t qualSize, int length,
                   int clip, int flags, int errors, const std::string& accno) {
    // The fixed fields take 2 + 8 + 8 + 4 + 4 + 4 + 2 + 1 + 1 + 1 = 35 bytes. The accession
    // follows without a terminator, its length being in the last of these bytes, so a record for
    // "chr1" has 39 bytes.
    std::string r;
    putBE(r, uint64_t(fileIdx), 2);
    putBE(r, offset, 8);
    putBE(r, qualOffset, 8);
    putBE(r, size, 4);
    putBE(r, qualSize, 4);
    putBE(r, uint32_t(length), 4);
    putBE(r, uint64_t(clip), 2);
    putBE(r, uint64_t(flags), 1);
    putBE(r, uint64_t(errors), 1);
    putBE(r, accno.size(), 1);
    return r + accno;
}

// Magic, version and record count take 4 bytes each, so the first record starts at byte 12.
std::string header(uint32_t version, uint32_t count) {
    std::string h;
    putBE(h, 0x2E73636D, 4);
    putBE(h, version, 4);
    putBE(h, count, 4);
    return h;
}

// Replaces the file. The size is passed on explicitly, so zero bytes in the middle are written as
// well. The ASSERT needs a function that returns void and leaves only this function, not the
// calling test.
void writeFile(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

class SeqCacheStateDeathTest : public ::testing::Test {
protected:
    // In this style the child process starts the test program again and runs the test up to the
    // death statement, so the setup code runs in the child too.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

TEST(SeqCacheState, HeaderAndRecordBytes) {
    StateProject p;
    fillThreeFiles(p);
    p.store->write(true, true);
    const std::string bin = readFileBytes(p.ctx->scmPath);
    ASSERT_GE(bin.size(), 12u);
    // The length 8 is given because the text contains zero bytes, at which the constructor would
    // stop otherwise.
    EXPECT_EQ(bin.substr(0, 8), std::string("\x2E\x73\x63\x6D\x00\x00\x00\x02", 8));
    EXPECT_EQ(be32(bin, 8), 7u);
    // The flags 0x30 are REF_SEQ and COMPLETE together.
    EXPECT_EQ(bin.substr(12, 39), record(0, 0, 0, 5100, 0, 5000, 1, 0x30, 0, "chr1"));
    // The 4 GiB offset is written whole.
    const std::string r2 = record(1, (uint64_t(1) << 32) + 16, 0, 2400, 0, 400, 16383, 0, 255, "r2");
    EXPECT_NE(bin.find(r2), std::string::npos);

    const std::string table = readFileBytes(p.ctx->sfmPath);
    EXPECT_EQ(table.substr(0, table.find('\n') + 1), std::to_string(p.ctx->refSetCount) + "\n");
    // After the name come 21 fields, among them the counters in a fixed order. The long number on
    // the next line is the end of the data, 4294967312 + 2400.
    EXPECT_NE(table.find("run1.sff\t1\t0\t800\t2\t2\t5000000000\t3\t610\t1\t12\t4\t6000000000\t5\t6\t77\t400\t1\t8\t9\t"
                         "4294969712\t0\n"),
              std::string::npos);
    EXPECT_NE(table.find(p.fx.temp().file("reads.fastq") + "\t0\t1\t"), std::string::npos);
}

TEST(SeqCacheState, RoundTrip) {
    StateProject p;
    fillThreeFiles(p);
    // An id beyond the accession pool is written with an empty accession.
    SeqFile* fq = p.store->sfmList[2];
    p.addEntry(fq, "", 160, 0, 3, 802, 410);
    // The added entry ends at 802 + 410.
    fq->fileEndOffset = 1212;
    p.store->write(true, true);

    // Copied first, because reload() destroys the store they belong to.
    std::vector<M> entries(p.store->scmList.begin(), p.store->scmList.end());
    std::vector<uint8_t> errors(p.store->errorCounts.begin(), p.store->errorCounts.end());
    p.reload();
    SeqCache& s = *p.store;
    ASSERT_EQ(s.getNumSequences(), int(entries.size()));
    ASSERT_EQ(s.getSeqFileCnt(), 3);
    for (int id = 0; id < s.getNumSequences(); ++id) {
        EXPECT_EQ(s.scmList[size_t(id)].length, entries[size_t(id)].length) << id;
        EXPECT_EQ(s.scmList[size_t(id)].word1, entries[size_t(id)].word1) << id;
        EXPECT_EQ(s.errorCounts[size_t(id)], errors[size_t(id)]) << id;
    }
    const char* names[] = {"chr1", "chr2", "r1_left", "r1_right", "r2", "q1/1", "q1/2", ""};
    for (int id = 0; id < 8; ++id) EXPECT_STREQ(s.accnos.get(id), names[id]) << id;
    // Neither file holds this count; it is worked out again from the COMPLETE flags, here those of
    // the two references.
    EXPECT_EQ(s.numCompleteSeqs, 2);

    const SeqFile* sff = s.sfmList[1];
    EXPECT_EQ(sff->path, p.sffLink("run1.sff"));
    // The first ids are not stored either. They follow from the file index in the records.
    EXPECT_EQ(sff->firstSeqId, 2);
    EXPECT_EQ(s.sfmList[2]->firstSeqId, 5);
    EXPECT_EQ(sff->getFileByteOffset(4), (uint64_t(1) << 32) + 16);
    EXPECT_EQ(sff->getFileByteSize(4), 2400u);
    // Id 3 is the right half of r1 and has the offset of its left half, id 2.
    EXPECT_EQ(sff->getFileByteOffset(3), 1000u);
    EXPECT_EQ(s.sfmList[2]->getFileByteSize(7), 410u);
    EXPECT_EQ(sff->numFlows, 800);
    EXPECT_EQ(sff->bytesPerFlow, 2);
    EXPECT_EQ(sff->numBases, 5000000000ull);
    EXPECT_EQ(sff->numMappedBases, 6000000000ull);
    EXPECT_EQ(sff->numRepeatReads, 6);
    EXPECT_EQ(sff->numRepeatBases, 77u);
    EXPECT_EQ(sff->numOffTargetReads, 9);
    EXPECT_EQ(sff->numPairedReads, 1);
    EXPECT_EQ(sff->fileEndOffset, (uint64_t(1) << 32) + 2416);
    // The paired SFF file's library gets its pairs back.
    ASSERT_NE(sff->libraryId, INTNULL);
    EXPECT_EQ(s.pairInfo->libraries[size_t(sff->libraryId)].name, "libA");
    EXPECT_EQ(s.pairInfo->libraries[size_t(sff->libraryId)].numPairs, 1);

    // Written again, the files are the same bytes.
    const std::string table = readFileBytes(p.ctx->sfmPath), bin = readFileBytes(p.ctx->scmPath);
    // Set as fillThreeFiles() did before the first write, so that the first line of the table
    // comes out the same.
    s.storedRefSetCount = p.ctx->refSetCount;
    s.write(true, true);
    EXPECT_EQ(readFileBytes(p.ctx->sfmPath), table);
    EXPECT_EQ(readFileBytes(p.ctx->scmPath), bin);
}

TEST(SeqCacheState, RenamedReferenceIsWrittenUnderItsNewName) {
    StateProject p;
    fillThreeFiles(p);
    p.store->renameMap["chr1"].newName = "chromosome_1";
    // Only references are written under a new name; r2 is a read, so its rename must have no
    // effect on the file.
    p.store->renameMap["r2"].newName = "not_a_reference";
    p.store->write(false, true);
    const std::string bin = readFileBytes(p.ctx->scmPath);
    // The first byte is the length, 12. It is a literal of its own because the hex escape would
    // otherwise take in the c that follows.
    EXPECT_NE(bin.find(std::string("\x0c") + "chromosome_1"), std::string::npos);
    EXPECT_NE(bin.find(std::string("\x02") + "r2"), std::string::npos);
}

TEST(SeqCacheState, EmptyOrMissingStateLoadsNothing) {
    StateProject p;
    // No state file exists yet. This counts as a project without entries, not as an error, and an
    // empty table below is treated alike.
    p.reload();
    EXPECT_EQ(p.store->getNumSequences(), 0);
    writeFile(p.ctx->sfmPath, "");
    p.reload();
    EXPECT_EQ(p.store->getNumSequences(), 0);
    EXPECT_FALSE(p.ctx->stateResetNeeded);
}

TEST(SeqCacheState, ChangedReferenceSet) {
    StateProject p;
    // Has to be set before fillThreeFiles(), which copies it into the store.
    p.ctx->refSetCount = 2;
    fillThreeFiles(p);
    p.store->write(true, true);
    p.ctx->refSetCount = 3;

    // The engine: nothing loaded, a reset requested.
    p.reload(false);
    EXPECT_EQ(p.store->getNumSequences(), 0);
    EXPECT_EQ(p.store->getSeqFileCnt(), 0);
    EXPECT_TRUE(p.ctx->stateResetNeeded);

    // A reader of the finished project: loaded, marked stale.
    p.ctx->stateResetNeeded = false;
    p.reload(true);
    EXPECT_EQ(p.store->getNumSequences(), 7);
    EXPECT_TRUE(p.store->stale);
    // The store keeps the count read from the file, not the 3 of the context.
    EXPECT_EQ(p.store->storedRefSetCount, 2);
    EXPECT_FALSE(p.ctx->stateResetNeeded);
}

TEST(SeqCacheState, OlderTableLinesAndRecordVersions) {
    StateProject p;
    // An SFF file with its index at the end: the data end is the index offset.
    SffWriter w(8);
    w.add(SffWriter::idealEntry("a", "ACGTAC", 8));
    w.add(SffWriter::idealEntry("b", "GGTACA", 8));
    // Kept because the offset of the second entry is also where the first one ends.
    const uint64_t second = w.entryOffsets()[1];
    w.addIndex("<manifest/>", false);
    const std::string sffPath = p.fx.temp().write("old.sff", w.bytes());
    // The table names the file as old.sff, which is looked up through this link.
    ASSERT_EQ(symlink(sffPath.c_str(), p.sffLink("old.sff").c_str()), 0);
    p.ctx->readFiles.push_back(new InputFile(p.sffLink("old.sff"), sffPath, "", "", false));

    // 17 fields after the path: reserved counters and both data ends are 0.
    writeFile(p.ctx->sfmPath, "0\nold.sff\t1\t0\t8\t2\t2\t12\t2\t12\t0\t0\t0\t0\t0\t0\t0\t6\t0\n");
    // Version 1: no entry sizes.
    std::string bin = header(1, 2);
    for (int i = 0; i < 2; ++i) {
        // Fields of 2, 8, 8, 4, 2, 1, 1 and 1 bytes; the two sizes of version 2 are absent.
        std::string r;
        putBE(r, 0, 2);
        putBE(r, i == 0 ? w.headerLength() : second, 8);
        putBE(r, 0, 8);
        putBE(r, 6, 4);
        putBE(r, uint64_t(1 + i), 2);
        putBE(r, 0x20, 1);
        putBE(r, 3, 1);
        putBE(r, 1, 1);
        bin += r + (i == 0 ? "a" : "b");
    }
    writeFile(p.ctx->scmPath, bin);
    p.reload();
    SeqCache& s = *p.store;
    ASSERT_EQ(s.getNumSequences(), 2);
    const SeqFile* f = s.sfmList[0];
    EXPECT_EQ(f->fileEndOffset, w.indexOffset());
    // With no size in the record the list holds UINTNULL, and getFileByteSize() works the size
    // out: up to the next entry for the first one, up to the end of the data for the last.
    EXPECT_EQ(f->fileSizes[0], UINTNULL);
    EXPECT_EQ(f->getFileByteSize(1), w.indexOffset() - second);
    EXPECT_EQ(f->getFileByteSize(0), second - w.headerLength());
    EXPECT_EQ(f->numOnTargetReads, 0);
    EXPECT_EQ(s.scmList[1].clipOffset(), 2);
    // Both records carry the flag 0x20, which is COMPLETE.
    EXPECT_EQ(s.numCompleteSeqs, 2);

    // Version 0: no magic, 4-byte file index, the clip field holds the end of the stored read.
    std::string v0;
    // The file starts with the record count, where later versions have the magic.
    putBE(v0, 1, 4);
    putBE(v0, 0, 4);
    putBE(v0, w.headerLength(), 8);
    putBE(v0, 0, 8);
    putBE(v0, 100, 4);
    putBE(v0, 120, 2);
    putBE(v0, 0, 1);
    putBE(v0, 0, 1);
    putBE(v0, 1, 1);
    writeFile(p.ctx->scmPath, v0 + "a");
    p.reload();
    ASSERT_EQ(p.store->getNumSequences(), 1);
    // The clip offset is worked out from the end and the length: 120 - 100 + 1 = 21.
    EXPECT_EQ(p.store->scmList[0].clipOffset(), 21);
    EXPECT_EQ(p.store->scmList[0].length, 100);
}

TEST(SeqCacheState, NoQualityTable) {
    StateProject p;
    const std::string fq = p.fx.temp().write("r.fastq", "@x\nACGT\n+\nIIII\n");
    p.ctx->readFiles.push_back(new InputFile(false, fq, InputFile::FASTQ_FILE, InputFile::STANDARD_SCORES,
                                             InputFile::GENERAL_ACCNO, false));
    // 10 fields: no quality flag, and records without quality offsets.
    writeFile(p.ctx->sfmPath, "0\n" + fq + "\t0\t0\t0\t1\t4\t0\t0\t0\t4\t0\n");
    // Without the quality offset a record has 19 bytes in front of the accession.
    std::string r;
    putBE(r, 0, 2);
    putBE(r, 0, 8);
    putBE(r, 4, 4);
    putBE(r, 1, 2);
    putBE(r, 0, 1);
    putBE(r, 0, 1);
    putBE(r, 1, 1);
    writeFile(p.ctx->scmPath, header(1, 1) + r + "x");
    p.reload();
    ASSERT_EQ(p.store->getNumSequences(), 1);
    EXPECT_STREQ(p.store->accnos.get(0), "x");
    EXPECT_EQ(p.store->sfmList[0]->maxReadLength, 4);
    // The table gives 0 as the end of the data, so the size of the file is used: 3 + 5 + 2 + 5 =
    // 15 bytes.
    EXPECT_EQ(p.store->sfmList[0]->fileEndOffset, 15u);
}

TEST_F(SeqCacheStateDeathTest, BadStateFiles) {
    StateProject p;
    fillThreeFiles(p);
    p.store->write(true, true);
    // The cases below pair one bad file with a good one from here, so that a failure can come only
    // from the bad one.
    const std::string table = readFileBytes(p.ctx->sfmPath);
    const std::string good = readFileBytes(p.ctx->scmPath);
    const char* format = "Invalid format of project state files";

    struct Case {
        const char* what;
        std::string table, bin;
        const char* message;
    };
    std::string longAccno = header(2, 1) + record(0, 0, 0, 1, 0, 5, 1, 0x10, 0, std::string(51, 'a'));
    // The table has three files, so the highest valid index is 2.
    std::string beyond = header(2, 1) + record(3, 0, 0, 1, 0, 5, 1, 0x10, 0, "x");
    // File indices may not fall from one record to the next, as the entries of a file have
    // consecutive ids.
    std::string backwards =
        header(2, 2) + record(1, 0, 0, 1, 0, 5, 1, 0, 0, "x") + record(0, 0, 0, 1, 0, 5, 1, 0x10, 0, "y");
    // Files of version 0 have no magic, so a version 0 behind the magic is refused just like the
    // unknown version 3.
    std::string v3 = header(3, 0), v0 = header(0, 0);
    // Ends within the last record, three bytes short of its accession.
    std::string shortRecord = good.substr(0, good.size() - 3);
    const Case cases[] = {
        {"first line", "x\n", good, format},
        {"no tab", table + "nofields\n", good, format},
        {"12 fields", table + "x\t1\t0\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\n", good, format},
        {"accession of 51", table, longAccno, format},
        {"file index beyond the table", table, beyond, format},
        {"file index going back", table, backwards, format},
        {"version 3", table, v3, "Invalid version of project state files"},
        {"version 0 after magic", table, v0, "Invalid version of project state files"},
        {"short record", table, shortRecord, format},
        {"unsafe SFF name", "0\n../up.sff\t1\t0\t0\t2\t0\t0\t0\t0\t0\t0\n", good, "Invalid file name.*\\.\\./up\\.sff"},
        {"vanished file", "0\n/nowhere/gone.fna\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\n", good,
         "no longer exists:  /nowhere/gone\\.fna"},
    };
    for (const Case& c : cases) {
        writeFile(p.ctx->sfmPath, c.table);
        writeFile(p.ctx->scmPath, c.bin);
        // The message is matched as a regular expression, which is why the dots in the expected
        // file names are escaped.
        EXPECT_EXIT(p.reload(), ::testing::ExitedWithCode(255), c.message) << c.what;
    }
}

TEST_F(SeqCacheStateDeathTest, RecordCountsBeyondTheFile) {
    StateProject p;
    fillThreeFiles(p);
    p.store->write(true, true);
    const std::string one = record(0, 0, 0, 1, 0, 5, 1, 0x10, 0, "x");
    std::string noMagic;
    // Without a magic the first four bytes are taken as the record count, here 2147483647, with
    // only 4000 bytes behind it.
    putBE(noMagic, 0x7FFFFFFF, 4);
    for (int i = 0; i < 4000; ++i) noMagic += char((i * 131 + 7) & 0xff);
    const struct {
        const char* what;
        std::string bin;
    } cases[] = {
        {"count 2^32-1", header(2, 0xFFFFFFFFu) + one},
        {"count one past the records", header(2, 2) + one},
        {"no magic, count from garbage", noMagic},
    };
    for (const auto& c : cases) {
        writeFile(p.ctx->scmPath, c.bin);
        // The limit on memory shows that the count is checked against the file: reserving room for
        // that many records would end in another failure than the expected message.
        EXPECT_EXIT(runUnderMemoryLimit([&] { p.reload(); }), ::testing::ExitedWithCode(255),
                    "Invalid format of project state files")
            << c.what;
    }
}

TEST_F(SeqCacheStateDeathTest, UnreadableOrUnwritable) {
    StateProject p;
    fillThreeFiles(p);
    p.store->write(true, true);
    // The table is still there. Unlike a project without any state, a table without its records is
    // an error.
    unlink(p.ctx->scmPath.c_str());
    EXPECT_EXIT(p.reload(), ::testing::ExitedWithCode(255), "Unable to read project state files");
    // With the directory gone, the state files cannot be created.
    removeTree(p.ctx->typeDir);
    EXPECT_EXIT(p.store->write(true, false), ::testing::ExitedWithCode(255), "Cannot write project state files");
}

TEST(SeqCacheState, KilledWriterLeavesAReadableState) {
    StateProject p;
    fillThreeFiles(p);
    p.store->write(true, true);
    const std::string before = readFileBytes(p.ctx->scmPath);
    SeqFile* fq = p.store->sfmList[2];
    // So many entries make the write last long enough for a kill to fall into it.
    for (int i = 0; i < 300000; ++i) p.addEntry(fq, "read_with_a_longish_name_" + std::to_string(i), 200, 0, 1, 802 + i, 1);
    fq->fileEndOffset = 900000;
    // Each child is killed at some point of its write (or after it).
    std::vector<std::string> seen;
    for (int delayMs : {1, 5, 20, 60}) {
        const ChildResult r = runInChild(
            [&] {
                // The pause after the write keeps a fast child alive until the signal comes, so
                // the status is -9 (SIGKILL) in every round.
                p.store->write(true, true);
                pause();
            },
            delayMs);
        EXPECT_EQ(r.status, -9);
        // Nothing is restored between rounds. Once a child has finished its write, the later ones
        // start from the new state, which the check below accepts too.
        seen.push_back(readFileBytes(p.ctx->scmPath));
    }
    // A full write comes last. It supplies the bytes to compare with and has to succeed after the
    // killed writers.
    p.store->write(true, true);
    const std::string after = readFileBytes(p.ctx->scmPath);
    // A reader finds the old file or the new one, each complete, and never a mixture.
    for (const std::string& now : seen) EXPECT_TRUE(now == before || now == after);
    SeqCache loaded(p.ctx.get(), false);
    loaded.readMetadata(p.ctx->sfmPath, p.ctx->scmPath, p.ctx->sffDir, p.ctx->refSetCount, false);
    // The 7 entries of fillThreeFiles() and the 300000 added here.
    EXPECT_EQ(loaded.getNumSequences(), 300007);
}
