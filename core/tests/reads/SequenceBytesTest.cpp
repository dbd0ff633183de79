/*
 * Checks how sequence records are written to and read from disk, and how the pool of byte buffers
 * behind them grows, reuses and drops nodes. Records take their bytes from pool nodes that can be
 * larger than the data, so comparisons go by the record's own lengths. The pool is static state
 * shared by the tests, so the fixture deletes it before and after each one.
 */
#include "reads/SequenceBytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "reads/DiskIOException.h"
#include "TempDir.h"

namespace {
// The pointer borrows the string's storage. For a temporary argument it lasts only until the end
// of the full expression, so it must not be stored.
const unsigned char* bytesOf(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

std::string held(const BufferNode* n, int len) { return std::string(reinterpret_cast<const char*>(n->data), size_t(len)); }

// Each test starts from a fresh process-wide pool.
class SequenceBytesTest : public ::testing::Test {
protected:
    void SetUp() override {
        SequenceBytes::deletePool();
        // seqSize is static too, so it is set again here instead of being inherited from an
        // earlier test.
        SequenceBytes::seqSize = 8192;
    }
    void TearDown() override { SequenceBytes::deletePool(); }
};
}  // namespace

TEST_F(SequenceBytesTest, RecordSizesAndRoundTrip) {
    TempDir dir("seqbytes");
    const std::string entry(300, 'e'), qual = "40 40 30\n";
    SequenceBytes a(7, int(entry.size()), bytesOf(entry), true, int(qual.size()), bytesOf(qual));
    a.scaffoldIdx = 3;
    SequenceBytes b(9, 5, bytesOf(std::string("ACGTA")), false, 0, nullptr);
    b.scaffoldIdx = 1;
    const std::string path = dir.file("records");
    FILE* fp = fopen(path.c_str(), "w+b");
    ASSERT_NE(fp, nullptr);
    a.serialize(fp, true);
    // With quality, a record costs 20 bytes beyond its data: 20 + 300 + 9 = 329. Without quality
    // it costs 16, so the second ends at 329 + 16 + 5 = 350.
    EXPECT_EQ(ftello(fp), off_t(20 + entry.size() + qual.size()));
    b.serialize(fp, true);
    EXPECT_EQ(ftello(fp), off_t(20 + entry.size() + qual.size() + 16 + 5));
    // With false only the raw bytes are written, which is why the file's tail is the data run
    // together with nothing between.
    a.serialize(fp, false);
    b.serialize(fp, false);
    // The file is read back through its path, so bytes still buffered in the stream must be
    // flushed first.
    fflush(fp);
    const std::string all = readFileBytes(path);
    EXPECT_EQ(all.substr(all.size() - entry.size() - qual.size() - 5), entry + qual + "ACGTA");

    rewind(fp);
    SequenceBytes r(false);
    ASSERT_TRUE(r.deserialize(fp));
    EXPECT_EQ(r.seqId, 7);
    EXPECT_EQ(r.scaffoldIdx, 3);
    EXPECT_TRUE(r.hasQual);
    EXPECT_EQ(held(r.seqBuffer, r.len), entry);
    EXPECT_EQ(held(r.qualBuffer, r.qualLen), qual);
    // The same object is refilled, so the quality flag of the first record must not survive into
    // the second.
    ASSERT_TRUE(r.deserialize(fp));
    EXPECT_EQ(r.seqId, 9);
    EXPECT_EQ(held(r.seqBuffer, r.len), "ACGTA");
    EXPECT_FALSE(r.hasQual);
    fclose(fp);

    // At the end of a file: false.
    FILE* empty = fopen(dir.write("empty", "").c_str(), "rb");
    EXPECT_FALSE(r.deserialize(empty));
    fclose(empty);
}

TEST_F(SequenceBytesTest, CopiesAssignmentAndRefill) {
    // 9000 exceeds the seqSize of 8192, so the node has to be made larger than that setting.
    SequenceBytes big(1, 9000, bytesOf(std::string(9000, 'x')), true, 3, bytesOf(std::string("123")));
    EXPECT_GE(big.seqBuffer->len, 9000u);
    SequenceBytes copy(big);
    EXPECT_NE(copy.seqBuffer, big.seqBuffer);
    EXPECT_EQ(held(copy.seqBuffer, copy.len), std::string(9000, 'x'));
    SequenceBytes plain(false);
    plain = big;
    EXPECT_EQ(held(plain.qualBuffer, plain.qualLen), "123");
    // The counter is static and not reset by the fixture, so only the difference is meaningful.
    const unsigned before = BufferNode::numResized;
    plain.init(2, 20000, bytesOf(std::string(20000, 'y')), false, 0, nullptr);
    EXPECT_EQ(BufferNode::numResized, before + 1);  // enlarged in place
    EXPECT_EQ(plain.qualBuffer, nullptr);
    EXPECT_EQ(plain.seqBuffer->data[19999], 'y');
    // Two bytes replace 20,000, so index 2 held 'y' until this call.
    plain.init(3, 2, bytesOf(std::string("zz")), true, 1, bytesOf(std::string("9")));
    EXPECT_EQ(plain.seqBuffer->data[2], 0);  // cleared on refill
    EXPECT_EQ(held(plain.qualBuffer, 1), "9");
}

TEST_F(SequenceBytesTest, PoolGrowthReuseAndTrim) {
    SequenceBytes::initPool(3, 64);
    BufferPool& p = *SequenceBytes::pool;
    EXPECT_EQ(p.nodes.size(), 3u);
    BufferNode* n[3];
    for (auto& x : n) x = p.getBuffer(64);
    EXPECT_EQ(p.nextPos, 3);
    BufferNode* extra = p.getBuffer(100);  // every node handed out: 1,000 more of the asked size
    EXPECT_EQ(p.nodes.size(), 1003u);
    EXPECT_EQ(extra->len, 100u);
    extra->data[0] = 5;
    p.returnBuffer(extra);
    EXPECT_EQ(extra->data[0], 0);  // cleared when returned
    // The returned node goes out ahead of the pool's unused ones, and a request for 10 bytes may
    // receive its 100.
    EXPECT_EQ(p.getBuffer(10), extra);  // last in, first out
    p.returnBuffer(nullptr);
    EXPECT_TRUE(p.freeList.empty());
    SequenceBytes::trimPool(2);  // buffers are handed out: nothing changes
    EXPECT_EQ(p.nodes.size(), 1003u);
    // After the reset the pool counts no node as handed out, so trimming can proceed; the pointers
    // taken above must not be used again.
    SequenceBytes::resetPool();
    SequenceBytes::trimPool(2);
    EXPECT_EQ(p.nodes.size(), 2u);
    // The reference p is dead once the pool is deleted, so the check reads the static pointer.
    SequenceBytes::deletePool();
    EXPECT_EQ(SequenceBytes::pool, nullptr);
}

TEST_F(SequenceBytesTest, ALengthBeyondTheFileThrows) {
    TempDir dir("seqbytes");
    std::string rec;
    // The third word is the length. It is far larger than the five bytes that follow, and even
    // with its bytes read in reverse order it would be 16.
    for (uint32_t v : {1u, 0u, 0x10000000u, 0u}) {
        for (int i = 3; i >= 0; --i) rec.push_back(char((v >> (8 * i)) & 0xFF));
    }
    rec += "short";
    FILE* fp = fopen(dir.write("bad", rec).c_str(), "rb");
    SequenceBytes r(false);
    // A record cut short throws, whereas an empty file just returns false.
    EXPECT_THROW(r.deserialize(fp), DiskIOException);
    fclose(fp);
    // The stream is open for reading only, so the write fails and must surface as an exception.
    FILE* ro = fopen(dir.file("bad").c_str(), "rb");
    const unsigned char b[4] = {1, 2, 3, 4};
    EXPECT_THROW(DiskWrite(b, 1, 4, ro), DiskIOException);
    fclose(ro);
}
