#include "util/PageReader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "util/PreadPageReader.h"
#include "TempDir.h"

namespace {

std::string pattern(size_t n) {
    std::string s(n, ' ');
    for (size_t i = 0; i < n; ++i) s[i] = char('!' + (i * 7 + i / 97) % 90);
    return s;
}

// Checks that a result buffer holds the file's bytes from offset, zeros after the
// end of the file, and the terminating zero.
void expectBytes(const char* buf, const std::string& file, uint64_t offset, uint64_t bufSize) {
    const uint64_t have = offset < file.size() ? std::min<uint64_t>(bufSize, file.size() - offset) : 0;
    EXPECT_EQ(std::string(buf, have), file.substr(std::min<uint64_t>(offset, file.size()), have));
    for (uint64_t i = have; i <= bufSize; ++i) {
        if (buf[i] != 0) {
            ADD_FAILURE() << "non-zero byte at " << i;
            break;
        }
    }
}

class PageReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        page = PageReader::getPageSize();
        contents = pattern(size_t(3 * page + 500));
        path = dir.write("reads.bin", contents);
        fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
    }
    void TearDown() override {
        if (fd >= 0) ::close(fd);
    }
    TempDir dir;
    std::string contents, path;
    int page = 0;
    int fd = -1;
};

}  // namespace

TEST(PageReaderStatics, BufferSizesAreWholePagesAndBatchIsBounded) {
    const uint64_t p = uint64_t(PageReader::getPageSize());
    ASSERT_GT(p, 0u);
    const uint64_t cases[][2] = {{0, p}, {100, p}, {p - 1, p}, {p, p}, {p + 1, 2 * p},
                                 {3 * p, 3 * p}, {0xFFFFFFFFull, (0xFFFFFFFFull + p - 1) / p * p}};
    for (const auto& c : cases) EXPECT_EQ(PageReader::calcBufSize(c[0]), c[1]) << c[0];
    EXPECT_GE(PageReader::aioMax, 1);
    EXPECT_LE(PageReader::aioMax, PageReader::MaxBatch);
}

TEST_F(PageReaderTest, BatchReturnsIdsInOrderWithTheirBytes) {
    PreadPageReader r;
    struct Req {
        int id;
        uint64_t offset;
        uint32_t length;
    };
    const Req reqs[] = {{17, 0, 100},
                        {3, uint64_t(page) + 13, uint32_t(page) + 1},  // unaligned, two pages
                        {-5, contents.size() - 10, 10},                // short read at the end
                        {40, contents.size() + 5000, 1}};              // past the end: all zeros
    r.clear();
    int n = 0;
    for (const Req& q : reqs) EXPECT_EQ(r.add(fd, q.id, q.offset, q.length), ++n);
    r.start();
    for (const Req& q : reqs) {
        ASSERT_FALSE(r.done);
        auto res = r.next();
        EXPECT_EQ(res.first, q.id);
        ASSERT_NE(res.second, nullptr);
        expectBytes(res.second, contents, q.offset, PageReader::calcBufSize(q.length));
    }
    EXPECT_TRUE(r.done);
    EXPECT_EQ(r.next(), PageReader::defaultReturn);
    EXPECT_EQ(r.lastError, 0);
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);  // positional reads leave the file offset alone
}

TEST_F(PageReaderTest, ClearReusesSlotsForTheNextBatch) {
    PreadPageReader r;
    std::vector<char*> first;
    r.clear();
    for (int i = 0; i < 3; ++i) r.add(fd, i, uint64_t(i) * 1000, 200);
    r.start();
    while (r.count != 0 && !r.done) first.push_back(r.next().second);
    ASSERT_EQ(first.size(), 3u);

    r.clear();
    EXPECT_FALSE(r.done);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(r.add(fd, 10 + i, uint64_t(i) * 7, 50), i + 1);
    r.start();
    for (int i = 0; i < 3; ++i) {
        auto res = r.next();
        EXPECT_EQ(res.first, 10 + i);
        EXPECT_EQ(res.second, first[size_t(i)]);  // same slot, same memory
        expectBytes(res.second, contents, uint64_t(i) * 7, uint64_t(page));
    }
}

TEST_F(PageReaderTest, FailedReadEndsTheBatch) {
    const int closedFd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(closedFd, 0);
    ::close(closedFd);
    PreadPageReader r;
    r.clear();
    r.add(fd, 1, 0, 10);
    r.add(closedFd, 2, 0, 10);
    r.add(fd, 3, 0, 10);
    r.start();
    EXPECT_EQ(r.next().first, 1);
    EXPECT_EQ(r.next(), PageReader::defaultReturn);
    EXPECT_TRUE(r.done);
    EXPECT_EQ(r.lastError, EBADF);
    EXPECT_EQ(r.index, 1u);  // the third request is never read
    EXPECT_EQ(r.next(), PageReader::defaultReturn);
}

TEST_F(PageReaderTest, MoreRequestsThanSlotsStillWork) {
    const int saved = PageReader::aioMax;
    PageReader::aioMax = 2;
    {
        PreadPageReader r;
        r.clear();
        for (int i = 0; i < 5; ++i) EXPECT_EQ(r.add(fd, i, uint64_t(i) * 3, 4), i + 1);
        r.start();
        for (int i = 0; i < 5; ++i) {
            auto res = r.next();
            EXPECT_EQ(res.first, i);
            expectBytes(res.second, contents, uint64_t(i) * 3, uint64_t(page));
        }
    }
    PageReader::aioMax = saved;
}

TEST(PageReaderLarge, ReadsBeyondFourGiB) {
    TempDir dir;
    const std::string path = dir.file("big.bin");
    const uint64_t at = (uint64_t(9) << 29) + 12345;  // 4.5 GiB, unaligned
    int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    if (ftruncate(fd, off_t(5) << 30) != 0) {
        ::close(fd);
        GTEST_SKIP() << "no sparse 5 GiB file here";
    }
    ASSERT_EQ(pwrite(fd, "far away", 8, off_t(at)), 8);
    PreadPageReader r;
    r.clear();
    r.add(fd, 9, at, 8);
    r.start();
    auto res = r.next();
    EXPECT_EQ(res.first, 9);
    ASSERT_NE(res.second, nullptr);
    EXPECT_STREQ(res.second, "far away");
    ::close(fd);
}
