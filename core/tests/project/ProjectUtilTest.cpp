/*
 * Exercises the check that a sequence file at some path still holds the reads a store has
 * recorded, and the stepping through a range of ids that takes both ends in full and the middle
 * sparsely. MoveProject opens a mapping project with its context and store. Tests register files
 * there, then change recorded names, offsets or file contents so that a single difference decides
 * the outcome. The comparison runs with stderr captured, so both its result and its warning text
 * can be tested.
 */
#include "project/ProjectUtil.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ExitCleanup.h"
#include "ProjectFixture.h"
#include "SeqCacheSetup.h"
#include "SffWriter.h"
#include "project/Context.h"
#include "project/InputFile.h"
#include "readstore/SeqCache.h"
#include "reads/SeqFile.h"

namespace {

typedef SeqCacheMetadata M;

// Feeds each id back in to get the next one. The loop ends only once nextSampledId returns
// something past last; an empty range such as 10 to 9 never calls it.
std::vector<int> sampled(int first, int last) {
    std::vector<int> ids;
    for (int id = first; id <= last; id = ProjectUtil::nextSampledId(id, first, last)) ids.push_back(id);
    return ids;
}

std::vector<int> range(int a, int b) {
    std::vector<int> r;
    for (int i = a; i <= b; ++i) r.push_back(i);
    return r;
}

// Members are destroyed in reverse order, so the store goes before the context it was given, and
// the context before the fixture that supplied its directory.
struct MoveProject {
    ProjectFixture fx;
    std::unique_ptr<Context> ctx;
    std::unique_ptr<SeqCache> store;
    MoveProject() : fx(ProjectFixture::MAPPING) {
        removeTreeAtExit(fx.temp().path());
        ctx.reset(new Context(fx.dir(), fx.typeWord(), false));
        store.reset(new SeqCache(ctx.get(), false));
    }
    /// Checks the store's file fileIdx against the file at path; the warnings land in err.
    bool check(int fileIdx, const std::string& path, std::string* err = nullptr) {
        // gtest allows one stderr capture at a time, so the text is fetched on every call, even
        // when the caller passes no err.
        testing::internal::CaptureStderr();
        const bool ok = ProjectUtil::compareSeqFileMetaData(store.get(), store->sfmList[size_t(fileIdx)], path);
        const std::string text = testing::internal::GetCapturedStderr();
        if (err) *err = text;
        return ok;
    }
};

}  // namespace

TEST(ProjectUtil, SampledIds) {
    EXPECT_EQ(sampled(10, 9), std::vector<int>());
    EXPECT_EQ(sampled(5, 5 + 2001), range(5, 5 + 2001));  // up to 2002 entries: all of them

    std::vector<int> want = range(0, 1000);
    // The first and the last 1001 ids are taken whole. A step of 10000 from 1000 would overshoot
    // 1499, so the walk goes straight there.
    for (int id : range(1499, 2499)) want.push_back(id);
    EXPECT_EQ(sampled(0, 2499), want);

    want = range(100, 1100);
    // Past 1100 the walk moves in steps of 10000. After 21100 the next step would be 31100, beyond
    // 29099, where the closing run of 1001 ids starts.
    want.push_back(11100);
    want.push_back(21100);
    for (int id : range(29099, 30099)) want.push_back(id);
    EXPECT_EQ(sampled(100, 30099), want);
}

TEST(ProjectUtil, NameRules) {
    MoveProject p;
    // FASTQ: stored name against the name in the file.
    struct Case {
        const char* stored;
        const char* inFile;
        bool match;
    } cases[] = {
        {"x/1", "x/1", true}, {"x/1", "x", true}, {"x/1", "x/2", false},
        {"x", "x/1", false},  {"x", "x", true},   {"xy", "x", false},
    };
    for (const Case& c : cases) {
        const std::string path = p.fx.temp().write(std::string("c") + std::to_string(p.store->getSeqFileCnt()) + ".fastq",
                                                   std::string("@") + c.inFile + "\nACGTACGT\n+\nIIIIIIII\n");
        const int idx = addTestFile(*p.store, new InputFile(false, path, InputFile::FASTQ_FILE,
                                                            InputFile::STANDARD_SCORES, InputFile::GENERAL_ACCNO, false));
        const int id = p.store->sfmList[size_t(idx)]->firstSeqId;
        // Replaces the recorded name after the file is registered, leaving the name as the one
        // difference. The rule is one-sided: a stored x/1 accepts x in the file, but a stored x
        // refuses x/1.
        p.store->accnos.put(id, c.stored, int(strlen(c.stored)));
        EXPECT_EQ(p.check(idx, path), c.match) << c.stored << " / " << c.inFile;
    }

    // Split SFF read: both halves match the entry r1; a third entry is a plain read.
    SffWriter w(16);
    w.add(SffWriter::idealEntry("r1", "ACGTACGTAC", 16));
    w.add(SffWriter::idealEntry("r2", "TTGCA", 16));
    const std::string sff = p.fx.temp().write("split.sff", w.bytes());
    const int sffIdx = p.store->getSeqFileCnt();
    // Built before the loop adds its records, so the sequence count passed here is the id that
    // r1_left will get.
    SeqFile* f = new SeqFile(new InputFile(sff, sff, "", "", false), p.ctx.get(), p.store->getNumSequences(), false);
    p.ctx->readFiles.push_back(f->inputFile);
    p.store->sfmList.push_back(f);
    const char* names[] = {"r1_left", "r1_right", "r2"};
    const int flags[] = {M::PAIR_LEFT, M::PAIR_RIGHT, 0};
    for (int i = 0; i < 3; ++i) {
        const int id = p.store->getNumSequences();
        p.store->scmList.push_back(M(5, flags[i], sffIdx, 1));
        p.store->errorCounts.push_back(0);
        p.store->accnos.put(id, names[i], int(strlen(names[i])));
        // Both halves of r1 point at entry 0 and r2 points at entry 1, so three records share two
        // file entries.
        f->appendFileOffset(w.entryOffsets()[i < 2 ? 0 : 1]);
        f->appendFileSize(uint32_t(w.entrySizes()[i < 2 ? 0 : 1]));
    }
    EXPECT_TRUE(p.check(sffIdx, sff));
    p.store->accnos.put(p.store->getNumSequences() - 2, "r9_right", 8);
    std::string err;
    EXPECT_FALSE(p.check(sffIdx, sff, &err));
    // The renamed record is the second of the last three, id count - 2. Messages number sequences
    // from 1, hence count - 1.
    EXPECT_NE(err.find("at sequence #" + std::to_string(p.store->getNumSequences() - 1) + ":"), std::string::npos);
}

TEST(ProjectUtil, ReferenceLengthAndMovedCopy) {
    MoveProject p;
    const std::string ref = p.fx.temp().write("ref.fna", ">chr1\nACGTACGTAC\n>chr2\nGGGGCCCCAA\n");
    const int idx = addTestFile(*p.store, new InputFile(ref, InputFile::FASTA_FILE, true));
    p.store->scmList[0].length = 10;
    p.store->scmList[1].length = 10;

    const std::string copy = p.fx.temp().write("moved.fna", readFileBytes(ref));
    EXPECT_TRUE(p.check(idx, copy));

    // The blank line makes up for the dropped base: chr2 still starts at byte 17 and the file size
    // is unchanged, so only the length of chr1 gives the difference away.
    const std::string shorter = p.fx.temp().write("short.fna", ">chr1\nACGTACGTA\n\n>chr2\nGGGGCCCCAA\n");
    std::string err;
    EXPECT_FALSE(p.check(idx, shorter, &err));
    EXPECT_EQ(err,
              "Error:  Found sequence mismatch in source and destination files at sequence #1:\n"
              "        sequences \"chr1\" 10 bp and \"chr1\" 9 bp\n");
}

TEST(ProjectUtil, FirstMismatchEndsTheCheck) {
    MoveProject p;
    const std::string reads = p.fx.temp().write("r.fna", ">a\nACGT\n>b\nACGT\n");
    const int idx = addTestFile(*p.store, new InputFile(reads, InputFile::FASTA_FILE, false));
    // Later entries point past the end of the file: decoding them would fail.
    SeqFile* f = p.store->sfmList[size_t(idx)];
    for (int i = 0; i < 50; ++i) {
        p.store->scmList.push_back(M(4, 0, idx, 1));
        p.store->errorCounts.push_back(0);
        f->appendFileOffset(100000 + uint64_t(i) * 10);
        f->appendFileSize(10);
    }
    // Makes the very first record differ, so the comparison has to stop before it reaches the
    // unreadable entries.
    p.store->accnos.put(0, "z", 1);
    std::string err;
    EXPECT_FALSE(p.check(idx, reads, &err));
    EXPECT_EQ(err.find("#1:"), err.find("#"));
    EXPECT_EQ(std::string::npos, err.find("#2:"));
}
