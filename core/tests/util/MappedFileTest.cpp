#include "util/MappedFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "TempDir.h"

namespace {

std::string pattern(size_t n) {
    std::string s(n, ' ');
    for (size_t i = 0; i < n; ++i) s[i] = char('a' + (i * 13 + i / 4096) % 26);
    return s;
}

struct OpenFile {
    int fd = -1;
    explicit OpenFile(const std::string& path) : fd(open(path.c_str(), O_RDONLY)) {}
    ~OpenFile() {
        if (fd >= 0) close(fd);
    }
};

TEST(MappedFile, MapsTheWholeFileAndTellsWhatItCovers) {
    TempDir dir("mapped");
    const std::string bytes = pattern(3 * 4096 + 100);
    OpenFile f(dir.write("f", bytes));
    const uint64_t before = MappedFile::mappedBytes();
    {
        MappedFile m;
        ASSERT_TRUE(m.map(f.fd, bytes.size()));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.data()), bytes.size()), bytes);
        EXPECT_EQ(MappedFile::mappedBytes(), before + bytes.size());
        EXPECT_TRUE(m.covers(0, bytes.size()));
        EXPECT_TRUE(m.covers(bytes.size(), 0));
        EXPECT_FALSE(m.covers(1, bytes.size()));
        EXPECT_FALSE(m.covers(bytes.size() + 1, 0));
        EXPECT_FALSE(m.covers(10, UINT64_MAX));
        EXPECT_FALSE(m.damaged());
        m.unmap();
        m.unmap();
        EXPECT_FALSE(m.mapped());
        EXPECT_FALSE(m.covers(0, 0));
    }
    EXPECT_EQ(MappedFile::mappedBytes(), before);
    MappedFile empty;
    OpenFile e(dir.write("empty", ""));
    EXPECT_FALSE(empty.map(e.fd, 0));
    EXPECT_FALSE(empty.map(-1, 100));
}

// Pages cut off the file while it is mapped read as zeros and mark the mapping damaged; the
// pages still in the file keep their bytes.
TEST(MappedFile, PagesOfATruncatedFileReadAsZerosAndMarkTheMapping) {
    TempDir dir("mapped");
    const std::string bytes = pattern(4 * 4096);
    const std::string path = dir.write("f", bytes);
    OpenFile f(path);
    MappedFile m, other;
    ASSERT_TRUE(m.map(f.fd, bytes.size()));
    ASSERT_TRUE(other.map(f.fd, 4096));
    ASSERT_EQ(truncate(path.c_str(), 4096), 0);
    const volatile unsigned char* p = m.data();
    EXPECT_EQ(p[100], static_cast<unsigned char>(bytes[100]));
    EXPECT_FALSE(m.damaged());
    EXPECT_EQ(p[3 * 4096 + 5], 0);
    EXPECT_EQ(p[2 * 4096], 0);
    EXPECT_TRUE(m.damaged());
    EXPECT_FALSE(other.damaged());
    m.unmap();
    ASSERT_TRUE(m.map(f.fd, 4096));  // a new mapping starts sound
    EXPECT_FALSE(m.damaged());
}

// A fault outside every mapping goes where it went before: the process ends by SIGBUS (or by
// the handler that was installed first, such as a sanitizer's).
TEST(MappedFileDeathTest, FaultsOutsideTheMappingsAreNotSwallowed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir("mapped");
    const std::string path = dir.write("f", pattern(2 * 4096));
    auto touchCutPage = [&] {
        OpenFile f(path);
        MappedFile ours;
        if (!ours.map(f.fd, 4096)) _exit(3);
        void* raw = mmap(nullptr, 2 * 4096, PROT_READ, MAP_SHARED, f.fd, 0);
        if (raw == MAP_FAILED || truncate(path.c_str(), 10) != 0) _exit(4);
        const volatile unsigned char* p = static_cast<const unsigned char*>(raw);
        _exit(p[4096 + 1] == 0 ? 5 : 6);
    };
    EXPECT_EXIT(touchCutPage(),
                [](int status) {
                    return (WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS) ||
                           (WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) < 3);
                },
                "");
}

// Under a finite address-space limit the mappings stay within an eighth of it.
TEST(MappedFileDeathTest, AddressSpaceLimitBoundsTheMappings) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    long pages = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    ASSERT_TRUE(statm != nullptr);
    ASSERT_EQ(fscanf(statm, "%ld", &pages), 1);
    fclose(statm);
    const uint64_t used = uint64_t(pages) * uint64_t(sysconf(_SC_PAGESIZE));
    if (used > (uint64_t(64) << 30)) GTEST_SKIP() << "address space reserved by a sanitizer";
    // A limit with room for twice what is used now and 256 MB; files of an eighth of it and
    // more are not mapped, files of a sixteenth are.
    const uint64_t limit = 2 * used + (uint64_t(256) << 20);
    TempDir dir("mapped");
    const std::string big = dir.write("big", ""), small = dir.write("small", "");
    ASSERT_EQ(truncate(big.c_str(), off_t(limit / 8 + 4096)), 0);  // sparse
    ASSERT_EQ(truncate(small.c_str(), off_t(limit / 16)), 0);
    auto underLimit = [&] {
        struct rlimit rl;
        getrlimit(RLIMIT_AS, &rl);
        rl.rlim_cur = rlim_t(limit);
        if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(3);
        OpenFile b(big), s(small);
        MappedFile m;
        if (m.map(b.fd, limit / 8 + 4096)) _exit(1);
        _exit(m.map(s.fd, limit / 16) ? 0 : 2);
    };
    EXPECT_EXIT(underLimit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
