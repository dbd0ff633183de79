// The BAM file writer against BamTools' own: the same bytes for any number of compressing
// threads (blocks deflated apart and in parallel), incompressible data split over blocks as a
// serial writer splits it, the EOF block last, samtools reads and indexes the file, and a
// failed write is reported.
#include "output/BamFileWriter.h"

#include <api/BamWriter.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TempDir.h"
#include "output/BgzfWriter.h"

using BamTools::BamAlignment;
using BamTools::CigarOp;

namespace {

// The one path used both for the access check that decides on skipping and for running the tool.
const char kSamtools[] = "/usr/bin/samtools";

// RefID values 0 and 1 in records() are indexes into this vector, so its order and size must fit
// what records() hands out.
BamTools::RefVector refs() {
    BamTools::RefVector r;
    r.emplace_back("chrA", 5000000);
    r.emplace_back("contig00002", 70000);
    return r;
}

/// Sorted records of every kind the output phase writes, a few with incompressible tags.
std::vector<BamAlignment> records(int n) {
    // The fixed seed gives the same records on every run. One generator serves all fields, so a
    // draw added or removed anywhere changes everything after it.
    std::mt19937 rng(7);
    std::vector<BamAlignment> v;
    const char bases[] = "ACGTN";
    int pos = 0;
    for (int i = 0; i < n; i++) {
        BamAlignment a;
        a.Name = "read" + std::to_string(i);
        // Records 5, 1002, 1999 and so on get 20000 bases; the others get 0 to 599, so reads
        // without bases occur too.
        const int len = i % 997 == 5 ? 20000 : int(rng() % 600);
        for (int k = 0; k < len; k++) a.QueryBases.push_back(bases[rng() % (i % 50 == 3 ? 5 : 4)]);
        // Each seventh record keeps an empty quality string although it has bases.
        if (i % 7 != 0)
            for (int k = 0; k < len; k++) a.Qualities.push_back(char(33 + rng() % 41));
        // Covers both spellings of a missing sequence: "*" for odd i, the empty string for even i.
        // Length stays 0 in either case.
        if (len == 0) a.QueryBases = i % 2 ? "*" : "";
        a.Length = len;
        a.RefID = i < n / 2 ? 0 : 1;
        // The position restarts at 0 with the first record on the second reference and otherwise
        // never falls. This keeps the file sorted by coordinate, which samtools index needs.
        pos = i == n / 2 ? 0 : pos + int(rng() % 40);
        a.Position = pos;
        a.MapQuality = 100;
        a.AlignmentFlag = uint32_t(rng() % 0x800);
        a.MateRefID = i % 3 == 0 ? -1 : 0;
        a.MatePosition = i % 3 == 0 ? -1 : int(rng() % 1000);
        a.InsertSize = int(rng() % 2000) - 1000;
        if (len > 0) {
            a.CigarData.emplace_back('H', 3);
            a.CigarData.emplace_back('M', uint32_t(len / 2));
            a.CigarData.emplace_back('D', 2);
            a.CigarData.emplace_back('I', 1);
            a.CigarData.emplace_back('M', uint32_t(len - len / 2 - 1));
        }
        a.AddTag<int32_t>("NM", "i", int32_t(rng() % 9));
        if (i % 211 == 17) {
            a.TagData += "XJZ";  // random bytes: blocks that hold less than a chunk
            // Values run from 1 to 255, since a zero byte would end the Z tag early. At 90000
            // bytes the tag alone is larger than the 64 KiB a BGZF block can hold.
            for (int k = 0; k < 90000; k++) a.TagData.push_back(char(1 + rng() % 255));
            a.TagData.push_back('\0');
        }
        v.push_back(a);
    }
    return v;
}

// Gives the reference bytes. The file is read only after Close(), because the last data and the
// EOF block are written there.
std::string bamToolsFile(const std::string& path, const std::vector<BamAlignment>& recs) {
    BamTools::BamWriter w;
    EXPECT_TRUE(w.Open(path, "", refs()));
    for (const BamAlignment& a : recs) EXPECT_TRUE(w.SaveAlignment(a));
    w.Close();
    return readFileBytes(path);
}

// Uses EXPECT throughout: gtest's ASSERT macros return without a value and do not compile in a
// function that returns a string.
std::string ownFile(const std::string& path, const std::vector<BamAlignment>& recs, int threads) {
    BamFileWriter w(threads);
    EXPECT_TRUE(w.open(path, "", refs()));
    for (const BamAlignment& a : recs) EXPECT_TRUE(w.save(a));
    EXPECT_TRUE(w.close());
    return readFileBytes(path);
}

}  // namespace

TEST(BgzfWriter, SameBytesAsBamToolsForAnyThreadCount) {
    TempDir t("bgzf");
    const std::vector<BamAlignment> recs = records(6000);
    const std::string want = bamToolsFile(t.file("bt.bam"), recs);
    // Guards the meaning of the comparison: a file of few blocks would hardly keep eight threads
    // busy at once.
    ASSERT_GT(want.size(), 20u * BgzfWriter::kMaxBlock);
    for (int threads : {1, 2, 3, 8}) {
        SCOPED_TRACE(threads);
        const std::string got = ownFile(t.file("own" + std::to_string(threads) + ".bam"), recs, threads);
        // Compares with == inside EXPECT_TRUE so that a mismatch prints two sizes and not both
        // binary files.
        EXPECT_TRUE(got == want) << got.size() << " vs " << want.size();
    }
    // An empty file: header, references and the EOF block.
    EXPECT_TRUE(ownFile(t.file("e.bam"), {}, 4) == bamToolsFile(t.file("ebt.bam"), {}));
}

TEST(BgzfWriter, ChunksAloneMatchTheSerialStreamAndEndWithTheEofBlock) {
    // Incompressible chunks spill into a second block; compressed alone, the blocks of every
    // chunk follow each other as the serial writer's do.
    std::mt19937 rng(3);
    std::string data;
    // Five chunks in which only every third byte is random, so they compress well.
    for (int i = 0; i < 5 * int(BgzfWriter::kChunk); i++) data.push_back(char(i % 3 == 0 ? rng() : 'A'));
    // One chunk of pure noise, then a short last chunk of 777 bytes.
    for (int i = 0; i < int(BgzfWriter::kChunk) + 777; i++) data.push_back(char(rng()));
    TempDir t("bgzfchunks");
    std::string files[2];
    for (int k = 0; k < 2; k++) {
        BgzfWriter w(k == 0 ? 1 : 6);
        ASSERT_TRUE(w.open(t.file("f" + std::to_string(k))));
        // Small pieces leave it to the writer to cut the stream at chunk borders; any other cut
        // would differ from the chunks compressed alone below.
        for (size_t at = 0; at < data.size(); at += 1000) w.write(data.data() + at, std::min<size_t>(1000, data.size() - at));
        ASSERT_TRUE(w.close());
        files[k] = readFileBytes(t.file("f" + std::to_string(k)));
    }
    std::string alone;
    for (size_t at = 0; at < data.size(); at += BgzfWriter::kChunk)
        BgzfWriter::compressChunk(data.data() + at, std::min(BgzfWriter::kChunk, data.size() - at), alone);
    std::string eof;
    // Empty input must give exactly the EOF block.
    BgzfWriter::compressChunk(nullptr, 0, eof);
    const unsigned char kEof[28] = {0x1f, 0x8b, 8, 4, 0, 0, 0, 0, 0, 0xff, 6, 0, 0x42, 0x43,
                                    2, 0, 0x1b, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(eof, std::string(reinterpret_cast<const char*>(kEof), 28));
    EXPECT_TRUE(files[0] == alone + eof);
    EXPECT_TRUE(files[1] == files[0]);
    // The random chunk needed more than one block.
    size_t blocks = 0;
    // Bytes 16 and 17 of a BGZF block hold its total size minus one, low byte first. For the EOF
    // block that is 27 + 1 = 28. The unsigned casts keep values above 127 from turning negative.
    for (size_t at = 0; at < files[0].size(); blocks++)
        at += size_t((unsigned char)files[0][at + 16]) + 256 * size_t((unsigned char)files[0][at + 17]) + 1;
    // The data makes 7 chunks (5 + 1 + the rest of 777 bytes), and the EOF block is the 8th, so a
    // ninth block proves that a chunk was split.
    EXPECT_GT(blocks, 8u);
}

TEST(BgzfWriter, SamtoolsChecksAndIndexesAParallelFile) {
    if (access(kSamtools, X_OK) != 0) GTEST_SKIP() << "samtools is not installed";
    TempDir t("bgzfsam");
    // Only the file on disk matters here; the returned bytes are dropped.
    ownFile(t.file("p.bam"), records(3000), 8);
    ChildResult r = runProgram(kSamtools, {"quickcheck", "-v", t.file("p.bam")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    r = runProgram(kSamtools, {"index", t.file("p.bam")});
    EXPECT_EQ(r.status, 0) << r.err;
    // Counting makes samtools read through all the records, which quickcheck does not do.
    r = runProgram(kSamtools, {"view", "-c", t.file("p.bam")});
    EXPECT_EQ(r.out, "3000\n") << r.err;
}

// /dev/full can be opened, but writes to it fail with ENOSPC, so the error shows up only after
// open() has succeeded.
TEST(BgzfWriter, AFailedWriteIsReportedWithItsReason) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        BamFileWriter w(threads);
        ASSERT_TRUE(w.open("/dev/full", "", refs()));
        const std::vector<BamAlignment> recs = records(2000);
        bool saved = true;
        // save() stands on the left of && so that it is called for each record, even after one has
        // failed.
        for (const BamAlignment& a : recs) saved = w.save(a) && saved;
        // Whenever the write failed, close() must report it, and the reason and path must still be
        // readable afterwards.
        EXPECT_FALSE(w.close());
        EXPECT_TRUE(w.failed());
        EXPECT_EQ(w.errorNumber(), ENOSPC);
        EXPECT_EQ(w.path(), "/dev/full");
    }
}
